/*
 * Shows an item-list menu as a tree of drawn entries and turns what happens in the drawn menu back
 * into calls on the item list. PopupMenuWrapper::showAt refills the tree through
 * buildEntriesFromMenu and addSubMenuFromItem, which call each other for every nested menu, then
 * attaches and opens the embedded control. EasyPopupMenuControl styles each level as
 * createLevelList makes it. Picks and closed levels reach onMenuEvent as paths of child indices,
 * which it follows through the model's sub-menus. The tree owns its entries; current_ is a bare
 * pointer into it and has to be dropped before its entry goes.
 */
#include "ui/controls/drawn_popup_menu.h"

#include "app/form_manager.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/resource_manager.h"

#include "ui/window/window_base.h"

#include <new>

namespace {

using QV::QGL::MenuPath;
using QV::QGL::DETAIL::MenuDataTreeNode;
using QV::QGL::DETAIL::MenuEntry;

// Searches depth first and compares addresses only, so `entry` itself is never dereferenced. The
// node's own entry counts as part of its subtree.
bool subtreeHolds(const MenuDataTreeNode& node, const MenuEntry* entry)
{
    if (node.entry.get() == entry)
        return true;
    for (const auto& child : node.children)
        if (subtreeHolds(*child, entry))
            return true;
    return false;
}

// The node at a path of a control's tree, null when it does not exist.
const MenuDataTreeNode* treeNodeAt(const QV::QGL::PopupMenuControlBase& control, const MenuPath& path)
{
    const MenuDataTreeNode* node = &control.root();
    for (int32_t index : path) {
        // The negative test has to come before the cast, which would turn -1 into a huge index. An
        // empty path skips the loop and gives the root.
        if (index < 0 || std::size_t(index) >= node->children.size())
            return nullptr;
        node = node->children[std::size_t(index)].get();
    }
    return node;
}

void rebuildMenu(const QV::QGL::PopupMenu& model, QV::QGL::PopupMenuControlBase& control, bool useDisplayText)
{
    // The builder only appends, so without this the old entries would stay above the new ones. The
    // empty path below stands for the top level.
    control.clearMenuTree();
    MenuPath path;
    buildEntriesFromMenu(model, control, path, useDisplayText);
}

} // namespace

// --- EasyPopupMenuControl ------------------------------------------------------------------

QV::QGL::Control* EasyPopupMenuControl::create()
{
    return new (std::nothrow) EasyPopupMenuControl;
}

namespace {

// Short labels are widened so that their rows stay easy to hit.
std::string paddedLabel(const std::string& text)
{
    // Counts characters, not bytes: UTF-8 continuation bytes have the top bits 10 and are skipped.
    // A two-byte "é" is one character and gets 4 blanks, "ab" gets 1. The table is indexed only
    // for counts 0 to 2.
    std::size_t characters = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++characters;
    static constexpr std::size_t kPadding[] = {7, 4, 1};
    return characters < 3 ? text + std::string(kPadding[characters], ' ') : text;
}

} // namespace

int32_t EasyPopupMenuControl::addEntry(const MenuPath& path, const std::string& text, const std::string& hint,
                                       const void* userData)
{
    auto entry = std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>();
    entry->label = paddedLabel(text);
    entry->hint = hint;
    entry->setWord(uint64_t(reinterpret_cast<uintptr_t>(userData)));
    if (!addMenuEntry(path, std::move(entry)))
        return -1;
    // The entry was appended last, so its index is the new child count less one. This has to be
    // read after the add.
    return childCount(path) - 1;
}

MenuPath EasyPopupMenuControl::addSubMenu(const MenuPath& path, const std::string& text)
{
    auto entry = std::make_unique<QV::QGL::DETAIL::SubMenuMenuEntry>();
    entry->label = paddedLabel(text);
    if (!addMenuEntry(path, std::move(entry)))
        return {};
    MenuPath added = path;
    added.push_back(childCount(path) - 1);
    return added;
}

// The current entry may lie any number of levels below the removed node, so the whole subtree is
// searched. That has to happen before the base removes it: afterwards the path names another node
// or none, and current_ could not be matched any more.
bool EasyPopupMenuControl::removeMenuEntry(const MenuPath& path)
{
    if (current_)
        if (const MenuDataTreeNode* node = path.empty() ? nullptr : treeNodeAt(*this, path);
            node && subtreeHolds(*node, current_))
            current_ = nullptr;
    return PopupMenuControl::removeMenuEntry(path);
}

void EasyPopupMenuControl::clearMenuTree()
{
    current_ = nullptr;
    PopupMenuControl::clearMenuTree();
}

void EasyPopupMenuControl::attach(QV::QGL::Form& form)
{
    PopupMenuControl::attach(form);
    // Set after the base has attached and cleared after it has detached, so the flag still holds
    // its old value while the base calls run.
    openFlag_ = 1;
}

void EasyPopupMenuControl::detach()
{
    PopupMenuControl::detach();
    openFlag_ = 0;
}

std::unique_ptr<QV::QGL::DETAIL::StandardMenuControl> EasyPopupMenuControl::createLevelList(const MenuPath& path,
                                                                                             int32_t level)
{
    // Set again for every level before the base builds it, so values set elsewhere in the meantime
    // do not reach the new list.
    setPictureIds(kFirstPicture, kSecondPicture);
    setSubMenuOffset(kSubMenuOffset.x, kSubMenuOffset.y);
    std::unique_ptr<QV::QGL::DETAIL::StandardMenuControl> list = PopupMenuControl::createLevelList(path, level);
    if (!list)
        return list;
    // Without a form there is no picture manager, and styleMenuList then leaves the row pictures
    // alone. The greying below follows the tree as it stands each time a level is made.
    styleMenuList(*list, form() ? form()->pictureManager() : nullptr, textColour_);
    disableEmptySubMenus(*list);
    return list;
}

EasyPopupMenuControl* makeSharedContextMenu(ZantrelFormManager& manager)
{
    std::unique_ptr<EasyPopupMenuControl> menu(new (std::nothrow) EasyPopupMenuControl);
    if (!menu)
        return nullptr;
    // The plain pointer is taken before the move empties `menu`. The caller gets it without
    // ownership, which passes to the manager.
    EasyPopupMenuControl* made = menu.get();
    manager.setContextMenu(std::move(menu));
    return made;
}

// --- The bridge ---------------------------------------------------------------------------

void rebuildMenuFromItems(const QV::QGL::PopupMenu& model, QV::QGL::PopupMenuControlBase& control)
{
    rebuildMenu(model, control, false);
}

void rebuildMenuForCaption(const QV::QGL::PopupMenu& model, QV::QGL::PopupMenuControlBase& control)
{
    rebuildMenu(model, control, true);
}

void buildEntriesFromMenu(const QV::QGL::PopupMenu& model, QV::QGL::PopupMenuControlBase& control, MenuPath& path,
                          bool useDisplayText)
{
    for (int32_t i = 0; i < model.itemCount(); ++i) {
        const QV::QGL::PopupMenuItem& item = *model.item(i);
        // The order of the tests decides the entry's type: a disabled item without text that has a
        // sub-menu becomes a greyed sub-menu entry here, not a separator.
        if (item.subMenu) {
            addSubMenuFromItem(control, path, item, useDisplayText);
            continue;
        }
        if (item.disabled && item.text.empty()) {
            // A separator takes a place in the tree just as its item does in the model, so it does
            // not shift the indices onMenuEvent uses for the items after it.
            control.addMenuEntry(path, std::make_unique<QV::QGL::DETAIL::SeparatorMenuEntry>());
            continue;
        }
        if (item.idKind != QV::QGL::PopupMenuItem::kIntegerId && item.idKind != QV::QGL::PopupMenuItem::kUserWord)
            continue;
        const std::string& label = useDisplayText && !item.displayText.empty() ? item.displayText : item.text;
        // An item that can be checked but is not still becomes a checkbox entry, with its box
        // clear. Only kNoCheck gives a common one.
        std::unique_ptr<MenuEntry> entry = menuEntryFromItem(label, item.checkState == QV::QGL::PopupMenuItem::kChecked,
                                                             !item.disabled,
                                                             item.checkState != QV::QGL::PopupMenuItem::kNoCheck);
        if (item.idKind == QV::QGL::PopupMenuItem::kIntegerId)
            entry->setId(int32_t(item.id));
        else
            entry->setWord(uint64_t(item.id));
        control.addMenuEntry(path, std::move(entry));
    }
}

void addSubMenuFromItem(QV::QGL::PopupMenuControlBase& control, MenuPath& path, const QV::QGL::PopupMenuItem& item,
                        bool useDisplayText)
{
    auto entry = std::make_unique<QV::QGL::DETAIL::SubMenuMenuEntry>();
    entry->second = true;
    entry->label = item.text;
    entry->enabled = !item.disabled;
    if (!control.addMenuEntry(path, std::move(entry)))
        return;
    // The path is shared by the whole recursion and always names the level being filled. With path
    // {2} and three entries already there, the new one has index 3 and its children are added at
    // {2, 3}. The pop restores {2} for the next sibling; a refused add returns before the push, so
    // the path stays balanced.
    path.push_back(control.childCount(path) - 1);
    if (item.subMenu)
        buildEntriesFromMenu(*item.subMenu, control, path, useDisplayText);
    path.pop_back();
}

std::unique_ptr<MenuEntry> menuEntryFromItem(const std::string& label, bool checked, bool enabled, bool hasCheckState)
{
    std::unique_ptr<MenuEntry> entry;
    // `checked` counts only here; a common entry ignores it.
    if (hasCheckState) {
        auto box = std::make_unique<QV::QGL::DETAIL::CheckboxMenuEntry>();
        box->checked = checked;
        entry = std::move(box);
    } else {
        entry = std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>();
    }
    entry->label = label;
    entry->enabled = enabled;
    entry->second = true;
    return entry;
}

void styleMenuList(QV::QGL::DETAIL::StandardMenuControl& list, QV::QGL::PictureManager* pictures, uint32_t colour)
{
    QV::QGL::DETAIL::MenuListStyle& style = list.style();
    style.textColours = {colour, colour};
    style.listMode = 3;
    style.listPicture = 1128;
    style.listFlags = {true, true};
    style.scrollsHorizontally = false;
    style.scrollsVertically = true;
    style.scrollBars = {QV::QGL::DETAIL::MenuListStyle::ScrollBar{3, 979}, QV::QGL::DETAIL::MenuListStyle::ScrollBar{3, 978}};
    style.scrollBarThicknessOffset = 7;
    style.scrollBarMargins = {};
    style.paddings = {4, 4, 8, 8};
    // One matching row changes the value for the whole list, so all its rows share one layout. A
    // level with a checkbox and no sub-menu gets {6, 21, 1, 1}. The list must already hold its
    // rows when it is styled.
    bool checkbox = false;
    bool subMenu = false;
    for (int32_t row = 0; row < list.rowCount(); ++row) {
        const MenuEntry* e = list.entry(row);
        checkbox = checkbox || (e && e->kind() == MenuEntry::kCheckbox);
        subMenu = subMenu || (e && e->kind() == MenuEntry::kSubMenu);
    }
    style.rowRenderer = {checkbox ? 6 : 21, subMenu ? 6 : 21, 1, 1};
    style.highlightMode = 3;
    style.highlightPicture = 977;
    // Without a picture manager these fields keep whatever the style held before.
    if (pictures) {
        style.rowPicture = 976;
        style.rowPictureSpacing = {6, 5};
        style.secondRowPicture = 261;
        style.secondRowPictureSpacing = 8;
    }
    list.invalidate();
}

void disableEmptySubMenus(QV::QGL::DETAIL::StandardMenuControl& list)
{
    for (int32_t row = 0; row < list.rowCount(); ++row) {
        MenuEntry* e = list.entry(row);
        if (!e || e->kind() != MenuEntry::kSubMenu)
            continue;
        // The entries belong to the menu's tree, which outlives this level:
        // a sub-menu filled since it was last shown empty opens again. One
        // its owner greyed stays greyed.
        auto& sub = static_cast<QV::QGL::DETAIL::SubMenuMenuEntry&>(*e);
        if (!list.rowHasChildren(row)) {
            // Only an entry that was enabled is marked, which tells this greying from the owner's.
            // On a second pass over a still empty sub-menu, enabled is already false and the mark
            // stays, so the entry can still be enabled once it has children.
            if (sub.enabled)
                sub.greyedWhileEmpty = true;
            sub.enabled = false;
        } else if (sub.greyedWhileEmpty) {
            sub.greyedWhileEmpty = false;
            sub.enabled = true;
        }
    }
}

// --- PopupMenuWrapper --------------------------------------------------------------------------

PopupMenuWrapper::PopupMenuWrapper() : menu_(std::make_unique<EasyPopupMenuControl>())
{
    // The control carries the wrapper's id from the start, and setId keeps the two equal. As its
    // listener, the wrapper gets the control's notices in onControlEvent, which passes them to
    // onMenuEvent.
    menu_->setId(id());
    menu_->addListener(this);
}

PopupMenuWrapper::~PopupMenuWrapper()
{
    // The drawn menu goes first, then the item list.
    menu_.reset();
}

void PopupMenuWrapper::setId(int32_t id)
{
    PopupMenu::setId(id);
    menu_->setId(id);
}

void PopupMenuWrapper::detach()
{
    // Leaving while shown: the levels go without notices, so the toolkit's
    // open menu is cleared here.
    if (isOpen())
        close(true);
    // The control was attached to the wrapper's form, so it leaves before the base detaches the
    // wrapper.
    if (menu_->isAttached())
        menu_->detach();
    PopupMenu::detach();
}

bool PopupMenuWrapper::showAt(QV::QGL::MenuPoint at, QV::QGL::Frame* window)
{
    // The cast gives null both for a null window and for one that is no ManagerContainer; the
    // nulls run down the chain to the single test below.
    auto* holder = dynamic_cast<QV::QGL::ManagerContainer*>(window);
    QV::QGL::FormManager* manager = holder ? holder->formManager() : nullptr;
    QV::QGL::ResourceManager* resources = manager ? manager->resourceManager() : nullptr;
    const QV::UIA::WindowBase* base = window ? window->window() : nullptr;
    if (!resources || !base || !form() || itemCount() == 0)
        return false;
    // Built anew on each showing, so changes to the items since the last one appear.
    rebuildMenuFromItems(*this, *menu_);
    if (!menu_->isAttached())
        menu_->attach(*form());
    // A failed popup undoes the attach and returns before markOpen, so the model does not count as
    // open with nothing on the screen.
    if (!menu_->popupAt(base->clientToScreen(at), &resources->pictures())) {
        menu_->detach();
        return false;
    }
    markOpen();
    return true;
}

bool PopupMenuWrapper::onMenuEvent(int32_t, int32_t code, intptr_t data)
{
    if (!data)
        return false;
    const MenuPath& path = *reinterpret_cast<const MenuPath*>(data);
    if (code == QV::QGL::kValueChangedEvent) {
        if (path.empty())
            return false;
        // A copy, because the last step is split off. For path {2, 0} the loop goes to sub-menu 2
        // and item 0 is picked there.
        MenuPath steps = path;
        const int32_t picked = steps.back();
        steps.pop_back();
        QV::QGL::PopupMenu* menu = this;
        for (int32_t index : steps) {
            menu = menu->subMenu(index);
            if (!menu)
                return false;
        }
        // showAt calls markOpen on the wrapper alone; a pick in a nested level needs the call on
        // the menu that holds the item.
        menu->markOpen();
        // A listener may delete the wrapper: nothing of it is used after this.
        if (!menu->selectItem(picked)) {
            menu->close(true);
            rootMenu().notifyListeners(kChoiceMadeEvent, reinterpret_cast<intptr_t>(menu));
        }
        return false;
    }
    if (code == QV::QGL::kMenuLevelClosedEvent) {
        QV::QGL::PopupMenu* menu = this;
        for (int32_t index : path) {
            menu = menu->subMenu(index);
            if (!menu)
                return false;
        }
        // An empty path leaves `menu` at the wrapper and passes true; path {1} closes sub-menu 1
        // with false and leaves the drawn control attached.
        menu->close(path.empty());
        // The first level closing is the whole menu closing.
        if (path.empty() && menu_->isAttached())
            menu_->detach();
    }
    return false;
}

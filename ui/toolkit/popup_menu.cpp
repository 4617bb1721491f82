/*
 * Holds a tree of menus in which items own their sub-menus and each sub-menu points back to its
 * parent. Those back pointers lead any menu to its root, where selections are cleared, listeners
 * are told of a choice and the shared open mark in the toolkit settings is kept. Resource reading
 * rebuilds the item list through the same append step as the add methods.
 */
#include "ui/toolkit/popup_menu.h"

#include "ui/toolkit/resource_part.h"

#include "varave/gp/error_handler.h"
#include "varave/gp/localisation.h"

namespace QV::QGL {

const uint32_t PopupMenu::kMenuTag = partTag("PMNU");

Control* PopupMenu::create()
{
    return new PopupMenu;
}

PopupMenu::PopupMenu() : look_(popupMenuDefaults()) {}

PopupMenu::~PopupMenu()
{
    // The mark is a plain pointer shared by the toolkit, so a menu that dies while open must take
    // it back or isOpen() would compare against a dead object.
    if (toolkitSettings().openPopupMenu == this)
        toolkitSettings().openPopupMenu = nullptr;
}

// --- Items -------------------------------------------------------------------------

int32_t PopupMenu::append(PopupMenuItem item)
{
    // The back pointer survives growth of items_: moving an item moves only its owning pointer,
    // while the sub-menu itself stays at its address.
    if (item.subMenu)
        item.subMenu->parent_ = this;
    items_.push_back(std::move(item));
    return int32_t(items_.size() - 1);
}

int32_t PopupMenu::addItem(const char* text, const char* displayText, int32_t id)
{
    return addItemString(text ? std::string(text) : std::string(), displayText, id);
}

int32_t PopupMenu::addItemString(const std::string& text, const char* displayText, int32_t id)
{
    PopupMenuItem item;
    item.text = text;
    item.displayText = displayText ? displayText : "";
    item.id = id;
    return append(std::move(item));
}

int32_t PopupMenu::addItemWord(const std::string& text, const char* displayText, uint64_t word)
{
    PopupMenuItem item;
    item.text = text;
    item.displayText = displayText ? displayText : "";
    // The word is kept as a signed value, so one with its top bit set reads back as a negative id.
    item.id = int64_t(word);
    item.idKind = PopupMenuItem::kUserWord;
    return append(std::move(item));
}

int32_t PopupMenu::addEmptyItem()
{
    return append(PopupMenuItem{});
}

int32_t PopupMenu::addSeparator()
{
    PopupMenuItem item;
    item.disabled = true;
    item.separator = true;
    return append(std::move(item));
}

bool PopupMenu::setItemText(int32_t index, const char* text, const char* displayText)
{
    if (!item(index))
        return false;
    PopupMenuItem& entry = items_[std::size_t(index)];
    entry.text = text ? text : "";
    entry.displayText = displayText ? displayText : "";
    return true;
}

bool PopupMenu::setSubMenu(int32_t index, std::unique_ptr<PopupMenu> subMenu)
{
    if (!item(index))
        return false;
    if (subMenu)
        subMenu->parent_ = this;
    // A sub-menu held before is deleted here with everything below it, so pointers got from
    // subMenu() end with it.
    items_[std::size_t(index)].subMenu = std::move(subMenu);
    return true;
}

bool PopupMenu::setItemDisabled(int32_t index, bool disabled)
{
    if (!item(index))
        return false;
    items_[std::size_t(index)].disabled = disabled;
    return true;
}

void PopupMenu::clear(bool all)
{
    // Without `all` the items stay and so does this menu's selected index; an item that has lost
    // its sub-menu becomes an ordinary one that selectItem() accepts.
    for (PopupMenuItem& entry : items_)
        entry.subMenu.reset();
    if (all) {
        items_.clear();
        selected_ = -1;
    }
}

const PopupMenuItem* PopupMenu::item(int32_t index) const noexcept
{
    // The one range check behind the index methods: with 3 items, 0 to 2 pass and -1 or 3 give
    // null. The pointer goes into items_, so adding or clearing items invalidates it.
    return index >= 0 && std::size_t(index) < items_.size() ? &items_[std::size_t(index)] : nullptr;
}

PopupMenu* PopupMenu::subMenu(int32_t index) const noexcept
{
    const PopupMenuItem* entry = item(index);
    return entry ? entry->subMenu.get() : nullptr;
}

PopupMenu& PopupMenu::rootMenu() noexcept
{
    PopupMenu* menu = this;
    while (menu->parent_)
        menu = menu->parent_;
    return *menu;
}

const PopupMenu& PopupMenu::rootMenu() const noexcept
{
    return const_cast<PopupMenu*>(this)->rootMenu();
}

// --- Check states -------------------------------------------------------------------

int32_t PopupMenu::itemState(int32_t index) const noexcept
{
    const PopupMenuItem* entry = item(index);
    return entry ? entry->checkState : 0;
}

bool PopupMenu::setItemState(int32_t index, int32_t state)
{
    if (!item(index))
        return false;
    items_[std::size_t(index)].checkState = state;
    return true;
}

// --- Selection ------------------------------------------------------------------------

int64_t PopupMenu::selectedId() const noexcept
{
    const PopupMenuItem* entry = item(selected_);
    return entry ? entry->id : -1;
}

void PopupMenu::clearSelections() noexcept
{
    selected_ = -1;
    for (PopupMenuItem& entry : items_)
        if (entry.subMenu)
            entry.subMenu->clearSelections();
}

PopupMenu* PopupMenu::findSelectedMenu() noexcept
{
    if (selected_ >= 0)
        return this;
    for (PopupMenuItem& entry : items_)
        if (entry.subMenu)
            if (PopupMenu* found = entry.subMenu->findSelectedMenu())
                return found;
    return nullptr;
}

bool PopupMenu::selectItem(int32_t index)
{
    const PopupMenuItem* entry = item(index);
    if (!entry || entry->disabled || entry->subMenu)
        return false;
    PopupMenu& root = rootMenu();
    // Must come before selected_ is set, because the sweep from the root resets this menu as well.
    root.clearSelections();
    selected_ = index;
    // An item with no check state matches neither branch and stays without one.
    PopupMenuItem& chosen = items_[std::size_t(index)];
    if (chosen.checkState == PopupMenuItem::kChecked)
        chosen.checkState = PopupMenuItem::kUnchecked;
    else if (chosen.checkState == PopupMenuItem::kUnchecked)
        chosen.checkState = PopupMenuItem::kChecked;
    // Closed before the listeners run, so they find isOpen() false and the new selection and check
    // state in place.
    root.close(true);
    // A listener may delete the menu: nothing of it is used after this.
    root.notifyListeners(kValueChangedEvent, reinterpret_cast<intptr_t>(this));
    root.notifyListeners(kChoiceMadeEvent, reinterpret_cast<intptr_t>(this));
    return true;
}

PopupMenu* PopupMenu::findSelectable(int64_t id, int32_t& index) noexcept
{
    for (std::size_t i = 0; i < items_.size(); ++i) {
        PopupMenuItem& entry = items_[i];
        // An item with a sub-menu is never a match itself, even when its id is equal; the search
        // only goes down into it.
        if (entry.subMenu) {
            if (PopupMenu* found = entry.subMenu->findSelectable(id, index))
                return found;
            continue;
        }
        // Separators carry id -1 but are disabled, so a search for -1 passes over them and can
        // still find an enabled empty item.
        if (!entry.disabled && entry.id == id) {
            index = int32_t(i);
            return this;
        }
    }
    return nullptr;
}

bool PopupMenu::selectItemById(int64_t id)
{
    PopupMenu& root = rootMenu();
    int32_t index = -1;
    // Searched before anything is cleared, so an unknown id leaves the present selection
    // untouched.
    PopupMenu* holder = root.findSelectable(id, index);
    if (!holder)
        return false;
    root.clearSelections();
    holder->selected_ = index;
    return true;
}

void PopupMenu::setSelectedIndex(int32_t index) noexcept
{
    rootMenu().clearSelections();
    // Only the range is checked here: unlike selectItem(), this also accepts disabled items and
    // those with a sub-menu.
    selected_ = index >= 0 && index < itemCount() ? index : -1;
}

// --- Opening --------------------------------------------------------------------------

void PopupMenu::markOpen()
{
    // Storing the root lets every menu of the tree answer isOpen() alike.
    toolkitSettings().openPopupMenu = &rootMenu();
}

void PopupMenu::close(bool root)
{
    PopupMenu& menu = root ? rootMenu() : *this;
    menu.releaseMouse();
    // The mark names a root, so close(false) on a sub-menu releases the mouse but leaves the mark
    // set.
    if (toolkitSettings().openPopupMenu == &menu)
        toolkitSettings().openPopupMenu = nullptr;
}

// --- Control ----------------------------------------------------------------------------

bool PopupMenu::readResource(QV::GP::Stream& stream)
{
    if (!Control::readResource(stream))
        return false;
    ResourcePartReader part;
    if (!part.open(stream, kMenuTag, UINT32_MAX))
        return false;
    if (part.version() > kMenuVersion)
        QV::GP::assertionFailed(__FILE__, __LINE__, "Invalid PopupMenu control resource version!");
    QV::GP::Stream& s = part.data();
    // The count is what the writer meant; the entries are what is there.
    (void)s.readUInt32();
    if (!part.good())
        return false;
    // Collected apart from items_, so a part that fails to open or lacks its count leaves the
    // present items alone.
    std::vector<PopupMenuItem> read;
    for (;;) {
        const int8_t separator = s.readInt8();
        // Running out of data at this byte is the normal end of the list: a count of 5 followed by
        // 3 entries gives 3 items.
        if (!part.good())
            break;
        PopupMenuItem entry;
        if (separator != 0) {
            entry.disabled = true;
            entry.separator = true;
        } else {
            std::string text = s.readString();
            const int32_t id = s.readInt32();
            if (!part.good())
                break; // an entry cut short is left out
            entry.text = QV::GP::getResourceTexts().translate(text);
            entry.id = id;
        }
        read.push_back(std::move(entry));
    }
    // The old items, their sub-menus and the selection go only now; a part without entries leaves
    // the menu empty.
    clear(true);
    for (PopupMenuItem& entry : read)
        append(std::move(entry));
    return true;
}

bool PopupMenu::writeResource(QV::GP::Stream& stream) const
{
    if (!Control::writeResource(stream))
        return false;
    ResourcePartWriter part(stream, kMenuTag, kMenuVersion);
    QV::GP::Stream& s = part.data();
    s.writeUInt32(uint32_t(items_.size()));
    for (const PopupMenuItem& entry : items_) {
        // A separator is this single byte, with no text or id after it; the reader branches on it
        // in the same way, so both must change together.
        s.writeInt8(entry.separator ? 1 : 0);
        if (entry.separator)
            continue;
        s.writeString(entry.text);
        s.writeInt32(int32_t(entry.id));
    }
    return part.finish();
}

} // namespace QV::QGL

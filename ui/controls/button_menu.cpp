/*
 * Two button controls that open a popup menu and can show the current entry as their caption. In
 * the base class a mouse press first notifies a listener, then opens the menu; the menu's own
 * events return through onMenuEvent, which passes a pick on to the button's listeners. The wrapper
 * keeps a separate item model beside the menu's entry tree and overrides notifyListeners, so that
 * its listeners work on the model while the tree is rebuilt from it. Positions have to agree in
 * both, because a path picked in the tree is followed as indices through the model.
 */
#include "ui/controls/button_menu.h"

#include "ui/toolkit/menu_level_window.h"

#include "ui/controls/menu_opening.h"

#include "app/ui_class_registry.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/resource_part.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "varave/gp/localisation.h"
#include "varave/gp/storage.h"
#include "varave/gp/stream.h"
#include "varave/gp/trace.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

using QV::QGL::MenuPath;
using QV::QGL::DETAIL::MenuEntry;

// The bytes from the stream's position to its end.
uint64_t bytesLeft(QV::GP::Stream& stream)
{
    if (auto* record = dynamic_cast<QV::QGL::RecordReader*>(&stream))
        return record->left();
    QV::GP::IStorage* storage = stream.storage();
    if (!storage)
        return 0;
    // The size is found by seeking to the end, so the old position has to be restored before
    // returning or the caller's next read would start at the end.
    const int64_t at = storage->position();
    storage->seek(0, QV::GP::kSeekEnd);
    const int64_t end = storage->position();
    storage->seek(at, QV::GP::kSeekStart);
    // A position at or past the end gives 0; the plain difference would turn into a huge unsigned
    // number.
    return end > at ? uint64_t(end - at) : 0;
}

// One entry held back until the whole list has been read. A separator keeps the empty text and id
// 0.
struct ReadEntry {
    bool separator = false;
    std::string text;
    int32_t id = 0;
};

} // namespace

// --- ButtonMenuControl2 -----------------------------------------------------------------------

QV::QGL::Control* ButtonMenuControl2::create()
{
    return new (std::nothrow) ButtonMenuControl2;
}

ButtonMenuControl2::ButtonMenuControl2()
{
    setToggles(false);
    setNotifies(false);
    menu_.setTextColour(kMenuTextColour);
    menu_.setPictureIds(0, 0);
}

ButtonMenuControl2::~ButtonMenuControl2()
{
    // Covers a button destroyed without detach; the flag is clear if detach has already removed
    // the listener.
    if (listening_)
        menu_.removeListener(this);
}

// Turning this off leaves the last caption in place, because updateCaption then returns before it
// touches the text.
void ButtonMenuControl2::setShowSelection(bool on)
{
    if (on == showSelection_)
        return;
    showSelection_ = on;
    updateCaption();
    invalidate();
}

void ButtonMenuControl2::updateCaption()
{
    const MenuEntry* entry = menu_.currentEntry();
    if (!showSelection_ || !entry)
        return;
    // Sub-menu and separator entries leave the caption as it was.
    if (entry->kind() == MenuEntry::kCommon || entry->kind() == MenuEntry::kCheckbox)
        setTextString(entry->label);
}

// An index outside the top level, such as -1, makes no entry current and returns null.
MenuEntry* ButtonMenuControl2::selectTopLevelEntry(int32_t i)
{
    const auto& top = menu_.root().children;
    MenuEntry* entry = i >= 0 && std::size_t(i) < top.size() ? top[std::size_t(i)]->entry.get() : nullptr;
    menu_.setCurrentEntry(entry);
    return entry;
}

// Carries the model's selection over to the menu's current entry and the caption. The rebuild
// comes first so that the path is looked up in a tree that matches the model.
void ButtonMenuControl2::applyMenuSelection()
{
    QV::QGL::PopupMenu* model = menuModel();
    if (!model)
        return;
    rebuildMenuForCaption(*model, menu_);
    QV::QGL::PopupMenu* holder = model->findSelectedMenu();
    if (!holder)
        holder = model;
    const int32_t index = holder->selectedIndex();
    if (index < 0)
        return;
    MenuPath path;
    // A top-level index is already a complete path: index 2 gives {2}. An index inside a sub-menu
    // says nothing about its parents, so that entry is found by its id instead; a negative id
    // leaves the path empty and the current entry is not set.
    if (holder == model) {
        path.push_back(index);
    } else if (const int64_t id = holder->selectedId(); id >= 0) {
        menu_.findEntryPath(int32_t(id), path);
    }
    if (path.empty())
        return;
    menu_.setCurrentEntry(menu_.entryAt(path));
    updateCaption();
}

bool ButtonMenuControl2::openMenu()
{
    QV::QGL::Form* outer = form();
    if (!outer)
        return false;
    // For a button with top 100 and bottom 124, y is 120 when opening below, with 16 passed to
    // setOpenAbove, and 96 for placement 0. The lower limit of 1 keeps very low buttons from
    // passing 0, the value that resets the setting after a failed opening.
    const int32_t x = rect().left - 4;
    const bool below = buttonMenuPlacement() != 0;
    const int32_t y = (below ? rect().bottom : rect().top) - 4;
    // The list's corner lies 8 pixels above the button's bottom edge; near
    // the screen's bottom it opens above the button instead.
    if (below)
        menu_.setOpenAbove(std::max(rect().height() - 8, 1));
    if (!openMenuAt(menu_, *outer, x, y)) {
        menu_.setOpenAbove(0);
        return false;
    }
    // The flag pairs each raise with one lower, so opening again while the button already looks
    // pressed does not raise the count twice.
    if (!pressedLook_) {
        pressedLook_ = true;
        raisePressedCount();
    }
    return true;
}

void ButtonMenuControl2::closeMenu()
{
    ::closeMenu(menu_);
    if (pressedLook_) {
        pressedLook_ = false;
        lowerPressedCount();
    }
}

bool ButtonMenuControl2::onMenuEvent(int32_t senderId, int32_t code, intptr_t data)
{
    // attach gives the menu the button's own id, which is what lets its events pass this test.
    if (senderId != id() || !data)
        return false;
    if (code == QV::QGL::kMenuLevelClosedEvent) {
        // The first level going is the whole menu closing.
        if (reinterpret_cast<const MenuPath*>(data)->empty())
            closeMenu();
        return false;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    const MenuPath& path = *reinterpret_cast<const MenuPath*>(data);
    // The event may point at selectedPath_ itself, in which case there is nothing to copy.
    if (&path != &selectedPath_)
        selectedPath_ = path;
    if (!selectedPath_.empty()) {
        ++reentry_;
        // The entry and caption are set before the listeners run, so they see the new choice. The
        // wrapper's notifyListeners also drops a pick while no entry is current.
        menu_.setCurrentEntry(menu_.entryAt(selectedPath_));
        updateCaption();
        // The notice lives on the stack and wraps the caller's path pointer, so listeners may use
        // it only during the call.
        ButtonMenuNotice notice{QV::QGL::kValueChangedEvent, data, value()};
        notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
        --reentry_;
    }
    if (value() == 0 && pressedLook_) {
        pressedLook_ = false;
        lowerPressedCount();
    }
    if (QV::QGL::Form* outer = form())
        outer->releaseCapture();
    return true;
}

bool ButtonMenuControl2::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseButtonEvent && data && isEnabled()) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        const bool accepted = !leftButtonOnly() || mouse.button == QV::UIA::MouseButton::Left;
        if (mouse.action == QV::UIA::kMousePress && accepted && !menu_.isOpen()) {
            ButtonMenuOpening opening{QV::UIA::kMouseButtonEvent, data, &menu_};
            // This has to come before openMenu: the listener can still change the items, and the
            // wrapper rebuilds the tree from its model during this call. The placement is read
            // afterwards for the same reason, so a change made by the listener counts.
            notifyListeners(QV::QGL::PopupMenu::kChoiceMadeEvent, reinterpret_cast<intptr_t>(&opening), true);
            const int32_t placement = buttonMenuPlacement();
            if (placement == 0 || placement == 1) {
                // The press is consumed even if the menu fails to open; placements other than 0
                // and 1 go on to the switch's own handling.
                if (openMenu())
                    if (const QV::QGL::Form* outer = form())
                        menu_.setRestingPointer(QV::QGL::DETAIL::formToScreen(*outer, {mouse.x, mouse.y}));
                return true;
            }
        } else if (mouse.action == QV::UIA::kMouseRelease && menu_.isOpen()) {
            // The release goes to the menu and then also to SwitchControl at the end, unlike a
            // move, which returns here after both have seen it.
            menu_.handleEvent(code, data);
        }
    } else if (code == QV::UIA::kMouseMoveEvent && menu_.isOpen() && !hasCapture()) {
        SwitchControl::handleEvent(code, data);
        menu_.handleEvent(code, data);
        return true;
    } else if (code == QV::UIA::kKeyDownEvent && data && menu_.isOpen()) {
        const auto& key = *reinterpret_cast<const QV::UIA::KeyEventData*>(data);
        if ((key.key & QV::UIA::KeyCode::KeyMask) == QV::UIA::KeyCode::Esc) {
            closeMenu();
            return true;
        }
    }
    return SwitchControl::handleEvent(code, data);
}

void ButtonMenuControl2::attach(QV::QGL::Form& form)
{
    SwitchControl::attach(form);
    // The id is set before listening starts, since onMenuEvent ignores events that carry another
    // id.
    menu_.setId(id());
    if (!listening_) {
        menu_.addListener(this);
        listening_ = true;
    }
    updateCaption();
}

void ButtonMenuControl2::detach()
{
    // The menu closes first, while the button still listens and before the base class detaches, so
    // the pressed count is lowered again.
    closeMenu();
    if (listening_) {
        menu_.removeListener(this);
        listening_ = false;
    }
    SwitchControl::detach();
}

// --- ButtonMenuControlWrapper -----------------------------------------------------------------

QV::QGL::Control* ButtonMenuControlWrapper::create()
{
    return new (std::nothrow) ButtonMenuControlWrapper;
}

ButtonMenuControlWrapper::ButtonMenuControlWrapper() = default;

// The index counts in the model's top level. A negative one is stored too, but applyMenuSelection
// then stops before setting a current entry, unless a sub-menu holds a selection.
void ButtonMenuControlWrapper::setSelectedIndex(int32_t index)
{
    selected_ = index;
    model_.setSelectedIndex(index);
    applyMenuSelection();
}

// Ticks by id and selects the first match. With ids 5, separator, 7, 7, ticking 7 checks items 2
// and 3, unchecks item 0 and selects index 2; an unknown id unchecks them all and selects -1.
void ButtonMenuControlWrapper::tickItem(int64_t id)
{
    model_.clearSelections();
    int32_t ticked = -1;
    for (int32_t i = 0; i < model_.itemCount(); ++i) {
        const QV::QGL::PopupMenuItem* item = model_.item(i);
        if (!item || item->separator)
            continue;
        const bool match = item->id == id;
        model_.setItemState(i, match ? QV::QGL::PopupMenuItem::kChecked : QV::QGL::PopupMenuItem::kUnchecked);
        if (match && ticked < 0)
            ticked = i;
    }
    setSelectedIndex(ticked);
}

MenuEntry* ButtonMenuControlWrapper::topLevelEntry(int32_t i) const
{
    const auto& top = menuControl().root().children;
    return i >= 0 && std::size_t(i) < top.size() ? top[std::size_t(i)]->entry.get() : nullptr;
}

// Each step but the last names a sub-menu: {1, 2} selects index 2 in the sub-menu of item 1. Old
// selections are cleared first so that findSelectedMenu finds this one. If a sub-menu is absent,
// the last index is applied to the deepest menu reached.
void ButtonMenuControlWrapper::selectModelItemByPath(const MenuPath& path)
{
    model_.clearSelections();
    if (path.empty())
        return;
    QV::QGL::PopupMenu* menu = &model_;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        QV::QGL::PopupMenu* deeper = menu->subMenu(path[i]);
        if (!deeper)
            break;
        menu = deeper;
    }
    menu->setSelectedIndex(path.back());
}

// An item in neither of the two states is left alone.
void ButtonMenuControlWrapper::toggleItemCheck(int32_t i)
{
    const int32_t state = model_.itemState(i);
    if (state == QV::QGL::PopupMenuItem::kChecked)
        model_.setItemState(i, QV::QGL::PopupMenuItem::kUnchecked);
    else if (state == QV::QGL::PopupMenuItem::kUnchecked)
        model_.setItemState(i, QV::QGL::PopupMenuItem::kChecked);
}

EasyPopupMenuControl& ButtonMenuControlWrapper::menuForPopup()
{
    // Rebuilt on every call, so the menu shows the model as it is now.
    rebuildMenuFromItems(model_, menuControl());
    return menuControl();
}

void ButtonMenuControlWrapper::attach(QV::QGL::Form& form)
{
    ButtonMenuControl2::attach(form);
    setPressedCaptionShift(0, 0);
    model_.setId(id());
}

// Translates between the two menus. An opening notice is passed on with the model in place of the
// tree; a pick is first applied to the model and then reported with the model's menu that holds
// it. Other codes pass through unchanged.
bool ButtonMenuControlWrapper::notifyListeners(int32_t code, intptr_t data, bool firstOnly)
{
    if (code == QV::QGL::PopupMenu::kChoiceMadeEvent && data) {
        ButtonMenuOpening opening = *reinterpret_cast<const ButtonMenuOpening*>(data);
        opening.menu = &model_;
        const bool answer =
            ButtonMenuControl2::notifyListeners(code, reinterpret_cast<intptr_t>(&opening), firstOnly);
        // Rebuilding has to wait until the listener has returned, or the items it has just put in
        // the model would not appear in the menu.
        rebuildMenuFromItems(model_, menuControl());
        menuControl().setPictureIds(EasyPopupMenuControl::kFirstPicture, EasyPopupMenuControl::kSecondPicture);
        menuControl().setSubMenuOffset(EasyPopupMenuControl::kSubMenuOffset.x, EasyPopupMenuControl::kSubMenuOffset.y);
        return answer;
    }
    if (code != QV::QGL::kValueChangedEvent || !data)
        return ButtonMenuControl2::notifyListeners(code, data, firstOnly);
    const auto& pick = *reinterpret_cast<const ButtonMenuNotice*>(data);
    const auto* path = reinterpret_cast<const MenuPath*>(pick.data);
    // A pick without a usable entry ends here: the listeners are not told and the model keeps its
    // selection.
    if (!path || path->empty())
        return false;
    const MenuEntry* entry = menuControl().entryAt(*path);
    if (!entry || entry->kind() == MenuEntry::kSubMenu || entry->kind() == MenuEntry::kSeparator ||
        !menuControl().currentEntry())
        return false;
    selectModelItemByPath(*path);
    // toggleItemCheck works on the top level of the model only, so a pick at {3} toggles its check
    // and one at {3, 1} does not.
    if (entry->kind() == MenuEntry::kCheckbox && path->size() == 1)
        toggleItemCheck(path->front());
    // Only the last step is kept: a pick at {1, 2} stores 2, an index within the sub-menu.
    selected_ = path->back();
    QV::QGL::PopupMenu* holder = model_.findSelectedMenu();
    if (!holder)
        return false;
    // Two layers on the stack: the notice's data points to the inner pick, whose data is still the
    // original path. Neither outlives the call.
    ButtonMenuPick inner{pick.code, pick.data, -1, holder};
    ButtonMenuNotice notice{QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&inner), pick.value};
    const bool answer = ButtonMenuControl2::notifyListeners(code, reinterpret_cast<intptr_t>(&notice), firstOnly);
    // Runs after the listeners, so a selection they changed in the model also reaches the current
    // entry and the caption.
    applyMenuSelection();
    return answer;
}

bool ButtonMenuControlWrapper::chosenId(int64_t& id)
{
    const QV::QGL::PopupMenu* holder = model_.findSelectedMenu();
    // On false, id keeps the value the caller gave it.
    if (!holder || holder->selectedIndex() < 0)
        return false;
    id = holder->selectedId();
    return true;
}

// Reads the switch's part, a version, the show-selection byte from version 2 on, the menu
// control's part, the menu version and the entry count, then the entries. Tree and model are
// emptied first and filled only after the last entry has been read, so a resource cut short leaves
// both empty.
bool ButtonMenuControlWrapper::readResource(QV::GP::Stream& stream)
{
    if (!SwitchControl::readResource(stream))
        return false;
    EasyPopupMenuControl& menu = menuControl();
    menu.clearMenuTree();
    model_.removeAllItems();
    // Every field is read only when its bytes are there.
    if (bytesLeft(stream) < 4)
        return false;
    const uint32_t version = stream.readUInt32();
    if (version >= 2) {
        if (bytesLeft(stream) < 1)
            return false;
        setShowSelection(stream.readInt8() != 0);
    }
    // The qualified call runs the base Control's reader on the menu and bypasses any override.
    if (!menu.Control::readResource(stream) || bytesLeft(stream) < 8)
        return false;
    const uint32_t menuVersion = stream.readUInt32();
    // A newer version is only traced; reading goes on with the layout below.
    if (menuVersion > kLatestMenuVersion)
        QV::GP::trace("+buttonmenucontrolwrapper", "326: Invalid PopupMenu control resource version!");
    const uint32_t count = stream.readUInt32();
    // Each entry takes at least its separator byte.
    if (count > bytesLeft(stream))
        return false;
    std::vector<ReadEntry> entries;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ReadEntry entry;
        if (bytesLeft(stream) < 1)
            return false;
        entry.separator = stream.readInt8() != 0;
        if (!entry.separator) {
            if (bytesLeft(stream) < 4)
                return false;
            const uint32_t length = stream.readUInt32();
            // The extra 4 bytes are the id that follows the text. The sum is taken in 64 bits,
            // because a length of 4294967295 plus 4 would wrap to 3 in 32 bits and pass the test.
            if (bytesLeft(stream) < uint64_t(length) + 4)
                return false;
            entry.text.resize(length);
            if (length > 0 && stream.readBytes(entry.text.data(), length) != length)
                return false;
            entry.id = stream.readInt32();
        }
        entries.push_back(std::move(entry));
    }
    for (const ReadEntry& read : entries) {
        if (read.separator) {
            auto separator = std::make_unique<QV::QGL::DETAIL::SeparatorMenuEntry>();
            separator->enabled = false;
            separator->second = false;
            menu.addMenuEntry({}, std::move(separator));
            continue;
        }
        auto common = std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>(
            QV::GP::getResourceTexts().translate(read.text), read.id, true);
        common->second = true;
        menu.addMenuEntry({}, std::move(common));
    }
    setValue(0);
    updateCaption();
    // The first entry becomes current; an empty menu has none, and the caption stays.
    if (selectTopLevelEntry(0))
        updateCaption();
    // The model is copied from the finished tree, so it gets the translated labels. Separators are
    // copied as well, since leaving them out would shift the indices against the menu's paths.
    for (const auto& node : menu.root().children) {
        const MenuEntry& entry = *node->entry;
        if (entry.kind() == MenuEntry::kSeparator)
            model_.addSeparator();
        else
            model_.addItemString(entry.label, nullptr, entry.id());
    }
    return true;
}

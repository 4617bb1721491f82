/*
 * Tracks which menus are open and which item is highlighted, from keys, typed characters and the
 * pointer, and reports the outcome to the host. A session lives in active_, bar_, barItem_ and
 * levels_, where each level after the first is the submenu of an item in the level before it.
 * Pop-ups open through openPopup, except a lone starting one, and the host may refuse any of them,
 * which ends the session. So a call that opens something can leave the tracker inactive, and its
 * callers test active_ again. For a chosen command the session ends first and the host hears of it
 * last.
 */
#include "platform/window/menu_tracker.h"

#include "platform/window/virtual_keys.h"

namespace platform::window {

// The loop stops before the last character, so a lone '&' at the very end gives 0. "Save && &Exit"
// skips the pair and gives 'e'. Letters beyond ASCII come back in the case they are written in.
char32_t MenuTracker::mnemonicOf(const std::u16string& text)
{
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'\t')
            return 0; // the accelerator text has no mnemonic
        if (text[i] != u'&')
            continue;
        const char16_t next = text[i + 1];
        if (next == u'&') {
            ++i; // "&&" is a literal ampersand
            continue;
        }
        if (next == u'\t')
            return 0;
        return (next >= u'A' && next <= u'Z') ? char32_t(next - u'A' + u'a') : char32_t(next);
    }
    return 0;
}

// Greyed items pass here, so the highlight can rest on them; activate() is what refuses them.
bool MenuTracker::selectable(MenuHandle menu, int32_t item) const
{
    const std::uint32_t state = store_->getMenuState(menu, static_cast<std::uint32_t>(item), MF_BYPOSITION);
    return state != kNoMenuItem && !(state & MF_SEPARATOR);
}

int32_t MenuTracker::firstSelectable(MenuHandle menu) const
{
    const int32_t count = store_->getMenuItemCount(menu);
    for (int32_t i = 0; i < count; ++i) {
        if (selectable(menu, i))
            return i;
    }
    return -1;
}

// The session ends before the swap because bar_ and levels_ hold handles that mean something only
// in the old store.
void MenuTracker::setStore(const MenuStore* store)
{
    end();
    store_ = store;
}

bool MenuTracker::startBar(MenuHandle bar, int32_t item, bool open)
{
    end();
    if (!store_)
        return false;
    const int32_t count = store_->getMenuItemCount(bar);
    if (count <= 0)
        return false;
    // Set before the pop-up opens: if the host refuses it, openPopup calls end(), which does
    // nothing while active_ is false.
    active_ = true;
    system_ = false;
    bar_ = bar;
    barItem_ = (item >= 0 && item < count) ? item : -1;
    if (open && barItem_ >= 0)
        openBarPopup(true);
    if (active_)
        host_.menusChanged();
    return true;
}

bool MenuTracker::startPopup(MenuHandle popup, bool system)
{
    end();
    if (!store_)
        return false;
    // An empty pop-up (count 0) still goes to the host, which may fill it in popupOpening. For the
    // same reason its first item is looked up only after that call.
    if (store_->getMenuItemCount(popup) < 0)
        return false;
    if (!host_.popupOpening(popup, 0, system))
        return false;
    active_ = true;
    system_ = system;
    levels_.push_back({ popup, firstSelectable(popup) });
    host_.menusChanged();
    return true;
}

// Does nothing when idle, so callers need no check of their own. The state is cleared before
// menusChanged, so the host already sees an inactive tracker when it reads it there.
void MenuTracker::end()
{
    if (!active_)
        return;
    active_ = false;
    system_ = false;
    bar_ = kNoMenu;
    barItem_ = -1;
    levels_.clear();
    host_.menusChanged();
}

void MenuTracker::closeBelow(std::size_t count)
{
    if (levels_.size() > count)
        levels_.resize(count);
}

// False has two meanings: the item has no submenu and tracking goes on, or the host refused and
// tracking has ended. Callers tell them apart by active_. In both cases the levels beyond `keep`
// are already closed.
bool MenuTracker::openPopup(std::size_t keep, MenuHandle parent, int32_t item, bool selectFirst)
{
    closeBelow(keep);
    const MenuHandle sub = store_->getSubMenu(parent, item);
    if (sub == kNoMenu)
        return false;
    if (!host_.popupOpening(sub, item, system_)) {
        end();
        return false;
    }
    levels_.push_back({ sub, selectFirst ? firstSelectable(sub) : -1 });
    return true;
}

bool MenuTracker::openBarPopup(bool selectFirst) { return openPopup(0, bar_, barItem_, selectFirst); }

bool MenuTracker::openSubmenu(std::size_t level, int32_t item, bool selectFirst)
{
    return openPopup(level + 1, levels_[level].menu, item, selectFirst);
}

// Tries each position at most once and leaves the selection alone when none is selectable. With 5
// items and nothing selected, a step of -1 starts from 5 and tries 4 first; a step of 1 starts
// from -1 and tries 0. Adding count after the first remainder keeps a step back from 0 positive:
// -1 becomes 4.
void MenuTracker::moveSelection(Level& level, int32_t step)
{
    const int32_t count = store_->getMenuItemCount(level.menu);
    if (count <= 0)
        return;
    int32_t item = level.selected < 0 ? (step > 0 ? -1 : count) : level.selected;
    for (int32_t tried = 0; tried < count; ++tried) {
        item = ((item + step) % count + count) % count;
        if (selectable(level.menu, item)) {
            level.selected = item;
            return;
        }
    }
}

void MenuTracker::chooseBarItem()
{
    const std::uint32_t state
        = store_->getMenuState(bar_, static_cast<std::uint32_t>(barItem_), MF_BYPOSITION);
    if (state == kNoMenuItem || (state & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)))
        return;
    // The id is read first because end() resets bar_ and barItem_.
    const std::uint32_t id = store_->getMenuItemID(bar_, barItem_);
    end();
    host_.chosen(id, false);
}

void MenuTracker::activate(std::size_t level, int32_t item, bool byKey)
{
    const MenuHandle menu = levels_[level].menu;
    const std::uint32_t state = store_->getMenuState(menu, static_cast<std::uint32_t>(item), MF_BYPOSITION);
    if (state == kNoMenuItem || (state & MF_SEPARATOR))
        return;
    levels_[level].selected = item;
    if (state & MF_POPUP) {
        // A submenu that is already open below this item is kept, so releasing the button on its
        // parent neither reopens it nor asks the host again.
        if (levels_.size() <= level + 1 || levels_[level + 1].menu != store_->getSubMenu(menu, item))
            openSubmenu(level, item, byKey);
        else if (byKey && levels_[level + 1].selected < 0)
            levels_[level + 1].selected = firstSelectable(levels_[level + 1].menu);
        return;
    }
    // The item is selected by now, so a greyed command stays highlighted and the menus stay open.
    if (state & (MF_GRAYED | MF_DISABLED))
        return;
    const std::uint32_t id = store_->getMenuItemID(menu, item);
    const bool system = system_;
    end();
    host_.chosen(id, system);
}

bool MenuTracker::key(std::uint32_t virtualKey)
{
    if (!active_)
        return false;
    const std::size_t depth = levels_.size();
    switch (virtualKey) {
    case VK_ESCAPE:
        // One level at a time; the bar stays highlighted after its last
        // pop-up closes.
        if (depth > 0 && (depth > 1 || barMode()))
            closeBelow(depth - 1);
        else
            end();
        break;
    case VK_MENU:
    case VK_F10:
        end();
        return true;
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END:
        if (depth == 0) {
            // With no pop-up open, these keys open the highlighted bar item's own. If it has none
            // and tracking still runs, the item is a command and is chosen.
            if (barMode() && barItem_ >= 0 && !openBarPopup(true) && active_)
                chooseBarItem();
            break;
        }
        if (virtualKey == VK_HOME || virtualKey == VK_END) {
            // Clearing the selection makes moveSelection start from the outer edge: Home finds the
            // first selectable item, End the last.
            levels_.back().selected = -1;
            moveSelection(levels_.back(), virtualKey == VK_HOME ? 1 : -1);
        } else {
            moveSelection(levels_.back(), virtualKey == VK_DOWN ? 1 : -1);
        }
        closeBelow(depth);
        break;
    case VK_RIGHT:
        if (depth > 0 && levels_.back().selected >= 0
            && store_->getSubMenu(levels_.back().menu, levels_.back().selected) != kNoMenu) {
            openSubmenu(depth - 1, levels_.back().selected, true);
            break;
        }
        // With no submenu to open, the right key moves along the bar like the left one.
        [[fallthrough]];
    case VK_LEFT: {
        if (virtualKey == VK_LEFT && depth > 1) {
            closeBelow(depth - 1);
            break;
        }
        if (!barMode())
            break;
        const int32_t count = store_->getMenuItemCount(bar_);
        const int32_t step = virtualKey == VK_RIGHT ? 1 : -1;
        // With 4 bar items, left from 0 gives -1, then 3, and right from 3 gives 0. With nothing
        // highlighted, both directions land on 0.
        barItem_ = ((barItem_ < 0 ? 0 : barItem_ + step) % count + count) % count;
        if (depth > 0)
            openBarPopup(true);
        break;
    }
    case VK_RETURN:
        if (depth > 0) {
            if (levels_.back().selected >= 0)
                activate(depth - 1, levels_.back().selected, true);
        } else if (barMode() && barItem_ >= 0 && !openBarPopup(true) && active_) {
            chooseBarItem();
        }
        break;
    default:
        return false;
    }
    if (active_)
        host_.menusChanged();
    return true;
}

bool MenuTracker::character(char32_t typed)
{
    // Zero is turned away because mnemonicOf answers 0 for a text without a mnemonic, and the
    // first such item would match.
    if (!active_ || typed == 0)
        return false;
    if (typed >= U'A' && typed <= U'Z')
        typed = typed - U'A' + U'a';
    const MenuHandle menu = levels_.empty() ? bar_ : levels_.back().menu;
    const int32_t count = store_->getMenuItemCount(menu);
    for (int32_t i = 0; i < count; ++i) {
        MenuItemInfo info;
        info.mask = MIIM_STRING;
        if (!store_->getMenuItemInfo(menu, static_cast<std::uint32_t>(i), true, info)
            || mnemonicOf(info.text) != typed)
            continue;
        if (levels_.empty()) {
            // Set before the call, since openBarPopup reads barItem_. When several items share a
            // mnemonic, the first one is taken.
            barItem_ = i;
            if (!openBarPopup(true) && active_)
                chooseBarItem();
        } else {
            activate(levels_.size() - 1, i, true);
        }
        if (active_)
            host_.menusChanged();
        return true;
    }
    return false;
}

void MenuTracker::pointAt(int32_t level, int32_t item)
{
    if (!active_)
        return;
    if (level < 0) {
        // Sliding along the bar moves an open pop-up with the pointer.
        if (!barMode() || item < 0 || item == barItem_)
            return;
        barItem_ = item;
        if (!levels_.empty())
            openBarPopup(false);
    } else {
        const auto index = static_cast<std::size_t>(level);
        if (index >= levels_.size())
            return;
        const int32_t selected = (item >= 0 && selectable(levels_[index].menu, item)) ? item : -1;
        // The same item goes on when nothing is open below it, so the pointer can reopen a submenu
        // that Escape or the left key closed.
        if (selected == levels_[index].selected && (selected < 0 || levels_.size() > index + 1))
            return;
        levels_[index].selected = selected;
        closeBelow(index + 1);
        if (selected >= 0 && store_->getSubMenu(levels_[index].menu, selected) != kNoMenu)
            openSubmenu(index, selected, false);
    }
    if (active_)
        host_.menusChanged();
}

void MenuTracker::press(int32_t level, int32_t item)
{
    if (!active_ || level >= 0 || !barMode() || item < 0)
        return;
    // A second press on the open item's title closes the menus.
    if (item == barItem_ && !levels_.empty()) {
        end();
        return;
    }
    barItem_ = item;
    // A bar item without a pop-up is only highlighted on the press; release() chooses it if the
    // button comes up over the same item.
    if (!openBarPopup(false) && active_) {
        host_.menusChanged();
        return;
    }
    if (active_)
        host_.menusChanged();
}

void MenuTracker::release(int32_t level, int32_t item)
{
    if (!active_)
        return;
    if (level < 0) {
        // A bar item without a pop-up is a command of its own.
        if (barMode() && item == barItem_ && item >= 0 && store_->getSubMenu(bar_, item) == kNoMenu)
            chooseBarItem();
        return;
    }
    const auto index = static_cast<std::size_t>(level);
    // The level may have closed since the button went down, so the index is checked against the
    // pop-ups open now.
    if (index >= levels_.size() || item < 0)
        return;
    activate(index, item, false);
    if (active_)
        host_.menusChanged();
}

} // namespace platform::window

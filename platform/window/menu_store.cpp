/*
 * Keeps menus in a map keyed by handle; items refer to submenus by handle, so each step down a
 * tree is a fresh lookup. Both insertion forms build an Item and pass it to insert, which checks
 * and links it. Queries by position or command id share locate. The helpers find, locate and
 * destroyLocked take no lock themselves and rely on the caller holding it.
 */
#include "platform/window/menu_store.h"

namespace platform::window {

namespace {

std::uintptr_t key(MenuHandle menu) { return static_cast<std::uintptr_t>(menu); }

} // namespace

MenuHandle MenuStore::create(bool popup)
{
    std::lock_guard guard(lock_);
    // Counting up before use makes the first handle 1, which keeps 0 free for kNoMenu, and a
    // destroyed menu's handle is not handed out again by the next create.
    const std::uintptr_t handle = ++lastHandle_;
    menus_[handle].popup = popup;
    return MenuHandle{handle};
}

MenuHandle MenuStore::createMenu() { return create(false); }

MenuHandle MenuStore::createPopupMenu() { return create(true); }

// Removes a menu and, recursively, the submenus its items name. An unknown handle is ignored, so
// an item whose submenu is already gone does no harm.
void MenuStore::destroyLocked(MenuHandle menu)
{
    auto it = menus_.find(key(menu));
    if (it == menus_.end())
        return;
    // The items are moved out first because erasing the entry destroys its vector, and the loop
    // below still needs the submenu handles. With the entry gone before the recursion, a handle
    // met again simply returns.
    std::vector<Item> items = std::move(it->second.items);
    menus_.erase(it);
    for (const Item& item : items) {
        if (item.subMenu != kNoMenu)
            destroyLocked(item.subMenu);
    }
}

bool MenuStore::destroyMenu(MenuHandle menu)
{
    std::lock_guard guard(lock_);
    if (!find(menu))
        return false;
    // A submenu destroyed on its own leaves no dangling item behind.
    for (auto& [handle, owner] : menus_) {
        // The owning item stays in its place without a submenu, so the positions of its neighbours
        // do not shift.
        for (Item& item : owner.items) {
            if (item.subMenu == menu)
                item.subMenu = kNoMenu;
        }
    }
    destroyLocked(menu);
    return true;
}

bool MenuStore::isMenu(MenuHandle menu) const
{
    std::lock_guard guard(lock_);
    return find(menu) != nullptr;
}

std::size_t MenuStore::menuCount() const
{
    std::lock_guard guard(lock_);
    return menus_.size();
}

const MenuStore::Menu* MenuStore::find(MenuHandle menu) const
{
    auto it = menus_.find(key(menu));
    return it == menus_.end() ? nullptr : &it->second;
}

MenuStore::Menu* MenuStore::find(MenuHandle menu)
{
    auto it = menus_.find(key(menu));
    return it == menus_.end() ? nullptr : &it->second;
}

// Adds a finished item to a menu. The menu and submenu checks come before any change, so a refused
// insertion leaves both menus as they were.
bool MenuStore::insert(MenuHandle menu, int32_t position, Item item)
{
    std::lock_guard guard(lock_);
    Menu* target = find(menu);
    if (!target)
        return false;
    if (item.subMenu != kNoMenu) {
        Menu* sub = find(item.subMenu);
        // A submenu can have one owner at most, since destroying the owner destroys it too; a menu
        // cannot be put into itself either.
        if (!sub || sub->placed || item.subMenu == menu)
            return false;
        sub->placed = true;
    }
    std::vector<Item>& items = target->items;
    // The sign is tested before the cast, which would turn -1 into a huge index. With three items,
    // position 1 goes before the second, while -1, 3 and 9 all append.
    if (position < 0 || static_cast<std::size_t>(position) >= items.size())
        items.push_back(std::move(item));
    else
        items.insert(items.begin() + position, std::move(item));
    return true;
}

bool MenuStore::insertMenuItem(MenuHandle menu, int32_t position, const MenuItemInfo& info)
{
    // The item is built before the lock is taken; insert locks for the lookup and the change.
    Item item;
    if (info.mask & MIIM_FTYPE)
        item.type = info.type;
    if (info.mask & MIIM_STATE)
        item.state = info.state;
    if (info.mask & MIIM_ID)
        item.id = info.id;
    if (info.mask & MIIM_SUBMENU)
        item.subMenu = info.subMenu;
    if (info.mask & MIIM_DATA)
        item.data = info.data;
    if (info.mask & MIIM_STRING)
        item.text = info.text;
    return insert(menu, position, std::move(item));
}

bool MenuStore::insertMenu(MenuHandle menu, int32_t position, std::uint32_t flags, std::uintptr_t idOrSubMenu,
                           std::u16string_view text)
{
    Item item;
    // A separator takes neither text nor id, so both arguments are ignored and its id stays 0.
    if (flags & MF_SEPARATOR) {
        item.type = MFT_SEPARATOR;
    } else {
        item.text = text;
        if (flags & MF_POPUP)
            item.subMenu = MenuHandle{idOrSubMenu};
        else
            item.id = static_cast<std::uint32_t>(idOrSubMenu);
    }
    if (flags & MF_MENUBREAK)
        item.type |= MFT_MENUBREAK;
    // Either flag sets both bits of MFS_DISABLED; the store does not distinguish greyed from
    // disabled here.
    if (flags & (MF_GRAYED | MF_DISABLED))
        item.state |= MFS_DISABLED;
    if (flags & MF_CHECKED)
        item.state |= MFS_CHECKED;
    if (flags & MF_DEFAULT)
        item.state |= MFS_DEFAULT;
    return insert(menu, position, std::move(item));
}

int32_t MenuStore::getMenuItemCount(MenuHandle menu) const
{
    std::lock_guard guard(lock_);
    const Menu* m = find(menu);
    return m ? static_cast<int32_t>(m->items.size()) : -1;
}

// Finds an item by position in this menu alone, or by command id through the whole tree below it.
// The pointer refers into the menu's vector, so it must be used before the lock is released or the
// items change.
const MenuStore::Item* MenuStore::locate(MenuHandle menu, std::uint32_t item, bool byPosition) const
{
    const Menu* m = find(menu);
    if (!m)
        return nullptr;
    if (byPosition)
        return item < m->items.size() ? &m->items[item] : nullptr;
    // By command: depth first, the first match wins.
    for (const Item& entry : m->items) {
        // An item with a submenu is searched through but never matched by its own id, so it can be
        // reached by position only. Separators are skipped because their usual id 0 would
        // otherwise answer a search for command 0.
        if (entry.subMenu != kNoMenu) {
            if (const Item* inner = locate(entry.subMenu, item, false))
                return inner;
        } else if (!(entry.type & MFT_SEPARATOR) && entry.id == item) {
            return &entry;
        }
    }
    return nullptr;
}

std::uint32_t MenuStore::getMenuItemID(MenuHandle menu, int32_t position) const
{
    std::lock_guard guard(lock_);
    if (position < 0)
        return kNoMenuItem;
    const Item* item = locate(menu, static_cast<std::uint32_t>(position), true);
    // A submenu item may carry an id set through insertMenuItem, but it is not reported here.
    if (!item || item->subMenu != kNoMenu)
        return kNoMenuItem;
    return item->id;
}

MenuHandle MenuStore::getSubMenu(MenuHandle menu, int32_t position) const
{
    std::lock_guard guard(lock_);
    if (position < 0)
        return kNoMenu;
    const Item* item = locate(menu, static_cast<std::uint32_t>(position), true);
    return item ? item->subMenu : kNoMenu;
}

std::uint32_t MenuStore::getMenuState(MenuHandle menu, std::uint32_t item, std::uint32_t flags) const
{
    std::lock_guard guard(lock_);
    const Item* entry = locate(menu, item, (flags & MF_BYPOSITION) != 0);
    if (!entry)
        return kNoMenuItem;
    std::uint32_t state = 0;
    if (entry->subMenu != kNoMenu)
        state |= MF_POPUP;
    if (entry->type & MFT_SEPARATOR)
        state |= MF_SEPARATOR;
    if (entry->type & MFT_MENUBREAK)
        state |= MF_MENUBREAK;
    // Any disabled bit is reported as MF_GRAYED alone, unlike enableMenuItem, which answers both
    // bits.
    if (entry->state & MFS_DISABLED)
        state |= MF_GRAYED;
    if (entry->state & MFS_CHECKED)
        state |= MF_CHECKED;
    if (entry->state & MFS_DEFAULT)
        state |= MF_DEFAULT;
    return state;
}

bool MenuStore::getMenuItemInfo(MenuHandle menu, std::uint32_t item, bool byPosition, MenuItemInfo& info) const
{
    std::lock_guard guard(lock_);
    const Item* entry = locate(menu, item, byPosition);
    if (!entry)
        return false;
    // Fields outside the mask keep what the caller had in them.
    if (info.mask & MIIM_FTYPE)
        info.type = entry->type;
    if (info.mask & MIIM_STATE)
        info.state = entry->state;
    if (info.mask & MIIM_ID)
        info.id = entry->id;
    if (info.mask & MIIM_SUBMENU)
        info.subMenu = entry->subMenu;
    if (info.mask & MIIM_DATA)
        info.data = entry->data;
    if (info.mask & MIIM_STRING)
        info.text = entry->text;
    return true;
}

std::uint32_t MenuStore::enableMenuItem(MenuHandle menu, std::uint32_t item, std::uint32_t flags)
{
    std::lock_guard guard(lock_);
    // locate is shared with the const queries; dropping const is valid because this method is not
    // const and the items belong to this store.
    auto* entry = const_cast<Item*>(locate(menu, item, (flags & MF_BYPOSITION) != 0));
    if (!entry)
        return kNoMenuItem;
    // Read before the change below. Greying an enabled item answers 0, and enabling it again
    // answers 3 (MF_GRAYED | MF_DISABLED).
    const std::uint32_t previous = (entry->state & MFS_DISABLED) ? (MF_GRAYED | MF_DISABLED) : MF_ENABLED;
    if (flags & (MF_GRAYED | MF_DISABLED))
        entry->state |= MFS_DISABLED;
    else
        entry->state &= ~MFS_DISABLED;
    return previous;
}

} // namespace platform::window

#pragma once
// Native menus: menu bars and pop-up menus kept in memory, with the calls
// and flag numbers of the desktop menu interface the window layer was
// designed on. Every back end shares this one store; a back end that draws
// shows its menus from it.
//
// A menu holds items in positions 0 to count - 1. An item is a command (an id
// and a text), a separator, or a submenu. A submenu belongs to the menu it
// was inserted into, and destroying a menu destroys its submenus.
//
// Threads: any thread; every call takes the store's lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::window {

enum class MenuHandle : std::uintptr_t {};
inline constexpr MenuHandle kNoMenu{};

// Flags of insertMenu, getMenuState and enableMenuItem.
inline constexpr std::uint32_t MF_BYCOMMAND = 0x0000;
inline constexpr std::uint32_t MF_STRING = 0x0000;
inline constexpr std::uint32_t MF_ENABLED = 0x0000;
inline constexpr std::uint32_t MF_GRAYED = 0x0001;
inline constexpr std::uint32_t MF_DISABLED = 0x0002;
inline constexpr std::uint32_t MF_CHECKED = 0x0008;
inline constexpr std::uint32_t MF_POPUP = 0x0010;
inline constexpr std::uint32_t MF_MENUBREAK = 0x0040;
inline constexpr std::uint32_t MF_BYPOSITION = 0x0400;
inline constexpr std::uint32_t MF_SEPARATOR = 0x0800;
inline constexpr std::uint32_t MF_DEFAULT = 0x1000;
// Item types and states of MenuItemInfo.
inline constexpr std::uint32_t MFT_STRING = 0x0000;
inline constexpr std::uint32_t MFT_MENUBREAK = 0x0040;
inline constexpr std::uint32_t MFT_SEPARATOR = 0x0800;
inline constexpr std::uint32_t MFS_ENABLED = 0x0000;
inline constexpr std::uint32_t MFS_DISABLED = 0x0003;
inline constexpr std::uint32_t MFS_CHECKED = 0x0008;
inline constexpr std::uint32_t MFS_DEFAULT = 0x1000;
// Which fields of MenuItemInfo a call reads or fills.
inline constexpr std::uint32_t MIIM_STATE = 0x0001;
inline constexpr std::uint32_t MIIM_ID = 0x0002;
inline constexpr std::uint32_t MIIM_SUBMENU = 0x0004;
inline constexpr std::uint32_t MIIM_DATA = 0x0020;
inline constexpr std::uint32_t MIIM_STRING = 0x0040;
inline constexpr std::uint32_t MIIM_FTYPE = 0x0100;

inline constexpr std::uint32_t kNoMenuItem = 0xFFFFFFFF;

struct MenuItemInfo {
    std::uint32_t mask = 0;
    std::uint32_t type = MFT_STRING;  // MFT_ bits
    std::uint32_t state = MFS_ENABLED; // MFS_ bits
    std::uint32_t id = 0;
    MenuHandle subMenu = kNoMenu;
    std::uintptr_t data = 0; // the item data: free for the caller's use
    std::u16string text;
};

class MenuStore {
public:
    MenuStore() = default;
    MenuStore(const MenuStore&) = delete;
    MenuStore& operator=(const MenuStore&) = delete;

    // An empty menu bar or pop-up menu.
    MenuHandle createMenu();
    MenuHandle createPopupMenu();
    // Destroys the menu and its submenus; false for an unknown handle.
    bool destroyMenu(MenuHandle menu);
    bool isMenu(MenuHandle menu) const;
    // Menus that exist (tests watch for leaks with it).
    std::size_t menuCount() const;

    // Inserts an item before `position`; a negative position or one at or past
    // the end appends. The fields named by info.mask are taken (type, state,
    // id, submenu, data, text); the others start empty. False for an unknown
    // menu or submenu, or a submenu that already has a place.
    bool insertMenuItem(MenuHandle menu, int32_t position, const MenuItemInfo& info);
    // The same with the older flag form: MF_SEPARATOR, MF_POPUP (idOrSubMenu is
    // the submenu's handle) or a command (idOrSubMenu is its id), with
    // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_MENUBREAK and MF_DEFAULT.
    bool insertMenu(MenuHandle menu, int32_t position, std::uint32_t flags, std::uintptr_t idOrSubMenu,
                    std::u16string_view text);

    // -1 for an unknown menu.
    int32_t getMenuItemCount(MenuHandle menu) const;
    // The command id at a position; kNoMenuItem for a submenu, a missing item
    // or an unknown menu (a separator answers its id, 0).
    std::uint32_t getMenuItemID(MenuHandle menu, int32_t position) const;
    // The submenu at a position, kNoMenu when the item has none.
    MenuHandle getSubMenu(MenuHandle menu, int32_t position) const;

    // The item's MF_ flags (MF_POPUP, MF_SEPARATOR, MF_MENUBREAK, MF_GRAYED,
    // MF_CHECKED, MF_DEFAULT), by position with MF_BYPOSITION and otherwise by
    // command id (searched in submenus too); kNoMenuItem when not found.
    std::uint32_t getMenuState(MenuHandle menu, std::uint32_t item, std::uint32_t flags) const;
    // Fills the fields named by info.mask; false when not found.
    bool getMenuItemInfo(MenuHandle menu, std::uint32_t item, bool byPosition, MenuItemInfo& info) const;
    // Enables (MF_ENABLED) or greys (MF_GRAYED, MF_DISABLED) an item, by
    // position with MF_BYPOSITION and otherwise by command id (searched in
    // submenus too). Answers the item's previous MF_GRAYED | MF_DISABLED
    // bits, kNoMenuItem when not found.
    std::uint32_t enableMenuItem(MenuHandle menu, std::uint32_t item, std::uint32_t flags);

private:
    struct Item {
        std::uint32_t type = MFT_STRING;
        std::uint32_t state = MFS_ENABLED;
        std::uint32_t id = 0;
        MenuHandle subMenu = kNoMenu;
        std::uintptr_t data = 0;
        std::u16string text;
    };
    struct Menu {
        bool popup = false;
        bool placed = false; // inserted into another menu
        std::vector<Item> items;
    };

    MenuHandle create(bool popup);
    const Menu* find(MenuHandle menu) const;
    Menu* find(MenuHandle menu);
    bool insert(MenuHandle menu, int32_t position, Item item);
    const Item* locate(MenuHandle menu, std::uint32_t item, bool byPosition) const;
    void destroyLocked(MenuHandle menu);

    mutable std::recursive_mutex lock_;
    std::map<std::uintptr_t, Menu> menus_;
    std::uintptr_t lastHandle_ = 0;
};

} // namespace platform::window

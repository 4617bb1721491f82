#pragma once
// Thin wrappers over the back end's native menus: the menu bar the program
// builds once at start-up, its pop-up submenus and items. Every command item
// keeps its accelerator code as its item data and shows the accelerator's
// name after a tab; Application::setMenuBar derives the accelerator table
// from them.
//
// A wrapper never destroys its native menu: a submenu belongs to its parent
// once inserted, and the bar to the window that shows it.
//
// Threads: GUI thread. Without a back end every operation fails (-1, false,
// an empty wrapper).

#include "platform/window/menu_store.h"

#include <cstdint>
#include <string_view>

namespace QV::UIA {

// Item flags of insertItem.
struct MenuItemFlag {
    static constexpr uint32_t Disabled = 1;  // greyed
    static constexpr uint32_t Checked = 2;
    static constexpr uint32_t NewColumn = 4; // starts a new column; never bound as accelerator
    static constexpr uint32_t Default = 8;
};

// What getItemKind answers.
struct MenuItemKind {
    static constexpr int32_t Command = 0;
    static constexpr int32_t SubMenu = 1;
    static constexpr int32_t Separator = 2;
};

class HMenu {
public:
    HMenu() noexcept = default;
    // A wrapper on an existing menu (one it will not own either).
    explicit HMenu(platform::window::MenuHandle handle) noexcept : handle_(handle) {}
    virtual ~HMenu() = default;
    HMenu(const HMenu&) = default;
    HMenu& operator=(const HMenu&) = default;

    platform::window::MenuHandle handle() const noexcept { return handle_; }
    bool isValid() const noexcept { return handle_ != platform::window::kNoMenu; }

    // Inserts a command item at `position` (negative: at the end) with its
    // UTF-8 text, command id, flags (MenuItemFlag) and accelerator code (0:
    // none); the accelerator's name follows the text after a tab. Answers the
    // position, or when appending the item count afterwards; -1 on failure.
    int32_t insertItem(int32_t position, std::string_view text, int32_t commandId, uint32_t flags,
                       uint32_t accelerator);
    // The same for a separator and a submenu.
    int32_t insertSeparator(int32_t position);
    int32_t insertSubMenu(int32_t position, std::string_view text, const HMenu& subMenu);

    int32_t getItemCount() const;
    // The command id at a position; -1 for a submenu or no item.
    int32_t getItemId(int32_t position) const;
    // The submenu at a position (an empty wrapper when the item has none).
    HMenu getSubMenu(int32_t position) const;
    // MenuItemKind of the item at a position (Command for no item).
    int32_t getItemKind(int32_t position) const;

    // Searches the menu and its submenus, depth first, for a command item;
    // true with its menu and position.
    bool findItem(int32_t commandId, platform::window::MenuHandle& menu, int32_t& position) const;
    // Enables or greys a command item here or in a submenu.
    void enableItem(int32_t commandId, bool enabled);

protected:
    platform::window::MenuHandle handle_ = platform::window::kNoMenu;
};

class HMenuBar : public HMenu {
public:
    using HMenu::HMenu;
    // Makes a new, empty menu bar.
    bool create();
};

class HPopupMenu : public HMenu {
public:
    using HMenu::HMenu;
    // Makes a new, empty pop-up menu.
    bool create();
};

// The data of events 1201 (an item of an opening menu) and 1202 (a menu
// opens; command id -1).
struct MenuItemRef {
    int32_t commandId = -1;
    HMenu* menu = nullptr;
    void enable(bool enabled);
};

inline constexpr int32_t kCommandEvent = 1200;
inline constexpr int32_t kMenuItemUpdateEvent = 1201;
inline constexpr int32_t kMenuOpenEvent = 1202;
// Command ids the layer knows.
inline constexpr int32_t kQuitCommand = 30002;
inline constexpr int32_t kZoomWindowCommand = 30301;
inline constexpr int32_t kShowToolbarCommand = 30311;

} // namespace QV::UIA

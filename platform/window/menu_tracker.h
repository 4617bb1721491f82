#pragma once
// The open menus of a window while the user moves through them: a menu bar
// with a chain of pop-ups below one of its items, or a pop-up alone (the
// system menu) with its submenus. The tracker knows no geometry: a back end
// that draws maps the pointer to (level, item) and draws what levels() and
// barItem() say; keys and mnemonics move the selection by themselves.
//
// Selection rules: separators are never selected; greyed items can be
// selected but not chosen. A pop-up opens with nothing selected when the
// pointer opened it and with its first item selected when a key did.
//
// Threads: GUI thread only.

#include "platform/window/menu_store.h"

#include <cstdint>
#include <vector>

namespace platform::window {

class MenuTracker {
public:
    // What the tracker needs from the window it runs for.
    class Host {
    public:
        virtual ~Host() = default;
        // A pop-up is about to open (its items may change now): `index` is
        // its position in the menu above it, `system` marks the system menu.
        // Answers false when the pop-up must not open (its window is gone).
        virtual bool popupOpening(MenuHandle menu, int32_t index, bool system) = 0;
        // An item was chosen; tracking has already ended.
        virtual void chosen(std::uint32_t id, bool system) = 0;
        // The open pop-ups, the selection or the tracking itself changed.
        virtual void menusChanged() = 0;
    };

    // An open pop-up; the first one hangs under the bar item (bar mode) or
    // stands alone.
    struct Level {
        MenuHandle menu = kNoMenu;
        int32_t selected = -1; // -1: no item
    };

    explicit MenuTracker(Host& host)
        : host_(host)
    {
    }
    // The store the menus are in; without one nothing starts. Not owned;
    // changing it ends tracking.
    void setStore(const MenuStore* store);

    // Starts on a menu bar with `item` highlighted (-1: none); `open` also
    // opens that item's pop-up with its first item selected. False (nothing
    // started) for an unknown or empty bar.
    bool startBar(MenuHandle bar, int32_t item, bool open);
    // Starts with a pop-up alone, its first item selected. False when it
    // does not open.
    bool startPopup(MenuHandle popup, bool system);
    // Ends tracking (nothing is chosen).
    void end();

    bool active() const noexcept { return active_; }
    bool barMode() const noexcept { return bar_ != kNoMenu; }
    MenuHandle bar() const noexcept { return bar_; }
    int32_t barItem() const noexcept { return barItem_; }
    bool system() const noexcept { return system_; }
    const std::vector<Level>& levels() const noexcept { return levels_; }

    // A navigation key (VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END,
    // VK_RETURN, VK_ESCAPE; VK_MENU and VK_F10 leave the menus). False for
    // other keys, which tracking swallows all the same.
    bool key(std::uint32_t virtualKey);
    // A typed character: the item whose mnemonic ("&x") it is, in the
    // deepest pop-up (or on the bar when none is open), is selected and
    // activated. False when no item has it.
    bool character(char32_t character);
    // The pointer is over an item of the bar (level -1) or of an open
    // pop-up (its index in levels()); item -1 for none.
    void pointAt(int32_t level, int32_t item);
    // A button went down over an item: a bar item opens or closes its
    // pop-up.
    void press(int32_t level, int32_t item);
    // A button came up over an item of a pop-up: a command is chosen, a
    // submenu opens.
    void release(int32_t level, int32_t item);

    // The mnemonic of a menu text: the character after a single '&',
    // lower-cased for ASCII letters; 0 when there is none.
    static char32_t mnemonicOf(const std::u16string& text);

private:
    // Opens the submenu of the bar item or of the deepest level's item;
    // `selectFirst` selects its first selectable item.
    bool openBarPopup(bool selectFirst);
    // Keeps `keep` levels and opens the submenu of `parent`'s `item` below
    // them; false when it has none or must not open.
    bool openPopup(std::size_t keep, MenuHandle parent, int32_t item, bool selectFirst);
    bool openSubmenu(std::size_t level, int32_t item, bool selectFirst);
    // The deepest level's selection moves by `step` (wrapping) over the
    // selectable items.
    void moveSelection(Level& level, int32_t step);
    int32_t firstSelectable(MenuHandle menu) const;
    bool selectable(MenuHandle menu, int32_t item) const;
    // Activates an item: a submenu opens, an enabled command is chosen.
    void activate(std::size_t level, int32_t item, bool byKey);
    void chooseBarItem();
    void closeBelow(std::size_t count);

    const MenuStore* store_ = nullptr;
    Host& host_;
    bool active_ = false;
    bool system_ = false;
    MenuHandle bar_ = kNoMenu;
    int32_t barItem_ = -1;
    std::vector<Level> levels_;
};

} // namespace platform::window

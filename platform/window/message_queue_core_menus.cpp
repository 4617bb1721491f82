// The model's menus: system menus, the keyboard's way into the menus
// (SC_KEYMENU) and the tracking of open menus.

#include "platform/window/message_queue_core.h"

#include "platform/window/virtual_keys.h"

namespace platform::window {

MenuHandle MessageQueueCore::getSystemMenu(WindowHandle window, bool revert)
{
    const auto style = static_cast<std::uint32_t>(getWindowLong(window, GWL_STYLE));
    if (!menus_ || !isWindow(window) || (style & WS_CHILD))
        return kNoMenu;
    auto it = systemMenus_.find(windowKey(window));
    if (revert) {
        if (it != systemMenus_.end()) {
            menus_->destroyMenu(it->second);
            systemMenus_.erase(it);
        }
        return kNoMenu;
    }
    if (it != systemMenus_.end())
        return it->second;
    const MenuHandle menu = menus_->createPopupMenu();
    if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        menus_->insertMenu(menu, -1, MF_STRING, SC_RESTORE, u"&Restore");
        if (style & WS_MINIMIZEBOX)
            menus_->insertMenu(menu, -1, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
        if (style & WS_MAXIMIZEBOX)
            menus_->insertMenu(menu, -1, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
        menus_->insertMenu(menu, -1, MF_SEPARATOR, 0, u"");
    }
    menus_->insertMenu(menu, -1, MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
    systemMenus_[windowKey(window)] = menu;
    return menu;
}

void MessageQueueCore::refreshSystemMenu(WindowHandle window, MenuHandle menu)
{
    const bool zoomed = isZoomed(window);
    const bool iconic = isIconic(window);
    auto enable = [&](std::uintptr_t command, bool on) {
        menus_->enableMenuItem(menu, static_cast<std::uint32_t>(command), on ? MF_ENABLED : MF_GRAYED);
    };
    enable(SC_RESTORE, zoomed || iconic);
    enable(SC_MINIMIZE, !iconic);
    enable(SC_MAXIMIZE, !zoomed);
}

WindowHandle MessageQueueCore::topLevelOf(WindowHandle window) const
{
    while (window != kNoWindow && (static_cast<std::uint32_t>(getWindowLong(window, GWL_STYLE)) & WS_CHILD))
        window = getParent(window);
    return window;
}

bool MessageQueueCore::trackMenuBar(WindowHandle window, int32_t item, bool open)
{
    const MenuHandle bar = getMenu(window);
    if (bar == kNoMenu || !isWindowEnabled(window))
        return false;
    tracker_.end();
    menuWindow_ = window;
    return tracker_.startBar(bar, item, open);
}

bool MessageQueueCore::trackSystemMenu(WindowHandle window)
{
    // A window without the system-menu style shows none.
    if (!(static_cast<std::uint32_t>(getWindowLong(window, GWL_STYLE)) & WS_SYSMENU))
        return false;
    const MenuHandle menu = getSystemMenu(window, false);
    if (menu == kNoMenu || !isWindowEnabled(window))
        return false;
    tracker_.end();
    refreshSystemMenu(window, menu);
    menuWindow_ = window;
    return tracker_.startPopup(menu, true);
}

void MessageQueueCore::endMenuTracking()
{
    tracker_.end();
}

void MessageQueueCore::keyMenu(WindowHandle window, char32_t character)
{
    if (tracker_.active())
        return;
    if (character == U' ') {
        trackSystemMenu(window);
        return;
    }
    if (character == 0) {
        trackMenuBar(window, 0, false);
        return;
    }
    // The bar item with this mnemonic opens; no match does nothing.
    if (trackMenuBar(window, -1, false) && !tracker_.character(character))
        tracker_.end();
}

bool MessageQueueCore::TrackerHost::popupOpening(MenuHandle menu, int32_t index, bool system)
{
    const WindowHandle window = queue_.menuWindow_;
    queue_.sendMessage(window, WM_INITMENUPOPUP, static_cast<std::uintptr_t>(menu),
        static_cast<std::intptr_t>((index & 0xFFFF) | (system ? 0x10000 : 0)));
    // The handler may have destroyed the window.
    return queue_.isWindow(window);
}

void MessageQueueCore::TrackerHost::chosen(std::uint32_t id, bool system)
{
    queue_.postMessage(queue_.menuWindow_, system ? WM_SYSCOMMAND : WM_COMMAND, id, 0);
}

bool MessageQueueCore::takeMenuInput(const Message& message)
{
    if (!tracker_.active() || message.id < WM_KEYDOWN || message.id > WM_SYSDEADCHAR)
        return false;
    // The open menus take the keyboard, as a modal menu loop does: no key
    // reaches a window until they close. A key's release is not theirs: a
    // key held as the menus opened (a computer-keyboard note) ends where it
    // is let go, instead of sounding on after they close.
    if (message.id == WM_KEYUP)
        return false;
    if (message.id == WM_KEYDOWN || message.id == WM_SYSKEYDOWN)
        tracker_.key(static_cast<std::uint32_t>(message.wParam));
    else if (message.id == WM_CHAR || message.id == WM_SYSCHAR)
        tracker_.character(static_cast<char32_t>(message.wParam));
    return true;
}

} // namespace platform::window

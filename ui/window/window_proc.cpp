// The window procedure: binds a native window to its implementation at its
// first message, keeps the implementation alive while calls for it run, and
// turns native messages into the layer's events.

#include "ui/window/app_module.h"
#include "ui/window/application.h"
#include "ui/window/key_codes.h"
#include "ui/window/key_tables.h"
#include "ui/window/screens.h"
#include "ui/window/window_impl.h"
#include "ui/window/window_platform.h"

#include "platform/text/utf_text.h"
#include "platform/window/virtual_keys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace QV::UIA::DETAIL {

namespace pw = platform::window;

namespace {

// F10 arrives as a system key even without Alt, so the filters in keyDown and keyUp have to name
// it.
constexpr uint32_t VK_F10 = 0x79;
// Bit 29 of a key message's lParam, set while Alt is held.
constexpr intptr_t kAltDown = intptr_t(1) << 29;
// Bit 30 of lParam, set when the key was down before the message, which is how auto-repeat is told
// from a first press.
constexpr intptr_t kPreviouslyDown = intptr_t(1) << 30;
// The speed the back ends report for the pointer (1..20); raw motion is
// scaled by it as the system's pointer ballistics would.
constexpr double kMouseSpeed = 10.0;

// Set only once all five classes are registered. It turns a repeated registration into a no-op and
// lets unregisterWindowClasses return at once when there is nothing to undo.
bool g_classesRegistered = false;
// Indexed by window kind. The names are empty until the first registration and stay filled after
// the classes are unregistered.
std::array<std::string, 5> g_classNames;

int32_t hostKind()
{
    // Without an application the answer is 0, which keeps accelerators off, because keyDown and
    // character run them only for host kind 1.
    Application* application = getApplication();
    return application ? application->hostKind() : 0;
}

// One character as UTF-8 (surrogates and code points beyond the planes give
// nothing).
std::string utf8Of(uint32_t c)
{
    std::string out;
    // An unpaired surrogate gives an empty string, which character takes as the sign to send no
    // text event.
    if (c < 0x110000 && (c < 0xD800 || c > 0xDFFF))
        platform::text::appendUtf8(out, c);
    return out;
}

// The binding step every procedure runs.
intptr_t runProcedure(pw::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    pw::WindowSystem* ws = windowSystem();
    if (!ws)
        return 0;
    // The user data must be written and read as a WindowImplWin32 pointer. The class has two
    // bases, so a pointer to one of them need not hold the same address once it has passed through
    // an integer.
    auto* impl = reinterpret_cast<WindowImplWin32*>(ws->getWindowLong(window, pw::GWLP_USERDATA));
    if (!impl) {
        WindowImplBaseWin32* hook = WindowImplBaseWin32::creationHook();
        if (!hook)
            return ws->defWindowProc(window, message, wParam, lParam);
        // The cast is unchecked: whoever sets the hook must pass a WindowImplWin32 or an object of
        // a class derived from it.
        impl = static_cast<WindowImplWin32*>(hook);
        // Binding comes before dispatch, so the handlers of this first message already have a
        // handle. Clearing the hook keeps the next unbound window from binding to the same
        // implementation.
        impl->attachHandle(window);
        ws->setWindowLong(window, pw::GWLP_USERDATA, reinterpret_cast<intptr_t>(impl));
        WindowImplBaseWin32::setCreationHook(nullptr);
    } else if (impl->handle() != window) {
        // The implementation has forgotten this handle or holds another one, so its handlers must
        // not run for this window.
        return ws->defWindowProc(window, message, wParam, lParam);
    }
    intptr_t result = 0;
    {
        // The guard's scope ends before finishIfDestroyed, which deletes only when no call runs.
        // If a handler destroys the window, the messages sent during that run at depth 2 and fall
        // back to 1, so the implementation lives until the outer call has left dispatch.
        WindowImplBaseWin32::DepthGuard guard(*impl);
        result = impl->dispatch(message, wParam, lParam);
    }
    // WM_NCDESTROY is the last message of a native window. It is dispatched while the binding
    // still holds. Then the pointer is taken out of the window before the implementation can be
    // deleted, so that no later call finds a dangling one.
    if (message == pw::WM_NCDESTROY) {
        ws->setWindowLong(window, pw::GWLP_USERDATA, 0);
        impl->detachFromWindow();
    }
    // This may delete the implementation, so nothing after it may touch impl. The result waits in
    // a local for that reason.
    impl->finishIfDestroyed();
    return result;
}

intptr_t plainProcedure(pw::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return runProcedure(window, message, wParam, lParam);
}

intptr_t framelessProcedure(pw::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // No non-client area at all.
    if (message == pw::WM_NCCALCSIZE)
        return wParam ? 0x700 : 0;
    // This message and the one above are answered ahead of the binding step, so they neither bind
    // a new window nor reach dispatch. Leaving the proposed rectangle as it is makes the client
    // area cover the whole window.
    if (message == pw::WM_NCPAINT)
        return 0;
    return runProcedure(window, message, wParam, lParam);
}

intptr_t overlayProcedure(pw::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The click is still delivered as a mouse message, but it does not activate the overlay, so
    // the window that was active stays so.
    if (message == pw::WM_MOUSEACTIVATE)
        return pw::MA_NOACTIVATE;
    return runProcedure(window, message, wParam, lParam);
}

} // namespace

pw::WindowProc windowProcedureOf(int32_t kind)
{
    // Kinds 0, 2 and 3 share the plain procedure, and so does an unknown kind.
    switch (kind) {
    case 1: return &framelessProcedure;
    case 4: return &overlayProcedure;
    default: return &plainProcedure;
    }
}

const std::string& windowClassName(int32_t kind)
{
    // Static, so that the reference returned for a kind outside 0..4 stays valid.
    static const std::string none;
    return kind >= 0 && kind < 5 ? g_classNames[static_cast<std::size_t>(kind)] : none;
}

bool registerWindowClasses()
{
    if (g_classesRegistered)
        return true;
    pw::WindowSystem* ws = windowSystem();
    // Without a back end the step counts as passed, but the flag stays false, so a later call
    // tries again.
    if (!ws)
        return true;
    static const char* const patterns[5] = {"QVNormalWindow%p", "QVFramelessWindow%p", "QVChildWindow%p",
                                            "QVVSTChildWindow%p", "QVOverlayWindow%p"};
    static const uint32_t styles[5] = {pw::CS_DBLCLKS, pw::CS_DBLCLKS, pw::CS_DBLCLKS,
                                       pw::CS_OWNDC | pw::CS_DBLCLKS, pw::CS_DBLCLKS};
    // The module's instance in the names keeps two copies of the layer in
    // one process apart.
    static const int instanceMarker = 0;
    for (std::size_t kind = 0; kind < 5; ++kind) {
        char name[256];
        std::snprintf(name, sizeof name, patterns[kind], static_cast<const void*>(&instanceMarker));
        g_classNames[kind] = name;
    }
    for (std::size_t kind = 0; kind < 5; ++kind) {
        if (!ws->registerClass(g_classNames[kind], styles[kind])) {
            // Here kind is the class that failed, and the test decrements it before each pass, so
            // just the classes registered earlier are undone: a failure at 3 removes 2, 1 and 0.
            while (kind-- > 0)
                ws->unregisterClass(g_classNames[kind]);
            return false;
        }
    }
    g_classesRegistered = true;
    return true;
}

void unregisterWindowClasses()
{
    if (!g_classesRegistered)
        return;
    // Cleared even when the back end has already been taken away, so that the next start registers
    // again.
    g_classesRegistered = false;
    if (pw::WindowSystem* ws = windowSystem()) {
        for (const std::string& name : g_classNames)
            ws->unregisterClass(name);
    }
}

// ---------------------------------------------------------------------------
// The dispatch table

intptr_t WindowImplWin32::dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Where a case tests sendEvent, true means the event was handled and the default processing is
    // skipped. Where it ignores the answer, the default runs whatever the handler did. Event data
    // is often the address of a local, so a handler must not keep the pointer after it returns.
    switch (message) {
    case pw::WM_CREATE:
        sendEvent(kWindowCreatedEvent, 0, false);
        return callDefaultProc(message, wParam, lParam);
    case pw::WM_DESTROY:
        sendEvent(kWindowDestroyedEvent, 0, false);
        return callDefaultProc(message, wParam, lParam);
    case pw::WM_CLOSE: {
        // A handler vetoes the close by writing 0 here. Left untouched it stays 1, and the default
        // processing goes on with the close.
        uint8_t allowed = 1;
        sendEvent(kCloseQueryEvent, reinterpret_cast<intptr_t>(&allowed), false);
        if (!allowed)
            return 0;
        return callDefaultProc(message, wParam, lParam);
    }
    case pw::WM_SIZE: {
        // The handler gets 2 for minimized, 1 for maximized and 0 for any other size. This is not
        // the numbering of WindowPlacementInfo, where maximized is 3.
        int32_t state = wParam == pw::SIZE_MINIMIZED ? 2 : wParam == pw::SIZE_MAXIMIZED ? 1 : 0;
        if (sendEvent(kSizeEvent, reinterpret_cast<intptr_t>(&state), false))
            return 0;
        return callDefaultProc(message, wParam, lParam);
    }
    case pw::WM_ACTIVATE:
        sendEvent(wParam == 0 ? kDeactivatedEvent : kActivatedEvent, 0, false);
        return callDefaultProc(message, wParam, lParam);
    case pw::WM_CHILDACTIVATE:
        sendEvent(kActivatedEvent, 0, false);
        return callDefaultProc(message, wParam, lParam);
    case pw::WM_GETMINMAXINFO:
        return sizeLimits(message, wParam, lParam);
    case pw::WM_WINDOWPOSCHANGED: {
        // The default processing runs first, so a handler of the event below sees the window after
        // it. An insertAfter of 0 means the top of the z-order, and it counts only while
        // SWP_NOZORDER is clear.
        const intptr_t result = callDefaultProc(message, wParam, lParam);
        const auto* pos = reinterpret_cast<const pw::WindowPos*>(lParam);
        if (pos && !(pos->flags & pw::SWP_NOZORDER) && pos->insertAfter == 0)
            sendEvent(kBroughtToTopEvent, 0, false);
        return result;
    }
    case pw::WM_SETFOCUS:
        sendEvent(kFocusGainedEvent, 0, false);
        return callDefaultProc(message, wParam, lParam);
    case pw::WM_KILLFOCUS:
        sendEvent(kFocusLostEvent, 0, false);
        return callDefaultProc(message, wParam, lParam);
    case pw::WM_INPUTLANGCHANGE:
        adaptKeyTablesToLayout();
        return callDefaultProc(message, wParam, lParam);
    case pw::WM_KEYDOWN:
    case pw::WM_IME_KEYDOWN:
    case pw::WM_SYSKEYDOWN:
    case pw::WM_KEYUP:
    case pw::WM_IME_KEYUP:
    case pw::WM_SYSKEYUP:
    case pw::WM_CHAR:
    case pw::WM_IME_CHAR:
    case pw::WM_SYSCHAR:
    case pw::WM_DEADCHAR:
    case pw::WM_SYSDEADCHAR: {
        // The window sees the raw message before any key handling. True skips the layer's key
        // events and accelerators, yet the default processing still runs.
        if (owner_.preTranslateMessage(message, wParam, lParam))
            return callDefaultProc(message, wParam, lParam);
        // A system key goes in without permission to run its accelerator at once. It is left for
        // character, which gets to it only when system characters are handled.
        if (message == pw::WM_KEYDOWN || message == pw::WM_IME_KEYDOWN || message == pw::WM_SYSKEYDOWN)
            return keyDown(message, wParam, lParam, message != pw::WM_SYSKEYDOWN);
        if (message == pw::WM_KEYUP || message == pw::WM_IME_KEYUP || message == pw::WM_SYSKEYUP)
            return keyUp(message, wParam, lParam);
        return character(message, wParam, lParam);
    }
    case pw::WM_PAINT:
    case pw::WM_ERASEBKGND:
        return paint(message, wParam, lParam);
    case pw::WM_ACTIVATEAPP:
        if (Application* application = getApplication())
            application->send(wParam ? kAppActivatedEvent : kAppDeactivatedEvent, 0);
        return callDefaultProc(message, wParam, lParam);
    case pw::WM_DISPLAYCHANGE:
        // An empty list leaves nothing to refresh. Otherwise the list is rebuilt before the
        // application hears of the change, so its handlers find the new screens.
        if (!screenList().empty()) {
            rebuildScreenList();
            if (Application* application = getApplication())
                application->send(kDisplayChangedEvent, 0);
            return 1;
        }
        return callDefaultProc(message, wParam, lParam);
    case pw::WM_CANCELMODE:
        // Cleared before the events go out, so a handler that asks mouseCaptured gets the new
        // answer.
        mouseCaptured_ = false;
        sendEvent(kCaptureLostEvent, 0, false);
        sendEvent(kFocusLostEvent, 0, false);
        return callDefaultProc(message, wParam, lParam);
    case pw::WM_SETCURSOR:
        // Answering 1 stops further cursor processing. A window without a cursor of its own leaves
        // the choice to the default.
        if (cursor_ != pw::kNoCursor) {
            if (pw::WindowSystem* ws = windows())
                ws->setCursor(cursor_);
            return 1;
        }
        return callDefaultProc(message, wParam, lParam);
    case pw::WM_INPUT:
        return rawInput(wParam, lParam);
    case pw::WM_CAPTURECHANGED:
    case pw::WM_MOUSELEAVE:
        return mouse(message, wParam, lParam);
    case pw::WM_GETDLGCODE:
        // Asks for all keys, so that a surrounding dialog does not use Tab, the arrows or Enter
        // for its own navigation.
        return pw::DLGC_WANTALLKEYS;
    case pw::WM_NCLBUTTONDOWN:
    case pw::WM_NCLBUTTONUP:
    case pw::WM_NCRBUTTONDOWN:
    case pw::WM_NCRBUTTONUP:
    case pw::WM_NCMBUTTONDOWN:
    case pw::WM_NCMBUTTONUP:
        if (reportNonClientClicks_) {
            // Non-client messages carry screen coordinates. After the conversion a click in a
            // title bar above the client area has a negative y.
            Point point{pw::lParamX(lParam), pw::lParamY(lParam)};
            screenToClient(point);
            // The tests rely on the message numbers rising from left over right to middle.
            // WM_NCRBUTTONUP lies above WM_NCLBUTTONUP, so it is not left, and not above itself,
            // so it is right.
            const bool left = message <= pw::WM_NCLBUTTONUP;
            const bool right = !left && message <= pw::WM_NCRBUTTONUP;
            const bool down = message == pw::WM_NCLBUTTONDOWN || message == pw::WM_NCRBUTTONDOWN ||
                              message == pw::WM_NCMBUTTONDOWN;
            MouseButtonEventData data{point.x, point.y, getModifierState(),
                                      left ? MouseButton::Left : right ? MouseButton::Right : MouseButton::Middle,
                                      down ? kMousePress : kMouseRelease};
            sendEvent(kMouseButtonEvent, reinterpret_cast<intptr_t>(&data), false);
        }
        return callDefaultProc(message, wParam, lParam);
    case pw::WM_PARENTNOTIFY: {
        const uint32_t what = static_cast<uint32_t>(wParam & 0xFFFF);
        if (reportNonClientClicks_ &&
            (what == pw::WM_LBUTTONDOWN || what == pw::WM_RBUTTONDOWN || what == pw::WM_MBUTTONDOWN)) {
            // A press on a child window is reported without a place: -1, -1 fills the position.
            MouseButtonEventData data{-1, -1, getModifierState(),
                                      what == pw::WM_LBUTTONDOWN   ? MouseButton::Left
                                      : what == pw::WM_RBUTTONDOWN ? MouseButton::Right
                                                                   : MouseButton::Middle,
                                      kMousePress};
            sendEvent(kMouseButtonEvent, reinterpret_cast<intptr_t>(&data), false);
        }
        return callDefaultProc(message, wParam, lParam);
    }
    case pw::WM_COMMAND: {
        int32_t command = static_cast<int32_t>(wParam & 0xFFFF);
        if (sendEvent(kCommandEvent, reinterpret_cast<intptr_t>(&command), true))
            return 0;
        return callDefaultProc(message, wParam, lParam);
    }
    case pw::WM_SYSCOMMAND: {
        const int32_t command = static_cast<int32_t>(wParam & 0xFFFF);
        // Consumed even while the window is maximized or minimized, when the command does nothing.
        // runAccelerator treats it the same way.
        if (command == kZoomWindowCommand) {
            if (!isMaximized() && !isMinimized())
                zoomToPreferredSize();
            return 0;
        }
        if (command == kShowToolbarCommand) {
            int32_t data = kShowToolbarCommand;
            sendEvent(kCommandEvent, reinterpret_cast<intptr_t>(&data), false);
            return 0;
        }
        return callDefaultProc(message, wParam, lParam);
    }
    case pw::WM_INITMENUPOPUP:
        return initMenuPopup(message, wParam, lParam);
    default:
        if (message >= pw::WM_MOUSEMOVE && message <= pw::WM_MOUSEWHEEL)
            return mouse(message, wParam, lParam);
        return callDefaultProc(message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Keyboard

void WindowImplWin32::updateModifiers()
{
    const int32_t modifiers = getModifierState();
    // Each key message that gets this far asks again, so the event goes out only when the state
    // differs from the last one sent.
    if (modifiers == lastModifiers_)
        return;
    lastModifiers_ = modifiers;
    ModifiersEventData data{modifiers, 0};
    sendEvent(kModifiersChangedEvent, reinterpret_cast<intptr_t>(&data), true);
}

bool WindowImplWin32::runAccelerator(int32_t key)
{
    Application* application = getApplication();
    if (!application)
        return false;
    const int32_t command = application->acceleratorManager().lookup(static_cast<uint32_t>(key));
    if (command == kZoomWindowCommand) {
        if (!isMaximized() && !isMinimized())
            zoomToPreferredSize();
        pendingAccelerator_ = 0;
        return true;
    }
    // A positive number is a command found for the key. If no handler takes it, the key counts as
    // not consumed and the caller goes on to the default processing.
    if (command > 0) {
        int32_t data = command;
        if (sendEvent(kCommandEvent, reinterpret_cast<intptr_t>(&data), true)) {
            pendingAccelerator_ = 0;
            return true;
        }
    }
    return false;
}

intptr_t WindowImplWin32::keyDown(uint32_t message, uintptr_t wParam, intptr_t lParam, bool withAccelerator)
{
    // Runs first, so that handlers learn of a new modifier before the key event, and
    // lastModifiers_ is current for the Ctrl test below.
    updateModifiers();
    const auto virtualKey = static_cast<uint32_t>(wParam);
    // Of the system keys, only Alt combinations and F10 are reported. Alt+X has bit 29 set and a
    // key other than VK_MENU, so it passes; Alt by itself goes to the default processing.
    if (message == pw::WM_SYSKEYDOWN &&
        !(((lParam & kAltDown) && virtualKey != pw::VK_MENU) || virtualKey == VK_F10))
        return callDefaultProc(message, wParam, lParam);
    const uint32_t scanCode = static_cast<uint32_t>((lParam >> 16) & 0xFF);
    const bool keypad = isKeypadKey(virtualKey, lParam);
    int32_t value = keyValueFromVirtualKey(virtualKey, scanCode, false);
    if (keypad)
        value |= KeyCode::ModNum;
    // Keypad keys use entries 0x80 higher than their scan code: 0x47 on the keypad looks up 0xC7.
    // An entry of -1 means the table has nothing for the key.
    const int32_t scanKey = scanCodeTableEntry(keypad ? scanCode + 0x80 : scanCode);
    const int32_t modifiers = getModifierState();
    pendingAccelerator_ = 0;
    if ((value | modifiers) != 0 || scanKey != -1) {
        const bool firstPress = !(lParam & kPreviouslyDown);
        KeyEventData data{value | modifiers, scanKey, firstPress};
        // The handler may destroy this window: keep it until the end.
        if (sendEvent(kKeyDownEvent, reinterpret_cast<intptr_t>(&data), true))
            return 0;
        // Remembered for the character message that may follow. Auto-repeat leaves it at 0, so
        // holding a key down does not queue its accelerator again.
        if (firstPress && hostKind() == 1)
            pendingAccelerator_ = value | modifiers;
    }
    // With Ctrl held, or with bit 0x10000 in the remembered value, the accelerator is tried at
    // once. Other keys wait for their character message, so that a text handler can take the
    // character first.
    if (withAccelerator && ((pendingAccelerator_ & 0x10000) || (lastModifiers_ & KeyCode::ModCtrl)) &&
        hostKind() == 1 && runAccelerator(pendingAccelerator_))
        return 0;
    return callDefaultProc(message, wParam, lParam);
}

intptr_t WindowImplWin32::keyUp(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const auto virtualKey = static_cast<uint32_t>(wParam);
    if (message == pw::WM_SYSKEYUP &&
        !(((lParam & kAltDown) && virtualKey != pw::VK_MENU) || virtualKey == VK_F10)) {
        updateModifiers();
        return callDefaultProc(message, wParam, lParam);
    }
    int32_t scanKey = -1;
    const int32_t key = translateKeyUp(virtualKey, lParam, &scanKey);
    if (key != 0 || scanKey != -1) {
        KeyEventData data{key, scanKey, false};
        // The key event goes out before the modifier event, the reverse of keyDown: a handler that
        // tracks both must expect the old modifier state to be the last one reported when a key is
        // released.
        if (sendEvent(kKeyUpEvent, reinterpret_cast<intptr_t>(&data), true)) {
            updateModifiers();
            return 0;
        }
    }
    updateModifiers();
    return callDefaultProc(message, wParam, lParam);
}

intptr_t WindowImplWin32::character(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Reported for display only: a dead key leaves a waiting surrogate and the remembered
    // accelerator alone. The text is valid just for the time of the call.
    if (message == pw::WM_DEADCHAR) {
        if (wParam != 0) {
            const std::string text = utf8Of(static_cast<uint32_t>(wParam));
            sendEvent(kDeadKeyEvent, reinterpret_cast<intptr_t>(text.c_str()), true);
        }
        return callDefaultProc(message, wParam, lParam);
    }
    if (message == pw::WM_SYSDEADCHAR)
        return callDefaultProc(message, wParam, lParam);
    uint32_t character = static_cast<uint32_t>(wParam);
    // Taking the stored half also clears it, so a first half followed by something other than its
    // second half is dropped and cannot join a later character.
    const char16_t lead = std::exchange(pendingLeadSurrogate_, 0);
    if (message == pw::WM_CHAR && character >= 0xD800 && character <= 0xDBFF) {
        // Returns before the remembered accelerator is taken, so it is still there when the second
        // half arrives.
        pendingLeadSurrogate_ = static_cast<char16_t>(character);
        return 0;
    }
    // The two halves give ten bits each: 0xD83D and 0xDE00 make 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    if (message == pw::WM_CHAR && lead != 0 && character >= 0xDC00 && character <= 0xDFFF)
        character = 0x10000 + ((uint32_t(lead) - 0xD800) << 10) + (character - 0xDC00);
    // Taken and cleared before the text event, so text that a handler accepts discards the
    // accelerator, and a later character cannot run it.
    const int32_t pending = pendingAccelerator_;
    pendingAccelerator_ = 0;
    // Codes below 32, such as 13 for Enter, are not sent as text but can still run an accelerator
    // below.
    if ((message == pw::WM_CHAR || message == pw::WM_IME_CHAR) && character >= 32) {
        const std::string text = utf8Of(character);
        if (!text.empty() && sendEvent(kTextEvent, reinterpret_cast<intptr_t>(text.c_str()), true))
            return 0;
    }
    if (message == pw::WM_SYSCHAR && !handleSystemCharacters_)
        return callDefaultProc(message, wParam, lParam);
    // keyDown has already tried the combinations with Ctrl, so they are left out here and do not
    // run twice.
    if (pending != 0 && !(lastModifiers_ & KeyCode::ModCtrl) && hostKind() == 1) {
        pendingAccelerator_ = pending;
        const bool consumed = runAccelerator(pending);
        pendingAccelerator_ = 0;
        if (consumed)
            return 0;
    }
    return callDefaultProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Mouse

intptr_t WindowImplWin32::mouse(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    pw::WindowSystem* ws = windows();
    if (!ws)
        return 0;
    const int32_t modifiers = getModifierState();
    if (message == pw::WM_CAPTURECHANGED) {
        const auto taker = static_cast<uintptr_t>(lParam);
        // A taker of 0 is a plain release, and this window's own handle is no loss either. Only
        // another window taking the capture is reported.
        if (taker != 0 && taker != static_cast<uintptr_t>(handle_)) {
            mouseCaptured_ = false;
            sendEvent(kCaptureLostEvent, 0, false);
        }
        return callDefaultProc(message, wParam, lParam);
    }
    if (message == pw::WM_MOUSELEAVE) {
        mouseInside_ = false;
        MouseEventData data{pw::lParamX(lParam), pw::lParamY(lParam), modifiers};
        if (sendEvent(kMouseLeaveEvent, reinterpret_cast<intptr_t>(&data), false))
            return 0;
        return callDefaultProc(message, wParam, lParam);
    }
    if (message == pw::WM_MOUSEMOVE) {
        lastMouse_ = {pw::lParamX(lParam), pw::lParamY(lParam)};
        // Computed before the cursor may be moved below, so this message still uses the old offset
        // and the next one the new.
        MouseEventData data{lastMouse_.x + virtualOffset_.x, lastMouse_.y + virtualOffset_.y, modifiers};
        if (mouseCaptured_ && ws->getCursor() == pw::kNoCursor) {
            // A hidden cursor dragged to the screen's edge goes back to the
            // centre, so the drag can go on without limit.
            const Point cursor = ws->getCursorPos();
            const Rect screen = ws->virtualScreen();
            const int32_t dx = cursor.x - screen.left;
            const int32_t dy = cursor.y - screen.top;
            const int32_t w = screen.right - screen.left;
            const int32_t h = screen.bottom - screen.top;
            if (dx <= 1 || dy <= 1 || dx >= w - 1 || dy >= h - 1) {
                const Point centre{w / 2, h / 2};
                // The offset takes up the jump. On a screen from 0 to 1920 a cursor at 1919 goes
                // to 960 and the offset grows by 959, so the next reported position carries on
                // from where the drag had got to.
                virtualOffset_.x += cursor.x - centre.x;
                virtualOffset_.y += cursor.y - centre.y;
                ws->setCursorPos(centre.x, centre.y);
            }
        }
        // There is no native enter message: the first move after a leave stands for it, and the
        // move event follows with the same data.
        if (!mouseInside_) {
            mouseInside_ = true;
            sendEvent(kMouseEnterEvent, reinterpret_cast<intptr_t>(&data), false);
        }
        if (sendEvent(mouseCaptured_ ? kMouseDragMoveEvent : kMouseMoveEvent, reinterpret_cast<intptr_t>(&data), false))
            return 0;
        return callDefaultProc(message, wParam, lParam);
    }
    if (message == pw::WM_MOUSEWHEEL) {
        // Unlike the other mouse messages handled here, the wheel carries screen coordinates. Its
        // distance is the signed high word of wParam, so 0xFF88 is -120, and Shift switches the
        // last field from 1 to 0.
        Point point{pw::lParamX(lParam), pw::lParamY(lParam)};
        screenToClient(point);
        WheelEventData data{point.x,
                            point.y,
                            modifiers,
                            static_cast<int16_t>((wParam >> 16) & 0xFFFF),
                            (modifiers & KeyCode::ModShift) ? 0 : 1};
        if (sendEvent(kMouseWheelEvent, reinterpret_cast<intptr_t>(&data), false))
            return 0;
        return callDefaultProc(message, wParam, lParam);
    }
    // Buttons: WM_LBUTTONDOWN ... WM_MBUTTONDBLCLK, three messages per button.
    const uint32_t index = message - pw::WM_LBUTTONDOWN;
    // WM_RBUTTONUP has index 4, which gives the right button and action 2, the second of its three
    // messages. A double click has action 3 and is treated as a press below.
    const int32_t button = index < 3 ? MouseButton::Left : index < 6 ? MouseButton::Right : MouseButton::Middle;
    const int32_t action = static_cast<int32_t>(index % 3) + 1;
    if (message == pw::WM_RBUTTONDOWN && bringToTopOnRightClick_)
        ws->bringWindowToTop(handle_);
    if (action == kMouseRelease) {
        if (mouseCaptured_) {
            // The flag goes first, because releasing the capture can send WM_CAPTURECHANGED from
            // inside the call.
            mouseCaptured_ = false;
            if (ws->getCapture() == handle_)
                ws->releaseCapture();
            virtualOffset_ = {};
        }
    } else {
        virtualOffset_ = {};
        // The capture keeps the moves coming while the pointer is outside the window, so a drag
        // does not break off at its edge.
        if (ws->getCapture() != handle_)
            ws->setCapture(handle_);
        mouseCaptured_ = true;
    }
    MouseButtonEventData data{pw::lParamX(lParam), pw::lParamY(lParam), modifiers, button, action};
    if (sendEvent(kMouseButtonEvent, reinterpret_cast<intptr_t>(&data), false))
        return 0;
    return callDefaultProc(message, wParam, lParam);
}

intptr_t WindowImplWin32::rawInput(uintptr_t wParam, intptr_t lParam)
{
    // The back ends report relative pointer motion only (absolute devices
    // come as ordinary moves): dx in the low word, dy in the high word.
    if (!rawMouse_ || (wParam & pw::kRawInputAbsolute))
        return callDefaultProc(pw::WM_INPUT, wParam, lParam);
    // About 1.06 at speed 10, so a raw motion of 100 units is reported as roughly 106.
    const double factor = std::pow(kMouseSpeed, 1.747) * 0.019;
    // Raw motion has no position of its own, so the place of the last ordinary move goes with it.
    RawMouseEventData data{lastMouse_.x, lastMouse_.y, getModifierState(), pw::lParamX(lParam) * factor,
                           pw::lParamY(lParam) * factor};
    if (sendEvent(kRawMouseEvent, reinterpret_cast<intptr_t>(&data), false))
        return 0;
    return callDefaultProc(pw::WM_INPUT, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Painting, menus, size limits

intptr_t WindowImplWin32::paint(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Claims that the background is erased, so nothing is filled in before the paint event and the
    // window does not flicker.
    if (message == pw::WM_ERASEBKGND)
        return 1;
    pw::WindowSystem* ws = windows();
    if (!ws || !dc_)
        return callDefaultProc(message, wParam, lParam);
    // Sized to the client area as it is now.
    ws->windowSurface(handle_);
    PaintStruct area{ws->beginPaint(handle_)};
    DeviceContext* dc = dc_.get();
    dc->setPaintStruct(&area);
    // Copied because closing the window in the handler makes the implementation forget its handle.
    const pw::WindowHandle handle = handle_;
    const bool handled = sendEvent(kPaintEvent, reinterpret_cast<intptr_t>(dc), false);
    // The handler may have closed the window, and the context with it.
    if (dc_.get() == dc) {
        dc->setPaintStruct(nullptr);
        ws->endPaint(handle, area.paint);
    }
    if (handled)
        return 0;
    return callDefaultProc(message, wParam, lParam);
}

intptr_t WindowImplWin32::initMenuPopup(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    HMenu menu{static_cast<pw::MenuHandle>(wParam)};
    // An id of -1 stands for the menu as a whole. A handler that answers this event takes over the
    // menu's state, and no item is asked about.
    MenuItemRef opening{-1, &menu};
    if (sendEvent(kMenuOpenEvent, reinterpret_cast<intptr_t>(&opening), true))
        return 0;
    // Counted after the opening event, so items a handler added there without answering are
    // included.
    const int32_t count = menu.getItemCount();
    bool lastAnswered = true;
    for (int32_t position = 0; position < count; ++position) {
        if (menu.getItemKind(position) != MenuItemKind::Command)
            continue;
        const int32_t id = menu.getItemId(position);
        MenuItemRef item{id, &menu};
        const bool answered = sendEvent(kMenuItemUpdateEvent, reinterpret_cast<intptr_t>(&item), true);
        // With no handler for it, the zoom item is enabled here under the same condition the
        // command itself checks, and it then counts as answered.
        if (!answered && id == kZoomWindowCommand)
            menu.enableItem(kZoomWindowCommand, !isMaximized() && !isMinimized());
        lastAnswered = answered || id == kZoomWindowCommand;
    }
    // Decided by the last command item alone; a menu without command items also ends here.
    if (lastAnswered)
        return 0;
    return callDefaultProc(message, wParam, lParam);
}

void applySizeLimits(WindowImplBaseWin32& impl, intptr_t lParam)
{
    pw::Backend* backend = windowPlatform();
    auto* info = reinterpret_cast<pw::MinMaxInfo*>(lParam);
    SizeLimits limits;
    // The handler fills in limits and must answer true. Otherwise the native limits stay as they
    // came.
    if (!backend || !info || !impl.sendEvent(kSizeLimitsEvent, reinterpret_cast<intptr_t>(&limits), false))
        return;
    pw::WindowSystem& ws = backend->windows();
    const pw::WindowHandle handle = impl.handle();
    const auto style = static_cast<uint32_t>(ws.getWindowLong(handle, pw::GWL_STYLE));
    const auto exStyle = static_cast<uint32_t>(ws.getWindowLong(handle, pw::GWL_EXSTYLE));
    const bool hasMenu = ws.getMenu(handle) != pw::kNoMenu;
    auto outer = [&](int32_t w, int32_t h) {
        // The limits are client sizes while the native ones include the frame and menu. Only the
        // size of the grown rectangle is used, so where it lies does not matter.
        Rect r{50, 50, 50 + w, 50 + h};
        ws.adjustWindowRectEx(r, style, hasMenu, exStyle);
        return Point{r.right - r.left, r.bottom - r.top};
    };
    // Bit 2 says a maximum is given. It can only lower the native one: if the frame adds 16, a
    // maximum width of 800 becomes 816, which replaces 1000 but leaves 700 alone.
    if (limits.flags & 2) {
        const Point most = outer(limits.maxWidth, limits.maxHeight);
        info->maxTrackSize = {std::min(info->maxTrackSize.x, most.x), std::min(info->maxTrackSize.y, most.y)};
    }
    // Bit 1 says a minimum is given, and it can only raise the native one.
    if (limits.flags & 1) {
        const Point least = outer(limits.minWidth, limits.minHeight);
        info->minTrackSize = {std::max(info->minTrackSize.x, least.x), std::max(info->minTrackSize.y, least.y)};
    }
}

intptr_t WindowImplWin32::sizeLimits(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    applySizeLimits(*this, lParam);
    // Runs after the limits are written, so the default processing sees them. Its result is
    // dropped, and 0 tells the system that the message was handled.
    callDefaultProc(message, wParam, lParam);
    return 0;
}

} // namespace QV::UIA::DETAIL

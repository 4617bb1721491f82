/*
 * Runs a modal dialog and turns its native messages into events for the owning Dialog. runModal
 * parks a new implementation in g_dialogHook and enters the nested loop; the first message that
 * reaches dialogProcedure picks it up, ties it to the window and installs dialogWindowProcedure.
 * From then on dialogWindowProcedure sees messages first and hands them to the previous procedure,
 * through which the dialog's own decisions, such as closing, come back to dialogProcedure.
 * WM_NCDESTROY undoes the tie.
 */
#include "ui/window/dialog.h"

#include "ui/window/window_platform.h"

#include "platform/text/utf_text.h"

namespace QV::UIA {

namespace pw = platform::window;

namespace {

// The implementation that waits for its native window: set just before dialogBox and taken by the
// first message. While it is set, runModal refuses to start another dialog.
DETAIL::DialogImplWin32* g_dialogHook = nullptr;

} // namespace

Dialog::~Dialog()
{
    if (impl_)
        impl_->destroy();
}

bool Dialog::handleEvent(int32_t code, intptr_t data)
{
    if (code == kCloseQueryEvent || code == kEscapeQueryEvent) {
        // data is the address of one byte that receives the answer. With permissions of 2, the
        // close box query writes 0 and the Escape query writes 1.
        const int32_t bit = code == kCloseQueryEvent ? kCloseBoxEnds : kEscapeEnds;
        *reinterpret_cast<uint8_t*>(data) = (closePermissions_.load() & bit) ? 1 : 0;
        return true;
    }
    return WindowBase::handleEvent(code, data);
}

bool Dialog::runModal(const WindowDescription& description)
{
    pw::WindowSystem* ws = windowSystem();
    if (!ws)
        return false;
    auto* impl = new DETAIL::DialogImplWin32(*this);
    if (impl_) {
        // A dialog runs once at a time; the old implementation is let go.
        DETAIL::WindowImpl* old = impl_;
        // Cleared before the delete, so attachHandle on the old implementation would no longer
        // change this dialog's state.
        impl_ = nullptr;
        delete old;
    }
    impl_ = impl;
    WindowBase* owner = (description.flags & WindowDescription::kOwnerGiven) ? description.owner : nullptr;
    // Another dialog is still between its dialogBox call and its first message; replacing the hook
    // would cost that dialog its implementation.
    if (g_dialogHook)
        return false;
    impl->autoDelete_ = autoDelete_;
    parent_ = owner;
    pw::WindowHandle ownerHandle = owner ? owner->getHandle() : pw::kNoWindow;
    // Must be set before dialogBox, because attachHandle publishes it during the first message and
    // endModal compares against it.
    impl->thread_ = std::this_thread::get_id();
    if (ownerHandle == pw::kNoWindow || !ws->isWindow(ownerHandle)) {
        // The first top-level window of the thread that is not a popup, or
        // the last one when all are.
        ownerHandle = pw::kNoWindow;
        for (pw::WindowHandle candidate : ws->topLevelWindows()) {
            if (ws->getParent(candidate) != pw::kNoWindow)
                continue;
            ownerHandle = candidate;
            if (!(ws->getWindowLong(candidate, pw::GWL_STYLE) & pw::WS_POPUP))
                break;
        }
        // With no top-level window at all the handle stays kNoWindow and the dialog runs without
        // an owner; only a window that vanished since the listing stops the run.
        if (ownerHandle != pw::kNoWindow && !ws->isWindow(ownerHandle))
            return false;
    }
    g_dialogHook = impl;
    const pw::DialogTemplate dialog = DETAIL::buildDialogTemplate(description);
    const intptr_t result = ws->dialogBox(dialog, ownerHandle, &DETAIL::DialogImplWin32::dialogProcedure, 0);
    // -1 alone means failure; endDialog calls here pass IDOK. No member may be touched on the
    // success path.
    if (result != -1)
        return true; // with auto-delete, this dialog is gone now
    // This has to come while impl_ still points to impl, since attachHandle clears the published
    // handle and thread only then.
    impl->attachHandle(pw::kNoWindow);
    // The first message may already have taken the hook, and another dialog may have set it since,
    // so it is cleared only if it is still ours.
    if (g_dialogHook == impl)
        g_dialogHook = nullptr;
    if (impl_ == impl)
        impl_ = nullptr;
    delete impl;
    return false;
}

void Dialog::close()
{
    pw::WindowSystem* ws = windowSystem();
    const pw::WindowHandle handle = getHandle();
    // Goes straight to endDialog, so the close permissions are not asked.
    if (ws && handle != pw::kNoWindow)
        ws->endDialog(handle, pw::IDOK);
}

bool Dialog::endModal()
{
    const auto handle = pw::WindowHandle{nativeHandle_.load()};
    pw::Backend* backend = windowPlatform();
    if (handle == pw::kNoWindow || !backend)
        return false;
    // Opened before the messages are posted: they pass through the same queries as a user's click
    // or key, which would otherwise refuse them.
    closePermissions_.store(kCloseBoxEnds | kEscapeEnds);
    if (thread_.load() == std::this_thread::get_id()) {
        backend->windows().endDialog(handle, pw::IDOK);
    } else {
        // Either message is enough. SC_CLOSE leads to WM_CLOSE and the close box query; IDCANCEL
        // with an lParam of 0 looks like Escape and leads to the Escape query.
        backend->messages().postMessage(handle, pw::WM_SYSCOMMAND, pw::SC_CLOSE, 0);
        backend->messages().postMessage(handle, pw::WM_COMMAND, static_cast<uintptr_t>(pw::IDCANCEL), 0);
    }
    return true;
}

namespace DETAIL {

void DialogImplWin32::attachHandle(pw::WindowHandle handle)
{
    handle_ = handle;
    Dialog& d = dialog();
    // Only while the dialog still owns this implementation (a dialog being
    // deleted has let it go).
    if (d.impl_ == this) {
        d.nativeHandle_.store(static_cast<uintptr_t>(handle));
        // A default id matches no running thread, so without a window no thread counts as the
        // dialog's own.
        d.thread_.store(handle == pw::kNoWindow ? std::thread::id{} : thread_);
    }
}

intptr_t DialogImplWin32::callDefaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    pw::WindowSystem* ws = windows();
    if (!ws)
        return 0;
    // Null before dialogProcedure has tied the window and again after WM_NCDESTROY; the system's
    // default procedure stands in at those times.
    if (previousProc_)
        return previousProc_(handle_, message, wParam, lParam);
    return ws->defWindowProc(handle_, message, wParam, lParam);
}

intptr_t DialogImplWin32::dialogProcedure(pw::WindowHandle window, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam)
{
    pw::WindowSystem* ws = windowSystem();
    if (!ws)
        return 0;
    DialogImplWin32* impl = nullptr;
    // The installed window procedure tells whether this window is already tied. If it is, the
    // implementation comes from the user slot; if not, this is the first message and it comes from
    // the hook.
    if (reinterpret_cast<pw::WindowProc>(ws->getWindowLong(window, pw::GWLP_WNDPROC)) == &dialogWindowProcedure) {
        impl = reinterpret_cast<DialogImplWin32*>(ws->getWindowLong(window, pw::DWLP_USER));
        if (!impl || impl->handle() != window)
            return 0;
    } else {
        if (!g_dialogHook)
            return 0;
        impl = g_dialogHook;
        // Released before any event is sent, so a handler of the created event can run a dialog of
        // its own.
        g_dialogHook = nullptr;
        impl->attachHandle(window);
        // The order matters: the old procedure is read before it is replaced, and the user slot is
        // filled before the new procedure is installed, because that procedure finds its
        // implementation there.
        impl->previousProc_ = reinterpret_cast<pw::WindowProc>(ws->getWindowLong(window, pw::GWLP_WNDPROC));
        ws->setWindowLong(window, pw::DWLP_USER, reinterpret_cast<intptr_t>(impl));
        ws->setWindowLong(window, pw::GWLP_WNDPROC, reinterpret_cast<intptr_t>(&dialogWindowProcedure));
    }
    switch (message) {
    case pw::WM_INITDIALOG:
        // Returning 0 after this tells the system not to set the keyboard focus itself.
        impl->sendEvent(kWindowCreatedEvent, 0, false);
        return 0;
    case pw::WM_CLOSE:
    case pw::WM_COMMAND: {
        const bool escape = message == pw::WM_COMMAND;
        // Escape arrives as IDCANCEL with an lParam of 0. A non-zero lParam means a control sent
        // the command, and the mask drops the notification code in the upper half of wParam.
        if (escape && (lParam != 0 || static_cast<intptr_t>(wParam & 0xFFFF) != pw::IDCANCEL))
            return 0;
        uint8_t allowed = 1;
        const bool handled =
            impl->sendEvent(escape ? kEscapeQueryEvent : kCloseQueryEvent, reinterpret_cast<intptr_t>(&allowed), false);
        // Both conditions count: a query nobody handles leaves the dialog open, although allowed
        // starts at 1.
        if (handled && allowed == 1)
            ws->endDialog(window, pw::IDOK);
        // The returned 1 only says that the message was handled; the result the sender of WM_CLOSE
        // gets is taken from this slot.
        if (!escape)
            ws->setWindowLong(window, pw::DWLP_MSGRESULT, 0);
        return 1;
    }
    case pw::WM_SHOWWINDOW:
        if (wParam == 1 && ws->getFocus() != window)
            ws->setFocus(window);
        return 0;
    default:
        return 0;
    }
}

intptr_t DialogImplWin32::dialogWindowProcedure(pw::WindowHandle window, uint32_t message, uintptr_t wParam,
                                                intptr_t lParam)
{
    pw::WindowSystem* ws = windowSystem();
    if (!ws)
        return 0;
    auto* impl = reinterpret_cast<DialogImplWin32*>(ws->getWindowLong(window, pw::DWLP_USER));
    // The slot is empty once WM_NCDESTROY has been handled, so a later message gets default
    // treatment.
    if (!impl)
        return ws->defWindowProc(window, message, wParam, lParam);
    intptr_t result = 0;
    {
        // The inner block ends the guard's life before finishIfDestroyed below, so the guard has
        // let go of impl by then.
        DepthGuard guard(*impl);
        switch (message) {
        case pw::WM_DESTROY:
            impl->sendEvent(kWindowDestroyedEvent, 0, false);
            result = impl->callDefaultProc(message, wParam, lParam);
            break;
        case pw::WM_SIZE: {
            // Default handling runs before the event here, so listeners are told after the window
            // has dealt with its new size.
            result = impl->callDefaultProc(message, wParam, lParam);
            int32_t state = 0;
            // The address is that of a local, valid only while the event is being handled.
            impl->sendEvent(kSizeEvent, reinterpret_cast<intptr_t>(&state), false);
            break;
        }
        case pw::WM_ACTIVATE:
            // The dialog does not see its own deactivation.
            result = wParam == pw::WA_INACTIVE ? 0 : impl->callDefaultProc(message, wParam, lParam);
            break;
        case pw::WM_SETFOCUS:
        case pw::WM_KILLFOCUS:
            impl->sendEvent(message == pw::WM_SETFOCUS ? kFocusGainedEvent : kFocusLostEvent, 0, false);
            result = impl->callDefaultProc(message, wParam, lParam);
            break;
        case pw::WM_CANCELMODE:
            impl->sendEvent(kCaptureLostEvent, 0, false);
            impl->sendEvent(kFocusLostEvent, 0, false);
            result = impl->callDefaultProc(message, wParam, lParam);
            break;
        case pw::WM_GETMINMAXINFO:
            // The limits are applied before the previous procedure sees the structure; its return
            // value is dropped and 0 is reported.
            applySizeLimits(*impl, lParam);
            impl->callDefaultProc(message, wParam, lParam);
            result = 0;
            break;
        case pw::WM_CAPTURECHANGED:
            impl->sendEvent(kCaptureLostEvent, 0, false);
            result = impl->callDefaultProc(message, wParam, lParam);
            break;
        default:
            result = impl->callDefaultProc(message, wParam, lParam);
            break;
        }
    }
    // The last message a window gets. The cleanup waits until here because callDefaultProc above
    // still needs previousProc_ for this very message.
    if (message == pw::WM_NCDESTROY) {
        if (impl->previousProc_)
            ws->setWindowLong(window, pw::GWLP_WNDPROC, reinterpret_cast<intptr_t>(impl->previousProc_));
        impl->previousProc_ = nullptr;
        ws->setWindowLong(window, pw::DWLP_USER, 0);
        if (impl->handle() != pw::kNoWindow)
            impl->detachFromWindow();
    }
    // Comes last, with the result kept in a local, so impl is not read after this call.
    impl->finishIfDestroyed();
    return result;
}

pw::DialogTemplate buildDialogTemplate(const WindowDescription& description)
{
    pw::DialogTemplate dialog;
    const uint32_t bits = description.style;
    // Centring is the default; an explicit position removes it further down.
    uint32_t style = pw::DS_CENTER | ((bits & WindowDescription::kNoCaption) ? pw::WS_POPUP : pw::WS_CAPTION);
    if (!(bits & WindowDescription::kFrameless))
        style |= (bits & WindowDescription::kResizable) ? pw::WS_THICKFRAME : pw::DS_MODALFRAME;
    if (bits & WindowDescription::kSystemMenu)
        style |= pw::WS_SYSMENU;
    pw::WindowSystem* ws = windowSystem();
    // The low half is the width and the high half the height of the base character cell; without a
    // window system 8 by 16 is assumed. The lower limit of 1 below prevents a division by zero.
    const uint32_t units = ws ? ws->dialogBaseUnits() : (8u | (16u << 16));
    const int32_t unitX = std::max<int32_t>(1, static_cast<int32_t>(units & 0xFFFF));
    const int32_t unitY = std::max<int32_t>(1, static_cast<int32_t>(units >> 16));
    if (description.flags & WindowDescription::kSizeGiven) {
        // Four horizontal or eight vertical dialog units make one base cell. With 8 by 16 cells,
        // 400 by 300 pixels become 200 by 150 units.
        int32_t cx = (description.right - description.left) * 4 / unitX;
        int32_t cy = (description.bottom - description.top) * 8 / unitY;
        if (!(description.flags & WindowDescription::kClientSize) && ws) {
            // The frame is added in dialog units as if they were pixels;
            // stored dialogs are sized with this rule.
            Rect r{0, 0, cx, cy};
            ws->adjustWindowRectEx(r, style, false, 0);
            cx = r.right - r.left;
            cy = r.bottom - r.top;
        }
        // The template stores 16-bit values, so 40000 becomes 32767 instead of wrapping to a
        // negative size.
        dialog.cx = static_cast<int16_t>(std::clamp<int32_t>(cx, INT16_MIN, INT16_MAX));
        dialog.cy = static_cast<int16_t>(std::clamp<int32_t>(cy, INT16_MIN, INT16_MAX));
    }
    if (description.flags & WindowDescription::kPositionGiven) {
        Point origin{0, 0};
        // The position is made relative to the owner. When the flag is set but the owner is null,
        // the origin is (-1, -1): a left of 100 counts as 101 pixels, which is 50 units at a cell
        // width of 8.
        if (description.flags & WindowDescription::kOwnerGiven)
            origin = description.owner ? description.owner->getPosition(true) : Point{-1, -1};
        const int32_t x = (description.left - origin.x) * 4 / unitX;
        const int32_t y = (description.top - origin.y) * 8 / unitY;
        dialog.x = static_cast<int16_t>(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX));
        dialog.y = static_cast<int16_t>(std::clamp<int32_t>(y, INT16_MIN, INT16_MAX));
        // DS_CENTER would make the system ignore the position just stored.
        style &= ~pw::DS_CENTER;
    }
    if (description.flags & WindowDescription::kTitleGiven) {
        dialog.title = platform::text::utf16FromUtf8(description.titleText());
        // The limit counts UTF-16 units, since the conversion has already been done.
        if (dialog.title.size() > 256)
            dialog.title.resize(256);
    }
    dialog.style = style;
    return dialog;
}

} // namespace DETAIL

} // namespace QV::UIA

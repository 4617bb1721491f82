#pragma once
// Modal dialogs: a window made from an in-memory template and run in a
// nested loop until it ends. The toolkit fills it with a child window of
// its own; the dialog itself reports its lifecycle, size, focus and the
// close box and Escape, which end it only as its close permissions allow.
//
// Threads: GUI thread, except endModal (any thread).

#include "ui/window/window_impl.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace QV::UIA {

class Dialog : public WindowBase {
public:
    // Close permissions.
    static constexpr int32_t kCloseBoxEnds = 1;
    static constexpr int32_t kEscapeEnds = 2;

    Dialog() noexcept = default;
    ~Dialog() override;

    // kCloseQueryEvent answers bit 0 of the permissions, kEscapeQueryEvent
    // bit 1; everything else is not handled.
    bool handleEvent(int32_t code, intptr_t data) override;

    // Runs the dialog until it ends. True when it ran; false when no dialog
    // could be made (another being made, a gone owner). A dialog with
    // auto-delete set is deleted before this returns true.
    bool runModal(const WindowDescription& description);
    // Ends the dialog (GUI thread); nothing when it is not running.
    void close();
    // Ends the dialog whatever its permissions allow (they become both).
    // Any thread: off the dialog's thread it only posts to the dialog's
    // native window, and a post to a window that is gone is dropped. False
    // when the dialog is not running.
    bool endModal();

    int32_t closePermissions() const noexcept { return closePermissions_.load(); }
    void setClosePermissions(int32_t permissions) noexcept { closePermissions_.store(permissions); }

private:
    friend class DETAIL::DialogImplWin32;

    std::atomic<int32_t> closePermissions_{kCloseBoxEnds | kEscapeEnds};
    // The running dialog's native window and thread, for endModal.
    std::atomic<uintptr_t> nativeHandle_{0};
    std::atomic<std::thread::id> thread_{};
};

namespace DETAIL {

class DialogImplWin32 final : public WindowImplBaseWin32 {
public:
    explicit DialogImplWin32(Dialog& owner) : WindowImplBaseWin32(owner) {}

    void show(bool) override {}
    void bringToFront() override {}
    void destroy() override {}
    void maximize() override {}
    void minimize() override {}
    void restore() override {}
    void getRestoredRect(Rect& rect, bool) const override { rect = {}; }
    void setRestoredRect(const Rect&, bool) override {}
    void attachHandle(platform::window::WindowHandle handle) override;
    intptr_t callDefaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    Dialog& dialog() const noexcept { return static_cast<Dialog&>(owner_); }

    static intptr_t dialogProcedure(platform::window::WindowHandle window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam);
    static intptr_t dialogWindowProcedure(platform::window::WindowHandle window, uint32_t message,
                                          uintptr_t wParam, intptr_t lParam);

private:
    friend class QV::UIA::Dialog;

    platform::window::WindowProc previousProc_ = nullptr;
    std::thread::id thread_;
};

// The template a dialog is made from (sizes in dialog units).
platform::window::DialogTemplate buildDialogTemplate(const WindowDescription& description);

} // namespace DETAIL

} // namespace QV::UIA

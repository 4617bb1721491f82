#pragma once
// Window frames: a form manager put into a window of the window layer.
//
// Window<W> is one template over the layer's standalone (main), popup and
// child windows. It owns an opaque back buffer the size of the window's
// client area. Opening the window starts a repaint job on the layer's base
// tick; each tick runs the form manager's tick, draws what the forms marked
// dirty into the back buffer and has the window present just that part.
// Paint events copy the back buffer to the screen.
//
// Frame is what forms and form managers see of it; ManagerContainer holds
// the form manager (dialogs hold theirs the same way).
//
// Threads: GUI thread.

#include "ui/window/picture.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_base.h"
#include "ui/window/window_description.h"

#include "platform/window/cursors.h"

#include <cstdint>
#include <memory>

namespace QV::QGL {

class FormManager;

class Frame {
public:
    virtual ~Frame() = default;

    // The window part of the frame.
    virtual QV::UIA::WindowBase* window() noexcept = 0;
    virtual const QV::UIA::WindowBase* window() const noexcept = 0;
    // The frame this one belongs to (its owner), null for none.
    virtual Frame* parentFrame() const noexcept = 0;
    // True while the native window does not exist.
    bool hasNoWindow() const noexcept;
    // Paints what is invalid now; nothing without a native window.
    void update();
    // Marks part of the window for painting; nothing without a native
    // window.
    void invalidateRegion(const QV::GP::Region& region);
    // Marks the whole window for painting.
    virtual void invalidate();
    // Shows the cursor over the window.
    virtual void setCursor(platform::window::CursorHandle cursor);
};

class ManagerContainer {
public:
    ManagerContainer() noexcept = default;
    // Deletes the form manager when it owns it.
    virtual ~ManagerContainer();
    ManagerContainer(const ManagerContainer&) = delete;
    ManagerContainer& operator=(const ManagerContainer&) = delete;

    FormManager* formManager() const noexcept { return manager_; }

protected:
    // Holds the manager (deleting the one it owned).
    void setFormManager(FormManager* manager, bool owned);

private:
    FormManager* manager_ = nullptr;
    bool owned_ = false;
};

template <class W>
class Window : public Frame, public ManagerContainer, public W {
public:
    // Construction flag: the frame owns (and deletes) the form manager.
    static constexpr uint32_t kOwnsManager = 0x1;
    // The priority of the repaint job on the layer's timers.
    static constexpr int32_t kRepaintPriority = -10;

    // `manager` (may be null) becomes the frame's, and the frame its
    // hosting frame. The back buffer is made empty and opaque.
    Window(Frame* parent, FormManager* manager, uint32_t flags = 0);
    // Drops the back buffer, tears the form manager down, destroys the
    // native window.
    ~Window() override;

    // Completes the description and opens the window: without an owner
    // (0x40 clear) the parent frame's window owns it; without a size (0x1
    // clear) the right and bottom edges become the left and top ones plus
    // the form manager's content size, and flags 0x1 and 0x4 are set.
    bool open(QV::UIA::WindowDescription description);
    // 1000000 opened: repaint job, forms opened, everything drawn;
    // 2 tick: the form manager's tick, the dirty part drawn and presented,
    // the application's after-paint hook; 1001 goes to the form manager as
    // 1002; 1000001 closing: the manager's closing slot, the job cancelled;
    // 1000002 paint: the back buffer shown; 1000003 resized: the back
    // buffer resized and redrawn whole; anything else to the form manager,
    // then to the window kind.
    bool handleEvent(int32_t code, intptr_t data) override;

    QV::UIA::WindowBase* window() noexcept override { return this; }
    const QV::UIA::WindowBase* window() const noexcept override { return this; }
    Frame* parentFrame() const noexcept override { return parent_; }

    const QV::UIA::Picture& backBuffer() const noexcept { return *backBuffer_; }
    // The repaint job, null while the window is not open.
    QV::UIA::TimerNode* repaintJob() const noexcept { return repaintJob_; }

private:
    // Sizes the back buffer to the client area and draws what the manager
    // marked into it (everything with `whole`); the region drawn is left in
    // `drawn`.
    void redraw(bool whole, QV::GP::Region& drawn);

    Frame* parent_;
    std::unique_ptr<QV::UIA::Picture> backBuffer_;
    QV::UIA::TimerNode* repaintJob_ = nullptr;
    int64_t lastTickMicros_ = -1;
};

extern template class Window<QV::UIA::StandaloneWindow>;
extern template class Window<QV::UIA::PopupWindow>;
extern template class Window<QV::UIA::ChildWindow>;

} // namespace QV::QGL

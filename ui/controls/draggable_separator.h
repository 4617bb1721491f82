#pragma once
// DraggableSeparator ("DraggableSeparator"): a grip between two panes
// that reports mouse drags as pixel steps. While enabled, a left press
// starts a drag (phase 1), each move reports the step since the last one
// along its axis (phase 2: deltaX, deltaY), the release ends it (phase 3).
// Each is told as 100001 with a SeparatorNotice; the owner reads the
// deltas (dragDeltaY) and moves the pane edge. An incoming 100001 cancels
// the drag. Showing or hiding the separator also enables or disables it.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include <cstdint>

struct SeparatorNotice {
    static constexpr int32_t kPress = 1;
    static constexpr int32_t kDrag = 2;
    static constexpr int32_t kRelease = 3;

    int32_t code = 0; // 1000 press and release, 1002 moves
    intptr_t data = 0; // the mouse record
    int32_t phase = kPress;
};

class DraggableSeparator : public QV::QGL::Control {
public:
    static constexpr int32_t kHorizontal = 0;
    static constexpr int32_t kVertical = 1;
    static constexpr int32_t kBothAxes = 2;

    static const char* className() noexcept { return "DraggableSeparator"; }
    static QV::QGL::Control* create();

    int32_t axis() const noexcept { return axis_; }
    void setAxis(int32_t axis) noexcept { axis_ = axis; }
    int32_t deltaX() const noexcept { return deltaX_; }
    int32_t deltaY() const noexcept { return deltaY_; }
    // Whether a drag runs: unless both coordinates of the last point are
    // negative.
    bool isDragging() const noexcept { return lastX_ >= 0 || lastY_ >= 0; }
    // deltaY while a drag runs, else 0.
    int32_t dragDeltaY() const noexcept { return isDragging() ? deltaY_ : 0; }

    // Points the grip picture at the id: false (nothing loaded) while a
    // picture is still held or the control has no picture manager, true
    // when the new one was loaded (nothing for id 0).
    bool setPicture(int32_t id);
    int32_t pictureId() const noexcept { return picture_.id(); }
    // Changes the rectangle's size, keeping its top-left corner.
    virtual void setSize(int32_t width, int32_t height);

    void setVisible(bool visible) override;
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

private:
    void takeMove(int32_t x, int32_t y);
    void reset();
    void notify(int32_t code, intptr_t data, int32_t phase);

    QV::QGL::DETAIL::PictureRef picture_;
    int32_t axis_ = kVertical;
    int32_t lastX_ = -1;
    int32_t lastY_ = -1;
    int32_t deltaX_ = 0;
    int32_t deltaY_ = 0;
};

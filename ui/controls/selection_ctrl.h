#pragma once
// SelectionCtrl ("SelectionCtrl"): the overlay of the sample editor's wave
// view that shows and edits the current zone's selection in sample frames,
// and shows the edit cursor while nothing is selected. Frame f lies at pixel
// f ÷ zoom from the control's left, as in the wave view under it.
//
// A left press on an edge drags it, inside the selection moves the whole
// selection; anywhere else it places the cursor at the pressed frame
// (snapped to the zone's nearest marker unless Shift is held) and starts a
// new selection in the direction the mouse then moves. An edge dragged past
// the other one turns into dragging that one; a selection keeps at least 32
// frames while an edge is dragged towards the other, and stays inside the
// sample.
//
// Notices (SelectionNotice, event 100001): phase 200 while the selection
// changes, 201 when a drag ends.
//
// Threads: GUI thread.

#include "ui/controls/sample_edit_ops.h"
#include "ui/controls/sample_view.h"

#include "ui/toolkit/control.h"
#include "ui/window/window_events.h"

#include <cstdint>

struct SelectionNotice {
    int32_t code = 0;
    intptr_t event = 0;
    int32_t phase = 0;
};

class SelectionCtrl : public QV::QGL::Control {
public:
    enum Drag : int32_t { kNone = 0, kNew = 1, kStartEdge = 2, kEndEdge = 3, kMove = 4 };
    static constexpr int32_t kChanging = 200;
    static constexpr int32_t kDragEnded = 201;
    static constexpr int32_t kMinimumLength = 32;
    static constexpr int32_t kEdgeHalfWidth = 8;
    static constexpr uint32_t kFillColour = 0x40FFFFFFu;
    static constexpr uint32_t kCursorColour = 0xFFE02020u;

    static const char* className() noexcept { return "SelectionCtrl"; }
    static QV::QGL::Control* create();

    void setEditOps(SampleEditOps* ops) noexcept { ops_ = ops; }
    int32_t dragMode() const noexcept { return mode_; }
    // What lies under a point (form coordinates): kStartEdge, kEndEdge,
    // kMove or kNone.
    int32_t hitTest(int32_t x, int32_t y) const;

    bool isTransparent() const override { return true; }
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    SampleViewBinding binding;
    uint32_t fillColour = kFillColour;
    uint32_t cursorColour = kCursorColour;
    // Where frame 0 lies from the control's left (the owner's scroll
    // offset when the control lies over a scrolled view; 0 or below).
    int32_t contentLeft = 0;

private:
    SampleEditOps* ops() const noexcept { return sampleEditOpsOr(ops_); }
    bool selectionRect(const SampleView& view, QV::GP::Rect& out) const;
    void notify(int32_t code, intptr_t event, int32_t phase);
    void store(const SampleView& view, int64_t start, int64_t length, bool snap);
    bool handleMove(const QV::UIA::MouseEventData& mouse, intptr_t data);

    SampleEditOps* ops_ = nullptr;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    int32_t mode_ = kNone;
    int32_t startAtPress_ = 0;
    int32_t lengthAtPress_ = 0;
};

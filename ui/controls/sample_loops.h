#pragma once
// The loop bar over the sample editor's wave view: SampleLoopsControl
// ("SampleLoopsControl"), a sub-form control that handles the mouse and
// keeps its form laid out, and SampleLoops ("SampleLoops"), the embedded
// form that draws the current zone's active loops over its children: the
// transport host (control 1, a SampleLoopTransportSFC) in the band below
// the selected loop and the cross-fade graph (control 2, an XFadeGraph)
// left of its start. Frame f lies at pixel f ÷ zoom; the bar shows and
// edits the loops' pending values: a drag changes them live and commits
// once on release (SampleEditOps).
//
// Mouse: a left press on a loop's edge or inside it selects the loop and
// drags its start (kind 3), end (kind 4) or the whole loop (kind 2); Shift
// drags at a quarter of the speed without snapping. A right drag of more
// than 3 pixels makes a loop in the first free slot (mode 0 or 2), starting
// at the press (dragged right) or ending there (dragged left). In the
// loop-seam view a press in the left half drags the loop's end, in the
// right half its start, with the mouse travel reversed.
//
// Notices (LoopBarNotice, event 100001), after the event that caused them,
// in this order: 1 the selected loop changed, 3 dragged, 4 released; 6 a
// seam-view drag step.
//
// Threads: GUI thread.

#include "ui/controls/sample_edit_ops.h"
#include "ui/controls/sample_editor_actions.h"
#include "ui/controls/sample_view.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/window/window_events.h"

#include <cstdint>

class SampleLoopTransportSFC;
class SampleLoopsControl;
class XFadeGraph;

struct LoopBarNotice {
    // The event code, or the bar's control id for seam drags.
    int32_t code = 0;
    // The event record, or 0.
    intptr_t event = 0;
    // The event's point for drags and releases, else 0.
    int32_t x = 0;
    int32_t y = 0;
    int32_t action = 0;
    int32_t value = -1;
};

class SampleLoops : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kTransportHost = 1;
    static constexpr int32_t kCrossfadeGraph = 2;
    static constexpr uint32_t kLoopColour = 0xFFFFBE31u;
    static constexpr uint32_t kSelectedFill = 0x40F4AE44u;
    static constexpr uint32_t kDashColour = 0xFF0D0D0Du;
    static constexpr uint32_t kGraphFill = 0x64DBDBDBu;
    static constexpr uint32_t kGraphLine = 0x80DBDBDBu;

    static const char* className() noexcept { return "SampleLoops"; }
    static QV::QGL::Form* create();

    // Gives the form and its transport the owning panel.
    void setOwner(SampleEditorActions* panel);
    SampleEditorActions* owner() const noexcept { return owner_; }
    SampleLoopTransportSFC* transportHost() const noexcept { return host_; }
    XFadeGraph* crossfadeGraph() const noexcept { return graph_; }
    // The height of the band the transport takes (0 without one).
    int32_t transportHeight() const noexcept;

    void open() override;
    void draw(QV::UIA::Picture& picture) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // Set by the control that embeds the form.
    SampleLoopsControl* bar = nullptr;
    // The selected loop is drawn like the others.
    bool highlightOff = false;

private:
    SampleEditorActions* owner_ = nullptr;
    SampleLoopTransportSFC* host_ = nullptr;
    XFadeGraph* graph_ = nullptr;
};

class SampleLoopsControl : public QV::QGL::SubFormControl {
public:
    enum Hit : int32_t { kNoHit = 0, kLabelHit = 1, kMoveHit = 2, kStartHit = 3, kEndHit = 4 };
    enum Action : int32_t { kSelectionChanged = 1, kDragged = 3, kReleased = 4, kSeamDrag = 6 };
    // Instrument change kinds.
    static constexpr int32_t kLoopStartChanged = 1;
    static constexpr int32_t kLoopLengthChanged = 2;
    static constexpr int32_t kLoopCreated = 12;
    static constexpr int32_t kMinimumLength = 4;
    // A right drag makes a loop beyond this many pixels.
    static constexpr int32_t kCreateDistance = 3;
    static constexpr float kFineFactor = 0.25f;
    static constexpr double kSeamStep = 0.02;

    static const char* className() noexcept { return "SampleLoopsControl"; }
    static QV::QGL::Control* create();

    SampleLoopsControl() = default;
    ~SampleLoopsControl() override;

    void setEditOps(SampleEditOps* ops) noexcept { ops_ = ops; }
    SampleLoops* loopsForm() const noexcept { return dynamic_cast<SampleLoops*>(embeddedForm()); }
    // The loop and hit kind under a point (form coordinates); kNoHit (and
    // loop −1) for none.
    int32_t hitTest(int32_t x, int32_t y, int32_t& loop) const;
    int32_t dragKind() const noexcept { return dragKind_; }
    int32_t newLoopSlot() const noexcept { return newLoopSlot_; }
    // Re-lays out the band for the current zone and repaints: the owner
    // calls it after a change, and every change the bar makes runs it.
    void refresh();

    void setRect(const QV::QGL::Rect& rect) override;
    // The embedded form is shown and hidden with the control.
    void setVisible(bool visible) override;
    void attach(QV::QGL::Form& form) override;
    bool handleEvent(int32_t code, intptr_t data) override;

    SampleViewBinding binding;

private:
    SampleEditOps* ops() const noexcept { return sampleEditOpsOr(ops_); }
    void layoutBand();
    bool handleLeftPress(const QV::UIA::MouseButtonEventData& mouse);
    bool handleMove(const QV::UIA::MouseEventData& mouse);
    void makeNewLoop(const SampleView& view, int32_t x, float factor);
    // Applies the drag to the selected loop for the mouse at `x`; false when
    // refused (no zone or loop).
    bool applyDrag(int32_t x, float factor, bool snap, bool live);
    // Ends a drag as a left release does.
    void finishDrag(int32_t x, int32_t y, bool fine);
    void releaseBar();
    // A control of the bar's own form (the loop transport's switches) took
    // the press: the bar holds the mouse only on its behalf, and the release
    // is that control's.
    bool formHoldsMouse() const noexcept;
    void sendNotices(int32_t code, intptr_t event, int32_t x, int32_t y);

    SampleEditOps* ops_ = nullptr;
    int32_t newLoopSlot_ = -1;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    // Where the pointer was last seen, and with Shift or not: a drag whose
    // mouse is taken ends there.
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
    bool lastFine_ = false;
    int32_t dragKind_ = kNoHit;
    int32_t startAtPress_ = 0;
    int32_t lengthAtPress_ = 0;
    bool selectionChanged_ = false;
    bool dragged_ = false;
    bool released_ = false;
    bool newLoop_ = false;
};

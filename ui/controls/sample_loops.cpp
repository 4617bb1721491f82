/*
 * Paints a zone's loops over the wave form and turns mouse drags on the loop bar into loop edits.
 * SampleLoops is the embedded form that draws the loops and holds the transport host and the
 * crossfade graph; SampleLoopsControl hosts it, tests hits, runs drags and places those two
 * children. A press records the loop's start and length, each move applies the whole travel since
 * the press as a live edit, and the release applies it once more as final. In the seam view each
 * move is already final. Flags set on the way become listener notices at the end of handleEvent.
 */
#include "ui/controls/sample_loops.h"

#include "ui/controls/control_cursor.h"
#include "ui/controls/ir_envelope.h"
#include "ui/controls/sample_loop_transport.h"

#include "app/cursor_kinds.h"

#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

using QV::QGL::Rect;

constexpr int32_t kEdgeHalfWidth = 4;
constexpr int32_t kDash = 3;

// The loop's pixel span from the control's left.
void loopSpan(const BLoop& loop, int32_t zoom, int32_t& x1, int32_t& x2) noexcept
{
    x1 = pixelOfFrame(loop.workingStart, zoom);
    // Added in 64 bits, because start plus length may not fit in 32. x2 is exclusive: the loop's
    // last pixel column is x2 - 1.
    x2 = pixelOfFrame(int64_t(loop.workingStart) + loop.workingLength, zoom);
}

// Turns the zone's loop snap mode off while it lives, and back on.
class SuspendedSnap {
public:
    // With suspend false no zone is kept, and both constructor and destructor leave the snap mode
    // alone; callers can thus pass their condition instead of branching.
    SuspendedSnap(BZone* zone, bool suspend) noexcept : zone_(suspend ? zone : nullptr)
    {
        if (zone_) {
            saved_ = zone_->editorState.loopSnapMode;
            zone_->editorState.loopSnapMode = BZoneEditorState::kLoopSnapNone;
        }
    }
    ~SuspendedSnap()
    {
        if (zone_)
            zone_->editorState.loopSnapMode = saved_;
    }
    // Not copyable: a second object would write the saved mode back a second time, at the wrong
    // moment.
    SuspendedSnap(const SuspendedSnap&) = delete;
    SuspendedSnap& operator=(const SuspendedSnap&) = delete;

private:
    BZone* zone_;
    int16_t saved_ = 0;
};

} // namespace

// --- SampleLoops ------------------------------------------------------------------------

QV::QGL::Form* SampleLoops::create() { return new (std::nothrow) SampleLoops; }

void SampleLoops::setOwner(SampleEditorActions* panel)
{
    // Kept here as well, because the host is unknown until the first open, which calls this again
    // with the stored panel.
    owner_ = panel;
    if (host_)
        if (SampleLoopTransport* transport = host_->transport())
            transport->owner = panel;
}

// The host's height is the height of the band reserved at the bottom; without a host it is 0 and
// nothing is reserved.
int32_t SampleLoops::transportHeight() const noexcept { return host_ ? host_->height() : 0; }

void SampleLoops::open()
{
    const bool first = !wasOpened();
    Form::open();
    if (!first)
        return;
    host_ = dynamic_cast<SampleLoopTransportSFC*>(findControl(kTransportHost));
    graph_ = dynamic_cast<XFadeGraph*>(findControl(kCrossfadeGraph));
    if (host_)
        host_->addListener(this);
    if (graph_) {
        graph_->addListener(this);
        // Hidden until layoutBand finds a crossfade to show.
        graph_->setVisible(false);
        graph_->fillColour = kGraphFill;
        graph_->lineColour = kGraphLine;
        graph_->bipolar = false;
    }
    setOwner(owner_);
}

bool SampleLoops::onControlEvent(int32_t, int32_t, intptr_t) { return true; }

void SampleLoops::draw(QV::UIA::Picture& picture)
{
    Form::draw(picture);
    if (!isVisible() || !bar || !picture.pixels())
        return;
    const SampleView view = lookUpSampleView(bar->binding);
    if (!view.ready() || view.seamView())
        return;
    const int32_t originX = picture.originX();
    const int32_t originY = picture.originY();
    // Origin and clip are saved and put back at the end, since whatever is painted next with this
    // picture relies on them.
    const Rect savedClip = picture.clipRect();
    const bool savedActive = picture.clipActive();
    picture.setOrigin(originX + x(), originY + y());
    Rect area = drawArea();
    // An active clip is narrowed, never widened, so painting stays inside what the caller allowed.
    if (savedActive)
        area.intersect(picture.clipRect());
    picture.setClipRect(area);
    const Rect clip = picture.clipRect();
    const int32_t zoom = view.zoom();
    const int32_t band = transportHeight();
    const int32_t selected = view.selectedLoop();
    for (int32_t i = 0; i < SampleView::kEditedLoops && !clip.isEmpty(); ++i) {
        const BLoop& loop = *view.loop(i);
        if (!isActiveLoop(loop))
            continue;
        int32_t x1 = 0;
        int32_t x2 = 0;
        loopSpan(loop, zoom, x1, x2);
        // Loops without a visible column are skipped, as are those wholly outside the clip.
        if (x1 >= x2 || x2 < clip.left || x1 >= clip.right)
            continue;
        const int32_t w = x2 - x1;
        picture.drawVerticalLine(x1, 0, height(), kLoopColour);
        picture.drawVerticalLine(x2 - 1, 0, height(), kLoopColour);
        picture.drawHorizontalLine(x1, 0, w, kLoopColour);
        if (i == selected && !highlightOff) {
            // The selected loop gets a fill that stops above the transport band, and no dashes;
            // the rest of the body is for the other loops.
            picture.fillRect(x1, 0, w, height() - band, kSelectedFill);
            continue;
        }
        picture.drawHorizontalLine(x1 + 1, band - 1, w - 1, kLoopColour);
        const int32_t dashRow = height() - band;
        bool dark = true;
        // The dashes alternate in colour between the two edge lines, and the last one is cut
        // short. For x1 = 10 and x2 = 20 they start at 11, 14 and 17, the last being 2 pixels long
        // so that column 19 keeps its edge.
        for (int32_t x = x1 + 1; x < x2 - 1; x += kDash, dark = !dark)
            picture.drawHorizontalLine(x, dashRow, std::min(kDash, x2 - 1 - x), dark ? kDashColour : kLoopColour);
    }
    picture.setOrigin(originX, originY);
    picture.restoreClip(savedClip, savedActive);
}

// --- SampleLoopsControl -----------------------------------------------------------------

QV::QGL::Control* SampleLoopsControl::create() { return new (std::nothrow) SampleLoopsControl; }

SampleLoopsControl::~SampleLoopsControl() = default;

void SampleLoopsControl::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    if (SampleLoops* loops = loopsForm()) {
        // The form's draw finds the zone through this pointer and paints no loops without it, so
        // it is set before the refresh below.
        loops->bar = this;
        loops->setSize(width(), height());
    }
    refresh();
}

void SampleLoopsControl::setRect(const QV::QGL::Rect& rect)
{
    SubFormControl::setRect(rect);
    if (SampleLoops* loops = loopsForm())
        loops->setSize(width(), height());
}

void SampleLoopsControl::setVisible(bool visible)
{
    SubFormControl::setVisible(visible);
    // The inner form tests its own visibility when it draws, so it has to be told separately.
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setVisible(visible);
}

void SampleLoopsControl::refresh()
{
    // Placement depends on the loop's position and the zoom, so it is redone before the repaint;
    // code that changes either calls refresh.
    layoutBand();
    invalidate();
}

void SampleLoopsControl::layoutBand()
{
    SampleLoops* loops = loopsForm();
    if (!loops)
        return;
    SampleLoopTransportSFC* host = loops->transportHost();
    XFadeGraph* graph = loops->crossfadeGraph();
    const SampleView view = lookUpSampleView(binding);
    const BLoop* loop = view.ready() ? view.activeSelectedLoop() : nullptr;
    int32_t x1 = 0;
    int32_t x2 = 0;
    if (loop)
        loopSpan(*loop, view.zoom(), x1, x2);
    // The children appear on the loop page alone, for an active selected loop at least one pixel
    // wide, and not in the seam view.
    const bool shown = loop && view.kind() == SampleView::kSampleLoopPage && !view.seamView() && x1 < x2;
    if (!shown) {
        if (host)
            host->setVisible(false);
        if (graph)
            graph->setVisible(false);
        return;
    }
    // The band is the host's own height, so the rectangle set below keeps that height and repeated
    // layouts do not let it drift.
    const int32_t band = loops->transportHeight();
    if (host) {
        if (SampleLoopTransport* transport = host->transport())
            transport->setLoop(view.selectedLoop());
        host->setRect({x1, height() - band, x2, height()});
        host->setVisible(true);
    }
    if (!graph)
        return;
    // The graph shows the crossfade the voices play: never longer than the
    // loop less a frame, nor than the frames before the loop's start.
    const int32_t played =
        std::max(std::min({loop->xfadeLength, loop->workingLength - 1, loop->workingStart}), 0);
    // Example: a crossfade of 1000 frames on a loop of 601 frames starting at 400 is limited to
    // min(1000, 600, 400) = 400 frames, which at a zoom of 10 gives a graph 40 pixels wide.
    const int32_t w = truncatedToInt(double(played) / double(view.zoom()));
    const BGroup* group = view.program->group(view.zone->groupIndex);
    // A zone without a group is treated like source type 0.
    const int32_t source = group ? group->sourceMode.type : 0;
    if (w <= 0 || !(source == 0 || source == 3 || source > 8)) {
        graph->setVisible(false);
        return;
    }
    // The graph ends where the loop begins, over the frames the crossfade takes from before the
    // start.
    graph->setRect({x1 - w, 0, x1, height() - band});
    const int32_t points = graph->valueCount();
    // A straight rise to 1, reached 10 points before the end of the list. With 74 points the span
    // is 64: point 32 is 0.5, and points 64 to 73 are 1. With 10 points or fewer there is no room
    // for a rise and all are 1.
    const float span = float(points - 10);
    for (int32_t i = 0; i < points; ++i)
        graph->setValue(i, span > 0.0f ? std::min(float(i) / span, 1.0f) : 1.0f, false);
    graph->setVisible(true);
    graph->invalidate();
}

// Takes x and y in the coordinates of rect(), hence the offsets added to the loop pixels. On a
// hit, loop receives the index; otherwise it is −1.
int32_t SampleLoopsControl::hitTest(int32_t x, int32_t y, int32_t& loop) const
{
    loop = -1;
    const SampleView view = lookUpSampleView(binding);
    if (!view.ready() || view.kind() == SampleView::kWaveEditPage || view.seamView())
        return kNoHit;
    const SampleLoops* loops = loopsForm();
    const int32_t band = loops ? loops->transportHeight() : 0;
    // The band is set apart only while the selected loop is active; otherwise the whole height
    // serves for dragging.
    const bool reserved = view.activeSelectedLoop() != nullptr;
    const int32_t zonesBottom = reserved ? rect().bottom - band : rect().bottom;
    if (y < rect().top || y >= rect().bottom)
        return kNoHit;
    const bool inBand = reserved && y >= zonesBottom;
    const int32_t selected = view.selectedLoop();
    const int32_t zoom = view.zoom();
    // The selected loop is tried first, so that it wins where loops overlap, and then all in
    // order: with 2 selected, 2, 0, 1, 2 and so on. The repeat needs the extra element and does no
    // harm, since a loop missed once is missed again. Loop 0 comes first anyway and needs no
    // repeat.
    int32_t order[SampleView::kEditedLoops + 1];
    int32_t count = 0;
    if (selected >= 1 && selected < SampleView::kEditedLoops && isActiveLoop(*view.loop(selected)))
        order[count++] = selected;
    for (int32_t i = 0; i < SampleView::kEditedLoops; ++i)
        order[count++] = i;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = order[k];
        const BLoop& candidate = *view.loop(i);
        if (isFreeLoop(candidate))
            continue;
        int32_t x1 = 0;
        int32_t x2 = 0;
        loopSpan(candidate, zoom, x1, x2);
        x1 += rect().left;
        x2 += rect().left;
        // For a loop from 100 to 200, columns 96 to 103 take the start, 104 to 195 move the loop
        // and 196 to 203 take the end.
        const int32_t a = x1 + kEdgeHalfWidth;
        const int32_t b = x2 - kEdgeHalfWidth;
        // In the band a loop answers with its label alone; its edges cannot be grabbed there.
        if (inBand) {
            if (a <= x && x < b) {
                loop = i;
                return kLabelHit;
            }
            continue;
        }
        int32_t moveFrom = a;
        int32_t moveTo = b;
        // Short loops keep a move range of 4 columns. From 100 to 106, moveFrom is 104 and moveTo
        // 102; widen is then 6 and the range becomes 101 to 104. The move test comes first below,
        // so this range wins over the edges it overlaps.
        if (moveTo - moveFrom < 4) {
            const int32_t widen = 4 - (moveTo - moveFrom);
            moveFrom -= widen / 2;
            moveTo = moveFrom + 4;
        }
        const int32_t shift = x2 - x1 < 8 ? 8 - (x2 - x1) : 0;
        int32_t hit = kNoHit;
        if (moveFrom <= x && x < moveTo)
            hit = kMoveHit;
        else if (x1 - kEdgeHalfWidth + shift <= x && x < x1 + kEdgeHalfWidth + shift)
            hit = kStartHit;
        else if (x2 - kEdgeHalfWidth <= x && x < x2 + kEdgeHalfWidth)
            hit = kEndHit;
        if (hit != kNoHit) {
            loop = i;
            return hit;
        }
    }
    return kNoHit;
}

// Works from the start and length at the press, not from the previous step, so rounding and
// snapping do not add up during a drag. It edits the zone's selected loop, which therefore has to
// be set before the drag begins. False means that nothing was applied.
bool SampleLoopsControl::applyDrag(int32_t x, float factor, bool snap, bool live)
{
    SampleEditOps* edits = ops();
    const SampleView view = lookUpSampleView(binding);
    const int32_t index = view.selectedLoop();
    if (!edits || !view.ready() || index < 0)
        return false;
    BZone* zone = view.zone;
    const bool seam = view.seamView();
    double dx = double(x - pressX_);
    double perPixel = double(view.zoom()) * factor;
    // In the seam view the travel counts the other way, snapping is off, and the zone's own drag
    // scale replaces the zoom.
    if (seam) {
        dx = -dx;
        snap = false;
        perPixel = double(factor) * kSeamStep * double(zone->editorState.seamDragScale);
    }
    int32_t m = truncatedToInt(dx * perPixel);
    BEngine& engine = *view.engine;
    const int32_t address = view.address;
    const int32_t zi = view.zoneIndex;
    switch (dragKind_) {
    case kMoveHit: {
        const int64_t frames = view.frames();
        // Keeps the whole loop inside the sample. With 1000 frames, a start of 300 and a length of
        // 200, m stays within −300 to 500.
        m = int32_t(std::clamp<int64_t>(m, -int64_t(startAtPress_), frames - startAtPress_ - lengthAtPress_));
        {
            // A move keeps its length: matching the other end would fight it.
            SuspendedSnap matching(zone, zone->editorState.loopSnapMode == BZoneEditorState::kLoopSnapMatch);
            edits->setLoopStart(engine, address, zi, index, startAtPress_ + m, m >= 0, snap, live);
        }
        {
            // The length is read after the start was set, so it is the one that call left behind.
            // During live steps every snap mode is off here; the final one lets the zone's mode
            // act.
            SuspendedSnap suspended(zone, live);
            edits->setLoopLength(engine, address, zi, index, zone->loops[index].workingLength, true, snap, live);
        }
        if (!live)
            edits->instrumentChanged(engine, address, kLoopStartChanged, zi, index);
        return true;
    }
    case kStartHit: {
        // The start may not come closer to the end than the minimum length.
        m = std::min(m, lengthAtPress_ - kMinimumLength);
        // Taken before the start is edited, because snapping can put the start elsewhere than
        // asked. With an end of 500 and a start that lands on 160, the length becomes 340 and the
        // end stays put.
        const int64_t end = int64_t(zone->loops[index].workingStart) + zone->loops[index].workingLength;
        edits->setLoopStart(engine, address, zi, index, startAtPress_ + m, m >= 0, snap, live);
        if (!live) {
            // A drag that made the loop reports a creation instead of a change, once; clearing the
            // flag lets later drags report normally.
            edits->instrumentChanged(engine, address, newLoop_ ? kLoopCreated : kLoopStartChanged, zi, index);
            newLoop_ = false;
        }
        // The length has to restore the end exactly, so the snap mode is off on top of the false
        // snap argument.
        SuspendedSnap suspended(zone, true);
        const int64_t length = std::max<int64_t>(end - zone->loops[index].workingStart, kMinimumLength);
        edits->setLoopLength(engine, address, zi, index, int32_t(std::min<int64_t>(length, INT32_MAX)), true, false,
                             live);
        return true;
    }
    case kEndHit: {
        // Keeps the length at the minimum or above however far left the mouse goes.
        m = std::max(m, kMinimumLength - lengthAtPress_);
        edits->setLoopLength(engine, address, zi, index, lengthAtPress_ + m, m >= 0, snap, live);
        if (!live) {
            edits->instrumentChanged(engine, address, newLoop_ ? kLoopCreated : kLoopLengthChanged, zi, index);
            newLoop_ = false;
        }
        return true;
    }
    default:
        return false;
    }
}

bool SampleLoopsControl::formHoldsMouse() const noexcept
{
    const QV::QGL::Form* inner = embeddedForm();
    // While a control inside the embedded form has the mouse, a left release is meant for that
    // control and must not end a drag here.
    return inner && inner->capturingControl() != nullptr;
}

void SampleLoopsControl::releaseBar()
{
    if (!hasCapture())
        return;
    showControlCursor(*this, kArrowCursor);
    releaseMouse();
}

// The common end of a drag, for releases, for a right press during a drag and for a lost capture.
// Without a drag it just gives back the mouse.
void SampleLoopsControl::finishDrag(int32_t x, int32_t, bool fine)
{
    if (dragKind_ != kNoHit) {
        applyDrag(x, fine ? kFineFactor : 1.0f, !fine, false);
        released_ = true;
        // Cleared before the capture is released, so that a capture-lost event after that finds no
        // drag to finish a second time.
        dragKind_ = kNoHit;
        refresh();
    }
    releaseBar();
}

void SampleLoopsControl::sendNotices(int32_t code, intptr_t event, int32_t x, int32_t y)
{
    const struct {
        bool* flag;
        int32_t action;
    } pending[] = {{&selectionChanged_, kSelectionChanged}, {&dragged_, kDragged}, {&released_, kReleased}};
    // Each flag is cleared before its notice goes out, so an event caused by a listener does not
    // send it again. The order is selection, drag, release.
    for (const auto& p : pending) {
        if (!*p.flag)
            continue;
        *p.flag = false;
        const bool located = p.action != kSelectionChanged;
        // The notice lives on the stack: listeners may read it during the call but not keep the
        // pointer.
        LoopBarNotice notice{code, event, located ? x : 0, located ? y : 0, p.action, -1};
        notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
}

bool SampleLoopsControl::handleLeftPress(const QV::UIA::MouseButtonEventData& mouse)
{
    const SampleView view = lookUpSampleView(binding);
    if (!view.ready())
        return false;
    if (view.seamView()) {
        const BLoop& loop = *view.activeSelectedLoop();
        // The left half of the seam view takes hold of the loop's end, the right half of its
        // start. In a control 400 wide at 0, a press at 150 drags the end.
        dragKind_ = mouse.x < rect().left + width() / 2 ? kEndHit : kStartHit;
        showControlCursor(*this, kEdgeCursor);
        pressX_ = mouse.x;
        pressY_ = mouse.y;
        startAtPress_ = loop.workingStart;
        lengthAtPress_ = loop.workingLength;
        return true;
    }
    int32_t index = -1;
    const int32_t hit = hitTest(mouse.x, mouse.y, index);
    // A label hit is left to the embedded form, so no drag starts and no capture is taken.
    if (hit == kNoHit || hit == kLabelHit)
        return false;
    // The selection moves at the press, ahead of any travel, because applyDrag edits whichever
    // loop is selected.
    view.zone->editorState.selectedLoopIdx = int16_t(index);
    selectionChanged_ = true;
    dragKind_ = hit;
    pressX_ = mouse.x;
    pressY_ = mouse.y;
    startAtPress_ = view.zone->loops[index].workingStart;
    lengthAtPress_ = view.zone->loops[index].workingLength;
    refresh();
    return true;
}

void SampleLoopsControl::makeNewLoop(const SampleView& view, int32_t x, float factor)
{
    SampleEditOps* edits = ops();
    if (!edits)
        return;
    const double perPixel = double(view.zoom()) * factor;
    const int32_t m = truncatedToInt(double(x - pressX_) * perPixel);
    const int32_t at = truncatedToInt(double(pressX_ - rect().left) * perPixel);
    // The direction of travel decides which edge follows the mouse. At zoom 10, factor 1 and a
    // press 50 pixels into the control, 12 pixels to the right give a start of 500 and a length of
    // 120 with the end in hand; 12 to the left give a start of 380, the same length and the start
    // in hand.
    if (m > 0) {
        dragKind_ = kEndHit;
        startAtPress_ = at;
        lengthAtPress_ = m;
    } else {
        dragKind_ = kStartHit;
        startAtPress_ = at + m;
        lengthAtPress_ = -m;
    }
    const int32_t slot = newLoopSlot_;
    BEngine& engine = *view.engine;
    // The address divided by 128 is the rack slot: 261 is slot 2. No return may come between this
    // and releaseSlot, or the slot stays locked.
    edits->lockSlot(engine, view.address / 128);
    edits->resetLoop(engine, view.address, view.zoneIndex, slot);
    // The reset clears mode and positions, so it has to come first; the start precedes the length,
    // which is counted from it.
    edits->setLoopMode(engine, view.address, view.zoneIndex, slot, BLoop::kModeUntilEnd);
    edits->setLoopStart(engine, view.address, view.zoneIndex, slot, startAtPress_, true, false, false);
    edits->setLoopLength(engine, view.address, view.zoneIndex, slot, lengthAtPress_, true, false, false);
    edits->releaseSlot(engine, view.address / 128);
    // Makes the drag's final step report a created loop.
    newLoop_ = true;
    // The loop spans the travel so far: later steps count from here, so
    // that its edge stays under the mouse.
    pressX_ = x;
    // From here on applyDrag finds the new loop through the selection; clearing newLoopSlot_ keeps
    // the next move from making another.
    view.zone->editorState.selectedLoopIdx = int16_t(slot);
    newLoopSlot_ = -1;
    refresh();
}

bool SampleLoopsControl::handleMove(const QV::UIA::MouseEventData& mouse)
{
    const bool fine = shiftHeld(mouse.modifiers);
    const float factor = fine ? kFineFactor : 1.0f;
    const SampleView view = lookUpSampleView(binding);
    if (view.ready() && view.seamView()) {
        if (!hasCapture())
            return false;
        // Sent as a final edit on every move, unlike the drags below. The notice goes out directly
        // rather than through the flags.
        applyDrag(mouse.x, factor, false, false);
        refresh();
        LoopBarNotice notice{id(), 0, mouse.x, mouse.y, kSeamDrag, -1};
        notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
        return true;
    }
    // A loop is made once the mouse has moved far enough either way, so a plain right click makes
    // none. The same move then runs on into the drag branch with a travel of 0, as makeNewLoop has
    // reset pressX_.
    if (newLoopSlot_ >= 0 && std::abs(mouse.x - pressX_) > kCreateDistance && view.ready())
        makeNewLoop(view, mouse.x, factor);
    if (dragKind_ != kNoHit) {
        const bool applied = applyDrag(mouse.x, factor, !fine, true);
        showControlCursor(*this, !applied ? kArrowCursor : dragKind_ == kMoveHit ? kMoveCursor : kEdgeCursor);
        dragged_ = true;
        refresh();
        return true;
    }
    int32_t index = -1;
    // With no drag running, a move merely sets the cursor for what lies beneath it; a miss returns
    // false and leaves the event to the base class.
    switch (hitTest(mouse.x, mouse.y, index)) {
    case kLabelHit:
        showControlCursor(*this, kArrowCursor);
        return true;
    case kMoveHit:
        showControlCursor(*this, kMoveCursor);
        return true;
    case kStartHit:
    case kEndHit:
        showControlCursor(*this, kEdgeCursor);
        return true;
    default:
        return false;
    }
}

bool SampleLoopsControl::handleEvent(int32_t code, intptr_t data)
{
    bool handled = false;
    int32_t x = 0;
    int32_t y = 0;
    switch (code) {
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        x = mouse.x;
        y = mouse.y;
        const bool fine = shiftHeld(mouse.modifiers);
        // Remembered for a lost capture, which brings no position or Shift state of its own.
        lastX_ = x;
        lastY_ = y;
        lastFine_ = fine;
        if (mouse.button == QV::UIA::MouseButton::Left) {
            if (mouse.action == QV::UIA::kMousePress && handleLeftPress(mouse)) {
                captureMouse();
                handled = true;
            } else if (mouse.action == QV::UIA::kMouseRelease && !formHoldsMouse()) {
                // Worked out before finishDrag, which clears both conditions.
                handled = dragKind_ != kNoHit || hasCapture();
                finishDrag(mouse.x, mouse.y, fine);
            }
        } else if (mouse.button == QV::UIA::MouseButton::Right) {
            const SampleView view = lookUpSampleView(binding);
            if (view.ready() && view.seamView())
                break;
            if (mouse.action == QV::UIA::kMousePress) {
                if (dragKind_ != kNoHit) {
                    // A right press during a drag finishes that drag where the mouse is and does
                    // not start a new loop.
                    finishDrag(mouse.x, mouse.y, fine);
                } else {
                    pressX_ = mouse.x;
                    pressY_ = mouse.y;
                    newLoopSlot_ = -1;
                    // Picks the first free loop and creates nothing yet; handleMove does that.
                    // With no free loop the slot stays −1 and the drag makes nothing.
                    for (int32_t i = 0; view.ready() && i < SampleView::kEditedLoops; ++i)
                        if (isFreeLoop(*view.loop(i))) {
                            newLoopSlot_ = i;
                            break;
                        }
                    captureMouse();
                }
                handled = true;
            } else if (mouse.action == QV::UIA::kMouseRelease) {
                // A release before the creation distance was reached disarms the new loop.
                newLoopSlot_ = -1;
                handled = dragKind_ != kNoHit || hasCapture();
                finishDrag(mouse.x, mouse.y, fine);
            }
        }
        break;
    }
    case QV::UIA::kMouseMoveEvent:
        if (data) {
            const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
            x = mouse.x;
            y = mouse.y;
            lastX_ = x;
            lastY_ = y;
            lastFine_ = shiftHeld(mouse.modifiers);
            handled = handleMove(mouse);
        }
        break;
    case QV::UIA::kCaptureLostEvent:
        // The release will not come: the drag ends where the pointer was
        // last seen, as that release would have ended it.
        newLoopSlot_ = -1;
        x = lastX_;
        y = lastY_;
        // handled stays false, so the base class sees the lost capture as well.
        if (dragKind_ != kNoHit)
            finishDrag(lastX_, lastY_, lastFine_);
        break;
    case QV::UIA::kMouseLeaveEvent:
        invalidate();
        handled = true;
        break;
    case QV::QGL::kValueChangedEvent:
        if (dragKind_ != kNoHit) {
            // Passing pressX_ makes the travel 0: the loop is committed with its start and length
            // from the press, unsnapped, and the drag ends without a release notice.
            applyDrag(pressX_, 1.0f, false, false);
            dragKind_ = kNoHit;
            refresh();
        }
        releaseBar();
        break;
    default:
        break;
    }
    if (!handled)
        handled = SubFormControl::handleEvent(code, data);
    // Sent last, once the drag state is settled, so listeners see the finished edit.
    sendNotices(code, data, x, y);
    return handled;
}

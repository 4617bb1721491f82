/*
 * Turns mouse presses and moves over the wave view into a selection of sample frames. A press
 * picks a drag mode and remembers the mouse position together with the selection's start and
 * length; later moves compute the new selection from those remembered values and write it through
 * SampleEditOps, until a release or a lost capture ends the drag. The selection itself lives in
 * the zone's editorState, so hit testing and drawing read it afresh from there. Positions are
 * worked out in 64 bits and narrowed only when stored or drawn.
 */
#include "ui/controls/selection_ctrl.h"

#include "ui/controls/control_cursor.h"

#include "app/cursor_kinds.h"

#include "engine/model/zone.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

using QV::QGL::Rect;

// Edges this close to the ends of the integer range have no grab zone.
constexpr int32_t kEdgeLimit = INT32_MAX - 16;

// Whole frames in a pixel distance, cut towards zero: 3 pixels at zoom 64 give 192. The clamp
// comes before the cast because converting a double outside the int64_t range is undefined.
int64_t framesOf(double pixels, int32_t zoom) noexcept
{
    return int64_t(std::clamp(std::trunc(pixels * double(zoom)), -4.0e12, 4.0e12));
}

// Saturates instead of wrapping, so a position far off to one side stays on that side.
int32_t toInt(int64_t value) noexcept { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

} // namespace

QV::QGL::Control* SelectionCtrl::create() { return new (std::nothrow) SelectionCtrl; }

// The view must have a zone; hitTest() and draw() check that first. With contentLeft 0, start
// 1000, length 500 and zoom 100 the rectangle begins 10 pixels from the control's left and is 5
// wide.
bool SelectionCtrl::selectionRect(const SampleView& view, Rect& out) const
{
    const BZoneEditorState& state = view.zone->editorState;
    if (state.selectionLength <= 0)
        return false;
    const int32_t zoom = view.zoom();
    const int64_t left = int64_t(rect().left) + contentLeft + int64_t(state.selectionStart) / zoom;
    // A selection shorter than one pixel still gets a width of 1, so it can be seen and grabbed.
    const int64_t width = std::max<int64_t>(state.selectionLength / zoom, 1);
    out = {toInt(left), rect().top, toInt(left + width), rect().bottom};
    return true;
}

int32_t SelectionCtrl::hitTest(int32_t x, int32_t y) const
{
    const SampleView view = lookUpSampleView(binding);
    Rect selection;
    if (!view.zone || y < rect().top || y >= rect().bottom || !selectionRect(view, selection))
        return kNone;
    // The limit keeps the additions below from overflowing on an edge that toInt() saturated.
    auto near = [&](int32_t edge) {
        return edge > -kEdgeLimit && edge < kEdgeLimit && x >= edge - kEdgeHalfWidth && x < edge + kEdgeHalfWidth;
    };
    // The start edge is tested first and wins where the two zones overlap: with edges at 100 and
    // 104, x 92 to 107 takes the start and 108 to 111 the end.
    if (near(selection.left))
        return kStartEdge;
    if (near(selection.right))
        return kEndEdge;
    if (x > selection.left && x < selection.right)
        return kMove;
    return kNone;
}

void SelectionCtrl::notify(int32_t code, intptr_t event, int32_t phase)
{
    // The notice lives on the stack, so listeners may use the pointer only during the call.
    SelectionNotice notice{code, event, phase};
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

void SelectionCtrl::store(const SampleView& view, int64_t start, int64_t length, bool snap)
{
    // A drag from past the sample's end must not select frames the sample
    // does not have: the commands would run on nothing and still record an
    // edit. What lies beyond the end is cut off; nothing left, no selection.
    const int64_t frames = std::max<int64_t>(view.frames(), 0);
    // The start is limited first because the room for the length depends on it: in 1000 frames,
    // start 900 and length 300 become 900 and 100.
    start = std::clamp<int64_t>(start, 0, frames);
    length = std::clamp<int64_t>(length, 0, frames - start);
    if (SampleEditOps* edits = ops()) {
        edits->setSampleSelectionStart(*view.engine, view.address, view.zoneIndex, toInt(start), snap);
        edits->setSampleSelectionLength(*view.engine, view.address, view.zoneIndex, toInt(length), snap);
    }
    invalidate();
}

bool SelectionCtrl::handleMove(const QV::UIA::MouseEventData& mouse, intptr_t data)
{
    const SampleView view = lookUpSampleView(binding);
    if (!view.zone)
        return false;
    const bool snap = (mouse.modifiers & QV::UIA::KeyCode::ModShift) == 0;
    const int32_t zoom = view.zoom();
    const int64_t frames = view.frames();
    // Measured from the press and not from the last move, so truncation and snapping do not add up
    // over a long drag.
    const int32_t dx = mouse.x - pressX_;
    BZoneEditorState& state = view.zone->editorState;
    switch (mode_) {
    case kNone:
        switch (hitTest(mouse.x, mouse.y)) {
        case kStartEdge:
        case kEndEdge:
            showControlCursor(*this, kEdgeCursor);
            return true;
        case kMove:
            showControlCursor(*this, kMoveCursor);
            return true;
        default:
            return false;
        }
    case kNew:
        invalidate();
        // No direction yet: the mode stays kNew until the mouse has moved sideways.
        if (dx == 0)
            return true;
        mode_ = dx < 0 ? kStartEdge : kEndEdge;
        // Read again from the state, because the press moved the cursor and the selection start
        // after it had filled these fields. The call below then runs once more in the chosen edge
        // mode.
        startAtPress_ = state.selectionStart;
        lengthAtPress_ = state.selectionLength;
        return handleMove(mouse, data);
    case kStartEdge: {
        const int64_t end = int64_t(startAtPress_) + lengthAtPress_;
        const int64_t start = startAtPress_ + framesOf(dx, zoom);
        // The start edge has passed the end, so the old end becomes the fixed start. From start
        // 1000, length 200, zoom 10, a move of 25 pixels gives 1250, past 1200: the drag goes on
        // as kEndEdge from 1200 with length 50, measured from the present mouse position.
        if (start > end) {
            mode_ = kEndEdge;
            startAtPress_ = toInt(end);
            lengthAtPress_ = toInt(start - end);
            pressX_ = mouse.x;
            store(view, end, std::max<int64_t>(start - end, 1), snap);
        } else {
            // The start stops 32 frames before the end: with the end at 1200, a start of 1190 is
            // held at 1168. An end below 32 leaves the start at 0.
            const int64_t kept = std::clamp<int64_t>(start, 0, std::max<int64_t>(end - kMinimumLength, 0));
            store(view, kept, end - kept, snap);
        }
        break;
    }
    case kEndEdge: {
        const int64_t length = lengthAtPress_ + framesOf(dx, zoom);
        // The mirror case: from start 1000, length 200, zoom 10, a move of -25 pixels gives length
        // -50, so the drag goes on as kStartEdge with start 950 and length 50.
        if (length < 0) {
            const int64_t start = int64_t(startAtPress_) + length;
            mode_ = kStartEdge;
            lengthAtPress_ = toInt(-length);
            startAtPress_ = toInt(std::max<int64_t>(start, 0));
            pressX_ = mouse.x;
            store(view, startAtPress_, std::max<int64_t>(-length, 1), snap);
        } else {
            // The sample's end outranks the minimum length: from start 990 in 1000 frames a length
            // of 5 is raised to 32, then cut to 10.
            const int64_t kept = std::min<int64_t>(std::max<int64_t>(length, kMinimumLength), frames - startAtPress_);
            store(view, startAtPress_, std::max<int64_t>(kept, 1), snap);
        }
        break;
    }
    case kMove: {
        // The length stays as it was at the press; only the start is held inside the sample. The
        // edit cursor travels with it.
        const int64_t start = std::clamp<int64_t>(startAtPress_ + framesOf(dx, zoom), 0,
                                                  std::max<int64_t>(frames - lengthAtPress_, 0));
        if (SampleEditOps* edits = ops())
            edits->setSampleEditCursor(*view.engine, view.address, view.zoneIndex, toInt(start), snap);
        store(view, start, lengthAtPress_, snap);
        break;
    }
    default:
        return false;
    }
    notify(QV::UIA::kMouseMoveEvent, data, kChanging);
    return true;
}

bool SelectionCtrl::handleEvent(int32_t code, intptr_t data)
{
    // Handled before the zone lookup, so a drag ends even when the zone has gone meanwhile.
    if (code == QV::UIA::kCaptureLostEvent && mode_ != kNone) {
        // A menu or a dialog took the mouse: the selection keeps what the
        // drag made, and the owner hears its end as at a release.
        mode_ = kNone;
        notify(QV::UIA::kMouseButtonEvent, 0, kDragEnded);
        return false;
    }
    const SampleView view = lookUpSampleView(binding);
    if (!view.zone)
        return Control::handleEvent(code, data);
    switch (code) {
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // Right presses and releases are claimed here without reaching the base control; only a
        // double click is passed on.
        if (mouse.button == QV::UIA::MouseButton::Right)
            return mouse.action != QV::UIA::kMouseDoubleClick || Control::handleEvent(code, data);
        if (mouse.button != QV::UIA::MouseButton::Left || mouse.action == QV::UIA::kMouseDoubleClick)
            break;
        if (mouse.action == QV::UIA::kMouseRelease) {
            if (hasCapture())
                releaseMouse();
            // Tested after the mouse is released: if that already ended the drag through
            // kCaptureLostEvent, no second kDragEnded goes out.
            if (mode_ != kNone) {
                mode_ = kNone;
                notify(code, data, kDragEnded);
            }
            return true;
        }
        if ((mouse.modifiers & QV::UIA::KeyCode::ModAlt) != 0)
            break;
        BZoneEditorState& state = view.zone->editorState;
        const int32_t hit = hitTest(mouse.x, mouse.y);
        pressX_ = mouse.x;
        pressY_ = mouse.y;
        // hitTest() answers in Drag values, so the hit serves directly as the drag mode.
        if (hit != kNone) {
            mode_ = hit;
            startAtPress_ = state.selectionStart;
            lengthAtPress_ = state.selectionLength;
        } else {
            mode_ = kNew;
            startAtPress_ = state.editCursor;
            lengthAtPress_ = 0;
            const bool snap = (mouse.modifiers & QV::UIA::KeyCode::ModShift) == 0;
            const int64_t frame = framesOf(double(mouse.x) - rect().left - contentLeft, view.zoom());
            if (SampleEditOps* edits = ops()) {
                // The state is held by reference, so the editCursor read in the next call is the
                // one this call left. It is already snapped, hence no snapping there.
                edits->setSampleEditCursor(*view.engine, view.address, view.zoneIndex, toInt(frame), snap);
                // The new selection grows from the pressed (snapped) frame,
                // not from the sample's start.
                edits->setSampleSelectionStart(*view.engine, view.address, view.zoneIndex, state.editCursor, false);
                edits->setSampleSelectionLength(*view.engine, view.address, view.zoneIndex, 0, false);
            }
            // Pressed past the sample's end, the cursor sits on the end: the
            // drag is measured from there, so the new edge follows the mouse.
            if (frame > view.frames())
                pressX_ = rect().left + contentLeft + pixelOfFrame(state.editCursor, view.zoom());
            invalidate();
        }
        captureMouse();
        notify(code, data, kChanging);
        return true;
    }
    case QV::UIA::kMouseMoveEvent:
        if (data && handleMove(*reinterpret_cast<const QV::UIA::MouseEventData*>(data), data))
            return true;
        break;
    case QV::QGL::kValueChangedEvent:
        // Cleared before the mouse is released, so a capture loss raised by the release finds no
        // drag to end.
        mode_ = kNone;
        if (hasCapture())
            releaseMouse();
        notify(code, data, kChanging);
        return true;
    default:
        break;
    }
    return Control::handleEvent(code, data);
}

void SelectionCtrl::draw(QV::UIA::Picture& picture)
{
    const SampleView view = lookUpSampleView(binding);
    if (!view.zone)
        return;
    Rect selection;
    if (selectionRect(view, selection))
        picture.fillRect(selection.left, selection.top, selection.right - selection.left, height(), fillColour);
    const BZoneEditorState& state = view.zone->editorState;
    // The cursor line stands in for the selection only while that is empty.
    if (state.selectionLength < 1)
        picture.drawVerticalLine(rect().left + contentLeft + pixelOfFrame(state.editCursor, view.zoom()), rect().top, height(),
                                 cursorColour);
    Control::draw(picture);
}

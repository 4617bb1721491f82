/*
 * Lets the user choose a part of 0..1 by dragging either edge of a filled strip. A press hit-tests
 * the two edges and stores the result as the drag mode; moves then write start_ or end_ from the
 * mouse position until endDrag clears the mode. Painting and hit testing derive the edges from the
 * same two fractions, so both must round in the same way.
 */
#include "ui/controls/range_control.h"

#include "ui/controls/control_cursor.h"

#include "app/cursor_kinds.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <new>

namespace {

constexpr int32_t kResizeWestEastCursor = 5;

} // namespace

QV::QGL::Control* RangeControl::create()
{
    return new (std::nothrow) RangeControl;
}

void RangeControl::setColour(uint32_t colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    invalidate();
}

void RangeControl::setRange(float start, float end)
{
    if (start == start_ && end == end_)
        return;
    start_ = start;
    end_ = end;
    invalidate();
}

int32_t RangeControl::stripLeft() const noexcept
{
    return rect().left + int32_t(float(width()) * start_);
}

// The right edge is measured back from the control's right side, so an end of 1 meets it exactly
// whatever the rounding. With left 0, width 200, start 0 and end 0.25 the offset is −150, which
// puts the edge at 50 and makes the strip 50 wide.
int32_t RangeControl::stripWidth() const noexcept
{
    return int32_t((end_ - 1.0f) * float(width())) + rect().right - stripLeft();
}

int32_t RangeControl::hitTest(int32_t x, int32_t y) const noexcept
{
    if (y < rect().top || y >= rect().bottom)
        return kNoHandle;
    const int32_t w = width();
    const int64_t s = int64_t(rect().left) + int32_t(float(w) * start_);
    const int64_t e = int64_t(rect().right) + int32_t((end_ - 1.0f) * float(w));
    int64_t startLeft = s - kHandleHalfWidth;
    int64_t startRight = s + kHandleHalfWidth;
    int64_t endLeft = e - kHandleHalfWidth;
    int64_t endRight = e + kHandleHalfWidth;
    // Overlapping zones move apart a pixel each until they no longer do.
    if (startRight > endLeft) {
        // Half the overlap, rounded up, goes to each side. Edges at 100 and 103 give zones 94..106
        // and 97..109, which overlap by 9; 5 steps make them 89..101 and 102..114. The right
        // bounds are exclusive, so pixel 101 then belongs to neither.
        const int64_t steps = (startRight - endLeft + 1) / 2;
        startLeft -= steps;
        startRight -= steps;
        endLeft += steps;
        endRight += steps;
    }
    if (x >= startLeft && x < startRight)
        return kStartHandle;
    if (x >= endLeft && x < endRight)
        return kEndHandle;
    return kNoHandle;
}

void RangeControl::endDrag()
{
    releaseMouse();
    dragMode_ = kNoHandle;
    pressX_ = 0;
}

bool RangeControl::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kValueChangedEvent) {
        endDrag();
        return true;
    }
    if (code == QV::UIA::kCaptureLostEvent) {
        // A menu or a dialog took the mouse: the handle stays where the
        // drag left it, as at a release.
        endDrag();
        return false;
    }
    // The two events above read no record, so they are handled before this test; the mouse events
    // below dereference it.
    if (!data)
        return false;
    if (code == QV::UIA::kMouseButtonEvent) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        const bool down = mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick;
        if (mouse.button == QV::UIA::MouseButton::Left && down) {
            // A press away from both handles also takes the mouse, but leaves the mode at
            // kNoHandle, so the moves change only the cursor.
            captureMouse();
            dragMode_ = hitTest(mouse.x, mouse.y);
            pressX_ = mouse.x;
            return true;
        }
        if (mouse.action == QV::UIA::kMouseRelease &&
            (mouse.button == QV::UIA::MouseButton::Left || mouse.button == QV::UIA::MouseButton::Right)) {
            endDrag();
            return true;
        }
        return mouse.button == QV::UIA::MouseButton::Right && down;
    }
    if (code != QV::UIA::kMouseMoveEvent)
        return false;
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
    // At least 1, so that a control without width does not divide by zero.
    const float w = float(std::max(width(), 1));
    if (dragMode_ == kNoHandle) {
        showControlCursor(*this, hitTest(mouse.x, mouse.y) != kNoHandle ? kResizeWestEastCursor : kArrowCursor);
        return true;
    }
    showControlCursor(*this, kResizeWestEastCursor);
    if (dragMode_ == kStartHandle) {
        start_ = std::max(float(mouse.x - rect().left) / w, 0.0f);
        // The dragged edge stops at the gap and the other one stays put: with an end of 0.25, a
        // mouse position of 0.3 gives a start of 0.24.
        if (start_ > end_ - kMinimumGap)
            start_ = end_ - kMinimumGap;
    } else {
        end_ = std::min(1.0f - float(rect().right - mouse.x) / w, 1.0f);
        if (end_ < start_ + kMinimumGap)
            end_ = start_ + kMinimumGap;
    }
    invalidate();
    return true;
}

void RangeControl::draw(QV::UIA::Picture& picture)
{
    picture.fillRect(stripLeft(), rect().top, stripWidth(), height(), colour_);
}

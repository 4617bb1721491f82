/*
 * Implements two controls laid over or showing a waveform: one draws an envelope with a draggable
 * marker, the other sets a value by the distance of two mirrored lines from its top and bottom
 * edges. Both capture the mouse for a drag and report to their listeners with a WaveNotice sent as
 * kValueChangedEvent. The waveform display reports once, when the drag ends, while the overlay
 * reports each captured move and then the end. In the overlay a drag can start only from the
 * hovering state, which a mouse move over a line sets.
 */
#include "ui/controls/simple_wave_display.h"

#include "ui/controls/control_cursor.h"
#include "ui/controls/graph_drawing.h"
#include "ui/controls/sample_view.h"

#include "app/cursor_kinds.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace {

using QV::QGL::Rect;


} // namespace

// --- SimpleWaveFormDisplay --------------------------------------------------------------

QV::QGL::Control* SimpleWaveFormDisplay::create() { return new (std::nothrow) SimpleWaveFormDisplay; }

SimpleWaveFormDisplay::~SimpleWaveFormDisplay() = default;

// Repaints only when setControlFont() reports true.
void SimpleWaveFormDisplay::setFontId(int32_t id)
{
    if (setControlFont(*this, font_, id))
        invalidate();
}

void SimpleWaveFormDisplay::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    attachControlFont(form, font_);
}

// Undoes attach() in reverse order: the font goes while the base control is still attached.
void SimpleWaveFormDisplay::detach()
{
    detachControlFont(*this, font_);
    Control::detach();
}

void SimpleWaveFormDisplay::setRect(const QV::QGL::Rect& rect)
{
    // Compared before the base call, while width() still gives the old width. A missing envelope
    // counts as resized, so an allocation that failed is tried again at the next call.
    const bool resized = rect.right - rect.left != width() || !envelope_;
    Control::setRect(rect);
    if (!resized)
        return;
    // Two floats per pixel column, 600 for a width of 300, all zero, which draws as a flat line. A
    // new width drops the old contents; a move or a new height keeps them. When the allocation
    // fails the pointer stays null and draw() skips the wave.
    envelope_.reset();
    if (width() > 0)
        envelope_.reset(new (std::nothrow) float[std::size_t(width()) * 2]());
}

// Rounds to the nearest pixel: left 10, width 200 and position 0.25 give 60. A negative position
// means no marker, which callers test for themselves.
int32_t SimpleWaveFormDisplay::markerX() const noexcept
{
    return rect().left + truncatedToInt(double(width()) * double(markerPosition) + 0.5);
}

bool SimpleWaveFormDisplay::handleEvent(int32_t code, intptr_t data)
{
    bool handled = false;
    switch (code) {
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button != QV::UIA::MouseButton::Left)
            break;
        if (mouse.action == QV::UIA::kMouseRelease) {
            if (hasCapture()) {
                releaseMouse();
                handled = true;
            }
            // Only marks the change; the notice goes out at the end of the function, after the
            // switch.
            if (dragging_) {
                dragging_ = false;
                changed_ = true;
            }
            break;
        }
        const int32_t m = markerX();
        // The marker can be grabbed over the control's full height, not only at its tag. A
        // negative position leaves nothing to grab.
        if (markerPosition >= 0.0f && mouse.x >= m - kGrabHalfWidth && mouse.x < m + kGrabHalfWidth &&
            mouse.y >= rect().top && mouse.y < rect().bottom) {
            captureMouse();
            dragging_ = true;
            handled = true;
        }
        break;
    }
    case QV::UIA::kMouseMoveEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        const int32_t m = markerX();
        if (dragging_) {
            // Left 10, width 200 and mouse x 60 give 0.25. Beyond either side the marker stops at
            // 0 or 1, and the width test avoids a division by zero.
            markerPosition = width() > 0 ? std::clamp(float(mouse.x - rect().left) / float(width()), 0.0f, 1.0f) : 0.0f;
            showControlCursor(*this, kHorizontalResizeCursor);
            invalidate();
            handled = true;
        } else {
            // Hovering only changes the cursor; the move stays unhandled and still goes to the
            // base control.
            const bool over = markerPosition >= 0.0f && mouse.x >= m - kGrabHalfWidth && mouse.x < m + kGrabHalfWidth;
            showControlCursor(*this, over ? kHorizontalResizeCursor : kArrowCursor);
        }
        break;
    }
    case QV::QGL::kValueChangedEvent:
        if (hasCapture())
            releaseMouse();
        // Drops the drag without setting changed_, so the closing notice is not sent for it.
        dragging_ = false;
        break;
    case QV::UIA::kCaptureLostEvent:
        // A menu or a dialog took the mouse: the marker stays where it was
        // dragged and is noticed as at a release.
        if (dragging_) {
            // Cleared before the listeners run, so an event they cause does not find the drag
            // still active.
            dragging_ = false;
            WaveNotice notice{QV::UIA::kMouseButtonEvent, 0, 0, 0, 0, 0};
            notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
        }
        return false;
    default:
        break;
    }
    if (!handled)
        handled = Control::handleEvent(code, data);
    if (changed_) {
        // Reset before notifying, so an event handled from inside a listener does not send the
        // notice again.
        changed_ = false;
        WaveNotice notice{code, data, 0, 0, 0, 0};
        notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
    return handled;
}

void SimpleWaveFormDisplay::draw(QV::UIA::Picture& picture)
{
    const Rect& r = rect();
    const int32_t centre = truncatedToInt(double(r.top) + double(height()) * 0.5);
    picture.drawHorizontalLine(r.left, centre, width(), kCentreColour);
    const double half = double(height()) * 0.5;
    if (const float* pairs = envelope_.get()) {
        int32_t previousTop = 0;
        int32_t previousBottom = 0;
        for (int32_t x = r.left; x < r.right; ++x) {
            const float* pair = pairs + std::size_t(x - r.left) * 2;
            // Values count upwards from the centre line: with top 0 and height 100, a pair of 0.5
            // and -0.5 spans rows 25 to 75. The swap below makes the order within a pair
            // irrelevant.
            int32_t y1 = centre - truncatedToInt(half * double(pair[0]));
            int32_t y2 = centre - truncatedToInt(half * double(pair[1]));
            if (y1 > y2)
                std::swap(y1, y2);
            picture.drawVerticalLine(x, y1, std::max(y2 - y1, 1), waveColour);
            // Bridges the gap between columns that do not overlap: if the last one ended at row 30
            // and this one starts at 40, a line joins the two. The first column has no
            // predecessor.
            if (x > r.left) {
                if (previousBottom < y1)
                    picture.drawLine(x - 1, previousBottom, x, y1, waveColour);
                if (y2 < previousTop)
                    picture.drawLine(x - 1, previousTop, x, y2, waveColour);
            }
            previousTop = y1;
            previousBottom = y2;
        }
    }
    if (markerPosition < 0.0f)
        return;
    const int32_t m = markerX();
    // The tag covers m - 14 to m + 20; the two shorter lines beside it, one row in at top and
    // bottom, give it rounded corners.
    picture.fillRect(m - 14, r.top, 35, 9, kMarkerColour);
    picture.drawVerticalLine(m - 15, r.top + 1, 7, kMarkerColour);
    picture.drawVerticalLine(m + 21, r.top + 1, 7, kMarkerColour);
    // Without a font the tag stays blank.
    if (const QV::QGL::Font* font = font_.get()) {
        font->drawText(picture, m - 11, r.top - 2, 14, 10, "er");
        font->drawText(picture, m + 5, r.top - 2, 22, 10, "tail");
    }
    // Every second row only, which makes a dotted line.
    for (int32_t y = r.top; y < r.bottom; y += 2)
        picture.drawHorizontalLine(m, y, 1, kMarkerLineColour);
}

// --- SliceSensOverlay -------------------------------------------------------------------

QV::QGL::Control* SliceSensOverlay::create() { return new (std::nothrow) SliceSensOverlay; }

SliceSensOverlay::SliceSensOverlay()
{
    setVisible(false);
    setEnabled(false);
}

// Hides and disables again after the base has read the resource, whatever state that left, and
// even if the read failed.
bool SliceSensOverlay::readResource(QV::GP::Stream& stream)
{
    const bool read = Control::readResource(stream);
    setVisible(false);
    setEnabled(false);
    return read;
}

void SliceSensOverlay::setLargestDistance(int32_t pixels) noexcept
{
    // At half the height the two lines meet; the limit keeps them from crossing. draw() applies it
    // again to the height of the moment.
    const int32_t largest = std::min(pixels, height() / 2);
    if (largest == largest_)
        return;
    largest_ = largest;
    // The lines keep showing the value at the new scale.
    placeLines();
}

void SliceSensOverlay::placeLines()
{
    const float span = maximum - minimum;
    // The minimum puts the lines on the edges, the maximum at the largest distance: in a range of
    // 0 to 1, value 0.5 with largest 40 gives 20. An empty range gives 0 instead of dividing by
    // zero.
    distance_ = span != 0.0f ? int32_t(std::floor((value_ - minimum) / span * float(largest_))) : 0;
    invalidate();
}

// Sends no notice. Set minimum and maximum first: the clamp needs them in order, and an unchanged
// value returns before the lines are placed again.
void SliceSensOverlay::setValue(float value)
{
    if (value == value_)
        return;
    value_ = std::clamp(value, minimum, maximum);
    placeLines();
}

// Besides answering, it records the line found in line_, which a following drag relies on. Both
// bands reach inwards from their line, and the top line wins where they overlap.
bool SliceSensOverlay::hitTest(int32_t y)
{
    const int32_t top = rect().top + distance_;
    const int32_t bottom = rect().bottom - distance_;
    if (y >= top && y <= top + grabBand + inset)
        line_ = kTopLine;
    else if (y >= bottom - grabBand - inset && y <= bottom)
        line_ = kBottomLine;
    else
        line_ = kNoLine;
    return line_ != kNoLine;
}

void SliceSensOverlay::toIdle()
{
    // Repaints only on a real change of state; colour and cursor are reset in either case.
    if (state_ != kIdle)
        invalidate();
    lineColour = kLineColour;
    showControlCursor(*this, kArrowCursor);
    state_ = kIdle;
}

void SliceSensOverlay::notify(int32_t code, intptr_t event)
{
    WaveNotice notice{code, event, 0, 0, 0, 0};
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

bool SliceSensOverlay::handleEvent(int32_t code, intptr_t data)
{
    // Comes before the enabled test, so a drag also ends when the overlay was disabled during it.
    if (code == QV::UIA::kCaptureLostEvent && state_ == kDragging) {
        // A menu or a dialog took the mouse: the value the line reached is
        // noticed final, as the release would notice it.
        toIdle();
        notify(QV::UIA::kMouseButtonEvent, 0);
        return false;
    }
    if (!isEnabled())
        return Control::handleEvent(code, data);
    switch (code) {
    case QV::UIA::kMouseMoveEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        if (!hasCapture()) {
            if (hitTest(mouse.y)) {
                if (state_ != kHovering)
                    invalidate();
                lineColour = kLineColour;
                showControlCursor(*this, kVerticalResizeCursor);
                state_ = kHovering;
                return true;
            }
            if (state_ == kHovering)
                toIdle();
            break;
        }
        const int32_t dy = mouse.y - rect().top;
        // Both lines share one distance, so dragging either moves the other in mirror image. On
        // the bottom line it counts from the lower edge: height 200, largest 80 and dy 150 give
        // 50.
        if (line_ == kTopLine)
            distance_ = dy <= 0 ? 0 : std::min(dy, largest_);
        else
            distance_ = dy >= height() ? 0 : std::min(largest_, height() - dy);
        // The ends are assigned outright, so they are reached without rounding error, and a
        // largest distance of 0 never becomes a divisor. In between, distance 50 of 80 in a range
        // of 0 to 1 gives 0.625.
        if (distance_ <= 0 || largest_ <= 0)
            value_ = minimum;
        else if (distance_ >= largest_)
            value_ = maximum;
        else
            value_ = minimum + float(distance_) / float(largest_) * (maximum - minimum);
        invalidate();
        notify(code, data);
        return true;
    }
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button != QV::UIA::MouseButton::Left)
            break;
        // The press is not hit-tested: the hovering state and line_ from the last move decide
        // whether and which line is dragged.
        if (mouse.action != QV::UIA::kMouseRelease && state_ == kHovering) {
            invalidate();
            captureMouse();
            pressY_ = mouse.y;
            showControlCursor(*this, kVerticalResizeCursor);
            state_ = kDragging;
            lineColour = kDraggedLineColour;
            return true;
        }
        if (mouse.action == QV::UIA::kMouseRelease && hasCapture()) {
            // Idle before the mouse is released, so a capture loss raised by the release does not
            // send a second final notice.
            toIdle();
            releaseMouse();
            notify(code, data);
            return true;
        }
        break;
    }
    case QV::UIA::kMouseLeaveEvent:
        if (!hasCapture() && line_ == kNoLine)
            toIdle();
        break;
    case QV::QGL::kValueChangedEvent:
        if (hasCapture())
            releaseMouse();
        break;
    default:
        break;
    }
    return Control::handleEvent(code, data);
}

void SliceSensOverlay::draw(QV::UIA::Picture& picture)
{
    if (!isVisible())
        return;
    const Rect& r = rect();
    const int32_t distance = std::min(distance_, height() / 2);
    // One pixel in three, giving dotted lines. The rectangle's bottom is exclusive, hence the
    // extra 1 for the lower line.
    for (int32_t x = r.left; x < r.right; x += 3) {
        picture.drawHorizontalLine(x, r.top + distance, 1, lineColour);
        picture.drawHorizontalLine(x, r.bottom - distance - 1, 1, lineColour);
    }
    // Shades the area between the lines during a drag: with top 0, height 100, distance 20 and an
    // inset of 2, rows 22 to 79.
    if (state_ == kDragging)
        picture.fillRect(r.left, r.top + distance + inset, width(), height() - 2 * distance - inset, shadeColour);
}

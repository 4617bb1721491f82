/*
 * Two mouse controls for a sample display. SampleBoundary drags the start or end of a zone's
 * sample: the press records the value and mouse position, moves send live edits computed from
 * them, and the release or a lost capture stores the last value as final. RubberBandZoom draws a
 * selection rectangle and reports it when the button comes up; it does no zooming itself, but
 * keeps a stack of rectangles for its owner. Both tell their listeners through the value-changed
 * event, with a WaveNotice where a gesture is reported.
 */
#include "ui/controls/sample_boundary.h"

#include "ui/controls/control_cursor.h"

#include "app/cursor_kinds.h"
#include "app/module.h"

#include "engine/model/zone.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

using QV::QGL::Rect;


} // namespace

// --- SampleBoundary ---------------------------------------------------------------------

QV::QGL::Control* SampleBoundary::create() { return new (std::nothrow) SampleBoundary; }

SampleBoundary::~SampleBoundary() = default;

// A null panel is ignored, so an owner once set can be replaced but not cleared.
void SampleBoundary::setOwner(Module* panel) noexcept
{
    if (panel)
        owner_ = panel;
}

void SampleBoundary::detach()
{
    if (form())
        picture_.release(form()->pictureManager());
    Control::detach();
}

// Looked up again for each use instead of being kept, so a drag works on the zone as it is now.
// Without an owner the view is a default one, and callers test ready() before they use the zone.
SampleView SampleBoundary::view() const
{
    if (!owner_)
        return {};
    return lookUpSampleView(owner_->engine(), owner_->instrumentAddress());
}

// The notice lives on the stack, so listeners may use the pointer only during the call.
void SampleBoundary::notifyPress(int32_t code, intptr_t event)
{
    WaveNotice notice{code, event, 0, 0, 0, 0};
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

// A live call computes current_ from the mouse distance; a final one ignores x and factor and
// sends current_ again, so what is stored is what the last move showed. Only the final call
// reports instrumentChanged, which keeps it to one per drag.
void SampleBoundary::apply(int32_t x, float factor, bool live, bool snap)
{
    const SampleView zone = view();
    SampleEditOps* edits = ops();
    if (!edits || !zone.ready())
        return;
    if (live) {
        // The distance counts from the press, not from the last move, so rounding does not add up
        // and going back to the press position restores the value. The factor therefore applies to
        // the whole distance, also when Shift changes during the drag.
        const double delta = double(x - pressX_) * (double(zone.zoom()) * double(factor));
        const int64_t frames = int64_t(std::clamp(std::trunc(delta), -4.0e9, 4.0e9));
        // The start is a frame position, the end an offset from the sample's length. At zoom 50,
        // 10 pixels to the left are −500 frames: a start of 1000 becomes 500, and in a sample of
        // 44100 frames an end of −100, held as 44000 at the press, becomes −600.
        const int64_t value = which == kStart ? std::max<int64_t>(atPress_ + frames, 0)
                                              : int64_t(atPress_) + frames - zone.frames();
        current_ = int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    }
    if (which == kStart)
        edits->setSampleStart(*zone.engine, zone.address, zone.zoneIndex, current_, live, snap);
    else
        edits->setSampleEnd(*zone.engine, zone.address, zone.zoneIndex, current_, live, snap);
    if (!live)
        edits->instrumentChanged(*zone.engine, zone.address, which == kStart ? kStartChanged : kEndChanged,
                                 zone.zoneIndex, 0);
}

bool SampleBoundary::handleEvent(int32_t code, intptr_t data)
{
    // Tested before the enabled state, so a drag is also closed properly if the control was
    // disabled while it ran.
    if (code == QV::UIA::kCaptureLostEvent && pressX_ >= 0) {
        // The release will not come: the value the last move sent is
        // stored final, as that release would have stored it.
        apply(pressX_, 1.0f, false, !lastFine_);
        showControlCursor(*this, kArrowCursor);
        invalidate();
        atPress_ = -1;
        pressX_ = -1;
        notifyPress(code, 0);
        return false;
    }
    if (!isEnabled())
        return Control::handleEvent(code, data);
    const int32_t stripTop = rect().bottom - kHandleRows;
    switch (code) {
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button != QV::UIA::MouseButton::Left)
            break;
        if (mouse.action != QV::UIA::kMouseRelease) {
            atPress_ = -1;
            pressX_ = -1;
            const SampleView zone = view();
            // Only the handle strip at the bottom takes a press; one higher up goes on to the base
            // class.
            if (mouse.y <= stripTop || !zone.ready())
                break;
            atPress_ = which == kStart ? zone.zone->sampleStart : zone.frames() + zone.zone->sampleEnd;
            // Set at the press too, so a click without a move stores the value it found. For the
            // end this is the offset itself, while atPress_ holds the position from the sample's
            // beginning.
            current_ = which == kStart ? atPress_ : zone.zone->sampleEnd;
            pressX_ = mouse.x;
            lastFine_ = shiftHeld(mouse.modifiers);
            captureMouse();
            notifyPress(code, data);
            return true;
        }
        if (isDragging()) {
            const bool fine = shiftHeld(mouse.modifiers);
            // The release sends the value the last move sent, as final.
            apply(mouse.x, fine ? kFineFactor : 1.0f, false, !fine);
            showControlCursor(*this, kArrowCursor);
            invalidate();
            // The drag is marked as over before the mouse is released, so a capture-lost event
            // that follows finds no drag and does not store the value a second time.
            atPress_ = -1;
            pressX_ = -1;
            notifyPress(code, data);
            releaseMouse();
            return true;
        }
        atPress_ = -1;
        pressX_ = -1;
        break;
    }
    case QV::UIA::kMouseMoveEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        if (isDragging()) {
            const bool fine = shiftHeld(mouse.modifiers);
            // Kept because a capture-lost event brings no modifier keys, yet its final edit must
            // snap, or not, as the last move did.
            lastFine_ = fine;
            apply(mouse.x, fine ? kFineFactor : 1.0f, true, !fine);
            showControlCursor(*this, kEdgeCursor);
            invalidate();
            // Moves pass 0 instead of a notice, so listeners must test the data before reading it.
            notifyListeners(QV::QGL::kValueChangedEvent, 0);
            return true;
        }
        if (mouse.y > stripTop) {
            showControlCursor(*this, kEdgeCursor);
            notifyListeners(QV::QGL::kValueChangedEvent, 0);
            return true;
        }
        break;
    }
    case QV::QGL::kValueChangedEvent:
        if (hasCapture())
            releaseMouse();
        break;
    default:
        break;
    }
    return Control::handleEvent(code, data);
}

void SampleBoundary::draw(QV::UIA::Picture& picture)
{
    if (!isVisible())
        return;
    const Rect& r = rect();
    const bool enabled = isEnabled();
    const bool start = which == kStart;
    const uint32_t colour = !enabled ? kDisabledColour : start ? kStartColour : kEndColour;
    const int32_t id = start ? (enabled ? kStartPicture : kDisabledStartPicture)
                             : (enabled ? kEndPicture : kDisabledEndPicture);
    // Chosen at each draw, so the handle follows the enabled state. If no picture is available,
    // the line alone marks the boundary.
    if (form())
        picture_.set(id, form()->pictureManager(), form()->sizeVariant());
    picture.drawVerticalLine(start ? r.left : r.right - 1, r.top, height(), colour);
    if (const QV::UIA::Picture* handle = picture_.get())
        QV::UIA::copyPicture(picture, start ? r.left + 1 : r.left, r.bottom - kHandleRows, *handle, 0);
}

// --- RubberBandZoom ---------------------------------------------------------------------

QV::QGL::Control* RubberBandZoom::create() { return new (std::nothrow) RubberBandZoom; }

int32_t RubberBandZoom::pushZoom(const Rect& rect)
{
    history_.push_back(rect);
    return 0;
}

// On an empty stack the result is −1 and `out` is left as it was.
int32_t RubberBandZoom::popZoom(Rect& out)
{
    if (history_.empty())
        return -1;
    out = history_.back();
    history_.pop_back();
    return 0;
}

// The press point stays fixed and the corners are sorted, so the band can be drawn in any
// direction: from (50, 40) to (20, 90) it is 20, 40, 50, 90. A mouse outside the control counts as
// on its edge. False means that no band is open.
bool RubberBandZoom::updateBand(int32_t x, int32_t y)
{
    if (!bandOpen())
        return false;
    const Rect& r = rect();
    x = std::clamp(x, r.left, r.right);
    y = std::clamp(y, r.top, r.bottom);
    band_ = {std::min(startX_, x), std::min(startY_, y), std::max(startX_, x), std::max(startY_, y)};
    invalidate();
    return true;
}

// Closes the band by resetting its start point, but leaves band_ alone, so the rectangle is still
// there when the release notifies the listeners afterwards.
void RubberBandZoom::endBand()
{
    if (hasCapture())
        releaseMouse();
    if (bandOpen()) {
        startX_ = -1;
        startY_ = -1;
        invalidate();
    }
    if (!zoomMode_)
        showControlCursor(*this, kArrowCursor);
}

bool RubberBandZoom::handleEvent(int32_t code, intptr_t data)
{
    if (!isEnabled())
        return Control::handleEvent(code, data);
    switch (code) {
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button != QV::UIA::MouseButton::Left)
            break;
        if (mouse.action != QV::UIA::kMouseRelease) {
            // Outside zoom mode a band needs Alt; other presses are left to the base class.
            if ((mouse.modifiers & QV::UIA::KeyCode::ModAlt) == 0 && !zoomMode_)
                break;
            startX_ = mouse.x;
            startY_ = mouse.y;
            band_ = {mouse.x, mouse.y, mouse.x, mouse.y};
            showControlCursor(*this, kZoomCursor);
            captureMouse();
            invalidate();
            return true;
        }
        // Must come before endBand, since it takes the last mouse position only while the band is
        // open. A click without a move also completes, with an empty band.
        const bool completed = updateBand(mouse.x, mouse.y);
        endBand();
        if (completed) {
            WaveNotice notice{code, data, 0, 0, 0, 0};
            notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
            return true;
        }
        break;
    }
    case QV::UIA::kMouseMoveEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        if (updateBand(mouse.x, mouse.y))
            return true;
        if (zoomMode_) {
            showControlCursor(*this, kZoomCursor);
            return true;
        }
        break;
    }
    case QV::UIA::kMouseEnterEvent:
        if (zoomMode_)
            showControlCursor(*this, kZoomCursor);
        break;
    case QV::QGL::kValueChangedEvent:
        // Drops an open band without reporting it.
        endBand();
        break;
    default:
        break;
    }
    return Control::handleEvent(code, data);
}

void RubberBandZoom::draw(QV::UIA::Picture& picture)
{
    if (!bandOpen())
        return;
    Rect shown = band_;
    // Only the painted copy is stretched; band_ keeps the rows the mouse covered.
    if (fullHeight_) {
        shown.top = rect().top;
        shown.bottom = rect().bottom;
    }
    shown.intersect(picture.clipRect());
    if (!shown.isEmpty())
        picture.fillRect(shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top, bandColour);
}

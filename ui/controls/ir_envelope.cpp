/*
 * Shows an eight-point envelope as a plot with handles that the mouse can drag. The times and
 * levels are the data, and the plot's values are made from them again at each draw. A press on a
 * handle captures the mouse, moves rewrite that point, and a release or a lost capture sets a flag
 * that the same handleEvent call turns into one notification. The cross-fade display adds only a
 * note that its rectangle changed.
 */
#include "ui/controls/ir_envelope.h"

#include "ui/controls/graph_drawing.h"

#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <new>

using QV::QGL::Rect;
using QV::UIA::MouseButtonEventData;
using QV::UIA::MouseEventData;

// --- IREnvelope -----------------------------------------------------------------------------------------

QV::QGL::Control* IREnvelope::create() { return new (std::nothrow) IREnvelope; }

IREnvelope::IREnvelope()
{
    fillColour = kFillColour;
    lineColour = kHandleColour;
    // A decay towards 1/6: 1/6 + 5/6 × 2^-k, at k/8 of the width.
    for (int32_t k = 0; k < kPoints; ++k) {
        // k = 0 gives 1, k = 1 gives about 0.583 and k = 7 about 0.173.
        levels[std::size_t(k)] = float(1.0 / 6.0 + 5.0 / 6.0 * std::ldexp(1.0, -k));
        // Dividing by kPoints starts the last point at 7/8; the first drag move puts it at 1.
        times[std::size_t(k)] = float(k) / float(kPoints);
    }
}

IREnvelope::~IREnvelope() = default;

Rect IREnvelope::handleRect(int32_t k) const noexcept
{
    const Rect& r = rect();
    const double w = width();
    const double h = height();
    // An index outside 0 .. 7 reads the nearest end point instead of running past the arrays.
    const std::size_t i = std::size_t(std::clamp(k, 0, kPoints - 1));
    const int64_t centre = int64_t(r.left) + saturatingTrunc(w * times[i] + 0.5);
    int64_t left = centre - 3;
    // The level's 0.98 leaves a margin at the top. With top 0 and height 100, level 1 gives −(−2)
    // − 3 = −1, which the limits below raise to 0; level 0 gives 97, cut to 94.
    int64_t top = int64_t(r.top) - saturatingTrunc((double(levels[i]) * 0.98 - 1.0) * h) - 3;
    // The right and bottom limits are applied first, so the left and top edges win in a control
    // smaller than 6 pixels.
    left = std::max<int64_t>(std::min<int64_t>(left, int64_t(r.right) - 6), r.left);
    top = std::max<int64_t>(std::min<int64_t>(top, int64_t(r.bottom) - 6), r.top);
    return {int32_t(left), int32_t(top), int32_t(left + 6), int32_t(top + 6)};
}

void IREnvelope::rebuildValues()
{
    const int64_t subSamples = int64_t(width()) * kSubSamples;
    int32_t index = 0;
    for (int32_t k = 0; k + 1 < kPoints; ++k) {
        const float from = levels[std::size_t(k)];
        const float to = levels[std::size_t(k + 1)];
        // Each segment gets sub-samples in proportion to its time span: 800 in all and a span of
        // 1/8 make 100. Two points at the same time make n = 0, so the loop is skipped and s / n
        // never divides by zero.
        const int64_t n =
            saturatingTrunc((double(times[std::size_t(k + 1)]) - times[std::size_t(k)]) * double(subSamples) + 0.5);
        for (int64_t s = 0; s < n && index < valueCount(); ++s, ++index)
            setValue(index, float(from + (double(to) - from) * double(s) / double(n)), false);
    }
}

void IREnvelope::draw(QV::UIA::Picture& picture)
{
    rebuildValues();
    drawPlot(picture);
    for (int32_t k = 0; k < kPoints; ++k) {
        const Rect h = handleRect(k);
        // Rows of 4 pixels above and below a block of 6 × 4 give a square with its corners cut.
        picture.drawHorizontalLine(h.left + 1, h.top, 4, handleColour);
        picture.drawHorizontalLine(h.left + 1, h.bottom - 1, 4, handleColour);
        picture.fillRect(h.left, h.top + 1, 6, 4, handleColour);
    }
}

bool IREnvelope::handleEvent(int32_t code, intptr_t data)
{
    bool handled = false;
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const MouseButtonEventData*>(data);
        if (mouse.button == 1 && mouse.action == QV::UIA::kMousePress) {
            // The first hit wins, so of overlapping handles the one with the lowest index is
            // taken. A press beside them all stays unhandled.
            for (int32_t k = 0; k < kPoints; ++k) {
                const Rect h = handleRect(k);
                if (mouse.x >= h.left && mouse.x < h.right && mouse.y >= h.top && mouse.y < h.bottom) {
                    dragged_ = k;
                    pressX_ = mouse.x;
                    pressY_ = mouse.y;
                    captureMouse();
                    handled = true;
                    break;
                }
            }
        } else if (mouse.button == 1 && mouse.action == QV::UIA::kMouseRelease) {
            releaseMouse();
            // A release without a drag is handled but reports nothing.
            if (dragged_ >= 0)
                changed_ = true;
            dragged_ = -1;
            handled = true;
        }
    } else if (code == QV::UIA::kMouseMoveEvent && data && dragged_ >= 0 && width() > 0 && height() > 0) {
        const auto& mouse = *reinterpret_cast<const MouseEventData*>(data);
        const std::size_t k = std::size_t(dragged_);
        const double time = (double(mouse.x) - rect().left) / width();
        // The neighbours bound the time, which keeps the times non-decreasing: between 0.25 and
        // 0.5, a drag to 0.7 stops at 0.5.
        const double lowest = k > 0 ? times[k - 1] : 0.0;
        const double highest = k + 1 < kPoints ? times[k + 1] : 1.0;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        times[k] = float(std::clamp(time, lowest, std::max(lowest, highest)));
        // The end points are pinned after each move, so they change in level only.
        times.front() = 0.0f;
        times.back() = 1.0f;
        levels[k] = float(std::clamp(1.0 - (double(mouse.y) - rect().top) / height(), 0.0, 1.0));
        invalidate();
        handled = true;
    } else if (code == QV::QGL::kValueChangedEvent) {
        releaseMouse();
        dragged_ = -1;
        handled = true;
    } else if (code == QV::UIA::kCaptureLostEvent) {
        // A menu or a dialog took the mouse: the drag ends here and is
        // reported as its release would report it.
        if (dragged_ >= 0)
            changed_ = true;
        dragged_ = -1;
    } else {
        handled = GraphDisplay::handleEvent(code, data);
    }
    if (changed_) {
        // Cleared before the listeners run, so an event they send back in does not report the same
        // drag twice. The notice is a local, so a listener must copy what it wants to keep.
        changed_ = false;
        IREnvelopeNotice notice{code, data};
        notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
    return handled;
}

// --- XFadeGraph ------------------------------------------------------------------------------------------

QV::QGL::Control* XFadeGraph::create() { return new (std::nothrow) XFadeGraph; }

void XFadeGraph::setRect(const Rect& rect)
{
    // Compared before the base class takes the new rectangle; afterwards the two would no longer
    // differ.
    if (!(rect == this->rect()))
        rectangleChanged = true;
    GraphDisplay::setRect(rect);
}

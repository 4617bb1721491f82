/*
 * Edits a breakpoint envelope with the mouse and draws it with its segment curves, loop markers
 * and a time ruler. Points store the time since the previous point, so absolute times come from
 * summing, and two mappings driven by zoom_ and scroll_ turn time and level into pixels and back.
 * A press picks a drag mode, moves then change the points, loop or view, and listeners hear of it
 * through report(). Layout, zoom, scroll and grid changes rebuild the ruler and snap grid, which
 * drawing and snapping read later. The curve is recomputed from the points on each draw, so edits
 * only have to invalidate.
 */
#include "ui/controls/ostrel_envelope_control.h"

#include "ui/controls/graph_drawing.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/window/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

using QV::QGL::Rect;
using QV::UIA::MouseButtonEventData;
using QV::UIA::MouseEventData;

namespace {

// Hit tests compare with a strict less-than, so 5 reaches 4 pixels to either side of the target.
constexpr int32_t kHitRadius = 5;
constexpr int32_t kMarkerHitRadius = 3;
constexpr int32_t kLeftButton = 1;
constexpr int32_t kRightButton = 2;
constexpr int32_t kMiddleButton = 4;
// The ruler's band below the curve, and how far the curve area's bottom
// moves up for it.
constexpr int32_t kRulerBand = 15;

// Right and bottom edges are outside, so an empty rectangle holds no point and a cleared
// rulerArea_ can't be hit. Coordinates are 64-bit so that far off-screen positions can be tested
// before they are narrowed.
bool inside(const Rect& r, int64_t x, int64_t y) noexcept
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The bounds may come in either order, so a range with minimum above maximum still works: 12
// between 10 and 0 gives 10. A NaN value comes out as the lower bound.
float clampBetween(float value, float a, float b) noexcept
{
    return std::max(std::min(a, b), std::min(value, std::max(a, b)));
}

// Rounds up to a multiple of `step`, forgiving the last bits of a quotient
// that should be whole.
double ceilToStep(double value, double step) noexcept { return std::ceil(value / step - 1e-9) * step; }

} // namespace

// Returns null when the allocation fails, so the caller has to check.
QV::QGL::Control* OstrelEnvelopeControl::create() { return new (std::nothrow) OstrelEnvelopeControl; }

OstrelEnvelopeControl::~OstrelEnvelopeControl() = default;

// The font has to be attached before layout(), because the ruler built there measures its label
// widths with it.
void OstrelEnvelopeControl::attach(QV::QGL::Form& form)
{
    GraphDisplay::attach(form);
    attachControlFont(form, font_);
    layout();
}

void OstrelEnvelopeControl::detach()
{
    detachControlFont(*this, font_);
    GraphDisplay::detach();
}

// Label widths decide how many ruler labels fit, so a changed font needs a new ruler and not just
// a repaint.
void OstrelEnvelopeControl::setFontId(int32_t id)
{
    if (setControlFont(*this, font_, id)) {
        rebuildRuler();
        invalidate();
    }
}

int32_t OstrelEnvelopeControl::textWidth(const char* text) const
{
    const QV::QGL::Font* font = font_.get();
    return font ? font->textWidth(std::string_view(text)) : 0;
}

// Derives the curve and ruler areas from the control's rectangle. The areas must be set before
// rebuildRuler(), which takes its width from curveArea_.
void OstrelEnvelopeControl::layout()
{
    const Rect& r = rect();
    curveArea_ = {r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
    if (modeFlags_ & kRulerBelow) {
        curveArea_.bottom = r.bottom - kRulerBand;
        rulerArea_ = {r.left + 6, r.bottom - 11, r.right - 4, r.bottom + 6};
    } else {
        rulerArea_ = {};
    }
    setPlotRect({curveArea_.left, curveArea_.top - 2, curveArea_.right, curveArea_.bottom});
    // fillCurveValues() needs one entry per visible column plus one more and skips a segment that
    // doesn't fit, so this buffer must follow the width of the curve area.
    shape_.assign(std::size_t(std::max(curveArea_.width(), 0)) + 16, 0.0f);
    rebuildRuler();
    invalidate();
}

// --- Panel operations ------------------------------------------------------------------------

bool OstrelEnvelopeControl::beginRefresh() noexcept
{
    // A caller that gets true owns the guard and has to clear editGuard_ when done. Mouse edits
    // hold it across their reports, so a listener that calls back here meanwhile gets false.
    if (editGuard_)
        return false;
    editGuard_ = true;
    return true;
}

// Sums the deltas up to and including the index: deltas 0, 100 and 250 put point 2 at 350. A
// negative index gives 0, so callers may ask for index - 1 at the first point, and an index past
// the end gives the last point's time.
float OstrelEnvelopeControl::pointTime(int32_t index) const noexcept
{
    if (index < 0)
        return 0.0f;
    const int32_t last = std::min(index, pointCount() - 1);
    float time = 0.0f;
    for (int32_t i = 0; i <= last; ++i)
        time += points_[std::size_t(i)].deltaTime;
    return time;
}

// Stretches or shrinks the last delta so that the envelope ends on the last visible column. With
// 201 columns, zoom 2 and scroll 0 the end belongs at 400, so a total of 350 adds 50 to the last
// delta. Fewer than two points are left alone.
void OstrelEnvelopeControl::fitEnd()
{
    if (points_.size() < 2)
        return;
    points_.back().deltaTime += float(curveArea_.width() - 1) * zoom_ + scroll_ - totalTime();
}

// Ignored once maximumPoints_ is reached. From the second point on, fitEnd() overrides the given
// delta of the new last point.
void OstrelEnvelopeControl::appendPoint(const Point& point)
{
    if (pointCount() >= maximumPoints_)
        return;
    points_.push_back(point);
    fitEnd();
    invalidate();
}

// Updates one point without telling listeners, and repaints only if level, time or slope changed.
// The level is clamped to the range in force now, so the range should be set before the points.
void OstrelEnvelopeControl::setPoint(int32_t index, const Point& point)
{
    if (index < 0 || index >= pointCount())
        return;
    Point& p = points_[std::size_t(index)];
    bool changed = false;
    const float level = clampBetween(point.level, levelMinimum_, levelMaximum_);
    if (level != p.level) {
        p.level = level;
        changed = true;
    }
    if (point.deltaTime != p.deltaTime) {
        const float difference = point.deltaTime - p.deltaTime;
        p.deltaTime = point.deltaTime;
        if (modeFlags_ & kFixedEnds) {
            for (int32_t j = index + 1; j < pointCount() - 1; ++j)
                points_[std::size_t(j)].deltaTime -= difference;
            // The last point absorbs what remains, which puts it back on the last visible column.
            fitEnd();
        }
        changed = true;
    }
    if (point.slope != p.slope) {
        p.slope = point.slope;
        changed = true;
    }
    p.locked = point.locked;
    if (changed)
        invalidate();
}

// With merge, the following point takes over the removed delta and later points keep their times:
// removing the middle of 0, 100, 50 leaves 0, 150. Removing the last point has nothing to merge
// into and shortens the envelope.
void OstrelEnvelopeControl::removePoint(int32_t index, bool merge)
{
    if (index < 0 || index >= pointCount())
        return;
    const float delta = points_[std::size_t(index)].deltaTime;
    points_.erase(points_.begin() + index);
    if (merge && index < pointCount())
        points_[std::size_t(index)].deltaTime += delta;
    // Markers behind the removed point move down with their points. A marker on the removed index
    // stays and now names the following point, so an interactive delete calls normalizeLoop()
    // afterwards.
    if (loopStart_ > index)
        --loopStart_;
    if (loopEnd_ > index)
        --loopEnd_;
    // Ends up 0 even when no point is left, so code that uses selected_ still has to check it
    // against the point count.
    selected_ = std::max(std::min(selected_, pointCount() - 1), 0);
    invalidate();
}

// Deltas are stored as given: a caller that wants later points to stay in place must shorten the
// next delta itself first. Markers at or behind the index move up, so they keep naming the same
// points.
void OstrelEnvelopeControl::insertPoint(int32_t index, const Point& point)
{
    if (pointCount() >= maximumPoints_)
        return;
    index = std::clamp(index, 0, pointCount());
    points_.insert(points_.begin() + index, point);
    if (loopStart_ >= index)
        ++loopStart_;
    if (loopEnd_ >= index)
        ++loopEnd_;
    invalidate();
}

// Takes any index. Drawing and hit testing check the pair, so a negative start simply shows no
// loop.
void OstrelEnvelopeControl::setLoopStart(int32_t index)
{
    if (index != loopStart_) {
        loopStart_ = index;
        invalidate();
    }
}

void OstrelEnvelopeControl::setLoopEnd(int32_t index)
{
    if (index != loopEnd_) {
        loopEnd_ = index;
        invalidate();
    }
}

// The ruler needs no rebuild here, because rebuildRuler() prepares the grid spacing whether or not
// snapping is on.
void OstrelEnvelopeControl::setSnap(bool on)
{
    if (on != snap_) {
        snap_ = on;
        invalidate();
    }
}

void OstrelEnvelopeControl::setModeFlags(int32_t flags)
{
    if (flags != modeFlags_) {
        modeFlags_ = flags;
        invalidate();
    }
}

// Limits later additions and mouse deletions; points already present are neither removed nor
// added.
void OstrelEnvelopeControl::setPointLimits(int32_t minimum, int32_t maximum)
{
    minimumPoints_ = minimum;
    maximumPoints_ = maximum;
}

// Stored levels are not clamped again; the range applies to the next edit and to the mapping
// between level and row.
void OstrelEnvelopeControl::setLevelRange(float minimum, float maximum)
{
    levelMinimum_ = minimum;
    levelMaximum_ = maximum;
}

void OstrelEnvelopeControl::setSlopeRange(float minimum, float maximum)
{
    slopeMinimum_ = minimum;
    slopeMaximum_ = maximum;
}

void OstrelEnvelopeControl::setGridLength(float length)
{
    if (length != gridLength_) {
        gridLength_ = length;
        rebuildRuler();
        invalidate();
    }
}

// Zoom is time per pixel, so a larger value shows more of the envelope. NaN keeps the current
// zoom.
void OstrelEnvelopeControl::setZoom(float zoom)
{
    zoom = std::isnan(zoom) ? zoom_ : std::clamp(zoom, kMinimumZoom, kMaximumZoom);
    if (zoom != zoom_) {
        zoom_ = zoom;
        rebuildRuler();
        invalidate();
    }
}

void OstrelEnvelopeControl::setScroll(float time)
{
    time = std::isnan(time) ? scroll_ : std::max(time, 0.0f);
    if (time != scroll_) {
        scroll_ = time;
        rebuildRuler();
        invalidate();
    }
}

void OstrelEnvelopeControl::zoomToFit() { fitView(0, 0); }

// Chooses the zoom that puts the envelope's end on the last column: a total of 400 over 201
// columns gives 2, subject to the zoom limits. The report goes out after both setters, so
// listeners see the finished view, and it goes out even if nothing changed.
void OstrelEnvelopeControl::fitView(int32_t eventCode, intptr_t event)
{
    setZoom(totalTime() / float(curveArea_.width() - 1));
    setScroll(0.0f);
    report(kViewReport, eventCode, event);
}

// --- Mapping ------------------------------------------------------------------------------------

int64_t OstrelEnvelopeControl::xOfTime(double time) const noexcept
{
    return saturatingTrunc(double(curveArea_.left) + (time - scroll_) / zoom_);
}

float OstrelEnvelopeControl::timeOfX(int32_t x) const noexcept
{
    return float(double(x) - curveArea_.left) * zoom_ + scroll_;
}

// The minimum level sits on the bottom row and the maximum on the top row. With top 4, bottom 105
// and a range of 0 to 1, level 0.25 gives 105 - 1 - 25 = 79. An empty level range maps everything
// to the bottom row instead of dividing by zero.
int64_t OstrelEnvelopeControl::yOfLevel(float level) const noexcept
{
    const double span = double(levelMaximum_) - levelMinimum_;
    const double rows = double(curveArea_.bottom) - curveArea_.top - 1;
    const double fraction = span != 0.0 ? (double(level) - levelMinimum_) / span : 0.0;
    return saturatingTrunc(double(curveArea_.bottom) - 1 - rows * fraction);
}

// Inverse of yOfLevel(): row 79 in an area from 4 to 105 gives 25 / 100 = 0.25 for a range of 0 to
// 1. The clamp pins the level to the range when a drag leaves the area.
float OstrelEnvelopeControl::levelOfY(int32_t y) const noexcept
{
    const double rows = double(curveArea_.bottom) - curveArea_.top - 1;
    const double level =
        rows != 0.0 ? (double(curveArea_.bottom) - y - 1) * (double(levelMaximum_) - levelMinimum_) / rows : 0.0;
    return clampBetween(float(level + levelMinimum_), levelMinimum_, levelMaximum_);
}

// Rounds to the nearest grid line by adding half a step before truncating: with a spacing of 50,
// 130 becomes 155 / 50 = 3.1, then 3, then 150. Without a positive spacing the time passes
// unchanged.
float OstrelEnvelopeControl::snapped(float time) const noexcept
{
    if (!snap_ || !(gridSpacing_ > 0.0f))
        return time;
    return float(saturatingTrunc((double(time) + gridSpacing_ / 2.0) / gridSpacing_)) * gridSpacing_;
}

// Turns a slope into the share of the level change reached halfway through the segment. The two
// parabolas mirror each other around 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
double OstrelEnvelopeControl::segmentShape(float slope) noexcept
{
    const double a = slope;
    if (a < 0.49999)
        return 2.0 * a * a;
    if (a > 0.50001)
        return (4.0 - 2.0 * a) * a - 1.0;
    return a;
}

// Exponential curve from 0 at column 0 to 1 at column n that passes through shape at the middle.
// For shape 0.2 the root is 4 and the base 16, so halfway gives (4 - 1) / (16 - 1) = 0.2. An empty
// segment counts as finished.
double OstrelEnvelopeControl::shapeAt(double shape, int32_t i, int32_t n) noexcept
{
    if (n <= 0)
        return 1.0;
    const double u = double(i) / n;
    // Around 0.5 the base approaches 1 and the formula below would become 0 / 0, so the straight
    // line is returned directly.
    if (shape >= 0.49999 && shape < 0.50001)
        return u;
    const double root = 1.0 / shape - 1.0;
    const double base = root * root;
    return (std::pow(base, u) - 1.0) / (base - 1.0);
}

// --- Positions --------------------------------------------------------------------------------------

int32_t OstrelEnvelopeControl::positionCount() const noexcept
{
    return points_.empty() ? 0 : pointCount() + (wrapsStart() ? 1 : 0);
}

// Valid for k from 0 up to positionCount() - 1. When wrapping, k = 0 is the virtual start, which
// refers to the last point, and the others shift by one, so k = 3 is point 2.
OstrelEnvelopeControl::Position OstrelEnvelopeControl::position(int32_t k) const noexcept
{
    Position p;
    if (wrapsStart()) {
        if (k == 0) {
            p.point = pointCount() - 1;
            p.virtualStart = true;
            p.level = points_.back().level;
            return p;
        }
        --k;
    }
    p.point = k;
    p.time = pointTime(k);
    p.level = points_[std::size_t(k)].level;
    return p;
}

// Where positions overlap, the lowest index wins. The result is a position index, which differs
// from the point index when the envelope wraps, so callers convert it with position().
int32_t OstrelEnvelopeControl::positionAt(int32_t x, int32_t y) const noexcept
{
    for (int32_t k = 0; k < positionCount(); ++k) {
        const Position p = position(k);
        if (std::llabs(xOfTime(p.time) - x) < kHitRadius && std::llabs(yOfLevel(p.level) - y) < kHitRadius)
            return k;
    }
    return -1;
}

// Restores start before end after an edit, keeping the end off the last point where possible. With
// five points, a loop of 3 to 4 has its end cut to 3 and its start moved to 2. Two points give 0
// to 1, and with fewer both can end up 0, which is not drawn as a loop.
void OstrelEnvelopeControl::normalizeLoop() noexcept
{
    if (loopStart_ > loopEnd_)
        std::swap(loopStart_, loopEnd_);
    loopEnd_ = std::min(loopEnd_, pointCount() - 2);
    if (!(loopStart_ < loopEnd_)) {
        loopStart_ = loopEnd_ - 1;
        if (loopStart_ < 0) {
            loopStart_ = loopEnd_;
            loopEnd_ = loopEnd_ + 1;
        }
    }
    loopStart_ = std::max(loopStart_, 0);
    loopEnd_ = std::max(loopEnd_, 0);
}

void OstrelEnvelopeControl::report(int32_t code, int32_t eventCode, intptr_t event)
{
    // The notice lives in this stack frame, so its address is good only until report() returns.
    EnvelopeNotice notice{eventCode, event, -1};
    notifyListeners(code, reinterpret_cast<intptr_t>(&notice));
}

// --- Mouse -----------------------------------------------------------------------------------------

bool OstrelEnvelopeControl::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseButtonEvent && data)
        return handleButton(data);
    if (code == QV::UIA::kMouseMoveEvent && data)
        return handleMove(data);
    if (code == QV::QGL::kValueChangedEvent) {
        releaseMouse();
        dragMode_ = kNoDrag;
        return true;
    }
    if (code == QV::UIA::kCaptureLostEvent && dragMode_ != kNoDrag) {
        // A menu or a dialog took the mouse: the drag ends as its release
        // would end it, with what the moves reported kept.
        invalidate();
        dragMode_ = kNoDrag;
        return false;
    }
    return GraphDisplay::handleEvent(code, data);
}

bool OstrelEnvelopeControl::handleButton(intptr_t data)
{
    const auto& mouse = *reinterpret_cast<const MouseButtonEventData*>(data);
    // Tested before the press handling so that a left double click fits the view. A double click
    // of another button falls through and counts as a further press.
    if (mouse.action == QV::UIA::kMouseDoubleClick && mouse.button == kLeftButton) {
        fitView(QV::UIA::kMouseButtonEvent, data);
        return true;
    }
    if (mouse.action == QV::UIA::kMouseRelease) {
        if (dragMode_ == kNoDrag)
            return false;
        invalidate();
        releaseMouse();
        dragMode_ = kNoDrag;
        return true;
    }
    if (mouse.action != QV::UIA::kMousePress && mouse.action != QV::UIA::kMouseDoubleClick)
        return false;
    // A second button pressed during a drag is swallowed, so it can't switch the mode halfway.
    if (dragMode_ != kNoDrag)
        return true;
    if (inside(rulerArea_, mouse.x, mouse.y)) {
        // On the ruler the left button scrolls and the others zoom. A zoom drag remembers the time
        // under the press, which it then tries to hold in place.
        dragMode_ = mouse.button == kLeftButton ? kScrollDrag : kZoomDrag;
        if (dragMode_ == kZoomDrag)
            zoomAnchor_ = timeOfX(mouse.x);
    } else if (mouse.button == kRightButton) {
        if (!inside(curveArea_, mouse.x, mouse.y))
            return false;
        // A press while the panel refreshes is ignored whole.
        if (!beginRefresh())
            return true;
        // The guard covers the edit and its reports, and is released before the general press
        // report below.
        rightPressInCurveArea(mouse, data);
        editGuard_ = false;
    } else if (mouse.button == kLeftButton || mouse.button == kMiddleButton) {
        if (!inside(rect(), mouse.x, mouse.y))
            return false;
        leftPress(mouse);
    } else {
        return false;
    }
    // Only presses that started a drag capture the mouse. The stored coordinates are the base for
    // the first move's difference.
    if (dragMode_ != kNoDrag) {
        captureMouse();
        lastX_ = mouse.x;
        lastY_ = mouse.y;
    }
    report(kPressReport, QV::UIA::kMouseButtonEvent, data);
    invalidate();
    return true;
}

// Deletes the point under the mouse or, over empty space, adds one there. Runs with editGuard_
// held by the caller.
void OstrelEnvelopeControl::rightPressInCurveArea(const MouseButtonEventData& mouse, intptr_t data)
{
    const int32_t hit = positionAt(mouse.x, mouse.y);
    // Counts the points at or left of the mouse, which yields the index of the point ending the
    // segment there. With points at columns 10, 50 and 90 and the mouse at 60, two lie left, so
    // point 2 is chosen; that point also holds the segment's slope.
    const auto segmentUnderMouse = [&] {
        int32_t count = 0;
        for (int32_t i = 0; i < pointCount(); ++i)
            if (xOfTime(pointTime(i)) <= mouse.x)
                ++count;
        return std::max(std::min(count, pointCount() - 1), 0);
    };
    if (hit >= 0) {
        const Position p = position(hit);
        const int32_t i = p.point;
        const bool endPoint = i == 0 || i == pointCount() - 1;
        // The virtual start point only mirrors the last point: it is never
        // deleted.
        if (!p.virtualStart && points_[std::size_t(i)].locked == 0 && pointCount() > minimumPoints_ &&
            !((modeFlags_ & kFixedEnds) && endPoint)) {
            removePoint(i, true);
            normalizeLoop();
            selected_ = segmentUnderMouse();
            report(kStructureReport, QV::UIA::kMouseButtonEvent, data);
            report(kPointCountReport, QV::UIA::kMouseButtonEvent, data);
        }
    } else if (pointCount() < maximumPoints_ - 1) {
        const float time = snapped(timeOfX(mouse.x));
        Point added{0.0f, levelOfY(mouse.y), newPointSlope_, 0};
        int32_t at = 0;
        // Finds the first point not earlier than the new time, so a point added at an existing
        // time goes in front of the one already there.
        while (at < pointCount() && pointTime(at) < time)
            ++at;
        if (at < pointCount()) {
            // Splits the delta of the following point, so later points keep their times. Adding at
            // 130 between points at 100 and 200 gives the new point 30 and leaves the next one 70.
            // This must come before insertPoint(), which shifts the indices.
            added.deltaTime = time - pointTime(at - 1);
            points_[std::size_t(at)].deltaTime = pointTime(at) - time;
        } else {
            added.deltaTime = time - totalTime();
        }
        insertPoint(at, added);
        selected_ = at;
        normalizeLoop();
        report(kStructureReport, QV::UIA::kMouseButtonEvent, data);
        report(kPointCountReport, QV::UIA::kMouseButtonEvent, data);
    }
    // Sent for each right press handled here, even if limits or a locked point prevented a change.
    report(QV::QGL::kValueChangedEvent, QV::UIA::kMouseButtonEvent, data);
}

// Tries targets in a fixed order: points, loop markers, then slope handles. If none is near, the
// press only selects the segment under the mouse and starts no drag.
void OstrelEnvelopeControl::leftPress(const MouseButtonEventData& mouse)
{
    timeLocked_ = false;
    if (const int32_t hit = positionAt(mouse.x, mouse.y); hit >= 0) {
        const Position p = position(hit);
        dragMode_ = kPointDrag;
        selected_ = p.point;
        // A locked point and the virtual start can be dragged in level only; for the virtual start
        // that changes the last point.
        timeLocked_ = p.virtualStart || points_[std::size_t(p.point)].locked != 0;
        return;
    }
    // The same conditions as in drawLoop(), so a loop that isn't drawn can't be grabbed.
    if ((modeFlags_ & kLoopDisplay) && loopStart_ >= 0 && loopEnd_ > loopStart_ && loopEnd_ < pointCount()) {
        for (int32_t marker : {loopStart_, loopEnd_})
            if (std::llabs(xOfTime(pointTime(marker)) - mouse.x) < kMarkerHitRadius) {
                dragMode_ = kLoopMarkerDrag;
                grabbedMarker_ = marker;
                return;
            }
    }
    for (int32_t k = 1; k < positionCount(); ++k) {
        // Only the column counts here: a segment's handle can be grabbed at any height near the
        // middle of the segment.
        const int64_t middle = (xOfTime(position(k - 1).time) + xOfTime(position(k).time)) / 2;
        if (std::llabs(middle - mouse.x) < kHitRadius) {
            dragMode_ = kSlopeDrag;
            selected_ = position(k).point;
            return;
        }
    }
    int32_t count = 0;
    for (int32_t i = 0; i < pointCount(); ++i)
        if (xOfTime(pointTime(i)) <= mouse.x)
            ++count;
    selected_ = std::max(std::min(count, pointCount() - 1), 0);
}

// Moves the selected point in time without letting it pass its neighbours. With fixed ends, the
// first and last points don't move in time.
void OstrelEnvelopeControl::moveSelectedPoint(float time)
{
    const int32_t i = selected_;
    const int32_t count = pointCount();
    if (i < 0 || i >= count)
        return;
    const bool fixedEnds = (modeFlags_ & kFixedEnds) != 0;
    if (fixedEnds && (i == 0 || i == count - 1))
        return;
    Point& point = points_[std::size_t(i)];
    // Keeps at least kMinimumDelta after the previous point. For the first point pointTime(-1) is
    // 0, so its delta is measured from time 0.
    const float delta = std::max(time - pointTime(i - 1), kMinimumDelta);
    // With independent times only this delta changes and later points shift along. The last point
    // has no successor that could compensate, so it takes this path as well.
    if ((independentTimes_ && !fixedEnds) || i + 1 >= count) {
        point.deltaTime = std::min(delta, kMaximumDelta);
        return;
    }
    // The next point's delta absorbs the change, as far as it can.
    Point& next = points_[std::size_t(i + 1)];
    // Within the limits, moving a delta of 100 to 130 before a next delta of 80 leaves 130 and 50,
    // and later points stay put. If the next delta hits a limit, this point gets only what the
    // next one really gave up, so their sum stays the same.
    const float wanted = next.deltaTime - (delta - point.deltaTime);
    const float kept = std::clamp(wanted, kMinimumDelta, kMaximumDelta);
    const float taken = next.deltaTime - kept;
    next.deltaTime = kept;
    point.deltaTime += taken;
}

bool OstrelEnvelopeControl::handleMove(intptr_t data)
{
    if (dragMode_ == kNoDrag)
        return false;
    const auto& mouse = *reinterpret_cast<const MouseEventData*>(data);
    // Differences are old minus new: dx is positive when the mouse moves left, dy when it moves
    // up. Dragging the ruler left therefore scrolls to later times.
    const int32_t dx = lastX_ - mouse.x;
    const int32_t dy = lastY_ - mouse.y;
    lastX_ = mouse.x;
    lastY_ = mouse.y;
    int32_t reported = 0;
    switch (dragMode_) {
    case kScrollDrag:
        setScroll(scroll_ + float(dx) * zoom_);
        reported = kViewReport;
        break;
    case kZoomDrag: {
        // The anchor keeps its pixel, then drifts 5 % toward the middle.
        const double pixel = (double(zoomAnchor_) - scroll_) / zoom_;
        const float zoom =
            std::clamp(float(double(zoom_) * (100.0 - dx) * 0.01), kMinimumZoom, kMaximumZoom);
        double scroll = zoomAnchor_ - pixel * zoom;
        scroll += (zoomAnchor_ - (scroll + curveArea_.width() / 2.0 * zoom)) * 0.05;
        // Both values are written directly, not through the setters, so the ruler is rebuilt once
        // for the finished pair.
        zoom_ = zoom;
        scroll_ = float(std::max(scroll, 0.0));
        rebuildRuler();
        reported = kViewReport;
        break;
    }
    case kPointDrag:
        if (!beginRefresh())
            return true;
        if (selected_ >= 0 && selected_ < pointCount()) {
            points_[std::size_t(selected_)].level = levelOfY(mouse.y);
            if (!timeLocked_)
                moveSelectedPoint(snapped(timeOfX(mouse.x)));
        }
        report(QV::QGL::kValueChangedEvent, QV::UIA::kMouseMoveEvent, data);
        editGuard_ = false;
        invalidate();
        return true;
    case kLoopMarkerDrag: {
        // Finds the point nearest to the mouse: the first one at or right of it, or its left
        // neighbour if that is strictly closer. Right of all points, the last one is used.
        int32_t under = pointCount() - 1;
        for (int32_t i = 0; i < pointCount(); ++i) {
            const int64_t x = xOfTime(pointTime(i));
            if (x >= mouse.x) {
                under = i > 0 && mouse.x - xOfTime(pointTime(i - 1)) < x - mouse.x ? i - 1 : i;
                break;
            }
        }
        const int32_t oldStart = loopStart_;
        const int32_t oldEnd = loopEnd_;
        // The grabbed marker is known only by its point index; an index above the loop start means
        // the end marker. It is therefore updated with each move, and the two markers stay at
        // least one point apart.
        if (grabbedMarker_ > loopStart_) {
            loopEnd_ = std::max(under, loopStart_ + 1);
            grabbedMarker_ = loopEnd_;
        } else {
            loopStart_ = std::min(under, loopEnd_ - 1);
            grabbedMarker_ = loopStart_;
        }
        normalizeLoop();
        if (loopStart_ != oldStart || loopEnd_ != oldEnd)
            reported = kStructureReport;
        break;
    }
    case kSlopeDrag: {
        // lastY_ has already moved on, so a step that arrives while the guard is held is dropped
        // and not made up later.
        if (!beginRefresh())
            return true;
        const int32_t i = selected_;
        if (i >= 0 && i < pointCount()) {
            Point& point = points_[std::size_t(i)];
            // The first point has no predecessor, so its slope direction is judged against the
            // last point.
            const Point& before = points_[std::size_t(i > 0 ? i - 1 : pointCount() - 1)];
            const float step = float(dy) * 0.01f;
            // The sign flips for falling segments so that dragging up raises the middle of the
            // curve either way. A hundred pixels change the slope by 1.
            point.slope = clampBetween(point.level > before.level ? point.slope + step : point.slope - step,
                                       slopeMinimum_, slopeMaximum_);
        }
        report(QV::QGL::kValueChangedEvent, QV::UIA::kMouseMoveEvent, data);
        editGuard_ = false;
        invalidate();
        return true;
    }
    default:
        break;
    }
    if (reported != 0) {
        report(reported, QV::UIA::kMouseMoveEvent, data);
        invalidate();
    }
    return true;
}

// --- Ruler ----------------------------------------------------------------------------------------

void OstrelEnvelopeControl::rebuildRuler()
{
    // The tempo grid: steps of 8 to 16 pixels, the subdivision following.
    if (gridLength_ > 0.0f && std::isfinite(gridLength_)) {
        // Starting from four steps per whole, each halving doubles the subdivision. A length of
        // 500 at zoom 2 is 250 pixels, which becomes 15.625 after four halvings: subdivision 64,
        // spacing 31.25 in time. The cap of 128 can leave steps wider than 16 pixels.
        double spacing = double(gridLength_) / zoom_;
        double subdivision = 4.0;
        while (spacing > 16.0 && subdivision < 128.0) {
            spacing /= 2.0;
            subdivision *= 2.0;
        }
        // Ends only because the length is known to be positive; a spacing of 0 would double
        // forever.
        while (spacing < 8.0) {
            spacing *= 2.0;
            subdivision /= 2.0;
        }
        gridSpacing_ = float(spacing * zoom_);
        gridSubdivision_ = float(subdivision);
    }

    ruler_ = Ruler{};
    const int32_t width = curveArea_.width();
    // The decimal ruler works in thousands of time units, which drawRuler() multiplies back by
    // 1000 before mapping.
    const double start = double(scroll_) / 1000.0;
    const double end = start + double(width) * zoom_ / 1000.0;
    const double range = end - start;
    if (!(range > 0.0) || width <= 0)
        return;
    const double power = std::floor(std::log10(range));
    const double unit = std::pow(10.0, power);
    char text[64];
    const int decimals = int(std::max(power - 1.0, 0.0));
    std::snprintf(text, sizeof text, "%.*f", decimals, std::floor(start / unit) * unit);
    int32_t labelWidth = textWidth(text);
    std::snprintf(text, sizeof text, "%.*f", decimals, std::ceil(end / unit) * unit);
    labelWidth = std::max(labelWidth, textWidth(text));
    ruler_.labelWidth = labelWidth;

    // Reserves 8 pixels between labels, then rounds the label distance up to 1, 2, 5 or 10 times a
    // power of ten. A range of 3.2 with ten labels gives 0.32, mantissa 3.2, digit 5, so a label
    // each 0.5 with one decimal.
    const int32_t labels = std::clamp(width / (labelWidth + 8), 1, 10);
    const double raw = range / labels;
    const double exponent = std::floor(std::log10(raw));
    const double mantissa = raw / std::pow(10.0, exponent);
    const int32_t digit = mantissa > 5 ? 10 : mantissa > 2 ? 5 : mantissa > 1 ? 2 : 1;
    const double major = digit * std::pow(10.0, exponent);
    ruler_.labelPrecision = exponent < 0 ? int32_t(-exponent) : 0;
    const double firstMajor = ceilToStep(start, major);
    const auto steps = int64_t(range / major);
    const double pixels = steps > 0 ? double(width) / double(steps) : 0.0;
    // Small ticks per label depend on the room. With labels each 0.5, range 3.2 and width 400, six
    // steps of about 67 pixels allow five ticks of 0.1 each; tight spacing leaves only the
    // labelled ticks.
    int32_t minor = 2;
    if (pixels > 49 && (digit == 1 || digit == 5 || digit == 10))
        minor = 5;
    else if (pixels < 20 || digit == 5)
        minor = 1;
    const double minorStep = major / minor;
    ruler_.tickStep = minorStep;
    ruler_.majorEvery = minor;
    ruler_.firstTick = ceilToStep(start, minorStep);
    // Finds which tick carries the first label. From 0.75 with ticks of 0.1 and labels each 0.5,
    // the first tick is 0.8 and the first label 1.0, so the phase is 2 and ticks 2, 7 and so on
    // are labelled. Rounding absorbs the floating-point error in the quotient.
    const auto toMajor = int64_t(std::llround((firstMajor - ruler_.firstTick) / minorStep));
    ruler_.majorPhase = int32_t(((toMajor % minor) + minor) % minor);
    // Counts the ticks at both ends. The clamp to the width plus one bounds the drawing loop.
    ruler_.tickCount = int32_t(std::clamp<int64_t>(int64_t(std::floor((end - ruler_.firstTick) / minorStep + 1e-9)) + 1,
                                                   0, int64_t(width) + 1));
}

void OstrelEnvelopeControl::drawRuler(QV::UIA::Picture& picture) const
{
    const Rect& r = rulerArea_;
    if (r.isEmpty())
        return;
    picture.fillRect(r.left - 5, r.top, r.width() + 8, r.height() - 7, kFrameColour);
    // The clip is saved here and restored at the end; the early return below comes before it is
    // changed.
    const Rect savedClip = picture.clipRect();
    const bool savedActive = picture.clipActive();
    Rect band = r;
    band.intersect(picture.drawingBounds());
    if (band.isEmpty())
        return;
    picture.setClipRect(band);
    const QV::QGL::Font* font = font_.get();
    const int32_t tickTop = r.top + 1;
    // The labels' digits fill the band below the ruler's top: the line's
    // top lies two rows above it.
    const auto label = [&](int64_t x, const char* text) {
        if (font)
            font->drawText(picture, int32_t(x) - 1, r.top - 2, r.width(), r.height(), text);
    };
    char text[64];
    if (!snap_) {
        for (int32_t t = 0; t < ruler_.tickCount; ++t) {
            // Multiplied from the first tick instead of added up, so rounding errors don't
            // accumulate along the ruler.
            const double seconds = ruler_.firstTick + t * ruler_.tickStep;
            const int64_t x = xOfTime(seconds * 1000.0);
            if (x < r.left - 5 || x >= r.right)
                continue;
            const bool labelled = ((t - ruler_.majorPhase) % ruler_.majorEvery) == 0;
            picture.drawVerticalLine(int32_t(x), tickTop, labelled ? 2 : 1, kTickColour);
            if (labelled) {
                std::snprintf(text, sizeof text, "%.*f", ruler_.labelPrecision, seconds);
                label(x, text);
            }
        }
    } else if (gridSpacing_ > 0.0f) {
        const double spacing = gridSpacing_;
        const auto firstIndex = int64_t(std::ceil(double(scroll_) / spacing - 1e-9));
        const int32_t w = int32_t(gridSubdivision_);
        const int64_t across = saturatingTrunc(double(curveArea_.width()) * zoom_ / spacing);
        // Doubles the label interval until at most seven intervals fit: 30 visible steps give 15,
        // then 7, so each fourth grid line is a label candidate.
        int64_t every = 1;
        if (across >= 8)
            while (across / every > 7)
                every *= 2;
        if (w < 1)
            std::snprintf(text, sizeof text, "999");
        else
            std::snprintf(text, sizeof text, "%i/%i", int(w + firstIndex), w);
        const double labelSpacing = 1.6 * textWidth(text) + 3.0;
        // Far enough left that the first candidate is never rejected for being too close to a
        // previous label.
        double lastLabel = -1e300;
        for (int64_t k = firstIndex;; ++k) {
            const int64_t x = xOfTime(double(k) * spacing);
            if (x >= r.right || x >= curveArea_.right)
                break;
            text[0] = 0;
            const bool onStep = k % every == 0;
            if (w < 2) {
                // Below one step per whole the grid index counts wholes by
                // the subdivision itself.
                if (onStep)
                    std::snprintf(text, sizeof text, "%i",
                                  w >= 1 ? int(k / w) : int(double(k) / double(gridSubdivision_)));
            } else if (w % every != 0) {
                // The interval doesn't divide the subdivision, so the fraction can't be reduced.
                // Each line is a candidate here and the distance check below thins them out.
                std::snprintf(text, sizeof text, "%i/%i", int(k), w);
            } else if (onStep) {
                if (w / every < 2)
                    std::snprintf(text, sizeof text, "%i", int(k / every));
                else
                    std::snprintf(text, sizeof text, "%i/%i", int(k / every), int(w / every));
            }
            // A label too close to the last drawn one is left out, and its tick is drawn short.
            const bool labelled = text[0] != 0 && double(x) >= lastLabel + labelSpacing;
            if (x >= r.left - 5)
                picture.drawVerticalLine(int32_t(x), tickTop, labelled ? 2 : 1, kTickColour);
            if (labelled) {
                label(x, text);
                lastLabel = double(x);
            }
        }
    }
    picture.restoreClip(savedClip, savedActive);
}

// --- Drawing -------------------------------------------------------------------------------------------

void OstrelEnvelopeControl::fillCurveValues()
{
    std::vector<float>& row = values();
    std::fill(row.begin(), row.end(), baseline());
    const Rect& a = curveArea_;
    const double rows = double(a.bottom) - a.top;
    if (rows <= 0.0)
        return;
    for (int32_t k = 1; k < positionCount(); ++k) {
        const Position from = position(k - 1);
        const Position to = position(k);
        const int64_t x0 = xOfTime(from.time);
        const int64_t x1 = xOfTime(to.time);
        const double y0 = double(yOfLevel(from.level));
        const double y1 = double(yOfLevel(to.level));
        const int64_t first = std::max<int64_t>(x0, a.left);
        const int64_t last = std::min<int64_t>(x1, a.right);
        if (first >= last)
            continue;
        const auto n = int32_t(std::min<int64_t>(x1 - x0, INT32_MAX));
        // The slope of a segment belongs to the point that ends it.
        const double shape =
            segmentShape(clampBetween(points_[std::size_t(to.point)].slope, slopeMinimum_, slopeMaximum_));
        // The segment's shape over its visible columns and the one after.
        const int64_t columns = last - first;
        if (std::size_t(columns) + 1 > shape_.size())
            continue;
        // Offsets count from the segment's true start, so a partly hidden segment goes on
        // mid-curve: starting at column -50 with the area's left at 4, the first visible offset is
        // 54. The extra column lets the last one interpolate towards its successor.
        for (int64_t c = 0; c <= columns; ++c)
            shape_[std::size_t(c)] = float(shapeAt(shape, int32_t(first - x0 + c), n));
        for (int64_t c = 0; c < columns; ++c) {
            const double here = shape_[std::size_t(c)];
            const double next = shape_[std::size_t(c + 1)];
            const int64_t base = (first + c - a.left) * kSubSamples;
            for (int32_t j = 0; j < kSubSamples; ++j) {
                const double s = here + (next - here) * j / kSubSamples;
                const double y = y0 + (y1 - y0) * s;
                setValue(int32_t(base + j), float((a.bottom - y) / rows), false);
            }
        }
    }
}

void OstrelEnvelopeControl::drawDottedSegment(QV::UIA::Picture& picture, int64_t x0, int64_t y0, int64_t x1,
                                              int64_t y1, float slope) const
{
    const Rect& a = curveArea_;
    const int64_t first = std::max<int64_t>(x0, a.left);
    const int64_t last = std::min<int64_t>(x1, a.right);
    if (first >= last)
        return;
    // Single pixels are not clipped by the picture: a panel scrolled half
    // out of its view would otherwise dot what lies beyond the view's edge.
    const Rect bounds = picture.drawingBounds();
    const auto n = int32_t(std::min<int64_t>(x1 - x0, INT32_MAX));
    const double shape = segmentShape(clampBetween(slope, slopeMinimum_, slopeMaximum_));
    int64_t previous = 0;
    int64_t step = 0;
    for (int64_t x = first; x < last; ++x) {
        const int64_t y = saturatingTrunc(double(y0) + double(y1 - y0) * shapeAt(shape, int32_t(x - x0), n));
        // A one-pixel path: each column goes on from the row the one before
        // ended on.
        const int64_t direction = y >= previous ? 1 : -1;
        int64_t row = x == first || y == previous ? y : previous + direction;
        // Steep parts fill the rows between two columns: from row 10 to 14 it visits 11, 12, 13
        // and 14. The counter advances before the bounds tests, so clipped pixels still take part
        // in the alternation of dots and gaps.
        for (;; row += direction) {
            if (step++ % 2 == 0 && inside(a, x, row) && inside(bounds, x, row))
                picture.blendPixel(int32_t(x), int32_t(row), kHandleColour);
            if (row == y)
                break;
        }
        previous = y;
    }
}

void OstrelEnvelopeControl::drawLoop(QV::UIA::Picture& picture) const
{
    if (!(modeFlags_ & kLoopDisplay) || loopStart_ < 0 || loopEnd_ <= loopStart_ || loopEnd_ >= pointCount())
        return;
    const Rect& a = curveArea_;
    const int64_t xs = xOfTime(pointTime(loopStart_));
    const int64_t xe = xOfTime(pointTime(loopEnd_));
    const float endLevel = points_[std::size_t(loopEnd_)].level;
    const int64_t ye = yOfLevel(endLevel);
    for (int64_t x : {xs, xe})
        if (x >= a.left && x < a.right)
            picture.drawVerticalLine(int32_t(x), a.top, a.height(), kLoopColour);
    const int64_t from = std::max<int64_t>(xs, a.left);
    const int64_t to = std::min<int64_t>(a.right, xe);
    if (from < to && ye >= a.top && ye < a.bottom)
        picture.drawHorizontalLine(int32_t(from), int32_t(ye), int32_t(to - from), kLoopColour);
    // Draws the way back into the loop: from the loop start's time, but at the loop end's level,
    // to the point after the start. With adjacent markers that point is the loop end itself, so
    // there is nothing to show.
    if (loopEnd_ - loopStart_ >= 2) {
        const int32_t after = loopStart_ + 1;
        drawDottedSegment(picture, xs, ye, xOfTime(pointTime(after)), yOfLevel(points_[std::size_t(after)].level),
                          points_[std::size_t(after)].slope);
    }
}

void OstrelEnvelopeControl::drawHandles(QV::UIA::Picture& picture) const
{
    const Rect& a = curveArea_;
    for (int32_t k = 1; k < positionCount(); ++k) {
        const Position from = position(k - 1);
        const Position to = position(k);
        const int64_t x0 = xOfTime(from.time);
        const int64_t y0 = yOfLevel(from.level);
        const int64_t y1 = yOfLevel(to.level);
        const int64_t hx = (x0 + xOfTime(to.time)) / 2;
        // shapeAt() passes through segmentShape() at half the segment, so this puts the handle on
        // the curve without evaluating it. The column is the same midpoint that leftPress() tests.
        const int64_t hy =
            y0 + saturatingTrunc(double(y1 - y0) * segmentShape(points_[std::size_t(to.point)].slope) + 0.5);
        if (!inside(a, hx, hy))
            continue;
        const auto x = int32_t(hx);
        const auto y = int32_t(hy);
        picture.drawHorizontalLine(x - 1, y - 2, 3, kHandleColour);
        picture.drawHorizontalLine(x - 1, y + 2, 3, kHandleColour);
        picture.drawVerticalLine(x - 2, y - 1, 3, kHandleColour);
        picture.drawVerticalLine(x + 2, y - 1, 3, kHandleColour);
        if (to.point == selected_)
            picture.fillRect(x - 1, y - 1, 3, 3, kHandleColour);
    }
    // Points come after the slope handles and so lie on top of them. In a wrapping envelope,
    // selecting the last point also fills the virtual start, since both refer to the same point.
    for (int32_t k = 0; k < positionCount(); ++k) {
        const Position p = position(k);
        const int64_t px = xOfTime(p.time);
        const int64_t py = yOfLevel(p.level);
        if (!inside(a, px, py))
            continue;
        if (p.point == selected_)
            picture.fillRect(int32_t(px) - 3, int32_t(py) - 3, 7, 7, kHandleColour);
        else
            picture.drawRect(int32_t(px) - 3, int32_t(py) - 3, 7, 7, kHandleColour);
    }
}

void OstrelEnvelopeControl::draw(QV::UIA::Picture& picture)
{
    if (!picture.pixels())
        return;
    const Rect& r = rect();
    // The extra 11 pixels make the frame end where layout() puts the bottom of the curve area when
    // the ruler is shown.
    const int32_t frameHeight = height() - 8 - ((modeFlags_ & kRulerBelow) ? 11 : 0);
    picture.drawRect(r.left + 4, r.top + 4, width() - 8, frameHeight, kFrameColour);
    const Rect& a = curveArea_;
    if (snap_ && gridSpacing_ > 0.0f) {
        const double spacing = gridSpacing_;
        // Index of the first grid line at or after the scroll position; the small subtraction
        // keeps a line that lies exactly on it.
        const auto firstIndex = int64_t(std::ceil(double(scroll_) / spacing - 1e-9));
        for (int64_t k = firstIndex;; ++k) {
            const int64_t x = xOfTime(double(k) * spacing);
            if (x >= a.right)
                break;
            if (x >= a.left)
                picture.drawVerticalLine(int32_t(x), a.top + 1, a.height() - 2, kFrameColour);
        }
    }
    if (points_.empty())
        return;
    // Values have to be filled before the plot is drawn. Loop and handles follow, so that they lie
    // over the curve.
    fillCurveValues();
    drawPlot(picture);
    drawLoop(picture);
    drawHandles(picture);
    if (modeFlags_ & kRulerBelow)
        drawRuler(picture);
}

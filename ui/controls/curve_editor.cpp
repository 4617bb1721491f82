/*
 * Turns mouse input into edits of the engine's curve and plots that curve, keeping no copy of its
 * points. Binding or editing leads to recomputePlot, which fetches the curve again and fills the
 * base display's values; draw then adds the handles and the hint box. A left press picks a handle
 * and captures the mouse, moves write through the edit operations, and the release or a lost
 * capture marks the curve edited. Drawing and hit tests use the same position functions, so
 * handles are grabbed where they are shown.
 */
#include "ui/controls/curve_editor.h"

#include "ui/controls/graph_drawing.h"
#include "ui/controls/graph_edit_ops.h"

#include "engine/model/engine.h"
#include "engine/modulation/shaping_curve.h"
#include "engine/serialisation/blocks/mod_shaping.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

using QV::QGL::Rect;
using QV::UIA::MouseButtonEventData;
using QV::UIA::MouseEventData;

namespace {

// Distance in pixels to each side, ends included, so a handle is hit within an 11 by 11 pixel
// square.
constexpr int32_t kCurveHitRadius = 5;
// The plot keeps the curve clear of the bottom: y 0 is drawn at 6.5 % of
// the height.
constexpr double kCurveFloor = 0.065;
// Floor and span add up to 1, so y 1 reaches the full height; y 0.5 becomes 0.5 * 0.935 + 0.065 =
// 0.5325. Change both together.
constexpr double kCurveSpan = 0.935;

double plotHeightOf(float y) noexcept { return double(y) * kCurveSpan + kCurveFloor; }

} // namespace

QV::QGL::Control* CurveEditor::create() { return new (std::nothrow) CurveEditor; }

CurveEditor::~CurveEditor() = default;

GraphEditOps* CurveEditor::ops() const noexcept { return graphEditOpsOr(ops_); }

void CurveEditor::attach(QV::QGL::Form& form)
{
    GraphDisplay::attach(form);
    attachControlFont(form, font_);
    recomputePlot();
}

void CurveEditor::detach()
{
    // The font is given back while the control is still attached, in the reverse order of attach.
    detachControlFont(*this, font_);
    GraphDisplay::detach();
}

void CurveEditor::setFontId(int32_t id)
{
    if (setControlFont(*this, font_, id))
        invalidate();
}

// Leaves the drag state alone, so a refresh in the middle of a drag does not end it. A null engine
// leaves no curve and a plot of zeros.
void CurveEditor::bind(BEngine* engine, int32_t address, int32_t group, int32_t modulator, int32_t target)
{
    engine_ = engine;
    address_ = address;
    group_ = group;
    modulator_ = modulator;
    target_ = target;
    recomputePlot();
}

int32_t CurveEditor::pointCount() const noexcept
{
    // The clamp keeps loops inside the points array whatever count says, and 0 for no curve lets
    // them run without a null test of their own.
    return curve_ ? std::clamp<int32_t>(curve_->count, 0, BModCurve::kMaxPoints) : 0;
}

void CurveEditor::recomputePlot(bool partial)
{
    GraphEditOps* edits = ops();
    // Fetched on each call, so curve_ follows the current binding and operations, and becomes null
    // when either is missing.
    curve_ = engine_ && edits ? edits->targetCurve(*engine_, address_, group_, modulator_, target_) : nullptr;
    const int32_t count = valueCount();
    if (curve_) {
        float cache[2] = {-1000.0f, 1.0f};
        for (int32_t j = 0; j < count; ++j) {
            // With 200 values, value 50 shows the curve at x 0.25. The cache is carried from one
            // evaluation to the next while x rises.
            const float y = evaluateCurvedSegmentCurve(*curve_, float(j) / float(count), cache);
            setValue(j, float(plotHeightOf(y)), false);
        }
    } else {
        for (int32_t j = 0; j < count; ++j)
            setValue(j, 0.0f, false);
    }
    invalidate(partial ? kPartialRepaint : 0);
}

int32_t CurveEditor::screenX(float x) const noexcept
{
    const Rect& p = plotRect();
    // With the plot from 100 to 300, x 0.5 gives 200, while x 0 and x 1 are held 3 pixels inside,
    // at 103 and 297. The 64-bit sums cannot overflow, and the max keeps the clamp's limits in
    // order when the plot is narrower than 6 pixels.
    const int64_t sx = int64_t(p.left) + saturatingTrunc((double(p.right) - p.left) * x + 0.5);
    return clampToInt32(std::clamp<int64_t>(sx, int64_t(p.left) + 3, std::max<int64_t>(int64_t(p.right) - 3, p.left + 3)));
}

int32_t CurveEditor::screenY(float y) const noexcept
{
    const Rect& p = plotRect();
    const double h = double(p.bottom) - p.top;
    // Screen y grows downwards, so the height is taken off the bottom. With the plot from 0 to
    // 100, y 0 lands on 94, and y 1 on 2, which the clamp moves to 3.
    const int64_t sy = int64_t(p.bottom) - saturatingTrunc(h * plotHeightOf(y) * 0.98 + 0.5);
    return clampToInt32(std::clamp<int64_t>(sy, int64_t(p.top) + 3, std::max<int64_t>(int64_t(p.bottom) - 3, p.top + 3)));
}

void CurveEditor::segmentHandle(int32_t segment, int32_t& x, int32_t& y) const noexcept
{
    x = y = 0;
    if (!curve_ || segment < 0 || segment + 1 >= pointCount())
        return;
    const Rect& p = plotRect();
    // The handle sits on the curve halfway between the two points in x, so points at 0.2 and 0.6
    // put it at x 0.4. Unlike point positions, it is not held inside the plot.
    const float middle = (curve_->points[segment].x + curve_->points[segment + 1].x) / 2.0f;
    const double h = double(p.bottom) - p.top;
    x = clampToInt32(int64_t(p.left) + saturatingTrunc((double(p.right) - p.left) * middle + 0.5));
    y = clampToInt32(int64_t(p.bottom) -
                     saturatingTrunc(h * plotHeightOf(evaluateCurvedSegmentCurve(*curve_, middle)) * 0.98 + 0.5));
}

int32_t CurveEditor::pointAt(int32_t x, int32_t y) const noexcept
{
    // Where handles overlap, the point with the lowest index is found.
    for (int32_t i = 0; i < pointCount(); ++i) {
        const BModCurve::Point& point = curve_->points[i];
        if (std::abs(int64_t(screenX(point.x)) - x) <= kCurveHitRadius &&
            std::abs(int64_t(screenY(point.y)) - y) <= kCurveHitRadius)
            return i;
    }
    return -1;
}

int32_t CurveEditor::segmentAt(int32_t x, int32_t y) const noexcept
{
    for (int32_t i = 0; i + 1 < pointCount(); ++i) {
        int32_t hx = 0;
        int32_t hy = 0;
        segmentHandle(i, hx, hy);
        if (std::abs(int64_t(hx) - x) <= kCurveHitRadius && std::abs(int64_t(hy) - y) <= kCurveHitRadius)
            return i;
    }
    return -1;
}

void CurveEditor::markDirty(int32_t from, int32_t to)
{
    if (!curve_)
        return;
    const Rect& p = plotRect();
    // Callers pass i - 1 and i + 1 unchecked, so the ends of the curve are handled here. The
    // neighbours stay in place during a drag, so their span covers the old shape and the new one.
    from = std::clamp(from, 0, std::max(pointCount() - 1, 0));
    to = std::clamp(to, 0, std::max(pointCount() - 1, 0));
    // The curve between the points may move anywhere in the height.
    const Rect area{screenX(curve_->points[from].x) - kCurveHitRadius, p.top,
                    screenX(curve_->points[to].x) + kCurveHitRadius + 2, p.bottom};
    dirty_.unite(area);
}

void CurveEditor::collectUpdateRegion(QV::GP::Region& region) const
{
    if (dirtyFlags() == 0)
        return;
    // Any flag besides the partial one means a full repaint. In the partial case the hint box is
    // added at its largest size so far, so that a shorter text leaves nothing of a longer one
    // behind.
    if (dirtyFlags() != kPartialRepaint || dirty_.isEmpty()) {
        region.uniteRect(rect());
    } else {
        region.uniteRect(dirty_);
        const Rect& p = plotRect();
        region.uniteRect({p.left, p.top, p.left + hintWidth_, p.top + hintHeight_});
    }
    dirty_ = {};
}

// Indexes are shown from 1: point 1 at x 0.25, y 0.5 reads "#2: x:25.0% y:50.0%". Curvature is
// shown with its sign turned, so 0.4 reads -40.0%. Other modes leave the text empty.
void CurveEditor::updateHint() noexcept
{
    hint_[0] = 0;
    if (dragMode_ == kMovePoint)
        std::snprintf(hint_, sizeof hint_, "#%d: x:%.1f%% y:%.1f%%", current_ + 1, double(editedX_) * 100.0,
                      double(editedY_) * 100.0);
    else if (dragMode_ == kBendSegment)
        std::snprintf(hint_, sizeof hint_, "#%d: %.1f%%", current_ + 1, double(editedX_) * -100.0);
}

bool CurveEditor::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseButtonEvent && data)
        return handleButton(data);
    if (code == QV::UIA::kMouseMoveEvent && data)
        return handleMove(data);
    if (code == QV::UIA::kCaptureLostEvent) {
        // A menu or a dialog took the mouse: the drag ends here, marked
        // edited as its release would mark it.
        if (dragMode_ != kMovePoint && dragMode_ != kBendSegment)
            return false;
        // The mode is cleared right after this, so a release that still arrives does not mark the
        // same drag again.
        if (GraphEditOps* edits = ops(); engine_ && edits)
            edits->markCurveEdited(*engine_, address_, group_, modulator_, target_);
        dragMode_ = kNoDrag;
        updateHint();
        invalidate();
        return false;
    }
    if (code == QV::UIA::kMouseLeaveEvent || code == QV::QGL::kValueChangedEvent) {
        if (code == QV::QGL::kValueChangedEvent)
            releaseMouse();
        dragMode_ = kNoDrag;
        updateHint();
        invalidate();
        return true;
    }
    return GraphDisplay::handleEvent(code, data);
}

bool CurveEditor::handleButton(intptr_t data)
{
    const auto& mouse = *reinterpret_cast<const MouseButtonEventData*>(data);
    const Rect& p = plotRect();
    const double width = double(p.right) - p.left;
    const double height = double(p.bottom) - p.top;
    GraphEditOps* edits = ops();
    if (mouse.button == 1 && mouse.action == QV::UIA::kMousePress) {
        pressX_ = mouse.x;
        pressY_ = mouse.y;
        // Points are tried before segments, so a point wins where its square overlaps a curvature
        // handle.
        if (const int32_t i = pointAt(mouse.x, mouse.y); i >= 0) {
            dragMode_ = kMovePoint;
            current_ = i;
            startValue_ = curve_->points[i].x;
            editedX_ = curve_->points[i].x;
            editedY_ = curve_->points[i].y;
            // One pixel is 1 / width in curve units: at width 200, neighbours at 0.2 and 0.6 give
            // the range 0.205 to 0.595. The end points need no range because handleMove fixes
            // their x.
            if (i > 0 && i + 1 < pointCount() && width > 0) {
                lowerBound_ = float(curve_->points[i - 1].x + 1.0 / width);
                upperBound_ = float(curve_->points[i + 1].x - 1.0 / width);
            }
            markDirty(i - 1, i + 1);
            captureMouse();
        } else if (const int32_t s = segmentAt(mouse.x, mouse.y); s >= 0) {
            dragMode_ = kBendSegment;
            current_ = s;
            startValue_ = curve_->points[s].curvature;
            editedX_ = startValue_;
            markDirty(s, s + 1);
            captureMouse();
        }
        updateHint();
        invalidate(kPartialRepaint);
        return true;
    }
    if (mouse.button == 1 && mouse.action == QV::UIA::kMouseRelease) {
        if (dragMode_ != kNoDrag && engine_ && edits)
            edits->markCurveEdited(*engine_, address_, group_, modulator_, target_);
        releaseMouse();
        dragMode_ = kNoDrag;
        updateHint();
        invalidate();
        return true;
    }
    if (mouse.button == 2 && mouse.action == QV::UIA::kMouseRelease) {
        if (!engine_ || !edits || !curve_)
            return true;
        // A hit on an end point is taken here too, so it neither removes that point nor adds
        // another on top of it.
        if (const int32_t i = pointAt(mouse.x, mouse.y); i >= 0) {
            // The ends of the curve stay.
            if (i > 0 && i + 1 < pointCount()) {
                dragMode_ = kPointRemoved;
                edits->removeCurvePoint(*engine_, address_, group_, modulator_, target_, i);
            }
        } else if (width > 0 && height > 0) {
            dragMode_ = kPointAdded;
            const auto x = float(std::clamp((mouse.x - p.left) / width, 0.0, 1.0));
            const auto y = float(std::clamp((p.bottom - mouse.y) / height, 0.0, 1.0));
            edits->addCurvePoint(*engine_, address_, group_, modulator_, target_, x, y);
        }
        updateHint();
        // The number of points may have changed, so the whole plot is rebuilt and repainted.
        recomputePlot();
        return true;
    }
    // Right presses and double clicks are taken, and do nothing.
    return mouse.button == 2 || mouse.action == QV::UIA::kMouseDoubleClick;
}

bool CurveEditor::handleMove(intptr_t data)
{
    if (dragMode_ != kMovePoint && dragMode_ != kBendSegment)
        return false;
    const auto& mouse = *reinterpret_cast<const MouseEventData*>(data);
    GraphEditOps* edits = ops();
    const Rect& p = plotRect();
    const double width = double(p.right) - p.left;
    const double height = double(p.bottom) - p.top;
    // A refresh can rebind or shorten the curve during a drag, so the index is checked on every
    // move; the move still counts as taken.
    if (!engine_ || !edits || !curve_ || current_ >= pointCount() || width <= 0 || height <= 0)
        return true;
    if (dragMode_ == kMovePoint) {
        const int32_t i = current_;
        const auto y = float(std::clamp((p.bottom - mouse.y) / height, 0.0, 1.0));
        float x = 0.0f;
        if (i + 1 == pointCount())
            x = 1.0f;
        else if (i > 0) {
            const auto t = float((mouse.x - p.left) / width);
            // Neighbours less than two pixels apart make the lower bound exceed the upper, a case
            // std::clamp does not allow.
            x = t < lowerBound_ ? lowerBound_ : std::min(t, upperBound_);
        }
        edits->setCurvePoint(*engine_, address_, group_, modulator_, target_, i, BEngine::kCurveX, x);
        edits->setCurvePoint(*engine_, address_, group_, modulator_, target_, i, BEngine::kCurveY, y);
        editedX_ = x;
        editedY_ = y;
        markDirty(i - 1, i + 1);
    } else {
        // Measured from the press, not from the last move, so rounding does not add up. At height
        // 100, dragging 40 pixels down adds 0.5.
        const auto curvature =
            float(std::clamp(startValue_ + 1.25 / height * (mouse.y - pressY_), -1.0, 1.0));
        edits->setCurvePoint(*engine_, address_, group_, modulator_, target_, current_, BEngine::kCurveCurvature,
                             curvature);
        editedX_ = curvature;
        markDirty(current_, current_ + 1);
    }
    updateHint();
    recomputePlot(true);
    return true;
}

void CurveEditor::draw(QV::UIA::Picture& picture)
{
    drawPlot(picture);
    if (!curve_)
        return;
    const uint32_t colour = lineColour;
    for (int32_t i = 0; i < pointCount(); ++i)
        picture.drawRect(screenX(curve_->points[i].x) - 3, screenY(curve_->points[i].y) - 2, 6, 6, colour);
    for (int32_t s = 0; s + 1 < pointCount(); ++s) {
        int32_t x = 0;
        int32_t y = 0;
        segmentHandle(s, x, y);
        // Skips positions at the edge of the integer range, where the pixel offsets would
        // overflow.
        if (x > INT32_MIN + 2 && y > INT32_MIN + 2 && x < INT32_MAX - 2 && y < INT32_MAX - 4)
            drawHandleDot(picture, x, y - 2, colour);
    }
    const QV::QGL::Font* font = font_.get();
    if (hint_[0] && font) {
        const Rect& p = plotRect();
        const int32_t textWidth = font->textWidth(std::string_view(hint_));
        const int32_t lineHeight = font->lineHeight();
        picture.fillRect(p.left, p.top, textWidth + 4, lineHeight + 4, kHintBoxColour);
        font->drawText(picture, p.left + 2, p.top + 2, textWidth + 2, lineHeight + 2, hint_);
        hintWidth_ = std::max(hintWidth_, textWidth + 4);
        hintHeight_ = std::max(hintHeight_, lineHeight + 4);
    }
}

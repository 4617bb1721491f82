/*
 * Draws a zone's envelope over a wave view and turns mouse input into edits of it, with a
 * companion bar that does the same for the envelope's loop region. Both controls fetch the
 * envelope afresh through shownEnvelope on every draw and mouse event, so neither holds one
 * between calls. Edits go straight to the engine during a drag, each computed from the values
 * stored at the press plus the distance moved since. The editor caches plotted values only, and
 * refreshes them in draw when its flag is set or the view has changed. It also asks the bar
 * whether a region drag is running before a right release adds a point.
 */
#include "ui/controls/zone_envelope_editor.h"

#include "ui/controls/graph_drawing.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <new>

using QV::QGL::Rect;
using QV::UIA::KeyCode;
using QV::UIA::MouseButtonEventData;
using QV::UIA::MouseEventData;

namespace {

// The editor's bipolar mapping of a level.
constexpr double kEnvelopeScale = 0.49;
// With a zoom of 1, level 1 maps to 0.995 of the height, 0 to 0.505 and −1 to 0.015, which keeps
// both extremes just inside the control.
constexpr double kEnvelopeOffset = 0.505;
// How far from a loop edge a press takes the edge.
constexpr int32_t kEdgeReach = 8;
// How far a right drag goes before it makes a region.
constexpr int32_t kCreateDistance = 10;
// The record of the loop bar's report when a right drag made a region.
struct ZoneLoopCreatedNotice {
    // Field order matters: the notice is built as notice{id()}, which fills this first field and
    // leaves the other two at their defaults.
    int32_t controlId = 0;
    int32_t zero = 0;
    int32_t kind = 300;
};

// Saves the picture's clip, cuts it to `area`, and puts it back.
class ClipScope {
public:
    ClipScope(QV::UIA::Picture& picture, const Rect& area) :
        picture_(picture), saved_(picture.clipRect()), active_(picture.clipActive())
    {
        // The new clip is also limited to the picture's drawing bounds, so empty() tells whether
        // anything of the control can be painted in this pass.
        Rect clip = area;
        clip.intersect(picture.drawingBounds());
        picture.setClipRect(clip);
    }
    // Running in the destructor puts the clip back on the early returns in the draw methods too.
    // The active flag goes along with the rectangle, so a picture whose clip was off does not end
    // up with it on.
    ~ClipScope() { picture_.restoreClip(saved_, active_); }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;
    bool empty() const noexcept { return picture_.clipRect().isEmpty(); }

private:
    // A reference, so the picture has to outlive the scope.
    QV::UIA::Picture& picture_;
    Rect saved_;
    bool active_;
};

// The floor of 1 keeps the divisions by this value defined for a zero or negative setting, and the
// 64-bit result lets products with pixel distances exceed 32 bits.
int64_t framesPerPixel(const WaveViewGeometry& view) noexcept { return std::max(view.samplesPerPixel, 1); }

// The envelope the bound instrument shows now; false without one.
bool shownEnvelope(GraphEditOps* edits, BEngine* engine, int32_t address, ZoneEnvelopeRef& out)
{
    // The pointer tests come first because the call dereferences both. A true result therefore
    // also means that engine_ and ops() are non-null, which the helpers taking a ZoneEnvelopeRef
    // rely on without testing again.
    return engine && edits && address >= 0 && edits->currentZoneEnvelope(*engine, address, out);
}

} // namespace

// --- ZLEnvEditor ------------------------------------------------------------------------------------

QV::QGL::Control* ZLEnvEditor::create() { return new (std::nothrow) ZLEnvEditor; }

ZLEnvEditor::ZLEnvEditor()
{
    // The bipolar pair equals the factors in yOfLevel. Changing one place alone would shift the
    // plotted line away from its points and handles.
    unipolarScale = 1.0f;
    bipolarScale = float(kEnvelopeScale);
    bipolarOffset = float(kEnvelopeOffset);
}

ZLEnvEditor::~ZLEnvEditor() = default;

// Looked up on each call, so a later setEditOps takes effect without binding the engine again.
GraphEditOps* ZLEnvEditor::ops() const noexcept { return graphEditOpsOr(ops_); }

void ZLEnvEditor::attach(QV::QGL::Form& form)
{
    GraphDisplay::attach(form);
    // The wave shows through: the envelope is a line alone.
    fillColour = 0;
    // Set after the base attach, so these values stand over any the base puts there.
    lineColour = kLineColour;
    bipolar = true;
    recompute_ = true;
}

void ZLEnvEditor::setEngine(BEngine* engine, int32_t address)
{
    // The engine is kept as a plain pointer and is not owned. The plot is marked even for an
    // unchanged pair, since the envelope behind it may differ.
    engine_ = engine;
    address_ = address;
    requestRecompute();
}

void ZLEnvEditor::setView(const WaveViewGeometry& view)
{
    // No recompute flag is needed on a change, because draw compares view_ with lastView_ itself.
    if (view == view_)
        return;
    view_ = view;
    invalidate();
}

void ZLEnvEditor::setDrawMode(bool on)
{
    if (on != drawMode_) {
        drawMode_ = on;
        invalidate();
    }
}

void ZLEnvEditor::requestRecompute()
{
    // Sets the flag only; the evaluation waits for the next draw, so several edits between two
    // draws cost one pass.
    recompute_ = true;
    invalidate();
}

void ZLEnvEditor::setEnabled(bool enabled)
{
    GraphDisplay::setEnabled(enabled);
    if (loopBar_)
        loopBar_->setEnabled(enabled);
}

void ZLEnvEditor::setVisible(bool visible)
{
    GraphDisplay::setVisible(visible);
    if (loopBar_)
        loopBar_->setVisible(visible);
}

bool ZLEnvEditor::envelope(ZoneEnvelopeRef& out) const { return shownEnvelope(ops(), engine_, address_, out); }

int64_t ZLEnvEditor::xOfTime(int64_t time) const noexcept
{
    // With left 10, view start 1000 and 100 frames per pixel, time 1250 gives 10 + 250 / 100 = 12.
    // Times outside the view give columns outside the control, which callers have to expect.
    return int64_t(rect().left) + (time - view_.start) / framesPerPixel(view_);
}

int64_t ZLEnvEditor::timeOfX(int32_t x) const noexcept
{
    // Gives the first frame of the column: in the example of xOfTime, x 12 returns 1200 and not
    // 1250. A trip through both functions can thus lose up to a pixel's worth of frames.
    return (int64_t(x) - rect().left) * framesPerPixel(view_) + view_.start;
}

int64_t ZLEnvEditor::yOfLevel(float level) const noexcept
{
    // Screen y grows downwards, hence the subtraction from the bottom. With height and bottom 100,
    // offset 0 and level 0, the result is 100 − 50.5 = 49.5, truncated to 49.
    const double mapped = double(level) * view_.verticalZoom * kEnvelopeScale + kEnvelopeOffset;
    return saturatingTrunc(double(view_.verticalOffset) + rect().bottom - double(height()) * mapped);
}

float ZLEnvEditor::levelOfY(int32_t y) const noexcept
{
    const double h = height();
    // Either zero would be a divisor below; level 0 is the neutral answer.
    if (h <= 0.0 || view_.verticalZoom == 0.0f)
        return 0.0f;
    const double u = (double(view_.verticalOffset) + rect().bottom - y) / h;
    // Undoes yOfLevel step by step. The clamp matters at the borders: at the top row with offset
    // 0, u is 1 and the raw level at zoom 1 is 0.495 / 0.49, about 1.01.
    return std::clamp(float(((u - kEnvelopeOffset) / kEnvelopeScale) / view_.verticalZoom), -1.0f, 1.0f);
}

bool ZLEnvEditor::hits(int64_t x, int64_t y, int32_t mouseX, int32_t mouseY) const noexcept
{
    // The box is 10 by 10 pixels and reaches 2 pixels beyond the 6 by 6 square that draw paints on
    // each side. A point at x 100 answers to mouse columns 96 to 105.
    return x - 4 <= mouseX && mouseX < x + 6 && y - 3 <= mouseY && mouseY < y + 7;
}

void ZLEnvEditor::handleTime(const ZoneEnvelopeRef& e, int32_t segment, double& time, float& level) const
{
    // Needs a successful envelope() beforehand and a point at segment + 1. The handle sits midway
    // in time, so points at 100 and 201 give 150.5, and its level is read from the curve, which
    // makes it ride along when the segment bends. Adding as doubles avoids integer overflow.
    GraphEditOps& edits = *ops();
    time = (double(edits.zoneEnvelopePointTime(*engine_, e, segment)) +
            double(edits.zoneEnvelopePointTime(*engine_, e, segment + 1))) / 2.0;
    level = edits.evaluateZoneEnvelope(*engine_, e, time, nullptr);
}

int32_t ZLEnvEditor::pointAt(const ZoneEnvelopeRef& e, int32_t x, int32_t y) const
{
    GraphEditOps& edits = *ops();
    const int32_t count = edits.zoneEnvelopePointCount(*engine_, e);
    // Where boxes overlap, the point with the lowest index wins.
    for (int32_t i = 0; i < count; ++i)
        if (hits(xOfTime(edits.zoneEnvelopePointTime(*engine_, e, i)),
                 yOfLevel(edits.zoneEnvelopePointLevel(*engine_, e, i)), x, y))
            return i;
    return -1;
}

int32_t ZLEnvEditor::handleAt(const ZoneEnvelopeRef& e, int32_t x, int32_t y) const
{
    const int32_t count = ops()->zoneEnvelopePointCount(*engine_, e);
    // There is one segment fewer than points. Writing the test as i + 1 < count also covers an
    // envelope with no points or a single one.
    for (int32_t i = 0; i + 1 < count; ++i) {
        double time = 0.0;
        float level = 0.0f;
        handleTime(e, i, time, level);
        if (hits(xOfTime(saturatingTrunc(time)), yOfLevel(level), x, y))
            return i;
    }
    return -1;
}

void ZLEnvEditor::recompute(const ZoneEnvelopeRef& e)
{
    // Remembered so that draw can tell when the plotted values no longer fit the view.
    lastView_ = view_;
    verticalOffset = view_.verticalOffset;
    float cache[2] = {0.0f, -1.0f};
    // Five values per pixel: at 100 frames per pixel the step is 20 frames, so value 50 lies 1000
    // frames, or 10 pixels, after the view start.
    const double step = double(framesPerPixel(view_)) * 0.2;
    for (int32_t i = 0; i < valueCount(); ++i) {
        const float level = ops()->evaluateZoneEnvelope(*engine_, e, double(view_.start) + i * step, cache);
        // Only the zoom is applied here. Scale and offset are left to the display's bipolar
        // mapping; applying them here as well would count them twice.
        setValue(i, level * view_.verticalZoom, false);
    }
    recompute_ = false;
}

void ZLEnvEditor::draw(QV::UIA::Picture& picture)
{
    ZoneEnvelopeRef e;
    if (!picture.pixels() || !envelope(e))
        return;
    ClipScope clip(picture, rect());
    if (clip.empty())
        return;
    // Comes after the clip test, so a fully clipped draw leaves the flag set for a later one, and
    // before drawPlot, which needs the fresh values.
    if (recompute_ || !(view_ == lastView_))
        recompute(e);
    drawPlot(picture);
    if (drawMode_)
        return;
    GraphEditOps& edits = *ops();
    const int32_t count = edits.zoneEnvelopePointCount(*engine_, e);
    const int32_t marked = edits.zoneEnvelopeMarkedPoint(*engine_, e);
    const Rect bounds = picture.drawingBounds();
    // Tests the 64-bit position before it is narrowed to int32_t; a point far outside the view
    // could otherwise wrap round into it. The margin of 8 pixels keeps squares and dots that are
    // partly visible at the border.
    const auto near = [&](int64_t x, int64_t y) {
        return x > int64_t(bounds.left) - 8 && x < int64_t(bounds.right) + 8 && y > int64_t(bounds.top) - 8 &&
               y < int64_t(bounds.bottom) + 8;
    };
    for (int32_t i = 0; i < count; ++i) {
        const int64_t x = xOfTime(edits.zoneEnvelopePointTime(*engine_, e, i));
        const int64_t y = yOfLevel(edits.zoneEnvelopePointLevel(*engine_, e, i));
        if (near(x, y))
            picture.drawRect(int32_t(x) - 2, int32_t(y) - 1, 6, 6, i == marked ? kMarkedColour : lineColour);
    }
    for (int32_t i = 0; i + 1 < count; ++i) {
        double time = 0.0;
        float level = 0.0f;
        handleTime(e, i, time, level);
        const int64_t x = xOfTime(saturatingTrunc(time));
        const int64_t y = yOfLevel(level);
        if (near(x, y))
            drawHandleDot(picture, int32_t(x), int32_t(y) - 1, lineColour);
    }
}

bool ZLEnvEditor::claimsButton(int32_t x, int32_t y, int32_t button, int32_t action) const
{
    // Repeats the hit tests of handleEvent, so the two must change together. The right button is
    // claimed away from points as well, because its release on an empty place adds one.
    ZoneEnvelopeRef e;
    if (!isVisible() || !isEnabled() || !insideXRange(x) || y < rect().top || y >= rect().bottom || !envelope(e))
        return false;
    if (button == QV::UIA::MouseButton::Right)
        return !drawMode_ && (action == QV::UIA::kMousePress || action == QV::UIA::kMouseRelease);
    if (button != QV::UIA::MouseButton::Left || action != QV::UIA::kMousePress)
        return false;
    return drawMode_ || handleAt(e, x, y) >= 0 || pointAt(e, x, y) >= 0;
}

bool ZLEnvEditor::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kValueChangedEvent) {
        // Ends the drag state without a commit; committing belongs to the left release and to the
        // loss of capture.
        dragMode_ = kNoDrag;
        return true;
    }
    if (code == QV::UIA::kCaptureLostEvent) {
        // A menu or a dialog took the mouse: a left drag is committed as its
        // release would commit it; a right press adds or removes nothing.
        const bool leftDrag = dragMode_ != kNoDrag && dragMode_ != kRightOnPoint;
        // Cleared only after leftDrag has been worked out from it.
        dragMode_ = kNoDrag;
        if (leftDrag && engine_ && ops()) {
            ops()->commitZoneEnvelope(*engine_, address_);
            requestRecompute();
        }
        return false;
    }
    if ((code != QV::UIA::kMouseButtonEvent && code != QV::UIA::kMouseMoveEvent) || !data)
        return GraphDisplay::handleEvent(code, data);
    // Reads both event kinds through the plain type, which relies on button data being readable as
    // MouseEventData.
    const auto& plain = *reinterpret_cast<const MouseEventData*>(data);
    if (plain.modifiers & KeyCode::ModAlt)
        return GraphDisplay::handleEvent(code, data);
    ZoneEnvelopeRef e;
    // Everything below uses engine_ and ops() unchecked on the strength of this test.
    if (!envelope(e))
        return false;
    GraphEditOps& edits = *ops();
    const bool shift = (plain.modifiers & KeyCode::ModShift) != 0;
    const bool ctrl = (plain.modifiers & KeyCode::ModCtrl) != 0;
    // A drag over half the height changes a value by 1 at zoom 1. With height 200, moving 50
    // pixels up raises a level by 0.5, or by 0.25 at zoom 2.
    const double halfHeight = double(height()) * 0.5;

    if (code == QV::UIA::kMouseMoveEvent) {
        if (dragMode_ == kBendSegment && halfHeight > 0) {
            // Worked out from the value at the press, not from the last move, so overshooting the
            // range does not build up. Downward motion increases curvature, while for levels
            // upward motion does.
            const auto curvature = float(std::clamp(startValue_ + (plain.y - pressY_) / halfHeight, -1.0, 1.0));
            edits.setZoneEnvelopeSegmentCurvature(*engine_, e, current_, curvature);
        } else if (dragMode_ == kMovePoint && halfHeight > 0 && view_.verticalZoom != 0.0f) {
            const auto level = float(
                std::clamp(startValue_ - (plain.y - pressY_) / (halfHeight * view_.verticalZoom), -1.0, 1.0));
            // The first point stays at frame 0.
            if (current_ > 0) {
                // With a start time of 1000, 3 pixels to the right at 100 frames per pixel give
                // 1300. The product is formed in 64 bits and clamped only when handed on.
                const int64_t time = int64_t(startTime_) + (int64_t(plain.x) - pressX_) * framesPerPixel(view_);
                edits.setZoneEnvelopePointTime(*engine_, e, current_, clampToInt32(time), ctrl, !shift);
            }
            edits.setZoneEnvelopePointLevel(*engine_, e, current_, level);
        } else if (dragMode_ == kDrawLevels) {
            // Levels are set by moves alone; the press in draw mode just arms the drag.
            edits.drawZoneEnvelope(*engine_, e, clampToInt32(timeOfX(plain.x)), levelOfY(plain.y));
        } else {
            // A move without a matching drag is left unhandled and must not trigger a recompute.
            return false;
        }
        requestRecompute();
        return true;
    }

    const auto& mouse = *reinterpret_cast<const MouseButtonEventData*>(data);
    if (mouse.button == 1 && mouse.action == QV::UIA::kMousePress) {
        if (!insideXRange(mouse.x))
            return false;
        if (drawMode_) {
            dragMode_ = kDrawLevels;
            current_ = -1;
        } else if (const int32_t s = handleAt(e, mouse.x, mouse.y); s >= 0) {
            dragMode_ = kBendSegment;
            current_ = s;
            startValue_ = edits.zoneEnvelopeSegmentCurvature(*engine_, e, s);
        } else if (const int32_t p = pointAt(e, mouse.x, mouse.y); p >= 0) {
            dragMode_ = kMovePoint;
            current_ = p;
            startTime_ = edits.zoneEnvelopePointTime(*engine_, e, p);
            startValue_ = edits.zoneEnvelopePointLevel(*engine_, e, p);
        }
        // The origin for all later moves. A press that hits nothing still captures the mouse and
        // counts as handled.
        pressX_ = mouse.x;
        pressY_ = mouse.y;
        captureMouse();
        return true;
    }
    if (mouse.button == 1 && mouse.action == QV::UIA::kMouseRelease) {
        releaseMouse();
        // The moves have already changed the envelope; the commit comes once, when the drag ends.
        if (dragMode_ != kNoDrag)
            edits.commitZoneEnvelope(*engine_, address_);
        dragMode_ = kNoDrag;
        requestRecompute();
        return true;
    }
    if (mouse.button == 2 && mouse.action == QV::UIA::kMousePress) {
        if (drawMode_)
            return false;
        const int32_t p = pointAt(e, mouse.x, mouse.y);
        // A right press beside the points is not captured; adding a point is decided at the
        // release alone.
        if (p < 0)
            return false;
        // Only arms the action. Removing or marking waits for the release, so leaving the x range
        // before letting go cancels it.
        dragMode_ = kRightOnPoint;
        current_ = p;
        captureMouse();
        return true;
    }
    if (mouse.button == 2 && mouse.action == QV::UIA::kMouseRelease) {
        if (insideXRange(mouse.x)) {
            if (dragMode_ == kRightOnPoint) {
                if (ctrl) {
                    // Acts on the point taken at the press, wherever in the x range the button
                    // comes up. Ctrl toggles the mark, and −1 stands for no marked point.
                    const bool wasMarked = edits.zoneEnvelopeMarkedPoint(*engine_, e) == current_;
                    edits.setZoneEnvelopeMarkedPoint(*engine_, e, wasMarked ? -1 : current_);
                } else {
                    edits.removeZoneEnvelopePoint(*engine_, e, current_);
                }
            } else if (!loopBar_ || !loopBar_->resizingOrMoving()) {
                edits.addZoneEnvelopePoint(*engine_, e, clampToInt32(timeOfX(mouse.x)), levelOfY(mouse.y), !shift);
            }
            requestRecompute();
        }
        releaseMouse();
        dragMode_ = kNoDrag;
        return true;
    }
    return false;
}

// --- ZoneEnvTransport ---------------------------------------------------------------------------------

QV::QGL::Control* ZoneEnvTransport::create() { return new (std::nothrow) ZoneEnvTransport; }

ZoneEnvTransport::~ZoneEnvTransport() = default;

GraphEditOps* ZoneEnvTransport::ops() const noexcept { return graphEditOpsOr(ops_); }

void ZoneEnvTransport::setEngine(BEngine* engine, int32_t address) noexcept
{
    // Nothing derived is stored, since the region's columns are worked out on each use, so a
    // redraw is enough.
    engine_ = engine;
    address_ = address;
    invalidate();
}

void ZoneEnvTransport::setView(const WaveViewGeometry& view)
{
    if (view == view_)
        return;
    view_ = view;
    invalidate();
}

void ZoneEnvTransport::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    bar_.set(kBarPicture, form.pictureManager(), form.sizeVariant());
}

void ZoneEnvTransport::detach()
{
    // Done before the base detach, while form() can still supply the picture manager.
    if (form())
        bar_.release(form()->pictureManager());
    Control::detach();
}

bool ZoneEnvTransport::envelope(ZoneEnvelopeRef& out) const { return shownEnvelope(ops(), engine_, address_, out); }

bool ZoneEnvTransport::regionColumns(int64_t& x0, int64_t& x1) const
{
    ZoneEnvelopeRef e;
    if (!envelope(e))
        return false;
    int32_t start = 0;
    int32_t length = 0;
    // On false the outputs stay as the caller set them, so they may be used only after a true
    // result.
    if (!ops()->zoneEnvelopeLoop(*engine_, e, start, length))
        return false;
    const int64_t perPixel = framesPerPixel(view_);
    x0 = int64_t(rect().left) + (int64_t(start) - view_.start) / perPixel;
    // The width comes from the length, not from the end frame's own column, so it stays constant
    // while the region moves. At 100 frames per pixel a length of 250 is 2 pixels wide, and one of
    // 50 is raised from 0 to 1.
    x1 = x0 + std::max<int64_t>(length / perPixel, 1);
    return true;
}

int32_t ZoneEnvTransport::hitTest(int32_t x, int32_t y) const
{
    int64_t x0 = 0;
    int64_t x1 = 0;
    if (!regionColumns(x0, x1) || y < rect().top || y >= rect().bottom)
        return kNothing;
    // The start edge is tested first. With edges at 100 and 106, column 105 takes the start and
    // column 109 the end, so a narrow region can still be resized from both sides. The body needs
    // a width of at least 18 pixels to be reachable.
    if (std::llabs(x - x0) <= kEdgeReach)
        return kStartEdge;
    if (std::llabs(x - x1) <= kEdgeReach)
        return kEndEdge;
    // Without a picture the height is 0, and the test below can then not succeed for a y inside
    // the control.
    const int32_t barHeight = bar_ ? bar_.get()->height() : 0;
    if (x > x0 && x < x1 && y >= rect().bottom - barHeight)
        return kRegion;
    return kNothing;
}

void ZoneEnvTransport::draw(QV::UIA::Picture& picture)
{
    int64_t x0 = 0;
    int64_t x1 = 0;
    if (!picture.pixels() || !regionColumns(x0, x1))
        return;
    ClipScope clip(picture, rect());
    const Rect bounds = picture.drawingBounds();
    if (clip.empty() || x1 < bounds.left || x0 >= bounds.right)
        return;
    // Limiting the columns to the visible bounds keeps the narrowing to int32_t from wrapping for
    // a region far larger than the view.
    const int64_t left = std::max<int64_t>(x0, int64_t(bounds.left) - 1);
    const int64_t right = std::min<int64_t>(x1, int64_t(bounds.right));
    for (int64_t x : {x0, x1})
        if (x >= bounds.left && x < bounds.right)
            picture.drawVerticalLine(int32_t(x), rect().top, height(), lineColour);
    if (const QV::UIA::Picture* bar = bar_.get(); bar && right > left)
        QV::UIA::drawPictureNinePiece(picture, {int32_t(left), rect().bottom - bar->height(), int32_t(right), rect().bottom},
                                      *bar, 0);
}

void ZoneEnvTransport::setRegion(const ZoneEnvelopeRef& e, int64_t start, int64_t length, bool snap)
{
    // Needs a successful envelope() first. startValue_ and lengthValue_ are not updated from the
    // result, so snapping does not add up over the moves of one drag.
    ops()->setZoneEnvelopeLoop(*engine_, e, clampToInt32(start), clampToInt32(length), snap);
    invalidate();
}

bool ZoneEnvTransport::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kValueChangedEvent || code == QV::UIA::kMouseLeaveEvent) {
        // Leaving the control does not end a drag, since a captured mouse may move outside it.
        if (code == QV::QGL::kValueChangedEvent)
            dragMode_ = kNoDrag;
        return true;
    }
    if (code == QV::UIA::kCaptureLostEvent) {
        // A menu or a dialog took the mouse: the region keeps what the moves
        // set, as at a release, and no longer follows the pointer.
        dragMode_ = kNoDrag;
        return false;
    }
    if ((code != QV::UIA::kMouseButtonEvent && code != QV::UIA::kMouseMoveEvent) || !data)
        return Control::handleEvent(code, data);
    ZoneEnvelopeRef e;
    if (!envelope(e))
        return false;
    const auto& plain = *reinterpret_cast<const MouseEventData*>(data);
    const bool snap = (plain.modifiers & KeyCode::ModShift) == 0;
    const int64_t perPixel = framesPerPixel(view_);
    if (code == QV::UIA::kMouseButtonEvent) {
        const auto& mouse = *reinterpret_cast<const MouseButtonEventData*>(data);
        if (mouse.action == QV::UIA::kMouseRelease && (mouse.button == 1 || mouse.button == 2)) {
            releaseMouse();
            // Nothing is left to commit: each move has already set the region.
            dragMode_ = kNoDrag;
            return true;
        }
        if (mouse.action != QV::UIA::kMousePress)
            return false;
        if (mouse.button == 1) {
            const int32_t hit = hitTest(mouse.x, mouse.y);
            if (hit == kNothing)
                return false;
            // Works because the hit results 2, 3 and 4 equal kMoveStart, kMoveEnd and kMoveRegion;
            // the two enums have to keep matching.
            dragMode_ = hit;
            // The region as it was at the press is the base for every later move of this drag.
            ops()->zoneEnvelopeLoop(*engine_, e, startValue_, lengthValue_);
        } else if (mouse.button == 2) {
            dragMode_ = kCreate;
        } else {
            return false;
        }
        pressX_ = mouse.x;
        pressY_ = mouse.y;
        captureMouse();
        return true;
    }

    const int64_t dx = int64_t(plain.x) - pressX_;
    const int64_t frames = ops()->zoneSampleLength(*engine_, e);
    const int64_t start = startValue_;
    const int64_t length = lengthValue_;
    switch (dragMode_) {
    case kNoDrag: {
        const int32_t hit = hitTest(plain.x, plain.y);
        if (hit == kStartEdge || hit == kEndEdge)
            showProgramCursor(*this, kEdgeCursor);
        else if (hit == kRegion)
            showProgramCursor(*this, kBarCursor);
        return hit != kNothing;
    }
    case kCreate: {
        // Ten pixels either way still count as a click, so the region appears at the eleventh.
        if (dx <= kCreateDistance && dx >= -kCreateDistance)
            return true;
        const int64_t pressFrame = int64_t(view_.start) + perPixel * (int64_t(pressX_) - rect().left);
        // The new region's far edge goes on following the mouse.
        if (dx > 0) {
            startValue_ = clampToInt32(pressFrame);
            // Moving the press position to the new edge lets the drag go on without a jump. After
            // a press at x 50 with 100 frames per pixel, the length starts at 1000 and the origin
            // at 60; a move to x 65 then gives 1000 + 5 × 100 = 1500.
            pressX_ += kCreateDistance;
            dragMode_ = kMoveEnd;
        } else {
            startValue_ = clampToInt32(pressFrame - kCreateDistance * perPixel);
            pressX_ -= kCreateDistance;
            dragMode_ = kMoveStart;
        }
        lengthValue_ = clampToInt32(kCreateDistance * perPixel);
        setRegion(e, startValue_, lengthValue_, snap);
        ZoneLoopCreatedNotice notice{id()};
        // Sent after the region is set, so listeners find it in place. The notice is a local, and
        // its address is valid only during this call.
        notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
        return true;
    }
    case kMoveStart: {
        const int64_t end = start + length;
        // The end stays fixed. With start 1000 and end 1500, a drag to 1600 stops at 1468 and
        // leaves 32 frames. The limit at 0 is applied last and so has the final word.
        const int64_t moved = std::max<int64_t>(std::min(start + dx * perPixel, end - kMinimumLength), 0);
        setRegion(e, moved, end - moved, snap);
        return true;
    }
    case kMoveEnd: {
        // The lower bound keeps the limits of std::clamp in order, which it requires: with 10000
        // frames and a start of 9990 only 10 frames remain, and the limit becomes 32.
        const int64_t longest = std::max<int64_t>(frames - start, kMinimumLength);
        setRegion(e, start, std::clamp<int64_t>(length + dx * perPixel, kMinimumLength, longest), snap);
        return true;
    }
    case kMoveRegion: {
        // With 1000 frames and a length of 300 the latest start is 700. A region longer than the
        // sample gives a negative limit and is put at 0.
        const int64_t moved = std::max<int64_t>(std::min(start + dx * perPixel, frames - length), 0);
        setRegion(e, moved, length, snap);
        return true;
    }
    default:
        return false;
    }
}

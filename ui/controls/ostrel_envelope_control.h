#pragma once
// OstrelEnvelopeControl ("OstrelEnvelope"): the editor of the flexible
// multi-stage envelope. It shows break points joined by curved segments on a
// zoomable, scrollable time axis with loop markers, an optional tempo grid
// and a time ruler, and lets the user add, delete and drag points, bend
// segments, move the loop and zoom or scroll. It holds its own copy of the
// points: the panel loads them (between beginRefresh and endRefresh) and
// writes them back when the control reports a change.
//
// Times are in the panel's units (milliseconds, or tempo units when
// synchronised); a point's delta time counts from the point before (the
// first point's from time 0). Levels lie in the level range.
//
// Reports to listeners, each with an EnvelopeNotice: 10 after every press
// the control handles, 11 a point was added or deleted (after 12), 12 the
// point structure or the loop changed, 13 the view changed, 100001 point
// values changed.
//
// Threads: GUI thread.

#include "ui/controls/graph_display.h"

#include "ui/toolkit/resource_ref.h"
#include "ui/window/window_events.h"

#include <cstdint>
#include <vector>

// The record of the envelope editor's reports: the window layer's event
// code (1000 button, 1002 move; 0 for reports of a panel call), its record,
// and −1.
struct EnvelopeNotice {
    int32_t eventCode = 0;
    intptr_t event = 0;
    int32_t extra = -1;
};

class OstrelEnvelopeControl : public GraphDisplay {
public:
    struct Point {
        // From the previous point; mouse edits keep it in 1 .. 999999.
        float deltaTime = 0.0f;
        float level = 0.0f;
        // Shape of the segment that ends at the point; 0.5 is straight.
        float slope = 0.5f;
        // Not deleted and not moved in time by the mouse (panels leave it 0).
        uint8_t locked = 0;
    };

    // Mode flags.
    static constexpr int32_t kRulerBelow = 0x1;
    static constexpr int32_t kPanelFlag = 0x2; // set by the panel, not read here
    static constexpr int32_t kLoopDisplay = 0x4;
    // First and last point keep their times and cannot be deleted; a time
    // change is taken from the later points so the envelope keeps its length.
    static constexpr int32_t kFixedEnds = 0x8;
    // The curve starts at time 0 from the last point's level, shown as a
    // virtual start point mirroring the last point.
    static constexpr int32_t kWrapStart = 0x10;

    // Drag modes.
    enum DragMode : int32_t { kNoDrag = 0, kScrollDrag, kZoomDrag, kPointDrag, kLoopMarkerDrag, kSlopeDrag };

    // Report codes.
    static constexpr int32_t kPressReport = 10;
    static constexpr int32_t kPointCountReport = 11;
    static constexpr int32_t kStructureReport = 12;
    static constexpr int32_t kViewReport = 13;

    static constexpr float kMinimumZoom = 0.1f;
    static constexpr float kMaximumZoom = 999999.0f;
    static constexpr float kMinimumDelta = 1.0f;
    static constexpr float kMaximumDelta = 999999.0f;

    static constexpr uint32_t kFrameColour = 0xFF808080u;
    static constexpr uint32_t kHandleColour = 0xFFFEFFC2u;
    static constexpr uint32_t kLoopColour = 0xFFF2D649u;
    static constexpr uint32_t kTickColour = 0xFF00161Au;

    static QV::QGL::Control* create();
    // The registry's name of the class.
    static const char* className() noexcept { return "OstrelEnvelope"; }

    OstrelEnvelopeControl() = default;
    ~OstrelEnvelopeControl() override;

    // The graph display's attach, the font, then layout.
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    // --- What the panel calls ---------------------------------------------------------------
    // False while the edit guard is held (a mouse edit runs); otherwise
    // takes it. endRefresh gives it back.
    bool beginRefresh() noexcept;
    void endRefresh() noexcept { editGuard_ = false; }
    bool editGuardHeld() const noexcept { return editGuard_; }

    // Appends a copy (refused at the maximum count); with two points or more
    // the last delta is fitted so that the envelope ends at the right edge
    // of the curve area.
    void appendPoint(const Point& point);
    // Sets level (clamped to the level range), delta time and slope where
    // they differ (with fixed ends a delta change is taken from the later
    // points but the last, and the end re-fitted), and always the locked
    // byte; invalidates when something changed. Nothing for an index
    // outside the points.
    void setPoint(int32_t index, const Point& point);
    // With `merge` the point's delta goes to the next point; loop indices
    // above `index` move down; the selection stays below the count.
    void removePoint(int32_t index, bool merge);
    // Before `index` (at the end for an index at or beyond the count; refused
    // at the maximum count); loop indices at or after it move up.
    void insertPoint(int32_t index, const Point& point);
    void setLoopStart(int32_t index);
    void setLoopEnd(int32_t index);
    void setSnap(bool on);
    void setModeFlags(int32_t flags);
    void setPointLimits(int32_t minimum, int32_t maximum);
    void setLevelRange(float minimum, float maximum);
    void setSlopeRange(float minimum, float maximum);
    // The areas from the control rectangle and the ruler; after configuring.
    void layout();
    // Clamped to 0.1 .. 999999 / never below 0; a change rebuilds the ruler
    // and invalidates.
    void setZoom(float zoom);
    void setScroll(float time);
    // The whole envelope across the curve area from time 0; reports 13.
    void zoomToFit();
    // The absolute time of point i: the deltas of points 0 .. i added in
    // order; the total time beyond the last point, 0 for a negative index.
    float pointTime(int32_t index) const noexcept;
    float totalTime() const noexcept { return pointTime(pointCount()); }
    void setFontId(int32_t id);
    void setIndependentTimes(bool on) noexcept { independentTimes_ = on; }
    void setNewPointSlope(float slope) noexcept { newPointSlope_ = slope; }
    void setGridLength(float length);

    // --- What the panel reads -----------------------------------------------------------------
    const std::vector<Point>& points() const noexcept { return points_; }
    int32_t pointCount() const noexcept { return int32_t(points_.size()); }
    int32_t loopStart() const noexcept { return loopStart_; }
    int32_t loopEnd() const noexcept { return loopEnd_; }
    int32_t selected() const noexcept { return selected_; }
    float gridSubdivision() const noexcept { return gridSubdivision_; }
    float gridSpacing() const noexcept { return gridSpacing_; }
    bool independentTimes() const noexcept { return independentTimes_; }
    float zoom() const noexcept { return zoom_; }
    float scroll() const noexcept { return scroll_; }
    int32_t modeFlags() const noexcept { return modeFlags_; }
    int32_t dragMode() const noexcept { return dragMode_; }
    const QV::QGL::Rect& curveArea() const noexcept { return curveArea_; }
    const QV::QGL::Rect& rulerArea() const noexcept { return rulerArea_; }

    // --- Mapping of the curve area --------------------------------------------------------------
    int64_t xOfTime(double time) const noexcept;
    float timeOfX(int32_t x) const noexcept;
    int64_t yOfLevel(float level) const noexcept;
    float levelOfY(int32_t y) const noexcept;

    // The ruler's layout after the last rebuild (seconds; tick counts).
    struct Ruler {
        double tickStep = 0;    // seconds between minor ticks
        double firstTick = 0;   // seconds
        int32_t majorEvery = 1; // minor ticks per labelled tick
        int32_t majorPhase = 0; // index of the first labelled tick
        int32_t tickCount = 0;
        int32_t labelPrecision = 0;
        int32_t labelWidth = 0;
    };
    const Ruler& ruler() const noexcept { return ruler_; }
    void rebuildRuler();

    // The segment shape of a slope, and sample i of n of it.
    static double segmentShape(float slope) noexcept;
    static double shapeAt(double shape, int32_t i, int32_t n) noexcept;

private:
    // A drawn position: the virtual start (point −1, time 0, the last
    // point's level) first with the wrap-start flag, then every point.
    struct Position {
        int32_t point = 0;
        bool virtualStart = false;
        float time = 0.0f;
        float level = 0.0f;
    };
    int32_t positionCount() const noexcept;
    Position position(int32_t k) const noexcept;
    bool wrapsStart() const noexcept { return (modeFlags_ & kWrapStart) != 0; }
    // The index of the drawn position under a mouse point (±5 pixels), −1.
    int32_t positionAt(int32_t x, int32_t y) const noexcept;

    void report(int32_t code, int32_t eventCode, intptr_t event);
    void fitView(int32_t eventCode, intptr_t event);
    void fitEnd();
    void normalizeLoop() noexcept;
    float snapped(float time) const noexcept;
    void moveSelectedPoint(float time);
    bool handleButton(intptr_t data);
    bool handleMove(intptr_t data);
    void rightPressInCurveArea(const QV::UIA::MouseButtonEventData& mouse, intptr_t data);
    void leftPress(const QV::UIA::MouseButtonEventData& mouse);
    void fillCurveValues();
    void drawLoop(QV::UIA::Picture& picture) const;
    void drawHandles(QV::UIA::Picture& picture) const;
    void drawRuler(QV::UIA::Picture& picture) const;
    void drawDottedSegment(QV::UIA::Picture& picture, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                           float slope) const;
    int32_t textWidth(const char* text) const;

    std::vector<Point> points_;
    QV::QGL::DETAIL::FontRef font_;
    int32_t dragMode_ = kNoDrag;
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
    bool independentTimes_ = false;
    QV::QGL::Rect curveArea_;
    QV::QGL::Rect rulerArea_;
    float zoom_ = 4.0f;
    float scroll_ = 0.0f;
    int32_t selected_ = 0;
    bool timeLocked_ = false;
    bool snap_ = false;
    int32_t grabbedMarker_ = -1;
    int32_t loopStart_ = -1;
    int32_t loopEnd_ = -1;
    float zoomAnchor_ = 0.0f;
    float gridLength_ = 500.0f;
    float gridSpacing_ = 500.0f;
    float gridSubdivision_ = 4.0f;
    float levelMinimum_ = 0.0f;
    float levelMaximum_ = 1.0f;
    float slopeMinimum_ = 0.0f;
    float slopeMaximum_ = 1.0f;
    int32_t modeFlags_ = 0;
    int32_t minimumPoints_ = 1;
    int32_t maximumPoints_ = 64;
    Ruler ruler_;
    bool editGuard_ = false;
    std::vector<float> shape_;
    float newPointSlope_ = 0.5f;
};

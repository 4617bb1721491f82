#pragma once
// The zone-envelope view of the wave editor: ZLEnvEditor ("ZLEnvEditor"), a
// graph display laid over the wave display that draws and edits the shown
// envelope of the instrument's current zone, and ZoneEnvTransport
// ("ZoneEnvTransport"), the bar above it that shows and edits the
// envelope's loop region. Both follow the wave display's view of the zone
// (WaveViewGeometry, passed by the owner) so that points sit over the
// sample frames they belong to, edit the engine through GraphEditOps and
// report nothing to listeners. Without a current zone or envelope both draw
// nothing and ignore the mouse.
//
// Editor mapping (control L, T, R, B, H = B − T; view start S, frames per
// pixel P, zoom Z, offset O): x(time) = L + (time − S) / P; y(level) =
// trunc(O + B − H × m(level × Z)) with m(v) = v × 0.49 + 0.505.
//
// Threads: GUI thread.

#include "ui/controls/graph_display.h"
#include "ui/controls/graph_edit_ops.h"
#include "ui/controls/wave_view_geometry.h"

#include "ui/toolkit/resource_ref.h"

#include <cstdint>

class BEngine;
class ZoneEnvTransport;

class ZLEnvEditor : public GraphDisplay {
public:
    static constexpr uint32_t kLineColour = 0xFFFF4343u;
    static constexpr uint32_t kMarkedColour = 0xFF00FF00u;
    enum DragMode : int32_t { kNoDrag = 0, kMovePoint, kRightOnPoint, kBendSegment, kDrawLevels };

    static QV::QGL::Control* create();

    ZLEnvEditor();
    ~ZLEnvEditor() override;

    // Bound by the panel; address −1: none. Marks the plot for recomputing.
    void setEngine(BEngine* engine, int32_t address);
    void setEditOps(GraphEditOps* ops) noexcept { ops_ = ops; }
    void setLoopBar(ZoneEnvTransport* bar) noexcept { loopBar_ = bar; }
    // The wave display's view now; a change redraws the plot.
    void setView(const WaveViewGeometry& view);
    const WaveViewGeometry& view() const noexcept { return view_; }
    // Draw mode: a left drag sets levels per slice; no handles are shown.
    void setDrawMode(bool on);
    bool drawMode() const noexcept { return drawMode_; }
    // The envelope changed elsewhere: the plot is recomputed on the next draw.
    void requestRecompute();

    // The loop bar follows.
    void setEnabled(bool enabled) override;
    void setVisible(bool visible) override;
    void attach(QV::QGL::Form& form) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    // The mapping of the current view.
    int64_t xOfTime(int64_t time) const noexcept;
    int64_t timeOfX(int32_t x) const noexcept;
    int64_t yOfLevel(float level) const noexcept;
    float levelOfY(int32_t y) const noexcept;

    int32_t dragMode() const noexcept { return dragMode_; }
    // Whether a press or release of `button` at (x, y) (control
    // coordinates) is the editor's own: a left press on a point or a
    // curvature handle (any left press in draw mode), and the right button
    // inside its x range, which adds, removes and marks points. A control
    // laid over the editor (the sample selection) leaves these to it.
    bool claimsButton(int32_t x, int32_t y, int32_t button, int32_t action) const;

private:
    GraphEditOps* ops() const noexcept;
    // The envelope shown now; false without one.
    bool envelope(ZoneEnvelopeRef& out) const;
    bool hits(int64_t x, int64_t y, int32_t mouseX, int32_t mouseY) const noexcept;
    int32_t pointAt(const ZoneEnvelopeRef& e, int32_t x, int32_t y) const;
    int32_t handleAt(const ZoneEnvelopeRef& e, int32_t x, int32_t y) const;
    void handleTime(const ZoneEnvelopeRef& e, int32_t segment, double& time, float& level) const;
    void recompute(const ZoneEnvelopeRef& e);
    bool insideXRange(int32_t x) const noexcept { return x >= rect().left && x < rect().right; }

    int32_t address_ = -1;
    BEngine* engine_ = nullptr;
    GraphEditOps* ops_ = nullptr;
    WaveViewGeometry view_;
    WaveViewGeometry lastView_{0, 1, -1.0f, 0};
    bool recompute_ = true;
    bool drawMode_ = false;
    ZoneEnvTransport* loopBar_ = nullptr;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    int32_t current_ = -1;
    float startValue_ = 0.0f;
    int32_t startTime_ = 0;
    int32_t dragMode_ = kNoDrag;
};

class ZoneEnvTransport : public QV::QGL::Control {
public:
    static constexpr int32_t kBarPicture = 1078;
    static constexpr uint32_t kDefaultLineColour = 0xFFFF6613u;
    // Shell cursors over an edge and over the bar.
    static constexpr int32_t kEdgeCursor = 14;
    static constexpr int32_t kBarCursor = 13;
    static constexpr int32_t kMinimumLength = 32;
    enum DragMode : int32_t { kNoDrag = 0, kCreate, kMoveStart, kMoveEnd, kMoveRegion };
    // Hit results.
    enum Hit : int32_t { kNothing = 0, kStartEdge = 2, kEndEdge = 3, kRegion = 4 };

    static QV::QGL::Control* create();

    ZoneEnvTransport() = default;
    ~ZoneEnvTransport() override;

    void setEngine(BEngine* engine, int32_t address) noexcept;
    void setEditOps(GraphEditOps* ops) noexcept { ops_ = ops; }
    void setView(const WaveViewGeometry& view);

    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    // The region's pixel columns x0 .. x1; false when it is off or there is
    // no envelope.
    bool regionColumns(int64_t& x0, int64_t& x1) const;
    int32_t hitTest(int32_t x, int32_t y) const;
    int32_t dragMode() const noexcept { return dragMode_; }
    // A drag that resizes or moves the region.
    bool resizingOrMoving() const noexcept { return dragMode_ == kMoveStart || dragMode_ == kMoveEnd || dragMode_ == kMoveRegion; }

    uint32_t lineColour = kDefaultLineColour;

private:
    GraphEditOps* ops() const noexcept;
    bool envelope(ZoneEnvelopeRef& out) const;
    void setRegion(const ZoneEnvelopeRef& e, int64_t start, int64_t length, bool snap);

    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    int32_t dragMode_ = kNoDrag;
    int32_t startValue_ = 0;
    int32_t lengthValue_ = 0;
    QV::QGL::DETAIL::PictureRef bar_;
    BEngine* engine_ = nullptr;
    int32_t address_ = -1;
    GraphEditOps* ops_ = nullptr;
    WaveViewGeometry view_;
};

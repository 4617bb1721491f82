#pragma once
// CurveEditor ("CurveEditor"): the editor of one modulation target's
// shaping curve (up to 32 points {x, y, curvature}, x and y 0 .. 1, the
// first point at x 0 and the last at x 1). It plots the curve, draws a
// handle on every point and a curvature handle on every segment, and edits
// the engine's curve directly through GraphEditOps while the user drags; a
// hint box shows the value being edited. It reports nothing to listeners.
//
// Mouse: a left drag moves a point (the first and last keep their x; an
// inner point stops one pixel before its neighbours) or bends a segment;
// a right click removes an inner point or adds one (at most 32).
//
// Threads: GUI thread.

#include "ui/controls/graph_display.h"

#include "ui/toolkit/resource_ref.h"

#include <cstdint>

class BEngine;
class BModCurve;
class GraphEditOps;

class CurveEditor : public GraphDisplay {
public:
    enum DragMode : int32_t { kNoDrag = 0, kMovePoint = 1, kBendSegment = 2, kPointAdded = 3, kPointRemoved = 4 };
    static constexpr uint32_t kHintBoxColour = 0xA0202020u;
    // Invalidation flag of a repaint of the dirty rectangle and the hint
    // box only.
    static constexpr uint32_t kPartialRepaint = 1;

    static QV::QGL::Control* create();

    CurveEditor() = default;
    ~CurveEditor() override;

    // Binds the editor to the target's curve (modulator 0 .. 15 the group's
    // internal ones, 16 and above its external sources) and plots it; the
    // panel calls it on every refresh while the curve is shown.
    void bind(BEngine* engine, int32_t address, int32_t group, int32_t modulator, int32_t target);
    // The operations the editor edits through (null: the installed ones).
    void setEditOps(GraphEditOps* ops) noexcept { ops_ = ops; }
    void setFontId(int32_t id);

    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;
    // During a drag only the dirty rectangle and the hint box.
    void collectUpdateRegion(QV::GP::Region& region) const override;

    // Evaluates the bound curve into the plot.
    void recomputePlot(bool partial = false);

    const BModCurve* curve() const noexcept { return curve_; }
    int32_t dragMode() const noexcept { return dragMode_; }
    int32_t currentIndex() const noexcept { return current_; }
    // The hint of the drag running now ("" for none).
    const char* hintText() const noexcept { return hint_; }

    // Screen positions of curve coordinates, and a segment's handle.
    int32_t screenX(float x) const noexcept;
    int32_t screenY(float y) const noexcept;
    void segmentHandle(int32_t segment, int32_t& x, int32_t& y) const noexcept;

private:
    GraphEditOps* ops() const noexcept;
    int32_t pointCount() const noexcept;
    int32_t pointAt(int32_t x, int32_t y) const noexcept;
    int32_t segmentAt(int32_t x, int32_t y) const noexcept;
    // Adds the columns from point `from` to point `to` to the dirty
    // rectangle.
    void markDirty(int32_t from, int32_t to);
    void updateHint() noexcept;
    bool handleButton(intptr_t data);
    bool handleMove(intptr_t data);

    QV::QGL::DETAIL::FontRef font_;
    BEngine* engine_ = nullptr;
    int32_t address_ = 0;
    int32_t group_ = 0;
    int32_t modulator_ = 0;
    int32_t target_ = 0;
    const BModCurve* curve_ = nullptr;
    GraphEditOps* ops_ = nullptr;
    int32_t dragMode_ = kNoDrag;
    int32_t current_ = 0;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    float startValue_ = 0.0f;
    float lowerBound_ = 0.0f;
    float upperBound_ = 0.0f;
    float editedX_ = 0.0f;
    float editedY_ = 0.0f;
    mutable QV::QGL::Rect dirty_;
    int32_t hintWidth_ = 0;
    int32_t hintHeight_ = 0;
    char hint_[64] = {};
};

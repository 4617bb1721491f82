#pragma once
// Two small graph displays of the effect and loop editors.
//
// IREnvelope ("IREnvelope"): an eight-point piecewise-linear envelope drawn
// over a wave display (an impulse response's); the user drags the points
// and the owner reads the eight times and levels when the control reports
// 100001 (with an IREnvelopeNotice) at the end of a drag. Times are
// fractions of the width, non-decreasing, the first 0 and the last 1 after
// a drag; levels 0 .. 1.
//
// XFadeGraph ("XFadeGraph"): a plain graph display whose owner fills the
// loop's cross-fade curve; it records that its rectangle changed so that
// the owner knows the values must be made again (the owner clears it).
//
// Threads: GUI thread.

#include "ui/controls/graph_display.h"

#include <array>
#include <cstdint>

// The record of the IR envelope's report: the event it handled.
struct IREnvelopeNotice {
    int32_t eventCode = 0;
    intptr_t event = 0;
};

class IREnvelope : public GraphDisplay {
public:
    static constexpr int32_t kPoints = 8;
    static constexpr uint32_t kHandleColour = 0xFFC06040u;
    static constexpr uint32_t kFillColour = 0x80C06040u;

    static QV::QGL::Control* create();

    IREnvelope();
    ~IREnvelope() override;

    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    // Point k's handle: a 6 × 6 square, kept inside the control.
    QV::QGL::Rect handleRect(int32_t k) const noexcept;
    int32_t draggedPoint() const noexcept { return dragged_; }

    uint32_t handleColour = kHandleColour;
    std::array<float, kPoints> levels{};
    std::array<float, kPoints> times{};

private:
    // The plot's values from the points.
    void rebuildValues();

    int32_t dragged_ = -1;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    bool changed_ = false;
};

class XFadeGraph : public GraphDisplay {
public:
    static QV::QGL::Control* create();
    static const char* className() noexcept { return "XFadeGraph"; }

    // Records whether the rectangle differs, then the graph display's.
    void setRect(const QV::QGL::Rect& rect) override;

    bool rectangleChanged = false;
};

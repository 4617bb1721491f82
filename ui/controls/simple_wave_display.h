#pragma once
// Two small controls that do not read the engine themselves.
//
// SimpleWaveFormDisplay ("SimpleWaveFormDisplay"): a minimum / maximum
// envelope its owner computed (an impulse response, a sample in an analysis
// dialog), one pair per column, with an optional split marker at a 0 .. 1
// position labelled "er" on its left and "tail" on its right. Dragging the
// marker moves the position; a notice (WaveNotice, event 100001) follows
// the end of every drag, and the owner reads the position.
//
// SliceSensOverlay ("SliceSensOverlay"): a transparent overlay of the wave
// view with two dotted threshold lines, as far from the top edge as from the
// bottom one; dragging either sets a sensitivity between the minimum (the
// lines at the edges) and the maximum (at the largest distance). Notices
// (WaveNotice): code 1002 every drag step, 1000 at the release. Created
// hidden and disabled; the owner shows and enables it.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include <cstdint>
#include <memory>

class SimpleWaveFormDisplay : public QV::QGL::Control {
public:
    static constexpr uint32_t kWaveColour = 0xFF787878u;
    static constexpr uint32_t kCentreColour = 0xFF59959Eu;
    static constexpr uint32_t kMarkerColour = 0x8000FF00u;
    static constexpr uint32_t kMarkerLineColour = 0xFF00FF00u;
    static constexpr int32_t kGrabHalfWidth = 8;

    static const char* className() noexcept { return "SimpleWaveFormDisplay"; }
    static QV::QGL::Control* create();

    SimpleWaveFormDisplay() = default;
    ~SimpleWaveFormDisplay() override;

    // The owner's: width() pairs of minimum and maximum (−1 .. 1), zeroed
    // whenever the rectangle changes; null before the first one.
    float* envelope() noexcept { return envelope_.get(); }
    void setFontId(int32_t id);
    // The marker's pixel (form coordinates) and whether a drag runs.
    int32_t markerX() const noexcept;
    bool dragging() const noexcept { return dragging_; }

    void setRect(const QV::QGL::Rect& rect) override;
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    // 0 .. 1 across the width; negative hides the marker.
    float markerPosition = -1.0f;
    uint32_t waveColour = kWaveColour;

private:
    QV::QGL::DETAIL::FontRef font_;
    std::unique_ptr<float[]> envelope_;
    bool dragging_ = false;
    bool changed_ = false;
};

class SliceSensOverlay : public QV::QGL::Control {
public:
    enum State : int32_t { kIdle = 0, kHovering = 1, kDragging = 2 };
    enum Line : int32_t { kNoLine = 0, kTopLine = 1, kBottomLine = 2 };
    static constexpr uint32_t kLineColour = 0x4B3BDDFFu;
    static constexpr uint32_t kDraggedLineColour = 0xFFFF0000u;
    static constexpr uint32_t kShadeColour = 0x50393939u;

    static const char* className() noexcept { return "SliceSensOverlay"; }
    static QV::QGL::Control* create();

    SliceSensOverlay();

    // Stores min(pixels, height ÷ 2) and places the lines for the value at
    // that scale.
    void setLargestDistance(int32_t pixels) noexcept;
    int32_t largestDistance() const noexcept { return largest_; }
    // A new value is clamped to minimum .. maximum and places the lines.
    void setValue(float value);
    float value() const noexcept { return value_; }
    int32_t distance() const noexcept { return distance_; }
    int32_t state() const noexcept { return state_; }

    bool isTransparent() const override { return true; }
    // A form resource leaves it hidden and disabled too.
    bool readResource(QV::GP::Stream& stream) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    float minimum = 0.0f;
    float maximum = 1.0f;
    int32_t inset = 1;
    int32_t grabBand = 5;
    uint32_t lineColour = kLineColour;
    uint32_t shadeColour = kShadeColour;

private:
    // The line under row y (form coordinates), also stored as the line.
    bool hitTest(int32_t y);
    void toIdle();
    void notify(int32_t code, intptr_t event);
    // The lines' distance from the edges for the value.
    void placeLines();

    float value_ = 0.0f;
    int32_t state_ = kIdle;
    int32_t line_ = kNoLine;
    int32_t pressY_ = 0;
    int32_t distance_ = 0;
    int32_t largest_ = 0;
};

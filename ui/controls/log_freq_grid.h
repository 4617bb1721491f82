#pragma once
// The frequency grids the filter and equaliser panels lay under their
// response plots: a background and dotted lines at fixed frequencies on a
// logarithmic axis of ten octaves from 2^4.4285 Hz (about 21.5 Hz) across
// the width. LogFreqGrid also draws three dotted level lines;
// LogFreqGridNoHorz draws more frequencies and none, its decades brighter.
// Passive: they handle no events.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"

#include <cstdint>
#include <span>

class LogFreqGrid : public QV::QGL::Control {
public:
    static constexpr uint32_t kBackgroundColour = 0xFF272727u;
    static constexpr uint32_t kLineColour = 0xFF494949u;

    static QV::QGL::Control* create();

    // The pixel column of frequency `hz` in a grid spanning `left` to
    // `left + width`: left + trunc((log2 hz − 4.4285) × 0.1 × width + 0.5)
    // + 1.
    static int64_t frequencyX(int32_t left, int32_t width, double hz) noexcept;

    // The grid, cut to the picture's clip and the control.
    void draw(QV::UIA::Picture& picture) override;
    bool isTransparent() const override { return (backgroundColour >> 24) != 0xFF; }

    uint32_t backgroundColour = kBackgroundColour;
    uint32_t lineColour = kLineColour;

protected:
    // The frequencies of the vertical lines; the colour of the line at one.
    virtual std::span<const double> frequencies() const noexcept;
    virtual uint32_t frequencyColour(double hz) const noexcept;
    virtual bool drawsLevelLines() const noexcept { return true; }
};

class LogFreqGridNoHorz : public LogFreqGrid {
public:
    static constexpr uint32_t kDecadeColour = 0xFF595959u;

    static QV::QGL::Control* create();

    uint32_t decadeColour = kDecadeColour;

protected:
    std::span<const double> frequencies() const noexcept override;
    uint32_t frequencyColour(double hz) const noexcept override;
    bool drawsLevelLines() const noexcept override { return false; }
};

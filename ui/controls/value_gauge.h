#pragma once
// HValueGauge ("HValueGauge"): a thin vertical marker at a fraction of the
// control's width, a 2-pixel line over the full height with short caps at
// the top and the bottom. A position outside 0..1 (or NaN) shows no
// marker. Moving the marker repaints only the old and the new marker's
// strips. It sends no notices.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"

#include <cstdint>

class HValueGauge : public QV::QGL::Control {
public:
    static constexpr uint32_t kDefaultColour = 0x60FFFFFFu;

    static const char* className() noexcept { return "HValueGauge"; }
    static QV::QGL::Control* create();

    uint32_t colour() const noexcept { return colour_; }
    void setColour(uint32_t colour);
    float position() const noexcept { return position_; }
    void setPosition(float position);
    // The marker's left column in form coordinates, -1 for none.
    int32_t markerX() const noexcept;
    // Where the marker was drawn last, -1 before the first draw.
    int32_t drawnX() const noexcept { return drawnX_; }

    void collectUpdateRegion(QV::GP::Region& region) const override;
    void collectOpaqueRegion(QV::GP::Region& region) const override;
    void draw(QV::UIA::Picture& picture) override;

private:
    // The dirty flag of a marker move (any other flag repaints all).
    static constexpr uint32_t kMarkerMoved = 0x100u;

    uint32_t colour_ = kDefaultColour;
    float position_ = -1.0f;
    int32_t drawnX_ = -1;
};

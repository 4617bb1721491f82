/*
 * Draws a two-pixel vertical marker with caps at a fraction of the control's width. A change of
 * position alone repaints just the strips around the old and new marker, so draw records in
 * drawnX_ where it last drew.
 */
#include "ui/controls/value_gauge.h"

#include "ui/window/picture.h"

#include <cmath>
#include <new>

QV::QGL::Control* HValueGauge::create()
{
    return new (std::nothrow) HValueGauge;
}

void HValueGauge::setColour(uint32_t colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    invalidate();
}

void HValueGauge::setPosition(float position)
{
    if (position == position_)
        return;
    position_ = position;
    invalidate(kMarkerMoved);
}

int32_t HValueGauge::markerX() const noexcept
{
    // Written as a negation so that NaN also gives -1, which means no marker.
    if (!(position_ >= 0.0f && position_ <= 1.0f))
        return -1;
    // Two pixels are kept for the line: at width 102, position 1 gives offset 100, covering the
    // last columns 100 and 101.
    return int32_t(float(width() - 2) * position_ + 0.5f) + rect().left;
}

void HValueGauge::collectUpdateRegion(QV::GP::Region& region) const
{
    // Any other flag, alone or combined, takes the base class's region.
    if (dirtyFlags() != kMarkerMoved) {
        Control::collectUpdateRegion(region);
        return;
    }
    const QV::GP::Rect& r = rect();
    if (drawnX_ >= 0)
        region.uniteRect({drawnX_ - 2, r.top, drawnX_ + 4, r.bottom});
    if (const int32_t x = markerX(); x >= 0)
        region.uniteRect({x - 2, r.top, x + 4, r.bottom});
}

void HValueGauge::collectOpaqueRegion(QV::GP::Region& region) const
{
    const int32_t x = markerX();
    if ((colour_ >> 24) == 0xFF && x >= 0)
        region.uniteRect({x, rect().top, x + 2, rect().bottom});
}

void HValueGauge::draw(QV::UIA::Picture& picture)
{
    const int32_t x = markerX();
    drawnX_ = x;
    if (x < 0)
        return;
    const QV::GP::Rect& r = rect();
    const int32_t h = height();
    picture.fillRect(x, r.top, 2, h, colour_);
    // The caps: 6 pixels on the outer rows, 4 on the rows inside them,
    // beside the line only (the line's own pixels are drawn once).
    const auto cap = [&](int32_t y, int32_t from, int32_t length) {
        picture.drawHorizontalLine(from, y, x - from, colour_);
        picture.drawHorizontalLine(x + 2, y, from + length - x - 2, colour_);
    };
    // With x = 10 this fills columns 8, 9, 12 and 13.
    cap(r.top, x - 2, 6);
    cap(r.bottom - 1, x - 2, 6);
    // At height 2 the inner rows would land on the outer ones.
    if (h > 2) {
        cap(r.top + 1, x - 1, 4);
        cap(r.bottom - 2, x - 1, 4);
    }
}

// The value gauge: where its marker lies, what it paints and repaints,
// and what it covers opaquely.
#include "controls_form_support.h"

#include "ui/controls/value_gauge.h"

#include <cmath>

namespace {

class ValueGaugeTest : public controlstest::ControlsFormTest {};

TEST_F(ValueGaugeTest, TheMarkerAtOneLiesOnTheLastTwoColumnsOfA102PixelGauge)
{
    auto made = std::make_unique<HValueGauge>();
    made->setColour(0xFFE0E040u);
    HValueGauge& gauge = add(std::move(made), 2, {10, 20, 112, 40});
    gauge.setPosition(1.0f);
    EXPECT_EQ(gauge.markerX(), 110);
    EXPECT_EQ(pixel(110, 30), 0xFFE0E040u);
    EXPECT_EQ(pixel(111, 30), 0xFFE0E040u);
    EXPECT_EQ(pixel(109, 30), kFormColour);
    // The caps: 6 wide on the outer rows, 4 on the rows inside them.
    EXPECT_EQ(pixel(108, 20), 0xFFE0E040u);
    EXPECT_EQ(pixel(108, 39), 0xFFE0E040u); // cut at the gauge's right edge
    EXPECT_EQ(pixel(108, 21), kFormColour);
    EXPECT_EQ(pixel(109, 38), 0xFFE0E040u);
    EXPECT_EQ(gauge.drawnX(), 110);

    gauge.setPosition(0.5f);
    EXPECT_EQ(gauge.markerX(), 60);
    QV::GP::Region moved;
    gauge.collectUpdateRegion(moved);
    EXPECT_EQ(moved.rectIn({108, 20, 114, 40}), QV::GP::Region::kInside);
    EXPECT_EQ(moved.rectIn({58, 20, 64, 40}), QV::GP::Region::kInside);
    EXPECT_EQ(moved.rectIn({70, 20, 100, 40}), QV::GP::Region::kOutside);
    EXPECT_EQ(pixel(110, 30), kFormColour);
    EXPECT_EQ(pixel(61, 30), 0xFFE0E040u);

    QV::GP::Region opaque;
    gauge.collectOpaqueRegion(opaque);
    EXPECT_EQ(opaque.bounds(), (QV::GP::Rect{60, 20, 62, 40}));
}

TEST_F(ValueGaugeTest, APositionOutsideTheRangeShowsNoMarker)
{
    HValueGauge& gauge = add(std::make_unique<HValueGauge>(), 2, {10, 20, 112, 40});
    for (const float outside : {-0.01f, 1.01f, std::nanf("")}) {
        gauge.setPosition(outside);
        EXPECT_EQ(gauge.markerX(), -1) << outside;
    }
    EXPECT_EQ(pixel(60, 30), kFormColour);
    // A translucent marker covers nothing opaquely.
    gauge.setPosition(0.5f);
    QV::GP::Region opaque;
    gauge.collectOpaqueRegion(opaque);
    EXPECT_TRUE(opaque.isEmpty());
}

} // namespace

// The level meters, ticked by the test: the fall of the shown level, the
// peak hold, the clip light, the parts hidden by a clear colour, the lit
// pixels of a vertical meter, and the picture meter's two looks.
#include "controls_form_support.h"

#include "ui/controls/level_meter.h"

namespace {

class LevelMeterTest : public controlstest::ControlsFormTest {
protected:
    LevelMeter2& addMeter(const QV::GP::Rect& rect = {10, 10, 110, 16})
    {
        LevelMeter2& meter = add(std::make_unique<LevelMeter2>(), 8, rect);
        meter.tick(); // the first tick after attach shows the target at once
        return meter;
    }
};

TEST_F(LevelMeterTest, TheShownLevelRisesAtOnceAndFallsByFortyPercentOfTheGap)
{
    LevelMeter2& meter = addMeter();
    meter.setTarget(1.0f);
    meter.tick();
    EXPECT_EQ(meter.displayed(), 1.0f);
    meter.setTarget(0.0f);
    float expected = 1.0f;
    int32_t ticks = 0;
    for (; meter.displayed() != 0.0f && ticks < 100; ++ticks) {
        meter.tick();
        expected *= 0.6f;
        if (meter.displayed() != 0.0f)
            EXPECT_NEAR(meter.displayed(), expected, 1e-6f) << ticks;
    }
    // 0.6^13 = 0.0013 is still shown, 0.6^14 = 0.00078 snaps to 0.
    EXPECT_EQ(ticks, 14);
    EXPECT_NEAR(expected, 0.00078f, 1e-5f);
}

TEST_F(LevelMeterTest, APeakAfterSilenceHoldsForTenTicksThenDropsToTheShownLevel)
{
    LevelMeter2& meter = addMeter();
    meter.setTarget(0.8f);
    meter.tick();
    EXPECT_EQ(meter.displayed(), 0.8f);
    EXPECT_EQ(meter.peak(), 0.8f);
    meter.setTarget(0.0f);
    for (int32_t i = 1; i < 10; ++i) {
        meter.tick();
        EXPECT_EQ(meter.peak(), 0.8f) << i;
    }
    meter.tick();
    EXPECT_EQ(meter.peak(), meter.displayed());
    EXPECT_LT(meter.peak(), 0.01f);
}

TEST_F(LevelMeterTest, TheClipLightHoldsTwentyFiveTicksThenGoesOutWithARedraw)
{
    LevelMeter2& meter = addMeter();
    pixel(0, 0);
    meter.signalClip();
    EXPECT_EQ(pixel(108, 13), 0xFFFF0000u);
    for (int32_t i = 0; i < 24; ++i)
        meter.tick();
    EXPECT_EQ(meter.clipCounter(), 1);
    EXPECT_EQ(pixel(108, 13), 0xFFFF0000u);
    meter.tick();
    EXPECT_EQ(meter.clipCounter(), 0);
    QV::GP::Region dirty;
    meter.collectUpdateRegion(dirty);
    EXPECT_EQ(dirty.rectIn(meter.clipRect()), QV::GP::Region::kInside);
    EXPECT_EQ(dirty.rectIn({10, 10, 100, 16}), QV::GP::Region::kOutside);
    EXPECT_EQ(pixel(108, 13), meter.unlitColour());

    // A hidden clip light is not lit by a clip.
    meter.setColours(0xFF5E5E5Eu, 0xFF686868u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00FF0000u);
    meter.signalClip();
    EXPECT_EQ(meter.clipCounter(), 0);
}

TEST_F(LevelMeterTest, AClearPeakColourDrawsNoPeakAndNeverRestartsItsCount)
{
    LevelMeter2& meter = addMeter();
    meter.setColours(0xFF5E5E5Eu, 0xFF686868u, 0xFFFFFFFFu, 0x00FFFFFFu, 0xFFFF0000u);
    EXPECT_FALSE(meter.showsPeak());
    meter.setTarget(0.5f);
    meter.tick();
    meter.setTarget(0.2f);
    for (int32_t i = 0; i < 12; ++i)
        meter.tick();
    EXPECT_LT(meter.peakCounter(), 0);
    const int32_t counted = meter.peakCounter();
    meter.tick();
    EXPECT_EQ(meter.peakCounter(), counted - 1);
    // The peak stays where the reset put it: no line is drawn for it.
    EXPECT_EQ(meter.peak(), 0.0f);
}

TEST_F(LevelMeterTest, AVerticalHundredPixelMeterAtHalfLightsFortyEightPixelsFromTheBottom)
{
    LevelMeter2& meter = addMeter({200, 50, 210, 150});
    meter.setVertical(true);
    EXPECT_EQ(meter.barLength(), 96);
    meter.setTarget(0.5f);
    meter.tick();
    EXPECT_EQ(meter.litPixels(0.5f), 48);
    // The meter's rows 0 .. 99 lie at 50 .. 149.
    EXPECT_EQ(pixel(205, 50 + 99), meter.barColour());
    EXPECT_EQ(pixel(205, 50 + 99 - 47), meter.barColour());
    EXPECT_EQ(pixel(205, 50 + 99 - 48), meter.unlitColour());
    // Striped: the unlit part has every second row, counted from the bottom.
    EXPECT_EQ(pixel(205, 50 + 99 - 49), meter.backgroundColour());
    EXPECT_EQ(pixel(205, 50 + 99 - 50), meter.unlitColour());
    // The peak line sits on the bar's top row.
    EXPECT_EQ(meter.peakLineRect(48), (QV::GP::Rect{200, 102, 210, 103}));

    // A fall repaints the strip between the levels only.
    meter.setTarget(0.25f);
    meter.tick();
    QV::GP::Region dirty;
    meter.collectUpdateRegion(dirty);
    EXPECT_EQ(dirty.rectIn({200, 50 + 100 - 48, 210, 50 + 100 - 39}), QV::GP::Region::kInside);
    EXPECT_EQ(dirty.rectIn({200, 140, 210, 150}), QV::GP::Region::kOutside);

    // An opaque background covers the meter; a clear one only the lit bar.
    QV::GP::Region opaque;
    meter.collectOpaqueRegion(opaque);
    EXPECT_EQ(opaque.bounds(), meter.rect());
    EXPECT_FALSE(meter.isTransparent());
    meter.setColours(0x00000000u, 0xFF686868u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF0000u);
    QV::GP::Region bar;
    meter.collectOpaqueRegion(bar);
    EXPECT_EQ(bar.bounds(), meter.litRect(meter.litPixels(meter.displayed())));
    EXPECT_TRUE(meter.isTransparent());
}

TEST_F(LevelMeterTest, ThePictureMeterDrawsOverItsBackgroundInTheColourOfItsState)
{
    addPicture(LevelMeter3::kActiveBackground, controlstest::makeFramedPicture(100, 10, {0xFF102030u}));
    addPicture(LevelMeter3::kInactiveBackground, controlstest::makeFramedPicture(100, 10, {0xFF302010u}));
    LevelMeter3& meter = add(std::make_unique<LevelMeter3>(), 9, {10, 40, 110, 50});
    EXPECT_EQ(meter.barColour(), LevelMeter3::kActiveColour);
    EXPECT_EQ(meter.clipColour(), LevelMeter3::kClipColour);
    EXPECT_FALSE(meter.showsUnlit());
    meter.setTarget(0.5f);
    meter.tick();
    EXPECT_EQ(pixel(12, 45), LevelMeter3::kActiveColour);
    EXPECT_EQ(pixel(100, 45), 0xFF102030u);
    meter.setActive(false);
    EXPECT_EQ(pixel(12, 45), LevelMeter3::kInactiveColour);
    EXPECT_EQ(pixel(100, 45), 0xFF302010u);
}

} // namespace

// The morph layer arrangement drawn on a form of the headless toolkit: the
// empty strips, the curves through the morph effect's own layer weight, the
// range labels and the position markers.
#include "graph_test_support.h"

#include "ui/controls/control_classes.h"
#include "ui/controls/dyx_zone_arrangement.h"

#include "app/ui_class_registry.h"

#include <gtest/gtest.h>

namespace {

class DyxZoneArrangementTest : public graphtest::GraphControlTest {
protected:
    void SetUp() override
    {
        GraphControlTest::SetUp();
        if (HasFatalFailure())
            return;
        registerProgramControls();
        RegisterUiClasses();
        view = addByName<DyxZoneArrangement>("DyxZoneArrangement", {0, 0, 200, 100});
        ASSERT_NE(view, nullptr);
    }
    static BDYXLayerInfo layer(float b0, float b1, float b2, float b3, float b4)
    {
        BDYXLayerInfo info;
        const float b[5] = {b0, b1, b2, b3, b4};
        std::copy(b, b + 5, info.breakpoints);
        return info;
    }
    DyxZoneArrangement* view = nullptr;
};

TEST_F(DyxZoneArrangementTest, WithoutLayersTheStripsAreGreyAndNoMarkerShows)
{
    view->setArrangement(nullptr, 0, 0, 0.5f);
    const auto picture = render();
    EXPECT_EQ(picture->at(100, 5), DyxZoneArrangement::kStripColour);
    EXPECT_EQ(picture->at(100, 16), DyxZoneArrangement::kBodyColour) << "the shade starts clear";
    EXPECT_NE(picture->at(100, 80), DyxZoneArrangement::kBodyColour) << "and darkens downwards";
    // One ramp across the bottom strip, from grey 57 up to the middle.
    EXPECT_EQ(picture->at(0, 90), 0xFF393939u);
    EXPECT_GT(picture->at(99, 90) & 0xFFu, 0x39u);
    EXPECT_NE(picture->at(99, 93), DyxZoneArrangement::kSelectedColour);
    EXPECT_NE(picture->at(99, 50), DyxZoneArrangement::kSelectedColour);
}

TEST_F(DyxZoneArrangementTest, ALayerWithANegativePeakIsFlatOverItsFadeRange)
{
    const BDYXLayerInfo layers[] = {layer(0.1f, 0.2f, -1.0f, 0.6f, 0.7f)};
    view->setArrangement(layers, 1, -1, 0.0f);
    const auto picture = render();
    // Full height: the dots' strongest row lies 2 .. 3 below the curve
    // area's top (20 + 58 − 58 − 2 + 2).
    for (int32_t x : {45, 80, 110})
        EXPECT_EQ(picture->at(x, 20), picture->at(40, 20)) << x;
    EXPECT_NE(picture->at(40, 20), picture->at(40, 40));
    EXPECT_EQ(picture->at(150, 20), 0xFF000000u) << "outside b0 .. b4 no dot";
}

TEST_F(DyxZoneArrangementTest, ALayerWithoutAnIdShowsItsRangeOnTheMidiScale)
{
    const BDYXLayerInfo layers[] = {layer(0.0f, 0.0f, 0.25f, 0.5f, 0.6f), layer(0.4f, 0.5f, 0.75f, 1.0f, 1.0f)};
    view->setArrangement(layers, 2, 5, 0.0f);
    EXPECT_EQ(view->layerLabel(0), "1 - 63");
    EXPECT_EQ(view->layerLabel(1), "63 - 127");
    // Drawn with a font: some header pixels of the first segment change.
    const auto plain = render();
    view->setFonts(1, 1, 1);
    const auto labelled = render();
    int32_t changed = 0;
    for (int32_t x = 0; x < 99; ++x)
        for (int32_t y = 0; y < DyxZoneArrangement::kHeaderHeight; ++y)
            changed += plain->at(x, y) != labelled->at(x, y) ? 1 : 0;
    EXPECT_GT(changed, 10);
    // The one-pixel gap after the first segment.
    EXPECT_NE(plain->at(99, 5), DyxZoneArrangement::kStripColour);
    EXPECT_EQ(plain->at(100, 5), DyxZoneArrangement::kStripColour);
}

TEST_F(DyxZoneArrangementTest, AtTheSelectedCentreOnlyTheTicksAndTheLongMarkerShow)
{
    // Centre 0.4: x 80; position 80.5 / 199 gives x 80 too.
    const BDYXLayerInfo layers[] = {layer(0.1f, 0.2f, 0.4f, 0.6f, 0.7f)};
    view->setArrangement(layers, 1, 0, 80.5f / 199.0f);
    const auto centred = render();
    const uint32_t marker = DyxZoneArrangement::kSelectedColour;
    EXPECT_EQ(centred->at(80, 93), marker);
    EXPECT_EQ(centred->at(80, 90), marker) << "the tick from 3 above";
    EXPECT_NE(centred->at(70, 93), marker) << "no joining line";
    EXPECT_EQ(centred->at(80, 40), marker) << "the long marker";
    EXPECT_EQ(centred->at(60, 5), marker) << "the selected segment";
    // Position 0.2 (x 39): the line joins it to the centre.
    view->setArrangement(layers, 1, 0, 0.2f);
    const auto apart = render();
    EXPECT_EQ(apart->at(60, 93), marker);
    EXPECT_EQ(apart->at(39, 40), marker);
    EXPECT_NE(apart->at(80, 40), marker);
}

} // namespace

// The progress bar: the filled part for a value, the busy block that
// bounces between the ends on the form's ticks, and a text too long for it.
#include "controls_form_support.h"

#include "ui/controls/progress_bar.h"

namespace {

constexpr uint32_t kProgressColour = 0xFF3874D8u;

class ProgressBarTest : public controlstest::ControlsFormTest {
protected:
    ProgressBar& addBar()
    {
        auto made = std::make_unique<ProgressBar>();
        made->setColour(kProgressColour);
        return add(std::move(made), 4, {10, 10, 110, 30});
    }
};

TEST_F(ProgressBarTest, TheBarFillsTheValuesShareOfTheWidth)
{
    ProgressBar& bar = addBar();
    bar.setValue(0.456f);
    EXPECT_EQ(bar.barWidth(), 46);
    EXPECT_EQ(pixel(55, 20), kProgressColour);
    EXPECT_EQ(pixel(56, 20), kFormColour);
    bar.setValue(1.7f);
    EXPECT_EQ(bar.barWidth(), 100);
    bar.setValue(-2.0f);
    EXPECT_EQ(bar.barWidth(), 0);
    EXPECT_EQ(pixel(10, 20), kFormColour);
}

TEST_F(ProgressBarTest, TheBusyBlockMovesFourPerTickAndTurnsAtEitherEnd)
{
    ProgressBar& bar = addBar();
    bar.setBusy(true);
    bar.setBusyStep(4);
    EXPECT_EQ(bar.barWidth(), 20);
    std::vector<int32_t> seen;
    for (int32_t i = 0; i < 48; ++i) {
        tick(ProgressBar::kTickMs);
        seen.push_back(bar.busyPosition());
    }
    // Up by 4 to 80, where the block's end reaches the bar's: back down.
    EXPECT_EQ(seen[0], 4);
    EXPECT_EQ(seen[19], 80);
    EXPECT_EQ(seen[20], 76);
    // Down through 0 to -4, which is below 0: up again.
    EXPECT_EQ(seen[39], 0);
    EXPECT_EQ(seen[40], -4);
    EXPECT_EQ(seen[41], 0);
    EXPECT_EQ(seen[42], 4);
    EXPECT_EQ(seen[47], 24);
    EXPECT_EQ(pixel(10 + 23, 20), kFormColour);
    EXPECT_EQ(pixel(10 + 24, 20), kProgressColour);
    EXPECT_EQ(pixel(10 + 24 + 19, 20), kProgressColour);
    EXPECT_EQ(pixel(10 + 24 + 20, 20), kFormColour);

    // Not busy, the ticks move nothing.
    bar.setBusy(false);
    tick(ProgressBar::kTickMs);
    EXPECT_EQ(bar.busyPosition(), 24);
}

// A path longer than the bar gives up its folders to "..." and keeps its
// file name: it is drawn as that shorter text is in a bar of the same size.
TEST_F(ProgressBarTest, APathLongerThanTheBarKeepsItsFileName)
{
    ProgressBar& full = add(std::make_unique<ProgressBar>(), 4, {0, 10, 200, 30});
    ProgressBar& fitted = add(std::make_unique<ProgressBar>(), 5, {0, 40, 200, 60});
    for (ProgressBar* bar : {&full, &fitted})
        bar->setFont(1);
    full.setText("/tmp/" + std::string(80, 'x') + "/Accordion.wav");
    fitted.setText("/tmp/.../Accordion.wav");
    tick(0);
    const QV::UIA::Picture& shown = frame->backBuffer();
    int32_t ink = 0, differing = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            ink += shown.at(x, 40 + y) != kFormColour;
            differing += shown.at(x, 10 + y) != shown.at(x, 40 + y);
        }
    EXPECT_GT(ink, 50) << "the text is drawn";
    EXPECT_EQ(differing, 0);
}

} // namespace

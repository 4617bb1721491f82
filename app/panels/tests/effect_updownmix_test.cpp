// The up/down mix panel on the program's compiled forms over a sox-tone
// instrument: the matrix a group's channels and the instrument's outputs
// show, the presses on its cells as the form receives them, one undo step
// per edit, counts the form has no room for, and the sound of an edited
// matrix on an engine that renders offline.
#include "effect_panels_support.h"

#include "app/panels/effect_updownmix.h"

#include "engine/instrument/instrument.h"
#include "engine/model/program.h"
#include "engine/render/group_channel_names.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "ui/controls/level_meter.h"
#include "ui/toolkit/label_control.h"

#include "testsupport/path_test_support.h"

#include <algorithm>
#include <cmath>

namespace updownmixtest {

class UpDownMixPanelTest : public fxpanelstest::EffectPanelsTest {
protected:
    void SetUp() override
    {
        EffectPanelsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        group().channelCount = 2;
        group().routing.clearAll();
        // The instrument's output channels are its output strip's.
        engine->rack().outputs.strips[0].numChannels = 6;
        engine->rack().slot(0)->setOutputStrip(0, true);
        ASSERT_EQ(tone->channelCount, 6);
    }
    UpDownMixSubForm* open()
    {
        auto* p = panel<UpDownMixModule>(UpDownMixModule::className(), UpDownMixModule::kFormId, -1, 0);
        if (!p)
            return nullptr;
        UpDownMixSubForm* form = p->matrix();
        EXPECT_NE(form, nullptr) << "the compiled form embeds the matrix";
        return form;
    }
    int32_t code(int32_t row, int32_t column) { return engine->upDownMixCode(kAddress, 0, row, column); }
    // A press on the middle of a cell as the form receives it (form
    // coordinates: the content's origin plus the cell's place).
    static bool press(UpDownMixSubForm& form, int32_t row, int32_t column, int32_t button,
                      int32_t action = QV::UIA::kMousePress)
    {
        const QV::GP::Rect r = form.cell(row, column)->rect();
        const QV::GP::Rect client = form.clientRect();
        QV::UIA::MouseButtonEventData mouse{client.left + form.scrollOffset().x + (r.left + r.right) / 2,
                                            client.top + form.scrollOffset().y + (r.top + r.bottom) / 2, 0, button,
                                            action};
        return form.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse));
    }
};

TEST_F(UpDownMixPanelTest, TwoGroupChannelsAndSixOutputsShowTwelveCellsInTheirCodesColours)
{
    const int32_t codes[2][6] = {{4, 0, 1, 0, 0, 6}, {0, 2, 0, 3, 5, 0}};
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 6; ++c)
            ASSERT_TRUE(engine->setUpDownMixCode(kAddress, 0, r, c, codes[r][c]));
    UpDownMixSubForm* form = open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->rowCount(), 2);
    EXPECT_EQ(form->columnCount(), 6);
    for (int32_t i = 0; i < UpDownMixSubForm::kChannels; ++i) {
        ASSERT_NE(form->rowLabel(i), nullptr) << i;
        ASSERT_NE(form->rowMeter(i), nullptr) << i;
        ASSERT_NE(form->columnHeader(i), nullptr) << i;
        ASSERT_NE(form->columnMeter(i), nullptr) << i;
        EXPECT_EQ(form->rowLabel(i)->isVisible(), i < 2) << "row " << i;
        EXPECT_EQ(form->rowMeter(i)->isVisible(), i < 2) << "row " << i;
        EXPECT_EQ(form->columnHeader(i)->isVisible(), i < 6) << "column " << i;
        EXPECT_EQ(form->columnMeter(i)->isVisible(), i < 6) << "column " << i;
        EXPECT_TRUE(form->rowMeter(i)->isVertical());
    }
    int32_t shown = 0;
    for (int32_t r = 0; r < UpDownMixSubForm::kChannels; ++r)
        for (int32_t c = 0; c < UpDownMixSubForm::kChannels; ++c) {
            QV::QGL::LabelControl* cell = form->cell(r, c);
            ASSERT_NE(cell, nullptr) << r << "," << c;
            const int32_t expected = r < 2 && c < 6 ? codes[r][c] : 0;
            EXPECT_EQ(cell->isVisible(), expected != 0) << r << "," << c;
            if (expected != 0) {
                ++shown;
                EXPECT_EQ(cell->backgroundColour(), UpDownMixSubForm::kCodeColours[std::size_t(expected - 1)]);
            }
        }
    EXPECT_EQ(shown, 6);
    // The content ends a margin below the last row and right of the last column.
    const QV::GP::Rect last = form->cell(1, 5)->rect();
    EXPECT_EQ(form->contentSize().y, last.bottom + UpDownMixSubForm::kContentMargin);
    EXPECT_GE(form->contentSize().x, last.right + UpDownMixSubForm::kContentMargin);
}

TEST_F(UpDownMixPanelTest, LeftPressesRouteAndUnrouteAndRightPressesStepTheLevelDown)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(kAddress);
    UpDownMixSubForm* form = open();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(code(1, 4), 0);
    EXPECT_FALSE(press(*form, 1, 4, 2)) << "a right press on an unrouted cell does nothing";
    EXPECT_EQ(code(1, 4), 0);

    EXPECT_TRUE(press(*form, 1, 4, 1));
    EXPECT_EQ(code(1, 4), UpDownMixSubForm::kRoutedCode);
    EXPECT_TRUE(form->cell(1, 4)->isVisible());
    EXPECT_EQ(form->cell(1, 4)->backgroundColour(), 0xFFFFB000u);
    EXPECT_TRUE(tone->unsavedChanges);
    for (int32_t expected : {3, 2, 1, 6, 5}) {
        EXPECT_TRUE(press(*form, 1, 4, 2, QV::UIA::kMouseDoubleClick));
        EXPECT_EQ(code(1, 4), expected);
        EXPECT_EQ(form->cell(1, 4)->backgroundColour(), UpDownMixSubForm::codeColour(expected));
    }
    EXPECT_FALSE(press(*form, 1, 4, 1, QV::UIA::kMouseRelease)) << "releases change nothing";
    EXPECT_EQ(code(1, 4), 5);
    EXPECT_TRUE(press(*form, 1, 4, 1));
    EXPECT_EQ(code(1, 4), 0) << "a second left press removes the routing";
    EXPECT_FALSE(form->cell(1, 4)->isVisible());

    // Seven edits, seven steps: the first undo gives back code 5, the
    // seventh the unrouted cell.
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    tone = engine->rack().program(kAddress);
    EXPECT_EQ(code(1, 4), 5);
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -6));
    tone = engine->rack().program(kAddress);
    EXPECT_EQ(code(1, 4), 0);
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, 1));
    tone = engine->rack().program(kAddress);
    EXPECT_EQ(code(1, 4), 4) << "the first step was the routing";
    form->panel()->refresh();
    EXPECT_EQ(form->rowCount(), 2);
    EXPECT_EQ(form->columnCount(), 6);
    EXPECT_TRUE(form->cell(1, 4)->isVisible());
    EXPECT_EQ(form->cell(1, 4)->backgroundColour(), 0xFFFFB000u);
}

TEST_F(UpDownMixPanelTest, CountsBeyondTheSixteenRowsAndColumnsShowTheFirstSixteen)
{
    // Twenty outputs and a group of twenty channels: the form has sixteen
    // of each, and the group keeps no table past sixteen channels.
    tone->channelCount = 20;
    group().channelCount = 16;
    group().routing.forChannels(16)->set(15, 15, 4);
    UpDownMixSubForm* form = open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->columnCount(), 16);
    EXPECT_EQ(form->rowCount(), 16);
    EXPECT_TRUE(form->cell(15, 15)->isVisible());
    group().channelCount = 20;
    form->refreshMatrix();
    EXPECT_EQ(form->rowCount(), 16);
    EXPECT_FALSE(form->cell(15, 15)->isVisible()) << "no table for twenty channels";
    press(*form, 15, 15, 1);
    EXPECT_EQ(code(15, 15), 0) << "nothing to route into";
    EXPECT_FALSE(form->cell(15, 15)->isVisible());
    // The panel's tick reaches the matrix, whose meters ask for the group's
    // levels (which turns its level display on) and read no further than
    // the counts the matrix took.
    group().levelDisplay = 0;
    form->panel()->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(group().levelDisplay, 1);
}

// A surround panner in the group's insert chain decides how many channels
// leave it: the matrix has one row per speaker of its layout, each named by
// its channel, from the moment the panner is put in (no note played yet).
TEST_F(UpDownMixPanelTest, AGroupSurroundPannerGivesOneNamedRowPerSpeaker)
{
    UpDownMixSubForm* form = open();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->rowCount(), 2);
    EXPECT_EQ(form->rowLabel(0)->text(), std::string("L"));
    EXPECT_EQ(form->rowLabel(1)->text(), std::string("R"));

    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 1, BParFX::kSurroundPanner, 0, 0));
    const SurroundPointList& speakers = groupSlot(1)->surroundPanner.speakers;
    ASSERT_GT(speakers.count, 2);
    form->refreshMatrix();
    EXPECT_EQ(group().routedChannelCount(), speakers.count);
    ASSERT_EQ(form->rowCount(), speakers.count);
    for (int32_t r = 0; r < UpDownMixSubForm::kChannels; ++r) {
        EXPECT_EQ(form->rowLabel(r)->isVisible(), r < speakers.count) << r;
        if (r < speakers.count)
            EXPECT_EQ(form->rowLabel(r)->text(), std::string(surroundChannelName(speakers.points[r].flags))) << r;
    }
    // A press on a row the group's own two channels did not have routes
    // that speaker.
    if (code(2, 1) != 0)
        ASSERT_TRUE(press(*form, 2, 1, 1));
    EXPECT_TRUE(press(*form, 2, 1, 1));
    EXPECT_EQ(code(2, 1), UpDownMixSubForm::kRoutedCode);
}

// From the presses to the sound: the panel on an engine that renders as an
// offline host drives it, over a stereo tone whose right channel is silent.
// Presses that make the matrix a swap send the tone to the right output,
// at the level it had on the left.
TEST_F(UpDownMixPanelTest, PressesThatSwapTheChannelsPlayTheToneOnTheOtherOutput)
{
    constexpr uint32_t kBlock = 480;
    zt::OfflineInstrument offline(48000, kBlock);
    BEngine& played = offline.instrument();
    played.setFormManager(manager.get());
    manager->setEngine(&played);
    const std::filesystem::path wav = temp.path() / "left.wav";
    ASSERT_EQ(zt::runCommand("sox -D -n -r 48000 -c 2 -b 16 '" + wav.string()
                             + "' synth 0.3 sine 440 vol 0.5 remix 1 0")
                  .exitCode,
              0);
    zt::InstrumentRecipe recipe;
    recipe.zones.push_back({wav});
    std::string error;
    BProgram* program = zt::buildInstrument(played, recipe, kAddress, error);
    ASSERT_NE(program, nullptr) << error;
    played.rack().setCurrentInstrument(kAddress);
    ASSERT_EQ(program->group(0)->routedChannelCount(), 2);

    // The peaks of a note on each output.
    const auto play = [&] {
        std::array<float, 2> peaks{};
        offline.queueMidi(0, 0x90, 60, 100);
        for (int32_t b = 0; b < 20; ++b) {
            offline.process(kBlock);
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < kBlock; ++i)
                    peaks[c] = std::max(peaks[c], std::fabs(offline.output(c)[i]));
        }
        offline.queueMidi(0, 0x80, 60, 0);
        for (int32_t b = 0; b < 40; ++b)
            offline.process(kBlock);
        return peaks;
    };
    const std::array<float, 2> before = play();
    EXPECT_GT(before[0], 0.1f);
    EXPECT_LT(before[1], 1e-3f);

    const int32_t hostId = nextId;
    UpDownMixSubForm* form = open();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->rowCount(), 2);
    const int32_t swapped[2][2] = {{0, 4}, {4, 0}};
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 2; ++c)
            if (played.upDownMixCode(kAddress, 0, r, c) != swapped[r][c])
                EXPECT_TRUE(press(*form, r, c, 1)) << r << "," << c;
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 2; ++c)
            ASSERT_EQ(played.upDownMixCode(kAddress, 0, r, c), swapped[r][c]) << r << "," << c;

    const std::array<float, 2> after = play();
    EXPECT_LT(after[0], 1e-3f);
    EXPECT_NEAR(after[1], before[0], before[0] * 1e-3f);
    // The panel goes before the engine it shows.
    destroy(hostId);
    manager->setEngine(engine.get());
}

} // namespace updownmixtest

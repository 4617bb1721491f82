// The strips' meters on a running engine: an instrument built from a sox
// tone, played offline, lights the first strip's meter (the lit part's
// colour at the meter's bottom row), and silence lets it fall; the rack
// slot's meter positions, which its header shows, follow the same note.
#include "ui/mainwindow/output_channel.h"
#include "ui/mainwindow/output_module.h"

#include "app/panels/rack_container.h"
#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"

#include "engine/dsp/peak_meter.h"
#include "engine/instrument/instrument.h"
#include "engine/model/bank.h"
#include "engine/model/output_configuration.h"

#include "instrument_builder.h"
#include "offline_instrument.h"
#include "testsupport/test_support.h"

#include "ui/controls/level_meter.h"
#include "ui/window/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

class OutputMetersTest : public apptest::FormManagerTest {};

// The meter drawn alone; its colour at (x, y) of its form.
uint32_t meterPixel(LevelMeter3& meter, int32_t x, int32_t y)
{
    QV::UIA::Picture picture;
    const QV::GP::Rect r = meter.rect();
    if (!picture.resize(r.right + 1, r.bottom + 1, false))
        return 0;
    picture.fillRect(0, 0, r.right + 1, r.bottom + 1, 0xFF000000u);
    meter.draw(picture);
    const platform::window::ArgbImage image = picture.createAlphaBitmap();
    return image.pixels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)];
}

TEST_F(OutputMetersTest, AFullScaleNoteLightsTheStripsMeterAndSilenceLetsItFall)
{
    zt::startProgramServices();
    gPreferences.loadSamplesInBackground = false;
    gPreferences.addFilesToDB = false;
    make(true, true, makeProgramPanels);
    engine->rack().outputs.applyEmptyMultiLayout();
    manager->outputsVisible = true;
    manager->quickloadVisible = false;
    auto* rack = dynamic_cast<RackContainerForm*>(manager->rack());
    ASSERT_NE(rack, nullptr);
    rack->layout();
    auto* panel = dynamic_cast<OutputModule*>(rack->outputSection()->embeddedForm());
    ASSERT_NE(panel, nullptr);

    // A tenth of a second of a full-scale square wave on key 60.
    zt::TempDir temp;
    const std::filesystem::path tone = temp.path() / "square.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 48000 -c 1 -b 16 '" + tone.string() + "' synth 0.1 square 440").exitCode, 0);
    zt::OfflineInstrument offline(48000, 480);
    BEngine& played = offline.instrument();
    zt::InstrumentRecipe recipe;
    recipe.zones.push_back(zt::BuiltZone{tone});
    std::string error;
    ASSERT_NE(zt::buildInstrument(played, recipe, 0, error), nullptr) << error;
    EngineOutputSectionOps ops([&] { return &played; });
    panel->setEngineOps(&ops);
    panel->refresh();
    OutputChannel* strip = panel->row()->strip(0);
    ASSERT_NE(strip, nullptr);
    LevelMeter3* meter = strip->meter(0);
    ASSERT_NE(meter, nullptr);
    const QV::GP::Rect r = meter->rect();
    const int32_t bottomRow = r.bottom - 1 - meter->endGap();

    offline.queueMidi(0, 0x90, 60, 127);
    // The peak of the left channel the host got over the tick's blocks.
    float peak = 0.0f;
    for (int32_t block = 0; block < 4; ++block) {
        offline.process(480);
        for (uint32_t i = 0; i < 480; ++i)
            peak = std::max(peak, std::fabs(offline.output(0)[i]));
    }
    ASSERT_GT(peak, 0.1f) << "the note sounds";
    panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
    meter->tick();
    EXPECT_NEAR(meter->target(), std::cbrt(peak), 0.01f) << "the strip's peak, shown as level^(1/3)";
    EXPECT_EQ(meterPixel(*meter, r.left + 1, bottomRow), meter->barColour()) << "the lit part";

    // The sample has ended: nothing is written, the peaks age out and the
    // shown level falls.
    for (int32_t block = 0; block < 20; ++block)
        offline.process(480);
    panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(meter->target(), 0.0f);
    const float lit = meter->displayed();
    meter->tick();
    EXPECT_LT(meter->displayed(), lit);
    for (int32_t tick = 0; tick < 30; ++tick)
        meter->tick();
    EXPECT_EQ(meter->displayed(), 0.0f);
    EXPECT_NE(meterPixel(*meter, r.left + 1, bottomRow), meter->barColour()) << "dark again";
    panel->setEngineOps(nullptr);
}

// What the rack header's tick reads (BEngine::updateSlotMeters) after a
// note rendered by the real block render, and after its sample ended.
TEST_F(OutputMetersTest, ANoteLightsItsRackSlotsMeterPositionsAndSilenceClearsThem)
{
    zt::startProgramServices();
    gPreferences.loadSamplesInBackground = false;
    gPreferences.addFilesToDB = false;
    zt::TempDir temp;
    const std::filesystem::path tone = temp.path() / "square.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 48000 -c 1 -b 16 '" + tone.string() + "' synth 0.1 square 440").exitCode, 0);
    zt::OfflineInstrument offline(48000, 480);
    BEngine& played = offline.instrument();
    zt::InstrumentRecipe recipe;
    recipe.zones.push_back(zt::BuiltZone{tone});
    std::string error;
    ASSERT_NE(zt::buildInstrument(played, recipe, 0, error), nullptr) << error;
    BProgramContainer* slot = played.rack().slot(0);
    ASSERT_NE(slot, nullptr);

    offline.queueMidi(0, 0x90, 60, 127);
    float peak = 0.0f;
    for (int32_t block = 0; block < 4; ++block) {
        offline.process(480);
        for (uint32_t i = 0; i < 480; ++i)
            peak = std::max(peak, std::fabs(offline.output(0)[i]));
    }
    ASSERT_GT(peak, 0.1f) << "the note sounds";
    EXPECT_EQ(played.updateSlotMeters(0), 0);
    // The host's peak is the slot's after the strip and master gains of 0 dB.
    const float position = meterPositionOfPeak(peak);
    EXPECT_NEAR(slot->meterPositions[0], position, 0.05f) << "the note's level, read between two blocks";
    EXPECT_NEAR(slot->meterPositions[1], position, 0.05f);

    for (int32_t block = 0; block < 20; ++block)
        offline.process(480);
    played.updateSlotMeters(0);
    EXPECT_EQ(slot->meterPositions[0], 0.0f) << "the sample ended";
}

} // namespace

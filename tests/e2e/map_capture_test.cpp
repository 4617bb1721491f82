// The mapping editor's MIDI capture on a rendering engine: notes queued
// through the GUI MIDI table and played by the next blocks fill the
// instrument's capture record after it is armed (two note-ons, then no
// more until it is armed again) and show in the held keys while they
// sound.
#include "e2e_support.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "instrument_builder.h"

#include <gtest/gtest.h>

namespace map_capture_test {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = 256;

class MapCaptureTest : public e2e::ProgramTest {};

TEST_F(MapCaptureTest, PlayedNotesFillTheCaptureAndTheHeldKeys)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    const std::filesystem::path tone = e2e::soxTone(dir.path() / "tone.wav", 440.0, int32_t(kRate), int(kRate));
    zt::InstrumentRecipe recipe;
    recipe.name = "Capture";
    recipe.zones.push_back({tone, 60, 0, 127, 1, 127});
    zt::OfflineInstrument player(kRate, kBlock);
    BEngine& engine = player.instrument();
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, recipe, 0, error), nullptr) << error;
    const auto play = [&](int32_t key, int32_t velocity) {
        engine.queueGuiMidiEvent(0, key, velocity, true, -1);
        for (int i = 0; i < 4; ++i)
            player.process(kBlock);
    };
    // The held notes are published for the instrument open for editing (the
    // rack's multi view sets the focus as it opens one).
    engine.setCurrentInstrument(0);
    engine.rack().editorAddress.store(0);
    int32_t keys[2] = {-1, -1}, velocities[2] = {-1, -1};
    engine.armSelectByMidi(0, 2);
    EXPECT_EQ(engine.rangeLearnState(0, keys, velocities), 0);
    int32_t held[128];
    engine.getKeyVelocities(0, held);
    play(52, 90);
    play(40, 30);
    play(70, 100);
    ASSERT_EQ(engine.rangeLearnState(0, keys, velocities), 2);
    EXPECT_EQ(keys[0], 52);
    EXPECT_EQ(keys[1], 40) << "the third note is not taken";
    EXPECT_EQ(velocities[0], 90);
    EXPECT_EQ(velocities[1], 30);
    engine.getKeyVelocities(0, held);
    EXPECT_EQ(held[52], 90) << "held keys";
    EXPECT_EQ(held[70], 100);
    EXPECT_EQ(held[41], 0);
    play(52, 0);
    engine.getKeyVelocities(0, held);
    EXPECT_EQ(held[52], 0) << "released";
    engine.armSelectByMidi(0, 2);
    EXPECT_EQ(engine.rangeLearnState(0, keys, velocities), 0) << "armed again";
    play(64, 80);
    EXPECT_EQ(engine.rangeLearnState(0, keys, velocities), 1);
}

} // namespace map_capture_test

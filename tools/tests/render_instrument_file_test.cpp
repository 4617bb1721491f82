// The render benchmark's offline render: its --render mode on an instrument
// file as a program saved it (a one-zone instrument built from a sine that
// sox writes, saved with the patch saver, then loaded and played by the
// benchmark program), its errors, and its blocks under the allocation
// counter.
#include "instrument_builder.h"
#include "offline_instrument.h"
#include "offline_midi_player.h"

#include "engine/instrument/instrument.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/patchio/patch_saving.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"
#include "tools_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using toolstest::quoted;
using toolstest::renderBenchmark;

class RenderInstrumentFileTest : public enginetest::PoolsTest {};

TEST_F(RenderInstrumentFileTest, TheSavedInstrumentPlaysTheFileAtItsLevel)
{
    const fs::path bench = renderBenchmark();
    ASSERT_FALSE(bench.empty()) << "bench_render_midi is built with this test";
    zt::TempDir dir;
    const fs::path sample = dir / "sine.wav";
    // Half of full scale: -6 dBFS.
    ASSERT_EQ(zt::runCommand("sox -q -n -r 48000 -b 16 " + quoted(sample) + " synth 2 sine 440 vol 0.5").exitCode, 0);
    const fs::path instrumentFile = dir / "sine.zqi";
    {
        zt::startProgramServices();
        zt::OfflineInstrument offline;
        zt::InstrumentRecipe recipe;
        zt::BuiltZone zone;
        zone.sampleFile = sample;
        zone.rootKey = 69;
        recipe.zones.push_back(zone);
        std::string error;
        ASSERT_NE(zt::buildInstrument(offline.instrument(), recipe, 0, error), nullptr) << error;
        BPath target;
        target.setText(instrumentFile.string().c_str(), BPath::kPosix);
        ASSERT_EQ(SavePatch(offline.instrument(), 0, -1, target, BPath(), 0, true, true, -1, false, false, nullptr),
                  PatchSaveResult::kSaved);
    }
    const fs::path midi = dir / "a4.mid";
    ASSERT_EQ(zt::runCommand(toolstest::python() + " -c \"import mido; m = mido.MidiFile(); t = mido.MidiTrack(); "
                             "m.tracks.append(t); t.append(mido.Message('note_on', note=69, velocity=127)); "
                             "t.append(mido.Message('note_off', note=69, velocity=0, time=480)); m.save('" +
                             midi.string() + "')\"")
                  .exitCode,
              0);

    const auto result = zt::runCommand(quoted(bench) + " --render " + quoted(midi) + " --instrument " +
                                       quoted(instrumentFile) + " 2>&1");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("instrument: 1 zones"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("every sample in memory before the first block"), std::string::npos);
    // One beat at 120 bpm and the one-second tail.
    EXPECT_NE(result.output.find("of audio (141 blocks)"), std::string::npos) << result.output;
    std::smatch peak;
    ASSERT_TRUE(std::regex_search(result.output, peak, std::regex(R"(output peak: (-?[\d.]+) dBFS)")))
        << result.output;
    // The sample's -6 dBFS through the group's and the instrument's default
    // volumes, 0.5 each: -18 dBFS.
    EXPECT_NEAR(std::stod(peak[1]), 20.0 * std::log10(0.5 * 0.5 * 0.5), 0.3);
}

// The render path the benchmark measures: blocks of a prepared instrument
// playing notes allocate nothing once the host's event nodes exist (the
// first pass makes them; the host side queues the messages, not the
// audio thread).
TEST_F(RenderInstrumentFileTest, RenderedBlocksAllocateNothing)
{
    zt::TempDir dir;
    const fs::path sample = dir / "sine.wav";
    ASSERT_EQ(zt::runCommand("sox -q -n -r 44100 -b 16 " + quoted(sample) + " synth 1 sine 220 vol 0.5").exitCode, 0);
    zt::startProgramServices();
    zt::OfflineInstrument offline;
    zt::InstrumentRecipe recipe;
    zt::BuiltZone zone;
    zone.sampleFile = sample;
    zone.rootKey = 57;
    zone.loopMode = zt::BuiltLoopMode::continuous;
    zone.loopStart = 4410;
    zone.loopLength = 44100 - 8820;
    recipe.zones.push_back(zone);
    std::string error;
    ASSERT_NE(zt::buildInstrument(offline.instrument(), recipe, 0, error), nullptr) << error;
    // Eight notes on channel 1 struck every 4,800 frames and held 4,000.
    std::vector<zt::TimedMidiMessage> messages;
    for (int64_t beat = 0; beat < 20; ++beat)
        for (uint8_t k = 0; k < 8; ++k) {
            messages.push_back({beat * 4800 + k, 0x90, uint8_t(48 + 3 * k), 100});
            messages.push_back({beat * 4800 + 4000 + k, 0x80, uint8_t(48 + 3 * k), 0});
        }
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        zt::OfflineMidiPlayer player(offline, messages, 20 * 4800, 512);
        int64_t allocations = 0;
        float peak = 0.0f;
        while (!player.done()) {
            uint32_t frames = 0;
            {
                zt::CountAllocations count;
                frames = player.renderBlock();
                allocations += count.count();
            }
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < frames; ++i)
                    peak = std::max(peak, std::fabs(offline.output(c)[i]));
        }
        EXPECT_GT(peak, 0.1f) << "the notes sound";
        if (pass == 1) {
            EXPECT_EQ(allocations, 0);
        }
    }
}

TEST(RenderMode, BadArgumentsAndInputsFailWithAMessage)
{
    const fs::path bench = renderBenchmark();
    ASSERT_FALSE(bench.empty());
    zt::TempDir dir;
    zt::writeFile(dir / "not.mid", std::string("MThd but not really"));
    zt::writeFile(dir / "zones.txt", std::string("# nothing but a comment\n"));
    zt::writeFile(dir / "bad-zones.txt", std::string("x.wav\t0\t127\n"));
    ASSERT_EQ(zt::runCommand("sox -q -n -r 48000 -b 16 " + quoted(dir / "s.wav") + " synth 0.1 sine 440").exitCode, 0);
    zt::writeFile(dir / "good-zones.txt", std::string("s.wav\t0\t127\t1\t127\t69\t0\toff\t-1\t-1\n"));
    const std::string b = quoted(bench);
    const std::string mid = quoted(dir / "not.mid");
    const struct {
        std::string arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {"--render " + mid, 2, "give one of --instrument, --zones and --channel"},
        {"--render " + mid + " --zones a --instrument b", 2, "give one of --instrument, --zones and --channel"},
        {"--render " + mid + " --zones a --channel 2 b", 2, "give one of --instrument, --zones and --channel"},
        {"--render " + mid + " --channel 17 b", 2, "--channel needs a MIDI channel 1 .. 16"},
        {"--render " + mid + " --channel 3", 2, "unknown or incomplete argument --channel"},
        {"--render " + mid + " --channel 3 " + quoted(dir / "missing.zqi"), 1, "cannot load"},
        {"--render " + mid + " --zones a --voices 0", 2, "--voices needs a count"},
        {"--render " + mid + " --zones a --speed 2", 2, "unknown or incomplete argument --speed"},
        {"--render " + mid + " --zones " + quoted(dir / "zones.txt"), 1, "has no zone"},
        {"--render " + mid + " --zones " + quoted(dir / "bad-zones.txt"), 1, "bad-zones.txt:1: expected sample"},
        {"--render " + mid + " --zones " + quoted(dir / "missing.txt"), 1, "cannot open the zone map"},
        {"--render " + mid + " --instrument " + quoted(dir / "missing.zqi"), 1, "cannot load"},
        {"--render " + mid + " --zones " + quoted(dir / "good-zones.txt"), 1, "is not a readable Standard MIDI file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto result = zt::runCommand(b + " " + c.arguments + " 2>&1");
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
}

} // namespace

// The conversion mode finds the import library as the program does, beside
// itself, in a build that names no library: one preset of Debian's
// TimGM6mb, converted into an instrument file. The output folder is given
// relative to where the command runs, and the written file is named by its
// whole path in this system's form.
TEST(ConvertMode, FindsTheImportLibraryBesideTheProgram)
{
    const fs::path bench = renderBenchmark();
    ASSERT_FALSE(bench.empty()) << "bench_render_midi is built with this test";
    const fs::path bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ASSERT_TRUE(fs::exists(bank)) << "timgm6mb-soundfont is one of the test packages (tools/install-deps)";
    zt::TempDir dir;
    // The leak checker stays off for the program's run, as in the
    // comparison script's tests. Its listing is read from its standard
    // output; what it says on its standard error goes into the message.
    const fs::path errors = dir / "errors.txt";
    const auto result = zt::runCommand("cd " + quoted(dir.path()) +
                                       " && ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" " + quoted(bench) +
                                       " --convert " + quoted(bank) + " --out out --preset 'Flute TB' 2>" +
                                       quoted(errors));
    std::ifstream errorFile(errors);
    const std::string errorText((std::istreambuf_iterator<char>(errorFile)), std::istreambuf_iterator<char>());
    ASSERT_EQ(result.exitCode, 0) << errorText;
    std::smatch converted;
    ASSERT_TRUE(std::regex_search(result.output, converted, std::regex("converted: (.*\\.zqi)")))
        << result.output << errorText;
    EXPECT_EQ(converted[1].str(), (dir.path() / "out" / "Flute TB.zqi").string());
    EXPECT_TRUE(fs::exists(converted[1].str())) << converted[1].str();
}

// tools/compare-fluidsynth in its short mode, so that the script, its zone
// map and the render benchmark's --render mode keep working together. The
// figures of a short run are not checked: they are a benchmark's, not a
// test's; what is checked is that both programs rendered and were measured.
#include "testsupport/test_support.h"
#include "tools_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;

using toolstest::quoted;
using toolstest::renderBenchmark;

// The script's programs run without the leak checker: its stop-the-world
// tracer has crashed at the exit of a clean conversion run on a loaded
// machine ("Tracer caught signal 11"), a fault of the checker, not of the
// program. The import and render paths these runs take are leak-checked in
// process by their own suites.
std::string script()
{
    return "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" " +
           quoted(zt::sourceDir() / "tools" / "compare-fluidsynth");
}

// The default run plays the converted instrument first, then the zone map.
TEST(CompareFluidsynth, AShortRunRendersBothFormsWithBothProgramsAndPrintsTheirFiguresAndRatio)
{
    const fs::path bench = renderBenchmark();
    ASSERT_FALSE(bench.empty()) << "bench_render_midi is built with this test";
    ASSERT_TRUE(zt::haveProgram("fluidsynth")) << "tools/install-deps installs fluidsynth (tools/deps)";
    zt::TempDir dir;
    const auto result =
        zt::runCommandWithErrors(script() + " --short --bench " + quoted(bench) + " --keep " + quoted(dir.path()));
    ASSERT_EQ(result.exitCode, 0) << result.transcript();

    const size_t converted = result.output.find("preset: 'Flute TB' (bank 0, program 73), converted by");
    const size_t mapped = result.output.find("preset: 'Flute TB' (bank 0, program 73), 10 zones over 10 samples");
    ASSERT_NE(converted, std::string::npos) << result.transcript();
    ASSERT_NE(mapped, std::string::npos) << result.transcript();
    EXPECT_LT(converted, mapped) << "the converted form comes first";
    EXPECT_NE(result.output.find("interpolation: FluidSynth: its default 4-point"), std::string::npos);
    // One row per MIDI file: notes, beats | engine audio s, render s, wall
    // s, cpu s, MiB, voice-seconds | FluidSynth audio s, wall s, cpu s, MiB,
    // voice-seconds | wall, cpu and cpu per voice-second ratios.
    const std::string number = R"( +([\d.]+|inf))";
    std::string pattern = R"((\d+) +(\d+) \|)";
    for (int k = 0; k < 6; ++k)
        pattern += number;
    pattern += " \\|";
    for (int k = 0; k < 5; ++k)
        pattern += number;
    pattern += " \\|" + number + number + number;
    const std::regex row(pattern);
    std::vector<std::smatch> rows;
    for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), row);
         it != std::sregex_iterator(); ++it)
        rows.push_back(*it);
    ASSERT_EQ(rows.size(), 4u) << result.transcript(); // two files in each form
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::smatch& r = rows[i];
        SCOPED_TRACE(r.str());
        auto value = [&](size_t k) { return std::stod(r[k].str()); };
        EXPECT_EQ(std::stoi(r[1]), i % 2 == 0 ? 4 : 8);
        EXPECT_EQ(std::stoi(r[2]), 4) << "2 s at 120 bpm";
        // The engine renders the music (4 beats) and a one-second tail.
        EXPECT_NEAR(value(3), 3.0, 0.02);
        EXPECT_GT(value(9), 1.9) << "FluidSynth rendered the music too";
        for (size_t k : {4u, 5u, 7u, 10u, 12u})
            EXPECT_GT(value(k), 0.0) << "column " << k;
        EXPECT_NEAR(value(14), value(5) / value(10), 0.002 + 0.01 * value(14)) << "the wall ratio";
        // Each note is held for four beats of 0.5 s; a struck key may sound
        // twice at a time (the new note and the last one's release), never
        // longer than the render.
        const double notes = std::stod(r[1]);
        for (size_t k : {8u, 13u}) {
            EXPECT_GE(value(k), 2.0 * notes) << "voice-seconds, column " << k;
            EXPECT_LE(value(k), 2.0 * notes * value(k == 8 ? 3 : 9)) << "voice-seconds, column " << k;
        }
        EXPECT_NEAR(value(16), (value(6) / value(8)) / (value(11) / value(13)), 0.002 + 0.01 * value(16))
            << "the CPU ratio per voice-second";
    }
    // What it built stays in the kept folder: the zone map, the samples it
    // names and FluidSynth's output.
    EXPECT_TRUE(fs::exists(dir / "zones.txt"));
    EXPECT_TRUE(fs::exists(dir / "samples" / "6_FluteD5.wav"));
    EXPECT_TRUE(fs::exists(dir / "fluidsynth.wav"));
}

// The converted mode: the import library beside the build converts the
// preset into an instrument file, which the benchmark loads and plays.
TEST(CompareFluidsynth, AShortConvertedRunPlaysThePresetAsTheImportLibraryConvertsIt)
{
    const fs::path bench = renderBenchmark();
    ASSERT_FALSE(bench.empty()) << "bench_render_midi is built with this test";
    ASSERT_TRUE(zt::haveProgram("fluidsynth")) << "tools/install-deps installs fluidsynth (tools/deps)";
    zt::TempDir dir;
    const auto result = zt::runCommandWithErrors(script() + " --short --converted --bench " + quoted(bench) +
                                                 " --keep " + quoted(dir.path()));
    ASSERT_EQ(result.exitCode, 0) << result.transcript();
    const fs::path instrument = dir / "converted" / "Flute TB.zqi";
    EXPECT_NE(result.output.find("preset: 'Flute TB' (bank 0, program 73), converted by the import library into " +
                                 instrument.string()),
              std::string::npos)
        << result.transcript();
    EXPECT_TRUE(fs::exists(instrument));
    // Both programs rendered both files: two rows, each with the engine's
    // three seconds and FluidSynth's audio.
    const std::regex row(R"((\d+) +4 \| +([\d.]+) +[\d.]+ +[\d.]+ +[\d.]+ +[\d.]+ +[\d.]+ \| +([\d.]+))");
    std::vector<std::smatch> rows;
    for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), row);
         it != std::sregex_iterator(); ++it)
        rows.push_back(*it);
    ASSERT_EQ(rows.size(), 2u) << result.transcript();
    for (const std::smatch& r : rows) {
        EXPECT_NEAR(std::stod(r[2].str()), 3.0, 0.02) << r.str();
        EXPECT_GT(std::stod(r[3].str()), 1.9) << r.str();
    }
    EXPECT_EQ(result.output.find("10 zones over 10 samples"), std::string::npos) << "only the converted form";

    // The General MIDI file through the converted bank (a short run's: the
    // piano, the bass and the drum kit): 8 beats (4 s), the engine's render
    // with its one-second tail, FluidSynth's.
    EXPECT_NE(result.output.find("general midi: 3 channels, drums on channel 10"), std::string::npos)
        << result.transcript();
    std::smatch gm;
    ASSERT_TRUE(std::regex_search(result.output, gm,
                                  std::regex(R"(GM +8 \| +([\d.]+) +([\d.]+) +[\d.]+ +[\d.]+ +[\d.]+ +[\d.]+ \| +([\d.]+))")))
        << result.transcript();
    EXPECT_NEAR(std::stod(gm[1].str()), 5.0, 0.02);
    EXPECT_GT(std::stod(gm[2].str()), 0.0);
    EXPECT_GT(std::stod(gm[3].str()), 3.9) << "FluidSynth rendered the file too";
    bool drumKit = false;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "bank"))
        drumKit = drumKit || entry.path().filename() == "Standard.zqi";
    EXPECT_TRUE(drumKit) << "the drum kit, converted";

    // The settings table: every zone the engine loaded has a volume
    // envelope and stands beside the SoundFont zone of its keys. The
    // SoundFont side of keys 0-60 from its generators: decay 4,493
    // timecents (13.4 s), sustain 20 cB (an amplitude of 0.794), release
    // -816 timecents (0.624 s), no cutoff (the filter stands open).
    const std::regex setting(R"((\d+)-(\d+) +\d+-\d+ \| +[\d.]+ +[\d.]+ +[\d.]+ +[\d.]+ +(off|on|\d+) \|)"
                             R"( +([\d.]+) +([\d.]+) +([\d.]+) +([\d.]+) +(off|\d+))");
    std::vector<std::smatch> zones;
    for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), setting);
         it != std::sregex_iterator(); ++it)
        zones.push_back(*it);
    ASSERT_EQ(zones.size(), 10u) << result.transcript();
    EXPECT_EQ(zones[0][1].str(), "0");
    EXPECT_EQ(zones[0][2].str(), "60");
    EXPECT_NEAR(std::stod(zones[0][5].str()), 13400.1, 0.2);
    EXPECT_NEAR(std::stod(zones[0][6].str()), 0.7943, 1e-4);
    EXPECT_NEAR(std::stod(zones[0][7].str()), 624.2, 0.2);
    EXPECT_EQ(zones[0][8].str(), "off");
}

TEST(CompareFluidsynth, WithoutTheBenchmarkItSaysHowToBuildIt)
{
    zt::TempDir dir;
    const auto result = zt::runCommandWithErrors(script() + " --short --bench " + quoted(dir / "missing"));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errors.find("no benchmark program at"), std::string::npos) << result.transcript();
}

} // namespace

// The README's way to an instrument, run as a user copies it: its
// conversion command over Debian's TimGM6mb (with this build's render
// benchmark in place of the bench build's), then the file its `tools/run`
// line opens must be one that conversion wrote.
#include "tools_test_support.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using toolstest::quoted;

constexpr const char* kBenchProgram = "build/bench/bench/bench_render_midi";

TEST(Readme, TheConversionExampleWritesTheInstrumentTheRunLineOpens)
{
    const fs::path bench = toolstest::renderBenchmark();
    ASSERT_FALSE(bench.empty()) << "bench_render_midi is built with this test";
    ASSERT_TRUE(fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) << "timgm6mb-soundfont (tools/install-deps)";
    const std::vector<std::string> conversions = zt::readmeCommands(kBenchProgram);
    ASSERT_EQ(conversions.size(), 1u) << "the README shows one conversion";
    const std::vector<std::string> runs = zt::readmeCommands("tools/run");
    const auto opening = std::find_if(runs.begin(), runs.end(),
                                      [](const std::string& line) { return line.find(" ~/") != std::string::npos; });
    ASSERT_NE(opening, runs.end()) << "the README opens a converted instrument with tools/run";

    // Each line runs as a script of its own in a shell whose home is a
    // folder of this test's: "~" in the lines is that folder. The leak
    // checker stays off for the program's run, as in the other runs of it.
    zt::TempDir home;
    const auto script = [&](const std::string& name, const std::string& line) {
        zt::writeFile(home / name, line + "\n");
        return "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" HOME=" + quoted(home.path()) + " bash " +
            quoted(home / name);
    };
    const std::string conversion = quoted(bench) + conversions[0].substr(std::string(kBenchProgram).size());
    const zt::CommandResult converted = zt::runCommandWithErrors(script("convert.sh", conversion));
    ASSERT_EQ(converted.exitCode, 0) << converted.transcript();
    std::vector<fs::path> written;
    std::istringstream lines(converted.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("converted: ", 0) == 0)
            written.emplace_back(line.substr(11));
    // The README says so: one instrument per preset of the bank.
    EXPECT_EQ(written.size(), 136u) << converted.output;
    for (const fs::path& file : written)
        EXPECT_TRUE(fs::exists(file)) << file;

    // The run line's file, as the shell expands it.
    const std::string argument = opening->substr(opening->find(' ') + 1);
    const zt::CommandResult expanded = zt::runCommand(script("expand.sh", "printf %s " + argument));
    ASSERT_EQ(expanded.exitCode, 0);
    const fs::path opened = expanded.output;
    EXPECT_NE(std::find(written.begin(), written.end(), opened), written.end())
        << opened << " is not among the converted instruments";
    EXPECT_TRUE(fs::is_regular_file(opened)) << opened;
}

} // namespace

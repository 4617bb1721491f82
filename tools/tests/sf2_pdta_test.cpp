// tools/sf2_pdta.py, the SoundFont preset-data reader the FluidSynth
// comparison builds its zone map with: against a tiny SoundFont of known
// bytes (whole and damaged), and against gigtools' sf2dump and sf2extract on
// Debian's TimGM6mb General MIDI sound font.
#include "testsupport/test_support.h"
#include "tools_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kTimGM6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";

using toolstest::python;
using toolstest::quoted;

std::string reader() { return python() + " " + quoted(zt::sourceDir() / "tools" / "sf2_pdta.py"); }

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        out.push_back(field);
    return out;
}

fs::path tinySoundFont(const zt::TempDir& dir, const std::string& variant)
{
    const fs::path out = dir / (variant + ".sf2");
    const auto made = zt::runCommand(python() + " " + quoted(zt::testDataDir() / "tiny_sf2.py") + " " + quoted(out) +
                                     " " + variant);
    EXPECT_EQ(made.exitCode, 0) << "the fixture writer must run";
    return out;
}

TEST(Sf2PdtaReader, ResolvesTheZonesOfAPresetOfKnownBytes)
{
    zt::TempDir dir;
    const fs::path file = tinySoundFont(dir, "whole");
    const auto result = zt::runCommand(reader() + " zones " + quoted(file) + " --samples /s");
    ASSERT_EQ(result.exitCode, 0);
    // The preset's keys 40-90 narrow every zone and drop the one above them;
    // the global zones' values stand where a zone sets none; the root key is
    // the zone's own (B) else the sample's, an unpitched sample's 60 (D);
    // tuning sums the sample's correction, the zone's coarse and fine tune
    // and the preset's fine tune; loops become relative to the sample's start.
    const std::vector<std::string> expected = {
        "# sample\tlow_key\thigh_key\tlow_vel\thigh_vel\troot_key\ttune_cents\tloop_mode\tloop_start\tloop_end",
        "/s/1_SmpA.wav\t40\t59\t0\t127\t60\t8\tcontinuous\t50\t250",
        "/s/2_SmpB.wav\t60\t90\t0\t127\t72\t120\toff\t-1\t-1",
        "/s/3_SmpC.wav\t40\t90\t64\t127\t60\t13\trelease\t20\t100",
    };
    EXPECT_EQ(lines(result.output), expected);
}

TEST(Sf2PdtaReader, ZoneSettingsAddThePresetsGeneratorsToTheInstrumentsOrTheDefaults)
{
    zt::TempDir dir;
    const fs::path file = tinySoundFont(dir, "whole");
    const auto result = zt::runCommand(reader() + " settings " + quoted(file));
    ASSERT_EQ(result.exitCode, 0);
    // The instrument's global attack (-1,200 timecents, 0.5 s) plus the
    // preset's +1,200 is 1 s everywhere; unset stages take -12,000
    // timecents (1 ms); A's release 0 timecents is 1 s; B's sustain 200 cB
    // is a tenth of full level, its cutoff 7,200 cents 8.176 Hz x 2^6. A
    // cutoff of 13,500 cents (the default) leaves the filter open.
    const std::vector<std::string> expected = {
        "# sample\tkeys\tattack_ms\thold_ms\tdecay_ms\tsustain\trelease_ms\tcutoff_hz",
        "SmpA\t40-59\t1000.0\t1.0\t1.0\t1.0000\t1000.0\toff",
        "SmpB\t60-90\t1000.0\t1.0\t1.0\t0.1000\t1.0\t523.3",
        "SmpC\t40-90\t1000.0\t1.0\t1.0\t1.0000\t1.0\toff",
    };
    EXPECT_EQ(lines(result.output), expected);
}

TEST(Sf2PdtaReader, DamagedFilesFailWithAMessageAndNoZones)
{
    zt::TempDir dir;
    const std::map<std::string, std::string> cases = {
        {"truncated", "the RIFF header claims"},
        {"long-chunk", "chunk 'shdr' claims"},
        {"odd-records", "igen: 78 bytes is not a whole number"},
        {"bag-beyond", "ibag: generator indices"},
        {"no-pdta", "no pdta list"},
    };
    for (const auto& [variant, message] : cases) {
        SCOPED_TRACE(variant);
        const fs::path file = tinySoundFont(dir, variant);
        const fs::path err = dir / "stderr.txt";
        const auto result = zt::runCommand(reader() + " zones " + quoted(file) + " 2>" + quoted(err));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, "") << "no partial zone map";
        const std::vector<uint8_t> text = zt::readFile(err);
        const std::string said(text.begin(), text.end());
        EXPECT_EQ(said.rfind("sf2_pdta.py: ", 0), 0u) << said;
        EXPECT_NE(said.find(message), std::string::npos) << said;
    }
}

class TimGM6mbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // tools/install-deps installs the sound font and gigtools (tools/deps).
        ASSERT_TRUE(fs::exists(kTimGM6mb)) << "timgm6mb-soundfont must be installed";
        ASSERT_TRUE(zt::haveProgram("sf2dump") && zt::haveProgram("sf2extract")) << "gigtools must be installed";
        dump = zt::runCommand(std::string("sf2dump ") + kTimGM6mb).output;
        ASSERT_NE(dump.find("Samples ("), std::string::npos);
    }
    std::string dump;
};

TEST_F(TimGM6mbTest, SampleHeadersMatchSf2dump)
{
    // sf2dump's entries: name, rate, original pitch, correction (as an
    // unsigned byte), start, end, loop start, loop end.
    const std::regex entry(R"(\t(.+) \(Depth: 16, SampleRate: (\d+), Pitch: (\d+), Pitch Correction: (\d+)\n)"
                           R"(\t\tStart: (\d+), End: (\d+), Start Loop: (\d+), End Loop: (\d+)\n)");
    const std::string samples = dump.substr(0, dump.find("\nInstruments ("));
    std::vector<std::vector<std::string>> theirs;
    for (auto it = std::sregex_iterator(samples.begin(), samples.end(), entry); it != std::sregex_iterator(); ++it)
        theirs.push_back({(*it)[1], (*it)[2], (*it)[3], (*it)[4], (*it)[5], (*it)[6], (*it)[7], (*it)[8]});
    ASSERT_EQ(theirs.size(), 520u) << "sf2dump lists 520 samples";

    const auto result = zt::runCommand(reader() + " samples " + kTimGM6mb);
    ASSERT_EQ(result.exitCode, 0);
    const std::vector<std::string> ours = lines(result.output);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        const std::vector<std::string> f = fields(ours[i]);
        ASSERT_EQ(f.size(), 9u) << ours[i];
        SCOPED_TRACE(ours[i]);
        EXPECT_EQ(f[0], std::to_string(i));
        EXPECT_EQ(f[1], theirs[i][0]);
        EXPECT_EQ(f[2], theirs[i][1]);
        EXPECT_EQ(f[3], theirs[i][2]);
        EXPECT_EQ((std::stoi(f[4]) + 256) % 256, std::stoi(theirs[i][3])) << "signed cents";
        for (size_t k = 5; k < 9; ++k)
            EXPECT_EQ(f[k], theirs[i][k - 1]);
    }
}

TEST_F(TimGM6mbTest, TheFirstPresetsZonesMatchSf2dumpAndSf2extract)
{
    // The first preset in file order is "Flute TB", which plays the one
    // instrument of that name; sf2dump lists its regions with the loop
    // relative to the sample's start.
    ASSERT_NE(dump.find("\tFlute TB (Preset: 73, Bank: 0, Preset bag: 0)"), std::string::npos);
    const size_t begin = dump.find("\tFlute TB (Instrument bag: 0)");
    ASSERT_NE(begin, std::string::npos);
    // Up to the next instrument, the next line indented by one tab only.
    size_t end = begin + 1;
    while ((end = dump.find("\n\t", end)) != std::string::npos && (dump[end + 2] == '\t' || dump[end + 2] == ' '))
        ++end;
    const std::string instrument = dump.substr(begin, end - begin);
    const std::regex region(R"(Sample: ([^,]+), Fine Tune: (-?\d+), Loop Start: (\d+), Loop End: (\d+)\n)"
                            R"(\s+Key range=(\d+)-(\d+), Velocity range=None)");
    std::vector<std::vector<std::string>> theirs;
    for (auto it = std::sregex_iterator(instrument.begin(), instrument.end(), region); it != std::sregex_iterator();
         ++it)
        theirs.push_back({(*it)[1], (*it)[3], (*it)[4], (*it)[5], (*it)[6], (*it)[2]});
    ASSERT_EQ(theirs.size(), 10u) << "ten looped regions";

    zt::TempDir dir;
    const auto result = zt::runCommand(reader() + " zones " + kTimGM6mb + " --preset 0 --samples " + quoted(dir.path()));
    ASSERT_EQ(result.exitCode, 0);
    std::vector<std::string> ours = lines(result.output);
    ASSERT_EQ(ours.size(), theirs.size() + 1);
    ours.erase(ours.begin());

    // sf2extract numbers the samples from 1 and names each file after the
    // sample: every file the map names is one it writes, of the sample's
    // length.
    std::string numbers;
    const auto headers = lines(zt::runCommand(reader() + " samples " + kTimGM6mb).output);
    for (const std::string& line : ours) {
        const fs::path file = fields(line)[0];
        numbers += " " + file.filename().string().substr(0, file.filename().string().find('_'));
    }
    ASSERT_EQ(zt::runCommand(std::string("sf2extract ") + kTimGM6mb + " " + quoted(dir.path()) + numbers + " >/dev/null")
                  .exitCode,
              0);
    for (size_t i = 0; i < ours.size(); ++i) {
        const std::vector<std::string> f = fields(ours[i]);
        ASSERT_EQ(f.size(), 10u);
        SCOPED_TRACE(ours[i]);
        const fs::path file = f[0];
        const std::string stem = file.stem().string();
        EXPECT_EQ(stem.substr(stem.find('_') + 1), theirs[i][0]);
        EXPECT_EQ(f[1], theirs[i][3]);
        EXPECT_EQ(f[2], theirs[i][4]);
        EXPECT_EQ(f[7], "continuous");
        EXPECT_EQ(f[8], theirs[i][1]);
        EXPECT_EQ(f[9], theirs[i][2]);
        ASSERT_TRUE(fs::exists(file)) << "sf2extract wrote " << file;
        const std::vector<std::string> h = fields(headers[size_t(std::stoi(stem.substr(0, stem.find('_')))) - 1]);
        // No region overrides the root key: the sample's own pitch, its
        // correction plus the region's fine tune.
        EXPECT_EQ(f[5], h[3]);
        EXPECT_EQ(std::stoi(f[6]), std::stoi(h[4]) + std::stoi(theirs[i][5]));
        const auto frames = zt::runCommand("soxi -s " + quoted(file));
        EXPECT_EQ(std::stol(frames.output), std::stol(h[6]) - std::stol(h[5]));
    }
}

} // namespace

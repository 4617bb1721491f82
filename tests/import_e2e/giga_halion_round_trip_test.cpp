// GigaStudio files and HALion presets through the import round trip. A
// two-instrument ".gig" whose regions are split by velocity and release
// trigger, laid out by the GigaStudio tests' file writer over sox WAVs,
// arrives as two instruments whose zones hold the key ranges gigdump lists
// for the regions and the velocity ranges its dimension regions' upper
// limits give; a HALion preset over sox WAVs arrives with its sample
// chunks' key ranges and roots.
#include "import_round_trip.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace import_e2e {
namespace {

constexpr uint32_t kGigType = 202;
constexpr uint32_t kPresetType = 251;

struct Ranges {
    int lowKey, highKey, lowVelocity, highVelocity;
    bool operator==(const Ranges&) const = default;
};
void PrintTo(const Ranges& r, std::ostream* out)
{
    *out << "{keys " << r.lowKey << "-" << r.highKey << ", velocities " << r.lowVelocity << "-" << r.highVelocity << "}";
}

// Per instrument of gigdump's listing, the played dimension regions (release
// zone 0, the velocity dimension first) as key and velocity ranges.
std::vector<std::vector<Ranges>> gigdumpRanges(const std::string& listing)
{
    std::vector<std::vector<Ranges>> instruments;
    std::istringstream text(listing);
    int low = 0, high = 127, region = 0;
    std::vector<int> limits;
    const std::regex keys("KeyRange=([0-9]+)-([0-9]+)");
    const std::regex upper(R"(DimensionUpperLimits\[\]=\{\[0\]=([0-9]+),\[1\]=([0-9]+))");
    for (std::string line; std::getline(text, line);) {
        std::smatch m;
        if (line.find("Instrument ") != std::string::npos && line.find(")") != std::string::npos
            && line.find("\"") != std::string::npos && line.find("Region") == std::string::npos)
            instruments.emplace_back();
        else if (std::regex_search(line, m, keys)) {
            low = std::stoi(m[1]);
            high = std::stoi(m[2]);
            region = 0;
        } else if (std::regex_search(line, m, upper) && !instruments.empty()) {
            // Dimension regions 0 and 1: the two velocity zones outside the
            // release zone.
            if (region < 2) {
                const int velocityLow = region == 0 ? 0 : limits.back() + 1;
                instruments.back().push_back({ low, high, velocityLow, std::stoi(m[1]) });
            }
            limits.push_back(std::stoi(m[1]));
            ++region;
        }
    }
    return instruments;
}

TEST_F(ImportRoundTrip, GigaInstrumentsArriveWithGigdumpsRanges)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("gigdump"))
        GTEST_SKIP() << "sox and gigtools are installed by tools/install-deps";
    for (const char* name : { "a.wav", "b.wav" }) {
        const zt::CommandResult made = zt::runCommand("sox -r 44100 -n -b 16 -c 1 " + (dir / name).string()
            + " synth 2000s sine 440 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    // Velocity (1 bit, first) × release trigger (1 bit): dimension regions
    // 0 and 1 sound at note-on, 2 and 3 at release.
    const std::string region = R"("dims": [[130, 1], [132, 1]], "pool": [0, 1, 0, 1],
        "limits": [[70, 63], [127, 63], [70, 127], [127, 127]])";
    zt::writeFile(dir / "job.json", R"({"version": 3, "out": "Pair.gig", "samples": [{"name": "a", "wav": "a.wav"},
        {"name": "b", "wav": "b.wav"}], "instruments": [
        {"name": "Lower", "regions": [{"keys": [0, 59], )" + region + R"(}, {"keys": [60, 127], )" + region + R"(}]},
        {"name": "Upper", "regions": [{"keys": [36, 96], )" + region + R"(}]}]})");
    const fs::path gig = buildSource("sampleimport/formats/giga/tests/data/make_giga.py", { "job", ".", "job.json" },
        "Pair.gig");
    const zt::CommandResult dump = zt::runCommand("gigdump " + gig.string());
    ASSERT_EQ(dump.exitCode, 0);
    const std::vector<std::vector<Ranges>> expected = gigdumpRanges(dump.output);
    ASSERT_EQ(expected.size(), 2u) << dump.output;

    const std::vector<LoadedInstrument> instruments = convert(gig, kGigType);
    ASSERT_EQ(instruments.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(instruments[i].file.string());
        std::vector<Ranges> noteOn;
        std::vector<Ranges> release;
        const std::vector<LoadedZone>& zones = instruments[i].zones;
        for (size_t z = 0; z < zones.size(); ++z) {
            const Ranges r { zones[z].lowKey, zones[z].highKey, zones[z].lowVelocity, zones[z].highVelocity };
            // Each region's note-on pair, then its release pair.
            (z % 4 < 2 ? noteOn : release).push_back(r);
            EXPECT_EQ(zones[z].frames, 2000);
        }
        // The release zones carry the note-on zones' ranges.
        EXPECT_EQ(noteOn.size(), expected[i].size());
        EXPECT_EQ(release, noteOn);
        for (size_t z = 0; z < noteOn.size() && z < expected[i].size(); ++z) {
            Ranges want = expected[i][z];
            // The engine's lowest velocity is 1.
            want.lowVelocity = std::max(want.lowVelocity, 1);
            EXPECT_EQ(noteOn[z], want) << "zone " << z;
        }
    }
    EXPECT_EQ(instruments[0].file.filename(), "Lower.zqi");
    EXPECT_EQ(instruments[1].file.filename(), "Upper.zqi");
}

TEST_F(ImportRoundTrip, HalionPresetZonesKeepTheirKeysAndRoots)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is installed by tools/install-deps";
    for (const char* name : { "low.wav", "high.wav" }) {
        const zt::CommandResult made = zt::runCommand("sox -r 44100 -n -b 16 -c 1 " + (dir / name).string()
            + " synth 1000s sine 220 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    const std::string low = (dir / "low.wav").string();
    const std::string high = (dir / "high.wav").string();
    const fs::path preset = buildSource("sampleimport/formats/halion/tests/data/make_halion_preset.py",
        { "Keys.fxp", "2400", "pa", "sm:" + low + ":Low:0:47:40", "sm:" + high + ":High:48:127:72",
            "sm:" + low + ":Again:20:30:25" },
        "Keys.fxp");
    const std::vector<LoadedInstrument> instruments = convert(preset, kPresetType);
    ASSERT_EQ(instruments.size(), 1u);
    const std::vector<LoadedZone>& zones = instruments[0].zones;
    ASSERT_EQ(zones.size(), 3u);
    struct Want {
        int lowKey, highKey, rootKey;
        const char* sample;
    };
    const Want want[] = { { 0, 47, 40, "low.wav" }, { 48, 127, 72, "high.wav" }, { 20, 30, 25, "low.wav" } };
    for (size_t z = 0; z < 3; ++z) {
        SCOPED_TRACE(z);
        EXPECT_EQ(zones[z].lowKey, want[z].lowKey);
        EXPECT_EQ(zones[z].highKey, want[z].highKey);
        EXPECT_EQ(zones[z].rootKey, want[z].rootKey);
        EXPECT_EQ(zones[z].sample, want[z].sample);
    }
}

} // namespace
} // namespace import_e2e

// GigaStudio files that libgig wrote (libgig_writer over Debian's libgig, a
// writer of the format that is not ours), in format versions 3 and 2,
// through the import round trip: the converted instruments hold the
// instruments, regions, key ranges, velocity splits, root keys, samples and
// loops that gigdump lists, and they play: each region at its pitch, the
// stereo sample of a sample-channel dimension on both channels, and the
// region its file leaves unlooped ending with its sample while the key is
// still held.
#include "import_round_trip.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace import_e2e {
namespace {

constexpr uint32_t kLibgigType = 202;
constexpr uint32_t kLibgigRate = 48000;
constexpr uint32_t kLibgigBlock = 512;
// Every sample libgig_writer writes: half a second at 44.1 kHz.
constexpr int kLibgigFrames = 22050;

fs::path libgigWriter()
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / MORVEX64_RELATIVE_FOLDER / "libgig_writer")
        .lexically_normal();
}

// What gigdump lists of a file.
struct DumpedSample {
    int channels = 0;
    int loops = 0;
    int loopStart = 0;
    int loopEnd = 0; // the last frame of the loop
    int length = 0;
};
struct DumpedDimensionRegion {
    std::string sample;
    int unityNote = 0;
    int velocityUpper = 0;       // version 2
    int firstUpperLimit = 0;     // version 3: the upper limit of dimension 0
};
struct DumpedRegion {
    int lowKey = 0;
    int highKey = 0;
    std::string dimension; // the first dimension's type, "" for none
    std::vector<DumpedDimensionRegion> dimensionRegions;
};
struct DumpedInstrument {
    std::string name;
    std::vector<DumpedRegion> regions;
};
struct GigDump {
    std::string version;
    std::map<std::string, DumpedSample> samples;
    std::vector<DumpedInstrument> instruments;
};

GigDump readGigdump(const fs::path& gig)
{
    const zt::CommandResult run = zt::runCommand("gigdump '" + gig.string() + "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    GigDump dump;
    const std::regex version(R"re(^\s+Version: ([0-9]+)\.)re");
    const std::regex sample(R"re(^\s+Sample [0-9]+\) "([^"]*)", .* ([0-9]+) Channels, ([0-9]+) Loops(.*)Length=([0-9]+))re");
    const std::regex loop(R"re(Start=([0-9]+), End=([0-9]+))re");
    const std::regex instrument(R"re(^\s+Instrument [0-9]+\) "([^"]*)")re");
    const std::regex keys(R"re(^\s+KeyRange=([0-9]+)-([0-9]+))re");
    const std::regex dimension(R"re(^\s+Dimension\[0\]: Type=([A-Z]+))re");
    const std::regex regionSample(R"re(^\s+Sample: "([^"]*)", [0-9]+Hz, UnityNote=([0-9]+))re");
    const std::regex limits(R"re(VelocityUpperLimit=([0-9]+) DimensionUpperLimits\[\]=\{\[0\]=([0-9]+))re");
    std::istringstream text(run.output);
    for (std::string line; std::getline(text, line);) {
        std::smatch m;
        if (std::regex_search(line, m, version)) {
            dump.version = m[1];
        } else if (std::regex_search(line, m, sample)) {
            DumpedSample& s = dump.samples[m[1]];
            s.channels = std::stoi(m[2]);
            s.loops = std::stoi(m[3]);
            s.length = std::stoi(m[5]);
            const std::string rest = m[4];
            if (std::smatch l; std::regex_search(rest, l, loop)) {
                s.loopStart = std::stoi(l[1]);
                s.loopEnd = std::stoi(l[2]);
            }
        } else if (std::regex_search(line, m, instrument)) {
            dump.instruments.push_back({ m[1], {} });
        } else if (std::regex_search(line, m, keys) && !dump.instruments.empty()) {
            dump.instruments.back().regions.push_back({ std::stoi(m[1]), std::stoi(m[2]), "", {} });
        } else if (std::regex_search(line, m, dimension) && !dump.instruments.empty()
                   && !dump.instruments.back().regions.empty()) {
            dump.instruments.back().regions.back().dimension = m[1];
        } else if (std::regex_search(line, m, regionSample) && !dump.instruments.empty()
                   && !dump.instruments.back().regions.empty()) {
            dump.instruments.back().regions.back().dimensionRegions.push_back({ m[1], std::stoi(m[2]), 0, 0 });
        } else if (std::regex_search(line, m, limits) && !dump.instruments.empty()
                   && !dump.instruments.back().regions.empty()
                   && !dump.instruments.back().regions.back().dimensionRegions.empty()) {
            DumpedDimensionRegion& d = dump.instruments.back().regions.back().dimensionRegions.back();
            d.velocityUpper = std::stoi(m[1]);
            d.firstUpperLimit = std::stoi(m[2]);
        }
    }
    return dump;
}

// One note played on a converted instrument: both output channels.
struct LibgigNote {
    std::vector<float> left;
    std::vector<float> right;

    static std::vector<float> part(const std::vector<float>& x, double from, double to)
    {
        const auto a = std::min(x.size(), size_t(from * kLibgigRate));
        const auto b = std::min(x.size(), size_t(to * kLibgigRate));
        return std::vector<float>(x.begin() + std::ptrdiff_t(a), x.begin() + std::ptrdiff_t(b));
    }
    static float peak(const std::vector<float>& x)
    {
        float p = 0.0f;
        for (const float v : x)
            p = std::max(p, std::abs(v));
        return p;
    }
};

// `key` struck at `velocity` and held for `held` seconds, rendered for
// `seconds`, on a fresh engine that loaded `instrument` as the program
// loads it, its samples with it (the note is struck at once).
LibgigNote playLibgig(const fs::path& instrument, int key, int velocity, double held, double seconds)
{
    const bool background = gPreferences.loadSamplesInBackground;
    gPreferences.loadSamplesInBackground = false;
    const auto player = e2e::loadInstrument(instrument, kLibgigRate, kLibgigBlock);
    gPreferences.loadSamplesInBackground = background;
    const auto off = int64_t(held * kLibgigRate);
    LibgigNote out;
    player->queueMidi(0, 0x90, uint8_t(key), uint8_t(velocity));
    for (int64_t at = 0; at < int64_t(seconds * kLibgigRate); at += kLibgigBlock) {
        if (off >= at && off < at + kLibgigBlock)
            player->queueMidi(uint32_t(off - at), 0x80, uint8_t(key), 0);
        player->process(kLibgigBlock);
        out.left.insert(out.left.end(), player->output(0), player->output(0) + kLibgigBlock);
        out.right.insert(out.right.end(), player->output(1), player->output(1) + kLibgigBlock);
    }
    return out;
}

double libgigCents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }
double libgigKeyHz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

class LibgigRoundTrip : public ImportRoundTrip, public ::testing::WithParamInterface<int> {};

TEST_P(LibgigRoundTrip, FilesLibgigWroteConvertAsGigdumpListsThemAndPlay)
{
    ASSERT_TRUE(zt::haveProgram("gigdump")) << "gigtools is installed by tools/install-deps";
    const int version = GetParam();
    const fs::path gig = dir / ("libgig v" + std::to_string(version) + ".gig");
    const zt::CommandResult made = zt::runCommand("'" + libgigWriter().string() + "' '" + gig.string() + "' "
                                                  + std::to_string(version) + " " + std::to_string(kLibgigFrames) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const GigDump dump = readGigdump(gig);
    ASSERT_EQ(dump.version, std::to_string(version));
    ASSERT_EQ(dump.samples.size(), 5u) << "every sample of the pool is listed";
    ASSERT_EQ(dump.instruments.size(), 2u);

    const std::vector<LoadedInstrument> instruments = convert(gig, kLibgigType);
    ASSERT_EQ(instruments.size(), dump.instruments.size());

    // The regions the writer loops (see libgig_writer.cpp): their loop is
    // the one gigdump lists for their sample. The "Mid" sample carries a
    // loop of its own that its region does not play.
    const std::map<std::string, bool> regionLoops = { { "Low", true }, { "Mid", false }, { "High", false },
                                                      { "Bright", false }, { "Pad", true } };
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        const DumpedInstrument& dumped = dump.instruments[i];
        SCOPED_TRACE(dumped.name);
        EXPECT_EQ(instruments[i].file.stem().string(), dumped.name);
        std::vector<LoadedZone> expected;
        for (const DumpedRegion& region : dumped.regions) {
            // One zone per dimension region; a sample-channel dimension's
            // two regions play one stereo zone.
            const std::size_t zones = region.dimension == "SAMPLECHANNEL" ? 1 : region.dimensionRegions.size();
            int lowVelocity = 1;
            for (std::size_t d = 0; d < zones; ++d) {
                const DumpedDimensionRegion& dr = region.dimensionRegions[d];
                const DumpedSample& sample = dump.samples.at(dr.sample);
                LoadedZone zone;
                zone.lowKey = region.lowKey;
                zone.highKey = region.highKey;
                zone.rootKey = dr.unityNote;
                zone.sample = dr.sample + ".wav";
                zone.frames = sample.length;
                if (region.dimension == "VELOCITY") {
                    zone.lowVelocity = lowVelocity;
                    zone.highVelocity = version == 2 ? dr.velocityUpper : dr.firstUpperLimit;
                    lowVelocity = zone.highVelocity + 1;
                }
                if (regionLoops.at(dr.sample)) {
                    ASSERT_EQ(sample.loops, 1) << dr.sample;
                    zone.loopMode = BLoop::kModeUntilEnd;
                    zone.loopStart = sample.loopStart;
                    zone.loopEnd = sample.loopEnd;
                }
                expected.push_back(zone);
            }
        }
        // How the zones are grouped is the instrument writer's choice, not
        // the file's: not compared.
        for (std::size_t z = 0; z < expected.size() && z < instruments[i].zones.size(); ++z)
            expected[z].group = instruments[i].zones[z].group;
        expectZones(instruments[i], expected);
    }
    ASSERT_FALSE(HasFailure());
    const fs::path keys = instruments[0].file;
    const fs::path pad = instruments[1].file;

    // Each region at its pitch: its own sample at its root key, and one key
    // above the velocity split's upper sample's root.
    struct Note {
        int key, velocity;
        double hz;
    };
    for (const Note& n : { Note { 57, 100, 220.0 }, Note { 69, 100, 440.0 }, Note { 81, 40, 880.0 },
                           Note { 93, 100, 1760.0 }, Note { 94, 100, libgigKeyHz(94) } }) {
        SCOPED_TRACE("key " + std::to_string(n.key) + " velocity " + std::to_string(n.velocity));
        const LibgigNote note = playLibgig(keys, n.key, n.velocity, 0.3, 0.4);
        const e2e::Tone tone = e2e::measureTone(LibgigNote::part(note.left, 0.02, 0.3), kLibgigRate);
        EXPECT_GT(tone.peak, 0.05) << "the region sounds";
        EXPECT_NEAR(libgigCents(tone.hz, n.hz), 0.0, 5.0);
    }

    // The stereo sample sounds on both channels: 440 Hz on the left, 660 Hz
    // on the right, at one level.
    {
        const LibgigNote note = playLibgig(pad, 69, 100, 0.3, 0.4);
        const e2e::Tone left = e2e::measureTone(LibgigNote::part(note.left, 0.02, 0.3), kLibgigRate);
        const e2e::Tone right = e2e::measureTone(LibgigNote::part(note.right, 0.02, 0.3), kLibgigRate);
        EXPECT_GT(left.peak, 0.05);
        EXPECT_GT(right.peak, 0.05) << "the right channel of the stereo zone sounds";
        EXPECT_NEAR(libgigCents(left.hz, 440.0), 0.0, 5.0);
        EXPECT_NEAR(libgigCents(right.hz, 660.0), 0.0, 5.0);
        EXPECT_NEAR(20.0 * std::log10(left.rms / right.rms), 0.0, 1.0) << "centred between the channels";
    }

    // Held for a second and a half over samples of half a second: the
    // looped region goes on sounding, the unlooped one has ended with its
    // sample; both are silent soon after the key is let go.
    {
        const LibgigNote looped = playLibgig(keys, 57, 100, 1.5, 1.8);
        const LibgigNote unlooped = playLibgig(keys, 69, 100, 1.5, 1.8);
        EXPECT_GT(LibgigNote::peak(LibgigNote::part(looped.left, 0.8, 1.4)), 0.05) << "the looped region holds";
        EXPECT_LT(LibgigNote::peak(LibgigNote::part(unlooped.left, 0.8, 1.4)), 1e-4) << "the unlooped region has ended";
        EXPECT_LT(LibgigNote::peak(LibgigNote::part(looped.left, 1.7, 1.8)), 1e-4) << "released";
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, LibgigRoundTrip, ::testing::Values(3, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Version" + std::to_string(info.param);
                         });

} // namespace
} // namespace import_e2e

// The samples of MPC bundles written by MPCToWAV: bundles gathered by
// ReadMPC from a program beside its ".snd" and ".wav" files, or written
// whole, by data/mpc_samples.py. Every file is read back by sox,
// sndfile-info and python3's wave and aifc modules.

#include "sampleimport/formats/mpc/mpc_reader.h"
#include "sampleimport/formats/mpc/mpc_samples.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/tests/sample_file_facts.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvex {
namespace {

using test::u16;
using test::utf8;
namespace fs = std::filesystem;

constexpr const char* kMpcBuilder = "sampleimport/formats/mpc/tests/data/mpc_samples.py";

// Each test gets its own temporary folder: the builder writes programs, samples and bundles to
// "kit", and MPCToWAV writes to "out".
class MpcSamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test starts without the
        // tools.
        if (!test::haveSampleFileTools())
            GTEST_SKIP() << "python3, sox and sndfile-programs are installed by tools/install-deps";
        fs::create_directories(out());
    }
    fs::path out() const { return dir.path() / "out"; }
    // Ends in a slash, while out() does not. The tests pass MPCToWAV either form and expect the
    // same file names.
    std::u16string folder() const { return u16(out()) + u"/"; }
    void build(const std::string& jobs) { test::runSampleFixtureBuilder(kMpcBuilder, dir.path(), jobs); }
    // The bundle ReadMPC gathers for the program kit/KIT.pgm.
    ByteArray gathered()
    {
        ByteArray bundle;
        int32_t location = 0;
        const std::u16string program = u16(dir.path() / "kit" / "KIT.pgm");
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        // After a failure the test goes on with whatever the bundle holds.
        EXPECT_EQ(ReadMPC(program, bundle, program, 0, location), 2);
        return bundle;
    }
    // Loads a bundle that the builder wrote whole, for item names and defects that gathering a
    // program would not give.
    ByteArray written(const std::string& name)
    {
        ByteArray bytes;
        EXPECT_TRUE(LoadFile(u16(dir.path() / "kit" / name), bytes));
        return bytes;
    }
    fs::path sidecar() const { return dir.path() / "kit.json"; }

    zt::TempDir dir;
};

// Mono and stereo, ".snd" and WAV, 16 and 24 bits, and one loop. What a sample leaves out is 44100
// Hz, 16 bits, one channel and no loop, as the expected rows below show.
constexpr const char* kThreeSamples = R"([{"out": "kit", "samples": [
    {"name": "KICK", "frames": 40, "rate": 32000, "loop": [10, 40]},
    {"name": "PAIR", "channels": 2, "frames": 20},
    {"name": "SNARE", "kind": "wav", "channels": 2, "frames": 16, "rate": 48000},
    {"name": "HAT", "kind": "wav", "bits": 24, "channels": 2, "frames": 12}]}])";

TEST_F(MpcSamples, EverySampleOfAGatheredProgramFromEntryOne)
{
    build(kThreeSamples);
    const ByteArray bundle = gathered();
    CWaveMap map;
    SamplerObjectList results;
    ASSERT_EQ(MPCToWAV(bundle, 2, u16(out()), map, kSampleTypeWav, results, 0), 2);

    const char16_t* names[] = { u"KICK", u"PAIR", u"SNARE", u"HAT" };
    // Sample k - 1 of the bundle fills wave-map entry k, and entry 0 stays unused. kName is the
    // written file, kName2 the sample's name without its extension, and kPath the entry number as
    // text; building that text from '0' + k works for one digit.
    for (int32_t k = 1; k <= 4; ++k) {
        const std::u16string name = names[k - 1];
        EXPECT_EQ(map.Get(k, CWaveMap::kName), folder() + name + u".wav") << k;
        EXPECT_EQ(map.Get(k, CWaveMap::kName2), name) << k;
        EXPECT_EQ(map.Get(k, CWaveMap::kPath), std::u16string(1, char16_t(u'0' + k))) << k;
        EXPECT_EQ(map.GetValue(k), k) << k;
    }
    EXPECT_FALSE(map.Active(0));
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(utf8(results[1]->path), utf8(folder()) + "PAIR.wav");

    // The ".snd" channel blocks interleaved; the WAV data copied as they are.
    test::expectWrittenSamples(out(), sidecar(), kSampleTypeWav,
        { { "KICK.wav", "0", "32000 1 16 40 10-40" }, { "PAIR.wav", "1", "44100 2 16 20 none" },
            { "SNARE.wav", "2", "48000 2 16 16 none" }, { "HAT.wav", "3", "44100 2 24 12 none" } });
}

TEST_F(MpcSamples, AiffTakesEverySampleInBigEndianWordsOnce)
{
    build(kThreeSamples);
    CWaveMap map;
    SamplerObjectList results;
    ASSERT_EQ(MPCToWAV(gathered(), 2, u16(out()), map, kSampleTypeAiff, results, 0), 2);
    // Three of the four samples have a row here; KICK, the one with a loop, has none.
    test::expectWrittenSamples(out(), sidecar(), kSampleTypeAiff,
        { { "PAIR.aif", "1", "44100 2 16 20 none" }, { "SNARE.aif", "2", "48000 2 16 16 none" },
            { "HAT.aif", "3", "44100 2 24 12 none" } });
}

TEST_F(MpcSamples, CapitalExtensionsAndTakenNamesKeepEveryFile)
{
    // A bundle naming "KICK.WAV" twice and a "Snare" without extension,
    // into a folder that holds a KICK.wav already.
    build(R"([{"out": "kit", "bundle": "kit.mpcb", "samples": [
        {"name": "KICK", "kind": "wav", "item": "KICK.WAV", "frames": 10},
        {"name": "KICK2", "kind": "wav", "item": "KICK.WAV", "frames": 12},
        {"name": "SNARE", "item": "Snare", "frames": 14}]}])");
    // Four bytes that must survive. The size check further down would notice if a sample had been
    // written over them.
    zt::writeFile(out() / "KICK.wav", std::string("kept"));
    CWaveMap map;
    SamplerObjectList results;
    ASSERT_EQ(MPCToWAV(written("kit.mpcb"), 2, folder(), map, kSampleTypeWav, results, 0), 2);
    // The taken KICK.wav sends the first sample to "KICK 1" and the second, finding that taken
    // too, to "KICK 2". The sample name in kName2 stays KICK for both, so the number belongs to
    // the file alone.
    EXPECT_EQ(map.Get(1, CWaveMap::kName), folder() + u"KICK 1.wav");
    EXPECT_EQ(map.Get(2, CWaveMap::kName), folder() + u"KICK 2.wav");
    EXPECT_EQ(map.Get(1, CWaveMap::kName2), u"KICK");
    EXPECT_EQ(map.Get(2, CWaveMap::kName2), u"KICK");
    // An item without an extension is read as a ".snd" sample and keeps the case of its name.
    EXPECT_EQ(map.Get(3, CWaveMap::kName), folder() + u"Snare.wav");
    EXPECT_EQ(zt::readFile(out() / "KICK.wav").size(), 4u);
    // The frame counts, 10 and 12, tell the two KICK samples apart and show that they were not
    // swapped.
    test::expectWrittenSamples(out(), sidecar(), kSampleTypeWav,
        { { "KICK 1.wav", "0", "44100 1 16 10 none" }, { "KICK 2.wav", "1", "44100 1 16 12 none" },
            { "Snare.wav", "2", "44100 1 16 14 none" } });
}

TEST_F(MpcSamples, TheLastWriteDecidesTheResultAndFailuresAreLogged)
{
    // A sample whose file name is longer than the file system takes cannot
    // be written; as the last sample it makes the result 1, as the first it
    // does not.
    const std::string bad(300, 'B');
    // The raw string is closed around `bad` and opened again behind it, so that the long name
    // becomes part of the JSON.
    build(R"([{"out": "kit", "bundle": "last.mpcb", "samples": [
        {"name": "GOOD", "frames": 10}, {"name": "BAD", "kind": "wav", "frames": 10, "item": ")" + bad + R"(.wav"}]}])");
    const ByteArray lastBad = written("last.mpcb");
    // The second bundle has a file name of its own, so this build does not replace last.mpcb.
    build(R"([{"out": "kit", "bundle": "first.mpcb", "samples": [
        {"name": "BAD", "kind": "wav", "frames": 10, "item": ")" + bad + R"(.wav"}, {"name": "GOOD", "frames": 10}]}])");
    const ByteArray firstBad = written("first.mpcb");
    test::FreshSessionLog fresh;
    OpenSessionLog(u"MPC samples", u16(dir.path()));

    CWaveMap map;
    SamplerObjectList results;
    // GOOD was written and BAD, the last one, was not, so the result is 1. The failed sample still
    // has its wave-map entry and its place in the results.
    EXPECT_EQ(MPCToWAV(lastBad, 2, folder(), map, kSampleTypeWav, results, 0), 1);
    EXPECT_EQ(map.Get(2, CWaveMap::kName2), u16(bad));
    EXPECT_EQ(results.size(), 2u);
    EXPECT_TRUE(fs::exists(out() / "GOOD.wav"));
    // The log line gives the full path of the file that failed and ends in CR LF.
    EXPECT_NE(test::readText(utf8(SessionLogPath())).find("Could not write " + utf8(folder()) + bad + ".wav\r\n"),
        std::string::npos);
    // Empties the folder so that the first run's GOOD.wav is not a taken name for the second. The
    // map and the results do carry over from that run, which is why just the return value is
    // checked below.
    fs::remove_all(out());
    fs::create_directories(out());
    EXPECT_EQ(MPCToWAV(firstBad, 2, folder(), map, kSampleTypeWav, results, 0), 2);
}

TEST_F(MpcSamples, ItemsTheBundleDoesNotHoldAreNotWritten)
{
    // The second sample's header counts more frames than its file holds;
    // the bundle ends inside the third item.
    build(R"([{"out": "kit", "bundle": "kit.mpcb", "samples": [
        {"name": "ONE", "frames": 10}, {"name": "TWO", "frames": 10}, {"name": "THREE", "frames": 10}]}])");
    ByteArray bundle = written("kit.mpcb");
    const std::string text(bundle.data(), bundle.data() + bundle.size());
    // The tag and the name length, 8 bytes, stand before the name, so the record starts 8 before
    // the match. The check for MPCS confirms that a record was found and not some other text.
    const int64_t two = static_cast<int64_t>(text.find("TWO.snd")) - 8;
    ASSERT_EQ(text.compare(static_cast<std::size_t>(two), 4, "MPCS"), 0);
    // TWO's header takes 8 + 7 + 1 + 8 = 24 bytes, so its data starts at two + 24, and the low
    // byte of the frame count is byte 30 of that. The count goes from 10 to 200 while the data
    // stays the same size.
    bundle[static_cast<uint64_t>(two + 24 + 30)] = 200; // TWO's frame count
    bundle.ResizePreserve(bundle.size() - 6);
    CWaveMap map;
    SamplerObjectList results;
    // Still 2: the items passed over do not count as failed writes, and ONE was written.
    EXPECT_EQ(MPCToWAV(bundle, 2, folder(), map, kSampleTypeWav, results, 0), 2);
    EXPECT_EQ(map.Get(1, CWaveMap::kName2), u"ONE");
    // Unlike a sample whose file could not be written, an item that the bundle does not fully hold
    // gets neither a wave-map entry nor a result.
    EXPECT_FALSE(map.Active(2));
    EXPECT_FALSE(map.Active(3));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(out()), {}), 1);

    CWaveMap none;
    ByteArray program;
    program.Allocate(64);
    // Without any sample record there is nothing to write: the result is 1 and the map stays
    // empty.
    EXPECT_EQ(MPCToWAV(program, 2, folder(), none, kSampleTypeWav, results, 0), 1);
    EXPECT_EQ(none.GetLen(), 0);
}

} // namespace
} // namespace morvex

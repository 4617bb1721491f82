// The samples of EOS banks (built by data/emu_sample_banks.py) written by
// EmuToWAV, each file read back by sox, sndfile-info and python3's wave and
// aifc modules, and the log lines each sample leaves.

#include "sampleimport/formats/emu/eos_samples.h"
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

constexpr const char* kEosBuilder = "sampleimport/formats/emu/tests/data/emu_sample_banks.py";

// Each test owns one temporary folder: the builder puts bank.eos and bank.eos.json at its top, and
// the converter writes into the "out" subfolder. Keeping them apart lets a test count the written
// files, or check that there are none, without meeting the bank itself.
class EosSamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp leaves SetUp at once and keeps the test body from running, so
        // neither the folder nor the log is needed then.
        if (!test::haveSampleFileTools())
            GTEST_SKIP() << "python3, sox and sndfile-programs are installed by tools/install-deps";
        fs::create_directories(out());
        // The log has to be open before a bank is converted, as log() reads back whatever file
        // SessionLogPath() names.
        OpenSessionLog(u"EOS samples", u16(dir.path()));
    }
    fs::path out() const { return dir.path() / "out"; }
    // The trailing slash matters: file names are appended directly, so the expected paths are
    // folder() plus "Strings.wav" and the like.
    std::u16string folder() const { return u16(out()) + u"/"; }
    // The job must use "bank.eos" as its "out" name, since that is the file loaded here. A second
    // call in the same test replaces both the bank and its sidecar, so compare the written samples
    // before building again.
    ByteArray bank(const std::string& jobs)
    {
        test::runSampleFixtureBuilder(kEosBuilder, dir.path(), jobs);
        ByteArray bytes;
        EXPECT_TRUE(LoadFile(u16(dir.path() / "bank.eos"), bytes));
        return bytes;
    }
    fs::path sidecar() const { return dir.path() / "bank.eos.json"; }
    std::string log() const { return test::readText(utf8(SessionLogPath())); }

    // Declared ahead of dir, so it is constructed first and destroyed last.
    test::FreshSessionLog fresh;
    zt::TempDir dir;
};

TEST_F(EosSamples, EachSampleUnderItsNumberWithUniqueNamesLoopsAndLogLines)
{
    // A preset entry first, then two samples named Strings (the second
    // stereo and looped), and two entries of number 9.
    const ByteArray image = bank(R"([{"kind": "eos", "out": "bank.eos", "samples": [
        {"number": 0, "name": "Piano Preset", "tag": "E4P1", "chunkTag": "E4P1"},
        {"number": 3, "name": "Strings", "mode": 1, "rate": 32000, "frames": 40, "loop": [4, 30]},
        {"number": 7, "name": "Strings", "mode": 97, "rate": 48000, "frames": 20, "loop": [2, 18]},
        {"number": 9, "name": "Pad", "frames": 10},
        {"number": 9, "name": "Pad Two", "mode": 64, "frames": 12}]}])");
    CWaveMap map;
    // A result of 2 means that the bank held samples; a bank with none gives 1.
    ASSERT_EQ(EmuToWAV(image, 2, folder(), map, kSampleTypeWav, 3), 2);

    struct Entry {
        int32_t number;
        const char16_t* file;
        const char16_t* name;
        int32_t value;
    };
    // The value counts samples from 1 and passes over the preset, so number 3 gets 1 and number 7
    // gets 2. Number 9 occurs twice: Pad is the third sample and Pad Two the fourth, and the later
    // entry replaces the earlier in the map, leaving 4. Both files are still written. A repeated
    // name gets " 1" in the file name but "1" without a space in the zone name.
    for (const Entry& e : { Entry { 3, u"Strings.wav", u"Strings", 1 }, Entry { 7, u"Strings 1.wav", u"Strings1", 2 },
             Entry { 9, u"Pad Two.wav", u"Pad Two", 4 } }) {
        EXPECT_EQ(map.Get(e.number, CWaveMap::kName), folder() + e.file) << e.number;
        EXPECT_EQ(map.Get(e.number, CWaveMap::kName2), e.name) << e.number;
        EXPECT_EQ(map.Get(e.number, CWaveMap::kPath), u"1") << e.number;
        EXPECT_EQ(map.GetValue(e.number), e.value) << e.number;
    }
    EXPECT_FALSE(map.Active(0)) << "a preset is no sample";

    // The WAV loop ends one frame before the header's loop end.
    test::expectWrittenSamples(out(), sidecar(), kSampleTypeWav,
        { { "Strings.wav", "1", "32000 1 16 40 4-29" }, { "Strings 1.wav", "2", "48000 2 16 20 2-17" },
            { "Pad.wav", "3", "44100 1 16 10 none" }, { "Pad Two.wav", "4", "44100 1 16 12 none" } });

    // The number after "data" is the size in bytes, frames x channels x 2: 40 mono frames give 80,
    // 20 stereo frames also 80, 10 mono frames 20 and 12 mono frames 24.
    const std::string text = log();
    for (const std::string& line : { "After " + utf8(folder()) + "Strings.wav\r\nAfter data 80\r\n",
             "After " + utf8(folder()) + "Strings 1.wav\r\nAfter data 80\r\n",
             "After " + utf8(folder()) + "Pad.wav\r\nAfter data 20\r\n",
             "After " + utf8(folder()) + "Pad Two.wav\r\nAfter data 24\r\n" })
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

TEST_F(EosSamples, AnExistingFileIsKeptAndOnlyTheWavLoopEndIsLowered)
{
    struct Case {
        int32_t type;
        const char* existing;
        const char* written;
        const char* summary;
    };
    // The same loop [3, 26] goes through both formats: WAV reads back 3-25, while AIFF keeps 26
    // and also carries it as the end_loop marker.
    for (const Case& c : { Case { kSampleTypeWav, "Strings.wav", "Strings 1.wav", "44100 1 16 30 3-25" },
             Case { kSampleTypeAiff, "Strings.aif", "Strings 1.aif", "44100 1 16 30 3-26 beg_loop@3 end_loop@26" } }) {
        // Clears the previous round's files, so that each format starts with just its own existing
        // file.
        fs::remove_all(out());
        fs::create_directories(out());
        const ByteArray image = bank(R"([{"kind": "eos", "out": "bank.eos", "samples": [
            {"number": 1, "name": "Strings", "mode": 1, "frames": 30, "loop": [3, 26]}]}])");
        // Must be in place before the conversion. The four bytes of "kept" make an overwrite
        // visible, as a real sample file would be longer.
        zt::writeFile(out() / c.existing, std::string("kept"));
        CWaveMap map;
        ASSERT_EQ(EmuToWAV(image, 2, folder(), map, c.type, 3), 2);
        // The map has to name the file really written, otherwise zones would point at the older
        // one.
        EXPECT_EQ(utf8(map.Get(1, CWaveMap::kName)), utf8(folder()) + c.written);
        EXPECT_EQ(zt::readFile(out() / c.existing).size(), 4u);
        test::expectWrittenSamples(out(), sidecar(), c.type, { { c.written, "0", c.summary } });
    }
}

TEST_F(EosSamples, ABankWithoutSampleEntriesWritesAndLogsNothing)
{
    const ByteArray image = bank(R"([{"kind": "eos", "out": "bank.eos", "samples": [
        {"number": 0, "name": "Piano", "tag": "E4P1", "chunkTag": "E4P1"}]}])");
    CWaveMap map;
    // A leftover entry shows that the map is emptied even when the bank yields no sample and the
    // result is 1.
    map.InsertOne(2, CWaveMap::kName, u"stale");
    EXPECT_EQ(EmuToWAV(image, 2, folder(), map, kSampleTypeWav, 3), 1);
    EXPECT_EQ(map.GetLen(), 0);
    EXPECT_TRUE(fs::is_empty(out()));
    // Each written sample logs a line starting with "After", so its absence means that no sample
    // was logged.
    EXPECT_EQ(log().find("After"), std::string::npos);
}

TEST_F(EosSamples, DamagedEntriesAreSkippedAndAFailedWriteIsLogged)
{
    // Entry 2's chunk is not tagged "E3S1", entry 3's ends lie before its
    // starts, entry 4's data run past the bank's end; entry 5's name would
    // leave the folder.
    const ByteArray image = bank(R"([{"kind": "eos", "out": "bank.eos", "cut": 4, "samples": [
        {"number": 1, "name": "Good", "frames": 8},
        {"number": 5, "name": "../Up/Out", "frames": 8},
        {"number": 2, "name": "Other", "frames": 8, "chunkTag": "E4Ma"},
        {"number": 3, "name": "Backwards", "frames": 8, "backwards": true},
        {"number": 4, "name": "Cut", "frames": 8}]}])");
    CWaveMap map;
    // Damaged entries do not end the walk: numbers 1 and 5 are still written and the result stays
    // 2. Number 4 has to remain the last sample of the job, as the cut takes its bytes from the
    // end of the bank.
    ASSERT_EQ(EmuToWAV(image, 2, folder(), map, kSampleTypeWav, 3), 2);
    EXPECT_EQ(map.GetValue(1), 1);
    // Slashes become underscores in the file name only; the zone name keeps the text of the bank.
    EXPECT_EQ(map.Get(5, CWaveMap::kName), folder() + u".._Up_Out.wav");
    EXPECT_EQ(map.Get(5, CWaveMap::kName2), u"../Up/Out");
    for (int32_t number : { 2, 3, 4 })
        EXPECT_FALSE(map.Active(number)) << number;
    EXPECT_EQ(std::distance(fs::directory_iterator(out()), {}), 2);
    // With its slashes left in, the name would resolve to out/../Up/Out.wav, which is the folder
    // tested here.
    EXPECT_FALSE(fs::exists(dir.path() / "Up"));

    // Into a missing folder: the write fails, the entry stays, the log says so.
    CWaveMap failed;
    const std::u16string missing = u16(dir.path() / "missing") + u"/";
    // A failed write does not change the result, unlike in ESiToWAV, which returns 1. The log line
    // is what tells the two outcomes apart.
    EXPECT_EQ(EmuToWAV(image, 2, missing, failed, kSampleTypeWav, 3), 2);
    EXPECT_EQ(failed.Get(1, CWaveMap::kName), missing + u"Good.wav");
    EXPECT_NE(log().find("Could not write " + utf8(missing) + "Good.wav\r\n"), std::string::npos) << log();
}

} // namespace
} // namespace morvex

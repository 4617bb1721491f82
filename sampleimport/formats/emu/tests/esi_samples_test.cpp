// The samples of Emulator III and Emulator 3X banks (built by
// data/emu_sample_banks.py) written by ESiToWAV, each file read back by sox,
// sndfile-info and python3's wave and aifc modules.

#include "sampleimport/formats/emu/esi_samples.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/tests/sample_file_facts.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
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

constexpr const char* kEsiBuilder = "sampleimport/formats/emu/tests/data/emu_sample_banks.py";

// Works like the EOS fixture, with a temporary folder and an "out" subfolder for the written
// files, but opens no session log and lets each test name its own bank file.
class EsiSamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Leaving SetUp with a skip also keeps the test body from running, so the missing "out"
        // folder does not matter.
        if (!test::haveSampleFileTools())
            GTEST_SKIP() << "python3, sox and sndfile-programs are installed by tools/install-deps";
        fs::create_directories(out());
    }
    fs::path out() const { return dir.path() / "out"; }
    std::u16string folder() const { return u16(out()) + u"/"; }
    // The name must match the "out" entry of the job, because the builder picks the file name from
    // there and this function only loads it.
    ByteArray bank(const std::string& jobs, const std::string& name)
    {
        test::runSampleFixtureBuilder(kEsiBuilder, dir.path(), jobs);
        ByteArray bytes;
        EXPECT_TRUE(LoadFile(u16(dir.path() / name), bytes));
        return bytes;
    }
    fs::path sidecar(const std::string& bankFile) const { return dir.path() / (bankFile + ".json"); }

    zt::TempDir dir;
};

TEST_F(EsiSamples, EachSampleUnderItsSlotWithUniqueNamesAndItsLoop)
{
    // Slots 0, 5 and 9 of an Emulator III bank: a looped mono sample, a
    // stereo looped one of the same name, a right-only one whose file name
    // is taken already.
    const ByteArray image = bank(R"([{"kind": "e3", "type": "THREE", "out": "three.efe", "name": "ORCHESTRA", "samples": [
        {"slot": 0, "name": "Strings", "mode": 1, "rate": 44100, "frames": 24, "loop": [2, 20]},
        {"slot": 5, "name": "Strings", "mode": 97, "rate": 48000, "frames": 16, "loop": [1, 12]},
        {"slot": 9, "name": "Solo", "mode": 64, "rate": 22050, "frames": 10}]}])",
        "three.efe");
    // Must exist before the conversion, so that Solo meets a taken file name although no other
    // sample of the bank is called Solo.
    zt::writeFile(out() / "Solo.wav", std::string("kept"));
    CWaveMap map;
    // Slot 40 lies above every slot in use, so a map that was not cleared would show in its
    // length.
    map.InsertOne(40, CWaveMap::kName, u"stale");
    std::u16string bankName;
    ASSERT_EQ(ESiToWAV(image, 2, folder(), map, kSampleTypeWav, bankName, 3), 2);
    EXPECT_EQ(bankName, u"ORCHESTRA");

    struct Entry {
        int32_t slot;
        const char16_t* file;
        const char16_t* name;
        int32_t value;
    };
    // Values count the written samples from 0, not the slots: slot 5 gets 1 and slot 9 gets 2. A
    // name repeated within the bank changes both the file and the zone name, to "Strings 1.wav"
    // and "Strings1"; a file already on disk changes the file name alone, so slot 9 remains
    // "Solo".
    for (const Entry& e : { Entry { 0, u"Strings.wav", u"Strings", 0 }, Entry { 5, u"Strings 1.wav", u"Strings1", 1 },
             Entry { 9, u"Solo 1.wav", u"Solo", 2 } }) {
        EXPECT_EQ(map.Get(e.slot, CWaveMap::kName), folder() + e.file) << e.slot;
        EXPECT_EQ(map.Get(e.slot, CWaveMap::kName2), e.name) << e.slot;
        EXPECT_EQ(map.GetValue(e.slot), e.value) << e.slot;
    }
    // The length is the highest slot plus one, 9 + 1 = 10. With the entry at 40 left in place it
    // would be 41.
    EXPECT_EQ(map.GetLen(), 10) << "the stale entry is cleared";
    // The unused slots in between must stay inactive, or a zone could refer to a sample that was
    // never written.
    for (int32_t slot : { 1, 4, 6, 8 })
        EXPECT_FALSE(map.Active(slot)) << slot;
    EXPECT_EQ(zt::readFile(out() / "Solo.wav"), std::vector<uint8_t>({ 'k', 'e', 'p', 't' }));

    // The stereo halves interleaved; the right-only data from RS.
    test::expectWrittenSamples(out(), sidecar("three.efe"), kSampleTypeWav,
        { { "Strings.wav", "0", "44100 1 16 24 2-20" }, { "Strings 1.wav", "1", "48000 2 16 16 1-12" },
            { "Solo 1.wav", "2", "22050 1 16 10 none" } });
}

TEST_F(EsiSamples, AiffOfAnEmulator3XBankHasBigEndianWordsAndEachSampleItsOwnStart)
{
    // The looped sample's data begin 5 frames into its positions; the
    // unlooped one after it starts at 0 and keeps no start marker.
    const ByteArray image = bank(R"([{"kind": "e3", "type": "3X", "out": "3x.efe", "samples": [
        {"slot": 2, "name": "Lead", "mode": 1, "frames": 30, "start": 5, "loop": [8, 28]},
        {"slot": 999, "name": "Bass", "mode": 0, "frames": 12}]}])",
        "3x.efe");
    CWaveMap map;
    std::u16string bankName;
    ASSERT_EQ(ESiToWAV(image, 2, folder(), map, kSampleTypeAiff, bankName, 3), 2);
    EXPECT_EQ(map.Get(999, CWaveMap::kName), folder() + u"Bass.aif");
    // The second sample written has the value 1, however high its slot is.
    EXPECT_EQ(map.GetValue(999), 1);
    // AIFF keeps the loop end 28 as it is and adds markers for both loop points. The start marker
    // appears at 5 for Lead only; were the start carried from one sample to the next, Bass would
    // show it too.
    test::expectWrittenSamples(out(), sidecar("3x.efe"), kSampleTypeAiff,
        { { "Lead.aif", "0", "44100 1 16 30 8-28 beg_loop@8 end_loop@28 smpstart@5" },
            { "Bass.aif", "1", "44100 1 16 12 none" } });
}

TEST_F(EsiSamples, ABankWithoutSamplesWritesNothing)
{
    const ByteArray image = bank(R"([{"kind": "e3", "type": "3X", "out": "empty.efe", "samples": []}])", "empty.efe");
    CWaveMap map;
    map.InsertOne(3, CWaveMap::kName, u"stale");
    std::u16string bankName;
    // An empty bank counts as success here and gives 2, whereas EmuToWAV answers 1 for a bank
    // without samples. The map is cleared all the same.
    EXPECT_EQ(ESiToWAV(image, 2, folder(), map, kSampleTypeWav, bankName, 3), 2);
    EXPECT_EQ(map.GetLen(), 0);
    EXPECT_TRUE(fs::is_empty(out()));
}

TEST_F(EsiSamples, SamplesOutsideTheImageOrWithEndsBeforeStartsAreSkipped)
{
    // Slot 3's ends lie before its starts, slot 4 points past the image,
    // and slot 6's data are cut short by the image's end.
    ByteArray image = bank(R"([{"kind": "e3", "type": "THREE", "out": "cut.efe", "cut": 10, "samples": [
        {"slot": 1, "name": "Good", "frames": 20},
        {"slot": 3, "name": "Backwards", "frames": 20, "backwards": true},
        {"slot": 6, "name": "Cut", "frames": 20}]}])",
        "cut.efe");
    // The sample table of this image begins at 1024 with four little-endian bytes a slot, so slot
    // 4 sits at 1040. It is patched after the build, as the job itself has no sample in that slot.
    // 0x700000 is over seven million, far beyond this small image.
    SetFourIntel(image, 1024 + 4 * 4, 0x700000);
    CWaveMap map;
    std::u16string bankName;
    // Skipped slots do not end the walk or change the result; only a failed write does that, as
    // the last test shows.
    ASSERT_EQ(ESiToWAV(image, 2, folder(), map, kSampleTypeWav, bankName, 3), 2);
    EXPECT_EQ(map.Get(1, CWaveMap::kName), folder() + u"Good.wav");
    // Slot 1 is the first sample written and so has the value 0; skipped ones take no number.
    EXPECT_EQ(map.GetValue(1), 0);
    for (int32_t slot : { 3, 4, 6 })
        EXPECT_FALSE(map.Active(slot)) << slot;
    EXPECT_EQ(std::distance(fs::directory_iterator(out()), {}), 1);
}

TEST_F(EsiSamples, AFailedWriteEndsTheWalkWithItsEntryKept)
{
    const ByteArray image = bank(R"([{"kind": "e3", "type": "THREE", "out": "two.efe", "samples": [
        {"slot": 0, "name": "First", "frames": 8}, {"slot": 1, "name": "Second", "frames": 8}]}])",
        "two.efe");
    CWaveMap map;
    std::u16string bankName;
    // The target folder does not exist, so the very first write fails and the result is 1.
    // EmuToWAV treats the same case differently: it logs the failure and returns 2.
    EXPECT_EQ(ESiToWAV(image, 2, u16(dir.path() / "missing") + u"/", map, kSampleTypeWav, bankName, 3), 1);
    // The entry is made before the file is written and is not taken back, so callers must not read
    // an entry as proof of a file after a result of 1. The second sample is never reached.
    EXPECT_EQ(map.Get(0, CWaveMap::kName2), u"First");
    EXPECT_FALSE(map.Active(1));
}

} // namespace
} // namespace morvex

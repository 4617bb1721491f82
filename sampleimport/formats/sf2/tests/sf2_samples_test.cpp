/*
 * Runs made banks through SoundFontToWAV and checks three outcomes: the files written, the entries
 * of the wave map and the records added to the results. Sound data is compared byte for byte with
 * points computed by madePoints or, for TimGM6mb, with the files another program writes. The
 * fixture's extract fills the shared map and results, and the tests then reach a file through its
 * sample number in that map. A test that converts a second time gives that run a map of its own.
 */
#include "sf2_test_support.h"

#include "sampleimport/formats/sf2/sf2_samples.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/file_access.h"

#include <cstring>
#include <fstream>
#include <map>

namespace morvex {
namespace {

using test::Bytes;
using test::le32;
using test::riffChunk;

// The bytes of sample k of a made bank: point i = (k + 1) * 1000 + 7 i.
Bytes madePoints(int32_t k, int32_t count, bool bigEndian = false)
{
    Bytes out;
    for (int32_t i = 0; i < count; ++i) {
        // Each point takes two bytes. Point 2 of sample 1 is 2 * 1000 + 14 = 2014, or 0x07DE,
        // stored as DE 07, and as 07 DE when bigEndian is set.
        const auto v = static_cast<uint16_t>((k + 1) * 1000 + 7 * i);
        out.push_back(bigEndian ? uint8_t(v >> 8) : uint8_t(v));
        out.push_back(bigEndian ? uint8_t(v) : uint8_t(v >> 8));
    }
    return out;
}

class Sf2Samples : public ::testing::Test {
protected:
    // A bank that starts with a slash is taken as a full path, any other as a name within the made
    // banks; front() needs a string that is not empty. Without a selection the array passed on is
    // empty, and the whole bank is converted.
    int32_t extract(const std::string& bank, int32_t type = kSampleTypeWav, const ByteArray& selection = {})
    {
        ByteArray image;
        return SoundFontToWAV(test::u16(bank.front() == '/' ? std::filesystem::path(bank) : test::madeBank(bank)),
                              image, test::u16(folder.path()), selection, waveMap, type, u"bank", {}, results);
    }
    std::filesystem::path fileOf(int32_t index) const { return test::utf8(waveMap.Get(index, CWaveMap::kName)); }

    zt::TempDir folder;
    CWaveMap waveMap;
    SamplerObjectList results;
};

TEST_F(Sf2Samples, NamesFilesAndRecords)
{
    // Planted before the extraction so that the first sample, Drum, finds its file name taken and
    // has to move on to "Drum 1.wav"; its bytes are compared further down to show that it was left
    // alone.
    zt::writeFile(folder / "Drum.wav", std::string("not ours"));
    ASSERT_EQ(extract("names.sf2"), 2);
    const std::pair<std::u16string, std::string> expected[] = {
        { u"Drum", "Drum 1.wav" }, // an existing file is never overwritten
        { u"DRUM1", "DRUM1.wav" }, // equal but for case
        { u"1", "1.wav" },         // an empty name
        { u"<>|?", "____.wav" },   // characters no file name may hold
        { u"High", "High.wav" },
        { u"Tuned", "Tuned.wav" },
    };
    ASSERT_EQ(waveMap.GetLen(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(waveMap.Get(i, CWaveMap::kName2), expected[i].first) << i;
        EXPECT_EQ(fileOf(i), folder / expected[i].second) << i;
        EXPECT_EQ(waveMap.GetValue(i), i);
        EXPECT_EQ(riffChunk(fileOf(i), "data"), madePoints(i, 64)) << i;
    }
    EXPECT_EQ(zt::readFile(folder / "Drum.wav"), Bytes({ 'n', 'o', 't', ' ', 'o', 'u', 'r', 's' }));

    // The sampler chunk's unity note (offset 12) and pitch fraction (16):
    // 255 is read as 60; 200 with -21 cents is 199 and 79 cents.
    EXPECT_EQ(riffChunk(fileOf(4), "smpl").at(12), 60);
    const Bytes tuned = riffChunk(fileOf(5), "smpl");
    EXPECT_EQ(tuned.at(12), 199);
    // The fraction counts in units of 2^-32 semitone, so 79 cents is stored as about 3393024164.
    // The tolerance of 0.005 is half a cent.
    EXPECT_NEAR(le32(tuned, 16) / 4294967296.0, 0.79, 0.005);

    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[2]->typeCode, 247);
    EXPECT_EQ(results[0]->size, 128);
    EXPECT_EQ(test::utf8(results[0]->path), test::madeBank("names.sf2").string());
}

TEST_F(Sf2Samples, AiffIsBigEndianAndSm24GivesTwentyFourBits)
{
    ASSERT_EQ(extract("names.sf2", kSampleTypeAiff), 2);
    const std::filesystem::path aiff = fileOf(1);
    EXPECT_EQ(aiff.extension(), ".aif");
    // riffChunk reads chunk sizes as little-endian and cannot walk an AIFF file, whose sizes are
    // big-endian, so sox decodes it to bare 16-bit points. Its -B option sets the byte order that
    // madePoints must match.
    const zt::CommandResult raw = zt::runCommand("sox '" + aiff.string() + "' -t raw -e signed -b 16 -B -");
    ASSERT_EQ(raw.exitCode, 0);
    EXPECT_EQ(Bytes(raw.output.begin(), raw.output.end()), madePoints(1, 64, true));

    std::filesystem::create_directories(folder / "deep");
    std::filesystem::create_directories(folder / "old");
    CWaveMap deepMap;
    ByteArray image;
    ASSERT_EQ(SoundFontToWAV(test::u16(test::madeBank("deep.sf2")), image, test::u16(folder / "deep"), {}, deepMap,
                             kSampleTypeWav, u"deep", {}, results),
              2);
    const Bytes points = madePoints(0, 100);
    Bytes wide;
    // Each point becomes three bytes: the low one from sm24, then the two of the 16-bit point.
    // Point 1 is 1007, or 0x03EF, with the sm24 byte 1, so the file holds 01 EF 03.
    for (std::size_t i = 0; i < 100; ++i) {
        wide.push_back(uint8_t(i)); // sm24 byte of sample 0, least significant first
        wide.push_back(points[2 * i]);
        wide.push_back(points[2 * i + 1]);
    }
    const std::filesystem::path deep = test::utf8(deepMap.Get(0, CWaveMap::kName));
    EXPECT_EQ(riffChunk(deep, "data"), wide);
    EXPECT_EQ(zt::runCommand("sox --i -b '" + deep.string() + "'").output, "24\n");

    // Before version 2.04 an "sm24" chunk is not the standard's: 16 bits.
    CWaveMap oldMap;
    ASSERT_EQ(SoundFontToWAV(test::u16(test::madeBank("deep_old.sf2")), image, test::u16(folder / "old"), {},
                             oldMap, kSampleTypeWav, u"old", {}, results),
              2);
    EXPECT_EQ(riffChunk(test::utf8(oldMap.Get(0, CWaveMap::kName)), "data"), points);
}

TEST_F(Sf2Samples, MutualPairsBecomeOneStereoFile)
{
    zt::writeFile(folder / "Pad.wav", std::string("not ours"));
    ASSERT_EQ(extract("convert.sf2"), 2);
    // Kick, Snare, Pad (L + R), Lone(L): its link names Kick, which links
    // nowhere, so it stays mono.
    EXPECT_EQ(fileOf(2), folder / "Pad 1.wav"); // the joined file overwrites nothing either
    // The right half, sample 3, has no active entry once joined; the file is kept under the left
    // half's number, and that entry's kPath gives the partner's number as text.
    EXPECT_FALSE(waveMap.Active(3));
    EXPECT_EQ(waveMap.Get(2, CWaveMap::kPath), u"3");
    EXPECT_EQ(fileOf(4), folder / "Lone(L).wav");
    const Bytes left = madePoints(2, 120);
    const Bytes right = madePoints(3, 120);
    Bytes both;
    for (std::size_t i = 0; i < 120; ++i)
        both.insert(both.end(), { left[2 * i], left[2 * i + 1], right[2 * i], right[2 * i + 1] });
    EXPECT_EQ(riffChunk(fileOf(2), "data"), both);
    EXPECT_EQ(zt::runCommand("sox --i -c '" + fileOf(2).string() + "'").output, "2\n");
    EXPECT_EQ(riffChunk(fileOf(4), "data"), madePoints(4, 90));
}

TEST_F(Sf2Samples, RightHalfFirstAndDataPastTheSampleChunk)
{
    ASSERT_EQ(extract("awkward.sf2"), 2);
    // The right half comes first in the bank; the file has the left first.
    EXPECT_EQ(fileOf(0), folder / "Bell.wav");
    // The joined file is entered under the half that the bank lists first, here the right one at
    // 0, so it is the left half at 1 that has no active entry.
    EXPECT_FALSE(waveMap.Active(1));
    const Bytes right = madePoints(0, 40);
    const Bytes left = madePoints(1, 40);
    Bytes both;
    for (std::size_t i = 0; i < 40; ++i)
        both.insert(both.end(), { left[2 * i], left[2 * i + 1], right[2 * i], right[2 * i + 1] });
    EXPECT_EQ(riffChunk(fileOf(0), "data"), both);
    // A sample whose end lies past "smpl" gets no file and no entry.
    EXPECT_FALSE(waveMap.Active(2));
    EXPECT_FALSE(std::filesystem::exists(folder / "Past.wav"));
    EXPECT_EQ(results.size(), 3u);
}

TEST_F(Sf2Samples, CombineStereoOffKeepsEverySampleMono)
{
    const test::StereoSettings off("0", "0");
    ASSERT_EQ(extract("convert.sf2"), 2);
    for (int32_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(waveMap.Active(i)) << i;
        EXPECT_EQ(zt::runCommand("sox --i -c '" + fileOf(i).string() + "'").output, "1\n") << i;
    }
    // Sample 3 is the half absorbed into the stereo file when pairs are combined; here it keeps
    // its own name and file.
    EXPECT_EQ(fileOf(3), folder / "Pad R.wav");
}

TEST_F(Sf2Samples, UnconditionalPairingTakesNamesAlone)
{
    ASSERT_EQ(extract("loose.sf2"), 2); // the loops differ: two mono files
    EXPECT_TRUE(waveMap.Active(1));
    EXPECT_EQ(fileOf(0), folder / "Str L.wav");

    // Built only after the first extraction, which has to run without it. The second run writes to
    // its own folder, so the mono files of the first cannot affect its names.
    const test::StereoSettings unconditional("1", "1");
    CWaveMap paired;
    ByteArray image;
    std::filesystem::create_directories(folder / "paired");
    ASSERT_EQ(SoundFontToWAV(test::u16(test::madeBank("loose.sf2")), image, test::u16(folder / "paired"), {}, paired,
                             kSampleTypeWav, u"loose", {}, results),
              2);
    EXPECT_EQ(test::utf8(paired.Get(0, CWaveMap::kName)), (folder / "paired" / "Str.wav").string());
    EXPECT_FALSE(paired.Active(1));
    EXPECT_EQ(riffChunk(test::utf8(paired.Get(0, CWaveMap::kName)), "data").size(), 2u * 2u * 80u);
}

TEST_F(Sf2Samples, SelectionAndUnreadableBanks)
{
    ByteArray selection;
    selection.Allocate(5);
    // The selection has one byte per sample: zero selects the sample, one leaves it out. Only
    // sample 1 is converted here. The map is still indexed by sample number, so its length is 1 +
    // 1 = 2, while the results hold a single record.
    std::memset(selection.data(), 1, 5);
    selection.data()[1] = 0;
    ASSERT_EQ(extract("convert.sf2", kSampleTypeWav, selection), 2);
    EXPECT_TRUE(waveMap.Active(1));
    EXPECT_EQ(waveMap.GetLen(), 2);
    EXPECT_EQ(results.size(), 1u);

    zt::writeFile(folder / "broken.sf2", std::string("RIFF\4\0\0\0sfbk"));
    CWaveMap none;
    ByteArray image;
    // A bank that cannot be read answers 1 where the conversions above answer 2, and adds nothing
    // to the map.
    EXPECT_EQ(SoundFontToWAV(test::u16(folder / "broken.sf2"), image, test::u16(folder.path()), {}, none,
                             kSampleTypeWav, u"x", {}, results),
              1);
    EXPECT_EQ(none.GetLen(), 0);
}

// A stated rate of 0 or above the largest a sample may have is that
// sample's error, logged by name; 2^30 Hz once overflowed the WAV byte rate.
class Sf2SampleRates : public test::SessionTest {};

TEST_F(Sf2SampleRates, UnstatableRatesSkipOnlyTheirSample)
{
    // The log has to be open before the conversion, as the checks on the refused samples look for
    // their messages in it.
    OpenSessionLog(u"rates", test::u16(dir_.path() / "appdata"));
    zt::TempDir out;
    CWaveMap waveMap;
    SamplerObjectList results;
    ByteArray image;
    ASSERT_EQ(SoundFontToWAV(test::u16(test::madeBank("rates.sf2")), image, test::u16(out.path()), {}, waveMap,
                             kSampleTypeWav, u"bank", {}, results),
              2);
    // The map is indexed by the bank's sample numbers.
    ASSERT_EQ(waveMap.GetLen(), 4);
    EXPECT_TRUE(waveMap.Active(0));
    EXPECT_FALSE(waveMap.Active(1));
    EXPECT_FALSE(waveMap.Active(2));
    ASSERT_TRUE(waveMap.Active(3));
    EXPECT_EQ(waveMap.Get(0, CWaveMap::kName2), u"Before");
    EXPECT_EQ(waveMap.Get(3, CWaveMap::kName2), u"After");
    // Offset 4 of the "fmt " chunk is the sample rate. The sample After sits exactly on the upper
    // limit, which shows that the range includes 768000.
    EXPECT_EQ(test::le32(riffChunk(test::utf8(waveMap.Get(3, CWaveMap::kName)), "fmt "), 4), 768000u);
    EXPECT_FALSE(std::filesystem::exists(out / "Huge.wav"));
    EXPECT_FALSE(std::filesystem::exists(out / "Zero.wav"));
    EXPECT_TRUE(logHas("\"Huge\" states a sample rate of 1073741824 Hz, outside 1 to 768000: not converted"));
    EXPECT_TRUE(logHas("\"Zero\" states a sample rate of 0 Hz, outside 1 to 768000: not converted"));
}

// Every sample of TimGM6mb holds the data that gigtools' sf2extract writes
// for it (its files are numbered from 1).
TEST_F(Sf2Samples, TimGM6mbMatchesSf2extract)
{
    ASSERT_TRUE(zt::haveProgram("sf2extract"));
    zt::TempDir oracle;
    ASSERT_EQ(zt::runCommand("sf2extract '" + test::kTimGM6mb.string() + "' '" + oracle.path().string() +
                             "' > /dev/null 2>&1")
                  .exitCode,
              0);
    std::map<int32_t, std::filesystem::path> theirs;
    for (const auto& entry : std::filesystem::directory_iterator(oracle.path())) {
        const std::string name = entry.path().filename().string();
        // Directory order is unspecified, so the files are keyed by the number before the first
        // underscore: a name such as 12_x.wav goes to 12. stoi throws on a name that does not
        // start with a number.
        theirs[std::stoi(name.substr(0, name.find('_')))] = entry.path();
    }
    ASSERT_EQ(extract(test::kTimGM6mb.string()), 2);
    ASSERT_EQ(waveMap.GetLen(), 520);
    ASSERT_EQ(theirs.size(), 520u);
    for (int32_t i = 0; i < 520; ++i)
        ASSERT_EQ(riffChunk(fileOf(i), "data"), riffChunk(theirs[i + 1], "data")) << i;

    // "FluteB7" stores its correction as the byte 235: -21 cents.
    const test::LoadedImage loaded(test::kTimGM6mb);
    // Read as a signed byte, 235 is 235 - 256 = -21.
    CWAVFileInfo info;
    ASSERT_TRUE(GetSoundFontSampleInfo(loaded.image, 2, info));
    EXPECT_EQ(info.name, u"FluteB7");
    EXPECT_EQ(info.fineTune, -21);
}

} // namespace
} // namespace morvex

// Samples of Akai volume images written as WAV and AIFF files: the volumes
// are read by the disk reader from images the Akai builder writes, and the
// files are checked against the builder's words, sox and akaiextract.

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/formats/akai/akai_disk.h"
#include "sampleimport/formats/akai/akai_samples.h"
#include "sampleimport/formats/akai/tests/akai_test_support.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/writer/wave_map.h"
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace morvex::test {
namespace {

// Volume 1 (S3000): a pair of 12-character names, a 7-character pair that
// an Akai image never pairs, and a name of dots. Volume 2: a pair listed
// right first. Volume 3: a pair of unequal lengths. Volume 4: loops, patched
// into the image. Volume 5: a program alone.
constexpr const char* kAkaiSampleDisk = R"([{"kind": "disk", "out": "disk.img", "sizes": [512], "partitions": {
  "0": {"volumes": [
    {"name": "PAIRS", "kind": 3, "dir": 3, "entries": [
      {"name": "PIANO SOFT-L", "type": 243, "blocks": [10], "sample": {"frames": 300, "seed": 1}},
      {"name": "PIANO SOFT-R", "type": 243, "blocks": [11], "sample": {"frames": 300, "seed": 2}},
      {"name": "ORGAN-L", "type": 243, "blocks": [12], "sample": {"frames": 100, "seed": 3}},
      {"name": "ORGAN-R", "type": 243, "blocks": [13], "sample": {"frames": 100, "seed": 4}},
      {"name": "....", "type": 243, "blocks": [14], "sample": {"frames": 50, "seed": 5}}]},
    {"name": "REVERSED", "kind": 3, "dir": 30, "entries": [
      {"name": "STRINGS   -R", "type": 243, "blocks": [40], "sample": {"frames": 200, "seed": 6}},
      {"name": "STRINGS   -L", "type": 243, "blocks": [41], "sample": {"frames": 200, "seed": 7}}]},
    {"name": "UNEQUAL", "kind": 3, "dir": 50, "entries": [
      {"name": "CHOIR     -L", "type": 243, "blocks": [60], "sample": {"frames": 120, "seed": 8}},
      {"name": "CHOIR     -R", "type": 243, "blocks": [61], "sample": {"frames": 90, "seed": 9}}]},
    {"name": "LOOPS", "kind": 3, "dir": 70, "entries": [
      {"name": "LOOP S1000", "type": 115, "blocks": [80], "sample": {"frames": 2100, "seed": 10, "s1000": true}},
      {"name": "LOOP S3000", "type": 243, "blocks": [81], "sample": {"frames": 2100, "seed": 11}},
      {"name": "LONG LOOP", "type": 243, "blocks": [82], "sample": {"frames": 2100, "seed": 12}}]},
    {"name": "PROGRAMS", "kind": 3, "dir": 90, "entries": [
      {"name": "PROG", "type": 240, "blocks": [100], "program": {"keygroups": [[36, 52, ["PIANO"]]]}}]}]}}}])";

// A registry value of the settings path the Akai extraction reads, removed
// again at the end of the scope.
class AkaiSetting {
public:
    // Both pointers are kept, not copied, so the path and name must outlive the object; the tests
    // pass constants and literals. The checks are EXPECT because a constructor cannot hold an
    // ASSERT, which returns from its function.
    AkaiSetting(const char* path, const char* name, const char* value) : path_(path), name_(name)
    {
        namespace reg = platform::registry;
        reg::Key key;
        EXPECT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, path_, key), reg::Status::ok);
        EXPECT_EQ(key.setValue(name_, reg::ValueType::sz, reg::valueDataFromText(reg::utf16FromUtf8(value))),
                  reg::Status::ok);
    }
    // Deletes the value and leaves the key. Without this, later tests in the same process would
    // still run under the setting.
    ~AkaiSetting()
    {
        namespace reg = platform::registry;
        reg::Key key;
        if (reg::Key::open(reg::Hive::currentUser, reg::View::bits64, path_, true, key) == reg::Status::ok)
            key.deleteValue(name_);
    }

private:
    const char* path_;
    const char* name_;
};
constexpr const char* kAkaiExtractionPath = "SOFTWARE\\Varnell Systems, Inc.Halvenor\\Setup";
constexpr const char* kStereoPairingPath = "SOFTWARE\\Varnell Systems, Inc.\\Halvenor\\Setup";

class AkaiSamples : public ::testing::Test {
protected:
    static const AkaiFixtures& fixtures() { return sharedFixtures(kAkaiSampleDisk); }
    // Each volume's directory lies at its "dir" block (16 sectors a block).
    ByteArray volume(const std::u16string& name)
    {
        // Repeats the "dir" blocks of the job text and has to change with them; at() throws for a
        // volume that is not in the table.
        const std::map<std::u16string, int32_t> directory = {
            { u"PAIRS", 3 }, { u"REVERSED", 30 }, { u"UNEQUAL", 50 }, { u"LOOPS", 70 }, { u"PROGRAMS", 90 }
        };
        ByteArray image;
        SamplerObjectList results;
        const std::u16string path = fixtures().imagePath("disk.img", u"\\Partition A\\" + name);
        // The directory's start is passed in sectors, so PAIRS at block 3 is 48. The check is an
        // EXPECT since the function returns a value.
        EXPECT_EQ(ReadAkaiAll(path, image, path, 16 * directory.at(name), 0, results, nullptr, nullptr), 2);
        return image;
    }
    // Ends in a slash because the names expected in the wave map are this text with the file name
    // directly behind it.
    std::u16string folder() const { return u16(out_.path()) + u"/"; }
    std::filesystem::path file(const std::string& name) const { return out_.path() / name; }
    // The data chunk's bytes of a written WAV file.
    std::vector<uint8_t> wavData(const std::string& name) const
    {
        CWAVFileInfo info;
        int32_t type = -1;
        ReadWAVFileInfo(u16(file(name)), info, type);
        const std::vector<uint8_t> bytes = zt::readFile(file(name));
        // Added up in 64 bits, so large header values cannot wrap round and pass the check.
        EXPECT_LE(uint64_t(info.dataOffset) + uint64_t(info.dataBytes), bytes.size()) << name;
        return { bytes.begin() + info.dataOffset, bytes.begin() + info.dataOffset + info.dataBytes };
    }
    // Joins two channels of 16-bit words into stereo frames and fills the shorter one with zeros.
    // Bytes {1, 2, 3, 4} and {5, 6} give 1, 2, 5, 6 for the first frame and 3, 4, 0, 0 for the
    // second.
    static std::vector<uint8_t> interleaved(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second)
    {
        std::vector<uint8_t> out;
        for (std::size_t k = 0; 2 * k < std::max(first.size(), second.size()); ++k)
            for (const std::vector<uint8_t>* channel : { &first, &second })
                for (std::size_t b = 0; b < 2; ++b)
                    out.push_back(2 * k + b < channel->size() ? (*channel)[2 * k + b] : 0);
        return out;
    }

    // GoogleTest builds a new fixture object for each test, so a test starts with an empty folder
    // and an empty map.
    zt::TempDir out_;
    CWaveMap map_;
};

TEST_F(AkaiSamples, PairsBecomeStereoFiles)
{
    ByteArray image = volume(u"PAIRS");
    // Taken before the call because the conversion works on the image itself and the directory is
    // compared afterwards.
    const ByteArray before = image;
    // The last argument is 3 where pairs may be joined and 0x103 where the halves must stay apart.
    // A result of 2 means samples were written; a volume without any gives 1.
    ASSERT_EQ(AkaiToWAV(image, 2, folder(), map_, kSampleTypeWav, 3), 2);
    EXPECT_EQ(contents(image), contents(before)) << "the directory is given back";

    // Five samples make four entries: the joined pair, the two ORGAN files and the name of dots.
    ASSERT_EQ(map_.GetLen(), 4);
    EXPECT_EQ(map_.Get(0, CWaveMap::kName), folder() + u"PIANO SOFT.wav");
    EXPECT_EQ(map_.Get(0, CWaveMap::kName2), u"PIANO SOFT");
    // This column keeps both source names in short: the leading sample's full name, then the
    // suffix of its partner.
    EXPECT_EQ(map_.Get(0, CWaveMap::kPath), u"PIANO SOFT-L-R");
    EXPECT_EQ(map_.GetValue(0), 0);
    // Left is seed 1 and right is seed 2, so swapped channels would fail here. The data is 300
    // frames of four bytes, 1,200 in all.
    EXPECT_EQ(wavData("PIANO SOFT.wav"), interleaved(builderWords(300, 1), builderWords(300, 2)));
    // Seven characters are no Akai pair: two mono files.
    EXPECT_EQ(map_.Get(1, CWaveMap::kName2), u"ORGAN-L");
    EXPECT_EQ(map_.Get(2, CWaveMap::kName2), u"ORGAN-R");
    EXPECT_EQ(wavData("ORGAN-R.wav"), builderWords(100, 4));
    // Characters a file name cannot hold change in the file name only.
    EXPECT_EQ(map_.Get(3, CWaveMap::kName), folder() + u"____.wav");
    EXPECT_EQ(map_.Get(3, CWaveMap::kName2), u"....");
    // Counts the files in the folder, so a stray file beside the four expected ones fails the
    // test.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_.path()), {}), 4);
}

TEST_F(AkaiSamples, RightFirstStillLeadsAndUnequalLengthsArePadded)
{
    ByteArray image = volume(u"REVERSED");
    ASSERT_EQ(AkaiToWAV(image, 2, folder(), map_, kSampleTypeWav, 3), 2);
    // The suffix goes, and with it the spaces that pad the name to twelve characters.
    EXPECT_EQ(map_.Get(0, CWaveMap::kName2), u"STRINGS");
    EXPECT_EQ(map_.Get(0, CWaveMap::kPath), u"STRINGS   -R-L");
    // The half listed first becomes the first channel, even though it is the right one: seed 6
    // leads and seed 7 follows.
    EXPECT_EQ(wavData("STRINGS.wav"), interleaved(builderWords(200, 6), builderWords(200, 7)));

    // Unequal lengths pair only on their names.
    const AkaiSetting unconditional(kStereoPairingPath, "CombineStereoUnconditional", "1");
    image = volume(u"UNEQUAL");
    // A new map, since map_ already holds STRINGS at entry 0 and the checks below expect CHOIR
    // there.
    CWaveMap map;
    ASSERT_EQ(AkaiToWAV(image, 2, folder(), map, kSampleTypeAiff, 3), 2);
    EXPECT_EQ(map.Get(0, CWaveMap::kName), folder() + u"CHOIR.aif");
    EXPECT_EQ(map.GetLen(), 1);
    // AIFF holds the words big-endian: sox reads them back as the builder's.
    const zt::CommandResult run = zt::runCommand("sox '" + file("CHOIR.aif").string() + "' -t s16 -L - | od -An -v -tx1");
    ASSERT_EQ(run.exitCode, 0);
    std::string hex;
    for (char c : run.output)
        if (c != ' ' && c != '\n')
            hex.push_back(c);
    // CHOIR's left half has 120 frames and its right half 90, so the last 30 frames hold zeros on
    // the right; 120 frames of four bytes make 960 hex digits.
    EXPECT_EQ(hex, zt::toHex(interleaved(builderWords(120, 8), builderWords(90, 9))));
}

TEST_F(AkaiSamples, PairingOffGivesMonoFiles)
{
    // Two ways to switch pairing off: the first pass does it by the 0x100 bit of the last
    // argument, the second by the registry value with the plain argument 3.
    for (int pass = 0; pass < 2; ++pass) {
        // Declared inside the loop and filled only in the second pass, so the first runs without
        // the setting and the value is gone when the pass ends.
        std::unique_ptr<AkaiSetting> off;
        if (pass == 1)
            off = std::make_unique<AkaiSetting>(kAkaiExtractionPath, "CombineStereo", "0");
        ByteArray image = volume(u"PAIRS");
        CWaveMap map;
        ASSERT_EQ(AkaiToWAV(image, 2, folder(), map, kSampleTypeWav, pass == 0 ? 0x103 : 3), 2);
        // All five samples stay apart. Both passes write to the same folder, and the second must
        // still report the plain names.
        EXPECT_EQ(map.GetLen(), 5) << pass;
        EXPECT_EQ(map.Get(0, CWaveMap::kName), folder() + u"PIANO SOFT-L.wav") << pass;
        EXPECT_EQ(map.Get(1, CWaveMap::kName2), u"PIANO SOFT-R") << pass;
        EXPECT_EQ(wavData("PIANO SOFT-R.wav"), builderWords(300, 2)) << pass;
    }
}

TEST_F(AkaiSamples, LoopPointsRoundByModel)
{
    // The headers are changed in the image in memory, so the disk image the tests read from stays
    // as built.
    ByteArray image = volume(u"LOOPS");
    for (int slot = 0; slot < 3; ++slot) {
        // Sample headers start at their entry's first block, 8192 bytes to a block; the field
        // offsets below count from there.
        const int64_t h = int64_t { imageEntry(image, slot).firstBlock } * 8192;
        image[uint64_t(h + 16)] = 1;  // one loop
        image[uint64_t(h + 19)] = 0;  // plays it
        SetFourIntel(image, h + 34, 2000);
        // The loop lies at 1000, with the length at offset 44: 100 frames for the first two
        // samples and 1500 for the third, which is longer than what lies before the loop point.
        SetFourIntel(image, h + 38, 1000);
        SetFourIntel(image, h + 44, slot == 2 ? 1500 : 100);
        SetTwoIntel(image, h + 48, 9999);
        // The tuning counts 256 steps to a semitone: -64 / 256 is a quarter of a semitone down, 25
        // cents.
        SetTwoIntel(image, h + 20, -64); // -25 cents
        image[uint64_t(h + 1)] = 1;
        image[uint64_t(h + 2)] = 60;
    }
    ASSERT_EQ(AkaiToWAV(image, 2, folder(), map_, kSampleTypeWav, 3), 2);
    struct Case {
        const char* file;
        int32_t start, end;
    };
    // The S1000 loop ends at 959, 41 frames before 1000, the S3000 loops at 991, 9 before it. A
    // length of 100 then gives the starts 959 - 99 = 860 and 991 - 99 = 892. For the long loop 991
    // - 1499 would be negative, so its start is held at 0.
    for (const Case& c : { Case { "LOOP S1000.wav", 860, 959 }, Case { "LOOP S3000.wav", 892, 991 },
                           Case { "LONG LOOP.wav", 0, 991 } }) {
        CWAVFileInfo info;
        int32_t type = -1;
        ReadWAVFileInfo(u16(file(c.file)), info, type);
        EXPECT_EQ(info.loopCount, 1) << c.file;
        EXPECT_EQ(info.loopStart, c.start) << c.file;
        EXPECT_EQ(info.loopEnd, c.end) << c.file;
        EXPECT_EQ(info.rootKey, 60) << c.file;
        EXPECT_EQ(info.fineTune, -25) << c.file;
        EXPECT_EQ(info.sampleRate, 44100) << c.file;
    }
}

TEST_F(AkaiSamples, NoSampleAndUntrustedImages)
{
    ByteArray image = volume(u"PROGRAMS");
    // The volume holds only a program, which gives 1 and not 2, and leaves neither a map entry nor
    // a file.
    EXPECT_EQ(AkaiToWAV(image, 2, folder(), map_, kSampleTypeWav, 3), 1);
    EXPECT_EQ(map_.GetLen(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(out_.path()));

    // A header naming an outside file, a size past the image and a first
    // block beyond it: logged and skipped, the rest written.
    image = volume(u"PAIRS");
    image[uint64_t(imageEntry(image, 4).firstBlock) * 8192 + 1] = 0x3A;
    // Directory entries take 24 bytes, with the three-byte size at 17 and the first block at 20.
    // Slot 2 is ORGAN-L, given a size of 16,777,215 bytes.
    SetAkaiSize3(image, 24 * 2 + 17, 0xFFFFFF);
    // Slot 3 is ORGAN-R: block 4000 would start at byte 32,768,000.
    SetTwoIntel(image, 24 * 3 + 20, 4000);
    // Pairing is off, so the two intact PIANO halves count as two entries and the result is still
    // 2 despite three skipped samples.
    ASSERT_EQ(AkaiToWAV(image, 2, folder(), map_, kSampleTypeWav, 0x103), 2);
    EXPECT_EQ(map_.GetLen(), 2);
    EXPECT_EQ(map_.Get(1, CWaveMap::kName2), u"PIANO SOFT-R");
    EXPECT_FALSE(std::filesystem::exists(file("____.wav")));
    EXPECT_FALSE(std::filesystem::exists(file("ORGAN-L.wav")));
}

// A header below 500 Hz takes its rate from the bandwidth byte: 34 gives
// 771,750 Hz, above the largest rate, and skips only that sample.
TEST_F(AkaiSamples, RateAboveTheLargestSkipsOnlyItsSample)
{
    FreshSessionLog log;
    // Opened before the conversion so that its message reaches this log, and placed below the
    // test's own folder.
    OpenSessionLog(u"akai rates", u16(out_.path() / "appdata"));
    ByteArray image = volume(u"PAIRS");
    // Slot 1 is PIANO SOFT-R and slot 2 ORGAN-L. The byte n stands for (n + 1) * 22050 Hz: 34
    // gives 35 * 22050 = 771,750, over the limit of 768,000, and 33 gives 749,700, just under it.
    for (const auto& [slot, bandwidth] : { std::pair { 1, 34 }, std::pair { 2, 33 } }) {
        const int64_t h = int64_t { imageEntry(image, slot).firstBlock } * 8192;
        // A stated rate of 0 is below 500 Hz, which brings the bandwidth byte into play.
        SetTwoIntel(image, h + 138, 0);
        image[uint64_t(h + 1)] = uint8_t(bandwidth);
    }
    // With pairing off PIANO SOFT-L does not depend on its partner, so only one of the five
    // samples is lost.
    ASSERT_EQ(AkaiToWAV(image, 2, folder(), map_, kSampleTypeWav, 0x103), 2);
    EXPECT_EQ(map_.GetLen(), 4);
    EXPECT_FALSE(std::filesystem::exists(file("PIANO SOFT-R.wav")));
    CWAVFileInfo info;
    int32_t type = -1;
    ReadWAVFileInfo(u16(file("ORGAN-L.wav")), info, type);
    EXPECT_EQ(info.sampleRate, 34 * 22050);
    EXPECT_EQ(wavData("PIANO SOFT-L.wav"), builderWords(300, 1));
    const std::vector<uint8_t> text = zt::readFile(utf8(SessionLogPath()));
    EXPECT_NE(std::string(text.begin(), text.end())
                  .find("\"PIANO SOFT-R\" states a sample rate of 771750 Hz, outside 1 to 768000: skipped"),
              std::string::npos);
}

// akaiextract reads S1000 volumes: its WAV files hold the data ours hold.
TEST(AkaiSamplesOracle, AkaiExtractWritesTheSameData)
{
    // A machine without the tool fails this test and does not skip it.
    ASSERT_TRUE(zt::haveProgram("akaiextract")) << "gigtools is in tools/deps/import-samples.list";
    AkaiFixtures disk;
    // PIANO's 14,000 frames are 28,000 bytes of data and need four blocks of 8192, so the
    // comparison covers a sample spread over several blocks as well as one that fits in a single
    // block.
    disk.build(R"([{"kind": "disk", "out": "s1000.img", "sizes": [256], "partitions": {
      "0": {"volumes": [{"name": "VOLUME 1", "kind": 1, "dir": 3, "entries": [
        {"name": "PIANO", "type": 115, "blocks": [7, 8, 9, 10], "sample": {"frames": 14000, "seed": 1, "s1000": true}},
        {"name": "BASS", "type": 115, "blocks": [20], "sample": {"frames": 1000, "seed": 2, "s1000": true}}]}]}}}])");
    ByteArray image;
    SamplerObjectList results;
    const std::u16string path = disk.imagePath("s1000.img", u"\\Partition A\\VOLUME 1");
    // The directory at block 3 starts at sector 3 * 16 = 48.
    ASSERT_EQ(ReadAkaiAll(path, image, path, 48, 0, results, nullptr, nullptr), 2);
    std::filesystem::create_directories(disk.path("ours"));
    CWaveMap map;
    ASSERT_EQ(AkaiToWAV(image, 2, disk.wide("ours") + u"/", map, kSampleTypeWav, 3), 2);

    // Prints one line per WAV file in name order: the name, a bar and the frames in hex. Headers
    // stay out of it, so differing chunks do not matter. The text ends inside an open quote, and
    // the caller adds the folder and the closing quote.
    const std::string reader = "python3 -c 'import glob, os, sys, wave\n"
                               "for p in sorted(glob.glob(sys.argv[1] + \"/*.wav\")):\n"
                               "    w = wave.open(p)\n"
                               "    print(os.path.basename(p)[:-4] + \"|\" + w.readframes(w.getnframes()).hex())\n' '";
    // The piped "y" answers a prompt and the timeout ends a run that hangs. The reader follows
    // only when the extraction succeeded, so one exit code covers both.
    const zt::CommandResult theirs = zt::runCommand("echo y | timeout 60 akaiextract '" + disk.path("s1000.img").string() +
                                                    "' '" + disk.path("theirs").string() + "' >/dev/null 2>&1 && " +
                                                    reader + disk.path("theirs").string() + "'");
    const zt::CommandResult ours = zt::runCommand(reader + disk.path("ours").string() + "'");
    ASSERT_EQ(theirs.exitCode, 0) << theirs.output;
    ASSERT_EQ(ours.exitCode, 0) << ours.output;
    EXPECT_EQ(ours.output, theirs.output);
    // Two empty outputs would also be equal; finding BASS shows that files were read.
    EXPECT_NE(ours.output.find("BASS|"), std::string::npos);
}

} // namespace
} // namespace morvex::test

namespace morvex::test {
namespace {

// A keygroup of four zones at 192 of a program: names at 34 + 24z, pans at
// 52 + 24z.
ByteArray keygroupOf(const std::vector<std::u16string>& zones, int8_t pan = 0)
{
    ByteArray program;
    // Room for the 192 bytes before the keygroup and 192 for the keygroup itself. The last fields
    // written, those of zone 3, lie at 192 + 34 + 72 = 298 and 192 + 52 + 72 = 316.
    program.Allocate(192 * 2);
    for (std::size_t z = 0; z < 4; ++z) {
        // Zones past the given list get an empty name, and all four get the same pan, so a test
        // can vary the pan only for the whole keygroup.
        SetAkaiName(program, 192 + 34 + 24 * int64_t(z), z < zones.size() ? zones[z] : u"");
        program[192 + 52 + 24 * z] = static_cast<uint8_t>(pan);
    }
    return program;
}

TEST(AkaiWaveIndex, ZonesFindTheirEntries)
{
    CWaveMap map;
    map.Set(0, u"/s/KICK.wav", u"KICK", 0, u"");
    map.Set(1, u"/s/STRINGSPAD.wav", u"STRINGSPAD", 1, u"");
    // A name without a channel suffix: its entry, else the first empty one.
    const ByteArray plain = keygroupOf({ u"KICK" });
    EXPECT_EQ(GetAkaiWaveIndex(map, u"KICK", false, plain, 0, 192), 0);
    // Entries 0 and 1 are taken, so an unknown name gets 2, the first free index.
    EXPECT_EQ(GetAkaiWaveIndex(map, u"SNARE", false, plain, 0, 192), 2);
    // Both halves in the keygroup: the left takes the joined entry, the
    // right is brought by it.
    const ByteArray both = keygroupOf({ u"STRINGSPAD-L", u"STRINGSPAD-R" });
    EXPECT_EQ(GetAkaiWaveIndex(map, u"STRINGSPAD-L", false, both, 0, 192), 1);
    // -1 tells the caller to make no zone for the right half, because the joined entry already
    // plays it.
    EXPECT_EQ(GetAkaiWaveIndex(map, u"STRINGSPAD-R", false, both, 1, 192), -1);
}

TEST(AkaiWaveIndex, AHalfWithoutItsPartnerIsCutFromTheStereoFile)
{
    zt::TempDir dir;
    CWAVFileInfo info;
    info.channels = 2;
    info.dataBytes = 16;
    ByteArray header, trailer, data;
    data.Allocate(16);
    // Every byte holds its own position, so the expected output shows directly which bytes were
    // taken. The 16 bytes are four stereo frames of two 16-bit words.
    for (uint64_t i = 0; i < 16; ++i)
        data[i] = static_cast<uint8_t>(i);
    WriteSampleHeader(header, trailer, 2, info, kSampleTypeWav, 0);
    const std::u16string stereo = u16(dir / "STRINGSPAD.wav");
    ASSERT_EQ(WriteSampleFile(stereo, header, data, trailer, kSampleTypeWav), 2);
    CWaveMap map;
    map.Set(0, stereo, u"STRINGSPAD", 0, u"");
    // Hard-panned with the pan setting: the stereo file itself.
    EXPECT_EQ(GetAkaiWaveIndex(map, u"STRINGSPAD-R", true, keygroupOf({ u"STRINGSPAD-R" }, 50), 0, 192), 0);
    // Otherwise its right channel as a mono file under a new entry.
    EXPECT_EQ(GetAkaiWaveIndex(map, u"STRINGSPAD-R", true, keygroupOf({ u"STRINGSPAD-R" }), 0, 192), 1);
    EXPECT_EQ(map.Get(1, CWaveMap::kName2), u"STRINGSPAD-R");
    const std::vector<uint8_t> mono = zt::readFile(dir / "STRINGSPAD-R.wav");
    // 44 bytes of header and four mono frames of two bytes make 52; the check also guards the
    // iterators below.
    ASSERT_GE(mono.size(), 52u);
    // The right word of frame f lies at bytes 4f + 2 and 4f + 3, so frame 0 gives 2, 3 and frame 3
    // gives 14, 15.
    EXPECT_EQ(std::vector<uint8_t>(mono.begin() + 44, mono.begin() + 52),
              (std::vector<uint8_t> { 2, 3, 6, 7, 10, 11, 14, 15 }));
}

} // namespace
} // namespace morvex::test

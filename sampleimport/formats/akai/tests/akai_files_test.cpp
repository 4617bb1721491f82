// MESA files and loose program files (".p", ".sts") into Akai volume images.

#include "sampleimport/formats/akai/akai_files.h"
#include "sampleimport/formats/akai/tests/akai_test_support.h"
#include "sampleimport/samples/tests/sample_bytes.h"

#include <gmock/gmock.h>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// Only the file names are kept, because the folder the fixtures are built in is not fixed.
std::vector<std::string> resultFiles(const SamplerObjectList& list)
{
    std::vector<std::string> out;
    for (const SamplerObjectPtr& item : list)
        out.push_back(std::filesystem::path(utf8(item->path)).filename().string());
    return out;
}

// A MESA program file of the records given (length, data bytes).
Bytes mesaProgram(uint32_t countField, const std::vector<Bytes>& records)
{
    // The count field is one less than the number of records to decode: 1 means two records, and
    // with 0 a second record in the file is ignored. The count and each record's length are four
    // bytes, high byte first, and a length does not include its own four bytes.
    Bytes out;
    putText(out, "PROGRAM1");
    putBe(out, countField, 4);
    for (const Bytes& data : records) {
        putBe(out, data.size(), 4);
        append(out, data);
    }
    return out;
}

// Record data: `header` bytes (data byte 3 = 1), the nibble pairs of
// `decoded`, then `tail` bytes.
Bytes mesaRecord(const Bytes& decoded, int header, int tail)
{
    Bytes data { 0xF0, 0x47, 0x00, 0x01 };
    // The filler 0x55 would show up in the decoded bytes if the decoder started too early, as the
    // tail's 0xF7 would if it ran on too far.
    data.resize(static_cast<size_t>(header), 0x55);
    // The low nibble goes first: 0x23 is stored as 0x03, 0x02.
    for (uint8_t b : decoded) {
        data.push_back(b & 0x0F);
        data.push_back(b >> 4);
    }
    data.insert(data.end(), static_cast<size_t>(tail), 0xF7);
    return data;
}

std::vector<uint8_t> decodedPart(const ByteArray& image, size_t count)
{
    // The program is the first object of the image and starts right after the two directory
    // blocks, at 2 x 8,192.
    return bytesAt(image, 16384, count);
}

TEST(MesaRecords, DecodeTheNibblePairsBetweenHeaderAndTail)
{
    const zt::TempDir folder;
    const Bytes first { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB };
    const Bytes second { 0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76 };
    struct Case {
        const char* what;
        Bytes file;
        std::vector<uint8_t> decoded;
    };
    // L = 20 with h = 7: six bytes from data bytes 7 to 18; an odd L = 21
    // decodes as 20 and the next record starts 21 bytes on.
    const Bytes l20 = mesaRecord(first, 7, 1);
    ASSERT_EQ(l20.size(), 20u);
    Bytes l21 = mesaRecord(second, 7, 2);
    ASSERT_EQ(l21.size(), 21u);
    // 8 header bytes and 12 nibble bytes make a length of 20 with no tail. Data byte 3 tells the
    // decoder where the nibbles begin: with 1 the header has 7 bytes, with 9 it has 8.
    Bytes h8 = mesaRecord(second, 8, 0);
    h8[3] = 9;
    auto joined = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return std::vector<uint8_t>(a.begin(), a.end());
    };
    // A multi ends at its first record of 16 bytes or fewer.
    Bytes multi;
    putText(multi, "MULTI001");
    // The first record has 12 + 4 + 1 = 17 bytes, just above the limit, and gives two bytes. The
    // second has exactly 16 and ends the multi, so the third must not appear in the result
    // although it is well formed.
    for (const Bytes& data : { mesaRecord({ 0x11, 0x22 }, 12, 1), Bytes(16, 0), mesaRecord(first, 12, 0) }) {
        // A multi stores its lengths low byte first, unlike a program, and has no count field
        // before its records.
        putLe(multi, data.size(), 4);
        append(multi, data);
    }
    for (const Case& c : std::vector<Case> {
             { "two records", mesaProgram(1, { l20, l20 }), joined(first, first) },
             { "count field 0", mesaProgram(0, { l20, mesaRecord(second, 7, 1) }), joined(first, {}) },
             { "odd length", mesaProgram(1, { l21, l20 }), joined(second, first) },
             { "header of 8", mesaProgram(0, { h8 }), joined(second, {}) },
             { "multi", multi, { 0x11, 0x22 } },
         }) {
        const std::vector<uint8_t>& expected = c.decoded;
        const std::filesystem::path path = folder / "case.prg";
        // Each case overwrites the same file, so the cases differ in nothing but its bytes.
        zt::writeFile(path, c.file);
        ByteArray image;
        SamplerObjectList results;
        ASSERT_EQ(MESAToAkai(u16(path), image, results), 2) << c.what;
        EXPECT_EQ(imageEntry(image, 0).size, int(expected.size())) << c.what;
        EXPECT_EQ(decodedPart(image, expected.size()), expected) << c.what;
        EXPECT_EQ(imageEntry(image, 0).type, std::string(c.what) == "multi" ? 0xED : 0xF0) << c.what;
    }
}

constexpr const char* kMesaSamples = R"([
  {"kind": "mesa", "out": "song.prg", "object": {"name": "SONG", "keygroups": [
    [36, 52, ["PIANO", "BASS      -L", "PIANO", "HORN"]], [53, 70, ["CHOIR"]]]}},
  {"kind": "mesa", "out": "old.prg", "h9": true, "object": {"name": "OLD", "s1000": true, "keygroups": [
    [36, 52, ["PIANO"]]]}},
  {"kind": "mesa", "out": "lost.prg", "object": {"name": "LOST", "keygroups": [[36, 52, ["PIANO", "NOWHERE"]]]}},
  {"kind": "mesa", "out": "climb.prg", "object": {"name": "CLIMB", "keygroups": [[36, 52, [".."]]]}},
  {"kind": "wav", "out": "PIANO.wav", "frames": 1000, "seed": 3},
  {"kind": "wav", "out": "BASS.wav", "frames": 100, "channels": 2},
  {"kind": "sample", "out": "HORN.s", "name": "HORN", "frames": 50},
  {"kind": "aiff", "out": "CHOIR", "frames": 700, "seed": 4}])";

TEST(MesaToAkai, EmbedsMonoSamplesOnceAndKeepsASlotForEveryName)
{
    const AkaiFixtures& files = sharedFixtures(kMesaSamples);
    ByteArray image;
    SamplerObjectList results;
    ASSERT_EQ(MESAToAkai(files.wide("song.prg"), image, results), 2);

    const ImageEntry program = imageEntry(image, 0);
    EXPECT_EQ(program.name, "SONG");
    EXPECT_EQ(program.type, 0xF0);
    // One 192-byte header and two keygroups of 192 bytes each.
    EXPECT_EQ(program.size, 3 * 192);
    EXPECT_EQ(program.firstBlock, 2);
    EXPECT_EQ(bytesAt(image, 12, 4), (std::vector<uint8_t> { 1, 0, 0, 1 }));
    EXPECT_EQ(bytesAt(image, 22, 2), (std::vector<uint8_t> { 0x11, 0x04 }));

    // PIANO (twice in the program) once; the stereo BASS.wav and the
    // sampler sample HORN.s listed only; CHOIR, an AIFF file without an
    // extension, byte-swapped.
    const ImageEntry piano = imageEntry(image, 1);
    EXPECT_EQ(piano.name, "PIANO");
    EXPECT_EQ(piano.type, 0xF3);
    EXPECT_EQ(piano.size, 192 + 2000);
    EXPECT_EQ(piano.firstBlock, 3);
    // Slots follow the order in which new names appear in the program: PIANO 1, BASS 2, HORN 3,
    // CHOIR 4. The two that are not embedded keep an empty slot but take no block, so the data of
    // CHOIR follows that of PIANO directly. A walk that stops at the first type 0 would never
    // reach CHOIR, so the slots are read by number here.
    EXPECT_EQ(imageEntry(image, 2).type, 0);
    EXPECT_EQ(imageEntry(image, 3).type, 0);
    const ImageEntry choir = imageEntry(image, 4);
    EXPECT_EQ(choir.name, "CHOIR");
    EXPECT_EQ(choir.firstBlock, 4);
    // Two directory blocks, then the program, PIANO and CHOIR with one block each.
    EXPECT_EQ(image.size(), 5u * 8192);
    EXPECT_EQ(WideToUtf8(GetAkaiName(image, 3 * 8192 + 3)), "PIANO");
    EXPECT_EQ(bytesAt(image, 3 * 8192 + 192, 2000), builderWords(1000, 3));
    EXPECT_EQ(bytesAt(image, 4 * 8192 + 192, 1400), builderWords(700, 4));
    // The list has one row per file in the order of the program's names, whether or not the file
    // was embedded. The zone name "BASS      -L" leads to the single stereo file BASS.wav.
    EXPECT_THAT(resultFiles(results), ElementsAre("PIANO.wav", "BASS.wav", "HORN.s", "CHOIR"));

    // An S1000 program, records with an 8-byte header.
    ASSERT_EQ(MESAToAkai(files.wide("old.prg"), image, results), 2);
    // The samples take the layout of their program: 0x70 and 0x73 are the S1000 types of a program
    // and a sample, where S3000 objects have 0xF0 and 0xF3.
    EXPECT_EQ(imageEntry(image, 0).type, 0x70);
    EXPECT_EQ(imageEntry(image, 1).type, 0x73);
}

TEST(MesaToAkai, AMissingSampleLeavesNothingHalfBuilt)
{
    const AkaiFixtures& files = sharedFixtures(kMesaSamples);
    // ".." as a name without extension would be the folder above the
    // program's: it is not looked up.
    for (const char* name : { "lost.prg", "climb.prg", "absent.prg" }) {
        ByteArray image;
        SamplerObjectList results;
        // A row that the caller already had. It must survive the failure, while rows added during
        // the failed call must not stay: lost.prg finds PIANO before it misses NOWHERE.
        AddFileItem(results, u"/earlier/item.wav", -1);
        EXPECT_EQ(MESAToAkai(files.wide(name), image, results), 1) << name;
        EXPECT_TRUE(image.empty()) << name;
        EXPECT_THAT(resultFiles(results), ElementsAre("item.wav")) << name;
    }
}

constexpr const char* kLoose = R"([
  {"kind": "program", "out": "loose.p", "name": "LOOSE", "links": 65535, "keygroups": [
    [36, 52, ["PAD-L", "PAD-R", "PAD-L"]], [53, 60, ["LEAD"]], [61, 70, []], [71, 80, ["GONE"]]]},
  {"kind": "program", "out": "old.p", "name": "OLD", "s1000": true, "keygroups": [[36, 52, ["LEAD"]], [53, 60, []]]},
  {"kind": "program", "out": "short.p", "name": "SHORT", "count": 5, "keygroups": [[36, 52, ["LEAD"]], [53, 60, []]]},
  {"kind": "sts", "out": "synth.sts", "cwdt": true, "keygroups": [{"zones": [{"name": "LEAD"}]}],
   "long": [["lead.wav"]]},
  {"kind": "sample", "out": "PAD-L.s", "name": "PAD", "frames": 300, "seed": 5},
  {"kind": "sample", "out": "PAD-R.s", "name": "PAD", "frames": 300, "seed": 6},
  {"kind": "wav", "out": "LEAD.wav", "frames": 400, "seed": 7}])";

TEST(LoadAkaiProgramFile, FindsTheSamplesBesideAProgramAndRenamesShortStereoHalves)
{
    const AkaiFixtures& files = sharedFixtures(kLoose);
    FreshSessionLog log;
    const zt::TempDir logs;
    OpenSessionLog(u"Akai", u16(logs.path()));
    ByteArray image;
    SamplerObjectList results;
    ASSERT_EQ(LoadAkaiProgramFile(files.wide("loose.p"), image, results), 2);

    // Names in the sampler have 12 characters. "PAD-L" becomes "PAD", seven spaces and "-L", which
    // puts the side mark in the last two places.
    EXPECT_THAT(imageNames(image), ElementsAre("LOOSE", "PAD       -L", "PAD       -R", "LEAD"));
    const ImageEntry program = imageEntry(image, 0);
    EXPECT_EQ(program.type, 0xF0);
    EXPECT_EQ(bytesAt(image, 12, 4), (std::vector<uint8_t> { 0x20, 0x20, 0x20, 0x20 }));
    EXPECT_EQ(bytesAt(image, 22, 2), (std::vector<uint8_t> { 0x11, 0x09 }));
    // GONE is missing: the keygroup without names goes, the one naming GONE
    // stays.
    EXPECT_EQ(image[16384 + 42], 3);
    // Four keygroups were written and one is dropped, which leaves (1 + 3) x 192 = 768 bytes. The
    // count at byte 42 and the size in the directory have to change together.
    EXPECT_EQ(program.size, 192 * 4);
    // GONE was named by the fourth keygroup. It now starts at 3 x 192, the place of the third,
    // because the keygroups after the dropped one move up. The first zone name is at byte 34 of a
    // keygroup.
    EXPECT_EQ(WideToUtf8(GetAkaiName(image, 16384 + 3 * 192 + 34)), "GONE");
    for (int i = 0; i <= 3; ++i)
        EXPECT_EQ(GetTwoIntel(image, 16384 + 1 + 192 * i), 36876 + 12 * i) << i;
    // Every zone naming a short half carries the long name.
    EXPECT_EQ(WideToUtf8(GetAkaiNameUntrimmed(image, 16384 + 192 + 34)), "PAD       -L");
    // Zones are 24 bytes apart, so 48 leads to the third zone, which names PAD-L a second time.
    EXPECT_EQ(WideToUtf8(GetAkaiNameUntrimmed(image, 16384 + 192 + 34 + 48)), "PAD       -L");

    std::vector<int> blocks;
    for (int slot = 0; slot < 4; ++slot)
        blocks.push_back(imageEntry(image, slot).firstBlock);
    // The program has 768 bytes, the PAD samples 192 + 600 and LEAD 192 + 800, so each fits into
    // one block and the first blocks follow one another without a gap.
    EXPECT_THAT(blocks, ElementsAre(2, 3, 4, 5));
    EXPECT_EQ(image.size(), 6u * 8192);
    // A ".s" file as it is, with the name written over its header's name;
    // a ".wav" file made a sampler sample.
    const ByteArray padL = files.load("PAD-L.s");
    EXPECT_EQ(imageEntry(image, 1).size, int(padL.size()));
    EXPECT_EQ(WideToUtf8(GetAkaiNameUntrimmed(image, 3 * 8192 + 3)), "PAD       -L");
    // The name fills bytes 3 to 14 of the header, so the comparison with the file on disk starts
    // at byte 15.
    EXPECT_EQ(bytesAt(image, 3 * 8192 + 15, padL.size() - 15), bytesAt(padL, 15, padL.size() - 15));
    EXPECT_EQ(imageEntry(image, 3).size, 192 + 800);
    EXPECT_EQ(bytesAt(image, 5 * 8192 + 192, 800), builderWords(400, 7));
    // GONE gets no row, and the load still returned 2: a missing sample is only logged here,
    // whereas it makes MESAToAkai fail.
    EXPECT_THAT(resultFiles(results), ElementsAre("PAD-L.s", "PAD-R.s", "LEAD.wav"));
    EXPECT_NE(readText(utf8(SessionLogPath())).find("DIZAVO MISSING SAMPLE: GONE\r\n"), std::string::npos);
}

TEST(LoadAkaiProgramFile, LinksFollowTheLayoutAndTheCountTheFile)
{
    const AkaiFixtures& files = sharedFixtures(kLoose);
    ByteArray image;
    SamplerObjectList results;

    ASSERT_EQ(LoadAkaiProgramFile(files.wide("old.p"), image, results), 2);
    EXPECT_THAT(imageNames(image), ElementsAre("OLD", "LEAD"));
    EXPECT_EQ(imageEntry(image, 0).type, 0x70);
    EXPECT_EQ(imageEntry(image, 1).type, 0x73);
    // An S1000 program has a stride of 150, and each link is the offset of what follows: 150 in
    // the header, 300 and 450 in the two keygroups. The keygroup without names is still there,
    // because no sample of this program is missing.
    for (int i = 0; i <= 2; ++i)
        EXPECT_EQ(GetTwoIntel(image, 16384 + 1 + 150 * i), 150 * (i + 1)) << i;

    // Byte 42 says 5, the file holds 2 keygroups.
    ASSERT_EQ(LoadAkaiProgramFile(files.wide("short.p"), image, results), 2);
    EXPECT_EQ(image[16384 + 42], 2);
    // The header and the two keygroups that the file really holds, not the five of its count byte.
    EXPECT_EQ(imageEntry(image, 0).size, 3 * 192);

    // An STS program: its first stride x (count + 1) bytes, the STS data at
    // 160 to 191 cleared, no samples looked for.
    results.clear();
    ASSERT_EQ(LoadAkaiProgramFile(files.wide("synth.sts"), image, results), 2);
    EXPECT_THAT(imageNames(image), ElementsAre("STS PROGRAM"));
    // One keygroup gives 192 x (1 + 1) = 384 bytes. The name table that follows the keygroups in
    // the file is not carried over.
    EXPECT_EQ(imageEntry(image, 0).size, 2 * 192);
    EXPECT_EQ(bytesAt(image, 16384 + 160, 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(image.size(), 3u * 8192);
    EXPECT_TRUE(results.empty());

    // The image held the STS program until now; a failed load leaves it empty instead of keeping
    // the old contents.
    EXPECT_EQ(LoadAkaiProgramFile(files.wide("absent.p"), image, results), 1);
    EXPECT_TRUE(image.empty());
}

} // namespace
} // namespace morvex::test

// SampleCell banks assembled from a local folder: the wrapped instrument,
// the dfID chunks, the instruments found anywhere on the bank's volume, and
// the sample files located for the wave map.

#include "sampleimport/formats/samplecell/sc_bank.h"
#include "sampleimport/formats/samplecell/tests/samplecell_builder.h"
#include "sampleimport/samples/sound_designer.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

// Checks how a bank image is put together from files in a temporary folder and how files are found
// again inside it. MakeSCBankFromInst comes first: it puts a 512-byte name block in front of a
// bank, or wraps a lone instrument so that it reads like one, and reports which case it met.
// GetSCInsts then appends the instruments the bank names, and GetSCSampleFiles fills a wave map
// with the sample paths. FindSCEmbeddedFile looks up an appended file by type, id and name. The
// volume root and the Sound Designer converters are process-wide settings, so tests that change
// them put them back.
ByteArray bankArray(const std::vector<uint8_t>& bytes)
{
    ByteBuilder b;
    b.bytes = bytes;
    return b.array();
}

std::string part(const ByteArray& bytes, int64_t at, int64_t count)
{
    return std::string(bytes.data() + at, bytes.data() + at + count);
}

uint32_t big(const ByteArray& bytes, int64_t at)
{
    // The first byte is widened before its shift because 0x80 or more moved up by 24 bits would
    // not fit a signed int.
    return (uint32_t(bytes.data()[at]) << 24) | (bytes.data()[at + 1] << 16) | (bytes.data()[at + 2] << 8)
        | bytes.data()[at + 3];
}

class SampleCellBank : public ::testing::Test {
protected:
    // Clears the search root after each test, even a failed one, so that no later test searches a
    // folder of this one.
    void TearDown() override { SetSCVolumeRootForTests(u""); }
    std::filesystem::path put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path file = folder_.path() / name;
        std::filesystem::create_directories(file.parent_path());
        zt::writeFile(file, bytes);
        return file;
    }
    zt::TempDir folder_;
};

TEST_F(SampleCellBank, WrappedInstrumentAndItsDfIDChunk)
{
    const std::vector<uint8_t> piano = sc2Instrument("SCin", { { "Piano C4", 20, "AIFF" } });
    ByteArray image = bankArray(piano);
    int32_t wasBank = -1;
    MakeSCBankFromInst(u"D:\\Sounds\\Piano.ins", image, wasBank);
    EXPECT_EQ(wasBank, 0);
    // Name block of 512, bank form of 8 + 0xBC = 196, dfID chunk of 23, then the untouched
    // instrument. The chunk thus starts at 512 + 196 = 708 and the instrument at 731.
    ASSERT_EQ(image.size(), 512u + 196 + 23 + piano.size());
    EXPECT_EQ(part(image, 0, 6), std::string("Piano\0", 6));
    EXPECT_EQ(part(image, 512, 12), std::string("FORM\0\0\0\xbcMixD", 12));
    // The literal is in two pieces because a hex escape takes in every hex digit that follows, and
    // "D" is one.
    EXPECT_EQ(part(image, 512 + 48, 3), "\x03" "D:");
    EXPECT_EQ(big(image, 512 + 76), 0xFFFFFFB2u); // -78
    EXPECT_EQ(part(image, 512 + 80, 6), "\x05Piano");
    EXPECT_EQ(part(image, 512 + 112, 8), "SCinInsP");
    EXPECT_EQ(part(image, 512 + 132, 14), std::string("\0\x63\0\0\0\0\0\0\0\x01\0\x15\0\x6c", 14));
    // The dfID chunk: 15 + 3 + 5 bytes.
    EXPECT_EQ(part(image, 708, 23), std::string("dfID\0\0\0\x0f\x04SCin\x03-78\x05Piano", 23));

    // The answer is the offset of the file itself, just behind its dfID chunk, and not the offset
    // of the chunk.
    EXPECT_EQ(FindSCEmbeddedFile(image, u"SCin", -78, u"Piano"), 731);
    EXPECT_EQ(part(image, 731, 4), "FORM");
    // Texts compare exactly.
    EXPECT_EQ(FindSCEmbeddedFile(image, u"SCin", -78, u"piano"), -1);
    EXPECT_EQ(FindSCEmbeddedFile(image, u"SCsi", -78, u"Piano"), -1);
    std::u16string type;
    std::u16string name;
    int32_t id = 0;
    ReadDfIDChunk(image, 708, type, id, name);
    EXPECT_EQ(type, u"SCin");
    EXPECT_EQ(id, -78);
    EXPECT_EQ(name, u"Piano");

    // A bank only gains the leading block.
    const std::vector<uint8_t> bank = scBank({ { "Piano.ins", 16, "SCin" } });
    ByteArray bankImage = bankArray(bank);
    MakeSCBankFromInst(u"/x/My Bank.bnk", bankImage, wasBank);
    EXPECT_EQ(wasBank, 1);
    ASSERT_EQ(bankImage.size(), 512u + bank.size());
    EXPECT_EQ(part(bankImage, 0, 8), std::string("My Bank\0", 8));
    EXPECT_EQ(part(bankImage, 512, 4), "FORM");
}

TEST_F(SampleCellBank, InstrumentsFoundAnywhereOnTheVolume)
{
    // The root must be set before GetSCInsts runs: the instrument lies in a folder that is neither
    // the bank's own nor below it.
    SetSCVolumeRootForTests(u16(folder_.path()));
    const std::vector<uint8_t> strings = sc2Instrument("SCsi", { { "Str C4", 5, "AIFF" } });
    // Upper case on disk while the bank says "Strings.ins": file names match without regard to
    // case, unlike the texts of a dfID chunk.
    put("Deep/Down/STRINGS.INS", strings);
    put("Other/notes.txt", { 1, 2 });
    const std::filesystem::path bank = put("Banks/My.bnk",
        scBank({ { "Strings.ins", 33, "SCsi" }, { "Strings", 34, "SCsi" }, { "Missing.ins", 35, "SCin" } }));
    ByteArray image;
    ASSERT_TRUE(LoadFile(u16(bank), image));
    int32_t wasBank = 0;
    MakeSCBankFromInst(u16(bank), image, wasBank);
    ASSERT_EQ(wasBank, 1);
    const uint64_t before = image.size();
    GetSCInsts(image, u16(bank));
    // Only "Strings.ins" names the file: one dfID chunk and the instrument.
    ASSERT_EQ(image.size(), before + (15 + 2 + 11) + strings.size());
    EXPECT_EQ(FindSCEmbeddedFile(image, u"SCsi", 33, u"Strings.ins"), int64_t(before + 28));
    EXPECT_EQ(part(image, before + 28, 12), "FORM" + part(bankArray(strings), 4, 4) + "SCsi");
}

int32_t fakeSoundDesignerI(const std::u16string& path, const ByteArray&, ByteArray& output, int32_t type)
{
    // Follows the converters' convention of 1 for refused and 2 for converted. The output is a
    // bare 12-byte AIFF form, a size the test recognises later in the written file.
    if (type != kAiffFileType || !FileExists(path))
        return 1;
    output = bankArray({ 'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F' });
    return 2;
}

TEST_F(SampleCellBank, SampleFilesLocatedForTheWaveMap)
{
    put("Lib/Piano C4", { 1 });
    put("Lib/Take:1", { 2 }); // a Macintosh name with "/" on this system
    put("Other/Piano D4", { 3 });
    put("Lib/Old", { 4 });
    put("evil", { 5 });
    // One list entry for each way a sample can resolve: beside the instrument, in the search
    // folder, blank, absent, with a character a file name can't hold, a name that would leave the
    // folder, and one that needs conversion.
    const std::filesystem::path instrument = put("Lib/Piano.ins",
        sc2Instrument("SCin",
            { { "Piano C4", 20, "AIFF" }, { "Piano D4", 21, "AIFF" }, { "Blank 1", 0, "AIFF" },
                { "Gone", 22, "AIFF" }, { "Take/1", 23, "AIFF" }, { "..", 24, "AIFF" }, { "Old", 25, "SFIL" } }));
    const std::filesystem::path destination = folder_.path() / "Out";
    std::filesystem::create_directories(destination);
    ByteArray image;
    ASSERT_TRUE(LoadFile(u16(instrument), image));
    int32_t wasBank = 0;
    MakeSCBankFromInst(u16(instrument), image, wasBank);

    const SoundDesignerConverters previous = SetSoundDesignerConverters({ fakeSoundDesignerI, nullptr });
    CWaveMap waves;
    std::vector<std::u16string> search = { u16(folder_.path() / "Other") };
    SamplerObjectList results;
    GetSCSampleFiles(u16(instrument), image, waves, 1, search, u16(destination), results);
    // Restored before the first check on the results, so a failed ASSERT can't leave the fake
    // converter installed for other tests.
    SetSoundDesignerConverters(previous);

    const std::u16string lib = u16(folder_.path() / "Lib") + u"/";
    const std::vector<std::u16string> paths = { lib + u"Piano C4", u16(folder_.path() / "Other/Piano D4"),
        lib + u"Gone", lib + u"Take:1", lib + u"__", u16(destination / "Old.aif") };
    // Seven samples are listed but "Blank 1" gets no entry, so the later ones move up by one:
    // "Gone" is entry 2 and "Old" entry 5. A sample that isn't found still gets a path beside the
    // instrument.
    ASSERT_EQ(waves.GetLen(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(waves.Get(i, CWaveMap::kName), paths[size_t(i)]) << i;
        EXPECT_EQ(waves.Get(i, CWaveMap::kPath), paths[size_t(i)]) << i;
    }
    // The path uses "__" so that it stays inside the folder, while the second name keeps the text
    // of the instrument.
    EXPECT_EQ(waves.Get(4, CWaveMap::kName2), u"..");
    EXPECT_EQ(waves.GetValue(1), 21);
    EXPECT_EQ(zt::readFile(destination / "Old.aif").size(), 12u);
    EXPECT_EQ(results.size(), 6u);
    // The folder of the one found in Lib joined the search list.
    EXPECT_EQ(search.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "Lib/evil"));
}

// Found by the fuzzer: a chunk walk that met a negative size answered 0 and
// the search began again from the start, for ever.
TEST_F(SampleCellBank, EmbeddedFileSearchEndsOnADamagedImage)
{
    ByteArray image;
    ASSERT_TRUE(LoadFile(u16(zt::sourceDir() / "sampleimport/formats/samplecell/tests/data/dfid-walk-restarts.ins"), image));
    int32_t wasBank = 0;
    MakeSCBankFromInst(u"/x/bank.ins", image, wasBank);
    // No chunk matches this type, so the search has to walk to the end of the image and give up. A
    // walk that restarts would hang here instead of failing a check; the next search shows that
    // the wrapped file can still be found under its real type.
    EXPECT_EQ(FindSCEmbeddedFile(image, u"SCin", kWrappedInstrumentId, u"bank"), -1);
    EXPECT_GT(FindSCEmbeddedFile(image, u"M$$$", kWrappedInstrumentId, u"bank"), 0);
}

TEST(SampleCellNames, FileTypesAndMachFiveFolders)
{
    EXPECT_TRUE(IsSCFileType(u"SCin", 0));
    EXPECT_TRUE(IsSCFileType(u"DATA", 0));
    EXPECT_TRUE(IsSCFileType(u".M5p", 0));
    EXPECT_FALSE(IsSCFileType(u"scin", 0));
    EXPECT_FALSE(IsSCFileType(u"TEXT", 0));
    // A second argument of 1 admits a type that is refused with 0.
    EXPECT_TRUE(IsSCFileType(u"TEXT", 1));

    // The answer is the path up to and including the folder ending in ".m5b", in either case and
    // with either separator, and is empty when there is no such folder.
    EXPECT_EQ(FindM5bFolder(u"D:\\Libs\\Set.m5b\\Presets\\a.m5p"), u"D:\\Libs\\Set.m5b");
    EXPECT_EQ(FindM5bFolder(u"/home/u/Set.M5B/a.m5p"), u"/home/u/Set.M5B");
    EXPECT_EQ(FindM5bFolder(u"D:\\a\\b.txt"), u"");
}

} // namespace
} // namespace morvex::test

// Yamaha Motif files built from their block layout: the directory lookups,
// the entry walk and its paired tags, waveform names, element records and
// wave-data chunks read from the file, loading without the wave data in
// each directory order, damaged directories, and the element locator the
// sampler headers use once the library has started.

#include "sampleimport/formats/motif/motif_blocks.h"
#include "sampleimport/formats/motif/tests/motif_builder.h"
#include "sampleimport/samples/sampler_headers.h"
#include "sampleimport/session/builtin_listings.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex {
namespace {

using test::MotifLayout;

class MotifFiles : public ::testing::Test {
protected:
    std::u16string put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        zt::writeFile(folder_ / name, bytes);
        return test::u16(folder_ / name);
    }
    zt::TempDir folder_;
};

TEST(MotifBlocks, DirectoryEntriesAndObjects)
{
    MotifLayout layout;
    const ByteArray image = test::make(test::motifFile({ { 1, 2 }, { 2 } }, false, layout));
    EXPECT_EQ(FindMotifTag(image, u"DWFM"), 64 + 8);
    EXPECT_EQ(GetMotifBlockLoc(image, u"EVCE"), layout.blocks[4]);
    EXPECT_EQ(GetMotifBlockLoc(image, u"DWF"), 0);
    EXPECT_EQ(GetMotifBlockLoc(image, u"dwfm"), 0);
    int32_t length = 0, value = 0;
    EXPECT_EQ(GetXSEntryLoc(image, u"DWFM", 1, length), layout.blocks[0] + 12 + 50);
    EXPECT_EQ(length, 42);
    EXPECT_EQ(GetXSObjectLoc(image, u"DWFM", 1, value), layout.waveforms[1]);
    EXPECT_EQ(value, 101);
    EXPECT_EQ(GetXSObjectLoc(image, u"EWFM", 1, value), layout.waveforms[1]);
    EXPECT_EQ(GetXSWaveformName(image, 1), u"Wave 2");
    EXPECT_EQ(GetXSFirstWaveformWord(image), 2);
    EXPECT_EQ(GetXSSubObjectLoc(u"", image, u"DWFM", 1, 0, 0, length, value), layout.waveforms[1] + 12);
    EXPECT_EQ(length, 68);
    EXPECT_EQ(GetXSSubObjectLoc(u"", image, u"DWFM", 0, 500, 2, length, value), 500 + 12 + 136);
    EXPECT_EQ(GetXSSubObjectLoc(u"", image, u"EVCE", 0, 0, 0, length, value), 0);

    // Older files: the fixed entries from 128.
    ByteArray fixed;
    fixed.Allocate(600);
    fixed.CopyString(136, "DNVC");
    fixed.data()[143] = 0x44;
    EXPECT_EQ(GetMotifFixedBlockLoc(fixed, u"DNVC"), 0x44);
    EXPECT_EQ(GetMotifFixedBlockLoc(fixed, u"DVCE"), 0);

    const ByteArray nibbles = test::make({ 0, 0, 0, 0, 0, 1, 2, 3 });
    EXPECT_EQ(ReadMotifSampleVal(nibbles, 0), 291);
}

TEST_F(MotifFiles, WaveDataChunksOfElements)
{
    MotifLayout layout;
    const std::u16string path = put("w.x0w", test::motifFile({ { 1, 2 }, { 2, 1 } }, false, layout));
    const ByteArray image = test::make(zt::readFile(folder_ / "w.x0w"));
    int32_t length = 0, second = -1;
    // Mono element 0: no chunk skipped.
    EXPECT_EQ(GetXSSubObjectLoc(path, image, u"DWIM", 0, 0, 0, length, second), layout.chunks[0][0] + 4);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(second, 0);
    // Element 1 of waveform 1 follows a stereo element: two chunks skipped.
    EXPECT_EQ(GetXSSubObjectLoc(path, image, u"DWIM", 1, 0, 1, length, second), layout.chunks[1][2] + 4);
    EXPECT_EQ(length, 14);
    EXPECT_EQ(second, 0);
    // A stereo element names its second channel's data.
    EXPECT_EQ(GetXSSubObjectLoc(path, image, u"DWIM", 0, 0, 1, length, second), layout.chunks[0][1] + 4);
    EXPECT_EQ(second, layout.chunks[0][2] + 4);
    EXPECT_EQ(GetXSSubObjectLoc(test::u16(folder_ / "none.x0w"), image, u"DWIM", 0, 0, 0, length, second), 0);
    // Elements past the records, and chunks past the file's end.
    EXPECT_EQ(GetXSSubObjectLoc(path, image, u"DWIM", 0, 0, 100000, length, second), 0);
    std::vector<uint8_t> damaged = zt::readFile(folder_ / "w.x0w");
    test::MotifBytes edit { damaged };
    edit.put(layout.chunks[0][0], 0x7FFFFFF0);
    const std::u16string cut = put("cut.x0w", edit.bytes);
    EXPECT_EQ(GetXSSubObjectLoc(cut, image, u"DWIM", 0, 0, 1, length, second), 0);
}

TEST_F(MotifFiles, LoadingWithoutTheWaveData)
{
    MotifLayout layout;
    const std::vector<uint8_t> middle = test::motifFile({ { 1 }, { 2 } }, false, layout);
    const std::u16string path = put("m.x0w", middle);
    ByteArray image;
    int32_t wave = -1;
    EXPECT_TRUE(LoadMotifWithoutWaveData(path, image, wave));
    EXPECT_EQ(wave, layout.wave);
    const int64_t waveLength = layout.blocks[4] - layout.wave;
    ASSERT_EQ(static_cast<int64_t>(image.size()), static_cast<int64_t>(middle.size()) - waveLength);
    // The voice block moved down over the wave data, its entry rewritten;
    // the blocks before keep their places and the wave entry its file
    // position.
    EXPECT_EQ(GetMotifBlockLoc(image, u"EVCE"), layout.wave);
    EXPECT_EQ(GetMotifBlockLoc(image, u"DWFM"), layout.blocks[1]);
    EXPECT_EQ(GetMotifBlockLoc(image, u"DWIM"), layout.wave);
    EXPECT_EQ(image.data()[layout.wave + 8], 7);
    EXPECT_EQ(GetXSWaveformName(image, 1), u"Wave 2");

    MotifLayout lastLayout;
    const std::u16string last = put("l.x0w", test::motifFile({ { 1 } }, true, lastLayout));
    EXPECT_TRUE(LoadMotifWithoutWaveData(last, image, wave));
    EXPECT_EQ(wave, 0);
    EXPECT_EQ(static_cast<int64_t>(image.size()), lastLayout.wave);

    // A directory length of 0: nothing found, the whole file loaded.
    std::vector<uint8_t> empty = middle;
    test::MotifBytes edit { empty };
    edit.put(32, 0);
    const std::u16string plain = put("p.x0w", edit.bytes);
    EXPECT_EQ(FindMotifTag(test::make(edit.bytes), u"DWIM"), 0);
    EXPECT_TRUE(LoadMotifWithoutWaveData(plain, image, wave));
    EXPECT_EQ(image.size(), middle.size());
}

TEST_F(MotifFiles, DamagedDirectoriesStayWithinTheFile)
{
    MotifLayout layout;
    std::vector<uint8_t> bytes = test::motifFile({ { 1 } }, false, layout);
    test::MotifBytes edit { bytes };
    // Every entry names the voice block, one names a block past the end,
    // and the directory claims far more entries than the file holds.
    edit.put(32, 0x7FFFFFF8);
    edit.put(64 + 4, static_cast<uint32_t>(layout.blocks[4]));
    edit.put(64 + 8 + 4, 0x7FFFFFF0);
    edit.put(64 + 16 + 4, static_cast<uint32_t>(layout.blocks[4]));
    const std::u16string path = put("d.x0w", edit.bytes);
    ByteArray image;
    int32_t wave = 0;
    EXPECT_TRUE(LoadMotifWithoutWaveData(path, image, wave));
    EXPECT_LE(image.size(), edit.bytes.size());
    const ByteArray direct = test::make(edit.bytes);
    int32_t length = 0;
    EXPECT_EQ(GetXSEntryLoc(direct, u"EWFM", 1000000, length), 0);
}

TEST_F(MotifFiles, ElementLocatorOfTheSamplerHeaders)
{
    MotifLayout layout;
    const std::u16string path = put("e.x0w", test::motifFile({ { 1 }, { 1, 2 } }, false, layout));
    int32_t offset = 0;
    const int32_t element = static_cast<int32_t>(layout.waveforms[1] + 12 + 68);
    EXPECT_TRUE(LocateMotifElementData(path, element, offset));
    EXPECT_EQ(offset, layout.chunks[1][1] + 4);
    EXPECT_FALSE(LocateMotifElementData(path, element + 2, offset));

    // Once the library has started a session's listings, the header reader
    // of Motif elements finds the wave data through it.
    InstallBuiltInListings();
    CWAVFileInfo info;
    info.dataOffset = -1;
    int32_t position = element;
    EXPECT_TRUE(ReadSamplerHeaderFile(path, info, 450, position, 0));
    SetMotifDataLocator(nullptr);
    EXPECT_EQ(info.dataOffset, layout.chunks[1][1] + 4);
}

} // namespace
} // namespace morvex

// Ensoniq disks and instruments built from the byte layout: instruments read
// whole and along the allocation table, on plain, ".gkh" and bitmap images
// and through a drive, wave samples on disks and in instrument files, and
// the wave information of an instrument image.

#include "sampleimport/formats/ensoniq/ensoniq_disk.h"
#include "sampleimport/formats/ensoniq/ensoniq_lookups.h"
#include "sampleimport/formats/ensoniq/tests/ensoniq_builder.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/counting_drive_reader.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// Builds instruments and disks as bytes, lets the readers find them again and compares the result
// with what went in. The builder functions give the same bytes on each call, so a test can place
// an instrument on a disk and build it once more as the expected value. The EnsoniqDisk tests
// write images to temporary folders and pass a path or a drive number; the last test works on
// bytes in memory. Among the answers checked here, 2 means read and 1 not read, while
// GetEnsoniqChain gives the first block of a contiguous chain and -1 otherwise.
constexpr int kDiskBlocks = 300;

// A 10-block instrument (packed size 5,120) of two wave samples.
EnsoniqInstrumentBuilder pianoBuilder()
{
    EnsoniqInstrumentBuilder builder;
    EnsoniqLayerSpec layer;
    layer.play(1, 0, 40).play(2, 41, 87);
    builder.layer(layer);
    // The length fixes the size of the instrument: wave 1 takes 4,096 .. 4,783 (288 + 400 bytes),
    // wave 2's bare header ends at 5,072, and padding gives 5,120. Another length can change the
    // block count that ensoniqDisk and the tests write out as 10.
    EnsoniqBytes data(400);
    std::iota(data.begin(), data.end(), uint8_t { 1 });
    builder.wave({ 1, 0, {}, data });
    builder.wave({ 2, 0, {}, {} });
    return builder;
}

// A 13-block instrument: wave sample 5's data crosses block boundaries, and
// wave sample 2 plays them (its byte 34 names wave sample 5).
EnsoniqInstrumentBuilder stringsBuilder()
{
    EnsoniqInstrumentBuilder builder;
    EnsoniqLayerSpec layer;
    layer.play(5, 0, 40).play(2, 41, 87);
    builder.layer(layer);
    EnsoniqBytes data(1500);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    // Wave 5 goes in first and so lies at 4,096, as kStringsBlocks expects; wave 2 follows at
    // 5,888, the next multiple of 16 after 5,884. In the other order the data would start
    // elsewhere.
    builder.wave({ 5, 0, {}, data });
    builder.wave({ 2, 5, {}, {} });
    return builder;
}

// Wave sample 5 (instrument bytes 4,096 .. 5,883) crosses the junction of
// blocks 28 and 40.
const std::vector<int> kStringsBlocks = { 20, 21, 22, 23, 24, 25, 26, 27, 28, 40, 41, 42, 43 };

// Blocks 3 and 4 hold the directory, and the table for 300 blocks takes blocks 5 and 6 (170
// entries each), so instruments can start at block 10. A test that adds an entry must use a free
// slot; 1, 2 and 38 are taken.
EnsoniqDiskBuilder ensoniqDisk()
{
    EnsoniqDiskBuilder disk(kDiskBlocks);
    std::vector<int> piano(10);
    std::iota(piano.begin(), piano.end(), 10);
    disk.place(pianoBuilder().instrument(), piano);
    disk.place(stringsBuilder().instrument(), kStringsBlocks);
    disk.entry(3, 1, 2, "PIANO", 10, 10, 10); // not an instrument: passed over
    disk.entry(3, 2, 3, "PIANO", 10, 10, 10);
    // Slot 38 is the last that fits: it ends at 26 * 39 = 1,014 of the directory's 1,024 bytes.
    // The entry gives a run of 2 for 13 blocks, so the rest has to come from the table.
    disk.entry(3, 38, 3, "STRINGS", 13, 2, 20);
    return disk;
}

class EnsoniqDisk : public ::testing::Test {
protected:
    // The braces mark the file as a disk image whose content is addressed; an instrument file is
    // passed without them. Writing the same name again in one test replaces the image.
    std::u16string write(const std::string& name, const EnsoniqBytes& bytes) const
    {
        zt::writeFile(folder_ / name, bytes);
        return u"{" + u16(folder_ / name) + u"}";
    }

    zt::TempDir folder_;
};

// Gives the form ReadEnsoniq returns: 512 zero bytes, then the instrument, so every instrument
// offset lies 512 further in the result.
Bytes withHeader(const EnsoniqBytes& instrument)
{
    Bytes out(512, 0);
    out.insert(out.end(), instrument.begin(), instrument.end());
    return out;
}

TEST_F(EnsoniqDisk, AContiguousInstrumentIsReadInOneCall)
{
    FreshSessionLog log;
    const zt::TempDir logs;
    OpenSessionLog(u"Ensoniq", u16(logs.path()));
    const EnsoniqBytes disk = ensoniqDisk().disk();
    ASSERT_EQ(pianoBuilder().instrument().size(), 5120u);
    const Bytes expected = withHeader(pianoBuilder().instrument());

    ByteArray image;
    // Directory 0 finds the entries written at block 3, the same ones that the calls below reach
    // by passing 3.
    ASSERT_EQ(ReadEnsoniq(write("disk.img", disk), image, 0, u"PIANO"), 2);
    EXPECT_EQ(image.size(), 5632u);
    EXPECT_EQ(contents(image), expected);
    const std::string text = readText(utf8(SessionLogPath()));
    for (const char* line : { "Entering ReadEnsoniq\r\n", "  inDirLoc: 0\r\n", "InstSize: 10\r\n" })
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // The same disk behind a ".gkh" header: blocks 58 bytes further in.
    image.Clear();
    ASSERT_EQ(ReadEnsoniq(write("disk.gkh", ensoniqDisk().gkh()), image, 3, u"PIANO"), 2);
    EXPECT_EQ(contents(image), expected);

    // Through a drive: blocks 0 and 1, the directory, the instrument's first
    // block, then all ten at once.
    const zt::TempDir devices;
    zt::writeFile(devices / "sr1", disk);
    // The folder setting is global and outlives the test, hence the reset at the end. Drive 1 is
    // served from the file sr1 in this folder.
    SetCdDeviceFolders(u16(devices.path()), u16(devices.path()));
    {
        // The inner block ends the reader's life before the device folders are reset.
        CountingReader reader;
        ASSERT_EQ(ReadEnsoniq(u"1", image, 0, u"PIANO"), 2);
        EXPECT_EQ(contents(image), expected);
        ASSERT_EQ(reader.reads.size(), 4u);
        // The fourth read has to cover 10 * 512 = 5,120 bytes at once; a reader going block by
        // block would return the same image but fail here.
        EXPECT_GE(reader.reads[3].second, 5120u);
        // A name that is not there ends after the directory.
        reader.reads.clear();
        EXPECT_EQ(ReadEnsoniq(u"1", image, 0, u"ORGAN"), 1);
        EXPECT_EQ(reader.reads.size(), 2u);
    }
    SetCdDeviceFolders(u"", u"");
}

TEST_F(EnsoniqDisk, AScatteredInstrumentFollowsTheAllocationTable)
{
    const Bytes expected = withHeader(stringsBuilder().instrument());
    ASSERT_EQ(expected.size(), 512u + 13 * 512);
    for (const char* name : { "disk.img", "disk.gkh" }) {
        const EnsoniqDiskBuilder disk = ensoniqDisk();
        const std::u16string path = write(name, std::string(name) == "disk.gkh" ? disk.gkh() : disk.disk());
        ByteArray image;
        ASSERT_EQ(ReadEnsoniq(path, image, 3, u"STRINGS"), 2) << name;
        EXPECT_EQ(contents(image), expected) << name;
        std::vector<int32_t> blocks;
        // The chain breaks between 28 and 40, so the answer is -1, yet the list is still filled in
        // full. A caller can read the blocks from the list whenever the answer is -1 and the list
        // holds no -1.
        EXPECT_EQ(GetEnsoniqChain(path, 20, 13, blocks, 0), -1);
        EXPECT_EQ(blocks, std::vector<int32_t>(kStringsBlocks.begin(), kStringsBlocks.end()));
    }
}

TEST_F(EnsoniqDisk, AChainIsContiguousOnlyWhenEveryBlockFollowsTheLast)
{
    EnsoniqDiskBuilder disk(kDiskBlocks);
    disk.link(100, 101);
    disk.link(101, 102);
    // Block 205 has its table entry in the second table block: 205 / 170 = 1 gives block 6, at 3 *
    // 35 = 105. This link tests the step between table blocks as well as the jump.
    disk.link(150, 205);
    disk.link(205, 206);
    const std::u16string path = write("chains.img", disk.disk());
    std::vector<int32_t> blocks;
    EXPECT_EQ(GetEnsoniqChain(path, 100, 3, blocks, 0), 100);
    EXPECT_THAT(blocks, ElementsAre(100, 101, 102));
    EXPECT_EQ(GetEnsoniqChain(path, 150, 3, blocks, 0), -1);
    EXPECT_THAT(blocks, ElementsAre(150, 205, 206));
    // With a count of 1 no link matters: the start block alone is a contiguous chain.
    EXPECT_EQ(GetEnsoniqChain(path, 100, 1, blocks, 0), 100);
    EXPECT_THAT(blocks, ElementsAre(100));

    // A chain that leaves the disk, and a count larger than the disk.
    disk.link(102, 4000);
    const std::u16string leaves = write("leaves.img", disk.disk());
    EXPECT_EQ(GetEnsoniqChain(leaves, 100, 5, blocks, 0), -1);
    // The list keeps its asked length of 5, with -1 from the first block outside the disk on. A
    // count above the disk's 300 blocks empties it instead.
    EXPECT_THAT(blocks, ElementsAre(100, 101, 102, -1, -1));
    EXPECT_EQ(GetEnsoniqChain(leaves, 100, kDiskBlocks + 1, blocks, 0), -1);
    EXPECT_TRUE(blocks.empty());
    // The byte put in beforehand shows that a failed block list empties its output, unlike
    // ReadEnsoniq, which leaves the output as it was.
    ByteArray out = make({ 1 });
    EXPECT_EQ(ReadEnsoniqBlockList(leaves, { 100, -1 }, out), 1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ReadEnsoniqBlockList(leaves, { 100, 101, 299 }, out), 2);
    // Three blocks give four times 512 bytes because the file header comes first. Block 299 is the
    // last of the disk and 300 the first outside it.
    EXPECT_EQ(out.size(), 4u * 512);
    EXPECT_EQ(ReadEnsoniqBlockList(leaves, { 300 }, out), 1);
}

TEST_F(EnsoniqDisk, ABitmapImageShiftsTheBlocksOfItsSetBits)
{
    // The ending decides the offset, also when a path inside the image follows the brace, and its
    // case counts: ".EDE" gives 0.
    EXPECT_EQ(EnsoniqBitmapOffset(u"{/x/disk.eda}\\PIANO"), 96);
    EXPECT_EQ(EnsoniqBitmapOffset(u"{/x/disk.ede}"), 160);
    EXPECT_EQ(EnsoniqBitmapOffset(u"{/x/disk.EDE}"), 0);
    EXPECT_EQ(EnsoniqBitmapOffset(u"{/x/disk.img}"), 0);

    EnsoniqDiskBuilder disk(kDiskBlocks);
    disk.link(10, 11);
    disk.link(11, 12);
    // Bit 7 first: blocks 10 and 12 are bits 5 and 3 of the bitmap's byte 1.
    disk.at(96 + 1) = 0x28;
    const std::u16string path = write("disk.eda", disk.disk());
    std::vector<int32_t> blocks;
    // The answer stays 10, the block before shifting, although the list starts with 11. Block 10
    // moves by 1 and block 12 by 2, while 11 has a clear bit and stays, so 11 appears twice.
    EXPECT_EQ(GetEnsoniqChain(path, 10, 3, blocks, 96), 10);
    EXPECT_THAT(blocks, ElementsAre(11, 11, 14));
    EXPECT_EQ(GetEnsoniqChain(path, 10, 3, blocks, 0), 10);
    EXPECT_THAT(blocks, ElementsAre(10, 11, 12));
}

TEST_F(EnsoniqDisk, InstrumentsThatDoNotLieOnTheDiskAreNotRead)
{
    struct Case {
        const char* what;
        int first, contiguous;
        int linkFrom = -1, linkTo = 0;
    };
    // The three cases fail at different steps: at the first block, in a run ending at 304 on a
    // disk of 300 blocks, and in the table, where 20 leads to 21 and then to 4000.
    for (const Case& c : { Case { "first block beyond the disk", 500, 10 }, Case { "blocks past the end", 295, 10 },
             Case { "a chain out of the disk", 20, 0, 21, 4000 } }) {
        EnsoniqDiskBuilder disk = ensoniqDisk();
        disk.entry(3, 5, 3, "BROKEN", 10, c.contiguous, c.first);
        // Puts the instrument's first block, with its packed size, at 295, so that this case gets
        // beyond the first block and fails on the run.
        if (c.first == 295)
            disk.place(pianoBuilder().instrument(), { 295 });
        if (c.linkFrom >= 0)
            disk.link(c.linkFrom, c.linkTo);
        // The 7 must survive: a failed ReadEnsoniq does not touch the caller's image.
        ByteArray image = make({ 7 });
        EXPECT_EQ(ReadEnsoniq(write("broken.img", disk.disk()), image, 3, u"BROKEN"), 1) << c.what;
        EXPECT_EQ(contents(image), Bytes({ 7 })) << c.what;
    }
    // An image that ends inside the instrument.
    EnsoniqBytes cut = ensoniqDisk().disk();
    // The file now ends after block 14 while the block count in block 1 still says 300, so blocks
    // 15 .. 19 of PIANO pass a check against the count and only reading them can fail.
    cut.resize(15 * 512);
    ByteArray image;
    EXPECT_EQ(ReadEnsoniq(write("cut.img", cut), image, 3, u"PIANO"), 1);
    EXPECT_TRUE(image.empty());
}

TEST_F(EnsoniqDisk, AWaveSampleOnADiskIsCutFromItsInstrumentsBlocks)
{
    const EnsoniqBytes instrument = stringsBuilder().instrument();
    const uint32_t first = EnsoniqInstrumentBuilder::pointer(instrument, 5);
    const uint32_t second = EnsoniqInstrumentBuilder::pointer(instrument, 2);
    const Bytes own(instrument.begin() + first, instrument.begin() + first + 288 + 1500);
    // Wave 2 plays wave 5's data under its own header bytes 4 .. 287.
    Bytes borrowed = own;
    std::copy(instrument.begin() + second + 4, instrument.begin() + second + 288, borrowed.begin() + 4);

    const EnsoniqDiskBuilder disk = ensoniqDisk();
    struct Case {
        const char* name;
        EnsoniqBytes bytes;
        int32_t shift;
    };
    for (const Case& c : { Case { "disk.img", disk.disk(), 0 }, Case { "disk.gkh", disk.gkh(), 58 } }) {
        SCOPED_TRACE(c.name);
        const std::u16string path = write(c.name, c.bytes);
        ByteArray wave;
        // The position counts from the start of the instrument, not of the disk, and 20 is the
        // instrument's first block. For the ".gkh" image the position carries the 58 header bytes
        // too, as the listing gives it.
        ASSERT_EQ(ReadEnsoniqWave(path, 20, static_cast<int32_t>(first) + c.shift, wave), 2);
        EXPECT_EQ(contents(wave), own);
        ASSERT_EQ(ReadEnsoniqWave(path, 20, static_cast<int32_t>(second) + c.shift, wave), 2);
        EXPECT_EQ(contents(wave), borrowed);
        // Positions beyond the instrument's blocks.
        EXPECT_EQ(ReadEnsoniqWave(path, 20, 13 * 512 + c.shift, wave), 1);
        EXPECT_TRUE(wave.empty());
        EXPECT_EQ(ReadEnsoniqWave(path, 20, -1, wave), 1);
    }

    // In an instrument file the position is a file offset.
    const zt::TempDir files;
    zt::writeFile(files / "STRINGS.efe", stringsBuilder().image());
    const std::u16string file = u16(files / "STRINGS.efe");
    ByteArray wave;
    ASSERT_EQ(ReadEnsoniqWave(file, 0, static_cast<int32_t>(first) + 512, wave), 2);
    EXPECT_EQ(contents(wave), own);
    ASSERT_EQ(ReadEnsoniqWave(file, 0, static_cast<int32_t>(second) + 512, wave), 2);
    EXPECT_EQ(contents(wave), borrowed);
    // 14 * 512 is the length of the file, header block included, so nothing lies at that position.
    EXPECT_EQ(ReadEnsoniqWave(file, 0, 14 * 512, wave), 1);
    EXPECT_TRUE(wave.empty());
}

TEST(EnsoniqData, AWaveSampleKnowsItsLayerKeysAndSource)
{
    EnsoniqInstrumentBuilder builder;
    // Bit n of a mask stands for layer n: 0x02 selects layer 1 only, which is why wave 1 on layer
    // 0 ends up with no patch selects.
    builder.selectMasks = { 0x00, 0x02, 0x02, 0x00 };
    EnsoniqLayerSpec first;
    first.number = 0;
    first.byte40 = 11;
    first.byte42 = 22;
    first.play(1, 10, 20).play(1, 30, 31);
    EnsoniqLayerSpec second;
    second.number = 1;
    second.play(5, 40, 41).play(6, 50, 50);
    builder.layer(first);
    builder.layer(second);
    builder.wave({ 1, 5, {}, {} }); // plays wave 5's data
    builder.wave({ 5, 0, {}, {} });
    builder.wave({ 6, 7, {}, {} }); // plays wave 7, which no layer names
    builder.wave({ 7, 0, {}, {} }); // no key plays it
    const ByteArray image = make(builder.image());

    EnsoniqWaveInfo info;
    ASSERT_TRUE(GetEnsoniqData(image, 1, info));
    EXPECT_EQ(info.wave, 1);
    // Positions are those of the image: the wave pointers start at 512 + 132 = 644, so wave 1's is
    // at 648.
    EXPECT_EQ(info.wavePos, EnsoniqPointer(image, 648));
    EXPECT_EQ(info.layer, 0);
    EXPECT_EQ(info.layerPos, 512 + 1024);
    EXPECT_EQ(info.lowKey, 10);
    // Only the first run of keys counts: wave 1 also plays 30 and 31, but the range ends at 20.
    EXPECT_EQ(info.highKey, 20);
    EXPECT_EQ(info.layerByte40, 11);
    EXPECT_EQ(info.layerByte42, 22);
    EXPECT_EQ(info.sourceWave, 5);
    EXPECT_EQ(info.sourcePos, EnsoniqPointer(image, 644 + 4 * 5));
    EXPECT_EQ(info.sourceLayer, 1);
    EXPECT_EQ(info.sourceLayerPos, 512 + 1024 + 256);
    EXPECT_EQ(info.patchSelects, 0);

    ASSERT_TRUE(GetEnsoniqData(image, 5, info));
    EXPECT_EQ(info.sourceWave, 5);
    EXPECT_EQ(info.sourcePos, info.wavePos);
    EXPECT_EQ(info.lowKey, 40);
    EXPECT_EQ(info.highKey, 41);
    EXPECT_EQ(info.patchSelects, 1 | 2); // selects 1 and 2 hold layer 1

    EXPECT_FALSE(GetEnsoniqData(image, 6, info));
    // A source wave without a layer makes the whole query fail, and the positions of the previous
    // answer in the reused struct are cleared.
    EXPECT_EQ(info.wavePos, 0);
    EXPECT_EQ(info.sourcePos, 0);

    AssertRecorder asserts;
    EXPECT_FALSE(GetEnsoniqData(image, 7, info)); // layer 8
    EXPECT_EQ(asserts.count("GetEnsoniqData"), 1u);
    EXPECT_FALSE(GetEnsoniqData(image, 0, info));
    EXPECT_FALSE(GetEnsoniqData(image, 128, info));
    EXPECT_GE(asserts.count("GetEnsoniqData"), 3u);
    // A header that leaves the image.
    EXPECT_FALSE(GetEnsoniqData(make(Bytes(image.data(), image.data() + EnsoniqPointer(image, 648) + 100)), 1, info));
}

} // namespace
} // namespace morvex::test

// Drovane sample-map entries as target zones, built from the entry layout
// in both byte orders: the tagged mapping's place in old maps, loops by
// their end and flags, stored sample ends, transpose, the untagged mapping,
// where the sample is looked for, and entries that give no zone.

#include "sampleimport/formats/drovane/drovane_zone.h"
#include "sampleimport/formats/drovane/tests/drovane_builder.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace morvex {
namespace {

// A map header of the version, with or without the old maps' magic.
ByteArray drovaneMapHeader(int32_t version, bool magic, bool big)
{
    test::DrovaneRecord r(big);
    r.text("MAP0").four(version).text(magic ? "QVMapFile" : "OtherFile").zeros(8);
    return test::make(r.bytes);
}

// An entry: an old-form path record, the block size, a block of `block`
// bytes (frames, channels and rate first, loop start, loop end and root
// 16 bytes before its end) and 84 bytes of mapping from the tag position.
struct DrovaneEntryBuilder {
    bool big;
    std::vector<uint8_t> raw;
    size_t block = 0;
    size_t tag = 0;

    DrovaneEntryBuilder(bool bigEndian, const std::string& folder, const std::string& name, int32_t blockSize,
        bool tagged)
        : big(bigEndian)
    {
        test::DrovaneRecord r(big);
        r.counted(folder).counted(name).four(0).four(blockSize);
        block = r.bytes.size();
        r.zeros(static_cast<size_t>(blockSize));
        tag = r.bytes.size();
        r.text(tagged ? "entr" : "none").zeros(80);
        raw = r.bytes;
    }
    void put(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            raw[at + i] = static_cast<uint8_t>(value >> (big ? 24 - 8 * i : 8 * i));
    }
    void putFloat(size_t at, float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        put(at, bits);
    }
    ByteArray bytes() const { return test::make(raw); }
};

class DrovaneZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        waves.Set(0, u"/w/zero.wav", u"zero", 0, u"/w/zero.wav");
        waves.Set(1, u"/w/one.wav", u"one", 1, u"/maps/Known.wav");
    }
    CWaveMap waves;
    test::AssertRecorder reports;
};

TEST_F(DrovaneZone, TaggedMappingPlaceTransposeAndSampleEnds)
{
    for (bool big : { false, true }) {
        SCOPED_TRACE(big);
        DrovaneEntryBuilder entry(big, "/maps", "Known.wav", 32, true);
        const size_t B = entry.block, e = entry.tag;
        entry.put(B, 1000);
        entry.put(B + 4, 2);
        entry.put(B + 8, 48000);
        entry.put(B + 32 - 8, 60);
        // Low key 40 four bytes before the tag's mapping, 50 in it.
        entry.put(e - 4 + 12, 40);
        entry.put(e + 12, 50);
        entry.put(e + 16, 70);
        entry.put(e + 28, 55);
        entry.put(e + 32, 12);
        entry.putFloat(e + 44, -0.5f);
        entry.put(e + 52, 4);
        entry.put(e + 48, 9);
        DrovaneEntryRef ref;
        ref.byteOrder = big ? 1 : 0;
        CZantrelStruct zone;
        ASSERT_EQ(GetDrovaneMapParams(zone, entry.bytes(), drovaneMapHeader(355, true, big), waves, ref), 2);
        EXPECT_EQ(zone.sampleFile, u"/maps/Known.wav");
        EXPECT_EQ(zone.sample.csoIndex, 1);
        EXPECT_EQ(zone.sample.lowKey, 62);
        EXPECT_EQ(zone.sample.highKey, 82);
        EXPECT_EQ(zone.sample.rootKey, 67);
        EXPECT_EQ(zone.pan, -63);
        EXPECT_EQ(zone.sample.channels, 2);
        EXPECT_EQ(zone.sample.sampleRate, 48000);
        // A stored end of 4 keeps the block's frames.
        EXPECT_EQ(zone.sample.sampleEnd, 1000);
        EXPECT_EQ(zone.sample.sampleStart, 0);

        CZantrelStruct old;
        ASSERT_EQ(GetDrovaneMapParams(old, entry.bytes(), drovaneMapHeader(300, true, big), waves, ref), 2);
        // Every field moves: the transpose is now the 55 stored for the root.
        EXPECT_EQ(old.sample.lowKey, 40 + 55);
        CZantrelStruct otherMagic;
        ASSERT_EQ(GetDrovaneMapParams(otherMagic, entry.bytes(), drovaneMapHeader(300, false, big), waves, ref), 2);
        EXPECT_EQ(otherMagic.sample.lowKey, 50 + 12);

        entry.put(e + 52, 5);
        CZantrelStruct stored;
        ASSERT_EQ(GetDrovaneMapParams(stored, entry.bytes(), drovaneMapHeader(355, true, big), waves, ref), 2);
        EXPECT_EQ(stored.sample.sampleStart, 9);
        EXPECT_EQ(stored.sample.sampleEnd, 5);
    }
}

TEST_F(DrovaneZone, TaggedLoopsByTheirEndAndFlags)
{
    struct Case {
        int32_t loopEnd, flagA, flagB;
        int32_t count, mode, start, end;
    };
    for (const Case& c : { Case { 31, 1, 0, 0, 6, 0, 1999 }, Case { 32, 1, 1, 1, 6, 10, 32 },
             Case { 32, 0, 1, 1, 3, 10, 32 }, Case { 400, 0, 0, 1, 2, 10, 400 } }) {
        DrovaneEntryBuilder entry(false, "/maps", "Known.wav", 0, true);
        const size_t e = entry.tag;
        entry.put(e + 52, 2000);
        entry.put(e + 60, 5);
        entry.put(e + 64, static_cast<uint32_t>(c.flagA));
        entry.put(e + 68, static_cast<uint32_t>(c.flagB));
        entry.put(e + 72, 10);
        entry.put(e + 76, static_cast<uint32_t>(c.loopEnd));
        CZantrelStruct zone;
        ASSERT_EQ(GetDrovaneMapParams(zone, entry.bytes(), drovaneMapHeader(355, false, false), waves, {}), 2);
        EXPECT_EQ(zone.sample.loopCount, c.count) << c.loopEnd;
        EXPECT_EQ(zone.sample.loopMode, c.mode) << c.loopEnd;
        EXPECT_EQ(zone.sample.loopStart, c.start) << c.loopEnd;
        EXPECT_EQ(zone.sample.loopEnd, c.end) << c.loopEnd;
    }
}

TEST_F(DrovaneZone, UntaggedMappingTakesTheDriversKeys)
{
    DrovaneEntryBuilder entry(true, "/maps", "Known.wav", 0, false);
    const size_t e = entry.tag;
    entry.put(e + 4, 61);
    entry.putFloat(e + 20, 1.0f);
    entry.put(e + 32, 1);
    entry.put(e + 36, 1);
    entry.put(e + 44, 1);
    entry.put(e + 48, 100);
    entry.put(e + 52, 900);
    DrovaneEntryRef ref;
    ref.byteOrder = 1;
    ref.lowKey = 20;
    ref.highKey = 30;
    CZantrelStruct zone;
    ASSERT_EQ(GetDrovaneMapParams(zone, entry.bytes(), drovaneMapHeader(400, false, true), waves, ref), 2);
    EXPECT_EQ(zone.sample.rootKey, 61);
    EXPECT_EQ(zone.sample.lowKey, 20);
    EXPECT_EQ(zone.sample.highKey, 30);
    EXPECT_EQ(zone.pan, 127);
    EXPECT_EQ(zone.reverse, 1);
    EXPECT_EQ(zone.sample.loopCount, 1);
    EXPECT_EQ(zone.sample.loopMode, 3);
    EXPECT_EQ(zone.sample.loopStart, 100);
    EXPECT_EQ(zone.sample.loopEnd, 900);
}

TEST_F(DrovaneZone, SampleIsLookedForInTheWaveMapAndBesideTheMap)
{
    const zt::TempDir dir;
    zt::writeFile(dir.path() / "Beside.wav", std::string("not a wave"));
    const std::u16string folder = Utf8ToWide(dir.path().string());
    struct Case {
        std::string storedFolder, name;
        std::u16string expected;
    };
    // The stored path is a wave-map sample; a file of its name lies beside
    // the map; it names nothing known (the fallback entry), nor does "..".
    for (const Case& c : { Case { "/maps", "Known.wav", u"/maps/Known.wav" },
             Case { "/elsewhere", "Beside.wav", folder + u"/Beside.wav" },
             Case { "/elsewhere", "Missing.wav", u"/w/zero.wav" }, Case { "/elsewhere", "..", u"/w/zero.wav" } }) {
        DrovaneEntryBuilder entry(false, c.storedFolder, c.name, 16, true);
        DrovaneEntryRef ref;
        ref.mapFolder = folder;
        CZantrelStruct zone;
        ASSERT_EQ(GetDrovaneMapParams(zone, entry.bytes(), drovaneMapHeader(355, false, false), waves, ref), 2);
        EXPECT_EQ(zone.sampleFile, c.expected) << c.name;
        // Only the wave map's own sample has an index there; the others keep
        // the sample reader's.
        EXPECT_EQ(zone.sample.csoIndex, c.name == "Known.wav" ? 1 : 0) << c.name;
    }
}

TEST_F(DrovaneZone, EntriesThatDoNotFitGiveNoZone)
{
    test::WriterRecord record;
    test::RecordingWriter writer(record);
    DrovaneEntryBuilder entry(false, "/maps", "Known.wav", 16, true);
    const ByteArray header = drovaneMapHeader(355, false, false);
    EXPECT_EQ(AddDrovaneMapSample(writer, entry.bytes(), header, waves, {}), 2);
    EXPECT_EQ(record.zones.size(), 1u);
    DrovaneEntryRef otherOrder;
    otherOrder.byteOrder = 2;
    EXPECT_EQ(AddDrovaneMapSample(writer, entry.bytes(), header, waves, otherOrder), 1);
    std::vector<uint8_t> cut = entry.raw;
    cut.resize(cut.size() - 10);
    EXPECT_EQ(AddDrovaneMapSample(writer, test::make(cut), header, waves, {}), 1);
    DrovaneEntryBuilder hugeBlock(false, "/maps", "Known.wav", 16, true);
    hugeBlock.put(hugeBlock.block - 4, 0x7FFFFFF0);
    EXPECT_EQ(AddDrovaneMapSample(writer, hugeBlock.bytes(), header, waves, {}), 1);
    DrovaneEntryBuilder shortBlock(false, "/maps", "Known.wav", 8, true);
    EXPECT_EQ(AddDrovaneMapSample(writer, shortBlock.bytes(), header, waves, {}), 1);
    EXPECT_EQ(AddDrovaneMapSample(writer, entry.bytes(), test::make({ 1, 2, 3 }), waves, {}), 1);
    EXPECT_EQ(record.zones.size(), 1u);
}

} // namespace
} // namespace morvex

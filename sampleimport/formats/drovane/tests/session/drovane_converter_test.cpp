// Drovane sample maps converted through the session entry: one locate per
// referenced file, stored samples written under their own or a made-up
// name, the keys of older maps taken from the next entry, and the
// parameter block sizes of the newer maps by byte order and version.

#include "sampleimport/formats/lm4/tests/session/kit_session.h"

#include <utility>

namespace morvex::test {
namespace {

class DrovaneConverter : public KitSession {
protected:
    // The key range of each recorded zone in the order written, so that comparing with a Keys list
    // checks number, order and ranges at once.
    std::vector<std::pair<int32_t, int32_t>> keys() const
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const CZantrelStruct& zone : writer().zones)
            out.emplace_back(zone.sample.lowKey, zone.sample.highKey);
        return out;
    }
};

using Keys = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(DrovaneConverter, EntriesOnOneFileLocateItOnce)
{
    build("drovane " + data() + " new little 400 ext:pad.wav:36:47,ext:pad.wav:48:59,ext:pad.wav:60:127");
    const Program program = convert(dataDir() / "map.map", 221);
    // Three entries name pad.wav, yet it is located once and gives one wave; the key ranges still
    // become three separate zones.
    ASSERT_EQ(located().size(), 1u);
    EXPECT_EQ(utf8(located()[0].c_str()), (dataDir() / "pad.wav").string());
    ASSERT_EQ(writer().waves.size(), 1u);
    EXPECT_EQ(keys(), (Keys { { 36, 47 }, { 48, 59 }, { 60, 127 } }));
    ASSERT_EQ(program.items.size(), 1u);
    EXPECT_EQ(program.items[0].typeCode, 271);
}

TEST_F(DrovaneConverter, StoredSamplesWithoutANameAreNamedAfterTheInstrument)
{
    build("drovane " + data() + " new little 400 int::36:60,int:bell.aiff:61:127");
    const Program program = convert(dataDir() / "map.map", 221);
    // Stored samples come out of the map itself, so no outside file may be asked for.
    EXPECT_TRUE(located().empty());
    // The name is made from the map's name and the entry's number. The named sample keeps its name
    // but is written as .wav instead of .aiff.
    const std::filesystem::path unnamed = out() / "samples" / "mapEntry 1.wav";
    const std::filesystem::path named = out() / "samples" / "bell.wav";
    EXPECT_TRUE(std::filesystem::exists(unnamed));
    EXPECT_TRUE(std::filesystem::exists(named));
    ASSERT_EQ(writer().waves.size(), 2u);
    EXPECT_EQ(utf8(writer().waves[0].name.c_str()), unnamed.string());
    ASSERT_EQ(program.items.size(), 3u) << "the instrument, then the two samples";
    EXPECT_EQ(program.items[0].typeCode, 271);
    EXPECT_EQ(program.items[1].path, unnamed.string());
}

TEST_F(DrovaneConverter, OlderMapsTakeTheHighKeyFromTheNextEntry)
{
    struct Case {
        const char* entries;
        Keys zones;
    };
    // Each high key is the next entry's low key less one: 48 - 1 = 47 and 60 - 1 = 59, and the
    // last entry gets 127. In the second case the low keys fall from 60 to 48; the first entry
    // then reaches up to 127 and the one at 48 gives no zone.
    for (const Case& c : { Case { "ext:a.wav:36:0,ext:b.wav:48:0,ext:c.wav:60:0", { { 36, 47 }, { 48, 59 }, { 60, 127 } } },
                           Case { "ext:a.wav:60:0,ext:b.wav:48:0", { { 60, 127 } } } }) {
        SCOPED_TRACE(c.entries);
        // The recordings are shared by the passes of this loop, so zones of the previous pass must
        // go before the keys are compared.
        RecordingWriter::recordings().clear();
        build("drovane " + data() + " old little 300 " + c.entries);
        convert(dataDir() / "map.map", 221);
        EXPECT_EQ(keys(), c.zones);
    }
}

TEST_F(DrovaneConverter, BigEndianMapsBeforeVersion355HaveShorterBlocks)
{
    // The last version with the shorter block and the first with the longer one. Two entries are
    // needed, because the second is found by stepping over the first one's block.
    for (const char* version : { "354", "355" }) {
        SCOPED_TRACE(version);
        RecordingWriter::recordings().clear();
        build("drovane " + data() + " new big " + version + " ext:a.wav:36:47,ext:b.wav:48:60");
        convert(dataDir() / "map.map", 221);
        EXPECT_EQ(keys(), (Keys { { 36, 47 }, { 48, 60 } }));
    }
}

} // namespace
} // namespace morvex::test

// The EXS24 chunk model over files built from their byte layout: reading,
// key-range splitting, writing back, and the output-group rework.

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/exs/exs_model.h"
#include "sampleimport/formats/exs/tests/exs_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace morvex {
namespace {

using test::ExsBuilder;

// Describes small instruments as plain structs, lays them out as EXS images and passes them to the
// model's functions for reading, range splitting, writing and output grouping. modelTestFile turns
// a description into bytes, with the chunks in the order header, zones, groups, samples, params.
// Where an image is written, several tests read it back into a second model, so that reader and
// writer are checked against each other. The ExsModelOrders tests run in both byte orders, the
// plain ExsModel tests on little-endian images.
constexpr int kModelTestZonePayload = 120; // 204-byte zones
constexpr int kModelTestGroupPayload = 120; // 204-byte groups: the extended layout

// Filled by position in the tests, so the order of the fields matters: { 36, 36, 0, 0x40, 1 } is
// key 36 alone, group 0, options 0x40, output 1. A group of -1 means none.
struct ModelTestZone {
    int low = 36;
    int high = 40;
    int group = 0;
    // Bit 0x40 gives the zone an output of its own; the output field below counts only with it.
    int options = 0;
    int output = 0;
};

struct ModelTestGroup {
    std::string name;
    int output = 0;
    // Stored at byte 176 of the group chunk, which only the extended layout has. The value 2 asks
    // for the key ranges to be split after an output split.
    int at176 = 0;
};

struct ModelTestFile {
    std::vector<ModelTestZone> zones;
    std::vector<ModelTestGroup> groups;
    int params = 1;
    int groupPayload = kModelTestGroupPayload;
    // Sample chunk payloads; above 666 the chunks carry audio.
    std::vector<int> samples { 336 };
};

// The header goes in first, since the counts are written into its payload, and the chunks follow
// in the order of those counts. The returned builder can still be changed, which the damaged-file
// test uses to alter counts and cut the end off.
ExsBuilder modelTestFile(const ModelTestFile& f, bool little)
{
    ExsBuilder exs(little, little ? "JBOS" : "SOBJ");
    exs.object(0, 40, 40);
    exs.put32(88, static_cast<uint32_t>(f.zones.size()));
    exs.put32(92, static_cast<uint32_t>(f.groups.size()));
    exs.put32(96, static_cast<uint32_t>(f.samples.size()));
    exs.put32(100, static_cast<uint32_t>(f.params));
    for (const ModelTestZone& z : f.zones) {
        const int64_t at = exs.object(1, kModelTestZonePayload, kModelTestZonePayload);
        exs.bytes[at + 84] = static_cast<uint8_t>(z.options);
        exs.bytes[at + 90] = static_cast<uint8_t>(z.low);
        exs.bytes[at + 91] = static_cast<uint8_t>(z.high);
        exs.bytes[at + 166] = static_cast<uint8_t>(z.output);
        // A group of -1 is stored as 0xFFFFFFFF and reads back as -1.
        exs.put32(at + 172, static_cast<uint32_t>(z.group));
    }
    for (const ModelTestGroup& g : f.groups) {
        const int64_t at = exs.object(2, static_cast<uint32_t>(f.groupPayload), f.groupPayload);
        exs.text(at + 20, g.name);
        exs.bytes[at + 158] = static_cast<uint8_t>(g.output);
        // With a payload of 92 the chunk has 84 + 92 = 176 bytes and its last index is 175, so
        // this write would land outside it.
        if (f.groupPayload > 92)
            exs.bytes[at + 176] = static_cast<uint8_t>(g.at176);
    }
    for (const int payload : f.samples) {
        const int64_t at = exs.object(3, static_cast<uint32_t>(payload), payload);
        // Long sample chunks state their size little-endian in either order.
        if (payload > 666)
            for (int i = 0; i < 4; ++i)
                exs.bytes[at + 4 + i] = static_cast<uint8_t>(payload >> (8 * i));
    }
    for (int p = 0; p < f.params; ++p)
        exs.object(4, 304, 304);
    return exs;
}

// The first byte of the image tells the order, 0 for big-endian, just as the builder sets it, so
// one check serves both orders.
uint32_t modelWord(const ByteArray& image, int64_t at)
{
    return emu::u8(image, 0) == 0 ? emu::u32be(image, at) : emu::u32le(image, at);
}

std::vector<std::pair<int, int>> zoneRanges(const CEXS24& model)
{
    std::vector<std::pair<int, int>> ranges;
    for (const auto& zone : model.zones)
        ranges.emplace_back(zone->GetByte(90), zone->GetByte(91));
    return ranges;
}

// The name field covers bytes 20 to 83. A name that fills all 64 has no zero after it, so the loop
// is bounded by the field as well.
std::string groupName(const CEXS24Group& group)
{
    std::string name;
    for (int i = 20; i < 84 && group.GetByte(i) != 0; ++i)
        name += static_cast<char>(group.GetByte(i));
    return name;
}

// The parameter is true for little-endian and false for big-endian.
class ExsModelOrders : public testing::TestWithParam<bool> {};

// Follows one image through reading, splitting, writing and reading again, with the sizes and
// counts checked at each stage.
TEST_P(ExsModelOrders, ReadsSplitsAndWritesBack)
{
    const bool little = GetParam();
    ModelTestFile f;
    f.params = 2;
    f.groups = { { "Unused" }, { "Used" }, { "Trailing" }, { "Trailing 2" } };
    // The zones use group 1 or none, so group 0 is empty but precedes a used one, while groups 2
    // and 3 are empty at the end. All three ranges start at 36 and end at 40, 45 and 50.
    f.zones = { { 36, 40, 1 }, { 36, 45, 1 }, { 36, 50, -1 } };
    const ByteArray source = modelTestFile(f, little).array();

    CEXS24 model;
    EXPECT_EQ(ReadEXSModel(model, source), 2);
    EXPECT_EQ(model.bigEndian, little ? 0 : 1);
    EXPECT_TRUE(model.extendedLayout);
    EXPECT_FALSE(model.longSampleChunks);
    ASSERT_EQ(model.insts.size(), 1u);
    EXPECT_EQ(model.insts[0]->bytes.size(), 124u);
    // The source holds two of these chunks and states that count; the model keeps one.
    ASSERT_EQ(model.params.size(), 1u);
    EXPECT_EQ(model.params[0]->bytes.size(), 388u);
    // The trailing groups without zones go; the empty one before a used one stays.
    ASSERT_EQ(model.groups.size(), 2u);
    EXPECT_EQ(groupName(*model.groups[0]), "Unused");
    EXPECT_TRUE(model.groups[0]->zones.empty());
    ASSERT_EQ(model.groups[1]->zones.size(), 2u);
    EXPECT_EQ(model.groups[1]->zones[1], model.zones[1].get());
    EXPECT_EQ(model.zones[0]->group, model.groups[1].get());
    EXPECT_EQ(model.zones[2]->group, nullptr);
    EXPECT_EQ(model.zones[2]->GetInt(172), -1);

    SplitEXSZoneRanges(model);
    using R = std::vector<std::pair<int, int>>;
    // Ranges are cut wherever another one ends: 36-45 yields 36-40 and 41-45, and 36-50 yields
    // 36-40, 41-45 and 46-50. The originals keep their places with shortened ranges and the pieces
    // cut off are appended, so three zones become six.
    EXPECT_EQ(zoneRanges(model), (R { { 36, 40 }, { 36, 40 }, { 36, 40 }, { 41, 45 }, { 41, 45 }, { 46, 50 } }));
    // Copies keep the group index in their bytes but join no group.
    EXPECT_EQ(model.zones[3]->group, nullptr);
    EXPECT_EQ(model.zones[3]->GetInt(172), 1);
    EXPECT_EQ(model.zones[5]->GetInt(172), -1);
    EXPECT_EQ(model.groups[1]->zones.size(), 2u);

    ByteArray image;
    EXPECT_EQ(WriteEXSModel(model, image), 2);
    // The source left this word at 0; writing fills it in from the one header chunk in the model.
    // The counts after it likewise follow the model and not the source.
    EXPECT_EQ(modelWord(image, 84), 1u);
    EXPECT_EQ(modelWord(image, 88), 6u);
    EXPECT_EQ(modelWord(image, 92), 2u);
    EXPECT_EQ(modelWord(image, 96), 1u);
    EXPECT_EQ(modelWord(image, 100), 1u);
    // 124 + 1224 + 408 + 420 + 388 = 2564 bytes.
    EXPECT_EQ(image.size(), 124u + 6 * 204 + 2 * 204 + 420 + 388);

    // Read again, the image gives the same model: three more zone chunks
    // than the source held.
    CEXS24 again;
    ReadEXSModel(again, image);
    EXPECT_EQ(zoneRanges(again), zoneRanges(model));
    EXPECT_EQ(again.zones.size(), f.zones.size() + 3);
    EXPECT_EQ(again.zones[5]->GetInt(172), -1);
}

// Each case gives the groups expected after the image has been rewritten and read again. The
// result is 2 as soon as a zone has its own-output bit set, even if no zone moves, and 1
// otherwise.
TEST_P(ExsModelOrders, OutputGroups)
{
    const bool little = GetParam();
    struct Case {
        const char* what;
        ModelTestFile file;
        int result;
        std::vector<std::string> names;
        std::vector<int> outputs;
        // Per group, the zones' positions in the written file.
        std::vector<std::vector<int>> members;
    };
    const ModelTestGroup drums { "Drums", 0 };
    std::vector<Case> cases;
    // Zones 0 and 1 share output 1 and so share one new group, appended after the existing ones;
    // zone 2 lacks the bit and stays. Output 0 is labelled "Main", and output 1 "3-4".
    cases.push_back({ "two own-output zones on 1 move to a new group",
        { { { 36, 36, 0, 0x40, 1 }, { 38, 38, 0, 0x40, 1 }, { 40, 40, 0, 0, 0 } }, { drums } }, 2,
        { "Drums Main", "Drums 3-4" }, { 0, 1 }, { { 2 }, { 0, 1 } } });
    cases.push_back({ "own outputs 1 and 2 give a group each",
        { { { 36, 36, 0, 0x40, 1 }, { 38, 38, 0, 0x40, 2 } }, { drums } }, 2,
        { "Drums Main", "Drums 3-4", "Drums 5-6" }, { 0, 1, 2 }, { {}, { 0 }, { 1 } } });
    cases.push_back({ "an own output equal to the group's stays in the group",
        { { { 36, 36, 0, 0x40, 0 } }, { drums } }, 2, { "Drums Main" }, { 0 }, { { 0 } } });
    // Since one group is on an output other than 0, every group gets its label, "Keys" on output 0
    // included. With all groups on 0, as in a later case, the names stay as they are.
    cases.push_back({ "no split: names gain their outputs",
        { { { 36, 36, 0 }, { 38, 38, 1 } }, { { "Keys", 0 }, { "Pads", 2 } } }, 1, { "Keys Main", "Pads 5-6" },
        { 0, 2 }, { { 0 }, { 1 } } });
    cases.push_back({ "no split: a name that ends with its output stays",
        { { { 36, 36, 0 }, { 38, 38, 1 } }, { { "Keys", 0 }, { "Pads 5-6", 2 } } }, 1, { "Keys Main", "Pads 5-6" },
        { 0, 2 }, { { 0 }, { 1 } } });
    cases.push_back({ "an output without a name keeps the group's name",
        { { { 36, 36, 0, 0x40, 11 } }, { drums } }, 2, { "Drums Main", "Drums" }, { 0, 11 }, { {}, { 0 } } });
    cases.push_back({ "no own outputs and every group on 0: names unchanged",
        { { { 36, 36, 0 } }, { drums } }, 1, { "Drums" }, { 0 }, { { 0 } } });
    // 62 characters plus " Main" would be 67; the field holds 64, so only " M" fits, and only " 3"
    // of " 3-4".
    const std::string long64(62, 'x');
    cases.push_back({ "a grown name is cut to the field",
        { { { 36, 36, 0, 0x40, 1 } }, { { long64, 0 } } }, 2, { long64 + " M", long64 + " 3" }, { 0, 1 },
        { {}, { 0 } } });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The call rewrites this image in place, so the result is judged by reading the image
        // again and not from the model it filled.
        ByteArray image = modelTestFile(c.file, little).array();
        CEXS24 model;
        EXPECT_EQ(SplitEXSOutputGroups(model, image), c.result);
        CEXS24 written;
        ReadEXSModel(written, image);
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // same number.
        ASSERT_EQ(written.groups.size(), c.names.size());
        for (size_t g = 0; g < c.names.size(); ++g) {
            EXPECT_EQ(groupName(*written.groups[g]), c.names[g]);
            EXPECT_EQ(written.groups[g]->GetByte(158), c.outputs[g]);
            std::vector<int> members;
            // Groups refer to their zones by pointer, so each pointer is looked up in the zone
            // list to get a position that can be compared.
            for (const CEXS24Zone* zone : written.groups[g]->zones)
                members.push_back(static_cast<int>(
                    std::find_if(written.zones.begin(), written.zones.end(),
                        [&](const auto& z) { return z.get() == zone; })
                    - written.zones.begin()));
            EXPECT_EQ(members, c.members[g]);
        }
        // The output now belongs to the group, so no zone may still carry the bit or an output
        // number of its own.
        for (const auto& zone : written.zones) {
            EXPECT_EQ(zone->GetByte(84) & 0x40, 0);
            EXPECT_EQ(zone->GetByte(166), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExsModelOrders, testing::Values(true, false),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "Little" : "Big"; });

// Payloads of 900 and 1200 differ, so no fixed step finds both chunks: the second lies 84 + 900 =
// 984 bytes after the first. The model keeps 420 bytes of each, and the size field is written as
// 336 to match.
TEST(ExsModel, LongSampleChunksAreWalkedBySizeAndWrittenShort)
{
    ModelTestFile f;
    f.zones = { { 36, 40, 0 } };
    f.groups = { { "G" } };
    f.samples = { 900, 1200 };
    const ByteArray source = modelTestFile(f, true).array();
    CEXS24 model;
    ReadEXSModel(model, source);
    EXPECT_TRUE(model.longSampleChunks);
    ASSERT_EQ(model.waves.size(), 2u);
    // The second chunk was found by the first one's size.
    EXPECT_EQ(model.waves[1]->GetByte(3), 3);
    EXPECT_EQ(model.waves[1]->bytes.size(), 420u);
    ByteArray image;
    WriteEXSModel(model, image);
    // Header, one zone and one group come to 532, so the second sample chunk is at 952 and the
    // whole image has 1760 bytes.
    const int64_t wave = 124 + 204 + 204;
    EXPECT_EQ(modelWord(image, wave + 4), 336u);
    EXPECT_EQ(modelWord(image, wave + 420 + 4), 336u);
    EXPECT_EQ(image.size(), static_cast<uint64_t>(wave + 2 * 420 + 388));
}

// The zone asks for its own output, but the groups have only 176 bytes. The call returns 1 and the
// image keeps every byte.
TEST(ExsModel, OutputSplitOfAnOldLayoutLeavesTheImage)
{
    ModelTestFile f;
    f.groupPayload = 92; // 176-byte groups
    f.zones = { { 36, 36, 0, 0x40, 1 } };
    f.groups = { { "Drums" } };
    ByteArray image = modelTestFile(f, true).array();
    // Copied beforehand, since the function works on the image itself.
    const std::vector<uint8_t> before(image.data(), image.data() + image.size());
    CEXS24 model;
    EXPECT_EQ(SplitEXSOutputGroups(model, image), 1);
    EXPECT_EQ(std::vector<uint8_t>(image.data(), image.data() + image.size()), before);
}

// Zone 0 moves to a new group in both passes, while only an ask of 2 also cuts 36-45 at the end of
// 36-40. The ranges are read from the model the call filled.
TEST(ExsModel, KeyRangesAreSplitAfterAnOutputSplitWhenAGroupAsks)
{
    ModelTestFile f;
    f.zones = { { 36, 40, 0, 0x40, 1 }, { 36, 45, 0 } };
    for (const int ask : { 0, 2 }) {
        f.groups = { { "Drums", 0, ask } };
        ByteArray image = modelTestFile(f, true).array();
        CEXS24 model;
        EXPECT_EQ(SplitEXSOutputGroups(model, image), 2);
        using R = std::vector<std::pair<int, int>>;
        EXPECT_EQ(zoneRanges(model), ask == 2 ? (R { { 36, 40 }, { 36, 40 }, { 41, 45 } }) : (R { { 36, 40 }, { 36, 45 } }));
    }
}

TEST(ExsModel, DamagedLayoutsAreBoundedByTheImage)
{
    ModelTestFile f;
    f.zones = { { 36, 40, 0 }, { 41, 45, 7 } };
    f.groups = { { "G" } };
    ExsBuilder exs = modelTestFile(f, true);
    // Counts far beyond the bytes; the walk reads what is there.
    exs.put32(88, 0x7FFFFFFF);
    exs.put32(96, 0x7FFFFFFF);
    CEXS24 model;
    ReadEXSModel(model, exs.array());
    EXPECT_EQ(model.groups.size(), 1u);
    // After the header 1420 bytes are left, fewer than seven steps of 204, so 20 is a generous
    // limit for a walk that ends with the data.
    EXPECT_LT(model.zones.size(), 20u);
    // A group index not below the group count: no group.
    EXPECT_EQ(model.zones[1]->group, nullptr);
    EXPECT_EQ(model.groups[0]->zones.front(), model.zones[0].get());

    // A long sample chunk cut off by the end of the file is not read.
    f.samples = { 900 };
    ExsBuilder cut = modelTestFile(f, true);
    // Keeps the header, two zones, the group and 300 bytes of a sample chunk that states 84 + 900
    // = 984.
    cut.bytes.resize(124 + 2 * 204 + 204 + 300);
    CEXS24 shortModel;
    ReadEXSModel(shortModel, cut.array());
    EXPECT_TRUE(shortModel.waves.empty());

    // Shorter than the header: nothing to write back.
    ExsBuilder tiny(true);
    // 60 bytes do not hold even the 84-byte object header. Reading still returns 2, while writing
    // returns 1 and leaves the image at its length.
    tiny.bytes.assign(60, 1);
    CEXS24 empty;
    EXPECT_EQ(ReadEXSModel(empty, tiny.array()), 2);
    ByteArray image = tiny.array();
    EXPECT_EQ(WriteEXSModel(empty, image), 1);
    EXPECT_EQ(image.size(), 60u);
    CEXS24 none;
    ByteArray nothing;
    // An array without any bytes is turned down with 1 as well.
    EXPECT_EQ(SplitEXSOutputGroups(none, nothing), 1);
}

} // namespace
} // namespace morvex

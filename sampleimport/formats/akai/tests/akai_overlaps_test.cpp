// Key and velocity overlaps of Akai programs in both layouts, and S5000
// sample names.

#include "sampleimport/formats/akai/akai_overlaps.h"
#include "sampleimport/formats/akai/sts_program.h"
#include "sampleimport/formats/akai/tests/akai_test_support.h"

namespace morvex::test {
namespace {

// C2-E2 and D2-G2 (36-40 and 38-43), equal ranges, and ranges that touch,
// in the S1000, S3000 and S5000 layouts; the S5000 programs come from STS
// programs through the STS conversion.
constexpr const char* kPrograms = R"([
  {"kind": "program", "out": "s1000.p", "s1000": true, "keygroups": [
    [36, 40, ["A"]], [38, 43, [["", 10, 100], ["A", 0, 80], ["B", 60, 127]]]]},
  {"kind": "program", "out": "s3000.p", "keygroups": [
    [36, 40, ["A"]], [38, 43, [["", 10, 100], ["A", 0, 80], ["B", 60, 127]]]]},
  {"kind": "sts", "out": "s5000.sts", "cwdt": true, "keygroups": [
    {"low": 36, "high": 40, "zones": [{"name": "A"}]},
    {"low": 38, "high": 43, "zones": [{"low": 10, "high": 100}, {"name": "A", "low": 0, "high": 80},
                                      {"name": "B", "low": 60, "high": 127}]}],
   "long": [["a.wav"], ["", "a.wav", "b.wav"]]},
  {"kind": "program", "out": "equal.p", "keygroups": [[36, 40, ["A"]], [36, 40, ["B"]]]},
  {"kind": "sts", "out": "equal.sts", "keygroups": [{"low": 36, "high": 40}, {"low": 36, "high": 40}]},
  {"kind": "program", "out": "touching.p", "s1000": true, "keygroups": [[36, 38, ["A"]], [38, 43, ["B"]]]}])";

struct Layout {
    const char* file;
    int64_t program;
    int64_t first;
    int64_t stride;
    // Zone z of keygroup k: the position GetZoneVelocityOverlap is given.
    int64_t zone(int64_t keygroup, int z) const
    {
        return stride == 344 ? keygroup + 128 + 54 * z : keygroup + 34 + 24 * z;
    }
};

ByteArray loadLayout(const AkaiFixtures& fixtures, const Layout& layout)
{
    ByteArray bytes = fixtures.load(layout.file);
    if (layout.stride == 344)
        ConvertSTSToAkp(bytes);
    return bytes;
}

TEST(AkaiOverlaps, KeygroupsReachIntoEachOthersKeyRangesInEveryLayout)
{
    const AkaiFixtures& fixtures = sharedFixtures(kPrograms);
    for (const Layout& layout : { Layout { "s1000.p", 0, 150, 150 }, Layout { "s3000.p", 0, 192, 192 },
             Layout { "s5000.sts", 12, 162, 344 } }) {
        const ByteArray bytes = loadLayout(fixtures, layout);
        int32_t low = -1;
        int32_t high = -1;
        // D2-G2: C2-E2 reaches E2 - D2 + 1 = 3 keys into it from below.
        EXPECT_TRUE(GetKeygroupKeyOverlap(bytes, layout.program, layout.first + layout.stride, low, high))
            << layout.file;
        EXPECT_EQ(low, 3) << layout.file;
        EXPECT_EQ(high, 0) << layout.file;
        EXPECT_TRUE(GetKeygroupKeyOverlap(bytes, layout.program, layout.first, low, high)) << layout.file;
        EXPECT_EQ(low, 0) << layout.file;
        EXPECT_EQ(high, 3) << layout.file;

        // Zone B (60-127): A (0-80) reaches 21 steps into it; the zone
        // without a name (10-100 or, in the S5000 layout, the template's
        // 0-127) does not count.
        const int64_t keygroup = layout.first + layout.stride;
        EXPECT_TRUE(GetZoneVelocityOverlap(bytes, keygroup, layout.zone(keygroup, 2), 2, low, high))
            << layout.file;
        EXPECT_EQ(low, 21) << layout.file;
        EXPECT_EQ(high, 0) << layout.file;
        EXPECT_TRUE(GetZoneVelocityOverlap(bytes, keygroup, layout.zone(keygroup, 1), 1, low, high))
            << layout.file;
        EXPECT_EQ(low, 0) << layout.file;
        EXPECT_EQ(high, 21) << layout.file;
        // A keygroup's only zone overlaps nothing.
        EXPECT_FALSE(GetZoneVelocityOverlap(bytes, layout.first, layout.zone(layout.first, 0), 0, low, high))
            << layout.file;
    }
}

TEST(AkaiOverlaps, EqualOrTouchingRangesDoNotOverlap)
{
    const AkaiFixtures& fixtures = sharedFixtures(kPrograms);
    for (const Layout& layout : { Layout { "equal.p", 0, 192, 192 }, Layout { "equal.sts", 12, 162, 344 },
             Layout { "touching.p", 0, 150, 150 } }) {
        const ByteArray bytes = loadLayout(fixtures, layout);
        for (const int64_t keygroup : { layout.first, layout.first + layout.stride }) {
            int32_t low = -1;
            int32_t high = -1;
            EXPECT_FALSE(GetKeygroupKeyOverlap(bytes, layout.program, keygroup, low, high)) << layout.file;
            EXPECT_EQ(low, 0);
            EXPECT_EQ(high, 0);
        }
    }
    // A program of neither layout has no keygroups to compare.
    ByteArray none;
    none.Allocate(600);
    none[42] = 2;
    int32_t low = -1;
    int32_t high = -1;
    EXPECT_FALSE(GetKeygroupKeyOverlap(none, 0, 192, low, high));
}

TEST(AkaiOverlaps, S5000NamesWithTheMarkerAtTheirStartBecomeEmpty)
{
    AssertRecorder reports;
    for (const auto& [name, expected] : { std::pair { u"#R#C#S#x", u"" }, std::pair { u"+R+C+S+", u"" },
             std::pair { u"ab#R#C#S#", u"ab#R#C#S#" }, std::pair { u"PIANO", u"PIANO" },
             std::pair { u"#R#C#S", u"#R#C#S" } })
        EXPECT_EQ(utf8(ConvertS5000Name(name)), utf8(expected)) << utf8(name);
    EXPECT_EQ(reports.count("ConvertS5000Name"), 2u);
}

} // namespace
} // namespace morvex::test

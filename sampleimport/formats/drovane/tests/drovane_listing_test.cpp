// The Drovane sample-map listing through SubDirs, over maps laid out here in
// each header form: tagged little- and big-endian maps of several versions
// and an untagged map, each holding a stored sample and an outside one.

#include "sampleimport/formats/drovane/drovane_listing.h"
#include "sampleimport/formats/drovane/tests/drovane_builder.h"
#include "sampleimport/support/tests/listing_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex {
namespace {

using test::DrovaneRecord;

constexpr int32_t kOutsideKind = 198;
constexpr int64_t kStoredBytes = 10;
constexpr int64_t kPathRecord = 4 + 4 + 6 + 4; // no folder, a six-letter name, the kind

// One row of the header-form table. gap and block tell buildMap how many bytes to lay out; extra
// adds no bytes to the map and enters only the expected size of the stored sample.
struct MapForm {
    const char* what;
    bool big;
    bool tagged;
    int32_t version;
    // Counts the four-byte record count that ends it, so buildMap writes gap - 4 zeros: 24 means
    // 20 zeros and then the count. The untagged form does not use it.
    int64_t gap;   // from the map's own path record to the first record
    int64_t block; // the parameter block
    int64_t extra;
};

struct BuiltMap {
    std::vector<uint8_t> bytes;
    int64_t first = 0;
};

// Writes two records whatever count says, so a test can make the stored count disagree with the
// content. The tagged form has the count after the map's own path record, the untagged form right
// after the version.
BuiltMap buildMap(const MapForm& f, int32_t count = 2)
{
    DrovaneRecord m(f.big);
    m.four(f.big ? 1 : 0).four(f.version);
    if (f.tagged)
        m.text("QVMapFile");
    else
        m.four(count).zeros(12);
    m.counted("").counted("self.map").four(0);
    if (f.tagged)
        m.zeros(size_t(f.gap - 4)).four(count);
    BuiltMap built;
    // Taken before the first record is appended, so it is that record's offset in the file: 37 +
    // 24 = 61 for the tagged form with a gap of 24, and 44 for the untagged one.
    built.first = int64_t(m.bytes.size());
    m.counted("").counted("in.wav").four(kOutsideKind).four(kStoredBytes).fill(size_t(kStoredBytes), 7);
    m.zeros(size_t(f.block));
    m.counted("").counted("ou.wav").four(kOutsideKind).four(0).zeros(size_t(f.block));
    built.bytes = m.bytes;
    return built;
}

SamplerObjectList listMap(const std::filesystem::path& map, uint8_t stop = 0)
{
    return test::listThroughSubDirs(map, kDrovaneMapType, { 0, 0, stop });
}

TEST(DrovaneListing, EachHeaderFormFindsItsRecords)
{
    const zt::TempDir dir;
    // The length of 37 is what the second entry must report as its size; its record stores a data
    // size of 0.
    zt::writeFile(dir / "ou.wav", std::string(37, 'x'));
    const MapForm forms[] = {
        { "tagged, little-endian, 400", false, true, 400, 24, 92, 8 },
        { "tagged, little-endian, 426", false, true, 426, 28, 92, 8 },
        { "tagged, big-endian, 300", true, true, 300, 24, 88, 8 },
        { "tagged, big-endian, 355", true, true, 355, 24, 92, 8 },
        { "untagged", false, false, 200, 0, 64, 0 },
    };
    for (const MapForm& f : forms) {
        SCOPED_TRACE(f.what);
        const BuiltMap map = buildMap(f);
        zt::writeFile(dir / "a.map", map.bytes);
        const SamplerObjectList list = listMap(dir / "a.map");
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(test::entryText(list[0]->name), "in");
        EXPECT_EQ(test::entryText(list[0]->path), (dir / "in.wav").string());
        EXPECT_EQ(list[0]->typeCode, kDrovaneEmbeddedSample);
        EXPECT_EQ(list[0]->offset, map.first);
        // For version 400 this is 92 + 18 + 10 + 8 + 4 = 132, while the second record starts 124
        // bytes after the first. The entry's size therefore reaches 8 bytes into the next record
        // in the tagged forms.
        EXPECT_EQ(list[0]->size, f.block + kPathRecord + kStoredBytes + f.extra + 4);
        EXPECT_EQ(test::entryText(list[1]->name), "ou");
        EXPECT_EQ(list[1]->typeCode, kOutsideKind);
        EXPECT_EQ(list[1]->offset, map.first + kPathRecord + 4 + kStoredBytes + f.block);
        EXPECT_EQ(list[1]->size, 37);
        for (const SamplerObjectPtr& e : list) {
            EXPECT_EQ(e->hasContent, 0);
            EXPECT_EQ(e->isContainer, 0);
            EXPECT_EQ(e->reference, nullptr);
        }
        // With the stop byte already set, the listing still delivers the entry it is working on
        // and then ends, hence one entry and not none.
        EXPECT_EQ(listMap(dir / "a.map", 1).size(), 1u) << "the stop byte";
    }
}

TEST(DrovaneListing, MapsThatCannotBeReadListWhatTheyHold)
{
    const zt::TempDir dir;
    const MapForm tagged { "", false, true, 400, 24, 92, 8 };
    std::vector<uint8_t> notMap = buildMap(tagged).bytes;
    // In a little-endian map this is the low byte of the first value, where buildMap writes 0 or
    // 1.
    notMap[0] = 5;
    zt::writeFile(dir / "five.map", notMap);
    EXPECT_TRUE(listMap(dir / "five.map").empty()) << "the first value 5";

    const BuiltMap none = buildMap(tagged, 0);
    zt::writeFile(dir / "none.map", none.bytes);
    EXPECT_TRUE(listMap(dir / "none.map").empty()) << "a count of 0";

    // A count larger than the records present, and a map cut in its second
    // record: the records that can be read.
    const BuiltMap many = buildMap(tagged, 200);
    zt::writeFile(dir / "many.map", many.bytes);
    EXPECT_EQ(listMap(dir / "many.map").size(), 2u);
    std::vector<uint8_t> cut = many.bytes;
    // Keeps 6 bytes of the second record: its folder length and half of its name length.
    cut.resize(size_t(many.first + kPathRecord + 4 + kStoredBytes + 92 + 6));
    zt::writeFile(dir / "cut.map", cut);
    EXPECT_EQ(listMap(dir / "cut.map").size(), 1u);
    ASSERT_FALSE(listMap(dir / "missing.map").size());
}

} // namespace
} // namespace morvex

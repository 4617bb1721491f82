// The "PluG" data file listing through SubDirs, over a file laid out here:
// two objects (one with a second name), the sub-records of the first and
// the samples of a sub-record.

#include "sampleimport/formats/plugdata/plug_data_listing.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/support/tests/listing_test_support.h"

#include "testsupport/test_support.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

void plugPut32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void plugPutText(std::vector<uint8_t>& bytes, std::size_t at, const std::string& text)
{
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

struct PlugFile {
    std::vector<uint8_t> bytes;
    std::size_t firstObject = 0;  // the first object's offset (behind its head)
    std::size_t secondObject = 0;
    std::size_t secondRecord = 0;
};

// Object "FIRST (SECOND)" with two sub-records (the first of two samples),
// then object "PLAIN" without any.
PlugFile plugFile()
{
    PlugFile f;
    const std::size_t sub1 = 5676 + 556 * 2;
    const std::size_t sub2 = 5676;
    const std::size_t end = 64 + 80 + (sub1 + 16) + (sub2 + 16) + 40;
    f.bytes.assign(end, 0);
    plugPutText(f.bytes, 0, "PluG");
    plugPut32(f.bytes, 16, 60);
    plugPut32(f.bytes, 20, static_cast<uint32_t>(end));
    plugPutText(f.bytes, 64 + 4, "FIRST");
    plugPut32(f.bytes, 64 + 40, 1);
    plugPutText(f.bytes, 64 + 44, "SECOND");
    plugPut32(f.bytes, 64 + 76, 2);
    f.firstObject = 64 + 80;
    const std::size_t r1 = f.firstObject;
    plugPut32(f.bytes, r1 + 12, static_cast<uint32_t>(sub1));
    plugPutText(f.bytes, r1 + 24, "SUB ONE");
    f.secondRecord = r1 + sub1 + 16;
    plugPut32(f.bytes, f.secondRecord + 12, static_cast<uint32_t>(sub2));
    plugPutText(f.bytes, f.secondRecord + 24, "SUB TWO");
    const std::size_t plain = f.secondRecord + sub2 + 16;
    plugPutText(f.bytes, plain + 4, "PLAIN");
    f.secondObject = plain + 40;
    // The samples of the first sub-record, from its position - 1.
    for (std::size_t k = 0; k < 2; ++k) {
        const std::size_t r = r1 - 1 + 556 * k;
        const std::string name = k == 0 ? "WAVE A" : "WAVE B";
        plugPut32(f.bytes, r + 3238, static_cast<uint32_t>(1000 + k));
        plugPut32(f.bytes, r + 3242, static_cast<uint32_t>(2000 + k));
        f.bytes[r + 3246] = static_cast<uint8_t>(name.size());
        plugPutText(f.bytes, r + 3247, name);
    }
    return f;
}


TEST(PlugDataListing, ObjectsRecordsAndSamples)
{
    const zt::TempDir dir;
    const PlugFile f = plugFile();
    zt::writeFile(dir / "set.dat", f.bytes);
    // The whole file lists every object, whatever the stop byte.
    const SamplerObjectList objects = listThroughSubDirs(dir / "set.dat", kPlugDataFile, { 0, 0, 1 });
    ASSERT_THAT(entryNames(objects), ElementsAre("FIRST (SECOND)", "PLAIN"));
    EXPECT_EQ(objects[0]->typeCode, kPlugDataObject);
    EXPECT_EQ(objects[0]->offset, static_cast<int32_t>(f.firstObject));
    EXPECT_EQ(objects[0]->size, 2);
    EXPECT_EQ(objects[1]->offset, static_cast<int32_t>(f.secondObject));
    EXPECT_EQ(entryText(objects[1]->path), (dir / "set.dat").string());

    const SamplerObjectList records = listThroughSubDirs(dir / "set.dat", kPlugDataObject, { objects[0]->offset, 2 });
    ASSERT_THAT(entryNames(records), ElementsAre("SUB ONE", "SUB TWO"));
    EXPECT_EQ(records[0]->typeCode, kPlugDataRecord);
    EXPECT_EQ(records[0]->offset, static_cast<int32_t>(f.firstObject) - 1);
    EXPECT_EQ(records[0]->size, 2);
    EXPECT_EQ(records[1]->offset, static_cast<int32_t>(f.secondRecord) - 1);
    EXPECT_EQ(records[1]->size, 0);
    EXPECT_EQ(listThroughSubDirs(dir / "set.dat", kPlugDataObject, { objects[0]->offset, 2, 1 }).size(), 1u);

    const SamplerObjectList samples = listThroughSubDirs(dir / "set.dat", kPlugDataRecord, { records[0]->offset, 2 });
    ASSERT_THAT(entryNames(samples), ElementsAre("WAVE A", "WAVE B"));
    EXPECT_EQ(samples[1]->typeCode, kPlugDataSample);
    EXPECT_EQ(samples[1]->offset, 1001);
    EXPECT_EQ(samples[1]->size, 2001);

    // A count beyond the file ends with the last record whose name lies in
    // the file.
    const std::size_t fit = (f.bytes.size() - 3247 - static_cast<std::size_t>(records[0]->offset)) / 556 + 1;
    EXPECT_EQ(listThroughSubDirs(dir / "set.dat", kPlugDataRecord, { records[0]->offset, 1000000 }).size(), fit);
}

TEST(PlugDataListing, FilesThatAreNotDataFiles)
{
    const zt::TempDir dir;
    PlugFile f = plugFile();
    f.bytes[0] = 'X';
    zt::writeFile(dir / "other.dat", f.bytes);
    EXPECT_TRUE(listThroughSubDirs(dir / "other.dat", kPlugDataFile).empty());
    AssertRecorder asserts;
    EXPECT_TRUE(listThroughSubDirs(dir / "missing.dat", kPlugDataFile).empty());
    EXPECT_TRUE(listThroughSubDirs(dir / "missing.dat", kPlugDataObject).empty());
    EXPECT_EQ(asserts.count("SubDirs"), 2u);
}

} // namespace
} // namespace morvex::test

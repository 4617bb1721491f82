// The EXS24 listing through SubDirs: an instrument laid out by the EXS
// builder with its sample files in their stored folders, beside the
// instrument or nowhere.

#include "sampleimport/formats/exs/exs_file.h"
#include "sampleimport/formats/exs/tests/exs_builder.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/support/tests/listing_test_support.h"

#include "testsupport/test_support.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

struct ExsListingFile {
    std::vector<uint8_t> bytes;
    std::vector<int64_t> zones;
    std::vector<int64_t> groups;
    std::vector<int64_t> samples;
};

// Zones Z0, Z1 (sample 0) and Z2 (sample 1) in group 0, Z3 (sample 2) in
// group 1; samples kick.wav and snare.wav ("WAVE") and pad.aif ("FFIA"),
// each stored in a folder of its own below `root`.
ExsListingFile exsListingFile(const std::filesystem::path& root)
{
    ExsBuilder exs(true);
    ExsListingFile f;
    exs.object(0, 40, 40);
    exs.put32(88, 4);
    exs.put32(92, 2);
    exs.put32(96, 3);
    const int zoneSample[] = { 0, 0, 1, 2 };
    const int zoneGroup[] = { 0, 0, 0, 1 };
    for (int z = 0; z < 4; ++z) {
        const int64_t at = exs.object(1, 100, 100);
        exs.text(at + 20, "Z" + std::to_string(z));
        exs.put32(at + 172, static_cast<uint32_t>(zoneGroup[z]));
        exs.put32(at + 176, static_cast<uint32_t>(zoneSample[z]));
        f.zones.push_back(at);
    }
    for (int g = 0; g < 2; ++g)
        f.groups.push_back(exs.object(2, 100, 100));
    const char* names[] = { "kick.wav", "snare.wav", "pad.aif" };
    const char* tags[] = { "WAVE", "WAVE", "FFIA" };
    for (int s = 0; s < 3; ++s) {
        const int64_t at = exs.object(3, 336, 336);
        exs.text(at + 20, names[s]);
        exs.text(at + 112, tags[s]);
        exs.text(at + 164, (root / ("stored" + std::to_string(s))).string());
        f.samples.push_back(at);
    }
    f.bytes = exs.bytes;
    return f;
}


TEST(ExsListing, SamplesGroupsAndZones)
{
    const zt::TempDir dir;
    const ExsListingFile f = exsListingFile(dir.path());
    std::filesystem::create_directories(dir / "inst");
    zt::writeFile(dir / "inst" / "piano.exs", f.bytes);
    const char* names[] = { "kick.wav", "snare.wav", "pad.aif" };
    for (int s = 0; s < 3; ++s) {
        std::filesystem::create_directories(dir / ("stored" + std::to_string(s)));
        zt::writeFile(dir / ("stored" + std::to_string(s)) / names[s], std::string("x"));
    }
    const std::filesystem::path exs = dir / "inst" / "piano.exs";

    const SamplerObjectList samples = listThroughSubDirs(exs, 225, { 0, 0, 1 });
    ASSERT_THAT(entryNames(samples), ElementsAre("kick.wav", "snare.wav", "pad.aif")) << "no stop test";
    std::vector<int32_t> types;
    for (const SamplerObjectPtr& s : samples)
        types.push_back(s->typeCode);
    EXPECT_THAT(types, ElementsAre(198, 198, 199));
    EXPECT_EQ(entryText(samples[1]->path), (dir / "stored1" / "snare.wav").string());
    EXPECT_EQ(samples[1]->offset, f.samples[1]);
    EXPECT_EQ(entryText(samples[1]->reference), exs.string());
    EXPECT_EQ(samples[1]->isContainer, 0);

    // snare.wav moves beside the instrument, pad.aif goes: a sample that is
    // nowhere gives no entry, and a missing stored path is not listed.
    std::filesystem::rename(dir / "stored1" / "snare.wav", dir / "inst" / "snare.wav");
    std::filesystem::remove(dir / "stored2" / "pad.aif");
    EXPECT_THAT(entryNames(listThroughSubDirs(exs, 225)), ElementsAre("kick.wav"));

    // A shared sample once, right after the first zone that uses it.
    const int32_t group0 = static_cast<int32_t>(f.groups[0]);
    const SamplerObjectList group = listThroughSubDirs(exs, 248, { group0 });
    ASSERT_THAT(entryNames(group), ElementsAre("Z0", "kick.wav", "Z1", "Z2", "snare.wav"));
    EXPECT_EQ(group[0]->typeCode, 249);
    EXPECT_EQ(group[0]->part, group0);
    EXPECT_EQ(group[0]->offset, f.zones[0]);
    EXPECT_EQ(entryText(group[0]->path), exs.string());
    EXPECT_EQ(entryText(group[4]->path), (dir / "inst" / "snare.wav").string());
    EXPECT_EQ(group[4]->typeCode, 198);
    EXPECT_EQ(group[4]->isContainer, 1);
    EXPECT_THAT(entryNames(listThroughSubDirs(exs, 248, { group0, 0, 1 })), ElementsAre("Z0", "kick.wav"));
    EXPECT_THAT(entryNames(listThroughSubDirs(exs, 248, { static_cast<int32_t>(f.groups[1]) })), ElementsAre("Z3"));

    const SamplerObjectList zone = listThroughSubDirs(exs, 249, { static_cast<int32_t>(f.zones[2]) });
    ASSERT_THAT(entryNames(zone), ElementsAre("snare.wav"));
    EXPECT_EQ(zone[0]->typeCode, 0) << "a zone's sample takes its tag from +96";
    EXPECT_TRUE(listThroughSubDirs(exs, 249, { static_cast<int32_t>(f.zones[3]) }).empty());
}

// A fuzzer's find: counts of 0x45454545 zones and samples in a file whose
// only object after the header is of no known kind. The group listing once
// asked for every zone of the count, each found at that object again.
TEST(ExsListing, CountsBeyondTheObjectsEndTheWalk)
{
    const std::filesystem::path exs = zt::sourceDir() / ZANTREL_TEST_DATA_SUBDIR / "zone_counts_beyond_objects.exs";
    EXPECT_TRUE(listThroughSubDirs(exs, 248, { 124 }).empty()) << "no zone objects";
    EXPECT_TRUE(listThroughSubDirs(exs, 249, { 124 }).empty()) << "no sample file found";
}

} // namespace
} // namespace morvex::test

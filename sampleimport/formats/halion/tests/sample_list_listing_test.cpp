// The sample-list listing through SubDirs, over texts written here: the
// head in other case, lines of 14, 15 and 16 fields, the extension chosen
// by what exists, a sample named twice and references that leave the
// sample folder.

#include "sampleimport/formats/halion/sample_list_listing.h"
#include "sampleimport/support/tests/listing_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex {
namespace {

SamplerObjectList listText(const std::filesystem::path& file, uint8_t stop = 0)
{
    return test::listThroughSubDirs(file, kSampleListType, { 0, 0, stop });
}

// A line of `count` fields whose sixth names `sample`.
std::string line(const std::string& sample, int count = 15)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + (i == 5 ? sample : std::to_string(i));
    return out + "\r\n";
}

TEST(SampleListListing, LinesOfFifteenFieldsNameTheSamples)
{
    const zt::TempDir dir;
    std::filesystem::create_directories(dir / "Samples");
    for (const char* leaf : { "a.wav", "b.aif", "bare" })
        zt::writeFile(dir / "Samples" / leaf, std::string("x"));
    zt::writeFile(dir / "up.wav", std::string("x"));
    const std::string body = "VST Samples,\r\nsecond\r\nSamples,\r\n" + line("a.wav") + line("b.wav") + line("c.wav")
        + line("bare.aif") + line("a.aif") + line("x14.wav", 14) + line("x16.wav", 16) + line("../up.wav")
        + line("../gone.wav") + line("/abs/none.wav");
    zt::writeFile(dir / "list.txt", body);

    const SamplerObjectList list = listText(dir / "list.txt");
    const std::string samples = (dir / "Samples").string() + "/";
    const struct {
        std::string name;
        std::string path;
        int32_t type;
    } expected[] = {
        { "a.wav", samples + "a.wav", 198 },
        { "b.aif", samples + "b.aif", 199 },     // only the .aif exists
        { "c.wav", samples + "c.wav", 198 },     // neither exists
        { "bare.wav", samples + "bare.wav", 198 }, // only the bare name: the extension before
        { "../up.wav", samples + "../up.wav", 198 }, // leaves the folder, exists
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(test::entryText(list[i]->name), expected[i].name) << i;
        EXPECT_EQ(test::entryText(list[i]->path), expected[i].path) << i;
        EXPECT_EQ(test::entryText(list[i]->reference), expected[i].name) << i;
        EXPECT_EQ(list[i]->typeCode, expected[i].type) << i;
        EXPECT_EQ(list[i]->offset, 0) << i;
        EXPECT_EQ(list[i]->hasContent, 0) << i;
        EXPECT_EQ(list[i]->isContainer, 0) << i;
    }
    EXPECT_EQ(listText(dir / "list.txt", 1).size(), 1u) << "the stop byte";
}

TEST(SampleListListing, TextsThatAreNotSampleListsListNothing)
{
    const zt::TempDir dir;
    zt::writeFile(dir / "other.txt", "vst sample list\r\n\r\nSamples,\r\n" + line("a.wav"));
    EXPECT_TRUE(listText(dir / "other.txt").empty());
    zt::writeFile(dir / "large.txt", "vst samples,\r\n\r\nS,\r\n" + line("a.wav") + std::string(1'000'000, ' '));
    EXPECT_TRUE(listText(dir / "large.txt").empty());
    zt::writeFile(dir / "short.txt", std::string("vst samples,"));
    EXPECT_TRUE(listText(dir / "short.txt").empty());
}

} // namespace
} // namespace morvex

// The Zorazid kit listing through SubDirs, over a kit text written here:
// bare names in the kit's sample folder, a reference beside the kit, one
// named twice, attributes packed closely, and an attribute without its
// closing quote.

#include "sampleimport/formats/zorazid/zorazid_kit_listing.h"
#include "sampleimport/support/tests/listing_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex {
namespace {

// The stop value becomes the third field of the listing call; 1 asks for the listing to end after
// its first entry.
SamplerObjectList listKit(const std::filesystem::path& kit, uint8_t stop = 0)
{
    return test::listThroughSubDirs(kit, kZorazidKitType, { 0, 0, stop });
}

TEST(ZorazidKitListing, EachNamedSampleOnceInTextOrder)
{
    const zt::TempDir dir;
    // Six markers give three entries: the second kick.wav resolves to a path already listed, the
    // empty value names nothing, and the last one never closes its quote.
    const std::string kit = "<Kit>\n"
                            "<Sample file=\"kick.wav\"/><Sample file=\"snare.aif\"/>\n"
                            "<Sample file=\"kick.wav\"/>\n"
                            "<Sample file=\"../shared/hat.wav\"/>\n"
                            "<Sample file=\"\"/>\n"
                            "<Sample file=\"open";
    zt::writeFile(dir / "Drums.tqk1", kit);
    const SamplerObjectList list = listKit(dir / "Drums.tqk1");
    const std::string samples = (dir / "Drums samples").string() + "/";
    const struct {
        std::string path;
        std::string name;
        int32_t type;
        std::string attribute; // the text where the attribute begins
    } expected[] = {
        { samples + "kick.wav", "kick.wav", 198, "<Sample file=\"kick.wav\"/><Sample" },
        { samples + "snare.aif", "snare.aif", 199, "<Sample file=\"snare.aif\"" },
        { dir.path().parent_path().string() + "/shared/hat.wav", "hat.wav", 198, "<Sample file=\"../shared" },
    };
    // Stops the test on a wrong count, so that the loop below can't index past the three expected
    // rows.
    ASSERT_EQ(list.size(), 3u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(test::entryText(list[i]->path), expected[i].path) << i;
        EXPECT_EQ(test::entryText(list[i]->name), expected[i].name) << i;
        EXPECT_EQ(list[i]->typeCode, expected[i].type) << i;
        // find counts from 0 and the offset is 1-based and one further on, hence + 2. For kick.wav
        // the marker follows the six characters of the first line, so find gives 6 and the offset
        // is 8.
        EXPECT_EQ(list[i]->offset, int32_t(kit.find(expected[i].attribute)) + 2) << i;
        EXPECT_EQ(test::entryText(list[i]->reference), (dir / "Drums.tqk1").string()) << i;
        EXPECT_EQ(list[i]->hasContent, 0) << i;
        EXPECT_EQ(list[i]->isContainer, 0) << i;
        EXPECT_EQ(list[i]->size, 0) << i;
    }
    EXPECT_EQ(listKit(dir / "Drums.tqk1", 1).size(), 1u) << "the stop byte";
    zt::writeFile(dir / "empty.tqk1", std::string());
    // With an empty text the start position 1 is already past the end, so the search loop never
    // runs; a missing kit must give the same empty list.
    EXPECT_TRUE(listKit(dir / "empty.tqk1").empty());
    EXPECT_TRUE(listKit(dir / "missing.tqk1").empty());
}

} // namespace
} // namespace morvex

// The listing of files of "SOU1" chunks through SubDirs: the samples the
// chunk names, in the "waves" folder beside the file's folder.

#include "sampleimport/formats/asrx/asrx_listing.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/support/tests/listing_test_support.h"

#include "testsupport/test_support.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

TEST(SouFileListing, SamplesOfTheSouChunkInTheWavesFolder)
{
    const zt::TempDir dir;
    std::filesystem::create_directories(dir / "inst");
    std::filesystem::create_directories(dir / "waves");
    zt::writeFile(dir / "waves" / "SNARE.aif", std::string("x"));
    // An 8-byte chunk stepped over by its first value, then "SOU1" with two
    // entries (m) and three names (n).
    const std::vector<std::string> names = { "KICK.aif", "../../outside.aif", "SNARE.aif" };
    std::vector<uint8_t> bytes(8 + 33 + 52 * 2 + 54 * names.size(), 0);
    bytes[3] = 8;
    std::copy_n("SOU1", 4, bytes.begin() + 8);
    bytes[8 + 17] = 2;
    bytes[8 + 19] = static_cast<uint8_t>(names.size());
    for (std::size_t v = 0; v < names.size(); ++v) {
        const std::size_t at = 8 + 52 * 2 + 54 * v + 33;
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 54, uint8_t { ' ' });
        std::copy(names[v].begin(), names[v].end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    zt::writeFile(dir / "inst" / "kit.sou", bytes);

    // The name that leaves the folder is listed only when its file exists.
    const SamplerObjectList samples = listThroughSubDirs(dir / "inst" / "kit.sou", 220);
    ASSERT_THAT(std::vector<std::string>({ entryText(samples.at(0)->name), entryText(samples.at(1)->name) }),
        ElementsAre("KICK.aif", "SNARE.aif"));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(entryText(samples[0]->path), (dir / "waves" / "KICK.aif").string());
    EXPECT_EQ(samples[1]->typeCode, 199);
    EXPECT_EQ(samples[1]->isContainer, 1);
    EXPECT_EQ(listThroughSubDirs(dir / "inst" / "kit.sou", 220, { 0, 0, 1 }).size(), 1u);

    bytes[8] = 'X'; // no "SOU1": the walk steps over the file
    zt::writeFile(dir / "inst" / "none.sou", bytes);
    EXPECT_TRUE(listThroughSubDirs(dir / "inst" / "none.sou", 220).empty());
}

} // namespace
} // namespace morvex::test

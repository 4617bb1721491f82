// The HFS listing through SubDirs, over volumes that hfsutils wrote.

#include "sampleimport/formats/hfs/tests/hfs_images.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/support/tests/listing_test_support.h"

#include "testsupport/test_support.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// Each file on the volume gets these same 3000 bytes, so one pattern serves for every size and
// data check.
const std::vector<uint8_t> kHfsListingPiano = hfsPattern(3000, 1);

// Root: a folder with two samples, an AIFF, a text file, a SampleCell
// instrument and the Finder's folders.
class HfsListingVolume {
public:
    // Folders come first in the steps because hcopy needs ":Inst" to exist before files go into
    // it. ":TRASH" is in capitals, so the listing has to skip it whatever its case.
    HfsListingVolume()
    {
        std::vector<HfsStep> steps = { hfsFolder(":Inst"), hfsFolder(":TRASH"), hfsFolder(":Desktop Folder") };
        for (const auto& [name, type] : { std::pair { ":Piano.aif", "AIFF" }, std::pair { ":Notes", "TEXT" },
                 std::pair { ":Kit", "SCin" }, std::pair { ":Inst:Strings.wav", "WAVE" },
                 std::pair { ":Inst:Voice.aif", "AIFF" } })
            for (HfsStep& step : hfsFile(name, kHfsListingPiano, type))
                steps.push_back(std::move(step));
        failed = makeHfsImage(image(), 2048, "SOUNDS", steps);
    }
    std::filesystem::path image() const { return folder_.path() / "hfs.img"; }

    // The command that failed, or empty when the volume was made. A test must assert on it before
    // it trusts a listing, as the constructor itself reports nothing.
    std::string failed;

private:
    zt::TempDir folder_;
};

const HfsListingVolume& hfsListingVolume()
{
    // Built on the first call and kept until the program ends, so the hfsutils commands run once
    // however often a listing is asked for.
    static const std::unique_ptr<HfsListingVolume> made = std::make_unique<HfsListingVolume>();
    return *made;
}

// `levels` is the path below the image's braces, empty for the root.
SamplerObjectList listHfs(const std::u16string& levels, int32_t folder, int32_t count, uint8_t stop = 0)
{
    return listAsked({ u"{" + u16(hfsListingVolume().image()) + u"}" + levels, 0, 0, 0, folder, count }, stop);
}


TEST(HfsListing, FoldersAndAcceptedFilesOfAFolder)
{
    ASSERT_EQ(hfsListingVolume().failed, "");
    // "TEXT" is not read; the Finder's folders are never shown.
    const SamplerObjectList root = listHfs(u"", 0, 0);
    ASSERT_THAT(entryNames(root), ElementsAre("Inst", "Kit", "Piano.aif"));
    // Folder 0 asks for the root, yet its entries carry 2, the id HFS gives a root folder.
    for (const SamplerObjectPtr& e : root)
        EXPECT_EQ(e->part, 2);
    EXPECT_EQ(root[0]->typeCode, 29);
    EXPECT_EQ(root[0]->size, 2) << "its valence";
    EXPECT_EQ(root[1]->typeCode, 227);
    EXPECT_EQ(root[1]->hasContent, 1);
    EXPECT_EQ(root[2]->typeCode, 199);
    EXPECT_EQ(root[2]->hasContent, 0);
    EXPECT_EQ(root[2]->isContainer, 0);
    // The entry's size is one less than the fork's length: 2999 for 3000 bytes.
    EXPECT_EQ(root[2]->size, static_cast<int32_t>(kHfsListingPiano.size()) - 1);
    EXPECT_EQ(entryText(root[2]->path), utf8(u"{" + u16(hfsListingVolume().image()) + u"}\\Piano.aif"));

    // The data fork lies where the entry says.
    ByteArray data;
    // For a file, `offset` is a sector of the image, widened before the multiplication so that the
    // byte position can't overflow 32 bits.
    ASSERT_TRUE(LoadFile(u16(hfsListingVolume().image()), data, int64_t { root[2]->offset } * 512, 16));
    EXPECT_EQ(std::vector<uint8_t>(data.data(), data.data() + data.size()),
        std::vector<uint8_t>(kHfsListingPiano.begin(), kHfsListingPiano.begin() + 16));
    // With `stop` set, one entry comes back although the root has three to show.
    EXPECT_EQ(listHfs(u"", 0, 0, 1).size(), 1u);

    // A folder by its id; the walk ends after as many entries as asked.
    const SamplerObjectPtr& inst = root[0];
    // For a folder, `offset` is its catalog id and `size` its item count, which are what the next
    // listing takes as folder and count.
    const SamplerObjectList inside = listHfs(u"\\Inst", inst->offset, inst->size);
    ASSERT_THAT(entryNames(inside), ElementsAre("Strings.wav", "Voice.aif"));
    EXPECT_EQ(inside[0]->typeCode, 198);
    EXPECT_EQ(inside[0]->part, inst->offset);
    EXPECT_THAT(entryNames(listHfs(u"\\Inst", inst->offset, 1)), ElementsAre("Strings.wav"));
}

} // namespace
} // namespace morvex::test

// The Kurzweil listing through SubDirs: files laid out by the Kurzweil file
// builder, alone and on FAT disks that mkfs.fat and mtools made.

#include "sampleimport/formats/kurzweil/tests/fat_images.h"
#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/support/device_access.h"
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

// Programs and a sample in file order: GRAND, the sample, STRINGS.
struct KurzweilListingBank {
    // The builder is kept beside the built bytes because the tests ask it for object positions:
    // GRAND at 32 with 94 bytes, SAMPLE at 126 with 72, STRINGS at 198, the end at 292.
    KurzweilFileBuilder builder;
    KurzweilBytes bytes;
    KurzweilListingBank()
    {
        builder.program(1, { KurzweilLayerSpec {} }, "GRAND");
        KurzweilSampleHeaderSpec header;
        // The listed length comes from this 1000: the sample shows 500 when listed from a plain
        // file and 1000 when listed from a file on a disk.
        header.secondAddress = 1000;
        builder.sample(1, { header });
        builder.program(2, { KurzweilLayerSpec {} }, "STRINGS");
        bytes = builder.build();
    }
};

class KurzweilListingDisks {
public:
    KurzweilListingDisks()
    {
        // The same steps fill both disks, so their files lie apart by the second volume's offset
        // alone, 63 blocks; the label on the first takes a directory entry but no cluster.
        const std::vector<FatStep> steps = { fatCopy("MYBANK.KRZ", bank.bytes), fatFolder("BANKS"),
            fatCopy("BANKS/PIANO.K26", bank.bytes), fatCopy("README.TXT", fatPattern(100, 4)) };
        EXPECT_EQ(makeFatImage(path("disk.img"), { 10200, 2, 0, "KURZDISK" }, steps), "");
        // The family is told by the text after the jump.
        patchFatImage(path("disk.img"), 3, { 'K', 'M', 'S', 'I' });
        EXPECT_EQ(makeFatImage(path("insignia.img"), { 10200, 2, 63, "" }, steps), "");
        patchFatImage(path("insignia.img"), 2, { 'I', 'I', 'N', 'S', 'I', 'G', 'N', 'I', 'A' });
        patchFatImage(path("insignia.img"), 454, { 63, 0, 0, 0 });
        zt::writeFile(path("bank.krz"), bank.bytes);
    }
    std::filesystem::path path(const std::string& name) const { return folder_ / name; }

    KurzweilListingBank bank;

private:
    zt::TempDir folder_;
};

const KurzweilListingDisks& kurzweilListingDisks()
{
    static const std::unique_ptr<KurzweilListingDisks> made = std::make_unique<KurzweilListingDisks>();
    return *made;
}

// What a listed entry gives back to open it: path, type, part (the block of the directory that
// holds the entry) and offset (the entry's first block on a disk).
struct KurzweilAsk {
    std::u16string path;
    int32_t type = 0;
    int32_t part = 0;
    int32_t offset = 0;
};

// A stop of 1 ends the listing after its first entry; instrumentsOnly of 1 leaves the samples out.
SamplerObjectList listKurzweil(const KurzweilAsk& ask, uint8_t stop = 0, uint8_t instrumentsOnly = 0)
{
    return listAsked({ ask.path, ask.type, ask.part, 0, ask.offset }, stop, instrumentsOnly);
}

std::u16string kurzweilListingImage(const std::string& name, const std::u16string& levels = u"")
{
    return u"{" + u16(kurzweilListingDisks().path(name)) + u"}" + levels;
}


TEST(KurzweilListing, FileObjectsInFileOrder)
{
    const KurzweilListingDisks& d = kurzweilListingDisks();
    const std::u16string file = u16(d.path("bank.krz"));
    // Each of these codes lists the whole file the same way, even 241 and 245, the codes its
    // programs and samples are given.
    for (const int32_t type : { 212, 213, 214, 241, 245 }) {
        SCOPED_TRACE(type);
        const SamplerObjectList all = listKurzweil({ file, type });
        ASSERT_THAT(entryNames(all), ElementsAre("GRAND", "SAMPLE", "STRINGS"));
        EXPECT_EQ(all[0]->typeCode, 241);
        EXPECT_EQ(all[1]->typeCode, 245);
        EXPECT_EQ(all[2]->offset, d.bank.builder.object(2));
        // object(3) is one past the last object and so gives the end of the object area: 292 - 198
        // = 94 bytes, made of 28 of header, 65 of data and 1 of padding.
        EXPECT_EQ(all[2]->size, d.bank.builder.object(3) - d.bank.builder.object(2)) << "the program's length";
        EXPECT_EQ(all[1]->size, 500) << "the sample's length in words";
        EXPECT_EQ(entryText(all[1]->path), WideToUtf8(file));
        EXPECT_EQ(all[1]->hasContent, 0);
        EXPECT_EQ(all[1]->isContainer, 1);
    }
    EXPECT_THAT(entryNames(listKurzweil({ file, 212 }, 0, 1)), ElementsAre("GRAND", "STRINGS"));
    EXPECT_EQ(listKurzweil({ file, 212 }, 1).size(), 1u);

    // A stored length of 0 ends the walk after the first object.
    const zt::TempDir dir;
    KurzweilBytes stuck = d.bank.bytes;
    // These bytes are the first object's length, the step to the next one; with 0 a walk that went
    // on would come back to GRAND for ever.
    for (std::size_t i = 32; i < 36; ++i)
        stuck[i] = 0;
    zt::writeFile(dir / "stuck.krz", stuck);
    EXPECT_THAT(entryNames(listKurzweil({ u16(dir / "stuck.krz"), 212 })), ElementsAre("GRAND"));
}

TEST(KurzweilListing, DiskFoldersFilesAndTheObjectsOfAFile)
{
    // Root directory 81 blocks in, 2 blocks per cluster (mkfs.fat's layout
    // for this size).
    const int32_t root = 81;
    const SamplerObjectList top = listKurzweil({ kurzweilListingImage("disk.img") });
    ASSERT_THAT(entryNames(top), ElementsAre("MYBANK.krz", "BANKS")) << "no label, no \".TXT\"";
    EXPECT_EQ(top[0]->typeCode, 212);
    EXPECT_EQ(top[0]->size, static_cast<int32_t>(kurzweilListingDisks().bank.bytes.size()));
    EXPECT_EQ(top[0]->hasContent, 0);
    EXPECT_EQ(top[1]->typeCode, 29);
    EXPECT_EQ(top[1]->size, 1024) << "a folder: one cluster";
    EXPECT_EQ(top[1]->part, root);
    EXPECT_EQ(entryText(top[1]->path), utf8(kurzweilListingImage("disk.img", u"\\BANKS")));
    EXPECT_EQ(entryText(top[1]->reference), "BANKS");
    // The data area starts 32 blocks after the root directory, so a file starts an even number of
    // blocks into it.
    EXPECT_EQ((top[0]->offset - root - 32) % 2, 0);

    // A folder is opened with the part and offset its own entry gave; its files then name that
    // offset as their part.
    const SamplerObjectList banks = listKurzweil({ kurzweilListingImage("disk.img", u"\\BANKS"), 29, root, top[1]->offset });
    ASSERT_THAT(entryNames(banks), ElementsAre("PIANO.k26"));
    EXPECT_EQ(banks[0]->part, top[1]->offset);

    // Programs first, then samples.
    const SamplerObjectList objects
        = listKurzweil({ kurzweilListingImage("disk.img", u"\\MYBANK.krz"), 212, root, top[0]->offset });
    ASSERT_THAT(entryNames(objects), ElementsAre("GRAND", "STRINGS", "SAMPLE"));
    EXPECT_EQ(objects[0]->typeCode, 241);
    EXPECT_EQ(objects[2]->typeCode, 245);
    EXPECT_EQ(objects[2]->size, 1000);
    // For an object inside a file on a disk, volume holds the file's first block, since offset is
    // now the object's position in the file, 198 for STRINGS.
    EXPECT_EQ(objects[1]->volume, top[0]->offset);
    EXPECT_EQ(objects[1]->part, root);
    EXPECT_EQ(objects[1]->offset, kurzweilListingDisks().bank.builder.object(2));
    EXPECT_THAT(entryNames(listKurzweil({ kurzweilListingImage("disk.img", u"\\MYBANK.krz"), 212, root, top[0]->offset }, 1)),
        ElementsAre("GRAND"));
    EXPECT_EQ(listKurzweil({ kurzweilListingImage("disk.img") }, 1).size(), 1u);

    // The volume behind a partition table that names its start at 454.
    const SamplerObjectList moved = listKurzweil({ kurzweilListingImage("insignia.img") });
    ASSERT_THAT(entryNames(moved), ElementsAre("MYBANK.krz", "BANKS"));
    // 63 + 81 = 144: blocks are counted from the start of the image, not of the volume.
    EXPECT_EQ(moved[1]->part, 63 + root);
    EXPECT_EQ(moved[0]->offset, top[0]->offset + 63);
}

} // namespace
} // namespace morvex::test

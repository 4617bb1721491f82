// The MPC listing through SubDirs: FAT disks made by mkfs.fat and mtools,
// a partition table, and MPC1000 and MPC2000 program files beside their
// samples.

#include "sampleimport/formats/kurzweil/kurzweil_disk.h"
#include "sampleimport/formats/kurzweil/tests/fat_images.h"
#include "sampleimport/formats/mpc/tests/mpc_builder.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_types.h"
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

// A disk with programs and sounds in its root, the same volume behind a
// 64-block gap that a partition table names, a bare partition table, and
// program files in a folder.
class MpcListingMedia {
public:
    // Builds four test subjects in one temporary folder: mpc.img, parted.img, table.img and the
    // folder "files". Its EXPECTs report to the test that first calls mpcListingMedia, while a
    // later test just finds the broken media.
    MpcListingMedia()
    {
        // Programs and sounds are interleaved so that the listing has to sort them, and README.TXT
        // has to drop out. "kick" and "KICK" name the same sound in two cases, and NONE has no
        // file on the disk.
        const std::vector<FatStep> steps = { fatCopy("PROG.PGM", mpcProgram({ "kick", "SNARE", "KICK", "NONE" }, "PROG")),
            fatCopy("KICK.SND", fatPattern(700, 1)), fatCopy("SNARE.SND", fatPattern(900, 2)),
            fatCopy("OTHER.PGM", mpcProgram({ "SNARE" })), fatCopy("README.TXT", fatPattern(10, 3)) };
        for (const int offset : { 0, 64 }) {
            const std::filesystem::path image = path(offset ? "parted.img" : "mpc.img");
            EXPECT_EQ(makeFatImage(image, { 10200, 2, offset, "" }, steps), "");
            FatVolume volume;
            EXPECT_EQ(ReadFatVolume(u16(image), offset, volume), 2);
            // The block counts from the start of the image even for the volume at block 64: the
            // patch below multiplies it by 512 without adding the offset.
            root[offset ? 1 : 0] = volume.rootDirectory;
            // mtools keeps times where MPC disks keep the second half of
            // a name.
            for (std::size_t e = 0; e < steps.size(); ++e)
                patchFatImage(image, static_cast<std::size_t>(volume.rootDirectory) * 512 + 32 * e + 12, MpcBytes(8, ' '));
            // Ten bytes, 0 to 9, so in mpc.img the FAT parameters from byte 11 on survive. In
            // parted.img they land in the gap before the volume.
            patchFatImage(image, 0, { 0xEB, 0x3C, 0x90, 'M', 'P', 'C', '2', '0', '0', '0' });
        }
        // The start block is a little-endian number at byte 64 and has to equal the offset given
        // to makeFatImage, here 64.
        patchFatImage(path("parted.img"), 64, { 64, 0, 0, 0 });
        MpcBytes table(1024, 0);
        table[0] = 0xEB;
        mpcText(table, 3, "MPC2000", 7);
        // Two starts, four bytes apart: 1 at byte 64, and 2000 at byte 68 as 0xD0, 0x07. The zeros
        // behind them name no further partition.
        table[64] = 1;
        table[68] = 2000 & 0xFF;
        table[69] = 2000 >> 8;
        zt::writeFile(path("table.img"), table);

        std::filesystem::create_directories(path("files"));
        zt::writeFile(path("files/kit.pgm"), mpcProgram({ "KICK", "SNARE", "KICK", "HAT", "../OUT", "TOM" }));
        zt::writeFile(path("files/KICK.wav"), fatPattern(44, 4));
        zt::writeFile(path("files/SNARE.snd"), fatPattern(55, 5));
        zt::writeFile(path("files/TOM.wav"), fatPattern(66, 6));
        // A 24-byte head and 64 pads of 164 bytes, whose layers lie 24 bytes apart. Pad 0 names
        // KICK and then sixteen spaces; pad 3 names KICK again in its third layer, at 24 + 492 +
        // 48 = 564. The other names stay zero and must not be listed.
        MpcBytes mpc1000(24 + 164 * 64, 0);
        mpc1000[0] = 4;
        mpc1000[1] = 42;
        mpcText(mpc1000, 24, "KICK", 4);
        mpcText(mpc1000, 24 + 24, std::string(16, ' '), 16);
        mpcText(mpc1000, 24 + 164 * 3 + 48, "KICK", 4);
        zt::writeFile(path("files/mpc1k.pgm"), mpc1000);
    }
    std::filesystem::path path(const std::string& name) const { return folder_ / name; }

    int32_t root[2] = { 0, 0 };

private:
    zt::TempDir folder_;
};

const MpcListingMedia& mpcListingMedia()
{
    // Made on first use and shared by the tests of this file, which therefore must not change the
    // media.
    static const std::unique_ptr<MpcListingMedia> made = std::make_unique<MpcListingMedia>();
    return *made;
}

struct MpcAsk {
    std::u16string path;
    int32_t type = 0;
    int32_t part = 0;
    int32_t offset = 0;
    int32_t size = 0;
};

// A non-zero `stop` ends a disk or program listing after its first entry; a partition table
// ignores it.
SamplerObjectList listMpc(const MpcAsk& ask, uint8_t stop = 0)
{
    return listAsked({ ask.path, ask.type, ask.part, 0, ask.offset, ask.size }, stop);
}

// The braces mark the path as an image to be read as a device; `levels` continues the path inside
// it, each level behind a backslash.
std::u16string mpcListingImage(const std::string& name, const std::u16string& levels = u"")
{
    return u"{" + u16(mpcListingMedia().path(name)) + u"}" + levels;
}


TEST(MpcListing, DiskProgramsBeforeSoundsAndTheSoundsOfAProgram)
{
    struct Disk {
        const char* image;
        int32_t type;
        int32_t offset;
        int32_t root;
    };
    const MpcListingMedia& m = mpcListingMedia();
    for (const Disk& d : { Disk { "mpc.img", 0, 0, m.root[0] }, Disk { "parted.img", 326, 64, m.root[1] } }) {
        SCOPED_TRACE(d.image);
        const SamplerObjectList root = listMpc({ mpcListingImage(d.image), d.type, 0, d.offset });
        ASSERT_THAT(entryNames(root), ElementsAre("PROG.pgm", "OTHER.pgm", "KICK.snd", "SNARE.snd"));
        // Entries of a partition carry its start block as their part, those of a bare disk the
        // block of the root directory.
        const int32_t parent = d.type == 326 ? d.offset : d.root;
        EXPECT_EQ(root[0]->typeCode, 239);
        EXPECT_EQ(root[0]->part, parent);
        EXPECT_EQ(root[0]->isContainer, 1);
        EXPECT_EQ(root[2]->typeCode, 240);
        EXPECT_EQ(root[2]->size, 700);
        EXPECT_EQ(root[2]->isContainer, 0);
        // The data area starts 32 blocks behind the root directory and a cluster is two blocks, so
        // a sound that starts on a cluster lies at an even distance.
        EXPECT_EQ((root[2]->offset - d.root - 32) % 2, 0);
        EXPECT_EQ(listMpc({ mpcListingImage(d.image), d.type, 0, d.offset }, 1).size(), 1u);

        // Each sound once; one that the disk lacks keeps offset 0.
        const SamplerObjectPtr& prog = root[0];
        const SamplerObjectList sounds
            = listMpc({ mpcListingImage(d.image, u"\\PROG.pgm"), 239, prog->part, prog->offset, prog->size });
        ASSERT_THAT(entryNames(sounds), ElementsAre("KICK.snd", "SNARE.snd", "NONE.snd"));
        EXPECT_EQ(sounds[0]->offset, root[2]->offset);
        EXPECT_EQ(sounds[1]->offset, root[3]->offset);
        EXPECT_EQ(sounds[2]->offset, 0);
        // Slots count the program's names before duplicates are dropped: kick 0, SNARE 1, KICK 2,
        // NONE 3. So the third entry listed still says 3.
        EXPECT_EQ(sounds[2]->part, 3) << "the slot";
        EXPECT_EQ(sounds[1]->typeCode, 240);
    }
}

TEST(MpcListing, PartitionTableListsEveryStartWithoutAStop)
{
    const SamplerObjectList parts = listMpc({ mpcListingImage("table.img"), 8 }, 1);
    ASSERT_THAT(entryNames(parts), ElementsAre("Partition A", "Partition B"));
    EXPECT_EQ(parts[0]->offset, 1);
    EXPECT_EQ(parts[1]->offset, 2000);
    EXPECT_EQ(parts[1]->typeCode, 326);
    EXPECT_EQ(entryText(parts[1]->path), utf8(mpcListingImage("table.img", u"\\Partition B")));
}

TEST(MpcListing, ProgramFilesListTheirSampleFilesOnce)
{
    const MpcListingMedia& m = mpcListingMedia();
    // HAT exists nowhere: it takes the extension chosen before it; "../OUT"
    // leaves the folder and does not exist.
    const SamplerObjectList kit = listMpc({ u16(m.path("files/kit.pgm")), 239 });
    // Six names give four entries: the second KICK is a duplicate and "../OUT" is dropped, whereas
    // the missing HAT stays with size 0. HAT follows SNARE.snd and so becomes ".snd".
    ASSERT_THAT(entryNames(kit), ElementsAre("KICK.wav", "SNARE.snd", "HAT.snd", "TOM.wav"));
    EXPECT_EQ(kit[0]->typeCode, 198);
    EXPECT_EQ(kit[1]->typeCode, GetTypeFromExtension(u".snd"));
    EXPECT_EQ(kit[1]->size, 55);
    EXPECT_EQ(kit[2]->size, 0);
    EXPECT_EQ(entryText(kit[3]->path), m.path("files/TOM.wav").string());
    EXPECT_EQ(kit[0]->isContainer, 0);
    EXPECT_EQ(listMpc({ u16(m.path("files/kit.pgm")), 239 }, 1).size(), 1u);

    const SamplerObjectList pads = listMpc({ u16(m.path("files/mpc1k.pgm")), 239 });
    // A name of sixteen spaces counts as a name, unlike one of zero bytes, and takes ".wav" from
    // the KICK before it.
    ASSERT_THAT(entryNames(pads), ElementsAre("KICK.wav", std::string(16, ' ') + ".wav"));
    EXPECT_EQ(pads[0]->size, 44);
    EXPECT_EQ(entryText(pads[0]->path), m.path("files/KICK.wav").string());
}

} // namespace
} // namespace morvex::test

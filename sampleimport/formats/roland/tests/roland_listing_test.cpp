// The Roland listing through SubDirs: S-7x disks written by
// data/roland_builder.py (large and sound-disk layouts), S-50 sound disks
// and ".rol", ".out" and ".svd" files laid out here.

#include "sampleimport/formats/kurzweil/tests/fat_images.h"
#include "sampleimport/formats/roland/roland_disk.h"
#include "sampleimport/formats/roland/tests/roland_images.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/tests/listing_test_support.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// The numbers are chosen so that shared references show: partials 0 and 1 both name sample 1,
// PATCH X names partial 0 twice, and PERF A names patch 0 twice. A change here moves the name
// lists and offsets that the S-7x tests check.
constexpr const char* kRolandListingJobs = R"([
 {"out": "s7x.img", "layout": "large", "name": "MY DISK",
  "volumes": [{"n": 0, "name": "VOL", "slots": [1, 65535, 0]}],
  "performances": [{"n": 0, "name": "PERF A", "parts": [0, 0, 1]}, {"n": 1, "name": "PERF B", "parts": [1]}],
  "patches": [{"n": 0, "name": "PATCH X", "keys": [0, 0, 1]}, {"n": 1, "name": "PATCH Y", "keys": [1]}],
  "partials": [{"n": 0, "name": "PART 0", "samples": [0, 1]}, {"n": 1, "name": "PART 1", "samples": [1, 2]}],
  "samples": [{"n": 0, "name": "SAMP 0", "clusters": [2], "seed": 1},
              {"n": 1, "name": "SAMP 1", "clusters": [3, 4], "seed": 2},
              {"n": 2, "name": "SAMP 2", "clusters": [5], "seed": 3}]},
 {"out": "sound.img", "layout": "head", "byte256": 5, "counts": [0, 0, 0, 12], "block23": [68, 0]}
])";

// Writes no terminator and does not grow the vector, so the text must fit at `at`. The bytes
// behind the text keep their value.
void rolandListingPut(std::vector<uint8_t>& bytes, std::size_t at, const std::string& text)
{
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

class RolandListingMedia {
public:
    // The initializer builds the two disks before the body runs, so there are files to patch.
    RolandListingMedia() : images(kRolandListingJobs)
    {
        // The S-7x family is told by "S770" at byte 4.
        for (const char* image : { "s7x.img", "sound.img" })
            patchFatImage(images.path(image), 4, { 'S', '7', '7', '0' });
        // Twelve named entries in the sound disk's sample list (block 23).
        for (int n = 0; n < 12; ++n) {
            std::vector<uint8_t> entry(32, 0);
            rolandListingPut(entry, 0, "SOUND " + std::to_string(n));
            entry[16] = 'D';
            // 0x2E00 is 23 × 512, and twelve entries of 32 bytes take 384 bytes, so the list stays
            // within its block.
            patchFatImage(images.path("sound.img"), 0x2E00 + 32 * static_cast<std::size_t>(n), entry);
        }

        // An S-50 disk with a sound directory at block 4 naming the name
        // block at block 10; another without a directory (names at 126).
        std::vector<uint8_t> s50(40 * 512, 0);
        // Text put at byte 2 has its "S-50" at byte 9, while byte 4 reads "LAND". The 256-byte
        // name stride checked below depends on this.
        rolandListingPut(s50, 2, "ROLAND S-50");
        rolandListingPut(s50, 32, "Sound Directory");
        s50[32 + 19] = 4;
        s50[32 + 23] = 1;
        // The block is 0xFF except for one zeroed 64-byte entry, which gets the name, so the
        // listing finds a single directory.
        std::fill(s50.begin() + 4 * 512, s50.begin() + 5 * 512, uint8_t { 0xFF });
        std::fill(s50.begin() + 4 * 512, s50.begin() + 4 * 512 + 64, uint8_t { 0 });
        rolandListingPut(s50, 4 * 512, "DIR ONE");
        // This block number comes back as the offset of the "DIR ONE" entry and is passed on to
        // list its names.
        s50[4 * 512 + 51] = 10;
        rolandListingPut(s50, 10 * 512, "TONE A");
        rolandListingPut(s50, 10 * 512 + 256, "TONE B");
        // All 32 records of the block are first marked as not in use. A zero byte 13 would not do
        // that: "SAMPL 3" has 0 there and is listed.
        for (std::size_t k = 0; k < 32; ++k)
            s50[27 * 512 + 16 * k + 13] = 2;
        // Records 0 and 2 are in use with an unused one between them, so a listing that stopped at
        // the first gap would lose "SAMPL 3".
        const struct {
            std::size_t k;
            const char* name;
            uint8_t high, low, length;
        } tones[] = { { 0, "SAMPL 1", 1, 5, 3 }, { 2, "SAMPL 3", 0, 2, 1 } };
        for (const auto& t : tones) {
            const std::size_t at = 27 * 512 + 16 * t.k;
            rolandListingPut(s50, at, t.name);
            s50[at + 13] = t.high;
            s50[at + 14] = t.low;
            s50[at + 15] = t.length;
        }
        zt::writeFile(images.path("s50.img"), s50);
        std::vector<uint8_t> s550(140 * 512, 0);
        rolandListingPut(s550, 2, "ROLAND S-550");
        // The name slot at the start of block 126 stays blank and the only name follows 512 bytes
        // later, so the listing has to pass over an empty slot.
        rolandListingPut(s550, 126 * 512 + 512, "AT 512");
        zt::writeFile(images.path("s550.img"), s550);

        std::vector<uint8_t> rol(512, 0);
        rolandListingPut(rol, 0, "TOP PATCH");
        // The three files differ only in byte 16, which decides the result: 'B' lists as type 62,
        // 'A' as 61 and 'C' as nothing.
        for (const char kind : { 'B', 'A', 'C' }) {
            rol[16] = static_cast<uint8_t>(kind);
            zt::writeFile(images.path(std::string("top") + kind + ".rol"), rol);
        }
        zt::writeFile(images.path("song.out"), std::string("x"));
        zt::writeFile(images.path("set.svd"), std::vector<uint8_t>(70000, 'A'));
    }

    RolandImages images;
};

// Built on the first call and shared by the tests of this program, so the Python builder runs
// once. Tests must leave the files as they are, and a failed build is reported in whichever test
// asks first.
const RolandListingMedia& rolandListingMedia()
{
    static const std::unique_ptr<RolandListingMedia> made = std::make_unique<RolandListingMedia>();
    return *made;
}

// The zero defaults let a test name only the leading fields: a path alone asks for the root, a
// path and 69 for all samples.
struct RolandAsk {
    std::u16string path;
    int32_t type = 0;
    int32_t part = 0;
    int32_t offset = 0;
};

// A nonzero `stop` ends the listing early, but not always after one entry: the root still gives
// two of its three folders, the sample list one sample.
SamplerObjectList listRoland(const RolandAsk& ask, uint8_t stop = 0)
{
    return listAsked({ ask.path, ask.type, ask.part, 0, ask.offset }, stop);
}

std::u16string rolandDisk(const std::string& name) { return rolandListingMedia().images.image(name); }


constexpr int32_t kRolandListingSampleParams = 4780 * 512;

TEST(RolandListing, S7xFoldersAndTheirLists)
{
    const SamplerObjectList root = listRoland({ rolandDisk("s7x.img") });
    ASSERT_THAT(entryNames(root), ElementsAre("Performances", "Patches", "Samples"));
    EXPECT_EQ(root[0]->typeCode, 66);
    EXPECT_EQ(root[1]->offset, 2732 * 512);
    EXPECT_EQ(root[2]->hasContent, 0);
    EXPECT_THAT(entryNames(listRoland({ rolandDisk("s7x.img") }, 1)), ElementsAre("Performances", "Patches"));

    const SamplerObjectList samples = listRoland({ rolandDisk("s7x.img"), 69 });
    ASSERT_THAT(entryNames(samples), ElementsAre("SAMP 0", "SAMP 1", "SAMP 2"));
    EXPECT_EQ(samples[2]->offset, kRolandListingSampleParams + 2 * 48);
    // SAMP 1 is built from clusters 3 and 4, hence two clusters of 9216 bytes, 18,432 in all.
    EXPECT_EQ(samples[1]->size, 2 * 9216);
    EXPECT_EQ(samples[1]->typeCode, 64);
    EXPECT_EQ(samples[1]->isContainer, 0);
    EXPECT_EQ(listRoland({ rolandDisk("s7x.img"), 69 }, 1).size(), 1u);
    EXPECT_THAT(entryNames(listRoland({ rolandDisk("s7x.img"), 66 })), ElementsAre("PERF A", "PERF B"));
    const SamplerObjectList volumes = listRoland({ rolandDisk("s7x.img"), 65 });
    ASSERT_THAT(entryNames(volumes), ElementsAre("VOL"));
    EXPECT_EQ(volumes[0]->offset, 2156 * 512);

    // The sound-disk layout: ten 48-byte records and 32 spare bytes a block.
    const SamplerObjectList sounds = listRoland({ rolandDisk("sound.img"), 69 });
    ASSERT_EQ(sounds.size(), 12u);
    const int32_t soundParams = 0x18E00;
    EXPECT_EQ(sounds[9]->offset, soundParams + 9 * 48);
    // Ten records fill 480 bytes, and the 32 spare bytes bring record 10 to the start of the next
    // block. Record 11 has the same single skip behind it.
    EXPECT_EQ(sounds[10]->offset, soundParams + 10 * 48 + 32);
    EXPECT_EQ(sounds[11]->offset, soundParams + 11 * 48 + 32);
}

TEST(RolandListing, S7xVolumesPerformancesPatchesAndPartials)
{
    const int32_t performance0 = 2220 * 512;
    // 0xFFFF is an empty slot; slots name performances 1 and 0.
    const SamplerObjectList volume = listRoland({ rolandDisk("s7x.img"), 60, 0, 2156 * 512 });
    ASSERT_THAT(entryNames(volume), ElementsAre("PERF B", "PERF A"));
    EXPECT_EQ(volume[0]->offset, performance0 + 512);
    // `part` carries the offset of the parent record that was asked for, here the volume and
    // further down the performance.
    EXPECT_EQ(volume[0]->part, 2156 * 512);
    EXPECT_EQ(volume[0]->typeCode, 61);

    // A patch used twice is listed twice; each partial's samples once.
    const SamplerObjectList perf = listRoland({ rolandDisk("s7x.img"), 61, 0, performance0 });
    // SAMP 1 is reached through partials 0 and 1 but appears once. The second PATCH X and PATCH Y
    // lead only to samples already listed, so they add just their own names.
    ASSERT_THAT(entryNames(perf), ElementsAre("PATCH X", "SAMP 0", "SAMP 1", "SAMP 2", "PATCH X", "PATCH Y"));
    EXPECT_EQ(perf[0]->typeCode, 62);
    EXPECT_EQ(perf[0]->part, performance0);
    EXPECT_EQ(perf[5]->offset, 2732 * 512 + 512);
    EXPECT_EQ(perf[3]->typeCode, 64);
    EXPECT_EQ(perf[3]->offset, kRolandListingSampleParams + 2 * 48);
    EXPECT_EQ(perf[3]->hasContent, 1);
    EXPECT_EQ(perf[3]->isContainer, 0);
    EXPECT_EQ(listRoland({ rolandDisk("s7x.img"), 61, 0, performance0 }, 1).size(), 1u);

    // Patch records are 512 bytes apart, so this is patch 1, whose one partial names samples 1 and
    // 2.
    EXPECT_THAT(entryNames(listRoland({ rolandDisk("s7x.img"), 62, 0, 2732 * 512 + 512 })), ElementsAre("SAMP 1", "SAMP 2"));
    EXPECT_THAT(entryNames(listRoland({ rolandDisk("s7x.img"), 63, 0, 3756 * 512 })), ElementsAre("SAMP 0", "SAMP 1"));
}

TEST(RolandListing, S50SoundDirectoryNamesAndSamples)
{
    const SamplerObjectList directory = listRoland({ rolandDisk("s50.img") });
    ASSERT_THAT(entryNames(directory), ElementsAre("DIR ONE"));
    EXPECT_EQ(directory[0]->typeCode, 265);
    // This offset is a block number, whereas the offsets of the S-7x entries above count bytes.
    EXPECT_EQ(directory[0]->offset, 10);

    // A stride of 256 on a disk that does not read "S-50" at byte 4.
    const SamplerObjectList names = listRoland({ rolandDisk("s50.img") + u"\\DIR ONE", 265, 0, 10 });
    ASSERT_THAT(entryNames(names), ElementsAre("TONE A", "TONE B"));
    EXPECT_EQ(names[1]->offset, 256);
    // The block now travels in `part`, and `offset` is the byte distance of the name within it.
    EXPECT_EQ(names[1]->part, 10);
    EXPECT_EQ(names[1]->typeCode, 517);

    // Records with byte 13 of 2 or more are not in use.
    const SamplerObjectList tones = listRoland({ rolandDisk("s50.img") + u"\\DIR ONE\\TONE A", 517, 10, 0 });
    ASSERT_THAT(entryNames(tones), ElementsAre("SAMPL 1", "SAMPL 3"));
    EXPECT_EQ(tones[0]->typeCode, 518);
    // 8704 is 17 × 512: counted from block 10 it reaches block 27, where the records were laid
    // out. The second entry is record 2, 2 × 16 bytes further on.
    EXPECT_EQ(tones[0]->volume, 8704);
    EXPECT_EQ(tones[1]->volume, 8704 + 32);
    // Record 0 holds 1, 5 and 3 in bytes 13 to 15: the 1 gives 18, the 5 is added as it is, and
    // block 10 is the base, so 33. The size is 3 × 18 = 54.
    EXPECT_EQ(tones[0]->offset, 18 + 5 + 10);
    EXPECT_EQ(tones[0]->size, 54);

    const SamplerObjectList bare = listRoland({ rolandDisk("s550.img") });
    ASSERT_THAT(entryNames(bare), ElementsAre("AT 512"));
    EXPECT_EQ(bare[0]->part, 126);
}

TEST(RolandListing, RolOutAndSvdFiles)
{
    const RolandImages& images = rolandListingMedia().images;
    const SamplerObjectList patch = listRoland({ u16(images.path("topB.rol")), 211 });
    ASSERT_THAT(entryNames(patch), ElementsAre("TOP PATCH"));
    EXPECT_EQ(patch[0]->typeCode, 62);
    EXPECT_EQ(entryText(patch[0]->path), images.path("topB.rol").string());
    EXPECT_EQ(patch[0]->reference, nullptr);
    EXPECT_EQ(listRoland({ u16(images.path("topA.rol")), 211 })[0]->typeCode, 61);
    EXPECT_TRUE(listRoland({ u16(images.path("topC.rol")), 211 }).empty());

    const SamplerObjectList out = listRoland({ u16(images.path("song.out")), 264 });
    // The name is the file name without its extension. The file holds a single "x", so no content
    // is needed for the entry.
    ASSERT_THAT(entryNames(out), ElementsAre("song"));
    EXPECT_EQ(out[0]->typeCode, 0);
    EXPECT_EQ(out[0]->hasContent, 0);
    EXPECT_TRUE(listRoland({ u16(images.path("set.svd")), 237 }).empty()) << "record names are not read";
}

} // namespace
} // namespace morvex::test

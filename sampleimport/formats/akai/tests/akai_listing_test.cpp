// The Akai listing through SubDirs: a disk image and Akai files written by
// data/akai_builder.py, level by level as the import browser and the disk
// walkers ask.

#include "sampleimport/formats/akai/akai_disk.h"
#include "sampleimport/formats/akai/tests/akai_test_support.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/tests/listing_test_support.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// Partition A: an S3000 volume (two samples, a program naming them and one
// missing sample, a multi), a volume of kind 0, one whose start is 0 and an
// S1000 volume whose program names a sample stored as an S3000 one.
// Partition B carries a valid volume list but no ";4@AENJ".
constexpr const char* kAkaiListingJobs = R"([
 {"kind": "disk", "out": "disk.img", "sizes": [256, 128, 128], "partitions": {
  "0": {"volumes": [
    {"name": "VOL S3", "kind": 3, "dir": 3, "entries": [
      {"name": "PIANO", "type": 243, "blocks": [5], "sample": {"frames": 100, "seed": 1}},
      {"name": "BASS", "type": 243, "blocks": [6], "sample": {"frames": 200, "seed": 2}},
      {"name": "PROG", "type": 240, "blocks": [7], "program": {"keygroups": [
         [36, 52, ["PIANO", "BASS", "PIANO"]], [53, 60, ["MISSING", "BASS"]]]}},
      {"name": "MULTI", "type": 237, "blocks": [8], "multi": {"parts": ["PROG", "NOPE", "PROG"]}}]},
    {"name": "NO KIND", "kind": 0, "dir": 10},
    {"name": "NO START", "kind": 3, "dir": 12, "start": 0},
    {"name": "VOL S1", "kind": 1, "dir": 14, "entries": [
      {"name": "OLDPROG", "type": 112, "blocks": [16], "program": {"s1000": true, "keygroups": [[0, 127, ["CHOIR"]]]}},
      {"name": "CHOIR", "type": 243, "blocks": [17], "sample": {"frames": 50, "seed": 3}}]}]},
  "1": {"mark": false, "volumes": [{"name": "HIDDEN", "kind": 3, "dir": 3}]}}},
 {"kind": "akp", "out": "kit.akp", "keygroups": [["HIT", "HIT", "GONE", "GONE"], ["SNARE", "HIT"]]},
 {"kind": "wav", "out": "HIT.wav", "frames": 10},
 {"kind": "wav", "out": "SNARE.wav", "frames": 33},
 {"kind": "akp", "out": "PA.akp", "keygroups": [["HIT"]]},
 {"kind": "akp", "out": "PB.akp", "keygroups": [["SNARE"]]},
 {"kind": "akm", "out": "set.akm", "parts": ["PA", "PB", "PA", "NONE", ""]},
 {"kind": "volume", "out": "vol.ak1", "entries": [
   {"name": "S ONE", "type": 115, "sample": {"frames": 10, "s1000": true}},
   {"name": "PROG", "type": 240, "program": {"keygroups": [[0, 127, ["S TWO", "ELSEWHERE", "S TWO"]]]}},
   {"name": "MULTI", "type": 237, "hex": "00"},
   {"name": "S TWO", "type": 243, "sample": {"frames": 20}}]},
 {"kind": "program", "out": "loose.p", "name": "LOOSE", "keygroups": [[0, 127, ["KICK", "SNARE", "HAT", "KICK"]]]},
 {"kind": "wav", "out": "KICK.wav", "frames": 12},
 {"kind": "sample", "out": "SNARE.s", "name": "SNARE", "frames": 12}
])";

// The first member is the path below the image file and the rest are copied unchanged into the
// request. The tests fill it by position, so the member order matters: in { levels, 33, 0, 0,
// kVolS3 } the last value is the offset, while in { levels, 34, 0, kVolS3, 7 * 16 } it is the
// volume and 7 * 16 is the offset.
struct DiskRequest {
    std::u16string levels;
    int32_t type = 0;
    int32_t part = 0;
    int32_t volume = 0;
    int32_t offset = 0;
    int32_t size = 0;
};

class AkaiListing : public ::testing::Test {
protected:
    static const AkaiFixtures& fixtures() { return sharedFixtures(kAkaiListingJobs); }
    void SetUp() override { ResetOffsetImagesForTests(); }

    static SamplerObjectList list(const std::u16string& path, const DiskRequest& r, uint8_t stop = 0)
    {
        // This runs on every call, so it has to bear being repeated within one test.
        InstallBuiltInListings();
        SamplerObjectPtr request = NewListingEntry(u"request", path);
        request->typeCode = r.type;
        request->part = r.part;
        request->volume = r.volume;
        request->offset = r.offset;
        request->size = r.size;
        // The stop byte already has its value when the listing starts, so a test with stop = 1
        // sees what a level gives when asked to end from the outset.
        const uint8_t all = 0;
        return SubDirs(*request, &all, &stop, nullptr);
    }
    static SamplerObjectList disk(const DiskRequest& r, uint8_t stop = 0)
    {
        return list(fixtures().imagePath("disk.img", r.levels), r, stop);
    }
    // The request is taken by value, so setting the type leaves the caller's copy alone; its
    // offset and size still pass through, which the program inside a volume file needs.
    static SamplerObjectList file(const std::string& name, int32_t type, uint8_t stop = 0, DiskRequest r = {})
    {
        r.type = type;
        return list(fixtures().wide(name), r, stop);
    }
};


// Keeps the order of the listing, so the types can be matched position by position with the names.
std::vector<int32_t> listedTypes(const SamplerObjectList& list)
{
    std::vector<int32_t> out;
    for (const SamplerObjectPtr& item : list)
        out.push_back(item->typeCode);
    return out;
}

// Positions on a disk count sectors, 16 to a block: the directory at block 3 starts at sector 48,
// the one at block 14 at sector 224. Both must follow the "dir" values of the job text.
constexpr int32_t kVolS3 = 3 * 16;
constexpr int32_t kVolS1 = 14 * 16;

TEST_F(AkaiListing, DiskLevelsFromPartitionsToSamples)
{
    const SamplerObjectList partitions = disk({});
    ASSERT_THAT(entryNames(partitions), ElementsAre("Partition A", "Partition B", "Partition C"));
    // Partitions lie one after another: B starts after A's 256 blocks, at sector 4096, and C after
    // 256 + 128 = 384 blocks, at sector 6144.
    EXPECT_EQ(partitions[1]->offset, 256 * 16);
    EXPECT_EQ(partitions[2]->offset, 384 * 16);
    EXPECT_EQ(partitions[0]->typeCode, 32);
    EXPECT_EQ(entryText(partitions[0]->reference), "Partition A");
    EXPECT_EQ(entryText(partitions[0]->path), utf8(fixtures().imagePath("disk.img", u"\\Partition A")));

    // Kind byte 0 and start 0 give no volume.
    const SamplerObjectList volumes = disk({ u"\\Partition A", 32 });
    ASSERT_THAT(entryNames(volumes), ElementsAre("VOL S3", "VOL S1"));
    // A volume carries its directory's start in both fields; the request for its objects passes
    // the offset, the request for a program's samples passes the volume.
    EXPECT_EQ(volumes[0]->volume, kVolS3);
    EXPECT_EQ(volumes[0]->offset, kVolS3);
    EXPECT_EQ(volumes[1]->offset, kVolS1);
    EXPECT_EQ(volumes[1]->typeCode, 33);

    const SamplerObjectList objects = disk({ u"\\Partition A\\VOL S3", 33, 0, 0, kVolS3 });
    ASSERT_THAT(entryNames(objects), ElementsAre("PIANO", "BASS", "PROG", "MULTI"));
    // The directory's type bytes become listing types: 243 gives 36, 240 gives 34 and 237 gives
    // 38.
    EXPECT_THAT(listedTypes(objects), ElementsAre(36, 36, 34, 38));
    EXPECT_EQ(objects[1]->offset, 6 * 16);
    EXPECT_EQ(objects[1]->volume, kVolS3);
    // 192 bytes of header and 200 frames of two bytes each, 592 in all.
    EXPECT_EQ(objects[1]->size, 192 + 400);
    EXPECT_EQ(objects[1]->isContainer, 0);
    EXPECT_EQ(objects[2]->isContainer, 1) << "programs stay convertible";
    EXPECT_EQ(objects[2]->hasContent, 0);
    EXPECT_EQ(entryText(objects[3]->path), utf8(fixtures().imagePath("disk.img", u"\\Partition A\\VOL S3\\MULTI")));

    // Each sample once, in zone order; a name the volume lacks gives none.
    const SamplerObjectList samples = disk({ u"\\Partition A\\VOL S3\\PROG", 34, 0, kVolS3, 7 * 16 });
    // The zones read PIANO, BASS, PIANO, MISSING, BASS across the two keygroups; repeats and the
    // absent name fall away.
    ASSERT_THAT(entryNames(samples), ElementsAre("PIANO", "BASS"));
    EXPECT_THAT(listedTypes(samples), ElementsAre(36, 36));
    EXPECT_EQ(samples[0]->offset, 5 * 16);
    // Listed through its program a sample has volume 0, whereas the volume's own listing gives the
    // same kind of object kVolS3.
    EXPECT_EQ(samples[0]->volume, 0);
    EXPECT_EQ(samples[0]->hasContent, 1);
    EXPECT_EQ(samples[0]->isContainer, 0);

    // An S1000 program's samples are S1000 samples whatever their byte.
    const SamplerObjectList old = disk({ u"\\Partition A\\VOL S1\\OLDPROG", 35, 0, kVolS1, 16 * 16 });
    ASSERT_THAT(entryNames(old), ElementsAre("CHOIR"));
    // CHOIR's byte is 243, which gave 36 in the S3000 volume; below a request of type 35 it
    // becomes 37.
    EXPECT_EQ(old[0]->typeCode, 37);

    const SamplerObjectList parts = disk({ u"\\Partition A\\VOL S3\\MULTI", 38, 0, kVolS3, 8 * 16 });
    // Unlike the samples of a program, the parts of a multi keep their repeats: PROG, NOPE, PROG
    // gives PROG twice, and only the unknown name drops out.
    ASSERT_THAT(entryNames(parts), ElementsAre("PROG", "PROG"));
    EXPECT_EQ(parts[0]->typeCode, 34);
    EXPECT_EQ(parts[0]->offset, 7 * 16);
}

TEST_F(AkaiListing, AProgramReadFromDiskTakesTheSamplesItsListingNames)
{
    InstallBuiltInListings();
    const std::u16string path = fixtures().imagePath("disk.img", u"\\Partition A\\VOL S3\\PROG");
    ByteArray image;
    SamplerObjectList results;
    ASSERT_EQ(ReadAkaiAll(path, image, path, kVolS3, 0, results, nullptr, nullptr), 2);
    // The samples come first and the program last, so the image holds three entries while the
    // results hold two. MISSING leaves no entry and does not make the read fail.
    EXPECT_THAT(imageNames(image), ElementsAre("PIANO", "BASS", "PROG"));
    EXPECT_EQ(results.size(), 2u);
}

TEST_F(AkaiListing, DiskRequestsThatListNothing)
{
    // The offset is B's true start, 256 * 16 = 4096, so the request differs from a working one
    // only in the missing mark.
    EXPECT_TRUE(disk({ u"\\Partition B", 32, 0, 0, 256 * 16 }).empty()) << "no \";4@AENJ\" at byte 128";
    EXPECT_TRUE(disk({ u"\\Partition C", 32, 0, 0, 384 * 16 }).empty()) << "an unwritten header";
    EXPECT_TRUE(disk({ u"\\Partition A\\ELSEWHERE", 33, 0, 0, 99 * 16 }).empty()) << "no volume starts there";
    // Created after the three requests above, so the count below belongs to the sample request
    // alone.
    AssertRecorder asserts;
    EXPECT_TRUE(disk({ u"\\Partition A\\VOL S3\\PIANO", 36, 0, kVolS3, 5 * 16 }).empty());
    EXPECT_EQ(asserts.count("SubDirs"), 1u) << "a sample is no request on a disk";
}

TEST_F(AkaiListing, StopByteEndsEveryDiskLevelAfterOneEntry)
{
    // Every level here has at least two entries (3, 2, 4, 2 and 2), without which the comparison
    // with a stopped listing would prove nothing.
    const DiskRequest levels[] = {
        { u"", 0 },
        { u"\\Partition A", 32 },
        { u"\\Partition A\\VOL S3", 33, 0, 0, kVolS3 },
        { u"\\Partition A\\VOL S3\\PROG", 34, 0, kVolS3, 7 * 16 },
        { u"\\Partition A\\VOL S3\\MULTI", 38, 0, kVolS3, 8 * 16 },
    };
    for (const DiskRequest& r : levels) {
        SCOPED_TRACE(r.type);
        EXPECT_GT(disk(r).size(), 1u);
        // A byte set before the start still lets the first entry through, so the result is one
        // entry and not an empty list.
        EXPECT_EQ(disk(r, 1).size(), 1u);
    }
}

TEST_F(AkaiListing, S5000ProgramListsEachExistingWaveOnce)
{
    // "GONE.wav" does not exist; the stop byte is not consulted.
    const SamplerObjectList waves = file("kit.akp", 232, 1);
    ASSERT_THAT(entryNames(waves), ElementsAre("HIT.wav", "SNARE.wav"));
    EXPECT_EQ(entryText(waves[0]->path), fixtures().path("HIT.wav").string());
    EXPECT_EQ(entryText(waves[0]->reference), fixtures().path("kit.akp").string());
    // A 44-byte header and 33 mono frames of two bytes: 110 bytes.
    EXPECT_EQ(waves[1]->size, 44 + 66);
    EXPECT_EQ(waves[0]->typeCode, 198);
    EXPECT_EQ(waves[0]->hasContent, 0);
    EXPECT_EQ(waves[0]->isContainer, 0);

    const SamplerObjectList programs = file("set.akm", 233);
    // The parts are PA, PB, PA, NONE and an empty name. Here a repeated program is listed once,
    // unlike in a multi on a disk image.
    ASSERT_THAT(entryNames(programs), ElementsAre("PA", "PB"));
    EXPECT_EQ(entryText(programs[1]->path), fixtures().path("PB.akp").string());
    EXPECT_EQ(programs[1]->typeCode, 232);
    // A multi file does heed the stop byte, which the program file above ignores.
    EXPECT_EQ(file("set.akm", 233, 1).size(), 1u);
}

TEST_F(AkaiListing, VolumeFileAndTheProgramsInside)
{
    const SamplerObjectList objects = file("vol.ak1", 208);
    ASSERT_THAT(entryNames(objects), ElementsAre("S ONE", "PROG", "S TWO"));
    // The same type bytes as on a disk, with 115 giving 37; the multi is left out of a volume
    // file's listing.
    EXPECT_THAT(listedTypes(objects), ElementsAre(37, 34, 36));
    // Positions in a volume file count bytes, not sectors, and offset and volume hold the same
    // one: 3 * 8192 = 24,576.
    EXPECT_EQ(objects[1]->offset, 3 * 8192);
    EXPECT_EQ(objects[1]->volume, 3 * 8192);
    // PROG is the second entry of a directory with 24 bytes to an entry, so its place is 1 * 24.
    EXPECT_EQ(objects[1]->part, 24);
    EXPECT_EQ(objects[1]->isContainer, 1);
    EXPECT_EQ(objects[2]->isContainer, 0);
    EXPECT_EQ(entryText(objects[2]->path), fixtures().path("vol.ak1").string());
    // Type 207 opens the same file as 208 does, and stops after one entry too.
    EXPECT_EQ(file("vol.ak1", 207, 1).size(), 1u);

    DiskRequest program;
    // The program is found by the offset and size its own listing gave; volume and part stay 0.
    program.offset = objects[1]->offset;
    program.size = objects[1]->size;
    const SamplerObjectList inside = file("vol.ak1", 34, 0, program);
    ASSERT_THAT(entryNames(inside), ElementsAre("S TWO"));
    EXPECT_EQ(inside[0]->typeCode, 36);
    // The sample must come out at the same place and size as in the volume's listing, although it
    // was reached through the program's zone names.
    EXPECT_EQ(inside[0]->offset, objects[2]->offset);
    EXPECT_EQ(inside[0]->volume, objects[2]->offset);
    EXPECT_EQ(inside[0]->size, objects[2]->size);
}

TEST_F(AkaiListing, LooseProgramListsTheSampleFilesBesideIt)
{
    // KICK lies there as a ".wav", SNARE as a sampler sample, HAT nowhere.
    const SamplerObjectList samples = file("loose.p", 200);
    // A ".wav" is listed under its file name and as type 198, a sampler sample under its name
    // without the extension and as type 201. KICK is named by two zones and appears once.
    ASSERT_THAT(entryNames(samples), ElementsAre("KICK.wav", "SNARE"));
    EXPECT_THAT(listedTypes(samples), ElementsAre(198, 201));
    EXPECT_EQ(entryText(samples[0]->path), fixtures().path("KICK.wav").string());
    EXPECT_EQ(entryText(samples[1]->path), fixtures().path("SNARE.s").string());
    EXPECT_EQ(file("loose.p", 200, 1).size(), 1u);
}

TEST_F(AkaiListing, VolumeFileWhoseDirectoryRunsPastTheFile)
{
    const zt::TempDir dir;
    std::vector<uint8_t> head(2000, 0);
    head[20] = 2; // a 12,240-byte directory in a 2,000-byte file
    zt::writeFile(dir / "short.ak1", head);
    AssertRecorder asserts;
    EXPECT_TRUE(listThroughSubDirs(dir / "short.ak1", 208).empty());
    // The directory is refused with one report and an empty list, not read as far as the file
    // goes.
    EXPECT_EQ(asserts.count("SubDirs"), 1u);
}

} // namespace
} // namespace morvex::test

// HFS volumes made by hfsutils: the master directory block behind a
// partition map or without one, the volume's file index and its cache, and
// the lookup of a file by name, type and folder.

#include "sampleimport/formats/hfs/hfs_volume.h"
#include "sampleimport/formats/hfs/tests/hfs_images.h"
#include "sampleimport/samples/sampler_index.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;

// A volume image of the test's own, with the index cache in its own install
// folder.
class HfsVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        install_ = u16(folder_.path() / "install");
        options_.installFolder = install_.data();
    }
    std::filesystem::path path(const std::string& name) const { return folder_.path() / name; }
    std::u16string device(const std::string& name) const { return u"{" + u16(path(name)) + u"}"; }
    void make(const std::string& name, const std::string& label, const std::vector<HfsStep>& steps, int kib = 1600)
    {
        ASSERT_EQ(makeHfsImage(path(name), kib, label, steps), "");
    }
    // The catalog id that "hls -i" shows for `path` on the volume.
    int32_t catalogId(const std::string& name, const std::string& hfsPath)
    {
        const zt::CommandResult mount = zt::runCommand("hmount '" + path(name).string() + "' 2>&1");
        EXPECT_EQ(mount.exitCode, 0) << mount.output;
        const zt::CommandResult list = zt::runCommand("hls -id '" + hfsPath + "' 2>&1");
        zt::runCommand("humount 2>&1");
        return std::stoi(list.output);
    }
    std::vector<uint8_t> sectors(const std::string& name, int32_t first, int32_t count)
    {
        ByteArray bytes;
        EXPECT_EQ(ReadDeviceData(device(name), first, count, bytes), 2);
        return bytes.empty() ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
    }
    std::u16string index(const std::u16string& volume)
    {
        return LoadRodaZizevIndex(volume, kMacintoshIndexKind, options_);
    }

    zt::TempDir folder_;
    std::u16string install_;
    abi::CImportOptions options_ {};
};

std::vector<HfsStep> join(std::initializer_list<std::vector<HfsStep>> parts)
{
    std::vector<HfsStep> all;
    for (const std::vector<HfsStep>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(HfsVolume, IndexesSampleFilesAndFindsThemByNameTypeAndFolder)
{
    const std::vector<uint8_t> piano = hfsPattern(3000, 1);
    make("lib.img", "Library",
        join({ { hfsFolder(":Inst"), hfsFolder(":Other") }, hfsFile(":Inst:Piano.ins", piano, "SCin"),
            hfsFile(":Inst:Strings.ins", hfsPattern(700, 2), "SCsi"), hfsFile(":Inst:Icon\r", { 1 }, "SCin"),
            hfsFile(":Inst:Notes", { 1 }, "TEXT"), hfsFile(":Inst:Take 1.aif", hfsPattern(100, 3), "AIFF") }));
    const int32_t inst = catalogId("lib.img", ":Inst");

    int32_t start = -1;
    int32_t blockSectors = -1;
    EXPECT_EQ(IndexHFSVolume(device("lib.img"), start, blockSectors, options_), u"Library");
    // As the master directory block in sector 2 says.
    const std::vector<uint8_t> mdb = sectors("lib.img", 2, 1);
    EXPECT_EQ(start, (mdb[28] << 8) | mdb[29]);
    EXPECT_EQ(blockSectors, ((mdb[20] << 24) | (mdb[21] << 16) | (mdb[22] << 8) | mdb[23]) / 512);
    const std::u16string text = index(u"Library");
    const std::u16string parent = Utf8ToWide(std::to_string(inst));
    EXPECT_NE(text.find(u"SCin|\\|" + parent + u"|PIANO.INS||"), std::u16string::npos) << WideToUtf8(text);
    EXPECT_NE(text.find(u"SCsi|\\|" + parent + u"|STRINGS.INS||"), std::u16string::npos);
    EXPECT_NE(text.find(u"AIFF|\\|" + parent + u"|TAKE 1.AIF||"), std::u16string::npos);
    EXPECT_EQ(text.find(u"ICON"), std::u16string::npos);
    EXPECT_EQ(text.find(u"NOTES"), std::u16string::npos);
    EXPECT_FALSE(text.ends_with(u"|||"));

    HFSIndexLists lists;
    std::u16string type = u"SCin";
    int32_t length = -1;
    int32_t resource = -1;
    const int32_t sector = FindFileIDLoc2(device("lib.img"), u"Bank", u"", u"Library", start, blockSectors,
        u"Piano.ins", type, inst, length, resource, lists, options_);
    ASSERT_GT(sector, 0);
    EXPECT_EQ(length, 3000);
    const std::vector<uint8_t> data = sectors("lib.img", sector, 6);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 3000), piano);
    EXPECT_EQ(lists.entries.size(), 3u);

    // The bank names "SCin" for an instrument stored as "SCsi": found under
    // the other type, which the caller gets back.
    type = u"SCin";
    EXPECT_GT(FindFileIDLoc2(device("lib.img"), u"Bank", u"", u"Library", start, blockSectors, u"Strings.ins", type,
                  inst, length, resource, lists, options_),
        0);
    EXPECT_EQ(type, u"SCsi");
    EXPECT_EQ(length, 700);

    // A file that is not there leaves the outputs alone.
    type = u"SCin";
    length = -1;
    EXPECT_EQ(FindFileIDLoc2(device("lib.img"), u"Bank", u"", u"Library", start, blockSectors, u"Organ.ins", type,
                  inst, length, resource, lists, options_),
        0);
    EXPECT_EQ(length, -1);
}

TEST_F(HfsVolume, MovedFileIsFoundByTypeAndName)
{
    const std::vector<uint8_t> piano = hfsPattern(1500, 4);
    std::vector<HfsStep> steps = join({ { hfsFolder(":Inst"), hfsFolder(":Moved") },
        hfsFile(":Inst:Piano.ins", piano, "SCin"), { hfsRename(":Inst:Piano.ins", ":Moved:Piano.ins") } });
    make("moved.img", "Moved", steps);
    const int32_t oldFolder = catalogId("moved.img", ":Inst");
    ASSERT_NE(oldFolder, catalogId("moved.img", ":Moved"));

    int32_t start = 0;
    int32_t blockSectors = 0;
    ASSERT_EQ(IndexHFSVolume(device("moved.img"), start, blockSectors, options_), u"Moved");
    HFSIndexLists lists;
    std::u16string type = u"SCin";
    int32_t length = 0;
    int32_t resource = 0;
    const int32_t sector = FindFileIDLoc2(device("moved.img"), u"", u"", u"Moved", start, blockSectors,
        u"Piano.ins", type, oldFolder, length, resource, lists, options_);
    ASSERT_GT(sector, 0);
    EXPECT_EQ(length, 1500);
    const std::vector<uint8_t> data = sectors("moved.img", sector, 3);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 1500), piano);
}

TEST_F(HfsVolume, CachedIndexIsNotWalkedAgain)
{
    make("cache.img", "Cached", hfsFile(":Piano.ins", hfsPattern(100, 5), "SCin"));
    // A stored index of that volume name stands: the catalog is not walked.
    SaveRodaZizevIndex(u"Cached", u"SCin|\\|2|KEPT||99", kMacintoshIndexKind, options_);
    int32_t start = 0;
    int32_t blockSectors = 0;
    EXPECT_EQ(IndexHFSVolume(device("cache.img"), start, blockSectors, options_), u"Cached");
    EXPECT_GT(blockSectors, 0);
    EXPECT_EQ(index(u"Cached"), u"SCin|\\|2|KEPT||99");
}

TEST_F(HfsVolume, MasterDirectoryBlockBehindAPartitionMap)
{
    make("plain.img", "Plain", hfsFile(":Piano.ins", hfsPattern(800, 6), "SCin"), 800);
    EXPECT_EQ(FindMDBLoc(device("plain.img")), 2); // a floppy: "BD" in sector 2

    // The volume lies in the map's first entry.
    ASSERT_EQ(makePartitionedImage(path("cd.img"), path("plain.img"), 64, { "Apple_HFS", "Apple_Free" }), "");
    EXPECT_EQ(FindMDBLoc(device("cd.img")), 66);
    int32_t start = 0;
    int32_t blockSectors = 0;
    EXPECT_EQ(IndexHFSVolume(device("cd.img"), start, blockSectors, options_), u"Plain");
    HFSIndexLists lists;
    std::u16string type = u"SCin";
    int32_t length = 0;
    int32_t resource = 0;
    const int32_t sector = FindFileIDLoc2(device("cd.img"), u"", u"", u"Plain", start, blockSectors, u"Piano.ins",
        type, 2, length, resource, lists, options_);
    ASSERT_GT(sector, 64);
    EXPECT_EQ(sectors("cd.img", sector, 1), std::vector<uint8_t>(sectors("plain.img", sector - 64, 1)));

    // Only other partition types, and no "BD" in sectors 1 to 100.
    ASSERT_EQ(makePartitionedImage(path("other.img"), "", 128, { "Apple_partition_map", "Apple_UFS" }), "");
    EXPECT_EQ(FindMDBLoc(device("other.img")), 0);
    EXPECT_EQ(IndexHFSVolume(device("other.img"), start, blockSectors, options_), u"");
}

TEST_F(HfsVolume, FragmentedFileGivesItsFirstExtent)
{
    // The volume is full but for a little room at its end and the gap that
    // B leaves: D is stored in two extents.
    const std::vector<uint8_t> d = hfsPattern(22000, 10);
    make("frag.img", "Frag",
        join({ hfsFile(":A.aif", hfsPattern(4096, 7), "AIFF"), hfsFile(":B.aif", hfsPattern(20000, 8), "AIFF"),
            hfsFile(":C.aif", hfsPattern(4096, 9), "AIFF"), hfsFile(":E.aif", hfsPattern(770000, 9), "AIFF"),
            { hfsRemove(":B.aif") }, hfsFile(":D.aif", d, "AIFF") }),
        800);
    int32_t start = 0;
    int32_t blockSectors = 0;
    ASSERT_EQ(IndexHFSVolume(device("frag.img"), start, blockSectors, options_), u"Frag");
    HFSIndexLists lists;
    std::u16string type = u"AIFF";
    int32_t length = 0;
    int32_t resource = 0;
    const int32_t first = FindFileIDLoc2(device("frag.img"), u"", u"", u"Frag", start, blockSectors, u"D.aif", type,
        2, length, resource, lists, options_);
    ASSERT_GT(first, 0);
    EXPECT_EQ(length, 22000);
    const std::vector<uint8_t> data = sectors("frag.img", first, 43);
    ASSERT_GE(data.size(), 512u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 512), std::vector<uint8_t>(d.begin(), d.begin() + 512));
    // The file does not continue there.
    EXPECT_NE(std::vector<uint8_t>(data.begin(), data.begin() + std::min<size_t>(data.size(), d.size())),
        std::vector<uint8_t>(d.begin(), d.begin() + std::min<size_t>(data.size(), d.size())));
}

// A catalog whose header names more nodes than the volume holds, a forward
// link beyond them and a link back to the first leaf: the walk ends, and
// the records it could read are indexed.
TEST_F(HfsVolume, DamagedCatalogWalkEnds)
{
    make("bad.img", "Bad", hfsFile(":Piano.ins", hfsPattern(100, 11), "SCin"), 800);
    std::vector<uint8_t> image = zt::readFile(path("bad.img"));
    const auto be16 = [&](size_t at) { return (image[at] << 8) | image[at + 1]; };
    const auto be32 = [&](size_t at) { return (uint32_t(be16(at)) << 16) | be16(at + 2); };
    const size_t blockSectors = be32(1024 + 20) / 512;
    const size_t catalog = (be16(1024 + 150) * blockSectors + be16(1024 + 28)) * 512;
    const size_t leaf = catalog + be32(catalog + 24) * 512;
    // The node count, and the leaf's forward link back to itself.
    for (size_t i = 0; i < 4; ++i) {
        image[catalog + 36 + i] = 0x7F;
        image[leaf + i] = image[catalog + 24 + i];
    }
    zt::writeFile(path("bad.img"), image);
    int32_t start = 0;
    int32_t bs = 0;
    EXPECT_EQ(IndexHFSVolume(device("bad.img"), start, bs, options_), u"Bad");
    EXPECT_NE(index(u"Bad").find(u"|PIANO.INS||"), std::u16string::npos);
    EXPECT_EQ(index(u"Bad").find(u"|||"), std::u16string::npos); // listed once
}

} // namespace
} // namespace morvex::test

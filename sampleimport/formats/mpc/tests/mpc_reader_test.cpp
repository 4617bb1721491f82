// The MPC reader: a program file beside its sample files, and a program on
// an MPC disk made by mkfs.fat and filled by mtools, gathered into bundles.

#include "sampleimport/formats/kurzweil/kurzweil_disk.h"
#include "sampleimport/formats/kurzweil/tests/fat_images.h"
#include "sampleimport/formats/mpc/mpc_program.h"
#include "sampleimport/formats/mpc/mpc_reader.h"
#include "sampleimport/formats/mpc/tests/mpc_builder.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

namespace morvex::test {
namespace {

struct MpcRecord {
    std::string tag;
    std::string name;
    Bytes data;
};

// The bundle's entries, walked by its layout: every header and data block
// padded to an even length.
std::vector<MpcRecord> records(const ByteArray& bundle)
{
    std::vector<MpcRecord> out;
    const Bytes b = contents(bundle);
    std::size_t at = 0;
    const auto four = [&](std::size_t p) { return b[p] | b[p + 1] << 8 | b[p + 2] << 16 | b[p + 3] << 24; };
    while (at + 8 <= b.size()) {
        MpcRecord r;
        r.tag.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::size_t length = static_cast<std::size_t>(four(at + 4));
        r.name.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 8), b.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 8 + length + length % 2;
        EXPECT_EQ(std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4)), "MPCD");
        const std::size_t size = static_cast<std::size_t>(four(at + 4));
        r.data.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 8), b.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        at += 8 + size;
        if (size % 2) {
            EXPECT_EQ(b[at], 0);
            ++at;
        }
        out.push_back(r);
    }
    EXPECT_EQ(at, b.size());
    return out;
}

TEST(MpcReader, AProgramFileGathersTheSamplesBesideIt)
{
    const zt::TempDir root;
    const std::filesystem::path folder = root / "kit";
    std::filesystem::create_directories(folder);
    MpcOldProgram spec;
    spec.name = "DRUM KIT";
    spec.slots = { { 0, "kick" }, { 1, "SNARE" }, { 2, "HAT" }, { 3, "../OUTSIDE" }, { 4, "MISSING" }, { 5, "KICK" } };
    zt::writeFile(folder / "KIT.PGM", mpcOldProgram(spec));
    const std::vector<uint8_t> kick = fatPattern(1001, 1);
    zt::writeFile(folder / "KICK.SND", kick); // found for "kick" in upper case
    zt::writeFile(folder / "KICK.WAV", fatPattern(50, 2));
    zt::writeFile(folder / "SNARE.wav", fatPattern(64, 3));
    zt::writeFile(folder / "HAT.snd", fatPattern(10, 4));
    zt::writeFile(root / "OUTSIDE.snd", fatPattern(10, 5));

    ByteArray bundle;
    int32_t location = -7;
    ASSERT_EQ(ReadMPC(u16(folder / "KIT.PGM"), bundle, u16(folder / "KIT.PGM"), 0, location), 2);
    EXPECT_EQ(location, -7);
    const std::vector<MpcRecord> got = records(bundle);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].tag, "MPCP");
    EXPECT_EQ(got[0].name, "DRUM KIT");
    ByteArray upgraded = make(mpcOldProgram(spec));
    ASSERT_EQ(UpgradeMPCProgram(upgraded), 2);
    EXPECT_EQ(got[0].data, contents(upgraded));
    struct Expected {
        const char* name;
        std::vector<uint8_t> data;
    };
    const Expected expected[] = { { "KICK.snd", kick }, { "SNARE.wav", fatPattern(64, 3) }, { "HAT.snd", fatPattern(10, 4) },
        { "KICK.snd", kick } };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i + 1].tag, "MPCS");
        EXPECT_EQ(got[i + 1].name, expected[i].name);
        EXPECT_EQ(got[i + 1].data, expected[i].data) << expected[i].name;
    }
}

TEST(MpcReader, AProgramOfTheFirstLayoutHas128SlotsAndItsNameAt2690)
{
    const zt::TempDir folder;
    // Byte 0 is not 7: no upgrade, and version 0 is the first layout.
    MpcBytes program = mpcOldProgram({ 0, { { 127, "LAST" } }, "FIRST", {} });
    program[0] = 9;
    zt::writeFile(folder / "OLD.PGM", program);
    zt::writeFile(folder / "LAST.SND", fatPattern(3, 6));
    ByteArray bundle;
    int32_t location = 0;
    ASSERT_EQ(ReadMPC(u16(folder / "OLD.PGM"), bundle, u16(folder / "OLD.PGM"), 0, location), 2);
    const std::vector<MpcRecord> got = records(bundle);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "FIRST");
    EXPECT_EQ(got[0].data, program);
    EXPECT_EQ(got[1].name, "LAST.snd");
}

TEST(MpcReader, AMissingProgramGivesAnEmptyProgramEntry)
{
    AssertRecorder asserts;
    ByteArray bundle = make({ 1, 2, 3 });
    int32_t location = 0;
    const zt::TempDir folder;
    EXPECT_EQ(ReadMPC(u16(folder / "NONE.PGM"), bundle, u16(folder / "NONE.PGM"), 0, location), 1);
    const std::vector<MpcRecord> got = records(bundle);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tag, "MPCP");
    EXPECT_TRUE(got[0].data.empty());
    EXPECT_EQ(asserts.count("ReadMPC"), 1u);
}

// An MPC disk: the program PROG.PGM, a sample PROG.SND of the same base
// name before it, and KICKDRUM.SND whose name takes both halves of its
// entry (MPC disks keep the second eight characters at entry byte 12).
class MpcDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        image_ = folder_ / "mpc.img";
        const std::vector<FatStep> steps = { fatCopy("PROG.SND", fatPattern(777, 7)),
            fatCopy("PROG.PGM", mpcProgram({ "kickdrum", "PROG", "SNARE", "NONE", "" }, "PROG")),
            fatCopy("KICK.SND", fatPattern(2000, 8)), fatCopy("SNARE.WAV", fatPattern(513, 9)),
            fatCopy("SNARE.TXT", fatPattern(5, 10)) };
        ASSERT_EQ(makeFatImage(image_, { 10200, 2, 0, "" }, steps), "");
        ASSERT_EQ(ReadFatVolume(disk(), 0, volume_), 2);
        // mtools keeps times in entry bytes 12 .. 19, where MPC disks keep
        // the rest of the name: clear them, then lengthen KICK.
        for (std::size_t entry = 0; entry < 5; ++entry)
            patchFatImage(image_, static_cast<std::size_t>(volume_.rootDirectory) * 512 + 32 * entry + 12, Bytes(8, 0));
        patchFatImage(image_, static_cast<std::size_t>(volume_.rootDirectory) * 512 + 32 * 2 + 12,
            { 'D', 'R', 'U', 'M', ' ', ' ', ' ', ' ' });
    }

    std::u16string disk() const { return u"{" + u16(image_) + u"}"; }

    zt::TempDir folder_;
    std::filesystem::path image_;
    FatVolume volume_;
};

TEST_F(MpcDisk, AProgramOnADiskFindsItsSamplesInTheDirectory)
{
    ByteArray root;
    ASSERT_EQ(ReadDeviceData(disk(), volume_.rootDirectory, 1, root), 2);
    ASSERT_EQ(GetMPCDiskEntryName(root, 32), u"PROG.pgm");
    ASSERT_EQ(GetMPCDiskEntryName(root, 64), u"KICKDRUM.snd");

    ByteArray bundle;
    int32_t location = 0;
    ASSERT_EQ(ReadMPC(disk(), bundle, disk() + u"\\PROG.PGM", 0, location), 2);
    EXPECT_EQ(location, volume_.clusterBlock(GetTwoIntel(root, 32 + 26)));
    const std::vector<MpcRecord> got = records(bundle);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].name, "PROG");
    EXPECT_EQ(got[0].data, mpcProgram({ "kickdrum", "PROG", "SNARE", "NONE", "" }, "PROG"));
    EXPECT_EQ(got[1].name, "KICKDRUM");
    EXPECT_EQ(got[1].data, fatPattern(2000, 8));
    // The sample of the program's own base name is the ".snd" file, and
    // the program is still the ".pgm" one.
    EXPECT_EQ(got[2].name, "PROG");
    EXPECT_EQ(got[2].data, fatPattern(777, 7));
    EXPECT_EQ(got[3].name, "SNARE");
    EXPECT_EQ(got[3].data, fatPattern(513, 9));
}

TEST_F(MpcDisk, AProgramMissingFromTheDiskIsReported)
{
    AssertRecorder asserts;
    ByteArray bundle;
    int32_t location = -1;
    EXPECT_EQ(ReadMPC(disk(), bundle, disk() + u"\\NOPE.PGM", 0, location), 1);
    EXPECT_EQ(location, -1);
    const std::vector<MpcRecord> got = records(bundle);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "NOPE");
    EXPECT_TRUE(got[0].data.empty());
    EXPECT_EQ(asserts.count("ReadMPC"), 1u);

    // A disk that ends inside the program (clusters 3 .. 5) does not give
    // part of it.
    std::filesystem::resize_file(image_, static_cast<uintmax_t>(volume_.clusterBlock(4)) * 512);
    EXPECT_EQ(ReadMPC(disk(), bundle, disk() + u"\\PROG.PGM", 0, location), 1);
}

} // namespace
} // namespace morvex::test

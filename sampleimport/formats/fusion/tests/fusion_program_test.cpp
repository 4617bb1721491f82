// Alesis Fusion volume paths (on folders of the test's own and on Windows
// paths that name nothing here), program headers of both layouts built from
// their byte layout, and the chunk body swap.

#include "sampleimport/formats/fusion/fusion_program.h"
#include "sampleimport/formats/fusion/tests/fusion_builder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex {
namespace {

using test::FusionProgram;

std::vector<std::u16string> fusionPaths(const std::u16string& path)
{
    std::vector<std::u16string> out(6);
    GetFusionPaths(path, out[0], out[1], out[2], out[3], out[4], out[5]);
    return out;
}

TEST(FusionPaths, VolumeFolders)
{
    struct Case {
        std::u16string path, root;
    };
    for (const Case& c : {
             Case { u"D:\\Fusion\\Volume1\\Programs\\Piano.afp", u"D:\\Fusion\\Volume1\\" },
             Case { u"D:\\FUSION\\VOLUME1\\PROGRAMS\\PIANO.AFP", u"D:\\FUSION\\VOLUME1\\" },
             Case { u"E:\\Backup\\Programs\\Piano.afp", u"E:\\Backup\\" },
             // "programs" is not one of the folder names: the walk reaches
             // the drive root and keeps the folder beside the path.
             Case { u"E:\\Backup\\programs\\Piano.afp", u"E:\\Backup\\programs\\Volume\\" },
             Case { u"E:\\Piano.afp", u"E:\\Volume\\" },
         }) {
        const std::vector<std::u16string> out = fusionPaths(c.path);
        EXPECT_EQ(out[0], c.root + u"Programs") << test::utf8(c.path);
        EXPECT_EQ(out[1], c.root + u"Multisamples");
        EXPECT_EQ(out[2], c.root + u"Samples");
        EXPECT_EQ(out[3], c.root + u"Mixes");
        EXPECT_EQ(out[4], c.root + u"Songs");
        EXPECT_EQ(out[5], c.root + u"Patterns");
    }
}

TEST(FusionPaths, VolumeFolderBesideAndPosixWalk)
{
    zt::TempDir folder;
    std::filesystem::create_directories(folder / "Set" / "Volume");
    const std::u16string set = test::u16(folder / "Set");
    EXPECT_EQ(fusionPaths(set)[2], set + u"/Volume/Samples");
    EXPECT_EQ(fusionPaths(set + u"/Piano.afp")[0], set + u"/Volume/Programs");
    std::filesystem::create_directories(folder / "Disk" / "Songs");
    const std::u16string disk = test::u16(folder / "Disk");
    EXPECT_EQ(fusionPaths(disk + u"/Songs/a.afs")[5], disk + u"/Patterns");
    // Nothing matches up to "/": the walk ends there.
    EXPECT_EQ(fusionPaths(u"/nowhere/a.afp")[0], u"/nowhere/Volume/Programs");
}

TEST(FusionProgram, OscillatorsOfBothLayouts)
{
    // Old layout: kinds 7, 7, 8 with indexes 0, 2, 0.
    FusionProgram old = test::fusionOldProgram("pmas", { { 7, 0 }, { 7, 2 }, { 8, 0 } });
    old.two(22, 3).two(24, 5);
    const ByteArray oldBytes = test::make(old.bytes);
    const int32_t area = 52 + 3 * 108 + 3 * 40 + 36 + 8;
    const int32_t expected[] = { area, area + 96, area + 2 * 96 + 12 + 20, area + 3 * 96 + 12 + 20, area + 2 * 96 };
    for (int32_t n = 0; n < 5; ++n)
        EXPECT_EQ(FindFusionOscLoc(oldBytes, n), expected[n]) << n;
    EXPECT_EQ(FindFusionOscLoc(oldBytes, 7), area);

    // New layout: tables from 8 + 4h, two variable records, 20-word blocks
    // (made 104 bytes), "murd" kind.
    FusionProgram fresh("murd");
    fresh.two(8, 1).two(10, 20).two(16, 3).two(18, 2).two(20, 1).two(32, 20).two(34, 2).two(36, 1).two(38, 4);
    fresh.bytes[53] = 2;
    const int32_t tables = 8 + 80 + 2 * 12 + 8 + 4 * 4;
    fresh.four(tables + 4, 3);      // 12 + 24 bytes
    fresh.four(tables + 36 + 4, 0); // 12 bytes
    const ByteArray freshBytes = test::make(fresh.bytes);
    EXPECT_EQ(FindFusionOscLoc(freshBytes, 0), tables + 48);
    EXPECT_EQ(FindFusionOscLoc(freshBytes, 3), tables + 48 + 3 * 104);
}

TEST(FusionProgram, RefusedHeaders)
{
    FusionProgram many("pmas");
    many.bytes[53] = 33;
    EXPECT_EQ(FindFusionOscLoc(test::make(many.bytes), 0), 0);
    EXPECT_EQ(FindFusionOscLoc(test::make(FusionProgram("abcd").bytes), 0), 0);
    // Variable records running past the end stop the walk.
    FusionProgram runaway("murd", 200);
    runaway.two(8, 1).two(10, 20).two(32, 30);
    runaway.bytes[53] = 32;
    runaway.four(88 + 4, 0x7FFFFFF);
    EXPECT_GT(FindFusionOscLoc(test::make(runaway.bytes), 0), 200);
    // Huge old-layout counts and indexes neither wrap nor read outside.
    FusionProgram huge = test::fusionOldProgram("murd", { { 7, 0x7FFFFFFF } });
    huge.two(48, 0x7FFF);
    EXPECT_EQ(FindFusionOscLoc(test::make(huge.bytes), 0), INT32_MAX);
}

TEST(FusionProgram, ChunkBodySwap)
{
    ByteArray bytes = test::make({ 1, 2, 3, 4, 5, 6, 7, 8, 0x12, 0x34, 0x56, 0x78 });
    SwapChunkBody16(bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes.data(), bytes.data() + 12),
              (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12, 0x78, 0x56 }));
    for (size_t size : { 0u, 5u, 8u }) {
        std::vector<uint8_t> raw(size);
        for (size_t i = 0; i < size; ++i)
            raw[i] = static_cast<uint8_t>(i + 1);
        ByteArray small = test::make(raw);
        SwapChunkBody16(small);
        EXPECT_EQ(std::vector<uint8_t>(small.data(), small.data() + size), raw) << size;
    }
}

} // namespace
} // namespace morvex

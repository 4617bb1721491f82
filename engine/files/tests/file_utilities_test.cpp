/*
 * Exercises copying, deleting and header probing against real files in a per-test temporary
 * directory, with small monoliths built on the fly. Each fixture starts with an empty monolith
 * cache and installed monolith services, so an item inside a container can be read through the
 * same calls as a disk file. Test bodies write their inputs, call one utility and then check both
 * its return value and what is left on disk. Several checks build on files left by earlier steps
 * of the same test, so the order of steps matters.
 */
#include "engine/files/file_utilities.h"

#include "engine/files/file.h"
#include "engine/files/file_mem.h"
#include "engine/files/monolith.h"
#include "engine/files/monolith_cache.h"
#include "engine/files/patch_header.h"
#include "engine/paths/path_file_operations.h"

#include "monolith_test_support.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The temp folder hook captures nothing, so it reaches the running fixture's directory through
// this pointer. It is set in SetUp and reset in TearDown, and does not own the directory.
zt::TempDir* gTempRoot = nullptr;

class FileUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Directories cached by an earlier test outlive that test, so they are dropped before this
        // one opens its own monoliths.
        clearMonolithCache();
        installMonolithServices();
        gTempRoot = &dir;
        setNewTempFolderHook([] {
            // The counter is static and runs on across tests, giving tmp1, tmp2 and so on, so no
            // two calls return the same name. The hook returns a path and does not create the
            // folder.
            static int n = 0;
            return diskFolderPath(gTempRoot->path() / ("tmp" + std::to_string(++n)));
        });
    }
    void TearDown() override
    {
        mt::removeMonolithServices();
        // The hook goes before the pointer it dereferences, and both go before gtest destroys the
        // fixture and its directory.
        setNewTempFolderHook(nullptr);
        gTempRoot = nullptr;
    }

    zt::TempDir dir;
};

TEST_F(FileUtilitiesTest, CopyFile)
{
    zt::writeFile(dir / "a.txt", std::string("alpha"));
    struct stat before {};
    ASSERT_EQ(::stat((dir / "a.txt").c_str(), &before), 0);
    // The target is the first argument, the source the second. Copying a file onto itself must
    // succeed without touching it: an unchanged inode rules out a replaced file, an unchanged
    // nanosecond time rules out a rewrite.
    EXPECT_TRUE(copyFile(diskPath(dir / "a.txt"), diskPath(dir / "a.txt")));
    struct stat after {};
    ASSERT_EQ(::stat((dir / "a.txt").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(zt::readTextFile(dir / "a.txt"), "alpha");

    EXPECT_FALSE(copyFile(BPath(), diskPath(dir / "a.txt")));
    // A missing source must fail before the target is created, hence the check that b.txt does not
    // exist.
    EXPECT_FALSE(copyFile(diskPath(dir / "b.txt"), diskPath(dir / "missing.txt")));
    EXPECT_FALSE(fs::exists(dir / "b.txt"));
    // A target marked read-only keeps its bytes.
    zt::writeFile(dir / "locked.txt", std::string("kept"));
    fs::permissions(dir / "locked.txt", fs::perms::owner_read);
    EXPECT_FALSE(copyFile(diskPath(dir / "locked.txt"), diskPath(dir / "a.txt")));
    EXPECT_EQ(zt::readTextFile(dir / "locked.txt"), "kept");

    // Exactly the item's bytes come out of a monolith.
    mt::Builder builder;
    // after.txt is there to catch a copy that runs past the end of k.wav.
    zt::writeFile(dir / "lib.zqx", builder.build(mt::folder("", {
        mt::folder("Samples", {mt::file("k.wav", 2, "KICK-BYTES", 5)}),
        mt::file("after.txt", 4, "NEXT"),
    })));
    BPath item;
    item.setContainerPath(diskPath(dir / "lib.zqx"), BPath("Samples", true));
    BPath inner("Samples", true);
    BPath leaf("k.wav");
    // The inner path is built as a folder and then extended by the file name, giving
    // Samples/k.wav. The second setContainerPath replaces the folder path set above.
    inner.append(leaf);
    item.setContainerPath(diskPath(dir / "lib.zqx"), inner);
    ASSERT_TRUE(copyFile(diskPath(dir / "k.wav"), item));
    EXPECT_EQ(zt::readTextFile(dir / "k.wav"), "KICK-BYTES");
    // KICK-BYTES is 10 bytes long. Passing true returns the separate value 5 given to the builder,
    // so the two sizes cannot be mixed up.
    EXPECT_EQ(fileSizeOf(item, false), 10);
    EXPECT_EQ(fileSizeOf(item, true), 5);
    // Failure is -1, which keeps it apart from an empty file of size 0.
    EXPECT_EQ(fileSizeOf(BPath(), false), -1);
    EXPECT_EQ(fileSizeOf(diskPath(dir / "missing"), false), -1);

    // The same through the folder copy, which never overwrites.
    fs::create_directories(dir / "src" / "sub");
    zt::writeFile(dir / "src" / "new.txt", std::string("new"));
    zt::writeFile(dir / "src" / "keep.txt", std::string("from source"));
    zt::writeFile(dir / "src" / "sub" / "deep.txt", std::string("deep"));
    fs::create_directories(dir / "dst");
    zt::writeFile(dir / "dst" / "keep.txt", std::string("already there"));
    // Skipping keep.txt, which exists on both sides, does not count as a failure.
    EXPECT_TRUE(copyFolderContents(diskFolderPath(dir / "dst"), diskFolderPath(dir / "src")));
    EXPECT_EQ(zt::readTextFile(dir / "dst" / "new.txt"), "new");
    EXPECT_EQ(zt::readTextFile(dir / "dst" / "keep.txt"), "already there");
    EXPECT_EQ(zt::readTextFile(dir / "dst" / "sub" / "deep.txt"), "deep");

    // Here the source comes first and the target second, the reverse of copyFolderContents.
    // Folders are recreated without their files, and a source that is a file returns 4.
    EXPECT_EQ(copyFolderStructure(diskFolderPath(dir / "src"), diskFolderPath(dir / "tree")), 0);
    EXPECT_TRUE(fs::is_directory(dir / "tree" / "sub"));
    EXPECT_FALSE(fs::exists(dir / "tree" / "new.txt"));
    EXPECT_EQ(copyFolderStructure(diskPath(dir / "src" / "new.txt"), diskFolderPath(dir / "tree")), 4);
}

TEST_F(FileUtilitiesTest, DeleteFolderContents)
{
    const fs::path root = dir / "root";
    fs::create_directories(root / "sub" / "inner");
    fs::create_directories(dir / "outside");
    zt::writeFile(root / "a.txt", std::string("a"));
    zt::writeFile(root / "sub" / "inner" / "b.txt", std::string("b"));
    zt::writeFile(root / "lib.zqx", std::string("monolith"));
    zt::writeFile(dir / "outside" / "precious.txt", std::string("keep me"));
    // The link leads out of the tree, so a recursive delete that followed it would destroy
    // precious.txt.
    fs::create_directory_symlink(dir / "outside", root / "link");

    // Not recursive: files go, folders stay and are reported.
    EXPECT_EQ(deleteFolderContents(diskFolderPath(root), false), 4);
    EXPECT_FALSE(fs::exists(root / "a.txt"));
    EXPECT_TRUE(fs::exists(root / "sub" / "inner" / "b.txt"));

    // Written again so that the recursive pass meets a file with the monolith extension whatever
    // the first pass left.
    zt::writeFile(root / "lib.zqx", std::string("monolith"));
    EXPECT_EQ(deleteFolderContents(diskFolderPath(root), true), 0);
    EXPECT_TRUE(fs::is_empty(root));
    EXPECT_TRUE(fs::exists(root));
    // The link went as a link; what it pointed at is untouched.
    EXPECT_EQ(zt::readTextFile(dir / "outside" / "precious.txt"), "keep me");

    // The recursive delete emptied root but kept it, so new content can be placed there directly.
    fs::create_directories(root / "keep");
    zt::writeFile(root / "keep" / "s.wav", std::string("w"));
    zt::writeFile(root / "keep" / "x.unknownext", std::string("x"));
    zt::writeFile(root / "i.zqi", std::string("i"));
    // The pass descends into subfolders: x.unknownext goes from keep while s.wav beside it stays.
    // That leftover is why removeFolder then returns 4.
    deleteUnknownFiles(diskFolderPath(root));
    EXPECT_TRUE(fs::exists(root / "keep" / "s.wav"));
    EXPECT_TRUE(fs::exists(root / "i.zqi"));
    EXPECT_FALSE(fs::exists(root / "keep" / "x.unknownext"));
    EXPECT_EQ(removeFolder(diskFolderPath(root / "keep")), 4) << "not empty";
}

TEST_F(FileUtilitiesTest, HeaderProbes)
{
    BPatchHeader header;
    header.setU32(0, kPatchMagicInstrument);
    header.setU16(8, 0x104);
    header.setU32(42, 1);
    // Both files hold the first 170 bytes of the header, and big is the same header with its
    // fields swapped.
    std::vector<uint8_t> little(header.bytes.begin(), header.bytes.begin() + 170);
    auto big = little;
    swapPatchHeader170(big.data());
    zt::writeFile(dir / "l.zqi", little);
    zt::writeFile(dir / "b.zqi", big);
    // Byte 42 is the low byte of the little-endian word there, so the word turns from 1 into 2.
    // l.zqi is already on disk and keeps its 1.
    little[42] = 2;
    zt::writeFile(dir / "n.zqi", little);
    EXPECT_TRUE(headerWord42IsOne(diskPath(dir / "l.zqi")));
    EXPECT_TRUE(headerWord42IsOne(diskPath(dir / "b.zqi")));
    EXPECT_FALSE(headerWord42IsOne(diskPath(dir / "n.zqi")));
    EXPECT_EQ(patchHeaderSizeOf(diskPath(dir / "b.zqi")), 170u);
    EXPECT_EQ(patchHeaderSizeOf(diskPath(dir / "missing")), 0u);
    // Version 0x0104 gives generation 2, read here from swapped bytes.
    EXPECT_EQ(patchGenerationOfBytes(big.data(), 170), 2);
    EXPECT_FALSE(bytesAreGeneration1Patch(big.data(), 170));
    big[8] = 0x00; // version 0x0004 in the other order
    big[9] = 0x04;
    // Once the version is 0x0004 the bytes count as generation 1. A length of 36 is enough to
    // tell, 20 is not.
    EXPECT_TRUE(bytesAreGeneration1Patch(big.data(), 36));
    EXPECT_FALSE(bytesAreGeneration1Patch(big.data(), 20));

    // A monolith item opens at its entry's target.
    mt::Builder builder;
    zt::writeFile(dir / "lib.zqx", builder.build(mt::folder("", {mt::file("p.zqi", 3, "xyz")})));
    BPath item;
    // The upper-case name must find p.zqi, as item names match without regard to case.
    item.setContainerPath(diskPath(dir / "lib.zqx"), BPath("P.ZQI"));
    BFile file;
    ASSERT_TRUE(openAtHeader(item, file));
    // The sum is 42, a position within the container, since the item itself is just 3 bytes long.
    EXPECT_EQ(file.tell(), 22u + 8 + 12);
    BFile plain;
    ASSERT_TRUE(openAtHeader(diskPath(dir / "b.zqi"), plain));
    EXPECT_EQ(plain.tell(), 0u);
}

TEST_F(FileUtilitiesTest, SoundInfoHeaderInEitherByteOrder)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
    };
    // Read as 32-bit words, the first two rows hold the same values, 0xB00EE1AE, 1 and 0x10, in
    // opposite byte orders. The others fail one at a time: a last word of 0x100000, a wrong first
    // word, and 7 bytes where 12 are needed.
    const Case cases[] = {
        {{0xAE, 0xE1, 0x0E, 0xB0, 1, 0, 0, 0, 0x10, 0, 0, 0}, true},
        {{0xB0, 0x0E, 0xE1, 0xAE, 0, 0, 0, 1, 0, 0, 0, 0x10}, true},
        {{0xAE, 0xE1, 0x0E, 0xB0, 1, 0, 0, 0, 0, 0, 0x10, 0}, false}, // 1 MiB
        {{0xAE, 0xE1, 0x0E, 0xB1, 1, 0, 0, 0, 0x10, 0, 0, 0}, false},
        {{0xAE, 0xE1, 0x0E, 0xB0, 1, 0, 0}, false},
    };
    for (const Case& c : cases) {
        BFileMem file;
        file.setBuffer(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), false);
        uint8_t out[12] = {};
        EXPECT_EQ(readSoundInfoHeader(file, out), c.ok);
        if (c.ok) {
            // Output is little-endian whichever order came in. For the second row an unswapped
            // copy would leave 0xB0 in out[0] and 0 in out[8].
            EXPECT_EQ(out[0], 0xAE);
            EXPECT_EQ(out[8], 0x10);
        }
    }
}

} // namespace

/*
 * Tests the two levels of directory caching for monoliths: entries in memory, and a side file
 * lib.zqc stored next to lib.zqx. Opening an item loads the monolith's directory, from the side
 * file if that is still valid, otherwise from the monolith itself, after which the side file is
 * rewritten. The tests mostly observe this from outside, by checking which item names open, and
 * edit side file bytes to tell the two sources apart. The memory cache must be cleared before an
 * edited side file can take effect. A preload list, which caches its monoliths ahead of use, is
 * covered last.
 */
#include "engine/files/monolith_cache.h"

#include "engine/files/file.h"
#include "engine/files/folder_scanner.h"
#include "engine/files/monolith.h"
#include "engine/paths/path_file_operations.h"

#include "monolith_test_support.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using zt::le32;

BPath cacheItemPath(const BPath& container, const char* name)
{
    BPath path;
    path.setContainerPath(container, BPath(name));
    return path;
}

void setLe32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    // Writes the lowest byte first: 0x0110 becomes 10 01 00 00.
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Moves a file's modification time by seconds.
void shiftTime(const std::filesystem::path& p, int seconds)
{
    struct stat info {};
    ASSERT_EQ(::stat(p.c_str(), &info), 0);
    struct timeval times[2];
    times[0].tv_sec = info.st_atim.tv_sec;
    // Fractions of a second are dropped, which the shifts of 100 seconds and more used here easily
    // outweigh.
    times[0].tv_usec = 0;
    times[1].tv_sec = info.st_mtim.tv_sec + seconds;
    times[1].tv_usec = 0;
    ASSERT_EQ(::utimes(p.c_str(), times), 0);
}

// Reverses a little-endian side file record by record.
std::size_t swapRecord(std::vector<uint8_t>& b, std::size_t at)
{
    // Both counts are read before the fields are reversed, because le32 would misread them
    // afterwards.
    const uint32_t children = le32(b, at + 16);
    const uint32_t length = le32(b, at + 20);
    for (std::size_t field : {0, 4, 12, 16, 20})
        std::reverse(b.begin() + static_cast<long>(at + field), b.begin() + static_cast<long>(at + field + 4));
    // The field at offset 8 has 16 bits, so it is swapped as a pair and not with the 32-bit
    // fields.
    std::swap(b[at + 8], b[at + 9]);
    std::size_t next = at + 24;
    // Names are stored as 16-bit units directly after the 24-byte record head.
    for (uint32_t i = 0; i < length; ++i, next += 2)
        std::swap(b[next], b[next + 1]);
    // Child records follow their parent's name, each with its own subtree. The returned position
    // is where the next sibling starts, so the loop needs no other index.
    for (uint32_t i = 0; i < children; ++i)
        next = swapRecord(b, next);
    return next;
}

// Probes the directory by name, and as a side effect makes the cache load it and write the side
// file if needed.
bool opens(const BPath& container, const char* name)
{
    BFile file;
    return file.open(cacheItemPath(container, name), false, false) == BFile::kOk;
}

class MonolithCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearMonolithCache();
        installMonolithServices();
        mt::Builder builder;
        // An empty folder, a file and a sample give one record of each kind the layout test
        // expects.
        zt::writeFile(monolithFile(), builder.build(mt::folder("", {
            mt::folder("Empty", {}),
            mt::file("a.txt", 4, "AAAA"),
            mt::file("s.wav", 2, "SAMPLE", 3),
        })));
        monolith = diskPath(monolithFile());
    }
    void TearDown() override
    {
        mt::removeMonolithServices();
    }

    std::filesystem::path monolithFile() const { return dir / "lib.zqx"; }
    std::filesystem::path sideFile() const { return dir / "lib.zqc"; }

    zt::TempDir dir;
    BPath monolith;
};

TEST_F(MonolithCacheTest, OneEntryPerMonolithAndASideFileInTheStatedLayout)
{
    ASSERT_TRUE(opens(monolith, "a.txt"));
    // The different case must match s.wav and must not add a second cache entry for the monolith.
    ASSERT_TRUE(opens(monolith, "S.WAV"));
    EXPECT_EQ(monolithCacheSize(), 1u);
    EXPECT_TRUE(isMonolithCached(monolith));
    EXPECT_TRUE(MonolithFolderCache::isCurrent(monolith));

    const auto b = zt::readFile(sideFile());
    const auto mono = zt::readFile(monolithFile());
    EXPECT_EQ(le32(b, 0), 0x3FE1107Au);
    EXPECT_EQ(b[4] | b[5] << 8, 0x0110);
    // The header records the monolith's length, which later serves to detect a stale side file.
    EXPECT_EQ(le32(b, 8), mono.size());
    EXPECT_EQ(le32(b, 12), 0u);
    // Root: offset 0, no name, three children; then "Empty", "a.txt", "s.wav".
    EXPECT_EQ(le32(b, 16), 0u);
    EXPECT_EQ(le32(b, 16 + 16), 3u);
    EXPECT_EQ(le32(b, 16 + 20), 0u);
    // The first child starts at 40, after the 16-byte header and the root's nameless 24-byte
    // record.
    std::size_t at = 16 + 24;
    struct Expect {
        const char* name;
        uint16_t kind;
        uint32_t size;
    };
    // Sizes are recorded for the sample alone: s.wav has the 6 bytes of SAMPLE, while a.txt shows
    // 0 despite its 4 bytes.
    for (const Expect e : {Expect{"Empty", 1, 0}, Expect{"a.txt", 4, 0}, Expect{"s.wav", 2, 6}}) {
        EXPECT_EQ(b[at + 8], e.kind) << e.name;
        EXPECT_EQ(le32(b, at + 4), e.size) << e.name;
        EXPECT_EQ(le32(b, at + 16), 0u) << e.name;
        const uint32_t length = le32(b, at + 20);
        std::string name;
        for (uint32_t i = 0; i < length; ++i)
            name.push_back(static_cast<char>(b[at + 24 + 2 * i]));
        EXPECT_EQ(name, e.name);
        // Each name has 5 units, so a record takes 24 + 10 = 34 bytes and the position runs 40,
        // 74, 108, 142. Ending exactly at the file size proves that nothing follows the last
        // record.
        at += 24 + 2 * length;
    }
    EXPECT_EQ(at, b.size());

    // The empty sub-folder is kept and lists empty; the rest still works.
    BFolderScanner scanner;
    BPath empty;
    empty.setContainerPath(monolith, BPath("Empty", true));
    ASSERT_EQ(scanner.first(empty, false, 0, false, false, false), BFolderScanner::kStarted);
    EXPECT_EQ(scanner.next(), BFolderScanner::kNoMoreEntries);
}

TEST_F(MonolithCacheTest, SideFileIsReadInEitherByteOrderAndRebuiltWhenStale)
{
    ASSERT_TRUE(opens(monolith, "a.txt"));
    auto side = zt::readFile(sideFile());
    // A side file naming an item the monolith does not hold proves which
    // of the two the cache read.
    const std::size_t second = 16 + 24 + 24 + 2 * 5; // the record of "a.txt"
    // The a.txt record starts at 74, so its name starts at 98. Changing that byte turns the name
    // into g.txt.
    side[second + 24] = 'g';
    auto bigSide = side;
    // The header is swapped by hand, since its fields differ from a record's. The records follow
    // from offset 16, starting at the root.
    for (std::size_t field : {0, 8, 12})
        std::reverse(bigSide.begin() + static_cast<long>(field), bigSide.begin() + static_cast<long>(field + 4));
    std::swap(bigSide[4], bigSide[5]);
    swapRecord(bigSide, 16);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool sideOlder;
        bool fromSideFile;
    };
    auto zeroSize = side;
    setLe32(zeroSize, 8, 0);
    auto otherSize = side;
    // One byte more than the real length is enough to make the side file stale.
    setLe32(otherSize, 8, le32(side, 8) + 1);
    auto version111 = side;
    version111[4] = 0x11;
    auto longName = side;
    // The overlong name and the huge child count claim more data than the file holds, so the
    // loader has to reject them and fall back to the monolith.
    setLe32(longName, second + 20, 2049);
    auto deepCount = side;
    setLe32(deepCount, 16 + 16, 0x7FFFFFFF);
    const Case cases[] = {
        {"as written", side, false, true},
        {"other byte order", bigSide, false, true},
        {"monolith newer", side, true, false},
        {"size 0", zeroSize, false, false},
        {"other size", otherSize, false, false},
        {"version 0x111", version111, false, false},
        {"name of 2049 units", longName, false, false},
        {"child count beyond the file", deepCount, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the entry from the previous case would answer and the side file would not
        // be read.
        clearMonolithCache();
        // Writing sets the modification time to now, so the time shift has to come after it.
        zt::writeFile(sideFile(), c.bytes);
        // Older than the monolith, or newer.
        shiftTime(sideFile(), c.sideOlder ? -100 : 100);
        // g.txt exists only in the edited side file and a.txt only in the monolith, so exactly one
        // of the two opens.
        EXPECT_EQ(opens(monolith, "g.txt"), c.fromSideFile);
        EXPECT_EQ(opens(monolith, "a.txt"), !c.fromSideFile);
        if (!c.fromSideFile) {
            EXPECT_TRUE(MonolithFolderCache::isCurrent(monolith)) << "rewritten";
            // A rejected side file is replaced on disk too, which brings back the original letter
            // at byte 98.
            EXPECT_EQ(zt::readFile(sideFile())[second + 24], 'a');
        }
    }
}

TEST_F(MonolithCacheTest, AnEntryIsRenewedWhenTheMonolithChanges)
{
    ASSERT_TRUE(opens(monolith, "a.txt"));
    mt::Builder builder;
    zt::writeFile(monolithFile(), builder.build(mt::folder("", {mt::file("b.txt", 4, "BB")})));
    // An older time than before: only the size tells the change.
    shiftTime(monolithFile(), -300);
    EXPECT_TRUE(opens(monolith, "b.txt"));
    EXPECT_FALSE(opens(monolith, "a.txt"));
    // The changed monolith renews its existing entry instead of adding another.
    EXPECT_EQ(monolithCacheSize(), 1u);

    // rebuildDirectorySideFile replaces the side file from the monolith.
    zt::writeFile(sideFile(), std::string("junk"));
    // The junk would not pass as current, so the check below succeeds only if the file was really
    // replaced.
    rebuildDirectorySideFile(monolith);
    EXPECT_TRUE(MonolithFolderCache::isCurrent(monolith));
}

TEST_F(MonolithCacheTest, PreloadListCachesItsMonoliths)
{
    // An entry without a real time is not reported as waiting to be cached, although the monolith
    // is not cached yet.
    addPreloadEntry(monolith, kNotADateTime);
    EXPECT_FALSE(preloadListHasUncachedMonolith());
    // Adding the same monolith again with a real time makes that time the one found, and the
    // monolith now counts as uncached until the preload runs.
    addPreloadEntry(monolith, 1234);
    uint64_t time = 0;
    EXPECT_TRUE(findPreloadTime(monolith, time));
    EXPECT_EQ(time, 1234u);
    EXPECT_TRUE(preloadListHasUncachedMonolith());
    preloadMonolithDirectories();
    EXPECT_TRUE(isMonolithCached(monolith));
    EXPECT_FALSE(preloadListHasUncachedMonolith());
    clearPreloadList();
    EXPECT_FALSE(findPreloadTime(monolith, time));
}

} // namespace

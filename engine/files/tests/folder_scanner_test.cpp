/*
 * Checks how a folder scan is opened, stepped through and closed, for disk folders and for folders
 * inside a monolith. A scan runs from first through repeated next calls to kNoMoreEntries, and
 * must be closed before the same scanner can start another. Disk listings come from real temporary
 * directories, while monolith listings come from a replaceable reader function that fills an entry
 * list. That reader is global state, so the test that sets it also clears it. The last test steps
 * through such an entry list directly, without a scanner.
 */
#include "engine/files/folder_scanner.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The kind is taken from the last element of the entry's path, so a listing also shows how the
// scanner classified each name.
struct Seen {
    std::string name;
    int16_t kind;
};

// Each call uses its own scanner, so an earlier scan cannot cause kAlreadyScanning. The start is
// checked with EXPECT because gtest's ASSERT macros need a function returning void.
std::vector<Seen> scanAll(const BPath& folder, bool foldersOnly, bool containersAsFolders, bool includeHidden)
{
    BFolderScanner scanner;
    std::vector<Seen> seen;
    EXPECT_EQ(scanner.first(folder, foldersOnly, 0, containersAsFolders, false, includeHidden), BFolderScanner::kStarted);
    while (scanner.next() == BFolderScanner::kEntry)
        seen.push_back({scanner.currentName(), scanner.currentPath().elements().back().kind});
    return seen;
}

// Joins entries as name:kind with commas, so one string comparison covers order, count and kind
// together.
std::string names(const std::vector<Seen>& seen)
{
    std::string out;
    for (const auto& s : seen)
        out += (out.empty() ? "" : ",") + s.name + ":" + std::to_string(s.kind);
    return out;
}

TEST(FolderScannerTest, EmptyFolderStartsAndEnds)
{
    zt::TempDir dir;
    BFolderScanner scanner;
    // A scanner without an open scan answers kFailed, which differs from the kNoMoreEntries of an
    // exhausted folder.
    EXPECT_EQ(scanner.next(), BFolderScanner::kFailed) << "no scan open";
    EXPECT_EQ(scanner.first(diskFolderPath(dir.path()), false, 7, false, false, false), BFolderScanner::kStarted);
    EXPECT_EQ(scanner.option(), 7u);
    // Folder x does not exist, yet the answer is kAlreadyScanning: the open scan is noticed before
    // the new path is judged. The old base path has to survive the refusal.
    EXPECT_EQ(scanner.first(diskFolderPath(dir.path() / "x"), false, 0, false, false, false),
              BFolderScanner::kAlreadyScanning);
    EXPECT_TRUE(scanner.basePath() == diskFolderPath(dir.path())) << "a refused first changes nothing";
    EXPECT_EQ(scanner.next(), BFolderScanner::kNoMoreEntries);
    scanner.close();
    // A second close must do no harm, and next fails again afterwards as it did at the start.
    scanner.close();
    EXPECT_EQ(scanner.next(), BFolderScanner::kFailed);
}

TEST(FolderScannerTest, OptionsSelectEntriesInNameOrder)
{
    zt::TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory(dir / ".hiddenDir");
    zt::writeFile(dir / "b.wav", std::string("w"));
    zt::writeFile(dir / "a.zqx", std::string("m"));
    // The capital letter shows that names sort by character code: B.txt comes before a.zqx, and
    // names starting with a dot come before both.
    zt::writeFile(dir / "B.txt", std::string("t"));
    zt::writeFile(dir / ".hidden", std::string("h"));
    const BPath folder = diskFolderPath(dir.path());
    const int16_t kFile = BPathElement::kFile;
    const int16_t kFolder = BPathElement::kFolder;
    const int16_t kMono = BPathElement::kMonolith;
    // With foldersOnly set, a.zqx drops out together with the plain files. Setting
    // containersAsFolders brings it back, still with kind kMono rather than kFolder.
    struct Case {
        bool foldersOnly;
        bool containersAsFolders;
        bool includeHidden;
        std::string expected;
    } cases[] = {
        {false, false, false,
         "B.txt:" + std::to_string(kFile) + ",a.zqx:" + std::to_string(kMono) + ",b.wav:" + std::to_string(kFile)
             + ",sub:" + std::to_string(kFolder)},
        {false, false, true,
         ".hidden:" + std::to_string(kFile) + ",.hiddenDir:" + std::to_string(kFolder) + ",B.txt:"
             + std::to_string(kFile) + ",a.zqx:" + std::to_string(kMono) + ",b.wav:" + std::to_string(kFile)
             + ",sub:" + std::to_string(kFolder)},
        {true, false, false, "sub:" + std::to_string(kFolder)},
        {true, true, false, "a.zqx:" + std::to_string(kMono) + ",sub:" + std::to_string(kFolder)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(scanAll(folder, c.foldersOnly, c.containersAsFolders, c.includeHidden)), c.expected)
            << c.foldersOnly << c.containersAsFolders << c.includeHidden;
}

TEST(FolderScannerTest, CurrentEntryFacts)
{
    zt::TempDir dir;
    zt::writeFile(dir / "f.bin", std::string(1234, 'x'));
    // The pair is access time, then modification time, both in whole seconds since 1970.
    const struct timespec times[2] = {{1577923200, 0}, {1577923200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f.bin").c_str(), times, 0), 0);
    BFolderScanner scanner;
    ASSERT_EQ(scanner.first(diskFolderPath(dir.path()), false, 0, false, false, false), BFolderScanner::kStarted);
    ASSERT_EQ(scanner.next(), BFolderScanner::kEntry);
    EXPECT_EQ(scanner.currentName(), "f.bin");
    EXPECT_FALSE(scanner.isFolder());
    EXPECT_EQ(scanner.currentSize(), 1234u);
    uint32_t high = 0;
    uint32_t low = 0;
    // The time arrives as two 32-bit halves in units of 100 ns since 1601. Here that is
    // (1577923200 + 11644473600) * 10000000.
    scanner.currentWriteTime(high, low);
    // 2020-01-02 00:00 UTC as a Windows file time.
    EXPECT_EQ((static_cast<uint64_t>(high) << 32) | low, 132223968000000000ull);
    EXPECT_FALSE(scanner.currentDateText().empty());
    EXPECT_TRUE(scanner.currentPath().isFile());
}

TEST(FolderScannerTest, RefusesWhatIsNotAFolder)
{
    zt::TempDir dir;
    zt::writeFile(dir / "f.bin", std::string("x"));
    BPath file;
    file.setText((dir / "f.bin").string(), BPath::kPosix);
    BFolderScanner scanner;
    // The file exists, so it is refused for not being a folder. Every failed first leaves the
    // scanner free, otherwise the next attempt would return kAlreadyScanning.
    EXPECT_EQ(scanner.first(file, false, 0, false, false, false), BFolderScanner::kFailed);
    // A relative path is refused even though it is marked as a folder.
    EXPECT_EQ(scanner.first(BPath("rel", true), false, 0, false, false, false), BFolderScanner::kFailed);
    EXPECT_EQ(scanner.first(diskFolderPath(dir / "missing"), false, 0, false, false, false), BFolderScanner::kFailed);
    // Without the monolith layer a monolith folder cannot be listed.
    BPath inMonolith;
    // This case relies on no folder reader being installed.
    inMonolith.setContainerPath(file, BPath("Samples", true));
    EXPECT_EQ(scanner.first(inMonolith, false, 0, false, false, false), BFolderScanner::kFailed);
}

TEST(FolderScannerTest, MonolithListThroughTheReader)
{
    zt::TempDir dir;
    zt::writeFile(dir / "lib.zqx", std::string("monolith"));
    // The stub stands in for the monolith parser, so the file's content need not be a real
    // monolith. It returns false unless it gets an open container, root offset 0 and the inner
    // folder Samples, and then the scan would not start.
    setMonolithFolderReader([](BFile& container, uint32_t rootOffset, const BPath& inner, MonolithFolderEntryList& list) {
        if (!container.isOpen() || rootOffset != 0 || inner.element(0) != "Samples")
            return false;
        list.directoryOffset = 22;
        // The first three values are name, kind and offset. Kind 1 is reported as a folder, kind 4
        // is not.
        list.entries = {{"a.wav", 4, 100, 10}, {"Sub", 1, 200, 0}, {"b.wav", 4, 300, 20}};
        return true;
    });
    BPath monolith;
    monolith.setText((dir / "lib.zqx").string(), BPath::kPosix);
    BPath folder;
    folder.setContainerPath(monolith, BPath("Samples", true));
    BFolderScanner scanner;
    ASSERT_EQ(scanner.first(folder, false, 0, false, false, false), BFolderScanner::kStarted);
    EXPECT_EQ(scanner.first(folder, false, 0, false, false, false), BFolderScanner::kAlreadyScanning);
    std::string seen;
    while (scanner.next() == BFolderScanner::kEntry) {
        seen += scanner.currentName() + (scanner.isFolder() ? "/" : "") + "@" + std::to_string(scanner.currentOffset()) + ",";
        EXPECT_EQ(scanner.currentDateText(), "???");
    }
    // Entries keep the order the reader gave them. Sorted like a disk folder, Sub would have come
    // first.
    EXPECT_EQ(seen, "a.wav@100,Sub/@200,b.wav@300,");
    scanner.close();
    // The same scanner is reused, which works because of the close above. Now both wav entries are
    // skipped.
    ASSERT_EQ(scanner.first(folder, true, 0, false, false, false), BFolderScanner::kStarted);
    ASSERT_EQ(scanner.next(), BFolderScanner::kEntry);
    EXPECT_EQ(scanner.currentName(), "Sub");
    EXPECT_EQ(scanner.next(), BFolderScanner::kNoMoreEntries);
    // RefusesWhatIsNotAFolder would fail if it ran in the same process while the reader was still
    // installed.
    setMonolithFolderReader(nullptr);
}

TEST(FolderScannerTest, NextFolderEntryWalk)
{
    MonolithFolderEntryList list;
    MonolithFolderEntry out;
    EXPECT_FALSE(nextFolderEntry(list, out, false, false)) << "no listing";
    // Offset 0 is a valid directory position, so this is enough to make the list count as a
    // listing.
    list.directoryOffset = 0;
    list.entries = {{"a", 4, 0, 0}, {"b", 1, 0, 0}, {"c", 4, 0, 0}};
    // An index equal to the entry count is the end position. The call fails there and must not
    // push the index further.
    list.index = 3;
    EXPECT_FALSE(nextFolderEntry(list, out, false, false));
    EXPECT_EQ(list.index, 3u);
    list.index = 0;
    list.flags = MonolithFolderEntryList::kResourceContainerFlag;
    // At index 0 the entry a would be available, so the refusal comes from the flag together with
    // the last argument. The next call clears that argument and succeeds.
    EXPECT_FALSE(nextFolderEntry(list, out, false, true));
    ASSERT_TRUE(nextFolderEntry(list, out, true, false));
    EXPECT_EQ(out.name, "b");
    // Just c is left, and it is a file, so a folders-only walk ends here.
    EXPECT_FALSE(nextFolderEntry(list, out, true, false));
}

} // namespace

/*
 * Checks the path operations that touch the disk, mostly against real files in temporary folders
 * that each test makes for itself. Paths into libraries and containers need no real library or
 * container behind them: the tests install hooks or a container object that answers for them.
 * Those hooks and the variables they read are shared by the whole process, so a test that installs
 * one takes it out again before it ends. Results are compared with what std::filesystem and
 * zt::readFile see on disk as well as with the functions' own return values.
 */
#include "engine/paths/path_file_operations.h"

#include "engine/files/file.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "varave/gp/file_info.h"
#include "varave/gp/file_system.h"
#include "varave/gp/storage.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

TEST(PathFileOperationsTest, ExistsAndFolderTests)
{
    zt::TempDir dir;
    zt::writeFile(dir / "f.txt", std::string("x"));
    EXPECT_TRUE(posixPath(dir.path().string() + "/").exists()) << "a folder read with its trailing separator";
    EXPECT_TRUE(posixPath(dir.path().string() + "/").isFolderOnDisk());
    EXPECT_TRUE(posixPath(dir / "f.txt").exists());
    EXPECT_FALSE(posixPath(dir / "f.txt").isFolderOnDisk());
    EXPECT_FALSE(posixPath(dir / "g.txt").exists());
    EXPECT_FALSE(BPath().exists());
    BPath library;
    library.addElement({"", BPathElement::kLibrary, 0x4210});
    library.addElement({"x.wav", BPathElement::kFile, 0});
    EXPECT_FALSE(library.exists());

    // lib.zqx is never written to disk, so without a hook the item does not exist, and the later
    // true answer can come only from the hook.
    BPath item;
    item.setContainerPath(posixPath(dir / "lib.zqx"), BPath("a.wav"));
    EXPECT_FALSE(item.exists());
    setMonolithItemExistsHook([](const BPath& path) { return path.element(path.elementCount() - 1) == "a.wav"; });
    EXPECT_TRUE(item.exists()) << "asks the monolith";
    // A hook left installed would go on answering for container items in the tests that run after
    // this one.
    setMonolithItemExistsHook(nullptr);
}

// Names written where the file system ignores case find the entries on
// disk; the first by name bytes when several differ only in case.
TEST(PathFileOperationsTest, FindIgnoringCaseAnswersTheNamesOnDisk)
{
    zt::TempDir dir;
    std::filesystem::create_directories(dir / "Lib" / "sub");
    // The two "twice" names must be separate files, so this test needs a temporary folder on a
    // file system that distinguishes case.
    for (const char* name : {"Lib/sub/piano c4.WAV", "Lib/Kit.ZQX", "Lib/twice.wav", "Lib/TWICE.wav"})
        zt::writeFile(dir / name, std::string("x"));
    const std::string root = dir.path().string();
    struct Case {
        std::string stored;
        // Empty covers two outcomes: the stored name is already exact, or no entry matches in any
        // case. A caller therefore cannot take an empty answer to mean that the file is missing.
        std::string found; // empty: none
    };
    // For "Twice.WAV" both TWICE.wav and twice.wav match; 'T' (0x54) sorts before 't' (0x74), so
    // TWICE.wav is expected whatever order the folder lists them in.
    const Case cases[] = {
        {root + "/Lib/sub/piano c4.WAV", ""}, // exact: nothing to find
        {root + "/Lib/sub/Piano C4.wav", root + "/Lib/sub/piano c4.WAV"},
        {root + "/LIB/SUB/piano c4.wav", root + "/Lib/sub/piano c4.WAV"},
        {root + "/lib/SUB/", root + "/Lib/sub/"},
        {root + "/lib/Twice.WAV", root + "/Lib/TWICE.wav"},
        {root + "/lib/sub/Piano D4.wav", ""},
        {root + "/none/piano c4.wav", ""},
    };
    for (const Case& c : cases) {
        const BPath found = findIgnoringCase(posixPath(c.stored));
        EXPECT_EQ(found.isEmpty() ? std::string() : found.toText(false, BPath::kNativeStyle), c.found) << c.stored;
        // The answer keeps the kind of the path asked for: "/lib/SUB/" must come back as a folder,
        // not as a file named "sub".
        if (!found.isEmpty())
            EXPECT_EQ(found.isFile(), posixPath(c.stored).isFile()) << c.stored;
    }
    // A folder renamed since is listed again.
    std::filesystem::rename(dir / "Lib/sub/piano c4.WAV", dir / "Lib/sub/PIANO C4.wav");
    // The folder has normally changed less than two seconds ago here, so its listing is not kept;
    // the next test covers a listing that is.
    EXPECT_EQ(findIgnoringCase(posixPath(root + "/lib/sub/piano c4.wav")), posixPath(root + "/Lib/sub/PIANO C4.wav"));
    // Of a path into a container the container file is found; its items
    // are the container's to find.
    BPath item;
    // Kit.ZQX holds a single byte and no Inner.wav, yet the lookup succeeds: only the container's
    // own name is corrected and the inner part is passed through as given.
    item.setContainerPath(posixPath(root + "/lib/kit.zqx"), BPath("Inner.wav"));
    BPath expected;
    expected.setContainerPath(posixPath(root + "/Lib/Kit.ZQX"), BPath("Inner.wav"));
    EXPECT_EQ(findIgnoringCase(item), expected);
    // Names of another machine's drive are not on this disk.
    BPath drive;
    drive.setText("C:\\Lib\\twice.wav", BPath::kWindows);
    EXPECT_TRUE(findIgnoringCase(drive).isEmpty());
}

// A settled folder's listing is kept for the next names looked up in it,
// and listed again once the folder changes.
TEST(PathFileOperationsTest, FindIgnoringCaseListsASettledFolderAgainAfterAChange)
{
    zt::TempDir dir;
    std::filesystem::create_directories(dir / "Kit");
    zt::writeFile(dir / "Kit/Snare.WAV", std::string("x"));
    zt::writeFile(dir / "Kit/Kick.WAV", std::string("x"));
    const std::string root = dir.path().string();
    // Folders changed in the last two seconds are never kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(findIgnoringCase(posixPath(root + "/kit/snare.wav")), posixPath(root + "/Kit/Snare.WAV"));
    EXPECT_EQ(findIgnoringCase(posixPath(root + "/kit/KICK.wav")), posixPath(root + "/Kit/Kick.WAV")) << "kept";
    // After the two renames the folder has as many entries as before, and the new name still
    // matches the stored one without case. A stale listing would answer Snare.WAV, which is no
    // longer on disk.
    std::filesystem::rename(dir / "Kit/Snare.WAV", dir / "Kit/snare-2.wav");
    std::filesystem::rename(dir / "Kit/snare-2.wav", dir / "Kit/SNARE.wav");
    EXPECT_EQ(findIgnoringCase(posixPath(root + "/kit/snare.wav")), posixPath(root + "/Kit/SNARE.wav"));
}

TEST(PathFileOperationsTest, FileTimes)
{
    zt::TempDir dir;
    zt::writeFile(dir / "f.txt", std::string("x"));
    // 1614816000 is 2021-03-04 00:00:00 UTC. Counted in 100 ns steps from 1601 it is (1614816000 +
    // 11644473600) * 10^7 = 132592896000000000, the value expected from the two halves below.
    const struct timespec times[2] = {{1614816000, 0}, {1614816000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f.txt").c_str(), times, 0), 0);
    // Starting from 1 shows that the call with 5 really writes its zeros: it succeeds but reports
    // no time.
    uint32_t high = 1;
    uint32_t low = 1;
    EXPECT_TRUE(posixPath(dir / "f.txt").getFileTime(high, low, 5));
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 0u);
    EXPECT_TRUE(posixPath(dir / "f.txt").getFileTime(high, low, 2));
    EXPECT_EQ((static_cast<uint64_t>(high) << 32) | low, 132592896000000000ull);
    boost::posix_time::ptime when;
    EXPECT_TRUE(posixPath(dir / "f.txt").lastWriteTime(when, 2));
    EXPECT_EQ(boost::posix_time::to_iso_string(when), "20210304T000000");
    EXPECT_FALSE(posixPath(dir / "none.txt").lastWriteTime(when, 2));
    // The variable still held the time read just before, so this shows that a failed call clears
    // it rather than leaving the old value.
    EXPECT_TRUE(when.is_not_a_date_time());
    EXPECT_FALSE(posixPath(dir / "none.txt").getFileTime(high, low, 2));
}

TEST(PathFileOperationsTest, CreateFolders)
{
    zt::TempDir dir;
    std::filesystem::create_directory(dir / "a");
    const BPath deep = posixPath((dir / "a" / "b" / "c").string() + "/");
    EXPECT_EQ(deep.createFolders(false), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));
    // 4 is also the answer when there was nothing left to create, so on its own it does not mean
    // that the folder is unavailable.
    EXPECT_EQ(deep.createFolders(false), 4) << "the deepest folder existed already";

    // A file path is created as folders throughout.
    EXPECT_EQ(posixPath(dir / "x" / "y.d").createFolders(false), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x" / "y.d"));

    // A library path, a path inside a monolith and the empty path name no folder on disk that
    // could be made; each is refused with 4.
    BPath library;
    library.addElement({"", BPathElement::kLibrary, 0x4210});
    library.addElement({"q", BPathElement::kFolder, 0});
    EXPECT_EQ(library.createFolders(false), 4);
    BPath inMonolith;
    inMonolith.setContainerPath(posixPath(dir / "m.zqx"), BPath("q", true));
    EXPECT_EQ(inMonolith.createFolders(false), 4);
    EXPECT_EQ(BPath().createFolders(false), 4);
    BPath root;
    root.setText("/", BPath::kPosix);
    // Unlike an existing folder, which gives 4, a bare root counts as success.
    EXPECT_EQ(root.createFolders(false), 0) << "a drive alone creates nothing";
}

TEST(PathFileOperationsTest, DeleteMoveAndCopyFiles)
{
    zt::TempDir dir;
    zt::writeFile(dir / "ro.txt", std::string("x"));
    ASSERT_EQ(::chmod((dir / "ro.txt").c_str(), 0444), 0);
    EXPECT_EQ(posixPath(dir / "ro.txt").deleteFile(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "ro.txt"));
    // Deleting is repeatable: a file that is already gone counts as deleted.
    EXPECT_EQ(posixPath(dir / "ro.txt").deleteFile(), 0) << "missing";

    zt::writeFile(dir / "m.txt", std::string("moved"));
    EXPECT_EQ(posixPath(dir / "n.txt").moveFrom(posixPath(dir / "m.txt")), 0);
    // The source went with the first move. The failed second move must leave the existing target
    // in place, which the next check confirms.
    EXPECT_EQ(posixPath(dir / "n.txt").moveFrom(posixPath(dir / "m.txt")), 11);
    EXPECT_TRUE(std::filesystem::exists(dir / "n.txt"));

    // The pattern runs through all 256 byte values, zero included, before it repeats, and 5000 is
    // no multiple of 256. Text handling, a cut end or a shifted block would show in the
    // comparison.
    std::string bytes(5000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13);
    zt::writeFile(dir / "src.bin", bytes);
    EXPECT_TRUE(posixPath(dir / "dst.bin").copyFrom(posixPath(dir / "src.bin")));
    const auto copied = zt::readFile(dir / "dst.bin");
    EXPECT_EQ(std::string(copied.begin(), copied.end()), bytes);
    EXPECT_FALSE(posixPath(dir / "dst2.bin").copyFrom(posixPath(dir / "none.bin")));
    // A missing source must not leave an empty target behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "dst2.bin"));
    // A target that cannot be written: the copy fails.
    EXPECT_FALSE(posixPath(dir / "nofolder" / "dst.bin").copyFrom(posixPath(dir / "src.bin")));
}

TEST(PathFileOperationsTest, UniqueFileName)
{
    zt::TempDir dir;
    zt::writeFile(dir / "take-[1].wav", std::string("x"));
    zt::writeFile(dir / "take-[2].wav", std::string("x"));
    // The number is the lowest free one, counted from 1, and is added even when the given name is
    // free. An existing "-[7]" is dropped first, so "take-[7].wav" gives 3 and not 8.
    // "a-b[2]x.wav" is cut back to "a", while "plain[2].wav" has no hyphen and keeps its bracket.
    struct Case {
        const char* given;
        const char* expected;
    } cases[] = {
        {"take.wav", "take-[3].wav"},
        {"take-[7].wav", "take-[3].wav"},
        {"free.wav", "free-[1].wav"},
        {"noext", "noext-[1]"},
        {"a-b[2]x.wav", "a-[1].wav"},
        {"plain[2].wav", "plain[2]-[1].wav"},
    };
    for (const auto& c : cases) {
        const BPath unique = BPath::uniqueFileName(posixPath(dir / c.given));
        EXPECT_EQ(unique.element(unique.elementCount() - 1), c.expected) << c.given;
        EXPECT_TRUE(unique.parent() == posixPath(dir.path().string() + "/")) << c.given;
    }

    // Inside a monolith: a folder beside it, named after it.
    BPath item;
    BPath inner;
    inner.setText("Samples/x.wav", BPath::kPosix);
    // The container's name becomes a folder with its dot turned into an underscore, lib.zqx to
    // lib_zqx, so it cannot collide with the container file itself. The folders inside the
    // container are kept below it.
    item.setContainerPath(posixPath(dir / "lib.zqx"), inner);
    const BPath beside = BPath::uniqueFileName(item);
    std::string text;
    beside.toString(text, BPath::kPosix);
    EXPECT_EQ(text, (dir / "lib_zqx" / "Samples" / "x-[1].wav").string());
}

// A container that holds every name: no candidate is ever free.
class EveryNameTaken : public QV::GP::IContainerAccess {
public:
    bool contentExists(const QV::GP::FileName&) override
    {
        // Counts the candidates tried, which lets the test check the limit exactly.
        ++asked;
        return true;
    }
    uint64_t contentSize(const QV::GP::FileName&) override { return 1; }
    std::unique_ptr<QV::GP::IStorage> openContent(const QV::GP::FileName&, int32_t, uint64_t&) override
    {
        return nullptr;
    }
    int asked = 0;
};

TEST(PathFileOperationsTest, UniqueFileNameGivesUpAfter10000Names)
{
    zt::TempDir dir;
    zt::writeFile(dir / "set.pak", std::string("container"));
    EveryNameTaken containers;
    // The object is a local and is installed by address, so it has to be taken out before the test
    // returns.
    QV::GP::setContainerAccess(&containers);
    BPath item;
    item.setContainerPathKind9(posixPath(dir / "set.pak"), BPath("x.wav"));
    const BPath unique = BPath::uniqueFileName(item);
    QV::GP::setContainerAccess(nullptr);
    // Giving up is reported as the empty path, not as the last name tried, which would be a name
    // already in use.
    EXPECT_TRUE(unique.isEmpty());
    EXPECT_EQ(containers.asked, 10000);
}

TEST(PathFileOperationsTest, PathPairsAndPreloadList)
{
    zt::TempDir dir;
    const BPath a = posixPath(dir / "a.wav");
    const BPath b = posixPath(dir / "b.wav");
    uint32_t first = 0;
    uint32_t second = 0;
    EXPECT_FALSE(findPathPair(a, first, second));
    addPathPair(a, 1, 2);
    // A second pair for the same path does not replace the first: the lookup below still finds 1
    // and 2.
    addPathPair(a, 3, 4);
    EXPECT_TRUE(findPathPair(a, first, second));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_FALSE(findPathPair(b, first, second));

    uint64_t time = 0;
    // With no hooks installed the preload list counts as empty: no time is found and no monolith
    // is uncached.
    EXPECT_FALSE(findPreloadTime(a, time));
    EXPECT_FALSE(preloadListHasUncachedMonolith());
    setPreloadListHooks(
        [](PreloadEntryVisitor visit, void* user) {
            BPath x;
            x.setText("/lib/one.zqx", BPath::kPosix);
            BPath y;
            y.setText("/lib/two.ZQX", BPath::kPosix);
            // A visitor that returns true ends the walk. The search for two.ZQX therefore has to
            // return false for the first entry to reach the second and its time, 22.
            if (!visit(x, 11, user))
                visit(y, 22, user);
        },
        [](const BPath& monolith) { return monolith.element(monolith.elementCount() - 1) == "one.zqx"; });
    BPath two;
    two.setText("/lib/two.ZQX", BPath::kPosix);
    EXPECT_TRUE(findPreloadTime(two, time));
    EXPECT_EQ(time, 22u);
    EXPECT_TRUE(preloadListHasUncachedMonolith()) << "two.ZQX is not cached";
    // Without a list to walk there is nothing that could be uncached, so the answer is false.
    setPreloadListHooks(nullptr, [](const BPath&) { return true; });
    EXPECT_FALSE(preloadListHasUncachedMonolith());
    setPreloadListHooks(nullptr, nullptr);
}

// copyFolderContents with the engine copy and the temporary path installed.
std::filesystem::path* gTempFolder = nullptr;
// Gives each requested folder its own name, Temp.1, Temp.2 and so on.
int gTempCount = 0;
// Read by the copy hook at each call, so one installed hook serves both the working and the
// failing run.
bool gFailCopies = false;

TEST(PathFileOperationsTest, CopyFolderContentsKeepsExistingFilesAndLeavesNoTemporaries)
{
    zt::TempDir dir;
    zt::TempDir temps;
    // Points into a local of this test, so it is valid only until the test returns. The temporary
    // folder hook dereferences it without a check and must be removed before the pointer is
    // cleared, as the end of the test does.
    gTempFolder = const_cast<std::filesystem::path*>(&temps.path());
    std::filesystem::create_directories(dir / "src" / "sub");
    zt::writeFile(dir / "src" / "a.txt", std::string("new a"));
    zt::writeFile(dir / "src" / "sub" / "b.txt", std::string("new b"));
    std::filesystem::create_directories(dir / "dst");
    zt::writeFile(dir / "dst" / "a.txt", std::string("old a"));

    setNewTempFolderHook([] {
        BPath temp;
        temp.setText((*gTempFolder / ("Temp." + std::to_string(++gTempCount))).string() + "/", BPath::kPosix);
        return temp;
    });
    setEngineFileCopyHook([](const BPath& target, const BPath& source) {
        if (gFailCopies) {
            // A copy that fails half-way leaves a partial file behind.
            BFile partial;
            partial.open(target, true, true);
            partial.write("part", 4);
            return false;
        }
        BFile in;
        BFile out;
        uint32_t size = 0;
        // open answers 0 on success while copyFrom answers true, hence the mixed tests. The size
        // filled in by the first open is what the copy uses, so the order of the chain matters.
        return in.open(source, false, false, 0, &size) == 0 && out.open(target, true, true) == 0
            && out.copyFrom(in, size);
    });

    const BPath sourceFolder = posixPath((dir / "src").string() + "/");
    EXPECT_TRUE(copyFolderContents(posixPath((dir / "dst").string() + "/"), sourceFolder));
    // "old a" and "new a" are both five bytes long; the comparison of the contents below tells
    // which one is there.
    EXPECT_EQ(zt::readFile(dir / "dst" / "a.txt").size(), 5u);
    const auto a = zt::readFile(dir / "dst" / "a.txt");
    EXPECT_EQ(std::string(a.begin(), a.end()), "old a") << "never overwritten";
    const auto b = zt::readFile(dir / "dst" / "sub" / "b.txt");
    EXPECT_EQ(std::string(b.begin(), b.end()), "new b");
    EXPECT_TRUE(std::filesystem::is_empty(temps.path()));

    gFailCopies = true;
    EXPECT_FALSE(copyFolderContents(posixPath((dir / "dst2").string() + "/"), sourceFolder));
    // A failed run still creates the folder tree. Only the files are held back, so the partial
    // "part" never shows up under the target's name.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "dst2" / "sub"));
    EXPECT_FALSE(std::filesystem::exists(dir / "dst2" / "a.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(temps.path())) << "temporaries go also after a failed copy";
    gFailCopies = false;

    setNewTempFolderHook(nullptr);
    setEngineFileCopyHook(nullptr);
    gTempFolder = nullptr;
}

} // namespace

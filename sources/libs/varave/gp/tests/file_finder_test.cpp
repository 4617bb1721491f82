#include "varave/gp/file_finder.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace QV::GP;
namespace fs = std::filesystem;

class FileFinderTest : public ::testing::Test {
protected:
    void SetUp() override { registerPredefinedFileTypes(); }

    // Every reported entry, relative to the temporary folder.
    template <class Filter> std::vector<std::string> list(Filter filter, uint32_t mode)
    {
        FileFinder finder(filter, FileName(dir.path().string() + "/"), mode);
        std::vector<std::string> out;
        FileName name;
        while (finder.next(name))
            out.push_back(name.fullPath().substr(dir.path().string().size() + 1));
        EXPECT_TRUE(name.isNone());
        return out;
    }

    void touch(const std::string& relative) { zt::writeFile(dir / relative, std::string("x")); }

    zt::TempDir dir;
};

// a.wav, b.txt, .svn (hidden, holding a wav that must stay unseen) and sub
// holding c.wav.
TEST_F(FileFinderTest, TypeAndCatchAllFiltersDescendInPreOrder)
{
    touch("a.wav");
    touch("b.txt");
    fs::create_directories(dir / ".svn");
    touch(".svn/hidden.wav");
    touch(".hidden.wav");
    fs::create_directories(dir / "sub");
    touch("sub/c.wav");

    EXPECT_EQ(list(getFileType(kFileTypeWav), FileFinder::kDescend),
              (std::vector<std::string>{"a.wav", "sub/c.wav"}));
    EXPECT_EQ(list(getFileType(kFileTypeUnknown), FileFinder::kDescend),
              (std::vector<std::string>{"a.wav", "b.txt", "sub/", "sub/c.wav"}));
    // Folders only, not descending: each with its separator.
    EXPECT_EQ(list(getFileType(kFileTypeDirectory), 0), (std::vector<std::string>{"sub/"}));
    // Group 0 is the catch-all too.
    EXPECT_EQ(list(getFileTypeGroup(kFileTypeGroupAll), 0), (std::vector<std::string>{"a.wav", "b.txt", "sub/"}));
}

TEST_F(FileFinderTest, GroupFilterReportsMemberTypesOnlyAndNoFolders)
{
    touch("x.aif");
    touch("y.AIFF");
    touch("z.wav");
    touch("notes.txt");
    fs::create_directories(dir / "deeper");
    touch("deeper/w.wav");

    EXPECT_EQ(list(getFileTypeGroup(kFileTypeGroupAudio), FileFinder::kDescend),
              (std::vector<std::string>{"deeper/w.wav", "x.aif", "y.AIFF", "z.wav"}));
    // The reported file carries its detected type.
    FileFinder finder(getFileTypeGroup(kFileTypeGroupAudio), FileName(dir.path().string() + "/"), 0);
    FileName name;
    ASSERT_TRUE(finder.next(name));
    EXPECT_EQ(name.fileType(), getFileType(kFileTypeAiff));
}

// Entries come in the order of their UTF-8 name bytes, as the browser's
// folder scanner lists them.
TEST_F(FileFinderTest, OrderIsByNameBytes)
{
    for (const char* n : {"b.wav", "B.wav", "a.wav", "\xC3\xA9.wav", "z.wav", "_.wav"})
        touch(n);
    EXPECT_EQ(list(getFileType(kFileTypeUnknown), 0),
              (std::vector<std::string>{"B.wav", "_.wav", "a.wav", "b.wav", "z.wav", "\xC3\xA9.wav"}));
}

// Shortcut files that do not resolve are left out in the shortcut mode
// (shortcuts_test.cpp has those that do); without that mode they are
// ordinary files.
TEST_F(FileFinderTest, ShortcutModeSkipsShortcutsThatDoNotResolve)
{
    touch("Drums.lnk");
    touch("Keys.LNK");
    touch("pad.wav");
    EXPECT_EQ(list(getFileType(kFileTypeUnknown), FileFinder::kResolveShortcuts),
              (std::vector<std::string>{"pad.wav"}));
    EXPECT_EQ(list(getFileType(kFileTypeUnknown), 0),
              (std::vector<std::string>{"Drums.lnk", "Keys.LNK", "pad.wav"}));
}

TEST_F(FileFinderTest, MissingFolderYieldsNothing)
{
    FileFinder finder(getFileType(kFileTypeUnknown), FileName((dir / "absent").string() + "/"), 1);
    FileName name;
    EXPECT_FALSE(finder.next(name));
    EXPECT_FALSE(finder.next(name));
}

// A tree 120 levels deep: the search ends; folders below the depth limit
// are reported but not entered.
TEST_F(FileFinderTest, DeepTreeEndsAtTheDepthLimit)
{
    fs::path p = dir.path();
    touch("f.wav");
    for (int i = 0; i < 120; ++i) {
        p /= "d";
        fs::create_directories(p);
        zt::writeFile(p / "f.wav", std::string("x"));
    }
    FileFinder finder(getFileType(kFileTypeUnknown), FileName(dir.path().string() + "/"), FileFinder::kDescend);
    FileName name;
    int32_t depth = -1;
    int files = 0;
    int folders = 0;
    int32_t deepestFile = -1;
    while (finder.next(name, &depth)) {
        if (name.kind() == FileName::kFolder) {
            ++folders;
        } else {
            ++files;
            deepestFile = std::max(deepestFile, depth);
        }
    }
    // Levels 0 to 99 are listed: 100 files, and the folder at level 99 is
    // reported without being entered.
    EXPECT_EQ(files, FileFinder::kMaxDepth + 1);
    EXPECT_EQ(deepestFile, FileFinder::kMaxDepth);
    EXPECT_EQ(folders, FileFinder::kMaxDepth + 1);
}

// A link back to a folder on the way down is reported, never entered again.
TEST_F(FileFinderTest, LinkLoopEnds)
{
    fs::create_directories(dir / "a");
    touch("a/x.wav");
    fs::create_directory_symlink("..", dir / "a" / "loop");
    fs::create_directory_symlink(dir / "a", dir / "b");
    EXPECT_EQ(list(getFileType(kFileTypeUnknown), FileFinder::kDescend),
              (std::vector<std::string>{"a/", "a/loop/", "a/x.wav", "b/", "b/loop/", "b/x.wav"}));
}

} // namespace

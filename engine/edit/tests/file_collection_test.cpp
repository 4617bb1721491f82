// The batch tools' collection of instrument files, and folder trees made
// from the top down.

#include "engine/edit/file_collection.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds small trees of real files in a temporary directory and checks which of them the
// collection finds and whether createFolderTree makes a missing chain of folders. Each path goes
// in through posixPath, whose folder flag appends the slash that marks the text as a folder and
// not a file. Found files come back as absolute paths and are compared relative to the directory,
// since its name differs from run to run.
BPath posixPath(const fs::path& path, bool folder = false)
{
    BPath p;
    p.setText(path.string() + (folder ? "/" : ""), BPath::kPosix);
    return p;
}

TEST(FileCollection, InstrumentMultiAndBankFilesBelowAFolderWithoutDotNamesOrGroupFiles)
{
    zt::TempDir dir;
    const std::vector<std::string> made = {
        "a.zqi", "b.ZQM", "c.zqb", "group.zqg", "sample.wav", ".hidden.zqi", ".dot/x.zqi", ".dot/deep/y.zqi",
        "sub/y.zqi", "sub/.z.zqi", "sub/deeper/w.Zqi",
    };
    for (const std::string& leaf : made) {
        fs::create_directories((dir.path() / leaf).parent_path());
        std::ofstream(dir.path() / leaf) << "x";
    }
    std::vector<BPath> files;
    collectInstrumentFiles(posixPath(dir.path(), true), files);
    std::vector<std::string> found;
    for (const BPath& f : files)
        found.push_back(fs::relative(fs::path(f.toText(false, BPath::kPosix)), dir.path()).string());
    // Sorting keeps the order in which folders are walked out of the check.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"a.zqi", "b.ZQM", "c.zqb", "sub/deeper/w.Zqi", "sub/y.zqi"}));

    // A missing folder leaves the list empty.
    std::vector<BPath> none;
    collectInstrumentFiles(posixPath(dir.path() / "missing", true), none);
    EXPECT_TRUE(none.empty());
}

TEST(FileCollection, AFolderTreeIsCreatedFromTheTopDown)
{
    zt::TempDir dir;
    const fs::path deepest = dir.path() / "a" / "b" / "c";
    EXPECT_TRUE(posixPath(deepest, true).createFolderTree());
    EXPECT_TRUE(fs::is_directory(deepest));
    // An existing folder is fine too; a file in the way is not.
    EXPECT_TRUE(posixPath(deepest, true).createFolderTree());
    // "file" is a plain file, so no folder "d" can be made below it.
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_FALSE(posixPath(dir.path() / "file" / "d", true).createFolderTree());
}

} // namespace

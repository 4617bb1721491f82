/*
 * Checks the desktop search at three levels: the query object over a back end that answers fixed
 * rows, the locate back end run against a shell script found through PATH, and a PATH that holds
 * no index program. The installed back-end maker outlives a single query, so tests that set one
 * finish by setting an empty one. The last test depends on this, because a scripted maker left in
 * place would make the search look available.
 */
#include "engine/files/desktop_search.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string searchPathText(const BPath& path)
{
    std::string text;
    path.toString(text, BPath::kPosix);
    return text;
}

// Answers the rows it was given and notes the names it was asked for.
class ScriptedSearchBackEnd : public DesktopSearchBackEnd {
public:
    ScriptedSearchBackEnd(std::vector<std::string> rows, int32_t status, std::vector<std::string>* asked)
        : rows_(std::move(rows)), status_(status), asked_(asked)
    {
    }
    int32_t query(const std::string& fileName, std::vector<std::string>& rows) override
    {
        // A null list means the names are not recorded; the failing back end in RowsBecomePaths is
        // built that way. The list belongs to the test and has to outlive this object.
        if (asked_)
            asked_->push_back(fileName);
        rows = rows_;
        return status_;
    }

private:
    std::vector<std::string> rows_;
    int32_t status_;
    std::vector<std::string>* asked_;
};

TEST(DesktopSearch, WithoutABackEndNothingIsFound)
{
    // Without a back end, search still answers status 0, the same as a search that found nothing.
    // A caller can tell the two apart through isDesktopSearchAvailable.
    setDesktopSearchBackEndMaker([] { return std::unique_ptr<DesktopSearchBackEnd>(); });
    EXPECT_FALSE(isDesktopSearchAvailable());
    DesktopSearchQuery query;
    BPath wanted;
    wanted.setText("/lost/kick.wav", BPath::kPosix);
    EXPECT_EQ(query.search(wanted), 0);
    EXPECT_EQ(query.resultCount(), 0);
    EXPECT_TRUE(query.resultPath(0).isEmpty());
    setDesktopSearchBackEndMaker({});
}

TEST(DesktopSearch, RowsBecomePaths)
{
    std::vector<std::string> asked;
    setDesktopSearchBackEndMaker([&asked] {
        return std::make_unique<ScriptedSearchBackEnd>(
            std::vector<std::string>{"file:/samples/a/kick.wav", "file:C:/x/y.wav", "http://elsewhere/kick.wav"}, 0,
            &asked);
    });
    EXPECT_TRUE(isDesktopSearchAvailable());
    DesktopSearchQuery query;
    BPath wanted;
    wanted.setText("D:\\lost\\kick.wav", BPath::kWindows);
    EXPECT_EQ(query.search(wanted), 0);
    // Just the last element of the wanted path is searched for; the drive and the folder lost are
    // dropped.
    EXPECT_EQ(asked, std::vector<std::string>{"kick.wav"});
    // The count covers the http row too, although its path comes out empty, so a caller has to
    // test each path and not rely on the count.
    ASSERT_EQ(query.resultCount(), 3);
    EXPECT_EQ(searchPathText(query.resultPath(0)), "/samples/a/kick.wav");
    const BPath drive = query.resultPath(1);
    ASSERT_EQ(drive.elementCount(), 3);
    EXPECT_EQ(drive.elements()[0].kind, BPathElement::kDrive);
    EXPECT_EQ(drive.element(1), "x");
    EXPECT_EQ(drive.element(2), "y.wav");
    EXPECT_TRUE(query.resultPath(2).isEmpty()) << "a row not starting with file:";
    EXPECT_TRUE(query.resultPath(3).isEmpty());
    EXPECT_TRUE(query.resultPath(-1).isEmpty());
    setDesktopSearchBackEndMaker({});

    // A failing status clears the result.
    DesktopSearchQuery failing(std::make_unique<ScriptedSearchBackEnd>(std::vector<std::string>{"file:/a"}, 5, nullptr));
    // The back end delivers a row along with status 5, yet the row is dropped and the status
    // handed on.
    EXPECT_EQ(failing.search(wanted), 5);
    EXPECT_EQ(failing.resultCount(), 0);
}

// The locate back end with a stand-in program on PATH that prints what an
// index would, so that the argument handling and the name filter are seen
// through a real process.
TEST(DesktopSearch, LocateBackEndMatchesWholeNamesAndPassesTheNameAsOneArgument)
{
    zt::TempDir dir;
    const fs::path script = dir / "plocate";
    zt::writeFile(dir / "args", std::string());
    // The script notes one argument per line, then prints four zero-terminated paths. kick.wav.bak
    // and my kick.wav contain the wanted name without being it, so they must be filtered out,
    // while Kick.WAV matches because case is ignored.
    zt::writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "args").string() +
                              "'\nprintf '/s/Kick.WAV\\0/s/kick.wav.bak\\0/s/my kick.wav\\0/s/x/kick.wav\\0'\n");
    ::chmod(script.c_str(), 0755);
    zt::ScopedEnv path("PATH", dir.path().c_str());
    auto backEnd = makeLocateSearchBackEnd();
    ASSERT_NE(backEnd, nullptr);
    std::vector<std::string> rows;
    EXPECT_EQ(backEnd->query("kick.wav", rows), 0);
    EXPECT_EQ(rows, (std::vector<std::string>{"file:/s/Kick.WAV", "file:/s/x/kick.wav"}));
    // Wildcards of the name are escaped and a leading "-" is no option.
    EXPECT_EQ(backEnd->query("-a*b.wav; rm x", rows), 0);
    EXPECT_EQ(zt::readTextFile(dir / "args"), "-i\n-b\n-e\n-0\n-l\n1000\n--\n-a\\*b.wav; rm x\n");
    EXPECT_TRUE(rows.empty());
}

TEST(DesktopSearch, NoIndexProgramMeansNotAvailable)
{
    zt::TempDir dir;
    zt::ScopedEnv path("PATH", dir.path().c_str());
    EXPECT_EQ(makeLocateSearchBackEnd(), nullptr);
    EXPECT_FALSE(isDesktopSearchAvailable());
}

} // namespace

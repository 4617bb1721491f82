// The missing-samples searches on a folder tree made for each case: a folder
// and every volume, with and without duplicates, alternative file types,
// cancel, and the database and desktop searches over stand-ins of the two
// services. Run on the calling thread: the worker only calls `run`.
#include "app/missing_samples_search.h"

#include "engine/files/desktop_search.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"

#include <gtest/gtest.h>


#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class FakeMissingIndex : public MissingSampleIndex {
public:
    bool ready() override { return true; }
    bool hasLocations() override { return true; }
    std::vector<BPath> itemsNamed(const BPath& name, bool container) override
    {
        const std::string text = name.toText(false, BPath::kPosix);
        queries.push_back((container ? "container:" : "sample:") + text);
        const auto it = items.find(text);
        return it == items.end() ? std::vector<BPath>() : it->second;
    }
    std::map<std::string, std::vector<BPath>> items; // by name as asked
    std::vector<std::string> queries;
};

class FakeDesktopSearch : public DesktopFileSearch {
public:
    bool available() override { return true; }
    std::vector<BPath> filesNamed(const std::string& name) override
    {
        queries.push_back(name);
        const auto it = files.find(name);
        return it == files.end() ? std::vector<BPath>() : it->second;
    }
    std::map<std::string, std::vector<BPath>> files;
    std::vector<std::string> queries;
};

class MissingSampleSearchTest : public ::testing::Test {
protected:
    BPath make(const fs::path& relative)
    {
        fs::create_directories((temp / relative).parent_path());
        zt::writeFile(temp / relative, std::string("RIFF"));
        return diskPath(temp / relative);
    }
    BPath folder(const fs::path& relative)
    {
        fs::create_directories(temp / relative);
        BPath path = diskPath(temp / relative);
        path.markAsFolder();
        return path;
    }
    void missingFile(const fs::path& relative)
    {
        missing.insert({diskPath(temp / relative), BPath(), SER::kNoTime, SER::kFileMissing});
    }
    BPath foundFor(const fs::path& relative)
    {
        SER::UnresolvedFile* entry = missing.find(diskPath(temp / relative));
        return entry ? entry->newPath : BPath();
    }
    // A search over the entries of `missing` as they are now.
    struct Run {
        std::vector<MissingSampleEntry> entries;
        QV::GP::CriticalSection lock;
        MissingSampleSearch search{entries, lock};
        explicit Run(SER::UnresolvedFileSet& missing) : entries(missingEntriesOf(missing))
        {
            lock.create();
            search.searching.store(true);
        }
        ~Run() { lock.destroy(); }
        const MissingSampleEntry& entry(const std::string& name) const
        {
            return *std::find_if(entries.begin(), entries.end(),
                                 [&](const MissingSampleEntry& e) { return e.name == name; });
        }
    };

    zt::TempDir temp;
    SER::UnresolvedFileSet missing;
};

// A tree search finds each file however deep, one entry at a time; each hit
// resolves what moved with it. Without a second path only the first path's
// tree is searched; with one, every volume root in turn.
TEST_F(MissingSampleSearchTest, AFolderSearchFindsEachFileAndWhatMovedWithIt)
{
    const BPath x = make("new/deep/er/lib/kit/x.wav");
    make("new/deep/er/lib/kit/y.wav");
    const BPath elsewhere = make("other/z.wav");
    missingFile("gone/lib/kit/x.wav");
    missingFile("gone/lib/kit/y.wav");
    missingFile("gone/z.wav");
    missingFile("gone/never.wav");
    struct Case {
        int32_t mode;
        const char* root;
        bool secondPath;
        bool zFound;
    } cases[] = {
        {MissingSampleSearch::kFolder, "new", false, false},
        {MissingSampleSearch::kFileSystem, "", false, true},
        // Every volume: the fake volumes are "new" and "other".
        {MissingSampleSearch::kFileSystem, "new", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.root << " " << c.secondPath);
        for (auto& [path, file] : missing)
            file.newPath = BPath();
        Run run(missing);
        std::vector<std::string> looked;
        run.search.onStatus = [&](const std::string& text) { looked.push_back(text); };
        run.search.setVolumeRoots([&] { return std::vector<BPath>{folder("new"), folder("other")}; });
        const BPath root = *c.root ? folder(c.root) : folder("");
        run.search.run(c.mode, root, c.secondPath ? root : BPath(), false);
        EXPECT_EQ(foundFor("gone/lib/kit/x.wav"), x);
        EXPECT_EQ(foundFor("gone/lib/kit/y.wav"), diskPath(temp / "new/deep/er/lib/kit/y.wav"));
        EXPECT_EQ(foundFor("gone/z.wav"), c.zFound ? elsewhere : BPath());
        EXPECT_TRUE(foundFor("gone/never.wav").isEmpty());
        EXPECT_FALSE(run.search.searching.load());
        EXPECT_FALSE(run.search.allFound.load()) << "one file is nowhere";
        EXPECT_TRUE(run.search.listChanged.load());
        EXPECT_FALSE(looked.empty());
    }
}

// A copy the user may not read (its access rights refuse it) would load no
// better than the missing file: neither a hit of the search nor a file that
// moved with one takes it. Root may read any file, so as root the search runs
// in a child process as another user; its exit status is the verdict.
TEST_F(MissingSampleSearchTest, ACopyTheUserMayNotReadIsNotTaken)
{
    const BPath x = make("new/kit/x.wav");
    make("new/kit/y.wav");
    make("new/z.wav");
    missingFile("gone/kit/x.wav");
    missingFile("gone/kit/y.wav");
    missingFile("gone/z.wav");
    fs::permissions(temp.path().parent_path(), fs::perms::others_exec, fs::perm_options::add);
    for (const char* dir : {"", "new", "new/kit"})
        fs::permissions(temp / dir, fs::perms::all);
    fs::permissions(temp / "new/kit/x.wav", fs::perms::all);
    fs::permissions(temp / "new/kit/y.wav", fs::perms::none);
    fs::permissions(temp / "new/z.wav", fs::perms::none);
    const auto check = [&] {
        Run run(missing);
        run.search.run(MissingSampleSearch::kFolder, folder("new"), BPath(), false);
        return foundFor("gone/kit/x.wav") == x && foundFor("gone/kit/y.wav").isEmpty() &&
               foundFor("gone/z.wav").isEmpty() && !run.search.allFound.load();
    };
    EXPECT_TRUE(passesAsOrdinaryUser(check));
}

// A stored path that climbs out of the moved folder ("..") is not sent to
// the found folder: a file it would reach outside the searched tree stays
// missing, though one is there.
TEST_F(MissingSampleSearchTest, AStoredPartThatClimbsNeverLeavesTheFoundFolder)
{
    const BPath x = make("new/deep/er/lib/kit/x.wav");
    make("outside/w.wav");
    missingFile("gone/lib/kit/x.wav");
    const fs::path climbing = "gone/lib/kit/../../../../../outside/w.wav";
    missingFile(climbing);
    const BPath stored = diskPath(temp / climbing);
    ASSERT_TRUE(std::any_of(stored.elements().begin(), stored.elements().end(),
                            [](const BPathElement& e) { return e.kind == BPathElement::kUp; }))
        << "the fixture keeps its \"..\" parts";
    Run run(missing);
    run.search.run(MissingSampleSearch::kFolder, folder("new"), BPath(), false);
    EXPECT_EQ(foundFor("gone/lib/kit/x.wav"), x);
    EXPECT_TRUE(foundFor(climbing).isEmpty());
}

// The alternatives of a file type, tried in the table's order and never
// chained; only when allowed.
TEST_F(MissingSampleSearchTest, AlternativeFileTypesAreTriedOnlyWhenAllowed)
{
    make("here/a.aif");
    make("here/b.tga");
    make("here/c.qcw");
    make("here/c.aiff");
    make("here/d.AIF");
    struct Case {
        const char* name;
        bool allowed;
        const char* found; // "" for none
    } cases[] = {
        {"a.wav", false, ""},   {"a.wav", true, "a.aif"},   {"b.png", true, "b.tga"},
        {"c.wav", true, "c.aiff"}, // AIFF comes before QCW for WAV
        {"b.jpg", true, ""},    {"d.WAV", true, "d.AIF"},
    };
    SER::UnresolvedFileSet none;
    Run run(none);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.allowed);
        run.search.alternativeTypes.store(c.allowed);
        const BPath found = run.search.findInFolder(folder("here"), c.name);
        EXPECT_EQ(found, *c.found ? diskPath(temp / "here" / c.found) : BPath());
    }
    EXPECT_EQ(MissingSampleSearch::alternativesOf("WAV"), (std::vector<std::string>{"AIF", "AIFF", "QCW"}));
}

// Stored names written where names ignore letter case find the files of
// their names in other case, and so do the files that moved with them.
TEST_F(MissingSampleSearchTest, FilesNamedInOtherCaseAreFound)
{
    const BPath piano = make("new/Kit/piano c5.WAV");
    const BPath related = make("new/Kit/SUB/Piano D5.wav");
    missingFile("gone/kit/Piano C5.wav");
    missingFile("gone/kit/sub/piano d5.wav");
    Run run(missing);
    EXPECT_EQ(run.search.findInFolder(folder("new/Kit"), "Piano C5.wav"), piano);
    run.search.run(MissingSampleSearch::kFolder, folder("new"), BPath(), false);
    EXPECT_EQ(foundFor("gone/kit/Piano C5.wav"), piano);
    EXPECT_EQ(foundFor("gone/kit/sub/piano d5.wav"), related);
}

// With duplicates every folder that holds a file joins its candidates: one
// folder resolves it at once, several make an ambiguity for the dialog.
TEST_F(MissingSampleSearchTest, ADuplicatesSearchResolvesSingleHitsAndReportsAmbiguities)
{
    make("lib/one/a.wav");
    make("lib/two/a.wav");
    make("lib/two/b.wav");
    const BPath single = make("lib/three/c.wav");
    missingFile("old/a.wav");
    missingFile("old/b.wav");
    missingFile("old/c.wav");
    Run run(missing);
    run.search.run(MissingSampleSearch::kFolder, folder("lib"), BPath(), true);
    EXPECT_EQ(foundFor("old/c.wav"), single);
    EXPECT_TRUE(foundFor("old/a.wav").isEmpty());
    EXPECT_EQ(run.entry("a.wav").candidates, (std::vector<BPath>{folder("lib/one"), folder("lib/two")}));
    EXPECT_EQ(foundFor("old/b.wav"), diskPath(temp / "lib/two/b.wav"));
    EXPECT_TRUE(run.search.ambiguity.load());
    EXPECT_TRUE(run.search.duplicatesDone.load());
    EXPECT_FALSE(run.search.searching.load());
}

// A cancel stops the search before its next sub-folder; what was found
// stays, and the search ends as any other. An empty list ends at once with
// every entry found.
TEST_F(MissingSampleSearchTest, ACancelStopsBeforeTheNextFolderAndAnEmptyListIsAllFound)
{
    make("tree/a/x.wav");
    make("tree/x/y.wav");
    missingFile("old/x.wav");
    missingFile("old/y.wav");
    Run run(missing);
    int folders = 0;
    run.search.onStatus = [&](const std::string&) {
        if (++folders == 1)
            run.search.cancel.store(true);
    };
    run.search.run(MissingSampleSearch::kFolder, folder("tree"), BPath(), false);
    EXPECT_EQ(folders, 1) << "only the root was looked at";
    EXPECT_TRUE(foundFor("old/x.wav").isEmpty());
    EXPECT_FALSE(run.search.searching.load());

    SER::UnresolvedFileSet none;
    Run empty(none);
    for (int32_t mode : {0, 1, 2, 3}) {
        empty.search.run(mode, folder("tree"), BPath(), false);
        EXPECT_TRUE(empty.search.allFound.exchange(false)) << mode;
    }
}

// The database gives items by name; each distinct name is asked once (and
// with its alternative names when allowed), the first result folder that
// holds the stored name (or, allowed, an alternative) resolves the entry,
// with duplicates every folder of the stored name is a candidate. A link to a folder above does not loop a search.
TEST_F(MissingSampleSearchTest, TheDatabaseAndDesktopSearchesTakeTheFirstResultThatIsThere)
{
    const BPath a1 = make("db1/a.wav");
    make("db2/a.wav");
    make("db2/b.wav");
    make("db3/b.aif");
    const BPath c = make("db4/c.aif");
    missingFile("x/a.wav");
    missingFile("y/a.wav");
    missingFile("y/b.wav");
    FakeMissingIndex index;
    index.items["a.wav"] = {diskPath(temp / "gone/a.wav"), a1, diskPath(temp / "db2/a.wav")};
    index.items["b.aif"] = {diskPath(temp / "db3/b.aif")};
    index.items["b.wav"] = {diskPath(temp / "db2/b.wav")};
    index.items["c.aif"] = {c};
    {
        Run run(missing);
        run.search.setIndex(&index);
        run.search.alternativeTypes.store(true);
        run.search.run(MissingSampleSearch::kDatabase, BPath(), BPath(), false);
        EXPECT_EQ(foundFor("x/a.wav"), a1);
        EXPECT_EQ(foundFor("y/a.wav"), a1);
        EXPECT_EQ(foundFor("y/b.wav"), diskPath(temp / "db2/b.wav")) << "the stored name comes first";
        EXPECT_EQ(index.queries, (std::vector<std::string>{"sample:a.wav", "sample:a.aif", "sample:a.aiff",
                                                            "sample:a.qcw", "sample:b.wav", "sample:b.aif",
                                                            "sample:b.aiff", "sample:b.qcw"}));
        EXPECT_TRUE(run.search.allFound.load());
    }
    // A file the database knows only in another type is taken when the
    // alternatives are allowed, and only then.
    for (bool allowed : {false, true}) {
        SER::UnresolvedFileSet moved;
        moved.insert({diskPath(temp / "z/c.wav"), BPath(), SER::kNoTime, SER::kFileMissing});
        Run run(moved);
        run.search.setIndex(&index);
        run.search.alternativeTypes.store(allowed);
        run.search.run(MissingSampleSearch::kDatabase, BPath(), BPath(), false);
        EXPECT_EQ(moved.find(diskPath(temp / "z/c.wav"))->newPath, allowed ? c : BPath()) << allowed;
        EXPECT_EQ(run.search.allFound.load(), allowed);
    }
    for (auto& [path, file] : missing)
        file.newPath = BPath();
    {
        Run run(missing);
        run.search.setIndex(&index);
        run.search.run(MissingSampleSearch::kDatabase, BPath(), BPath(), true);
        EXPECT_EQ(run.entry("b.wav").candidates, std::vector<BPath>{folder("db2")});
        EXPECT_EQ(foundFor("y/b.wav"), diskPath(temp / "db2/b.wav"));
        EXPECT_TRUE(run.search.ambiguity.load());
    }

    // The desktop search: results that are gone or named otherwise are
    // passed over; a resolved entry is not asked for.
    for (auto& [path, file] : missing)
        file.newPath = BPath();
    FakeDesktopSearch desktop;
    desktop.files["a.wav"] = {diskPath(temp / "gone/a.wav"), diskPath(temp / "db3/b.aif"),
                              diskPath(temp / "db2/a.wav")};
    Run run(missing);
    run.search.setDesktopSearch(&desktop);
    run.search.run(MissingSampleSearch::kDesktop, BPath(), BPath(), false);
    EXPECT_EQ(foundFor("x/a.wav"), diskPath(temp / "db2/a.wav"));
    EXPECT_EQ(foundFor("y/a.wav"), diskPath(temp / "db2/a.wav"));
    EXPECT_EQ(foundFor("y/b.wav"), diskPath(temp / "db2/b.wav")) << "moved with y/a.wav";
    EXPECT_EQ(desktop.queries, std::vector<std::string>{"a.wav"}) << "asked once per name";

    fs::create_directory_symlink(temp / "db2", temp / "db2" / "loop");
    missingFile("z/none.wav");
    Run looping(missing);
    looping.search.run(MissingSampleSearch::kFolder, folder("db2"), BPath(), false);
    EXPECT_TRUE(foundFor("z/none.wav").isEmpty());
    EXPECT_FALSE(looping.search.searching.load());
}

// Samples inside a container file of the current form that moved: the
// database, the desktop search and a folder search, with and without
// duplicates, look for the container by its name and take the samples
// inside the one they find, read as a container again.
TEST_F(MissingSampleSearchTest, TheSearchesFindAMovedContainer)
{
    QV::GP::registerPredefinedFileTypes();
    QV::GP::IContainerAccess* before = QV::GP::containerAccess();
    QV::GP::setContainerAccess(&QV::GP::fileContainerAccess());
    fs::create_directories(temp / "moved");
    const auto inside = [&](const char* folder) {
        return BPath::fromFileName(QV::GP::FileName((temp / folder / "Kit.zqi").string() + "<a.wav"));
    };
    ASSERT_EQ(QV::GP::writeContainerContent(inside("moved").toFileName(), "RIFF", 4), QV::GP::ContentWrite::kWritten);
    FakeMissingIndex index;
    index.items["Kit.zqi"] = {diskPath(temp / "moved" / "Kit.zqi")};
    FakeDesktopSearch desktop;
    desktop.files["Kit.zqi"] = {diskPath(temp / "moved" / "Kit.zqi")};
    for (int32_t mode : {MissingSampleSearch::kDatabase, MissingSampleSearch::kDesktop, MissingSampleSearch::kFolder}) {
        SCOPED_TRACE(mode);
        SER::UnresolvedFileSet moved;
        ASSERT_EQ(inside("old").kind(), BPath::kInFileContainer);
        moved.insert({inside("old"), BPath(), SER::kNoTime, SER::kFileMissing});
        for (const bool duplicates : {false, true}) {
            SCOPED_TRACE(duplicates);
            moved.find(inside("old"))->newPath = BPath();
            Run run(moved);
            run.search.setIndex(&index);
            run.search.setDesktopSearch(&desktop);
            run.search.run(mode, mode == MissingSampleSearch::kFolder ? folder("") : BPath(), BPath(), duplicates);
            const BPath found = moved.find(inside("old"))->newPath;
            EXPECT_EQ(found, inside("moved"));
            EXPECT_EQ(found.kind(), BPath::kInFileContainer);
        }
    }
    EXPECT_EQ(index.queries, (std::vector<std::string>{"container:Kit.zqi", "container:Kit.zqi"}));
    QV::GP::setContainerAccess(before);
}

// The program's desktop search is the engine's file-name index: its "file:"
// rows become the candidates a search run tries, other rows are passed over,
// and without an index the option is not offered.
TEST_F(MissingSampleSearchTest, TheSystemDesktopSearchAsksTheFileNameIndex)
{
    class RowsBackEnd final : public DesktopSearchBackEnd {
    public:
        explicit RowsBackEnd(std::vector<std::string> rows, std::vector<std::string>* asked)
            : rows_(std::move(rows)), asked_(asked)
        {
        }
        int32_t query(const std::string& fileName, std::vector<std::string>& rows) override
        {
            asked_->push_back(fileName);
            rows = rows_;
            return 0;
        }

    private:
        std::vector<std::string> rows_;
        std::vector<std::string>* asked_;
    };
    struct RestoreMaker {
        ~RestoreMaker() { setDesktopSearchBackEndMaker({}); }
    } restore;

    const BPath found = make("indexed/a.wav");
    missingFile("x/a.wav");
    std::vector<std::string> asked;
    const std::string foundText = found.toText(false, BPath::kPosix);
    setDesktopSearchBackEndMaker([&] {
        return std::make_unique<RowsBackEnd>(
            std::vector<std::string>{"folder:" + foundText, "file:" + foundText}, &asked);
    });
    DesktopFileSearch& system = systemDesktopFileSearch();
    EXPECT_TRUE(system.available());
    EXPECT_EQ(system.filesNamed("a.wav"), std::vector<BPath>{found}) << "only the file: row";

    Run run(missing);
    run.search.setDesktopSearch(&system);
    run.search.run(MissingSampleSearch::kDesktop, BPath(), BPath(), false);
    EXPECT_EQ(foundFor("x/a.wav"), found);
    EXPECT_EQ(asked.back(), "a.wav");

    setDesktopSearchBackEndMaker([] { return std::unique_ptr<DesktopSearchBackEnd>(); });
    EXPECT_FALSE(system.available());
    EXPECT_TRUE(system.filesNamed("a.wav").empty());
}

} // namespace

// The maintenance jobs, stepped by hand with a recording indicator: the
// reference check, the dot-file removal, the dump import, the attribute save
// and the update that runs three of them.

#include "database/maintenance_jobs.h"

#include "database/file_kind_table.h"
#include "database/file_type_proxies.h"

#include "import_test_support.h"
#include "job_test_support.h"
#include "patch_test_support.h"

#include "engine/base/gui_calls.h"
#include "engine/paths/path.h"
#include "engine/settings/preferences.h"
#include "testsupport/path_test_support.h"
#include "varave/gp/async_events.h"
#include "varave/gp/clock.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace QV::DB;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

using dbtest::RecordingIndicator;

// A clock that moves `stepMicros` each time it is read, so a long walk
// crosses its budget at a known item.
class SteppingClock final : public BClock {
public:
    // The first read already returns one step, not zero: with 400'000 the readings are 400,000,
    // then 800,000, then 1,200,000. The number of reads, not real time, therefore decides where a
    // job's step gives up.
    explicit SteppingClock(int64_t stepMicros) : step_(stepMicros) {}
    int64_t nowMicros() const noexcept override { return now_ += step_; }
    // A sleep adds to the same counter, so slept time and the steps taken by reads sum up in one
    // timeline without any real delay.
    void sleepMicros(int64_t micros) noexcept override { now_ += micros; }
    // Answers false at once and leaves the clock where it is, so a wait costs neither real nor
    // simulated time.
    bool waitFor(QV::GP::Event&, int64_t) noexcept override { return false; }

private:
    int64_t step_;
    // Mutable because the read is const in the base class, yet here each read has to move the time
    // on.
    mutable int64_t now_ = 0;
};

// Steps a job until it answers false; the answers in order.
template <class Job> std::vector<bool> runSteps(Job& job)
{
    std::vector<bool> answers;
    // The limit ends the loop for a job that keeps answering true. The caller then gets 1000
    // answers, which fails its comparison with a single false instead of hanging the test run.
    while (answers.size() < 1000) {
        answers.push_back(job.step());
        if (!answers.back())
            break;
    }
    return answers;
}

// Adds to the import fixture a second folder outside the search folders and saves the two global
// preferences that its tests depend on, so that one test's settings do not leak into the next.
class MaintenanceJobs : public dbtest::ImportTest {
public:
    void SetUp() override
    {
        // The base must come first: it sets up the folder and the database that the lines below
        // use.
        ImportTest::SetUp();
        fs::create_directories(outside());
        savedSamples_ = gPreferences.dbSearchSamples;
        savedFolders_ = gPreferences.searchDBFoldersApplied;
        // The library folder is the sole search folder, written with its trailing slash. Files
        // under outside() therefore count as unreachable unless their kind is exempt, as the
        // presets of the reference check are.
        gPreferences.searchDBFoldersApplied = {posixPath(library().string() + "/")};
        name = db().keyForPath("Name");
    }
    void TearDown() override
    {
        gPreferences.dbSearchSamples = savedSamples_;
        gPreferences.searchDBFoldersApplied = savedFolders_;
        ImportTest::TearDown();
    }

    fs::path outside() const { return dir / "outside"; }
    // An item for the path with the attributes; the file is made when asked.
    int32_t addItem(const fs::path& path, const Strings& attributes, bool makeFile = true)
    {
        // With makeFile false the database still gets its row, which gives a reference to a file
        // that does not exist.
        if (makeFile)
            zt::writeFile(path, std::string("x"));
        // An item is reached through its "URL" entry: textEntry gives the entry for the path,
        // itemForEntry the item that belongs to it.
        const int32_t item = db().itemForEntry(db().textEntry(url, path.string()));
        for (const std::string& text : attributes)
            db().addItemAttribute(item, text);
        // The name is the file name without its extension, so "kick.wav" becomes "kick". Tests
        // that need another name set it again after this call.
        db().setItemValue(item, name, PropertyValue(path.stem().string()));
        return item;
    }
    // The file names of the live items, sorted.
    Strings liveUrls()
    {
        Strings out;
        for (int32_t item : db().liveItems().members())
            out.push_back(fs::path(text(item, "URL")).filename().string());
        // Sorted so that a comparison does not depend on the order in which the store lists its
        // items; expected lists have to be in sorted order too.
        std::sort(out.begin(), out.end());
        return out;
    }

    int32_t name = -1;

private:
    bool savedSamples_ = false;
    std::vector<BPath> savedFolders_;
};

// Runs the same six files twice, with sample search off and on. An instrument must exist and lie
// in a search folder, a preset must merely exist, and the sample in the library folder survives
// just when samples are searched.
TEST_F(MaintenanceJobs, ReferenceCheckKeepsOnlyReachableFiles)
{
    struct Case {
        fs::path path;
        Strings attributes;
        bool makeFile;
        bool keptWithoutSamples;
        bool keptWithSamples;
    };
    const Case cases[] = {
        {library() / "in.zqi", {"ZantrelInstrument"}, true, true, true},
        {library() / "gone.zqi", {"ZantrelInstrument"}, false, false, false},
        {outside() / "away.zqi", {"ZantrelInstrument"}, true, false, false},
        {outside() / "preset.zqp", {"ZantrelPreset"}, true, true, true},
        {outside() / "gonepreset.zqp", {"ZantrelPreset"}, false, false, false},
        {library() / "kick.wav", {"TypeSample"}, true, false, true},
    };
    for (const bool samples : {false, true}) {
        // Set before the job is made, since this preference decides the fate of kick.wav in this
        // round.
        gPreferences.dbSearchSamples = samples;
        Strings expected;
        for (const Case& c : cases) {
            addItem(c.path, c.attributes, c.makeFile);
            if (samples ? c.keptWithSamples : c.keptWithoutSamples)
                expected.push_back(c.path.filename().string());
        }
        // An item without any "URL" goes too.
        db().itemForEntry(db().textEntry(db().keyForPath("Vendor"), "nobody"));

        RecordingIndicator indicator;
        CheckFileSystemsJob job(&indicator);
        ASSERT_TRUE(job.start());
        EXPECT_EQ(indicator.texts, Strings{"Removing invalid references..."});
        // Seven items fit in one step, so the first answer is already the last one.
        EXPECT_EQ(runSteps(job), std::vector<bool>{false});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(liveUrls(), expected) << "dbSearchSamples " << samples;
        EXPECT_EQ(job.examined(), 7u);
        // Seven are the six cases and the item without a "URL". Without samples two stay (in.zqi,
        // preset.zqp) and five go; with samples kick.wav stays as well and four go.
        EXPECT_EQ(job.removed(), 7u - expected.size());
        // Survivors and files are cleared away so that the second round starts from an empty store
        // and again examines exactly seven items.
        for (int32_t item : db().liveItems().members())
            db().removeItem(item);
        for (const Case& c : cases)
            fs::remove(c.path);
    }
}

// The counts reach the indicator through reportProgress, not through the step itself. The missing
// c.zqi is the one removed out of three checked.
TEST_F(MaintenanceJobs, ReferenceCheckProgressText)
{
    addItem(library() / "a.zqi", {"ZantrelInstrument"});
    addItem(library() / "b.zqi", {"ZantrelInstrument"});
    addItem(library() / "c.zqi", {"ZantrelInstrument"}, false);
    RecordingIndicator indicator;
    CheckFileSystemsJob job(&indicator);
    job.start();
    EXPECT_FALSE(job.step());
    job.reportProgress();
    EXPECT_EQ(indicator.texts.back(), "Removing invalid references...(3 checked, 1 removed)");
}

// What decides is the "Name" value, not the file: x.zqi has an ordinary file name and goes because
// its name begins with a dot. An empty name, a number in place of text and no name at all count as
// invalid too, which makes four of the five.
TEST_F(MaintenanceJobs, DotFileRemoval)
{
    addItem(library() / "Piano.zqi", {});
    const int32_t dotted = addItem(library() / "x.zqi", {});
    // Replaces the name "x" that addItem derived from the path.
    db().setItemValue(dotted, name, PropertyValue(std::string(".DS_Store")));
    const int32_t empty = addItem(library() / "y.zqi", {});
    db().setItemValue(empty, name, PropertyValue(std::string()));
    const int32_t number = addItem(library() / "z.zqi", {});
    db().setItemValue(number, name, PropertyValue(int32_t{7}));
    const int32_t nameless = addItem(library() / "w.zqi", {});
    db().removeItemKey(nameless, name);

    RecordingIndicator indicator;
    // The same job class runs bare in the budget test below; here it is wrapped in CancelableJob0
    // and must give the same result when nobody cancels.
    CancelableJob0<RemoveDotFilesJob> job(&indicator);
    ASSERT_TRUE(job.start());
    EXPECT_EQ(runSteps(job), std::vector<bool>{false});
    EXPECT_EQ(liveUrls(), Strings{"Piano.zqi"});
    job.reportProgress();
    EXPECT_EQ(indicator.texts.back(), "Removing invalid files...(5 checked, 4 removed)");
}

TEST_F(MaintenanceJobs, WalksStopAtAHundredItemsOnceTheBudgetIsSpent)
{
    // These entries bypass addItem, so they have neither a file nor a "Name". The missing name
    // makes the removal take every one of them.
    for (int i = 0; i < 500; ++i)
        db().itemForEntry(db().textEntry(url, (library() / ("f" + std::to_string(i) + ".zqi")).string()));
    // Every clock read moves 400 ms: the first step passes 1,000 ms at the
    // third look (item 300); the second step reaches the end before that.
    SteppingClock clock(400'000);
    ScopedClock use(clock);
    RemoveDotFilesJob job(nullptr);
    job.start();
    // Looks at items 100, 200 and 300 find 400, 800 and 1,200 ms spent, and the third is over the
    // budget. The 200 items left allow two more looks, at most 800 ms, so the next step runs to
    // the end.
    EXPECT_TRUE(job.step());
    EXPECT_EQ(job.examined(), 300u);
    EXPECT_FALSE(job.step());
    EXPECT_EQ(job.examined(), 500u);
    EXPECT_EQ(job.removed(), 500u); // none of them has a "Name"
}

// Follows the import through its whole life: no dumps, two dumps, the commit, and a second run
// with unchanged dumps.
TEST_F(MaintenanceJobs, ImportJobImportsChangedDumpsAndCommitsAtItsEnd)
{
    RecordingIndicator none;
    ImportCacheFilesJob idle(&none);
    EXPECT_FALSE(idle.start()); // no dumps at all
    EXPECT_TRUE(idle.list().empty());
    // A job that finds nothing to do must not open the indicator.
    EXPECT_EQ(none.starts, 0);

    // Strings is written before Brass, while the job takes Brass first.
    zt::writeFile(factory() / "Strings.vdb",
                  dbtest::dump("<item><url root=\"lib\">violin.zqi</url>" + dbtest::soundInfo("Violin")
                               + "</item>"));
    zt::writeFile(factory() / "Brass.vdb",
                  dbtest::dump("<item><url root=\"lib\">horn.zqi</url>" + dbtest::soundInfo("Horn") + "</item>"));
    const std::string storage = (dir / "zantreldb2_56").string();
    // Brings the storage file up to date, so that the count read from it next is a true starting
    // point.
    db().commit();
    const std::string before = dbtest::sqliteRows(storage, "SELECT count(*) FROM Items");

    RecordingIndicator indicator;
    ImportCacheFilesJob job(&indicator);
    ASSERT_TRUE(job.start());
    // The text names the dump that the coming step will import. Two dumps thus need three steps:
    // Brass, Strings and a last one for the patches, which answers false.
    EXPECT_EQ(indicator.texts, Strings{"Importing Brass ..."});
    EXPECT_TRUE(job.step());
    job.reportProgress();
    EXPECT_EQ(indicator.texts.back(), "Importing Strings ...");
    EXPECT_TRUE(job.step());
    job.reportProgress();
    EXPECT_EQ(indicator.texts.back(), "Importing patches ...");
    EXPECT_FALSE(job.step());
    EXPECT_EQ(text(item("violin.zqi"), "Name"), "Violin");
    EXPECT_EQ(text(item("horn.zqi"), "Name"), "Horn");
    EXPECT_TRUE(fs::exists(user() / kDumpCacheFile));
    // The store already answers with the imported names, but the storage file still has its old
    // row count: the steps do not commit.
    EXPECT_EQ(dbtest::sqliteRows(storage, "SELECT count(*) FROM Items"), before);

    // The commit belongs to stopped(), not to the last step. A caller that steps the job by hand
    // has to call it, or the imported rows stay out of the storage file.
    job.stopped(); // the timer layer's end of the job
    EXPECT_EQ(dbtest::sqliteRows(storage, "SELECT count(*) FROM Items"), "2\n");
    EXPECT_EQ(indicator.finishes, 1);

    // Nothing changed since: nothing to do.
    ImportCacheFilesJob again(nullptr);
    // The dump cache file written by the first run lets the next job see both dumps as unchanged,
    // so start refuses.
    EXPECT_FALSE(again.start());
}

// Boxes shown through the presenter, and the GUI thread's queue drained by
// hand.
class SaveJob : public MaintenanceJobs {
public:
    void SetUp() override
    {
        MaintenanceJobs::SetUp();
        QV::UIA::startAsyncEvents();
        startGuiThreadQueue();
        // Takes the place of the real box, which would wait for a user: it records the text and
        // answers ok.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            boxes.emplace_back(text);
            return QV::GP::MessageBoxResult::ok;
        });
    }
    void TearDown() override
    {
        // Work still posted runs now, while the queue and the box replacement are in place; a late
        // summary then lands in boxes instead of on the screen.
        QV::UIA::pumpAsyncEvents();
        stopGuiThreadQueue();
        QV::GP::setMessageBoxReplacement(nullptr);
        MaintenanceJobs::TearDown();
    }
    // An instrument item for a patch file of the library folder.
    int32_t addPatchItem(const std::string& leaf)
    {
        // Unlike addItem this writes no file, as it would overwrite the patch that PatchFiles has
        // made under the same path.
        const fs::path path = library() / leaf;
        const int32_t item = db().itemForEntry(db().textEntry(url, path.string()));
        db().addItemAttribute(item, "ZantrelInstrument");
        db().setItemValue(item, name, PropertyValue(path.stem().string()));
        return item;
    }

    Strings boxes;
};

// Header fields as python tuples of offset, struct code and value: a 32-bit word at 0 and a 16-bit
// word at 8.
const char* const kGeneration1 = "(0,'I',0x7FA89012),(8,'H',0x10)";

// Six items with every outcome: two generation-1 files, one with a newer version word, one whose
// header claims 5000 data bytes where 60 follow, one good patch and a sample. Expected failures
// are counted for a single summary, while the broken file gets its own box.
TEST_F(SaveJob, FormatFailuresGiveOneSummaryAndOtherFailuresABoxEach)
{
    const auto at = [this](const char* leaf) { return (library() / leaf).string(); };
    dbtest::PatchFiles()
        .add(at("old1.zqi"), 36, '<', kGeneration1, 60)
        .add(at("old2.zqi"), 36, '<', kGeneration1, 60)
        .add(at("newer.zqi"), 222, '<', dbtest::kGen3 + "(4,'I',8),(16,'I',0x05060700)", 8)
        .add(at("broken.zqi"), 222, '<', dbtest::kGen3 + "(4,'I',5000)", 60)
        .add(at("good.zqi"), 170, '<', dbtest::kGen2 + "(4,'I',0),(16,'I',0x05060600)", 130)
        .write();
    std::vector<int32_t> items;
    for (const char* leaf : {"old1.zqi", "old2.zqi", "newer.zqi", "broken.zqi"})
        items.push_back(addPatchItem(leaf));
    const int32_t good = addPatchItem("good.zqi");
    items.push_back(good);
    items.push_back(addItem(library() / "kick.wav", {"TypeSample"}));

    RecordingIndicator indicator;
    SaveZantrelFilesJob job(&indicator, items);
    // A short list is worked off inside start, so false means finished here, not failed. The
    // indicator hears of the end without having heard of a start.
    EXPECT_FALSE(job.start()); // fewer than 30: at once
    EXPECT_EQ(indicator.starts, 0);
    EXPECT_EQ(indicator.finishes, 1);
    // Failed files and the skipped sample count as handled too.
    EXPECT_EQ(job.handled(), 6u);
    EXPECT_EQ(boxes, Strings{"Can't save broken.zqi."});
    // The summary waits for the GUI thread.
    QV::UIA::pumpAsyncEvents();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1],
              "2 file(s) in Zantrel 1.x format could not be saved.\nAdding attributes to those files is not "
              "supported.\n\n\n1 file(s) could not be saved because they were written by a newer version of the "
              "application.\nPlease update your copy to add attributes to those patches.");
    // The saved file's time is now the item's.
    EXPECT_EQ(value(good, "Date Modified").dateTime(), fileLastWriteTime(QV::GP::FileName((library() / "good.zqi").string())));
    EXPECT_EQ(job.progressText(), "Saving files...  (6 saved)");
}

TEST_F(SaveJob, ThirtyItemsRunInStepsAndSamplesAreNeverWritten)
{
    std::vector<int32_t> items;
    for (int i = 0; i < 30; ++i)
        items.push_back(addItem(library() / ("s" + std::to_string(i) + ".wav"), {"TypeSample"}));
    const std::string before = dbtest::sha256((library() / "s0.wav").string());

    RecordingIndicator twentyNine;
    // Leaves out the last item: 29 is the longest list that start still finishes by itself.
    SaveZantrelFilesJob small(&twentyNine, std::vector<int32_t>(items.begin(), items.end() - 1));
    EXPECT_FALSE(small.start());
    EXPECT_EQ(twentyNine.starts, 0);

    RecordingIndicator indicator;
    SaveZantrelFilesJob job(&indicator, items);
    ASSERT_TRUE(job.start());
    EXPECT_EQ(indicator.starts, 1);
    EXPECT_EQ(indicator.texts, Strings{"Saving files..."});
    EXPECT_EQ(runSteps(job), std::vector<bool>{false});
    EXPECT_EQ(job.handled(), 30u);
    job.stopped();
    // A summary would be posted to the GUI thread, so the queue has to be emptied before the
    // absence of boxes means anything.
    QV::UIA::pumpAsyncEvents();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dbtest::sha256((library() / "s0.wav").string()), before);
}

// With 45 items the first step stops at item 30, and the second looks just once more, at item 40,
// before it runs out of items.
TEST_F(SaveJob, StepsCheckTheClockEveryTenthItem)
{
    std::vector<int32_t> items;
    for (int i = 0; i < 45; ++i)
        items.push_back(addItem(library() / ("s" + std::to_string(i) + ".wav"), {"TypeSample"}));
    SteppingClock clock(400'000); // 400 ms per read
    ScopedClock use(clock);
    SaveZantrelFilesJob job(nullptr, items);
    ASSERT_TRUE(job.start());
    EXPECT_TRUE(job.step());
    EXPECT_EQ(job.handled(), 30u); // 400, 800, then 1,200 ms at item 30
    EXPECT_FALSE(job.step());
    EXPECT_EQ(job.handled(), 45u);
}

// Kept outside the job, since a deleted job can no longer be asked.
int gDeletedJobs = 0;

class CountedSaveJob : public SaveZantrelFilesJob {
public:
    using SaveZantrelFilesJob::SaveZantrelFilesJob;
    ~CountedSaveJob() override { ++gDeletedJobs; }
};

TEST_F(SaveJob, AStartedJobOwnsItselfUntilItsEnd)
{
    std::vector<int32_t> items;
    for (int i = 0; i < 30; ++i)
        items.push_back(addItem(library() / ("s" + std::to_string(i) + ".wav"), {"TypeSample"}));
    gDeletedJobs = 0;
    // One item is finished inside start, so the job is deleted right there and the caller gets
    // null in place of a dangling pointer.
    EXPECT_EQ(runMaintenanceJob<CountedSaveJob>(nullptr, std::vector<int32_t>{items[0]}), nullptr);
    EXPECT_EQ(gDeletedJobs, 1); // ended at once

    RecordingIndicator indicator;
    CountedSaveJob* job = runMaintenanceJob<CountedSaveJob>(&indicator, items);
    ASSERT_NE(job, nullptr);
    EXPECT_FALSE(job->step());
    // Pumping here shows that the last step alone has not queued a deletion.
    QV::UIA::pumpAsyncEvents();
    EXPECT_EQ(gDeletedJobs, 1); // still stepping as far as its owner knows
    job->stopped(); // what the timer layer calls after the last step
    EXPECT_EQ(gDeletedJobs, 1); // not inside the tick that ended it
    // The deletion was posted by stopped() and runs now; job dangles from here on and must not be
    // used again.
    QV::UIA::pumpAsyncEvents();
    EXPECT_EQ(gDeletedJobs, 2);
    EXPECT_EQ(indicator.finishes, 1);
}

// Steps the three parts by hand: reference check, folder scan, dot-file removal. Cancelling marks
// them all, yet the removal still gets one step, so that invalid names do not stay behind.
TEST_F(MaintenanceJobs, CancellingTheUpdateDuringTheScanStillRunsOneDotFileStep)
{
    addItem(library() / "a.zqi", {"ZantrelInstrument"});
    // Outside every scanned folder, so the scan's one step cannot rename it;
    // a preset that exists survives the check.
    const int32_t dotted = addItem(outside() / "b.zqp", {"ZantrelPreset"});
    // Has to follow addItem, which has just named the item "b".
    db().setItemValue(dotted, name, PropertyValue(std::string(".hidden")));
    BuildFileKindTable();

    RecordingIndicator indicator;
    UpdateZantrelJob job(&indicator, false);
    ASSERT_EQ(job.jobCount(), 3u);
    ASSERT_EQ(job.children().size(), 3u);
    ASSERT_TRUE(job.start());
    EXPECT_EQ(job.currentIndex(), 0u);
    EXPECT_TRUE(job.step()); // the check ends; the scan starts
    ASSERT_EQ(job.currentIndex(), 1u);
    job.cancel();
    for (const CancelableJobBase* child : job.children())
        EXPECT_TRUE(child->cancelled);
    EXPECT_TRUE(job.step()); // the scan stops; the dot-file removal starts
    EXPECT_EQ(job.currentIndex(), 2u);
    // The answer is still true although index 3 is already past the last part; the end is reported
    // by one further step.
    EXPECT_TRUE(job.step()); // its one step
    EXPECT_EQ(job.currentIndex(), 3u);
    EXPECT_FALSE(job.step());
    // The one step was enough: b.zqp existed and passed the check, so its dotted name is what
    // removed it.
    EXPECT_EQ(liveUrls(), Strings{"a.zqi"});
    destroyFileTypeProxies();
}

} // namespace

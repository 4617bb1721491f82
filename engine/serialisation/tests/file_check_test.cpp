#include "engine/serialisation/engine_access.h"
#include "engine/serialisation/file_check.h"
#include "engine/serialisation/file_table.h"

#include "testsupport/path_test_support.h"
#include "ser_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <ctime>
#include <filesystem>
#include <functional>

namespace {

using namespace sertest;

constexpr int64_t kBase = 1700000000; // the modification time every file gets

void setTime(const std::filesystem::path& file, int64_t seconds)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

BPath makeFile(const zt::TempDir& dir, const std::string& name, int64_t seconds)
{
    zt::writeFile(dir / name, std::string("data"));
    setTime(dir / name, seconds);
    return posixPath((dir / name).string());
}

uint64_t at(int64_t seconds)
{
    return uint64_t(seconds * 1000000);
}

TEST(FileCheck, TimeToleranceOfOrdinaryFilesAndContainers)
{
    struct Case {
        int64_t shift; // seconds the current time is ahead of the stored one
        bool ordinary;
        bool container;
    };
    const Case cases[] = {
        {0, true, true},         {7, true, true},          {-7, true, true},       {8, false, false},
        {3600, false, true},     {23 * 3600 + 5, false, true}, {-(23 * 3600 + 7), false, true},
        {24 * 3600, false, false}, {3600 + 8, false, false}, {int64_t(1) << 33, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SER::sameFileTime(at(kBase), at(kBase + c.shift), false), c.ordinary) << c.shift;
        EXPECT_EQ(SER::sameFileTime(at(kBase), at(kBase + c.shift), true), c.container) << c.shift;
    }
    EXPECT_FALSE(SER::sameFileTime(SER::kNoTime, SER::kNoTime, true));
    EXPECT_FALSE(SER::sameFileTime(at(kBase), SER::kNoTime, true));
}

TEST(FileCheck, OrdinaryFilesMissingFilesAndTheOtherTables)
{
    zt::TempDir dir;
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    const BPath same = makeFile(dir, "same.wav", kBase + 7);
    const BPath newer = makeFile(dir, "newer.wav", kBase + 8);
    const BPath hour = makeFile(dir, "hour.wav", kBase + 3600);
    const BPath gone = posixPath((dir / "gone.wav").string());
    rc.table2 = {same, newer, hour, gone, BPath()};
    rc.timeStamps.assign(5, at(kBase));
    rc.fileStates.assign(5, 0);
    rc.table1 = {posixPath((dir / "missing-folder/").string()), posixPath((dir / "t1.wav").string())};
    rc.table3 = {posixPath((dir / "ir-flagged.wav").string()), posixPath((dir / "ir.wav").string())};
    rc.extraValues = {1, 0};

    SER::UnresolvedFileSet set;
    rc.checkReferencedFiles(set);
    EXPECT_EQ(rc.fileStates, (std::vector<int32_t>{1, 0, 0, 3, 0}));
    EXPECT_EQ(set.size(), 4u);
    ASSERT_NE(set.find(newer), nullptr);
    EXPECT_EQ(set.find(newer)->state, SER::kFileModified);
    EXPECT_EQ(set.find(newer)->time, at(kBase + 8));
    EXPECT_EQ(set.find(newer)->newPath, newer);
    EXPECT_NE(set.find(hour), nullptr);
    EXPECT_EQ(set.find(gone)->state, SER::kFileMissing);
    // The first table records old places that no load reads: a missing file
    // there, as a folder, is never reported.
    EXPECT_EQ(set.find(rc.table1[1]), nullptr);
    EXPECT_EQ(set.find(rc.table1[0]), nullptr);
    EXPECT_EQ(set.find(rc.table3[0]), nullptr); // nor a flagged extra file
    EXPECT_NE(set.find(rc.table3[1]), nullptr);
    EXPECT_EQ(rc.unresolvedFiles(), &set);

    // Decisions: the missing file now points to an existing one of the
    // stored time, the modified one is accepted, the hour one is skipped
    // (left without a replacement); of the other tables one file is skipped
    // and one found.
    set.find(gone)->newPath = same;
    set.find(hour)->newPath = BPath();
    const BPath t1 = rc.table1[1];
    const BPath ir = rc.table3[1];
    set.find(ir)->newPath = same;
    rc.applyFileDecisions(set);
    EXPECT_EQ(rc.table2[3], same);
    EXPECT_EQ(rc.fileStates, (std::vector<int32_t>{1, 2, 3, 1, 0}));
    EXPECT_EQ(rc.timeStamps[1], at(kBase + 8));
    // A skipped file keeps the path it was stored with: its zone still names
    // it and a save writes it again.
    EXPECT_EQ(rc.table2[2], hour);
    EXPECT_EQ(rc.table1[1], t1);
    EXPECT_EQ(rc.table3[1], same);
}

TEST(FileCheck, LastWriteTimeIsThePathsOwnInMicroseconds)
{
    zt::TempDir dir;
    const BPath file = makeFile(dir, "time.wav", kBase);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = kBase;
    times[0].tv_nsec = times[1].tv_nsec = 250000789; // below a microsecond is dropped
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "time.wav").c_str(), times, 0), 0);
    EXPECT_EQ(SER::lastWriteTime(file), at(kBase) + 250000);
    boost::posix_time::ptime own;
    ASSERT_TRUE(file.lastWriteTime(own, 2));
    const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    EXPECT_EQ(SER::lastWriteTime(file), uint64_t((own - epoch).total_microseconds()));
    EXPECT_EQ(SER::lastWriteTime(posixPath((dir / "gone.wav").string())), SER::kNoTime);
    EXPECT_EQ(SER::lastWriteTime(BPath()), SER::kNoTime);
}

// Paths inside containers exist unless their file is named "g.wav".
bool existsExceptG(const BPath& path)
{
    return path.elements().empty() || path.elements().back().text != "g.wav";
}

TEST(FileCheck, SamplesInsideAContainerGoByTheContainersTime)
{
    zt::TempDir dir;
    const BPath container = makeFile(dir, "lib.zqx", kBase);
    auto inside = [](const BPath& file, const char* name) {
        BPath path = file.parent();
        path.addElement({file.elements().back().text, BPathElement::kMonolith, 0});
        path.addElement({name, BPathElement::kFile, 0});
        return path;
    };
    const BPath hour = inside(container, "h.wav"), day = inside(container, "d.wav"), gone = inside(container, "g.wav");
    const BPath lost = inside(posixPath((dir / "none.zqx").string()), "x.wav");
    ASSERT_EQ(hour.kind(), BPath::kInMonolith);
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    rc.table2 = {hour, day, gone, lost};
    rc.timeStamps = {at(kBase - (23 * 3600 + 5)), at(kBase - 24 * 3600), at(kBase - 24 * 3600), at(kBase)};
    rc.fileStates = {0, 0, 7, 0};
    setPathExistsHook(&existsExceptG);
    SER::UnresolvedFileSet set;
    rc.checkReferencedFiles(set);
    setPathExistsHook(nullptr);
    // A missing sample in an existing container keeps its earlier state.
    EXPECT_EQ(rc.fileStates, (std::vector<int32_t>{1, 0, 7, 3}));
    ASSERT_NE(set.find(day), nullptr);
    EXPECT_EQ(set.find(day)->state, SER::kFileModified);
    EXPECT_EQ(set.find(day)->time, at(kBase));
    EXPECT_EQ(set.find(gone)->state, SER::kFileMissing);
    EXPECT_EQ(set.find(lost)->state, SER::kFileMissing);
    EXPECT_EQ(set.find(hour), nullptr);

    // The container's time is read once per run: a later change on disk is
    // not seen.
    setTime(dir / "lib.zqx", kBase + 24 * 3600);
    rc.fileStates.assign(4, 0);
    set.clear();
    rc.checkReferencedFiles(set);
    EXPECT_EQ(rc.fileStates[0], 1);
}

// Samples, containers and impulse responses named in other letter case
// than on disk are the files on disk: the tables name those, nothing is
// reported, and the times are checked as for any file.
TEST(FileCheck, NamesInOtherCaseAreTheFilesOnDisk)
{
    zt::TempDir dir;
    const BPath sample = makeFile(dir, "Piano C4.wav", kBase);
    const BPath container = makeFile(dir, "Lib.ZQX", kBase);
    const BPath ir = makeFile(dir, "hall.WAV", kBase);
    BPath inside, insideStored;
    inside.setContainerPath(container, BPath("a.wav"));
    insideStored.setContainerPath(posixPath((dir / "lib.zqx").string()), BPath("a.wav"));
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    rc.table2 = {posixPath((dir / "piano c4.WAV").string()), insideStored};
    rc.timeStamps.assign(2, at(kBase));
    rc.fileStates.assign(2, 0);
    rc.table3 = {posixPath((dir / "Hall.wav").string())};
    rc.extraValues = {0};
    SER::UnresolvedFileSet set;
    rc.checkReferencedFiles(set);
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(rc.table2, (std::vector<BPath>{sample, inside}));
    EXPECT_EQ(rc.fileStates, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(rc.table3, std::vector<BPath>{ir});
}

// A sample whose access rights refuse it plays no more than a missing one:
// it is listed for the user to find or skip, not left to a silent zone.
TEST(FileCheck, SamplesTheUserMayNotReadAreMissing)
{
    zt::TempDir dir;
    // The other user must reach the files: the sandbox is its maker's alone.
    namespace fs = std::filesystem;
    fs::permissions(dir.path().parent_path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(dir.path(), fs::perms::all);
    const BPath readable = makeFile(dir, "readable.wav", kBase);
    const BPath locked = makeFile(dir, "locked.wav", kBase);
    fs::permissions(dir / "readable.wav", fs::perms::all);
    fs::permissions(dir / "locked.wav", fs::perms::none);
    const BPath gone = posixPath((dir / "gone.wav").string());
    EXPECT_TRUE(passesAsOrdinaryUser([&] {
        SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
        rc.table2 = {readable, locked};
        rc.timeStamps.assign(2, at(kBase));
        rc.fileStates.assign(2, 0);
        SER::UnresolvedFileSet set;
        rc.checkReferencedFiles(set);
        const SER::UnresolvedFile* entry = set.find(locked);
        return set.size() == 1 && entry && entry->state == SER::kFileMissing &&
               rc.fileStates == std::vector<int32_t>{SER::kFileUnchanged, SER::kFileMissing} &&
               locked.isUnreadableOnDisk() && !readable.isUnreadableOnDisk() && !gone.isUnreadableOnDisk() &&
               !posixPath(dir.path().string() + "/").isUnreadableOnDisk();
    }));
}

class FakeDialogs : public SER::BEngineDialogs {
public:
    int32_t showUnresolvedFiles(const BPath& file, SER::UnresolvedFileSet& unresolved) override
    {
        shownFor = file;
        shown = unresolved.size();
        for (auto& [path, entry] : unresolved)
            entry.state = SER::kFileModified;
        return answer;
    }
    bool isProgressRunActive() override { return progressActive; }
    void runWithProgress(const char* title, const std::function<void(LoadProgressSink&)>& job) override
    {
        jobTitle = title;
        job(sink);
    }

    struct Sink : LoadProgressSink {
        void update(const float*, const char* const*, int32_t) override {}
        bool isCancelled(int32_t) override { return false; }
        void setPhase(int32_t p) override { phase = p; }
        int32_t phase = 0;
    } sink;
    BPath shownFor;
    size_t shown = 0;
    int32_t answer = 0;
    bool progressActive = false;
    std::string jobTitle;
};

class FakeEngine : public SER::EngineAccess {
public:
    BProgram* createInstrument(int32_t address) override
    {
        created = address;
        return nullptr;
    }
    SER::UnresolvedFileSet& unresolvedFiles() override { return set; }
    SER::BEngineDialogs& dialogs() override { return dialogsDouble; }
    bool hasPendingSampleContainers() override { return pending; }
    void prepareSampleContainers() override { ++prepared; }

    SER::UnresolvedFileSet set;
    FakeDialogs dialogsDouble;
    int32_t created = -1;
    bool pending = false;
    int prepared = 0;
};

TEST(FileCheck, InteractiveReadAsksTheUserAndPreparesContainers)
{
    zt::TempDir dir;
    const BPath file = posixPath((dir / "x.zqi").string());
    const BPath gone = posixPath((dir / "gone.wav").string());
    {
        FakeEngine engine;
        SER::ReadContext rc(&engine, file, 0, 0, 0);
        rc.table2 = {gone};
        rc.timeStamps = {at(kBase)};
        engine.set.insert({posixPath("/stale"), BPath(), 0, 3});
        engine.dialogsDouble.answer = SER::BEngineDialogs::kCancel;
        EXPECT_FALSE(SER::prepareInteractiveRead(engine, rc));
        EXPECT_EQ(engine.dialogsDouble.shown, 1u); // the stale entry was cleared first
        EXPECT_EQ(engine.dialogsDouble.shownFor, file);
        EXPECT_EQ(rc.beginInstrument(130), nullptr);
        EXPECT_EQ(engine.created, 130);
        EXPECT_EQ(rc.currentAddress, 130);
    }
    {
        FakeEngine engine;
        SER::ReadContext rc(&engine, file, 0, 0, 0);
        rc.table2 = {gone};
        rc.timeStamps = {at(kBase)};
        engine.pending = true;
        EXPECT_TRUE(SER::prepareInteractiveRead(engine, rc));
        EXPECT_EQ(rc.fileStates[0], 3); // the user's choice had no path to go with
        EXPECT_EQ(engine.prepared, 1);
        EXPECT_EQ(engine.dialogsDouble.jobTitle, "Progress");
        EXPECT_EQ(engine.dialogsDouble.sink.phase, 20);

        engine.dialogsDouble.progressActive = true;
        engine.dialogsDouble.jobTitle.clear();
        EXPECT_TRUE(SER::prepareInteractiveRead(engine, rc));
        EXPECT_EQ(engine.prepared, 2);
        EXPECT_TRUE(engine.dialogsDouble.jobTitle.empty());
    }
}

} // namespace

// The batch collect and the batch re-save over folders the tests build: real
// sample files from sox, patches saved and loaded back by the program's own
// saver and loader.

#include "engine/patchio/batch_tools.h"

#include "engine/files/monolith.h"
#include "engine/files/patch_header.h"
#include "engine/settings/preferences.h"
#include "engine/files/tests/monolith_test_support.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/tests/container_test_support.h"
#include "engine/patchio/tests/patch_file_test_support.h"
#include "engine/patchio/tests/sample_files_patch_fixture.h"
#include "engine/patchio/tests/saved_patch_support.h"
#include "engine/samples/tests/loaded_instrument_fixture.h"
#include "engine/serialisation/engine_helpers.h"
#include "engine/serialisation/serializable.h"
#include "engine/services/engine_gui.h"
#include "testsupport/test_support.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

using containertest::pathOf;
using savetest::fileBytes;
using savetest::folderListing;

// The progress window: records what the jobs show and asks to stop once
// `stopAfter` files were reported.
class BatchProgress final : public QGLProgressDialogFrontend {
public:
    // The length of this list is also the count that takeButtonRequest compares with stopAfter, so
    // clearing it restarts the count.
    void showPath(const BPath& path) override { reported.push_back(nativeText(path)); }
    bool takeButtonRequest(int32_t) override
    {
        // Zero never stops. Otherwise the answer turns true with report number stopAfter and stays
        // true: with 1, the first poll after the first reported file already asks to stop.
        return stopAfter > 0 && int32_t(reported.size()) >= stopAfter;
    }
    void setBars(const float* values, const char* const* labels, int32_t count) override
    {
        // Keeps the first bar alone. A bar whose label is null adds a fraction but no text, so the
        // two lists can differ in length.
        if (count > 0) {
            fractions.push_back(values[0]);
            if (labels[0])
                texts.push_back(labels[0]);
        }
    }
    int32_t stopAfter = 0;
    std::vector<std::string> reported;
    std::vector<float> fractions;
    std::vector<std::string> texts;
};

// Stands in for the program's dialogs: tasks run at once on the calling thread, and questions are
// recorded and answered from the fields below.
class BatchDialogs final : public BEngineDialogs {
public:
    // A call from inside a running task reports into the window that
    // already shows, as the program's dialogs do: only outer calls open one.
    void runWithProgress(ProgressTask task, void* context, const char* title) override
    {
        // The outermost call finds depth 0 and records its title; a nested one finds at least 1
        // and does not. Both hand the same progress object to their task, so titles counts windows
        // and not tasks.
        if (depth++ == 0)
            titles.push_back(title);
        task(progress, context);
        --depth;
    }
    int32_t askForMissingContent(const BPath& folder, SER::UnresolvedFileSet& missing) override
    {
        // Records the question first, then lets onMissing act before the answer goes back, so a
        // file it restores is on disk when the batch continues.
        askedFolders.push_back(nativeText(folder));
        missingCounts.push_back(missing.size());
        if (onMissing)
            onMissing();
        return missingAnswer;
    }
    BatchProgress progress;
    int32_t depth = 0;
    // The titles of the windows opened.
    std::vector<std::string> titles;
    std::vector<std::string> askedFolders;
    std::vector<size_t> missingCounts;
    int32_t missingAnswer = kContinue;
    // What the user does in the dialog (finds a file, say).
    std::function<void()> onMissing;
};

// Runs the batch tools without a user: dialogs, form manager, clock and document viewer are
// replaced, and the helpers build patches below src and load the results back. A test usually
// saves its patches, runs a batch and then compares folders, log text and reloaded instruments.
class BatchToolsTest : public containertest::SampleFilesPatchTest {
    using Base = containertest::SampleFilesPatchTest;

protected:
    void SetUp() override
    {
        Base::SetUp();
        // The closing question about viewing the log is answered with no unless a test sets
        // answers itself.
        defaultAnswer = QV::GP::MessageBoxResult::no;
        // The preferences are global, so they are kept here and put back in TearDown; otherwise
        // the changes would reach the tests that follow.
        savedPreferences = gPreferences;
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        auto owned = std::make_unique<BatchDialogs>();
        // The engine takes ownership of the dialogs in the next line; this plain pointer lets the
        // tests set answers and read what was recorded while the engine keeps them.
        dialogs = owned.get();
        engine->setEngineDialogs(std::move(owned));
        engine->setFormManager(&formManager);
        BatchToolHooks hooks;
        hooks.openDocument = [this](const BPath& file) { opened.push_back(nativeText(file)); };
        // A fixed clock makes the log's name predictable. tm_year counts from 1900 and tm_mon from
        // zero, so month 2 is March and the name becomes log_2024-03-07--09-05-03.txt, as logPath
        // expects.
        hooks.localTime = [] {
            std::tm time {};
            time.tm_year = 2024 - 1900;
            time.tm_mon = 2;
            time.tm_mday = 7;
            time.tm_hour = 9;
            time.tm_min = 5;
            time.tm_sec = 3;
            return time;
        };
        setBatchToolHooks(hooks);
        // Only the source folder is made here. The destination is left to the batch run, or to a
        // test that needs it to exist beforehand.
        fs::create_directories(src);
    }
    void TearDown() override
    {
        // The hooks capture this fixture and the form manager is one of its members, so both are
        // detached before the fixture goes away. The base comes last because the engine is still
        // used here.
        setBatchToolHooks({});
        engine->setFormManager(nullptr);
        gPreferences = savedPreferences;
        Base::TearDown();
    }

    static BPath folderPath(const fs::path& path)
    {
        // A path marked as a folder is printed with a closing slash, which is why the expected
        // texts add "/" to the folder names.
        BPath p = pathOf(path);
        p.markAsFolder();
        return p;
    }
    // Takes the instruments out before the pool is released, since their zones point at pool
    // samples. Afterwards neither instruments nor samples of an earlier step can influence the
    // next one.
    void emptyRack()
    {
        for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
            engine->rack().removeBank(slot);
        samplePool().releaseAll();
    }
    // A new instrument at `address` whose zones play the files.
    BProgram& instrumentPlaying(int32_t address, const std::vector<fs::path>& samples)
    {
        // An address is slot times 128 plus the place in the slot: 3 * 128 is the first instrument
        // of slot 3, and 1 is the second one of slot 0. The zones follow the order of the samples,
        // which the checks through playedFiles depend on.
        BProgram* p = engine->rack().createInstrument(address);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(p->addGroup(-1, nullptr, false), 0);
        for (const fs::path& sample : samples)
            zonePlaying(sample, 0, p);
        return *p;
    }
    // Saves rack slot `slot` (-1: the multi) to target in `mode`, then
    // empties the rack.
    void saveAndClear(int32_t slot, const fs::path& target, int32_t mode = 0)
    {
        // Makes the folders of the target first, so that tests can name places such as Sub/B.zqi
        // directly.
        fs::create_directories(target.parent_path());
        ASSERT_EQ(SavePatch(*engine, slot, -1, pathOf(target), BPath(), mode, false, true, -1, false, false,
                      nullptr),
            PatchSaveResult::kSaved)
            << target;
        emptyRack();
    }
    void saveInstrument(const fs::path& target, const std::vector<fs::path>& samples, int32_t mode = 0)
    {
        // Starts from an empty rack, so it can be called repeatedly, but it also discards
        // instruments a test has placed there. Tests that want a loaded instrument create it after
        // their last call of this.
        emptyRack();
        instrumentPlaying(0, samples);
        saveAndClear(0, target, mode);
    }
    // Loads the file alone into the rack: the load's result.
    int load(const fs::path& file)
    {
        // With the rack emptied first, the loaded instrument is found at address 0, where the
        // tests look for it.
        emptyRack();
        return LoadPatchFile(*engine, -1, -1, pathOf(file), true, false, false, false, false, nullptr);
    }
    std::vector<std::string> playedFiles(int32_t address)
    {
        // Answers the files in zone order, and an empty list when there is no instrument at the
        // address. The local list hides the destination folder member of the same name.
        std::vector<std::string> out;
        if (BProgram* p = engine->rack().program(address))
            for (int32_t z = 0; z < p->zoneCount(); ++z)
                out.push_back(playedFile(p->zone(z)));
        return out;
    }
    // The occupied rack slots as their chunk streams: equal bytes, equal
    // instruments.
    std::string slotBytes()
    {
        // Empty slots add nothing to the stream. Two calls can be compared directly because the
        // context is set up the same way each time.
        SER::WriteContext context(engine.get(), BPath(), 0, 0, 0);
        sertest::Buffer out;
        for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
            if (engine->rack().slot(slot)->programCount() > 0)
                SER::writeObjectChunk(out, *engine->rack().slot(slot), context);
        return out.bytes();
    }
    std::string logPath() const { return (out / "log_2024-03-07--09-05-03.txt").string(); }

    const fs::path src = dir / "src";
    const fs::path out = dir / "out";
    std::vector<std::string> opened;
    BatchDialogs* dialogs = nullptr;
    enginetest::CountingFormManager formManager;
    Preferences savedPreferences;
};

// %SRC% and %OUT% are filled in by replaced, because the temporary folders are not known until the
// test runs.
const std::string kCollectHeader = "\nlog file for batch compress/consolidate\nsource folder is : %SRC%"
                                   "\ndestination folder is : %OUT%\n\nmode : collect samples\n"
                                   "\nfile type : uncompressed\n";

std::string replaced(std::string text, const std::map<std::string, std::string>& values)
{
    // Each search starts again at the beginning of the text, so a value must not contain its own
    // key or the loop would not end.
    for (const auto& [key, value] : values)
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), value);
    return text;
}

TEST_F(BatchToolsTest, ASourceWithoutPatchesLogsTheHeaderAndReportsNoErrors)
{
    // A sample alone in the source folder does not count as a patch, so the run must end with
    // "found no files to process".
    wav("src/loose.wav", 100);
    // Yes to the question about viewing the log, so the hook must receive the log's path.
    answers = { QV::GP::MessageBoxResult::yes };
    EXPECT_EQ(runBatchCollect(*engine, folderPath(src), folderPath(out), false, false),
        BatchCollectResult::kNoErrors);

    const std::map<std::string, std::string> folders
        = { { "%SRC%", src.string() + "/" }, { "%OUT%", out.string() + "/" } };
    EXPECT_EQ(
        zt::readTextFile(logPath()), replaced(kCollectHeader, folders) + "\nfound no files to process\n");
    // The log is the sole entry: with nothing to process, no empty "Instruments" or "Collected
    // Samples" folder may be left.
    EXPECT_EQ(folderListing(out), std::vector<std::string> { "log_2024-03-07--09-05-03.txt" });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
        "No errors were reported.\na log file has been written to : " + logPath()
            + "\nDo you want to view this log?");
    EXPECT_EQ(opened, std::vector<std::string> { logPath() });
    // The busy state is switched on once and off once, so it is balanced even when there is no
    // work.
    EXPECT_EQ(formManager.busyOn.load(), 1);
    EXPECT_EQ(formManager.busyOff.load(), 1);
}

TEST_F(BatchToolsTest, PatchesSharingASampleShareOneCollectedCopy)
{
    // Patch A plays the kick alone, B the snare and the kick. The shared kick must end up as one
    // file, without a numbered twin.
    const fs::path kick = wav("lib/Drums/kick.wav", 3000);
    const fs::path snare = wav("lib/Drums/snare.wav", 3000);
    saveInstrument(src / "A.zqi", { kick });
    saveInstrument(src / "Sub" / "B.zqi", { snare, kick });
    // A patch in a folder whose name starts with a dot is passed over: C.zqi does not appear in
    // the listing expected below.
    saveInstrument(src / ".hidden" / "C.zqi", { kick });
    // A link back up is followed once, not round and round.
    fs::create_directory_symlink(src, src / "Sub" / "up");
    // The instrument loaded before the batch is gone afterwards.
    instrumentPlaying(5 * 128, { kick });

    EXPECT_EQ(runBatchCollect(*engine, folderPath(src), folderPath(out), false, false),
        BatchCollectResult::kNoErrors)
        << zt::readTextFile(logPath());
    EXPECT_EQ(engine->rack().program(5 * 128), nullptr);
    // The full listing also shows what must be absent: the hidden patch, anything reached through
    // the link, and a second copy of the kick.
    EXPECT_EQ(folderListing(out),
        (std::vector<std::string> { "Collected Samples", "Collected Samples/Drums",
            "Collected Samples/Drums/kick.wav", "Collected Samples/Drums/snare.wav", "Instruments",
            "Instruments/A.zqi", "Instruments/Sub", "Instruments/Sub/B.zqi",
            "log_2024-03-07--09-05-03.txt" }));
    EXPECT_EQ(fileBytes(out / "Collected Samples" / "Drums" / "kick.wav"), fileBytes(kick));

    const std::string collected = (out / "Collected Samples" / "Drums").string();
    // Loading the copies back shows that their zones now play the collected files instead of those
    // in lib, and still in their old order.
    ASSERT_EQ(load(out / "Instruments" / "A.zqi"), PatchLoadResult::kLoaded);
    EXPECT_EQ(playedFiles(0), std::vector<std::string> { collected + "/kick.wav" });
    ASSERT_EQ(load(out / "Instruments" / "Sub" / "B.zqi"), PatchLoadResult::kLoaded);
    EXPECT_EQ(
        playedFiles(0), (std::vector<std::string> { collected + "/snare.wav", collected + "/kick.wav" }));
}

TEST_F(BatchToolsTest, OnlyOlderMonolithsAreSavedAsMonolithsAgain)
{
    const fs::path x = wav("lib/x.wav", 2000);
    // A monolith of the container form, as the program saves them.
    saveInstrument(src / "New.zqi", { x }, 2);
    // An older monolith: a 170-byte header whose word at 42 is 1, then the
    // directory with a packed patch.
    instrumentPlaying(0, { x });
    // The instrument is packed while it is still in the rack, because the callback writes it from
    // there; the rack is emptied after that.
    SER::WriteContext context(engine.get(), BPath(), 0, 0, 0);
    const std::vector<uint8_t> inner = patchiotest::packedPatch(
        context, PatchKind::kInstrument, [&](sertest::Buffer& stream, SER::WriteContext& wc) {
            SER::writeObjectChunk(stream, *engine->rack().program(0), wc);
        });
    emptyRack();
    BPatchHeader header;
    header.init();
    header.setU16(PatchHeaderField::kVersion, 0x100);
    header.setU32(PatchHeaderField::kMarker, kPatchMarkerGeneration2);
    header.setU32(42, 1);
    mt::Builder builder;
    // The header bytes go in front of the directory, cut to kPatchHeader2Size, and the packed
    // instrument becomes the directory's one file.
    zt::writeFile(src / "Old.zqi",
        builder.build(mt::folder("", { mt::file("inner.zqi", 3, std::string(inner.begin(), inner.end())) }),
            std::vector<uint8_t>(header.bytes.begin(), header.bytes.begin() + kPatchHeader2Size)));

    ASSERT_EQ(runBatchCollect(*engine, folderPath(src), folderPath(out), false, false),
        BatchCollectResult::kNoErrors)
        << zt::readTextFile(logPath());
    const fs::path newCopy = out / "Instruments" / "New.zqi";
    const fs::path oldCopy = out / "Instruments" / "Old.zqi";
    // The two monoliths part here: the container form becomes a plain patch with collected
    // samples, while the older form is written as a container again.
    EXPECT_FALSE(QV::GP::isFileContainer(QV::GP::FileName(newCopy.string())));
    EXPECT_TRUE(QV::GP::isFileContainer(QV::GP::FileName(oldCopy.string())));
    EXPECT_NE(zt::readTextFile(logPath()).find("\n\nprocessing monolith " + (src / "Old.zqi").string()
                  + ":\nnew path is " + oldCopy.string() + "\ndone.\n"),
        std::string::npos);

    ASSERT_EQ(load(newCopy), PatchLoadResult::kLoaded);
    const std::vector<std::string> played = playedFiles(0);
    ASSERT_EQ(played.size(), 1u);
    // rfind with position 0 tests just the start of the string, so this asks whether the file lies
    // below "Collected Samples".
    EXPECT_EQ(played[0].rfind((out / "Collected Samples").string() + "/", 0), 0u) << played[0];
    EXPECT_EQ(fileBytes(played[0]), fileBytes(x));
}

TEST_F(BatchToolsTest, ASampleNamedThroughDotDotStaysBelowTheDestination)
{
    // Taken as it is written, its folder ".." would put the copy into
    // "Collected Samples/..", the destination folder itself.
    wav("lib/Drums/kick.wav", 500);
    // The two kick.wav differ in length, 500 and 700, so the byte comparison at the end tells
    // which of them was collected.
    const fs::path kick = wav("lib/kick.wav", 700);
    // Joining paths with / does not resolve "..", so the name is handed on exactly as written. It
    // means lib/kick.wav, and the copy must go to the folder of its real parent, lib.
    saveInstrument(src / "B.zqi", { dir / "lib" / "Drums" / ".." / "kick.wav" });
    EXPECT_EQ(runBatchCollect(*engine, folderPath(src), folderPath(out), false, false),
        BatchCollectResult::kNoErrors);
    EXPECT_FALSE(fs::exists(out / "kick.wav"));
    EXPECT_EQ(fileBytes(out / "Collected Samples" / "lib" / "kick.wav"), fileBytes(kick));
}

TEST_F(BatchToolsTest, ADestinationThatCannotBeWrittenGetsNoLog)
{
    // Root is not held back by the permission bits, so the failure this test needs would not
    // happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    saveInstrument(src / "A.zqi", { wav("lib/a.wav", 500) });
    fs::create_directories(out);
    ASSERT_EQ(::chmod(out.c_str(), 0555), 0);
    // The result is kept and checked later, so that the folder is writable again before any check
    // runs and the temporary tree can be removed.
    const int32_t result = runBatchCollect(*engine, folderPath(src), folderPath(out), false, false);
    ::chmod(out.c_str(), 0755);
    EXPECT_EQ(result, BatchCollectResult::kErrors);
    // The whole list is compared: one message about the folder and no question about a log, since
    // none could be written.
    EXPECT_EQ(messages,
        std::vector<std::string> { "Could not write to the destination folder '" + out.string() + "/'." });
    EXPECT_TRUE(folderListing(out).empty());
}

TEST_F(BatchToolsTest, ACancelledSaveEndsTheRun)
{
    saveInstrument(src / "A.zqi", { wav("lib/a.wav", 500) });
    saveInstrument(src / "B.zqi", { wav("lib/b.wav", 500) });
    // The first report is A.zqi itself, so the stop is seen during A's save and B is never begun.
    dialogs->progress.stopAfter = 1;
    EXPECT_EQ(runBatchCollect(*engine, folderPath(src), folderPath(out), false, false),
        BatchCollectResult::kAborted);
    const std::string log = zt::readTextFile(logPath());
    const std::string ending = "\ncould not save " + (out / "Instruments" / "A.zqi").string()
        + " : user abort\nexiting because of user abort";
    // The smaller of the two lengths keeps the start position from going below zero: a log shorter
    // than the expected ending is compared whole and fails, instead of making substr throw.
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), ending.size())), ending) << log;
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().rfind("The process was aborted by user.\n", 0), 0u);
    EXPECT_FALSE(fs::exists(out / "Instruments" / "B.zqi"));
}

// The whole run shows in one progress window: each patch is listed as it
// starts and the samples it writes follow it, so that a run over many
// samples never looks frozen. A stop while the second patch writes its
// samples ends the run there: the first patch and its forty samples are
// whole, nothing of the second stays, the third is not begun.
TEST_F(BatchToolsTest, TheCollectShowsItsProgressInOneWindowAndAStopKeepsWhatWasSavedWhole)
{
    // Forty samples in the first patch make the positions below easy to tell apart, and give a
    // stopped run something sizeable to keep.
    std::vector<fs::path> forty;
    for (int32_t i = 0; i < 40; ++i)
        forty.push_back(wav("lib/Tones/t" + std::to_string(i) + ".wav", 200));
    saveInstrument(src / "A.zqi", forty);
    saveInstrument(src / "B.zqi", { wav("lib/Tones/b.wav", 200) });
    saveInstrument(src / "C.zqi", { wav("lib/Tones/c.wav", 200) });

    EXPECT_EQ(runBatchCollect(*engine, folderPath(src), folderPath(out), false, false),
        BatchCollectResult::kNoErrors)
        << zt::readTextFile(logPath());
    EXPECT_EQ(dialogs->titles, std::vector<std::string> { "Progress" }) << "one window for the run";
    const std::vector<std::string>& reported = dialogs->progress.reported;
    // Three patches and 40 + 1 + 1 samples give 45 reports. A.zqi is at index 0 and its samples at
    // 1 to 40, B.zqi at 41 and its sample at 42, C.zqi at 43 and its sample at 44.
    ASSERT_EQ(reported.size(), 3u + 42u);
    EXPECT_EQ(reported[0], (src / "A.zqi").string());
    EXPECT_EQ(reported[1], (out / "Collected Samples" / "Tones" / "t0.wav").string());
    EXPECT_EQ(reported[41], (src / "B.zqi").string());
    EXPECT_EQ(reported[43], (src / "C.zqi").string());
    ASSERT_FALSE(dialogs->progress.fractions.empty());
    EXPECT_FLOAT_EQ(dialogs->progress.fractions.back(), 1.0f) << "the bar ends full";

    // A new destination, so that files of the complete run cannot pass for results of the stopped
    // one.
    const fs::path stopped = dir / "stopped";
    dialogs->titles.clear();
    // The stop counts the entries of this list, so it has to start from zero. The reference taken
    // above refers to the same list and is not used again.
    dialogs->progress.reported.clear();
    dialogs->progress.stopAfter = 43; // B and its first sample reported
    EXPECT_EQ(runBatchCollect(*engine, folderPath(src), folderPath(stopped), false, false),
        BatchCollectResult::kAborted);
    EXPECT_EQ(dialogs->titles.size(), 1u);
    EXPECT_TRUE(fs::exists(stopped / "Instruments" / "A.zqi"));
    EXPECT_EQ(load(stopped / "Instruments" / "A.zqi"), PatchLoadResult::kLoaded);
    EXPECT_EQ(playedFiles(0).size(), 40u);
    // The forty samples were made with the same length, so the size of the first one serves for
    // each of them; a copy cut short by the stop would be smaller.
    for (const std::string& played : playedFiles(0))
        EXPECT_EQ(fs::file_size(played), fs::file_size(forty[0])) << played;
    EXPECT_FALSE(fs::exists(stopped / "Instruments" / "B.zqi"));
    // The stop comes after b.wav was reported, and still the sample may not stay behind without
    // its patch.
    EXPECT_FALSE(fs::exists(stopped / "Collected Samples" / "Tones" / "b.wav"));
    EXPECT_FALSE(fs::exists(stopped / "Instruments" / "C.zqi"));
}

// --- The re-save -------------------------------------------------------------

class BatchResaveTest : public BatchToolsTest {
protected:
    // Every file below src with its bytes.
    std::map<std::string, std::string> snapshot()
    {
        // Keyed by the path relative to src, so two snapshots compare equal exactly when the same
        // files hold the same bytes. File times are not part of it; age covers those.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(src))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), src).string()] = fileBytes(entry.path());
        return files;
    }
    // The rack each patch file loads to.
    std::map<std::string, std::string> loadedRacks(const std::vector<std::string>& names)
    {
        std::map<std::string, std::string> racks;
        // load empties the rack before each file, so the bytes belong to that file alone. The rack
        // is emptied once more at the end, so that a batch run after this starts without
        // leftovers.
        for (const std::string& name : names) {
            EXPECT_EQ(load(src / name), PatchLoadResult::kLoaded) << name;
            racks[name] = slotBytes();
        }
        emptyRack();
        return racks;
    }
    // Sets the file's time ten years back and answers it.
    static fs::file_time_type age(const fs::path& file)
    {
        // A file saved again gets the present time. With ten years between the two, the comparison
        // does not depend on how finely the file system records times.
        const fs::file_time_type old = fs::last_write_time(file) - std::chrono::hours(24 * 3650);
        fs::last_write_time(file, old);
        return old;
    }
};

TEST_F(BatchResaveTest, EveryFileIsSavedAgainInItsOwnForm)
{
    const fs::path a = wav("lib/a.wav", 1000);
    const fs::path b = wav("lib/b.wav", 1000);
    saveInstrument(src / "Piano.zqi", { a });
    // The multi holds instruments in slots 0 and 3, with a gap between them; -1 saves the whole
    // rack.
    instrumentPlaying(0, { a });
    instrumentPlaying(3 * 128, { b });
    saveAndClear(-1, src / "Rack.zqm");
    saveInstrument(src / "Mono.zqi", { b }, 2);
    // A bank in the packed form of older versions.
    instrumentPlaying(0, { a });
    // Address 1 is the second place in slot 0, so both instruments share the slot that is then
    // turned into a bank.
    instrumentPlaying(1, { b });
    engine->rack().slot(0)->setKind(BProgramContainer::kBank);
    SER::WriteContext context(engine.get(), BPath(), 0, 0, 0);
    fs::create_directories(src / "Banks");
    zt::writeFile(src / "Banks" / "Set.zqb",
        patchiotest::packedPatch(context, PatchKind::kBank, [&](sertest::Buffer& out, SER::WriteContext& wc) {
            SER::writeObjectChunk(out, *engine->rack().slot(0), wc);
        }));
    emptyRack();
    // The files expected to be written again, each with the patch kind its new header must carry.
    // Mono.zqi is left out because monoliths are not re-saved.
    const std::map<std::string, uint16_t> kinds = { { "Banks/Set.zqb", PatchKind::kBank },
        { "Piano.zqi", PatchKind::kInstrument }, { "Rack.zqm", PatchKind::kMulti } };
    std::map<std::string, fs::file_time_type> aged;
    for (const auto& [name, kind] : kinds)
        aged[name] = age(src / name);
    // These two are compared by their complete rack bytes. The bank is checked by its kind and by
    // the file its second instrument plays.
    const std::vector<std::string> reloaded = { "Piano.zqi", "Rack.zqm" };
    const auto racks = loadedRacks(reloaded);
    ASSERT_EQ(load(src / "Banks" / "Set.zqb"), PatchLoadResult::kLoaded);
    const std::vector<std::string> bankSamples = playedFiles(1);
    // Taken before the run; here it serves the monolith, whose bytes must be the same afterwards.
    const auto before = snapshot();

    EXPECT_EQ(runBatchResave(*engine, folderPath(src), false), BatchResaveResult::kCompleted);
    EXPECT_TRUE(dialogs->askedFolders.empty()) << "no sample was missing";
    // Checking and saving are two steps with their own texts, but they share one window when
    // nothing is missing.
    EXPECT_EQ(dialogs->titles, std::vector<std::string> { "Progress" });
    EXPECT_EQ(dialogs->progress.phase(), 17);
    EXPECT_EQ(dialogs->progress.reported.size(), kinds.size());
    EXPECT_EQ(dialogs->progress.texts,
        (std::vector<std::string> { "Checking for missing samples...", "re-saving patches..." }));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(engine->rack().slot(0)->programCount(), 0) << "the rack is emptied at the end";

    EXPECT_EQ(snapshot().at("Mono.zqi"), before.at("Mono.zqi")) << "monoliths are passed over";
    for (const auto& [name, kind] : kinds) {
        SCOPED_TRACE(name);
        EXPECT_GT(fs::last_write_time(src / name), aged[name]) << "written again";
        const auto data = SER::makeBinPatchData(4, engine.get(), pathOf(src / name));
        // The bank started in the older packed form, so this shows that the run converts it as
        // well as writing it again.
        ASSERT_TRUE(data && data->isValid()) << "now in the current form";
        EXPECT_EQ(data->header().u16(PatchHeaderField::kPatchKind), kind);
    }
    // The files were rewritten, but what they load to must be the same byte for byte.
    EXPECT_EQ(loadedRacks(reloaded), racks);
    ASSERT_EQ(load(src / "Banks" / "Set.zqb"), PatchLoadResult::kLoaded);
    EXPECT_EQ(engine->rack().slot(0)->kind(), BProgramContainer::kBank);
    EXPECT_EQ(playedFiles(1), bankSamples);
}

TEST_F(BatchResaveTest, MissingSamplesAskFirstAndCancelTouchesNothing)
{
    const fs::path a = wav("lib/a.wav", 1000);
    const fs::path gone = wav("lib/gone.wav", 1000);
    saveInstrument(src / "A.zqi", { a });
    // A.zqi is complete and B.zqi lacks one file. The question must come before either is saved,
    // so even A keeps its bytes when the user cancels.
    saveInstrument(src / "B.zqi", { a, gone });
    fs::remove(gone);
    const auto before = snapshot();

    dialogs->missingAnswer = BEngineDialogs::kCancelLoad;
    EXPECT_EQ(runBatchResave(*engine, folderPath(src), false), BatchResaveResult::kStopped);
    EXPECT_EQ(dialogs->askedFolders, std::vector<std::string> { src.string() + "/" });
    // One question with one missing file: a.wav, which both patches play, is still there and is
    // not counted.
    EXPECT_EQ(dialogs->missingCounts, std::vector<size_t> { 1 });
    EXPECT_EQ(snapshot(), before);

    // The user puts the sample back and goes on: a second pass re-saves
    // without checking again.
    dialogs->missingAnswer = BEngineDialogs::kContinueResolved;
    // The sample is written again while the question is open, so the pass that saves finds it.
    dialogs->onMissing = [&] { wav("lib/gone.wav", 1000); };
    const fs::file_time_type aged = age(src / "A.zqi");
    EXPECT_EQ(runBatchResave(*engine, folderPath(src), false), BatchResaveResult::kCompleted);
    // The cancelled run opened one window. The second run opened two, one for the check and one
    // for the pass that saves, which makes three.
    EXPECT_EQ(dialogs->titles.size(), 3u);
    EXPECT_GT(fs::last_write_time(src / "A.zqi"), aged);
}

TEST_F(BatchResaveTest, AFileThatDoesNotLoadAsksWhetherToGoOn)
{
    saveInstrument(src / "A.zqi", { wav("lib/a.wav", 1000) });
    saveInstrument(src / "C.zqi", { wav("lib/c.wav", 1000) });
    // Neither of the known forms, so the load fails. Its name puts it between A.zqi and C.zqi, and
    // C then shows whether the batch went on.
    zt::writeFile(src / "B.zqi", std::string("neither a patch nor a text patch"));
    const std::string question = "Error encountered during batch process:\n\n" + (src / "B.zqi").string()
        + " could not be loaded\n\nDo you want to proceed? (cancel will stop batch)";
    // Each row gives the answer, the result of the run and whether C.zqi was saved. Cancel comes
    // first, while C is still as the test made it.
    for (const auto& [answer, result, cSaved] :
        { std::tuple { QV::GP::MessageBoxResult::cancel, BatchResaveResult::kStopped, false },
            std::tuple { QV::GP::MessageBoxResult::ok, BatchResaveResult::kCompleted, true } }) {
        SCOPED_TRACE(answer);
        // Aged anew in each round, so the time check concerns this round's run alone.
        const fs::file_time_type aged = age(src / "C.zqi");
        // Without this the question from the first round would still be in the list and satisfy
        // the second.
        messages.clear();
        answers = { answer };
        EXPECT_EQ(runBatchResave(*engine, folderPath(src), false), result);
        EXPECT_NE(std::find(messages.begin(), messages.end(), question), messages.end());
        EXPECT_EQ(fs::last_write_time(src / "C.zqi") > aged, cSaved);
        // The rack is left empty whether the run was stopped or completed.
        EXPECT_EQ(engine->rack().slot(0)->programCount(), 0);
    }
}

TEST_F(BatchResaveTest, ACorruptBinaryPatchEndsTheCheckBeforeAnythingIsSaved)
{
    saveInstrument(src / "A.zqi", { wav("lib/a.wav", 1000) });
    // A packed patch whose compressed bytes were damaged after sealing.
    instrumentPlaying(0, { wav("lib/b.wav", 1000) });
    SER::WriteContext context(engine.get(), BPath(), 0, 0, 0);
    std::vector<uint8_t> packed = patchiotest::packedPatch(
        context, PatchKind::kInstrument, [&](sertest::Buffer& stream, SER::WriteContext& wc) {
            SER::writeObjectChunk(stream, *engine->rack().program(0), wc);
        });
    emptyRack();
    // Starts behind the header, so the file is still recognised as a patch and the damage shows
    // when its contents are read. XOR with a value other than zero changes each byte it touches.
    for (size_t i = BPatchHeader::kSize; i < packed.size(); i += 7)
        packed[i] ^= 0x5A;
    zt::writeFile(src / "Bad.zqi", packed);
    const auto before = snapshot();

    // Unlike the text file in the test before, a damaged binary patch ends the run with its own
    // result, and A.zqi is not saved although it is sound.
    EXPECT_EQ(runBatchResave(*engine, folderPath(src), false), BatchResaveResult::kUnreadable);
    EXPECT_TRUE(dialogs->askedFolders.empty());
    EXPECT_EQ(snapshot(), before);
}

} // namespace

// The zone keeps its missing file as a pool sample without audio, which the
// pool frees like any other (one made outside the pool was never freed).
TEST_F(BatchToolsTest, AZoneWhoseFileIsMissingHoldsAPoolSample)
{
    const fs::path a = wav("lib/a.wav", 1000);
    const fs::path gone = wav("lib/gone.wav", 1000);
    saveInstrument(src / "B.zqi", { a, gone });
    // Removed after the save, so the patch still names a file that no longer exists.
    fs::remove(gone);

    // load releases the pool first, so the count checked at the end includes nothing from building
    // the patch.
    ASSERT_EQ(load(src / "B.zqi"), PatchLoadResult::kLoaded);
    BProgram* p = engine->rack().program(0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->zoneCount(), 2);
    // Collects the addresses of the pool's items, so a zone's sample can be checked for being one
    // of them and not merely equal to one.
    std::set<const BSamplePoolItem*> pooled;
    samplePool().forEachInSet([&](const BSamplePoolItem& item) { pooled.insert(&item); });
    for (int32_t z = 0; z < 2; ++z) {
        ASSERT_NE(p->zone(z)->sample, nullptr) << z;
        EXPECT_EQ(pooled.count(p->zone(z)->sample), 1u) << z;
    }
    // Zones keep the order of the sample list, so zone 1 is the one whose file is gone.
    EXPECT_FALSE(p->zone(1)->sample->audioInMemory());
    // One item for each zone: the missing file takes a place in the pool like the one that was
    // found.
    EXPECT_EQ(samplePool().count(), 2);
}

// Saves that carry their samples: beside the patch, in a batch that is
// stopped, packed into a monolith, and the re-save of volatile samples. The
// samples are real files sox made; the zones load them through the pool.

#include "engine/patchio/patch_saving.h"

#include "engine/effects/effect_irc.h"
#include "engine/files/monolith.h"
#include "engine/files/patch_header.h"
#include "engine/settings/preferences.h"
#include "engine/files/tests/monolith_test_support.h"
#include "engine/patchio/batch_collectors.h"
#include "engine/patchio/load_progress_phases.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saver.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/tests/container_test_support.h"
#include "engine/patchio/tests/sample_files_patch_fixture.h"
#include "engine/patchio/tests/saved_patch_support.h"
#include "engine/patchio/volatile_sample_groups.h"
#include "engine/samples/compressed_sample_writer.h"
#include "engine/samples/tests/loaded_instrument_fixture.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/engine_helpers.h"
#include "engine/serialisation/file_table.h"
#include "engine/services/engine_gui.h"
#include "testsupport/container_toc.h"
#include "testsupport/test_support.h"

#include "sound/qvsound/chunk_items.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_storage.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using containertest::pathOf;

// Asks to stop once the writer reported `stopAfter` files.
class StoppingProgress final : public QGLProgressDialogFrontend {
public:
    int32_t stopAfter = 0;
    int32_t reported = 0;
    void showPath(const BPath&) override { ++reported; }
    bool takeButtonRequest(int32_t) override { return stopAfter > 0 && reported >= stopAfter; }
    // What the window was told to show: bar rows with their cancel
    // buttons, bar texts, and whether the bars run.
    std::vector<std::pair<int32_t, int32_t>> layouts;
    std::vector<std::string> labels;
    bool running = false;
    void setBarCount(int32_t bars, int32_t buttons) override { layouts.emplace_back(bars, buttons); }
    void setBars(const float*, const char* const* texts, int32_t count) override
    {
        for (int32_t i = 0; texts && i < count; ++i)
            if (texts[i])
                labels.emplace_back(texts[i]);
    }
    void resetBars(int32_t mode, int32_t) override { running = mode == kRunningBarMode; }
};

// The progress window and the folder question, answered by the test.
class SampleSavingScriptedDialogs final : public BEngineDialogs {
public:
    void runWithProgress(ProgressTask task, void* context, const char* title) override
    {
        titles.push_back(title);
        task(progress, context);
    }
    int32_t askForMissingContent(const BPath&, SER::UnresolvedFileSet& missing) override
    {
        for (const auto& [path, entry] : missing)
            if (entry.state == SER::kFileMissing)
                missingShown.push_back(path.toText(false, BPath::kPosix));
        return kContinue;
    }
    bool chooseFolder(const char* title, BPath& out) override
    {
        asked.push_back(title);
        if (folder.isEmpty())
            return false;
        out = folder;
        return true;
    }
    StoppingProgress progress;
    std::vector<std::string> titles;
    std::vector<std::string> asked;
    // The files the missing-content question listed as gone.
    std::vector<std::string> missingShown;
    BPath folder;
};

using savetest::folderListing;

class SampleSavingTest : public containertest::SampleFilesPatchTest {
    using Base = containertest::SampleFilesPatchTest;

protected:
    void SetUp() override
    {
        Base::SetUp();
        auto owned = std::make_unique<SampleSavingScriptedDialogs>();
        dialogs = owned.get();
        engine->setEngineDialogs(std::move(owned));
    }
    void TearDown() override
    {
        QV::GP::setWriteAllowance(nullptr);
        Base::TearDown();
    }

    // The sample paths stored in a saved patch file (or patch content).
    std::vector<std::string> storedSamples(const QV::GP::FileName& file)
    {
        BQVSRepository repository;
        EXPECT_TRUE(repository.read(file).isOk());
        repository.patchItem();
        BQVSoundPreset* item = repository.foundPatchItem();
        if (!item)
            return {};
        const QV::SOUND::PresetChunk* chunk = item->presetChunk();
        return savetest::storedSamplePaths(
            std::string(reinterpret_cast<const char*>(chunk->bytes()), size_t(chunk->bytesHeld())));
    }

    // Instrument 0 anew, with one group and no zone; the rest of the rack
    // and the sample pool emptied.
    void freshInstrument()
    {
        for (int32_t address : {0, 128})
            if (BProgram* p = engine->rack().program(address))
                p->reset();
        samplePool().releaseAll();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    }

    SampleSavingScriptedDialogs* dialogs = nullptr;
};

TEST_F(SampleSavingTest, SamplesGoBesideThePatchAndTheZonesPlayTheCopies)
{
    const fs::path x = wav("src/x.wav", 2000);
    BZone* first = zonePlaying(x);
    BZone* second = zonePlaying(x);
    const fs::path target = dir / "Piano.zqi";
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 1, false, false, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    EXPECT_EQ(dialogs->titles, std::vector<std::string>{"Progress"});
    const fs::path copy = dir / "Piano Samples" / "x.wav";
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(playedFile(first), copy.string());
    EXPECT_EQ(playedFile(second), copy.string());
    EXPECT_EQ(storedSamples(QV::GP::FileName(target.string())),
              (std::vector<std::string>{"/stored/Piano Samples/x.wav", "/stored/Piano Samples/x.wav"}));
    EXPECT_EQ(engine->lockCount(), 0) << "the engine runs again after the save";
}

TEST_F(SampleSavingTest, AStoppedBatchSaveIsUndone)
{
    const fs::path x = wav("src/x.wav", 2000);
    const fs::path y = wav("src/y.wav", 2000);
    BZone* zx = zonePlaying(x);
    BZone* zy = zonePlaying(y);
    fs::create_directories(dir / "out" / "Collected Samples");
    BSamplePathMap targets;
    targets[x.string()] = pathOf(dir / "out" / "Collected Samples" / "x.wav");
    targets[y.string()] = pathOf(dir / "out" / "Collected Samples" / "y.wav");
    const std::vector<std::string> before = folderListing(dir.path());

    dialogs->progress.stopAfter = 1;
    EXPECT_EQ(engine->savePatchFile(0, pathOf(dir / "out" / "Kit.zqi"), BPath(), 1, true, -1, false, true, &targets),
              PatchSaveResult::kBatchCancelled);
    EXPECT_EQ(playedFile(zx), x.string());
    EXPECT_EQ(playedFile(zy), y.string());
    EXPECT_EQ(folderListing(dir.path()), before) << "written files go, nothing else";

    // Outside a batch the same stop is "not saved", never "saved".
    dialogs->progress.reported = 0;
    EXPECT_EQ(SavePatch(*engine, 0, -1, pathOf(dir / "Kit.zqi"), BPath(), 1, false, false, -1, false, false,
                        nullptr),
              PatchSaveResult::kNotSaved);
    EXPECT_EQ(playedFile(zx), x.string());
    EXPECT_FALSE(fs::exists(dir / "Kit.zqi"));
    EXPECT_FALSE(fs::exists(dir / "Kit Samples"));
}

TEST_F(SampleSavingTest, AMonolithHoldsTheSamplesAndThenThePatch)
{
    const fs::path x = wav("src/x.wav", 100000);
    const fs::path y = wav("other/y.wav", 100000);
    BZone* zx = zonePlaying(x);
    zonePlaying(y);
    const fs::path target = dir / "Mono.zqi";
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);

    const std::string toc = zt::pythonContainerToc(target);
    EXPECT_NE(toc.find(" 1 x.wav\n"), std::string::npos) << toc;
    EXPECT_LT(toc.find("x.wav"), toc.find("y.wav")) << toc;
    EXPECT_LT(toc.find("y.wav"), toc.find("patch.zqi")) << toc;
    EXPECT_EQ(folderListing(dir.path()),
              (std::vector<std::string>{"Mono.zqi", "other", "other/y.wav", "src", "src/x.wav"}))
        << "no temporary file or folder stays";
    ASSERT_NE(zx->sample, nullptr);
    EXPECT_EQ(zx->sample->path.kind(), BPath::kInFileContainer);
    EXPECT_TRUE(zx->sample->path.containerFile() == pathOf(target));
    QV::GP::FileName patch(target.string());
    patch.setSubPath("<patch.zqi");
    EXPECT_EQ(storedSamples(patch), (std::vector<std::string>{"/stored/x.wav", "/stored/y.wav"}));

    // Saved again, only a new version of the patch goes in.
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    const std::string again = zt::pythonContainerToc(target);
    ASSERT_EQ(again.substr(0, toc.size()), toc);
    const std::string appended = again.substr(toc.size());
    EXPECT_NE(appended.find(" 2 patch.zqi\n"), std::string::npos) << again;
    EXPECT_EQ(appended.find("x.wav"), std::string::npos) << again;
    EXPECT_EQ(folderListing(dir.path()),
              (std::vector<std::string>{"Mono.zqi", "other", "other/y.wav", "src", "src/x.wav"}));
}

// A saved instrument loaded where nothing of the save is left: instrument 0
// and the sample pool emptied, the file loaded into slot 128 with its samples
// read at once. Answers the loaded zone.
BZone* loadAfresh(BEngine& engine, BProgram& saved, const fs::path& file)
{
    saved.reset();
    samplePool().releaseAll();
    const Preferences before = gPreferences;
    gPreferences.loadSamplesInBackground = false;
    const int result = LoadPatchFile(engine, 128, -1, pathOf(file), true, false, false, false, false, nullptr);
    gPreferences = before;
    EXPECT_EQ(result, 0) << file;
    BProgram* loaded = engine.rack().program(128);
    return loaded && loaded->zoneCount() == 1 ? loaded->zone(0) : nullptr;
}

TEST_F(SampleSavingTest, ALoadedMonolithPlaysTheSampleInsideItsContainer)
{
    zonePlaying(wav("src/x.wav", 30000));
    const fs::path target = dir / "p" / "Mono.zqi";
    fs::create_directories(target.parent_path());
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);

    BZone* zone = loadAfresh(*engine, *program, target);
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(zone->sample, nullptr);
    EXPECT_EQ(zone->sample->path.kind(), BPath::kInFileContainer) << playedFile(zone);
    EXPECT_TRUE(zone->sample->path.containerFile() == pathOf(target)) << playedFile(zone);
    EXPECT_TRUE(playedFile(zone).ends_with("/x.wav")) << playedFile(zone);
    EXPECT_TRUE(zone->sample->audioInMemory());
    EXPECT_EQ(zone->sample->playback.frameCount, 30000);
}

// A convolution's impulse packed into the monolith is read from there when
// the monolith is loaded again, its source file gone: the effect plays it.
TEST_F(SampleSavingTest, ALoadedMonolithPlaysTheImpulseInsideItsContainer)
{
    zonePlaying(wav("src/x.wav", 3000));
    const fs::path hall = wav("irs/hall.wav", 2000, "-b 16 -c 2");
    BParFX* effect = program->insertBus.effectBlocks.resetSlot(2);
    ASSERT_NE(effect, nullptr);
    effect->type = BParFX::kConvolution;
    effect->irc.irPath = pathOf(hall);
    const fs::path target = dir / "p" / "Mono.zqi";
    fs::create_directories(target.parent_path());
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    fs::remove(hall);

    ASSERT_NE(loadAfresh(*engine, *program, target), nullptr);
    const BParFX* loaded = engine->rack().program(128)->insertBus.effectBlocks.slot(2);
    ASSERT_NE(loaded, nullptr);
    const BPath inside = loaded->irc.irPath;
    EXPECT_TRUE(inside.containerFile() == pathOf(target)) << nativeText(inside);
    EXPECT_TRUE(impulseFileLoadable(inside, 1 << 20)) << nativeText(inside);
    BImpulseFile read;
    ASSERT_TRUE(readImpulseFile(inside, 1 << 20, read)) << nativeText(inside);
    EXPECT_EQ(read.frames, 2000);
    ASSERT_EQ(read.channels.size(), 2u);
    float peak = 0.0f;
    for (float v : read.channels[0])
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f) << "the impulse's samples, not the bytes before them";
}

// The program stopped (killed, or past its file size limit) while a re-save
// appended the edited patch to the monolith: the file ends inside that
// append. The instrument loads as it was saved before, samples and all, and
// the next re-save goes in whole.
TEST_F(SampleSavingTest, AMonolithWhoseReSaveWasCutShortLoadsAsBefore)
{
    BZone* zone = zonePlaying(wav("src/x.wav", 100000));
    const fs::path target = dir / "Mono.zqi";
    zone->rootKey = 50;
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    const auto firstSize = fs::file_size(target);
    zone->rootKey = 70;
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    const auto secondSize = fs::file_size(target);
    ASSERT_GT(secondSize, firstSize + 640 * 3);
    const auto whole = zt::readFile(target);

    // Cut after the new block's header, after its records, and inside its patch.
    for (uint64_t kept : {firstSize + 640, firstSize + 640 * 3, secondSize - 10}) {
        SCOPED_TRACE(kept);
        zt::writeFile(target, std::vector<uint8_t>(whole.begin(), whole.begin() + long(kept)));
        BZone* loaded = loadAfresh(*engine, *program, target);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->rootKey, 50);
        ASSERT_NE(loaded->sample, nullptr);
        EXPECT_TRUE(loaded->sample->path.containerFile() == pathOf(target)) << playedFile(loaded);
        EXPECT_EQ(loaded->sample->playback.frameCount, 100000);

        program = engine->rack().program(128);
        loaded->rootKey = 80;
        ASSERT_EQ(SavePatch(*engine, 1, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
                  PatchSaveResult::kSaved);
        BZone* again = loadAfresh(*engine, *program, target);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->rootKey, 80);
        program = engine->rack().program(128);
    }
}

// The save before was stopped while it copied the samples into its
// temporary folder: a half copy and a file it no longer needs lie there.
// The next save clears that folder, packs whole samples and leaves no
// temporary folder behind. A sample the instrument plays from inside that
// folder is kept.
TEST_F(SampleSavingTest, AMonolithSaveClearsWhatACutSaveLeftInItsTemporaryFolder)
{
    const fs::path x = wav("src/x.wav", 100000);
    const fs::path target = dir / "Mono.zqi";
    const fs::path temporary = dir / "~tmp__Mono Samples";
    const auto whole = zt::readFile(x);
    fs::create_directories(temporary / "IR Samples");
    zt::writeFile(temporary / "x.wav", std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2)));
    zt::writeFile(temporary / "IR Samples" / "old.wav", std::vector<uint8_t>(64, 1));
    zonePlaying(x);
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"Mono.zqi", "src", "src/x.wav"}));
    BZone* loaded = loadAfresh(*engine, *program, target);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->sample, nullptr);
    EXPECT_EQ(loaded->sample->playback.frameCount, 100000);

    freshInstrument();
    fs::remove(target);
    const fs::path played = temporary / "x.wav";
    fs::create_directories(temporary);
    fs::copy_file(x, played, fs::copy_options::overwrite_existing);
    zonePlaying(played);
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    EXPECT_TRUE(fs::exists(played));
    loaded = loadAfresh(*engine, *program, target);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->sample, nullptr);
    EXPECT_EQ(loaded->sample->playback.frameCount, 100000);
}

// Packing copies every sample once more: it runs under the progress window,
// which names the monolith on a running bar and offers no Cancel, as the
// copy cannot stop half-way.
TEST_F(SampleSavingTest, AMonolithPacksUnderTheProgressWindowWithARunningBarNamingIt)
{
    const fs::path x = wav("src/x.wav", 1000);
    const fs::path target = dir / "Mono.zqi";
    zonePlaying(x);
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, false, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(dialogs->titles, (std::vector<std::string>{"Progress", "Progress"})) << "the samples, then the pack";
    ASSERT_FALSE(dialogs->progress.layouts.empty());
    EXPECT_EQ(dialogs->progress.layouts.back(), std::make_pair(1, 0));
    ASSERT_FALSE(dialogs->progress.labels.empty());
    EXPECT_EQ(dialogs->progress.labels.back(), "Mono.zqi");
    EXPECT_TRUE(dialogs->progress.running);
}

// The program was killed while it packed: the half-built container lies
// beside the target under the name of a temporary. The next pack to that
// target leaves none behind; temporaries of other files and files that
// only look alike stay.
TEST_F(SampleSavingTest, AMonolithPackRemovesTheTemporaryAKilledPackLeftBesideItsTarget)
{
    const fs::path x = wav("src/x.wav", 1000);
    const fs::path target = dir / "Mono.zqi";
    const std::vector<std::string> planted{".~Mono.zqi.0a1b2c3d.part", ".~Mono.zqi.FFFF0000.part",
                                           ".~Other.zqi.0a1b2c3d.part", ".~Mono.zqi.notes123.part",
                                           ".~Mono.zqi.0a1b2c3d.part.keep"};
    for (const std::string& name : planted)
        zt::writeFile(dir / name, std::vector<uint8_t>(4096, 7));
    zonePlaying(x);
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    EXPECT_EQ(folderListing(dir.path()),
              (std::vector<std::string>{".~Mono.zqi.0a1b2c3d.part.keep", ".~Mono.zqi.notes123.part",
                                        ".~Other.zqi.0a1b2c3d.part", "Mono.zqi", "src", "src/x.wav"}));
    BZone* loaded = loadAfresh(*engine, *program, target);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->sample, nullptr);
    EXPECT_EQ(loaded->sample->playback.frameCount, 1000);
}

// Another instrument saved over the monolith that the first one plays from
// would take its samples from under it: in every mode the save is refused
// with a message naming both, and nothing changes. The first instrument
// itself still re-saves there.
TEST_F(SampleSavingTest, ASaveOverTheMonolithAnotherInstrumentPlaysFromIsRefused)
{
    zonePlaying(wav("src/x.wav", 1000));
    const fs::path target = dir / "Mono.zqi";
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    const auto original = zt::readFile(target);

    BProgram* second = engine->rack().createInstrument(128);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->addGroup(-1, nullptr, false), 0);
    zonePlaying(wav("src/y.wav", 1000), 0, second);
    second->name = BString("Other");
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        messages.clear();
        second->unsavedChanges = true;
        EXPECT_EQ(engine->savePatchFile(1, pathOf(target), BPath(), mode, false, -1, false, false, nullptr),
                  PatchSaveResult::kFailedReported);
        EXPECT_EQ(messages, std::vector<std::string>{fileInUseMessage("Mono.zqi", "Mono")});
        EXPECT_EQ(zt::readFile(target), original);
        EXPECT_STREQ(second->name.text(), "Other");
        EXPECT_TRUE(second->unsavedChanges) << "the unsaved mark stays";
        EXPECT_EQ(folderListing(dir.path()),
                  (std::vector<std::string>{"Mono.zqi", "src", "src/x.wav", "src/y.wav"}));
    }

    messages.clear();
    EXPECT_EQ(engine->savePatchFile(0, pathOf(target), BPath(), 2, false, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    EXPECT_TRUE(messages.empty());
}

// An impulse response or a wallpaper taken from inside the monolith is
// lost the same way as a sample when another instrument is saved over it.
TEST_F(SampleSavingTest, ASaveOverTheMonolithAnotherInstrumentTakesItsImpulseOrWallpaperFromIsRefused)
{
    zonePlaying(wav("src/x.wav", 1000));
    const fs::path target = dir / "Mono.zqi";
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    const auto original = zt::readFile(target);
    ASSERT_NE(program->zone(0)->sample, nullptr);
    const BPath inside = program->zone(0)->sample->path;
    ASSERT_TRUE(inside.containerFile() == pathOf(target));

    BProgram* second = engine->rack().createInstrument(128);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->addGroup(-1, nullptr, false), 0);
    zonePlaying(wav("src/y.wav", 1000), 0, second);
    for (const bool impulse : {true, false}) {
        SCOPED_TRACE(impulse);
        // The first instrument plays no sample from the monolith any more.
        program->reset();
        ASSERT_EQ(engine->rack().program(0), program);
        program->name = BString("Hall");
        if (impulse) {
            BParFX* effect = program->insertBus.effectBlocks.resetSlot(2);
            effect->type = BParFX::kConvolution;
            effect->irc.irPath = inside;
        } else {
            program->editor.wallpaperFile = inside;
        }
        messages.clear();
        EXPECT_EQ(engine->savePatchFile(1, pathOf(target), BPath(), 2, false, -1, false, false, nullptr),
                  PatchSaveResult::kFailedReported);
        EXPECT_EQ(messages, std::vector<std::string>{fileInUseMessage("Mono.zqi", "Hall")});
        EXPECT_EQ(zt::readFile(target), original);
    }
}

TEST_F(SampleSavingTest, AnInstrumentMovedWithItsSamplesFolderFindsThemInTheNewPlace)
{
    zonePlaying(wav("src/x.wav", 2000));
    fs::create_directories(dir / "before");
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(dir / "before" / "Piano.zqi"), BPath(), 1, false, false, -1, false,
                        false, nullptr),
              PatchSaveResult::kSaved);
    fs::rename(dir / "before", dir / "after");

    BZone* zone = loadAfresh(*engine, *program, dir / "after" / "Piano.zqi");
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(playedFile(zone), (dir / "after" / "Piano Samples" / "x.wav").string());
    ASSERT_NE(zone->sample, nullptr);
    EXPECT_TRUE(zone->sample->audioInMemory());
}

// The user's load (not silent, so the files are checked first) of saves whose
// samples are all where the file says: nothing is reported missing, however
// the save stored its samples' old places. A sample that is really gone is.
TEST_F(SampleSavingTest, ALoadAsksOnlyForSamplesThatAreReallyGone)
{
    struct Case {
        const char* name;
        int32_t slot; // -1: the whole multi
        int32_t mode;
        bool absolutePaths;
        const char* saved; // below "before"; the folder is then renamed "after"
        const char* played; // below "after": the file the zone plays
    };
    const Case cases[] = {
        {"multi with samples", -1, 1, true, "M.zqm", "M Samples/x.wav"},
        {"instrument with samples", 0, 1, true, "P.zqi", "P Samples/x.wav"},
        {"patch only, relative", 0, 0, false, "R.zqi", "src/x.wav"},
        {"monolith", 0, 2, false, "Mono.zqi", "<<<Mono.zqi>>>/x.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "before");
        fs::remove_all(dir / "after");
        freshInstrument();
        zonePlaying(wav("before/src/x.wav", 2000));
        ASSERT_EQ(SavePatch(*engine, c.slot, -1, pathOf(dir / "before" / c.saved), BPath(), c.mode, c.absolutePaths,
                            false, -1, false, false, nullptr),
                  PatchSaveResult::kSaved);
        fs::rename(dir / "before", dir / "after");
        dialogs->missingShown.clear();
        const Preferences before = gPreferences;
        gPreferences.loadSamplesInBackground = false;
        EXPECT_EQ(LoadPatchFile(*engine, c.slot < 0 ? -1 : 128, -1, pathOf(dir / "after" / c.saved), false, false,
                                false, false, false, nullptr),
                  0);
        gPreferences = before;
        EXPECT_EQ(dialogs->missingShown, std::vector<std::string>{});
        BProgram* loaded = engine->rack().program(c.slot < 0 ? 0 : 128);
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->zoneCount(), 1);
        EXPECT_EQ(playedFile(loaded->zone(0)), (dir / "after" / c.played).string());
    }

    // Saved with absolute paths, the sample is deleted: it is asked for.
    freshInstrument();
    zonePlaying(wav("src/gone.wav", 2000));
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(dir / "A.zqi"), BPath(), 0, true, false, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    fs::remove(dir / "src" / "gone.wav");
    dialogs->missingShown.clear();
    LoadPatchFile(*engine, 128, -1, pathOf(dir / "A.zqi"), false, false, false, false, false, nullptr);
    EXPECT_EQ(dialogs->missingShown, std::vector<std::string>{(dir / "src" / "gone.wav").string()});
}

TEST_F(SampleSavingTest, VolatileSamplesAreReSavedForTheWholeRack)
{
    const fs::path a = wav("tmp/a.wav", 1000);
    const fs::path b = wav("tmp/b.wav", 1000);
    BZone* za = zonePlaying(a);
    BProgram* other = engine->rack().createInstrument(128);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->addGroup(-1, nullptr, false), 0);
    BZone* zb = zonePlaying(b, 0, other);
    za->sample->isVolatile = true;
    zb->sample->isVolatile = true;

    answers = {QV::GP::MessageBoxResult::no};
    EXPECT_TRUE(resaveVolatileSamples(*engine, 0));
    EXPECT_EQ(messages, std::vector<std::string>{kVolatileSamplesQuestion});

    answers = {QV::GP::MessageBoxResult::yes};
    EXPECT_TRUE(resaveVolatileSamples(*engine, 0)) << "no folder chosen";
    EXPECT_EQ(dialogs->asked, std::vector<std::string>{kVolatileFolderTitle});

    fs::create_directories(dir / "kept");
    dialogs->folder = pathOf(dir / "kept");
    dialogs->folder.markAsFolder();
    answers = {QV::GP::MessageBoxResult::yes};
    EXPECT_FALSE(resaveVolatileSamples(*engine, 0));
    EXPECT_EQ(playedFile(za), (dir / "kept" / "a.wav").string());
    EXPECT_EQ(playedFile(zb), (dir / "kept" / "b.wav").string()) << "every slot's volatile samples";
    EXPECT_FALSE(resaveVolatileSamples(*engine, 0)) << "none left";
}

TEST_F(SampleSavingTest, VolatileGroupsJoinTheZonesOfOneFileAndTakeItsMappedTarget)
{
    const fs::path a = wav("tmp/a.wav", 1000);
    const fs::path b = wav("tmp/b.wav", 1000);
    BZone* first = zonePlaying(a);
    BZone* second = zonePlaying(b);
    BZone* third = zonePlaying(a);
    BSamplePathMap targets;
    targets[first->sample->path.toText(false, BPath::kNativeStyle)] = pathOf(dir / "kept" / "a.wav");
    // Entries next to a file's own in the map's order name other files.
    targets[pathOf(dir / "tmp" / "a.wa").toText(false, BPath::kNativeStyle)] = pathOf(dir / "wrong.wav");
    targets[pathOf(dir / "tmp" / "c.wav").toText(false, BPath::kNativeStyle)] = pathOf(dir / "wrong.wav");

    VolatileSampleGroups groups;
    groups.add(*first, &targets);
    groups.add(*second, &targets);
    groups.add(*third);
    const BSampleTable& table = groups.table();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].zones, (std::vector<BZone*>{first, third}));
    EXPECT_EQ(table[0].presetTarget, pathOf(dir / "kept" / "a.wav"));
    EXPECT_EQ(table[1].zones, std::vector<BZone*>{second});
    EXPECT_TRUE(table[1].presetTarget.isEmpty()) << "only the file's own entry maps it";
}

// A disk that takes only part of a new monolith (the temporary container
// beside the target), and all of every other file.
uint64_t partOfNewContainers(const QV::GP::FileName& name, uint64_t offset, uint64_t length)
{
    const std::string& path = name.fullPath();
    if (path.find(".part") == std::string::npos || path.find("~tmp__") != std::string::npos)
        return length;
    constexpr uint64_t kTaken = 4096;
    return offset >= kTaken ? 0 : std::min(length, kTaken - offset);
}

TEST_F(SampleSavingTest, AMonolithThatCannotBeWrittenLeavesTheOldFile)
{
    const fs::path x = wav("src/x.wav", 20000);
    BZone* zx = zonePlaying(x);
    const fs::path target = dir / "Mono.zqi";
    zt::writeFile(target, std::string("the previous monolith"));

    QV::GP::setWriteAllowance(partOfNewContainers);
    EXPECT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kFailed);
    QV::GP::setWriteAllowance(nullptr);

    const std::vector<uint8_t> kept = zt::readFile(target);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the previous monolith");
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"Mono.zqi", "src", "src/x.wav"}))
        << "no temporary file or folder stays";
    EXPECT_EQ(playedFile(zx), x.string());
}

// A disk that fills up when the patch file comes, after the samples: every
// patch file's temporary takes nothing.
uint64_t noRoomForPatchFiles(const QV::GP::FileName& name, uint64_t, uint64_t length)
{
    const std::string& path = name.fullPath();
    return path.find(".zqi.") != std::string::npos && path.find(".part") != std::string::npos ? 0 : length;
}

// The samples a failed save copied go with it, whether they were to stay
// beside the patch or to be packed into a monolith: the folder looks as
// before, the file that was there stays, and the zones play their own files.
TEST_F(SampleSavingTest, ASaveThatFailsAfterItsSamplesLeavesNoCopies)
{
    const fs::path x = wav("src/x.wav", 20000);
    const fs::path y = wav("src/y.wav", 20000);
    BZone* zx = zonePlaying(x);
    BZone* zy = zonePlaying(y);
    const fs::path target = dir / "Kit.zqi";
    zt::writeFile(target, std::string("the previous file"));
    const std::vector<std::string> before = folderListing(dir.path());
    for (const int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        QV::GP::setWriteAllowance(noRoomForPatchFiles);
        EXPECT_LT(SavePatch(*engine, 0, -1, pathOf(target), BPath(), mode, false, true, -1, false, false, nullptr),
                  0);
        QV::GP::setWriteAllowance(nullptr);

        EXPECT_EQ(folderListing(dir.path()), before) << "no copy, temporary file or folder stays";
        const std::vector<uint8_t> kept = zt::readFile(target);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "the previous file");
        EXPECT_EQ(playedFile(zx), x.string());
        EXPECT_EQ(playedFile(zy), y.string());
    }
}

// The user had made the samples folder beforehand, empty. A failed save
// takes away only what it made: its copies and the impulse folder it made
// inside, not the user's folder.
TEST_F(SampleSavingTest, ASaveThatFailsLeavesTheEmptySamplesFolderThatWasThere)
{
    zonePlaying(wav("src/x.wav", 2000));
    BParFX* effect = program->insertBus.effectBlocks.resetSlot(2);
    ASSERT_NE(effect, nullptr);
    effect->type = BParFX::kConvolution;
    effect->irc.irPath = pathOf(wav("src/hall.wav", 2000));
    const fs::path target = dir / "Kit.zqi";
    fs::create_directories(dir / "Kit Samples");
    const std::vector<std::string> before = folderListing(dir.path());
    QV::GP::setWriteAllowance(noRoomForPatchFiles);
    EXPECT_LT(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 1, false, true, -1, false, false, nullptr), 0);
    QV::GP::setWriteAllowance(nullptr);
    EXPECT_TRUE(fs::is_directory(dir / "Kit Samples"));
    EXPECT_EQ(folderListing(dir.path()), before) << "the folder is as it was, without the save's copies";
}

// The impulse response and the wallpaper a failed save copied go too, and
// the instrument refers to its own files again: the next save, patch only,
// stores those, not the copies that are gone.
TEST_F(SampleSavingTest, ASaveThatFailsAfterItsSamplesLeavesTheImpulseAndWallpaperAsTheyWere)
{
    zonePlaying(wav("src/x.wav", 2000));
    const fs::path hall = wav("src/hall.wav", 2000);
    const fs::path picture = dir / "pictures" / "wall.png";
    fs::create_directories(picture.parent_path());
    zt::writeFile(picture, std::string("a picture"));
    BParFX* effect = program->insertBus.effectBlocks.resetSlot(2);
    ASSERT_NE(effect, nullptr);
    effect->type = BParFX::kConvolution;
    effect->irc.irPath = pathOf(hall);
    program->editor.wallpaperFile = pathOf(picture);
    // Away from the picture's folder, so that the save copies it.
    const fs::path target = dir / "out" / "Kit.zqi";
    fs::create_directories(target.parent_path());
    const std::vector<std::string> before = folderListing(dir.path());
    for (const int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        QV::GP::setWriteAllowance(noRoomForPatchFiles);
        EXPECT_LT(SavePatch(*engine, 0, -1, pathOf(target), BPath(), mode, false, true, -1, false, false, nullptr), 0);
        QV::GP::setWriteAllowance(nullptr);
        EXPECT_EQ(folderListing(dir.path()), before) << "no copy stays";
        EXPECT_EQ(nativeText(program->editor.wallpaperFile), picture.string());
    }

    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 0, true, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    ASSERT_NE(loadAfresh(*engine, *program, target), nullptr);
    const BProgram* loaded = engine->rack().program(128);
    const BParFX* loadedEffect = loaded->insertBus.effectBlocks.slot(2);
    ASSERT_NE(loadedEffect, nullptr);
    EXPECT_EQ(nativeText(loadedEffect->irc.irPath), hall.string()) << "the impulse the instrument played comes back";
    EXPECT_EQ(nativeText(loaded->editor.wallpaperFile), picture.string());
}

// The instrument was saved with its samples before; one of its zones now
// plays another file of the same name. The disk fills while that file is
// copied over the old copy (here the file size limit stops the write): the
// old copy, which the earlier saved patch plays, stays whole.
TEST_F(SampleSavingTest, ASampleCopyCutShortKeepsTheCopyAnEarlierSaveMade)
{
    const fs::path earlier = dir / "Kit Samples" / "x.wav";
    fs::create_directories(earlier.parent_path());
    fs::rename(wav("x.wav", 500), earlier);
    const std::vector<uint8_t> earlierBytes = zt::readFile(earlier);
    BZone* zx = zonePlaying(wav("src/x.wav", 20000));
    const std::vector<std::string> before = folderListing(dir.path());

    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 8192;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t result =
        SavePatch(*engine, 0, -1, pathOf(dir / "Kit.zqi"), BPath(), 1, false, true, -1, false, false, nullptr);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_LT(result, 0);
    EXPECT_EQ(messages, std::vector<std::string>{kSamplesNotWrittenMessage});
    EXPECT_EQ(zt::readFile(earlier), earlierBytes) << "the earlier copy is neither cut nor deleted";
    EXPECT_EQ(folderListing(dir.path()), before) << "no temporary file stays";
    EXPECT_EQ(playedFile(zx), (dir / "src" / "x.wav").string());
}

// The instrument was saved with its samples before; its zones now play other
// files of the same names. A save over it that fails when the patch comes,
// after the samples were copied over the earlier copies, puts the earlier
// copies' bytes back, so that the earlier patch plays what it played. A save
// that goes through leaves nothing of the old bytes behind.
TEST_F(SampleSavingTest, ASaveThatFailsPutsBackTheSampleFilesItWroteOver)
{
    const fs::path samples = dir / "Kit Samples";
    fs::create_directories(samples / "IR Samples");
    fs::rename(wav("x.wav", 500), samples / "x.wav");
    fs::rename(wav("hall.wav", 700), samples / "IR Samples" / "hall.wav");
    const std::vector<uint8_t> earlierSample = zt::readFile(samples / "x.wav");
    const std::vector<uint8_t> earlierImpulse = zt::readFile(samples / "IR Samples" / "hall.wav");
    BZone* zone = zonePlaying(wav("src/x.wav", 2000));
    BParFX* effect = program->insertBus.effectBlocks.resetSlot(2);
    ASSERT_NE(effect, nullptr);
    effect->type = BParFX::kConvolution;
    effect->irc.irPath = pathOf(wav("src/hall.wav", 2000));
    const fs::path target = dir / "Kit.zqi";
    zt::writeFile(target, std::string("the earlier patch"));
    const std::vector<std::string> before = folderListing(dir.path());

    QV::GP::setWriteAllowance(noRoomForPatchFiles);
    EXPECT_LT(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 1, false, true, -1, false, false, nullptr), 0);
    QV::GP::setWriteAllowance(nullptr);
    EXPECT_EQ(zt::readFile(samples / "x.wav"), earlierSample);
    EXPECT_EQ(zt::readFile(samples / "IR Samples" / "hall.wav"), earlierImpulse);
    EXPECT_EQ(folderListing(dir.path()), before) << "no second name of the old bytes stays";
    EXPECT_EQ(playedFile(zone), (dir / "src" / "x.wav").string());

    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(target), BPath(), 1, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    EXPECT_EQ(zt::readFile(samples / "x.wav"), zt::readFile(dir / "src" / "x.wav"));
    EXPECT_EQ(folderListing(dir.path()), before);
}

// A sample from an import or a destructive edit lies in a temporary place.
// A save with samples that fails leaves it marked so: the next save still
// refuses to leave it out ("Patch Only"), and it is not lost when that
// place is cleared.
TEST_F(SampleSavingTest, AFailedSaveKeepsASamplesVolatileMark)
{
    BZone* zone = zonePlaying(wav("tmp/edited.wav", 2000));
    ASSERT_NE(zone->sample, nullptr);
    zone->sample->isVolatile = true;
    ASSERT_TRUE(engine->hasFlaggedSamples(0, false, -1));
    for (const int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        QV::GP::setWriteAllowance(noRoomForPatchFiles);
        EXPECT_LT(SavePatch(*engine, 0, -1, pathOf(dir / "Kit.zqi"), BPath(), mode, false, true, -1, false, false,
                            nullptr),
                  0);
        QV::GP::setWriteAllowance(nullptr);
        EXPECT_EQ(playedFile(zone), (dir / "tmp" / "edited.wav").string());
        EXPECT_TRUE(engine->hasFlaggedSamples(0, false, -1)) << "the sample is still one to save";
    }
}

// One sample of the instrument could not be read when it was opened (an
// empty file; the user answered "Continue loading?" with Yes). A save with
// samples copies it and then fails on it: the copies it made go, the folder
// is as it was, and the zone still refers to its file, so that the next
// "Patch Only" save keeps it.
TEST_F(SampleSavingTest, ASaveThatFailsOnASampleThatDidNotLoadKeepsItAndLeavesNoCopy)
{
    const fs::path good = wav("src/good.wav", 2000);
    const fs::path broken = wav("src/broken.wav", 2000);
    zonePlaying(good);
    zonePlaying(broken);
    const fs::path kit = dir / "Kit.zqi";
    ASSERT_EQ(SavePatch(*engine, 0, -1, pathOf(kit), BPath(), 0, true, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    zt::writeFile(broken, std::string());
    program->reset();
    samplePool().releaseAll();
    answers = {QV::GP::MessageBoxResult::yes};
    ASSERT_EQ(LoadPatchFile(*engine, 128, -1, pathOf(kit), true, false, false, false, false, nullptr), 0);
    ASSERT_EQ(messages.size(), 1u) << "the load asked to continue";
    BProgram* loaded = engine->rack().program(128);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->zoneCount(), 2);
    ASSERT_EQ(playedFile(loaded->zone(1)), broken.string());

    const fs::path out = dir / "out";
    fs::create_directories(out);
    messages.clear();
    EXPECT_LT(SavePatch(*engine, 1, -1, pathOf(out / "Copy.zqi"), BPath(), 1, true, true, -1, false, false,
                        nullptr),
              0);
    EXPECT_EQ(messages, std::vector<std::string>{kSamplesNotWrittenMessage});
    EXPECT_EQ(folderListing(out), std::vector<std::string>{}) << "no copy and no samples folder stays";
    EXPECT_EQ(playedFile(loaded->zone(0)), good.string());
    EXPECT_EQ(playedFile(loaded->zone(1)), broken.string());

    ASSERT_EQ(SavePatch(*engine, 1, -1, pathOf(out / "Plain.zqi"), BPath(), 0, true, true, -1, false, false,
                        nullptr),
              PatchSaveResult::kSaved);
    const std::vector<std::string> stored = storedSamples(QV::GP::FileName((out / "Plain.zqi").string()));
    EXPECT_EQ(stored.size(), 2u) << "both zones are saved with their files";
}

// An earlier save left a copy in the samples folder that the user marked
// read-only since. A save whose zone plays another file of that name, copied
// as it is or converted, does not replace it: the save fails and says so,
// the file keeps its bytes and its mode, and the zone plays its own file.
TEST_F(SampleSavingTest, ASaveWithSamplesLeavesACopyMarkedReadOnly)
{
    const fs::path wave = wav("src/x.wav", 2000);
    const fs::path packed = dir / "src" / "y.qcw";
    ASSERT_EQ(writeCompressedSample(*zonePlaying(wav("y.wav", 2000))->sample, pathOf(packed)), 0);
    const struct {
        fs::path source;
        bool compress;
        const char* copy;
    } cases[] = {
        {wave, false, "x.wav"},   // copied as it is
        {wave, true, "x.qcw"},    // compressed
        {packed, false, "y.wav"}, // expanded
    };
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        freshInstrument();
        BZone* zone = zonePlaying(c.source);
        const fs::path earlier = dir / "Kit Samples" / c.copy;
        fs::create_directories(earlier.parent_path());
        zt::writeFile(earlier, std::string("an earlier copy"));
        fs::permissions(earlier, readOnly);
        messages.clear();

        EXPECT_LT(SavePatch(*engine, 0, -1, pathOf(dir / "Kit.zqi"), BPath(), 1, false, true, -1, c.compress, false,
                            nullptr),
                  0);
        EXPECT_EQ(messages, std::vector<std::string>{kSamplesNotWrittenMessage});
        const std::vector<uint8_t> kept = zt::readFile(earlier);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier copy");
        EXPECT_EQ(fs::status(earlier).permissions() & fs::perms::all, readOnly);
        EXPECT_FALSE(fs::exists(dir / "Kit.zqi"));
        EXPECT_EQ(playedFile(zone), c.source.string());
        fs::remove(earlier);
    }
}

// The sample folder chosen is the samples' own folder, reached through a
// link: each copy's target is its own source under another name. The
// samples stay whole and the save goes through.
TEST_F(SampleSavingTest, SamplesSavedIntoTheirOwnFolderThroughALinkStayWhole)
{
    const fs::path x = wav("src/x.wav", 2000);
    const std::vector<uint8_t> bytes = zt::readFile(x);
    BZone* zx = zonePlaying(x);
    fs::create_directory_symlink(dir / "src", dir / "link");
    BPath linked = pathOf(dir / "link");
    linked.markAsFolder();

    EXPECT_EQ(SavePatch(*engine, 0, -1, pathOf(dir / "Kit.zqi"), linked, 1, false, true, -1, false, false, nullptr),
              PatchSaveResult::kSaved);
    EXPECT_EQ(zt::readFile(x), bytes) << "the sample is neither emptied nor deleted";
    EXPECT_EQ(playedFile(zx), (dir / "link" / "x.wav").string());
}

TEST_F(SampleSavingTest, TheKeepStructureSaveCopiesToTheCollectorsDestinations)
{
    const fs::path inside = wav("src/Keys/x.wav", 2000);
    const fs::path outside = wav("other/Drums/kick.wav", 2000);
    BZone* zi = zonePlaying(inside);
    BZone* zo = zonePlaying(outside);
    BPath source = pathOf(dir / "src");
    source.markAsFolder();
    BPath destination = pathOf(dir / "out");
    destination.markAsFolder();
    BatchCollect::BatchCollectorKeepStructure collector(engine.get(), source, destination, 0, nullptr);
    collector.gather(0);
    collector.computeDestinations();
    ASSERT_TRUE(collector.createDirectories());

    const fs::path target = dir / "out" / "Keys" / "Inst.zqi";
    ASSERT_EQ(saveKeepingStructure(collector, 0, pathOf(target), false), PatchSaveResult::kSaved);
    EXPECT_EQ(playedFile(zi), (dir / "out" / "Keys" / "x.wav").string());
    EXPECT_EQ(playedFile(zo), (dir / "out" / "Collected Samples" / "Drums" / "kick.wav").string());
    EXPECT_EQ(storedSamples(QV::GP::FileName(target.string())),
              (std::vector<std::string>{"/stored/x.wav", "/Collected Samples/Drums/kick.wav"}))
        << "relative to the patch's folder: x.wav, ../Collected Samples/Drums/kick.wav";
}

} // namespace

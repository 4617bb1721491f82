// An instrument's samples reloaded as the commands and the streaming switch
// run it: through the progress runner or with the wait cursor.

#include "engine/settings/preferences.h"
#include "engine/edit/sample_edit_services.h"
#include "engine/parameters/parameter_write_services.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/tests/loaded_instrument_fixture.h"
#include "engine/services/engine_gui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

class CountingDialogs final : public BEngineDialogs {
public:
    void runWithProgress(ProgressTask task, void* context, const char* title) override
    {
        ++runs;
        lastTitle = title ? title : "";
        BEngineDialogs::runWithProgress(task, context, title);
    }
    int32_t runs = 0;
    std::string lastTitle;
};

class InstrumentReloadTest : public voicestest::LoadedInstrumentTest {
protected:
    // A zone of a group that streams from disk, loaded as an instrument
    // read plans it: the resident region follows the zone.
    BZone* streamedZone(const std::filesystem::path& file, BProgram& p, int32_t group = 0)
    {
        p.group(group)->sourceMode.type = BParSrcMode::kStreaming;
        const int32_t z = p.addZone(group, nullptr);
        BZone* zone = p.zone(z);
        PlaybackState request(&p, nullptr, zone);
        EXPECT_EQ(loadZoneSample(*engine, p, *zone, diskPath(file), false, false, &request, nullptr),
                  ZoneSampleLoad::kLoaded);
        EXPECT_TRUE(zone->sample && zone->sample->isStreamed()) << file;
        return zone;
    }
    static int32_t frames(const BZone* zone) { return zone && zone->sample ? zone->sample->playback.frameCount : -1; }
};

// Samples marked for reload come back from their (changed) files, still
// streamed; unmarked, unstreamed or other files' samples stay as they were.
TEST_F(InstrumentReloadTest, OnlyMarkedStreamedSamplesOfThePathAreReloaded)
{
    BZone* marked = streamedZone(wav("a.wav", 20000), *program);
    BZone* unmarked = streamedZone(wav("b.wav", 20000), *program);
    BProgram* other = engine->rack().createInstrument(128);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->addGroup(-1, nullptr, false), 0);
    BZone* inMemory = zonePlaying(wav("c.wav", 20000), 0, other);
    ASSERT_FALSE(inMemory->sample->isStreamed());
    marked->sample->flags.fetch_or(BSample::kReloadMark);
    inMemory->sample->flags.fetch_or(BSample::kReloadMark);
    marked->sample->isVolatile = true;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        wav(name, 15000); // changed outside the program

    EXPECT_EQ(engine->reloadSamples(BPath(), -1), 0);
    EXPECT_EQ(frames(marked), 15000);
    EXPECT_TRUE(marked->sample->isStreamed());
    EXPECT_TRUE(marked->sample->isVolatile) << "the recorded volatile flag";
    EXPECT_EQ(marked->sample->flags.load() & BSample::kReloadMark, 0u) << "a fresh sample";
    EXPECT_EQ(frames(unmarked), 20000);
    EXPECT_EQ(frames(inMemory), 20000);
    EXPECT_FALSE(engine->sampleReload.load());

    // A path filter and an address: only that file, only that instrument.
    EXPECT_EQ(engine->markSamplesForReload(-1, -1, BPath()), 2) << "the two streamed zones";
    wav("a.wav", 12000);
    wav("b.wav", 12000);
    engine->reloadSamples(marked->sample->path, 128);
    EXPECT_EQ(frames(marked), 15000) << "not in instrument 128";
    engine->reloadSamples(marked->sample->path, 0);
    EXPECT_EQ(frames(marked), 12000);
    EXPECT_EQ(frames(unmarked), 20000);
    // The instrument's marked samples, as the group reverse asks.
    parameterWriteServices(*engine).reloadSamples(*engine, 0);
    EXPECT_EQ(frames(unmarked), 12000);
}

// Two zones on one sample: both are detached before anything loads, so the
// old sample goes with the second and both zones share the new one.
TEST_F(InstrumentReloadTest, ASharedSampleIsUnloadedWithItsLastZoneAndLoadedOncePerRecord)
{
    const std::filesystem::path file = wav("shared.wav", 20000);
    BZone* first = streamedZone(file, *program);
    BZone* second = streamedZone(file, *program);
    ASSERT_EQ(first->sample, second->sample);
    wav("shared.wav", 16000);
    BSamplePool& pool = samplePool();
    const int64_t acquisitions = pool.acquisitions();
    const int64_t opens = pool.fileOpens();

    // The sample start edit's reload: the file's streamed samples are marked
    // and read again.
    sampleEditServices().reloadSamples(*engine, first->sample->path);
    ASSERT_NE(first->sample, nullptr);
    EXPECT_EQ(first->sample, second->sample);
    EXPECT_EQ(frames(first), 16000) << "the old sample was unloaded, not reused";
    EXPECT_EQ(first->sample->zoneCount(), 2u);
    EXPECT_EQ(pool.acquisitions() - acquisitions, 2) << "one load per record";
    EXPECT_EQ(pool.fileOpens() - opens, 1) << "the second record finds the first's sample";
}

class PurgeTest : public InstrumentReloadTest {
protected:
    void SetUp() override
    {
        InstrumentReloadTest::SetUp();
        background = gPreferences.loadSamplesInBackground;
        gPreferences.loadSamplesInBackground = false;
        auto owned = std::make_unique<CountingDialogs>();
        dialogs = owned.get();
        engine->setEngineDialogs(std::move(owned));
    }
    void TearDown() override
    {
        gPreferences.loadSamplesInBackground = background;
        InstrumentReloadTest::TearDown();
    }
    bool background = true;
    CountingDialogs* dialogs = nullptr;
};

TEST_F(PurgeTest, NothingToDoRunsNothingAndShowsNoDialog)
{
    BZone* a = zonePlaying(wav("a.wav", 1000), 0);
    BZone* b = zonePlaying(wav("b.wav", 1000), 0);
    a->purged = b->purged = true;
    engine->rack().slot(0)->shownActivity.store(2);

    // Purge all over an all-purged instrument.
    BEngine::PurgeCounts counts = engine->purgeSamples(0, true, 4);
    EXPECT_FALSE(counts.ran);
    EXPECT_EQ(counts.zones, 2);
    EXPECT_EQ(counts.purged, 2);
    EXPECT_FALSE(engine->takeSlotActivity(0)) << "the visit clears the activity";
    // Update pool where every zone is as it should be: purged and unplayed.
    EXPECT_FALSE(engine->purgeSamples(0, false, 2).ran);
    a->purged = b->purged = false;
    EXPECT_FALSE(engine->purgeSamples(-1, false, 5).ran) << "reload all with nothing purged";
    // A purge already running.
    engine->purgeRunning.store(true);
    EXPECT_EQ(engine->purgeSamples(-1, false, 4).zones, 0);
    engine->purgeRunning.store(false);
    EXPECT_EQ(dialogs->runs, 0);
    EXPECT_FALSE(engine->takePurgeChangedFlag());

    // Purge all then unloads both samples.
    counts = engine->purgeSamples(-1, false, 4);
    EXPECT_TRUE(counts.ran);
    EXPECT_TRUE(a->purged && b->purged);
    EXPECT_FALSE(a->sample->audioInMemory());
    EXPECT_TRUE(engine->takePurgeChangedFlag());
    EXPECT_FALSE(engine->takePurgeChangedFlag()) << "one-shot";
    EXPECT_FALSE(engine->purgeRunning.load());

    // An unloaded sample is reachable while its file is there.
    EXPECT_TRUE(a->sample->isDataReachable());
    std::filesystem::remove(dir / "a.wav");
    EXPECT_FALSE(a->sample->isDataReachable());
}

// Reload all opens the progress dialog only above a tenth of a megabyte,
// counting the purged zones of groups that are not purged themselves.
TEST_F(PurgeTest, TheDialogOpensAboveATenthOfAMegabyte)
{
    BZone* zone = zonePlaying(wav("a.wav", 1000), 0);
    BZone* inPurgedGroup = zonePlaying(wav("b.wav", 1000), 0);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    inPurgedGroup->groupIndex = 1;
    program->group(1)->groupPurged = true;
    inPurgedGroup->sample->playback.dataSize = 1 << 30;
    inPurgedGroup->purged = true;

    struct Case {
        int32_t bytes;
        bool dialog;
    };
    for (const Case& c : {Case{102400, false}, Case{204800, true}}) {
        ASSERT_TRUE(engine->purgeSamples(0, false, 4).ran);
        ASSERT_FALSE(zone->sample->audioInMemory());
        zone->sample->playback.dataSize = c.bytes;
        const int32_t before = dialogs->runs;
        const BEngine::PurgeCounts counts = engine->purgeSamples(0, false, 5);
        EXPECT_TRUE(counts.ran);
        EXPECT_EQ(counts.loadBytes, c.bytes) << "the purged group costs nothing";
        EXPECT_EQ(counts.ranWithDialog, c.dialog) << c.bytes;
        EXPECT_EQ(dialogs->runs - before, c.dialog ? 1 : 0) << c.bytes;
        EXPECT_FALSE(zone->purged);
        EXPECT_TRUE(zone->sample->audioInMemory()) << c.bytes;
        EXPECT_TRUE(inPurgedGroup->purged) << "a purged group stays purged";
    }
    EXPECT_EQ(dialogs->lastTitle, "Sample Purge");
}

TEST_F(InstrumentReloadTest, TheStreamingSwitchReloadsThroughTheProgressRunner)
{
    const std::filesystem::path a = wav("a.wav", 1000);
    BZone* zone = zonePlaying(a, 0);
    ASSERT_NE(zone->sample, nullptr);
    wav("a.wav", 400); // changed outside the program
    auto owned = std::make_unique<CountingDialogs>();
    CountingDialogs& dialogs = *owned;
    engine->setEngineDialogs(std::move(owned));

    parameterWriteServices(*engine).reloadInstrumentSamples(*engine, 0, -1, false);
    EXPECT_EQ(dialogs.runs, 1);
    EXPECT_EQ(dialogs.lastTitle, "Reloading Samples");
    ASSERT_NE(zone->sample, nullptr);
    EXPECT_EQ(zone->sample->playback.frameCount, 400);

    // Without the dialog it runs here.
    wav("a.wav", 300);
    EXPECT_EQ(engine->reloadInstrumentSamples(0, -1, false, true), 0);
    EXPECT_EQ(dialogs.runs, 1);
    ASSERT_NE(zone->sample, nullptr);
    EXPECT_EQ(zone->sample->playback.frameCount, 300);
    // No instrument there: nothing runs.
    EXPECT_EQ(engine->reloadInstrumentSamples(128, -1, false, false), 0);
    EXPECT_EQ(dialogs.runs, 1);
}

TEST_F(InstrumentReloadTest, PlayedMarksAreResetInTheirScopeOnly)
{
    BZone* here = zonePlaying(wav("a.wav", 100), 0);
    BProgram* second = engine->rack().createInstrument(1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->addGroup(-1, nullptr, false), 0);
    BZone* sameSlot = zonePlaying(wav("b.wav", 100), 0, second);
    BProgram* elsewhere = engine->rack().createInstrument(128);
    ASSERT_NE(elsewhere, nullptr);
    ASSERT_EQ(elsewhere->addGroup(-1, nullptr, false), 0);
    BZone* otherSlot = zonePlaying(wav("c.wav", 100), 0, elsewhere);
    auto markAll = [&] {
        here->played = sameSlot->played = otherSlot->played = 1;
        engine->rack().slot(0)->shownActivity.store(2);
        engine->rack().slot(1)->shownActivity.store(2);
    };

    markAll();
    engine->resetPlayedMarks(1, true); // one instrument address
    EXPECT_EQ(here->played, 1);
    EXPECT_EQ(sameSlot->played, 0);
    EXPECT_EQ(otherSlot->played, 1);
    EXPECT_FALSE(engine->takeSlotActivity(0)) << "the instrument's own slot";
    EXPECT_TRUE(engine->takeSlotActivity(1));

    markAll();
    engine->resetPlayedMarks(0, false); // rack slot 0: both of its programs
    EXPECT_EQ(here->played, 0);
    EXPECT_EQ(sameSlot->played, 0);
    EXPECT_EQ(otherSlot->played, 1);
    EXPECT_FALSE(engine->takeSlotActivity(0));
    EXPECT_TRUE(engine->takeSlotActivity(1));

    markAll();
    engine->resetPlayedMarks(-1, false);
    EXPECT_EQ(here->played + sameSlot->played + otherSlot->played, 0);
    EXPECT_FALSE(engine->takeSlotActivity(0));
    EXPECT_FALSE(engine->takeSlotActivity(1));
}

} // namespace

// An instrument reload after "purge all samples" (the group menu's reload,
// a streaming switch) reads the files' descriptions again but leaves the
// purged zones' audio on disk; "reload all samples" loads it then.
TEST_F(PurgeTest, AnInstrumentReloadKeepsPurgedZonesPurgedAndUnloaded)
{
    BZone* a = zonePlaying(wav("a.wav", 1000), 0);
    BZone* b = zonePlaying(wav("b.wav", 1000), 0);
    ASSERT_TRUE(engine->purgeSamples(0, true, 4).ran);
    ASSERT_FALSE(a->sample->audioInMemory());
    wav("a.wav", 600); // changed outside the program meanwhile

    EXPECT_EQ(engine->reloadInstrumentSamples(0, -1, false, true), 0);
    for (BZone* zone : {a, b}) {
        ASSERT_NE(zone->sample, nullptr);
        EXPECT_TRUE(zone->purged);
        EXPECT_FALSE(zone->sample->audioInMemory()) << playedFile(zone);
    }
    EXPECT_EQ(a->sample->playback.frameCount, 600) << "the file was read again";
    EXPECT_EQ(engine->sampleMemory(1, true, 0), 0) << "the memory figure";

    ASSERT_TRUE(engine->purgeSamples(0, true, 5).ran);
    for (BZone* zone : {a, b}) {
        EXPECT_FALSE(zone->purged);
        EXPECT_TRUE(zone->sample->audioInMemory()) << playedFile(zone);
    }
}

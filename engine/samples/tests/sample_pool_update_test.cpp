// Updating the sample pool: the purged marks each update kind gives, the
// samples loaded and unloaded to match, REX zones left alone, and the choice
// of instruments by address.
#include "engine/samples/sample_pool_update.h"

#include "engine/settings/preferences.h"
#include "engine/services/engine_gui.h"
#include "engine/streaming/background_loader.h"
#include "loaded_instrument_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Kind = SamplePoolUpdate;

// Adds a second group, number 1, to the loaded instrument and turns background loading off, so
// that an update has loaded and unloaded its samples by the time the call returns and a test can
// check them on the next line.
class SamplePoolUpdateTest : public voicestest::LoadedInstrumentTest {
protected:
    void SetUp() override
    {
        // The preference is global and outlives the test, so its value is kept here and put back
        // in TearDown, after the base class has taken the instrument down under the test's
        // setting.
        savedBackground = gPreferences.loadSamplesInBackground;
        gPreferences.loadSamplesInBackground = false;
        LoadedInstrumentTest::SetUp();
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    }
    void TearDown() override
    {
        LoadedInstrumentTest::TearDown();
        gPreferences.loadSamplesInBackground = savedBackground;
    }
    // A zone without a sample counts as not in memory, so a false result does not prove that a
    // sample is attached.
    static bool inMemory(const BZone* zone) { return zone->sample && zone->sample->audioInMemory(); }

    bool savedBackground = true;
};

TEST_F(SamplePoolUpdateTest, PurgeAllThenReloadAllExceptPurgedGroups)
{
    BZone* a = zonePlaying(wav("a.wav", 1000), 0);
    BZone* b = zonePlaying(wav("b.wav", 800), 0);
    BZone* c = zonePlaying(wav("c.wav", 600), 1);
    // The group's mark plays no part in kPurgeAll, which purges every zone, but it makes the
    // kReloadAll further down pass over c.
    program->group(1)->groupPurged = true;

    QGLProgressDialogFrontend progress;
    BSamplePoolUpdateJob job;
    job.engine = engine.get();
    job.address = 0;
    job.addressIsInstrument = true;
    job.kind = Kind::kPurgeAll;
    job.zoneCount = 3;
    // The job is run directly here, so the test raises the pending flag itself in order to see the
    // job clear it.
    engine->samplePoolUpdatePending = true;
    updateSamplePoolJob(progress, &job);
    EXPECT_TRUE(job.done);
    EXPECT_EQ(progress.phase(), Kind::kPhase);
    EXPECT_FALSE(engine->samplePoolUpdatePending.load());
    for (BZone* zone : {a, b, c}) {
        EXPECT_TRUE(zone->purged);
        EXPECT_TRUE(zone->purgedShared.load());
        EXPECT_FALSE(inMemory(zone));
    }

    // The same update through the engine: the arguments are the address, whether it names an
    // instrument, the kind and the zone count, as in the job's fields above.
    engine->updateSamplePool(0, true, Kind::kReloadAll, 3, nullptr);
    EXPECT_TRUE(inMemory(a));
    EXPECT_TRUE(inMemory(b));
    EXPECT_FALSE(inMemory(c));
    EXPECT_TRUE(c->purged);
    EXPECT_EQ(samplePoolUpdatesRunning(), 0);
}

// The memory the engine reports for the samples in memory (the figure of
// the browser's engine page) counts the pool's real samples: each file
// once however many zones play it, none once purged.
TEST_F(SamplePoolUpdateTest, TheSampleMemoryTotalFollowsLoadsAndPurges)
{
    BZone* a = zonePlaying(wav("a.wav", 1000), 0);
    zonePlaying(wav("a.wav", 1000), 1); // the same file again
    BZone* b = zonePlaying(wav("b.wav", 800), 0);
    ASSERT_TRUE(inMemory(a));
    ASSERT_TRUE(inMemory(b));
    // a.wav is added once although two zones play it. A total counted by zone would come out
    // larger by one more a.wav.
    const int64_t loaded = int64_t(a->sample->audio.size() + b->sample->audio.size());
    // Guards the comparisons below, which would also hold if nothing had been loaded and both
    // sides were 0.
    ASSERT_GT(loaded, 0);
    EXPECT_EQ(BEngine::totalSampleMemory(), loaded);
    engine->updateSamplePool(0, true, Kind::kPurgeAll, 3, nullptr);
    ASSERT_FALSE(inMemory(a));
    EXPECT_EQ(BEngine::totalSampleMemory(), 0);
    engine->updateSamplePool(0, true, Kind::kReloadAll, 3, nullptr);
    EXPECT_EQ(BEngine::totalSampleMemory(), loaded);
}

// One zone in group 0 is put through every row: its marks are set by hand, one update runs, and
// then the marks, the memory and the group's lifted flag are checked.
TEST_F(SamplePoolUpdateTest, PurgeMarksByKind)
{
    BZone* zone = zonePlaying(wav("a.wav", 100), 0);
    BGroup& group = *program->group(0);
    struct Case {
        int32_t kind;
        bool zonePurged, played, groupPurged;
        uint8_t lifted;
        bool expected;
    };
    // For kGroupStates a purged group purges the zone. A group that is not purged brings the zone
    // back only when lifted is 1; with 0 the zone keeps the mark it had, which is why the rows
    // with 0 expect true from true and false from false.
    const Case cases[] = {
        // "update sample pool": purged exactly when not played ...
        {Kind::kPlayedZones, false, false, false, 0, true},
        {Kind::kPlayedZones, true, true, false, 0, false},
        {Kind::kPlayedZones, false, true, true, 0, false},
        // ... unless zone and group are purged already.
        {Kind::kPlayedZones, true, true, true, 0, true},
        // The groups' purge states.
        {Kind::kGroupStates, false, false, true, 1, true},
        {Kind::kGroupStates, true, false, false, 1, false},
        {Kind::kGroupStates, true, false, false, 0, true},
        {Kind::kGroupStates, false, false, false, 0, false},
        {Kind::kPurgeAll, false, true, false, 0, true},
        {Kind::kReloadAll, true, false, false, 0, false},
        {Kind::kReloadAll, true, false, true, 0, true},
        // Other kinds change nothing.
        {7, true, false, false, 1, true},
        {1, false, false, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " zone " << c.zonePurged << " played " << c.played
                                        << " group " << c.groupPurged << " lifted " << int(c.lifted));
        zone->purged = c.zonePurged;
        zone->purgedShared = c.zonePurged;
        zone->played = c.played ? 1 : 0;
        group.groupPurged = c.groupPurged;
        group.purgeLifted = c.lifted;
        engine->updateSamplePool(0, true, c.kind, 1, nullptr);
        EXPECT_EQ(zone->purged, c.expected);
        EXPECT_EQ(zone->purgedShared.load(), c.expected);
        // Loading follows the marks whatever the kind. The last row shows it: the row before left
        // the zone unloaded, its marks are then set to false, and the update with kind 1 still
        // loads the sample though it changes no mark.
        EXPECT_EQ(inMemory(zone), !c.expected);
        // Every kind uses the lifted flag up, even those that do not look at it, so a lift counts
        // for one update only.
        EXPECT_EQ(group.purgeLifted, 0);
    }
}

TEST_F(SamplePoolUpdateTest, UpdateUnloadsUnplayedZonesAndLoadsPlayedPurgedOnes)
{
    BZone* played = zonePlaying(wav("played.wav", 1000), 0);
    BZone* idle = zonePlaying(wav("idle.wav", 800), 0);
    engine->updateSamplePool(0, true, Kind::kPurgeAll, 2, nullptr);
    ASSERT_FALSE(inMemory(played));
    played->played = 1;
    // Brings both samples back into memory, so that the kPlayedZones update has something to
    // unload.
    engine->updateSamplePool(0, true, Kind::kReloadAll, 2, nullptr);
    ASSERT_TRUE(inMemory(idle));

    engine->updateSamplePool(0, true, Kind::kPlayedZones, 2, nullptr);
    EXPECT_TRUE(inMemory(played));
    EXPECT_FALSE(inMemory(idle));

    // After a purge the played zone comes back on the next update.
    engine->updateSamplePool(0, true, Kind::kPurgeAll, 2, nullptr);
    engine->updateSamplePool(0, true, Kind::kPlayedZones, 2, nullptr);
    // played was set only once, before the first of these updates, so the updates must leave that
    // mark alone for the zone to return here.
    EXPECT_TRUE(inMemory(played));
    EXPECT_FALSE(inMemory(idle));
}

TEST_F(SamplePoolUpdateTest, WithBackgroundLoadingTheLoaderBringsTheSamplesInLine)
{
    BZone* zone = zonePlaying(wav("a.wav", 1000), 0);
    BBackgroundLoader& loader = BBackgroundLoader::instance();
    loader.stopCount = 0; // raised by an earlier stop of the thread
    // Turned on only now, after zonePlaying has loaded the sample directly. From here an update
    // sets the marks at once and leaves the audio to the loader.
    gPreferences.loadSamplesInBackground = true;
    engine->updateSamplePool(0, true, Kind::kPurgeAll, 1, nullptr);
    EXPECT_TRUE(zone->purged);
    EXPECT_TRUE(inMemory(zone)); // the loader's turn
    // The test runs the loader's turn itself, so the sample has been dealt with when the call
    // returns and no waiting is needed.
    ASSERT_TRUE(loader.serviceWake());
    EXPECT_FALSE(inMemory(zone));
}

TEST_F(SamplePoolUpdateTest, RexZonesAreNeverTouched)
{
    const int32_t z = program->addZone(0, nullptr);
    ASSERT_GE(z, 0);
    BZone* rex = program->zone(z);
    BSamplePoolItem* loop = BSamplePoolItem::create(diskPath(dir / "loop.rx2"));
    ASSERT_NE(loop, nullptr);
    {
        // The exclusive lock is held for the change to the shared pool's set alone and is released
        // at the end of this block.
        BRWLock::ScopedLock held(samplePool().lock, BRWLock::ScopedLock::kExclusive);
        samplePool().insert(*loop);
    }
    rex->attachSample(loop);
    // No loop.rx2 is written to disk. The sample gets its audio directly, so it starts out in
    // memory and any unloading would show.
    ASSERT_EQ(loop->createAudio(1, 16, 44100.0, 256), 0);
    // An ordinary zone in the same group, to show that the updates did run. It has not been played
    // and its group is neither purged nor lifted, so it is purged by the first kind and stays so
    // through the other two.
    BZone* wave = zonePlaying(wav("a.wav", 100), 0);

    for (const int32_t kind : {Kind::kPurgeAll, Kind::kPlayedZones, Kind::kGroupStates}) {
        engine->updateSamplePool(0, true, kind, 2, nullptr);
        EXPECT_FALSE(rex->purged);
        EXPECT_TRUE(loop->audioInMemory());
    }
    EXPECT_TRUE(wave->purged);
}

TEST_F(SamplePoolUpdateTest, AddressChoosesOneInstrumentOrEveryInstrumentOfASlot)
{
    // 128 and 129 both belong to slot 1, while the fixture's own instrument 0, which holds the
    // outside zone, does not.
    BProgram* first = engine->rack().createInstrument(128);
    BProgram* second = engine->rack().createInstrument(129);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(second->addGroup(-1, nullptr, false), 0);
    BZone* outside = zonePlaying(wav("outside.wav", 100), 0);
    BZone* one = zonePlaying(wav("one.wav", 100), 0, first);
    BZone* two = zonePlaying(wav("two.wav", 100), 0, second);

    // An instrument address: that instrument alone.
    engine->updateSamplePool(129, true, Kind::kPurgeAll, 1, nullptr);
    EXPECT_TRUE(inMemory(one));
    EXPECT_FALSE(inMemory(two));

    // A slot number: every instrument of the bank in slot 1.
    engine->updateSamplePool(1, false, Kind::kPurgeAll, 1, nullptr);
    EXPECT_FALSE(inMemory(one));
    EXPECT_FALSE(inMemory(two));
    EXPECT_TRUE(inMemory(outside));

    // A negative address: the whole rack.
    engine->updateSamplePool(-1, false, Kind::kReloadAll, 1, nullptr);
    // The zone count passed was 1, yet three zones in three instruments come back, so the count
    // does not limit what an update reaches.
    for (BZone* zone : {outside, one, two})
        EXPECT_TRUE(inMemory(zone));
}

} // namespace

// The "BGLoading" thread: refill order (a batch's oldest first, a sample
// queued again to the front), the loaders' pause count, a voice start
// queueing its sample without allocating, and the out-of-memory path: the
// purge of unplayed zones within its budget, the emptied load list, the
// warning shown once per occurrence, and a stop that ends the wait for it.

#include "engine/streaming/background_loader.h"
#include "engine/streaming/streaming_engine.h"

#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/voices/voice.h"
#include "testsupport/allocation_counter.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Loads by setting the in-memory flag; the samples named in `outOfMemory`
// answer status 4. Records the order of loads (any thread).
class LoadRecorder final : public BSampleServices {
public:
    int32_t loadAudioData(BSample& sample) override
    {
        if (onLoad)
            onLoad(sample);
        std::lock_guard hold(mutex);
        loads.push_back(&sample);
        changed.notify_all();
        if (outOfMemory.count(&sample))
            return BSample::kNoMemory;
        sample.flags |= BSample::kAudioInMemory;
        return 0;
    }
    std::vector<const BSample*> loaded()
    {
        std::lock_guard hold(mutex);
        return loads;
    }
    // Waits (bounded) until `done` holds, checked under the recorder's lock
    // after every load and every 10 ms; false when it never did.
    bool waitUntil(const std::function<bool()>& done)
    {
        std::unique_lock hold(mutex);
        for (int i = 0; i < 3000; ++i)
            if (changed.wait_for(hold, std::chrono::milliseconds(10), done))
                return true;
        return false;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<const BSample*> loads;
    std::set<const BSample*> outOfMemory;
    std::function<void(BSample&)> onLoad;
};

class BackgroundLoaderTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        registerStreamingServices();
        loader.stopCount = 0; // raised by the last stop
        samplePool().setServices(&recorder);
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int buttons, int, int icon, const char*) {
            boxes.emplace_back(text);
            EXPECT_EQ(buttons, QV::GP::MessageBoxButtons::ok);
            EXPECT_EQ(icon, QV::GP::MessageBoxIcon::error);
            return QV::GP::MessageBoxResult::ok;
        });
    }
    void TearDown() override
    {
        loader.stopBackgroundLoaderThread();
        loader.clearMemoryExhausted();
        QV::GP::setMessageBoxReplacement(nullptr);
        program->reset();
        samplePool().releaseAll();
        samplePool().setServices(nullptr);
        registerStreamingServices(false);
        OneEngineTest::TearDown();
    }

    // A sample of `bytes` used by one new zone of the instrument (needed
    // unless `needed` is false), in memory when `resident`.
    BSamplePoolItem* sampleWithZone(const char* path, int64_t bytes, bool resident, bool needed = true)
    {
        BSamplePoolItem* sample = BSamplePoolItem::create(BPath(path));
        EXPECT_NE(sample, nullptr);
        {
            BRWLock::ScopedLock hold(samplePool().lock, BRWLock::ScopedLock::kExclusive);
            samplePool().insert(*sample);
        }
        sample->playback.dataSize = int32_t(bytes);
        if (resident)
            sample->flags |= BSample::kAudioInMemory;
        addZone(*sample, needed);
        return sample;
    }
    BZone* addZone(BSamplePoolItem& sample, bool needed = true)
    {
        const int32_t z = program->addZone(0, nullptr);
        EXPECT_GE(z, 0);
        BZone* zone = program->zone(z);
        zone->purgedShared = true; // attached without loading ...
        zone->attachSample(&sample);
        zone->purgedShared = !needed; // ... then needed (or not)
        return zone;
    }

    BBackgroundLoader& loader = BBackgroundLoader::instance();
    LoadRecorder recorder;
    BProgram* program = nullptr;
    std::vector<std::string> boxes;
};

TEST_F(BackgroundLoaderTest, LoadsABatchOldestFirstAndASampleQueuedAgainMovesToTheFront)
{
    BSamplePoolItem* a = sampleWithZone("/tmp/bg/a.wav", 1000, false);
    BSamplePoolItem* b = sampleWithZone("/tmp/bg/b.wav", 1000, false);
    BSamplePoolItem* c = sampleWithZone("/tmp/bg/c.wav", 1000, false);
    BSamplePoolItem* d = sampleWithZone("/tmp/bg/d.wav", 1000, false);
    // While a loads, c (already waiting behind b) and then d are queued.
    recorder.onLoad = [&](BSample& s) {
        if (&s != a)
            return;
        loader.queueSampleLoad(*c, false);
        loader.queueSampleLoad(*d, false);
    };
    for (BSamplePoolItem* s : {a, b, c})
        loader.queueSampleLoad(*s, false);
    loader.queueSampleLoad(*a, false); // already queued: pushed once
    EXPECT_EQ(a->loadRequests.load(), 2);

    ASSERT_TRUE(loader.serviceWake());
    EXPECT_EQ(recorder.loaded(), (std::vector<const BSample*>{a, c, d, b}));
    for (BSamplePoolItem* s : {a, b, c, d}) {
        EXPECT_TRUE(s->audioInMemory());
        EXPECT_EQ(s->loadRequests.load(), 0);
        EXPECT_GT(s->requestTime, 0);
        EXPECT_FALSE(s->inLoadList);
    }
    EXPECT_EQ(samplePool().lock.state(), 0u) << "the pool lock is released";

    // Offline rendering loads at once on the calling thread.
    BSamplePoolItem* e = sampleWithZone("/tmp/bg/e.wav", 1000, false);
    loader.queueSampleLoad(*e, true);
    EXPECT_TRUE(e->audioInMemory());
    EXPECT_EQ(e->loadRequests.load(), 0);
}

TEST_F(BackgroundLoaderTest, WithThePauseCountRaisedAWakeLoadsNothingAndTheLastReleaseWakesTheThread)
{
    EXPECT_EQ(engineService(BEngineServiceKind::bgLoading), &loader);
    BSamplePoolItem* a = sampleWithZone("/tmp/bg/a.wav", 1000, false);
    acquireGlobalBusyCount();
    acquireGlobalBusyCount();
    loader.queueSampleLoad(*a, false);
    ASSERT_TRUE(loader.serviceWake());
    EXPECT_TRUE(recorder.loaded().empty());
    EXPECT_EQ(a->loadRequests.load(), 1) << "still queued";

    ASSERT_TRUE(loader.startBackgroundLoaderThread());
    EXPECT_FALSE(loader.startBackgroundLoaderThread()) << "its event exists already";
    releaseGlobalBusyCount();
    releaseGlobalBusyCount(); // to 0: wakes "BGLoading"
    EXPECT_TRUE(recorder.waitUntil([&] { return recorder.loads.size() == 1; }));
    loader.stopBackgroundLoaderThread();
    EXPECT_FALSE(loader.running());
    EXPECT_TRUE(a->audioInMemory());
}

// The voice start's side: a sample that is not in memory goes onto the
// loader's stack, and nothing allocates.
TEST_F(BackgroundLoaderTest, AVoiceStartQueuesItsSampleWithoutAllocating)
{
    BSamplePoolItem* a = sampleWithZone("/tmp/bg/a.wav", 1000, false);
    BVoice voice;
    voice.key = 60;
    // The first call makes the binding's default services object, whose
    // exit handler the C library may have to allocate a slot for: once per
    // process, not per voice.
    engine->bindVoiceToZone(voice, 0, 0);
    {
        zt::CountAllocations count;
        engine->bindVoiceToZone(voice, 0, 0);
        engine->bindVoiceToZone(voice, 0, 0);
        EXPECT_EQ(count.count(), 0);
    }
    EXPECT_EQ(a->loadRequests.load(), 3);
    ASSERT_TRUE(loader.serviceWake());
    EXPECT_EQ(recorder.loaded(), (std::vector<const BSample*>{a}));
}

TEST_F(BackgroundLoaderTest, InDirectLoadModeAVoiceStartLoadsItsSampleAtOnceAndQueuesNothing)
{
    // Offline rendering: no loader thread runs, and the voice must not
    // start on a sample that only the thread would have loaded.
    BSamplePoolItem* a = sampleWithZone("/tmp/bg/direct.wav", 1000, false);
    engine->directLoadMode = 1;
    BVoice voice;
    voice.key = 60;
    // (The recorder's sample has no frames, so the voice itself is refused
    // afterwards; what matters is where the load went.)
    engine->bindVoiceToZone(voice, 0, 0);
    engine->directLoadMode = 0;
    EXPECT_EQ(recorder.loaded(), (std::vector<const BSample*>{a})) << "loaded on the calling thread";
    EXPECT_TRUE(a->audioInMemory());
    EXPECT_EQ(a->loadRequests.load(), 0) << "nothing left for the loader thread";
}

TEST_F(BackgroundLoaderTest, ADestroyedSampleLeavesTheStackAndTheOthersStayQueued)
{
    BSamplePoolItem* a = sampleWithZone("/tmp/bg/a.wav", 1000, false);
    BSamplePoolItem* b = sampleWithZone("/tmp/bg/b.wav", 1000, false);
    BSamplePoolItem* c = sampleWithZone("/tmp/bg/c.wav", 1000, false);
    for (BSamplePoolItem* s : {a, b, c})
        loader.queueSampleLoad(*s, false);
    {
        BRWLock::ScopedLock hold(samplePool().lock, BRWLock::ScopedLock::kExclusive);
        samplePool().remove(*b);
        program->zone(1)->purgedShared = true;
        BSamplePoolItem::destroy(b);
    }
    ASSERT_TRUE(loader.serviceWake());
    EXPECT_EQ(recorder.loaded(), (std::vector<const BSample*>{a, c}));
}

// The purge fixture: what an out-of-memory load finds in the instrument.
class OutOfMemoryTest : public BackgroundLoaderTest {
protected:
    void SetUp() override
    {
        BackgroundLoaderTest::SetUp();
        // Walked in this order. A streamed sample costs its preload.
        streamed = sampleWithZone("/tmp/bg/streamed.wav", 10'000'000, true, true);
        streamed->playback.preloadSize = 61'440;
        big1 = sampleWithZone("/tmp/bg/big1.wav", 40'000'000, true);
        big2 = sampleWithZone("/tmp/bg/big2.wav", 40'000'000, true);
        big3 = sampleWithZone("/tmp/bg/big3.wav", 40'000'000, true); // no longer fits
        big3Zone = program->zone(program->zoneCount() - 1);
        small = sampleWithZone("/tmp/bg/small.wav", 5'000'000, true);
        // Two zones, one played: it stays and costs nothing.
        shared = sampleWithZone("/tmp/bg/shared.wav", 30'000'000, true);
        sharedUnplayed = program->zone(program->zoneCount() - 1);
        addZone(*shared)->played = 1;
        played = sampleWithZone("/tmp/bg/played.wav", 1'000'000, true);
        program->zone(program->zoneCount() - 1)->played = 1;
        failing = sampleWithZone("/tmp/bg/failing.wav", 1'000, false);
        waiting = sampleWithZone("/tmp/bg/waiting.wav", 1'000, false);
        waitingZone = program->zone(program->zoneCount() - 1);
        recorder.outOfMemory.insert(failing);
    }

    BSamplePoolItem *streamed, *big1, *big2, *big3, *small, *shared, *played, *failing, *waiting;
    BZone *big3Zone, *sharedUnplayed, *waitingZone;
};

TEST_F(OutOfMemoryTest, PurgesUnplayedZonesWithinTheBudgetEmptiesTheListAndWarnsOnce)
{
    // Both queued before the thread takes its first batch.
    loader.queueSampleLoad(*failing, false);
    loader.queueSampleLoad(*waiting, false);
    ASSERT_TRUE(loader.startBackgroundLoaderThread());
    // The purge has passed every zone once `small` (walked last) is out.
    ASSERT_TRUE(recorder.waitUntil([&] { return loader.memoryExhausted() && !small->audioInMemory(); }));
    // It then empties the load list under the pool lock: wait for that too,
    // reading the list as the loader's readers do, under the lock.
    const auto listed = [] {
        BRWLock::ScopedLock reading(samplePool().lock, BRWLock::ScopedLock::kShared);
        return samplePool().loadListCount();
    };
    for (int i = 0; i < 3000 && listed() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        BRWLock::ScopedLock hold(samplePool().lock, BRWLock::ScopedLock::kExclusive);
        EXPECT_EQ(samplePool().loadListCount(), 0);
    }

    EXPECT_FALSE(streamed->audioInMemory());
    EXPECT_FALSE(big1->audioInMemory());
    EXPECT_FALSE(big2->audioInMemory());
    EXPECT_TRUE(big3->audioInMemory()) << "40,000,000 more would pass the budget";
    EXPECT_FALSE(small->audioInMemory());
    EXPECT_TRUE(shared->audioInMemory());
    EXPECT_TRUE(sharedUnplayed->purged) << "marked purged all the same";
    EXPECT_TRUE(played->audioInMemory());
    EXPECT_FALSE(big3Zone->purged) << "big3's zone is left as it was";
    // The sample still waiting was taken off the list, not loaded, and its
    // zone no longer needs it.
    EXPECT_FALSE(waiting->inLoadList);
    EXPECT_TRUE(waitingZone->purgedShared.load());
    EXPECT_EQ(recorder.loaded(), (std::vector<const BSample*>{failing}));

    // The GUI's check shows the warning once and lets the thread go on.
    showMemoryWarning(*engine);
    showMemoryWarning(*engine);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], kBackgroundLoadingWarning);
    EXPECT_EQ(boxes[0].rfind("BACKGROUND LOADING WARNING:\n\nYour memory is getting low.\n", 0), 0u);
    EXPECT_FALSE(loader.memoryExhausted());

    // Loading goes on after the warning.
    BSamplePoolItem* later = sampleWithZone("/tmp/bg/later.wav", 1'000, false);
    loader.queueSampleLoad(*later, false);
    EXPECT_TRUE(recorder.waitUntil([&] { return recorder.loads.size() == 2; }));
    EXPECT_EQ(recorder.loaded().back(), later);
}

TEST_F(OutOfMemoryTest, TheBudgetBoundsWhatThePurgeUnloads)
{
    // Called directly: 61,440 + 2 × 40,000,000 + 5,000,000 is all that fits.
    EXPECT_EQ(purgeForMemory(), 61'440 + 80'000'000 + 5'000'000);
    EXPECT_TRUE(big3->audioInMemory());
    // A second pass finds only big3 unplayed and in memory: it fits now.
    EXPECT_EQ(purgeForMemory(), 40'000'000);
    // With every zone played, a pass changes nothing.
    for (int32_t z = 0; z < program->zoneCount(); ++z)
        program->zone(z)->played = 1;
    EXPECT_EQ(purgeForMemory(), 0);
}

TEST_F(OutOfMemoryTest, StoppingEndsTheWaitForTheWarningAndALaterOccurrenceWarnsAgain)
{
    ASSERT_TRUE(loader.startBackgroundLoaderThread());
    loader.queueSampleLoad(*failing, false);
    ASSERT_TRUE(recorder.waitUntil([&] { return loader.memoryExhausted() && !small->audioInMemory(); }));
    // The thread now waits for the warning; the stop must not hang.
    loader.stopBackgroundLoaderThread();
    EXPECT_FALSE(loader.running());

    showMemoryWarning(*engine);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(loader.memoryExhausted());
    showMemoryWarning(*engine);
    EXPECT_EQ(boxes.size(), 1u) << "nothing new to warn about";
}

} // namespace

// The last-use stamps of an instrument's samples and the load list's order.
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

// Gives each test one instrument with three zones in one group, each zone holding its own sample,
// so that touchSamples can be checked by the stamps it leaves and by the order of the pool's load
// list.
class SampleResidencyTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        for (const char* path : {"/nonexistent/a.wav", "/nonexistent/b.wav", "/nonexistent/c.wav"}) {
            const int32_t z = program->addZone(0, nullptr);
            ASSERT_GE(z, 0);
            BSamplePoolItem* sample = BSamplePoolItem::create(BPath(path));
            ASSERT_NE(sample, nullptr);
            program->zone(z)->attachSample(sample);
            // The paths name no real files, so the audio is made here instead of being loaded.
            ASSERT_EQ(sample->createAudio(1, 16, 44100.0, 64), 0);
            samples.push_back(sample);
        }
    }
    void TearDown() override
    {
        program->reset();
        {
            // Unlinking changes the pool's shared list, hence the exclusive lock. It comes before
            // the destroy loop, so that the list keeps no link to a destroyed sample.
            BRWLock::ScopedLock hold(samplePool().lock, BRWLock::ScopedLock::kExclusive);
            for (BSamplePoolItem* s : samples)
                samplePool().removeFromLoadList(*s);
        }
        for (BSamplePoolItem* s : samples)
            BSamplePoolItem::destroy(s);
        OneEngineTest::TearDown();
    }
    // Copies the list from head to tail by its loadNext links. It takes no lock, so call it only
    // while no other thread changes the list.
    static std::vector<BSamplePoolItem*> loadList()
    {
        std::vector<BSamplePoolItem*> out;
        for (BSamplePoolItem* s = samplePool().loadListHead(); s; s = s->loadNext)
            out.push_back(s);
        return out;
    }

    BProgram* program = nullptr;
    // Same order as the zones: samples[i] is attached to zone i.
    std::vector<BSamplePoolItem*> samples;
};

TEST_F(SampleResidencyTest, StampsOrderTheLoadListLatestFirst)
{
    // Read before the first touch and cut to whole seconds, so a stamp taken later can equal it or
    // exceed it.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    BZone& inMemory = *program->zone(0);
    BZone& streamed = *program->zone(1);
    BZone& purged = *program->zone(2);
    // A preload size makes this the streamed sample, whose stamp follows its zone's lastPlayed;
    // samples[0] gets the current time instead. The 5 lies below 1,000,000, so the stamp comes out
    // as 1,000,000.
    samples[1]->playback.preloadSize = 6144;
    streamed.lastPlayed = 5;
    purged.purged = true;

    engine->touchSamples(*program);
    EXPECT_EQ(loadList(), (std::vector<BSamplePoolItem*>{samples[0], samples[1]}));
    EXPECT_GE(samples[0]->lastUseTime, now);
    EXPECT_EQ(samples[1]->lastUseTime, 1'000'000) << "never used: the sentinel";
    EXPECT_FALSE(samples[2]->inLoadList) << "a zone that does not need its sample adds nothing";

    // A streamed sample played later than anything else moves to the front;
    // its stamp never goes back.
    streamed.lastPlayed = now + 1000;
    engine->touchSamples(*program);
    EXPECT_EQ(loadList(), (std::vector<BSamplePoolItem*>{samples[1], samples[0]}));
    streamed.lastPlayed = 7;
    // 7 is earlier than the stamp of now + 1000, which therefore stays.
    engine->touchSamples(*program);
    EXPECT_EQ(samples[1]->lastUseTime, now + 1000);

    // An unneeded sample already listed is refreshed only when the zone
    // played it after its stamp.
    inMemory.purged = true;
    // Set by hand to give a small threshold: a lastPlayed of 5 leaves the 10 alone, while 11
    // passes it and brings in the current time, not 11.
    samples[0]->lastUseTime = 10;
    inMemory.lastPlayed = 5;
    engine->touchSamples(*program);
    EXPECT_EQ(samples[0]->lastUseTime, 10);
    inMemory.lastPlayed = 11;
    engine->touchSamples(*program);
    EXPECT_GE(samples[0]->lastUseTime, now);
}

} // namespace

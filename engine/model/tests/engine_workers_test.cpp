// The engine's change flags and its wait for the voices of purged zones.

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A clock whose sleeps stand for the audio thread's blocks: each sleep runs
// `onSleep` (the "block") and counts itself.
class BlockClock final : public BClock {
public:
    int64_t nowMicros() const noexcept override { return now; }
    void sleepMicros(int64_t micros) noexcept override
    {
        now += micros;
        ++sleeps;
        if (onSleep)
            onSleep();
    }
    bool waitFor(QV::GP::Event& event, int64_t) noexcept override { return event.waitFor(0); }

    int64_t now = 0;
    int32_t sleeps = 0;
    std::function<void()> onSleep;
};

class PurgedVoiceWaitTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        for (int32_t address : {kSlot1Address, kSlot2Address}) {
            BProgram* program = engine->rack().createInstrument(address);
            ASSERT_NE(program, nullptr);
            ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
            ASSERT_EQ(program->addZone(0, nullptr), 0); // purged
            ASSERT_EQ(program->addZone(0, nullptr), 1); // playing normally
            program->zone(0)->purgedShared.store(true);
        }
        ASSERT_TRUE(engine->voicePool.create(8, nullptr));
    }

    BVoice& startVoice(int32_t address, int32_t zone)
    {
        BVoice* voice = engine->voicePool.record(taken++);
        engine->voicePool.linkInUse(voice);
        voice->address = address;
        voice->zoneIndex = zone;
        voice->active = 1;
        return *voice;
    }
    // What the audio thread does once a voice's fade has ended.
    void endVoice(BVoice& voice)
    {
        voice.active = 0;
        engine->voicePool.unlinkInUse(&voice);
    }

    static constexpr int32_t kSlot1Address = 1 * 128 + 3;
    static constexpr int32_t kSlot2Address = 2 * 128;
    int32_t taken = 0;
};

TEST_F(PurgedVoiceWaitTest, FadesTheSlotsPurgedVoicesAndReturnsOnceTheyAreGone)
{
    BVoice& purged = startVoice(kSlot1Address, 0);
    BVoice& beingFreed = startVoice(kSlot1Address, 0);
    beingFreed.releaseState = 3;
    BVoice& normal = startVoice(kSlot1Address, 1);
    BVoice& otherSlot = startVoice(kSlot2Address, 0);

    BlockClock clock;
    clock.onSleep = [&] {
        // The fade ends after three blocks; the freeing voice after one.
        if (clock.sleeps == 1)
            endVoice(beingFreed);
        if (clock.sleeps == 3)
            endVoice(purged);
    };
    ScopedClock scoped(clock);
    EXPECT_TRUE(engine->waitForVoicesToEnd(1));
    EXPECT_EQ(clock.sleeps, 3);
    EXPECT_EQ(clock.now, 3 * 2'000);

    EXPECT_EQ(purged.releaseState, 1);
    EXPECT_EQ(purged.releaseTime, 10.0f);
    EXPECT_EQ(purged.releaseTarget, -1);
    EXPECT_EQ(purged.releaseFlag, 1);
    EXPECT_EQ(purged.releaseStart, 0);
    // The release alone ends no voice that is held or has no envelope: the
    // render finishes it at the end of this fade.
    EXPECT_EQ(purged.fadeState, BVoice::kFadingOut);
    EXPECT_EQ(purged.fadeTime, 10.0f);
    EXPECT_EQ(purged.fadeDelay, 0);
    EXPECT_EQ(purged.fadeKillAtEnd, 1);
    EXPECT_EQ(beingFreed.fadeState, BVoice::kFadeNone);
    EXPECT_EQ(normal.fadeState, BVoice::kFadeNone);
    EXPECT_EQ(otherSlot.fadeState, BVoice::kFadeNone);
    EXPECT_EQ(beingFreed.releaseState, 3) << "a voice being freed is left alone";
    EXPECT_EQ(normal.releaseState, 0) << "a zone that is not purged keeps playing";
    EXPECT_EQ(otherSlot.releaseState, 0) << "another slot's voices keep playing";
}

TEST_F(PurgedVoiceWaitTest, NotesStruckDuringTheWaitFadeAsWellAndTheWaitEnds)
{
    // The musician goes on playing: while the purged zones' samples are
    // still in memory, each block of the wait starts another voice on one.
    std::vector<BVoice*> started{&startVoice(kSlot1Address, 0)};
    BlockClock clock;
    clock.onSleep = [&] {
        // The render ends each faded voice within the block.
        for (BVoice* voice : started)
            if (voice->active && voice->fadeState == BVoice::kFadingOut)
                endVoice(*voice);
        if (clock.sleeps <= 3)
            started.push_back(&startVoice(kSlot1Address, 0));
    };
    ScopedClock scoped(clock);
    EXPECT_TRUE(engine->waitForVoicesToEnd(1));
    EXPECT_EQ(clock.sleeps, 4) << "one block after the last note";
    for (const BVoice* voice : started)
        EXPECT_EQ(voice->fadeKillAtEnd, 1);
}

TEST_F(PurgedVoiceWaitTest, MinusOneFadesEverySlotAndVoicesThatNeverEndGiveFalseAfter4000Rounds)
{
    BVoice& a = startVoice(kSlot1Address, 0);
    BVoice& b = startVoice(kSlot2Address, 0);
    BlockClock clock;
    ScopedClock scoped(clock);
    EXPECT_FALSE(engine->waitForVoicesToEnd(-1));
    EXPECT_EQ(clock.sleeps, 4'000);
    EXPECT_EQ(clock.now, 8'000'000);
    EXPECT_EQ(a.releaseState, 1);
    EXPECT_EQ(b.releaseState, 1);
}

TEST_F(PurgedVoiceWaitTest, LooksThatEachWaitForABlockStillGiveUpAfterEightSeconds)
{
    // The purge runs on the GUI thread: a voice that does not end must not
    // hold the window for 4,000 blocks.
    startVoice(kSlot1Address, 0);
    BlockClock clock;
    clock.onSleep = [&] { clock.now += 10'000; };
    ScopedClock scoped(clock);
    EXPECT_FALSE(engine->waitForVoicesToEnd(1));
    EXPECT_EQ(clock.sleeps, 667);
    EXPECT_LE(clock.now, 8'000'000 + 12'000);
}

TEST_F(PurgedVoiceWaitTest, WithoutPurgedVoicesTheFirstLookEndsTheWait)
{
    startVoice(kSlot1Address, 1);
    BlockClock clock;
    ScopedClock scoped(clock);
    EXPECT_TRUE(engine->waitForVoicesToEnd(1));
    EXPECT_EQ(clock.sleeps, 1);
}

using ChangeFlagTest = enginetest::OneEngineTest;

TEST_F(ChangeFlagTest, TheEngineFlagsAnswerTrueOncePerSet)
{
    struct Flag {
        const char* name;
        std::function<void(BEngine&)> set;
        std::function<bool(BEngine&)> take;
    };
    const Flag flags[] = {
        {"automation changed", [](BEngine& e) { e.setAutomationChanged(); },
         [](BEngine& e) { return e.takeAutomationChanged(); }},
        {"engine view refresh", [](BEngine& e) { e.requestEngineViewRefresh(); },
         [](BEngine& e) { return e.takeEngineViewRefresh(); }},
    };
    for (const Flag& flag : flags) {
        SCOPED_TRACE(flag.name);
        EXPECT_FALSE(flag.take(*engine));
        flag.set(*engine);
        flag.set(*engine);
        EXPECT_TRUE(flag.take(*engine));
        EXPECT_FALSE(flag.take(*engine));
    }
}

class AutomationChangedTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(kAddress);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
    }
    static BAutomationObject& add(BHeapArray<BAutomationObject>& list, int32_t tag, int32_t objIdx, int32_t chain,
                                  bool changed)
    {
        const int32_t n = list.elementCount();
        EXPECT_EQ(list.setCount(n + 1), kHeapOk);
        BAutomationObject& a = *list.element(n);
        a.parTag = tag;
        a.objIdx = objIdx;
        a.chain = chain;
        a.changed = changed ? 1 : 0;
        return a;
    }

    static constexpr int32_t kAddress = 3 * 128 + 1;
    BProgram* program = nullptr;
};

TEST_F(AutomationChangedTest, TheFirstMatchingChangedAssignmentAnswersAndOnlyItsMarkIsCleared)
{
    auto& list = program->automation;
    add(list, 40, 2, 0, false); // another module
    add(list, 41, -1, 0, true); // another parameter
    add(list, 40, -1, 5, true); // another chain
    add(list, 40, -1, 0, true);
    add(list, 40, 1, 0, true);
    EXPECT_TRUE(engine->takeAutomationChanged(kAddress, -1, 1, 0, 40, false));
    EXPECT_EQ(list.at(3)->changed, 1) << "without the clear flag nothing is cleared";
    EXPECT_TRUE(engine->takeAutomationChanged(kAddress, -1, 1, 0, 40, true));
    EXPECT_EQ(list.at(3)->changed, 0);
    EXPECT_EQ(list.at(4)->changed, 1) << "once true, later matches are not read";
    EXPECT_TRUE(engine->takeAutomationChanged(kAddress, -1, -1, 0, 40, true));
    EXPECT_FALSE(engine->takeAutomationChanged(kAddress, -1, -1, 0, 40, true));
    EXPECT_EQ(list.at(2)->changed, 1);
    EXPECT_EQ(list.at(1)->changed, 1);
    EXPECT_FALSE(engine->takeAutomationChanged(-1, -1, -1, 0, 41, true));
    EXPECT_FALSE(engine->takeAutomationChanged(kAddress + 1, -1, -1, 0, 41, true)) << "no instrument there";
}

TEST_F(AutomationChangedTest, GroupAndSlotParametersReadTheirOwnLists)
{
    add(program->group(0)->automation, 40, -1, 7, true);
    add(engine->rack().slot(kAddress / 128)->automation, 305, -1, 0, true);
    add(program->automation, 305, -1, 0, false);
    // Group lists do not compare the chain.
    EXPECT_TRUE(engine->takeAutomationChanged(kAddress, 0, -1, 0, 40, true));
    EXPECT_FALSE(engine->takeAutomationChanged(kAddress, 0, -1, 0, 40, true));
    // Ids 305 .. 311 use the slot's list, whatever the group.
    EXPECT_TRUE(engine->takeAutomationChanged(kAddress, 0, -1, 0, 305, true));
    // A group outside the instrument falls back to the instrument's list.
    add(program->automation, 40, -1, 0, true);
    EXPECT_TRUE(engine->takeAutomationChanged(kAddress, 9, -1, 0, 40, true));
}

} // namespace

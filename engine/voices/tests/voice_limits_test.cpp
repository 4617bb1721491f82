// Voice limits: the steal modes and their ties, preferReleased, the states
// that take part, the group and instrument limits with the credit of voices
// already stolen, exclusive voice groups, pooled playback objects, the
// voice start that enforces them, no allocation; and the loop-end step of a
// voice (the next loop, or an audition voice's fade).

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_limits.h"
#include "engine/voices/voice_start.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Builds small lists of voices by hand on a real engine, runs enforceVoiceLimits for the newest of
// them and reads from the fade fields which voices had to go. The fixture gives instrument 0 three
// groups and keeps the voices in the engine's in-use list, whose order decides ties. Limits sit in
// the rack, in a bank slot and in program->voiceLimits, where record 0 is the instrument's and the
// higher ones belong to voice groups. A test sets the records first, adds the voices next and the
// new voice last, then makes the call. Voices stay in the list after they are stolen, so a second
// call in the same test still meets them.
class VoiceLimitsTest : public enginetest::OneZoneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(setUpZone("/tmp/limits.wav", 1000));
        // The zone's set-up leaves group 0 in place, so the added groups must come out as 1 and 2;
        // the tests address them by these numbers.
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 2);
        // Raised well above the number of voices a test adds, so that the instrument's limit stays
        // out of the way unless a test lowers it.
        program->voiceLimits[0].maxNumVoices = 100;
    }
    void TearDown() override
    {
        // The voices were put into the list by hand, so they are taken out by hand before the base
        // class takes the engine down. Taking the head until none is left works for a list of any
        // length, also an empty one.
        while (BVoice* voice = engine->voicePool.inUseHead())
            engine->voicePool.unlinkInUse(voice);
        OneZoneEngineTest::TearDown();
    }
    // An active voice of instrument `address`, appended to the voice list.
    BVoice& addVoice(int32_t key, int32_t age, int32_t groupIndex = 0, int32_t address = 0)
    {
        // Key and age are set directly, without a note or rendering; a higher age means an older
        // voice. A voice with an address other than 0 gets no group, since program holds only the
        // groups of instrument 0. The active count is raised here because the usual voice start is
        // bypassed.
        BVoice* voice = engine->voicePool.allocate();
        EXPECT_NE(voice, nullptr);
        voice->reset();
        voice->address = address;
        voice->groupIndex = groupIndex;
        voice->group = address == 0 ? program->group(groupIndex) : nullptr;
        voice->key = key;
        voice->age = age;
        ++engine->activeVoiceCount;
        return *voice;
    }
    // Reads the fade state alone, so it is also true for a voice that a test itself set to fading,
    // and false for one that has finished its fade.
    static bool stolen(const BVoice& v) { return v.fadeState == BVoice::kFadingOut; }
    uint32_t keyMarks(int32_t key) const
    {
        // One 32-bit entry serves two keys: the even key's mark is bit 8, the odd key's bit 24.
        // Key 50 is bit 8 of entry 25, key 61 is bit 24 of entry 30. The result has bit 0 for the
        // first table and bit 1 for the second, so 3 means both.
        const uint32_t bit = 1u << (8 * (2 * (key & 1) + 1));
        return ((engine->keyStateTables[0][key >> 1].load() & bit) ? 1u : 0u)
               | ((engine->keyStateTables[1][key >> 1].load() & bit) ? 2u : 0u);
    }
};

TEST_F(VoiceLimitsTest, RackLimitWithKillLowestFadesTheLowestSoundingKey)
{
    BVoiceLimit& rack = engine->rack().voiceLimit;
    // With three voices besides the new one the limit of 1 is exceeded by far, yet one call takes
    // a single voice; the rest stay until later calls.
    rack.maxNumVoices = 1;
    rack.mode = BVoiceLimit::kKillLowest;
    rack.preferReleased = false;
    rack.msFadeTime = 25;
    BVoice& a = addVoice(64, 3);
    BVoice& b = addVoice(50, 1);
    BVoice& c = addVoice(70, 2);
    b.playedFrames = 512;
    // Key 20 is below all the others, so a search that included the new voice would pick it
    // instead of key 50.
    BVoice& fresh = addVoice(20, 0);

    enforceVoiceLimits(*engine, fresh);
    EXPECT_TRUE(stolen(b));
    EXPECT_EQ(b.fadeDelay, 0) << "fade position";
    EXPECT_EQ(b.fadeRampLeft, -1) << "retrigger mark";
    EXPECT_EQ(b.fadeTime, 25.0f);
    EXPECT_EQ(b.fadeKillAtEnd, 1);
    EXPECT_FALSE(stolen(a) || stolen(c) || stolen(fresh)) << "one voice per limit, never the new one";
    EXPECT_EQ(keyMarks(50), 3u) << "both key tables show the stolen key";
    EXPECT_EQ(keyMarks(64), 0u);

    // Another instrument open in the editor: the key is not marked.
    engine->rack().editorAddress = 5;
    // Key 50 is already fading, which leaves 64, 70 and 20 to choose from. The former new voice
    // has lost its protection and is now the lowest.
    BVoice& next = addVoice(90, 0);
    enforceVoiceLimits(*engine, next);
    EXPECT_TRUE(stolen(fresh)) << "the lowest of the voices still taking part";
    EXPECT_FALSE(stolen(a) || stolen(next));
    EXPECT_EQ(keyMarks(20), 0u);
}

TEST_F(VoiceLimitsTest, StealModesTiesPreferReleasedAndTakingPart)
{
    // Voices in list order: keys 60, 40, 90, 70; ages 5, 9, 9, 2; then the new voice.
    struct Case {
        const char* name;
        int16_t mode;
        bool preferReleased;
        int32_t released;  // index whose key is released, -1 none
        int32_t fading;    // index fading out before the call, -1 none
        int32_t finished;  // index in state 3, -1 none
        int32_t expected;  // index stolen, -1 none
    };
    const Case cases[] = {
        {"oldest: equal ages, the earlier listed goes", BVoiceLimit::kKillOldest, false, -1, -1, -1, 1},
        {"oldest: a fading voice takes no part", BVoiceLimit::kKillOldest, false, -1, 1, -1, 2},
        {"oldest: a finished voice takes no part", BVoiceLimit::kKillOldest, false, -1, -1, 1, 2},
        {"oldest with preferReleased: a released voice before an older held one", BVoiceLimit::kKillOldest, true,
         3, -1, -1, 3},
        {"preferReleased without released voices", BVoiceLimit::kKillOldest, true, -1, -1, -1, 1},
        {"released but the switch off", BVoiceLimit::kKillOldest, false, 3, -1, -1, 1},
        {"newest", BVoiceLimit::kKillNewest, false, -1, -1, -1, 3},
        {"highest", BVoiceLimit::kKillHighest, false, -1, -1, -1, 2},
        {"lowest", BVoiceLimit::kKillLowest, false, -1, -1, -1, 1},
        {"any: the voice that sounded longest", BVoiceLimit::kKillAny, false, -1, -1, -1, 1},
        {"mode 5 steals nothing", 5, false, -1, -1, -1, -1},
        {"a negative mode steals nothing", -1, true, 3, -1, -1, -1},
    };
    for (const Case& c : cases) {
        while (BVoice* voice = engine->voicePool.inUseHead())
            engine->voicePool.unlinkInUse(voice);
        // Set back together with the emptied list, so that the voices of earlier cases do not add
        // to the count of this one.
        engine->activeVoiceCount = 0;
        BVoiceLimit& rack = engine->rack().voiceLimit;
        // Four voices besides the new one reach the limit of 4, so a steal is due in each case.
        // This holds with one of them fading or finished too: it cannot be chosen, but it still
        // fills the rack's count, or the remaining three would be below 4 and nothing would go.
        rack.maxNumVoices = 4;
        rack.mode = c.mode;
        rack.preferReleased = c.preferReleased;
        std::vector<BVoice*> voices = {&addVoice(60, 5), &addVoice(40, 9), &addVoice(90, 9), &addVoice(70, 2)};
        if (c.released >= 0)
            voices[size_t(c.released)]->released = 1;
        if (c.fading >= 0)
            voices[size_t(c.fading)]->fadeState = BVoice::kFadingOut;
        if (c.finished >= 0)
            voices[size_t(c.finished)]->fadeState = BVoice::kFadeFinished;
        // Lowest key and lowest age of all: in the "lowest" and "newest" cases it would be the
        // choice if the new voice were not left out.
        BVoice& fresh = addVoice(10, 0);
        enforceVoiceLimits(*engine, fresh);
        for (size_t i = 0; i < voices.size(); ++i) {
            // A voice set to fading before the call would read as stolen, so it is left out of the
            // comparison; a finished one is checked below for keeping its state.
            const bool wasFading = int32_t(i) == c.fading || int32_t(i) == c.finished;
            if (!wasFading) {
                EXPECT_EQ(stolen(*voices[i]), int32_t(i) == c.expected) << c.name << ", voice " << i;
            }
        }
        if (c.finished >= 0) {
            EXPECT_EQ(voices[size_t(c.finished)]->fadeState, BVoice::kFadeFinished) << c.name;
        }
        EXPECT_FALSE(stolen(fresh)) << c.name;
    }
}

TEST_F(VoiceLimitsTest, RackLimitStealsOnlyWhenTheCountIsNotBelowIt)
{
    BVoiceLimit& rack = engine->rack().voiceLimit;
    rack.maxNumVoices = 3;
    rack.preferReleased = false;
    BVoice& a = addVoice(60, 4);
    addVoice(61, 3);
    BVoice& fresh = addVoice(62, 0);
    enforceVoiceLimits(*engine, fresh);
    EXPECT_FALSE(stolen(a)) << "2 voices besides the new one are below the limit 3";
    BVoice& fourth = addVoice(63, 0);
    enforceVoiceLimits(*engine, fourth);
    EXPECT_TRUE(stolen(a)) << "3 voices besides the new one are not below the limit 3";
}

TEST_F(VoiceLimitsTest, GroupAndInstrumentLimitsCountTheCredit)
{
    // Groups 0 and 1 share voice group 1 (limit 2); group 2 has none.
    program->group(0)->voiceGroup = 1;
    program->group(1)->voiceGroup = 1;
    BVoiceLimit& groupLimit = program->voiceLimits[1];
    groupLimit.maxNumVoices = 2;
    groupLimit.mode = BVoiceLimit::kKillOldest;
    groupLimit.msFadeTime = 30;
    BVoiceLimit& instrument = program->voiceLimits[0];
    instrument.maxNumVoices = 3;
    instrument.mode = BVoiceLimit::kKillHighest;
    instrument.msFadeTime = 40;

    BVoice& a = addVoice(60, 8, 0);
    BVoice& b = addVoice(61, 9, 1);
    BVoice& other = addVoice(100, 1, 2);
    BVoice& fresh = addVoice(62, 0, 0);
    // Voice group: 3 voices exceed 2, the oldest of it goes (b). Instrument:
    // 4 voices less the credit of 1 do not exceed 3: nothing more.
    enforceVoiceLimits(*engine, fresh);
    EXPECT_TRUE(stolen(b));
    EXPECT_EQ(b.fadeTime, 30.0f) << "the voice group's fade";
    EXPECT_FALSE(stolen(a) || stolen(other) || stolen(fresh));

    // Without the voice group, the instrument's limit alone: 5 voices
    // exceed 3 and its mode takes the highest key.
    program->group(0)->voiceGroup = -1;
    program->group(1)->voiceGroup = -1;
    BVoice& more = addVoice(63, 0, 0);
    enforceVoiceLimits(*engine, more);
    EXPECT_TRUE(stolen(other));
    EXPECT_EQ(other.fadeTime, 40.0f);
    EXPECT_FALSE(stolen(a));

    // Voices of another instrument neither count nor go.
    instrument.maxNumVoices = 100;
    groupLimit.maxNumVoices = 100;
    program->group(0)->voiceGroup = 1;
    // At age 50 it would be the first to go under kKillOldest if voices of other instruments were
    // considered.
    BVoice& foreign = addVoice(10, 50, 0, 1);
    groupLimit.maxNumVoices = 1;
    BVoice& last = addVoice(64, 0, 0);
    enforceVoiceLimits(*engine, last);
    EXPECT_FALSE(stolen(foreign));
    EXPECT_TRUE(stolen(a)) << "the oldest of the voice group's own voices";
}

TEST_F(VoiceLimitsTest, AGroupInVoiceGroupNPlaysByRecordN)
{
    // The group editor's "v001" stores 1 and edits record 1; record 0 is the
    // instrument's own. Each record is left at 1 voice but the group's own.
    struct Case {
        int32_t voiceGroup;
        bool limited; // by its record's 2 voices
    };
    for (const Case c : {Case{1, true}, Case{128, true}, Case{0, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.voiceGroup);
        // The records next to the group's own are left at 1, so reading a neighbour by mistake
        // would steal at the second voice already. Record 0 gets 100 because it also applies as
        // the instrument's limit.
        for (BVoiceLimit& limit : program->voiceLimits)
            limit.maxNumVoices = 1;
        program->voiceLimits[0].maxNumVoices = 100;
        // Values 0 and -1 both mean no voice group, so no record is prepared for them and three
        // voices play on without a steal.
        if (c.voiceGroup >= 1)
            program->voiceLimits[c.voiceGroup].maxNumVoices = 2;
        program->group(0)->voiceGroup = c.voiceGroup;
        BVoice& a = addVoice(60, 2);
        BVoice& second = addVoice(61, 1);
        enforceVoiceLimits(*engine, second);
        EXPECT_FALSE(stolen(a)) << "two voices within the group's 2";
        BVoice& third = addVoice(62, 0);
        enforceVoiceLimits(*engine, third);
        EXPECT_EQ(stolen(a), c.limited) << "a third voice steals only under the group's record";
        while (BVoice* voice = engine->voicePool.inUseHead())
            engine->voicePool.unlinkInUse(voice);
        engine->activeVoiceCount = 0;
    }
}

TEST_F(VoiceLimitsTest, BankSlotUsesTheSlotsRecordOverAllItsInstruments)
{
    BProgramContainer* slot = engine->rack().slot(0);
    ASSERT_NE(slot, nullptr);
    slot->setKind(BProgramContainer::kBank);
    slot->voiceLimit.maxNumVoices = 2;
    slot->voiceLimit.mode = BVoiceLimit::kKillLowest;
    // If this record applied, the two voices of instrument 0 would exceed 1 and a would be stolen;
    // a staying untouched shows that the slot's record takes its place.
    program->voiceLimits[0].maxNumVoices = 1; // not the bank's record
    BVoice& a = addVoice(50, 1, 0, 0);
    BVoice& b = addVoice(40, 1, 0, 3);    // another instrument of slot 0
    // A slot spans 128 addresses, so 128 is the first of slot 1. Its key 30 is lower than b's 40
    // and would be chosen if the search left the slot.
    BVoice& c = addVoice(30, 1, 0, 128);  // slot 1: not counted
    BVoice& fresh = addVoice(60, 0);
    enforceVoiceLimits(*engine, fresh);
    EXPECT_TRUE(stolen(b)) << "3 voices of the slot exceed 2; the lowest of the slot goes";
    EXPECT_FALSE(stolen(a) || stolen(c));
    slot->setKind(BProgramContainer::kSingle);
}

TEST_F(VoiceLimitsTest, ExclusiveIdChokesOtherGroupsOnly)
{
    program->group(0)->voiceGroup = 1;
    program->group(1)->voiceGroup = 2;
    program->group(2)->voiceGroup = 3;
    // High enough that no count is exceeded, so a voice that fades here can only have been choked
    // by the exclusion id.
    for (int32_t g : {1, 2, 3})
        program->voiceLimits[g].maxNumVoices = 10;
    program->voiceLimits[1].exclusionGroup = 7;
    program->voiceLimits[1].msFadeTime = 15;
    program->voiceLimits[2].exclusionGroup = 7;
    program->voiceLimits[3].exclusionGroup = 8;
    BVoice& sameGroup = addVoice(60, 3, 1);
    BVoice& choked = addVoice(61, 2, 0);
    BVoice& otherId = addVoice(62, 1, 2);
    BVoice& foreign = addVoice(63, 1, 0, 1);
    // The new voice plays in voice group 2 with id 7. Voice group 1 shares the id and is choked;
    // the new voice's own voice group is spared although its id matches as well.
    BVoice& fresh = addVoice(64, 0, 1);
    enforceVoiceLimits(*engine, fresh);
    EXPECT_TRUE(stolen(choked));
    EXPECT_EQ(choked.fadeTime, 15.0f) << "the choked voice's group fade";
    EXPECT_FALSE(stolen(sameGroup) || stolen(otherId) || stolen(foreign) || stolen(fresh));
    EXPECT_EQ(keyMarks(61), 0u) << "a choke is not a steal";
}

// Voices with keys from 100 up hold an object of kind 1, others hold none (-1). The free count is
// a plain member so that a test can change it between calls; other kinds report 99 and do not run
// short.
class FakePool final : public BPooledPlaybackObjects {
public:
    int32_t pooledKind(const BVoice& voice) noexcept override { return voice.key >= 100 ? 1 : -1; }
    int32_t freeEntries(const BProgram&, int32_t kind) noexcept override { return kind == 1 ? free : 99; }
    int32_t free = 1;
};

TEST_F(VoiceLimitsTest, PooledObjectsStealAHolderAndCountAsCredit)
{
    program->voiceLimits[0].maxNumVoices = 3;
    program->voiceLimits[0].mode = BVoiceLimit::kKillOldest;
    BVoice& plainOld = addVoice(60, 9);
    BVoice& holder = addVoice(100, 5);
    addVoice(61, 1);
    BVoice& fresh = addVoice(101, 0);
    FakePool pool;
    // One free entry: a holder goes (not the older plain voice); 4 voices
    // less the credit do not exceed 3.
    enforceVoiceLimits(*engine, fresh, &pool);
    EXPECT_TRUE(stolen(holder));
    EXPECT_FALSE(stolen(plainOld));

    // Two free entries: no pool steal, and without the credit the
    // instrument limit takes the oldest.
    holder.fadeState = BVoice::kFadeNone;
    pool.free = 2;
    enforceVoiceLimits(*engine, fresh, &pool);
    EXPECT_TRUE(stolen(plainOld));
    EXPECT_FALSE(stolen(holder));
}

TEST_F(VoiceLimitsTest, AnAuditionVoiceEnforcesNothingAndStealingAllocatesNothing)
{
    BVoiceLimit& rack = engine->rack().voiceLimit;
    rack.maxNumVoices = 1;
    program->group(0)->voiceGroup = 1;
    program->voiceLimits[1].maxNumVoices = 1;
    program->voiceLimits[1].exclusionGroup = 3;
    program->group(1)->voiceGroup = 2;
    program->voiceLimits[2].exclusionGroup = 3;
    program->voiceLimits[0].maxNumVoices = 1;
    BVoice& a = addVoice(60, 5, 0);
    BVoice& b = addVoice(61, 4, 1);
    BVoice& c = addVoice(62, 3, 0);
    BVoice& audition = addVoice(70, 0, 0);
    // The audition voice exceeds the group, instrument and rack limits of 1 and shares an
    // exclusion id with b, so any enforcement on its behalf would show.
    audition.isAudition = 1;
    enforceVoiceLimits(*engine, audition);
    EXPECT_FALSE(stolen(a) || stolen(b) || stolen(c));

    BVoice& fresh = addVoice(71, 0, 0);
    FakePool pool;
    int64_t allocations = 0;
    {
        // The counter lives just around the call, so that allocations made by the test's own
        // checks are not counted.
        zt::CountAllocations counter;
        enforceVoiceLimits(*engine, fresh, &pool);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(stolen(a) && stolen(b) && stolen(c)) << "choke, voice group, instrument, rack";
}

// Grants the start of sample reading without reading anything, so that startZoneVoice can succeed
// in a test.
class GrantingStart final : public BVoiceStartServices {
public:
    bool startSampleReading(BEngine&, BVoice&) noexcept override { return true; }
};

TEST_F(VoiceLimitsTest, TheVoiceStartEnforcesTheLimits)
{
    GrantingStart services;
    engine->setVoiceStartServices(&services);
    engine->rack().voiceLimit.maxNumVoices = 1;
    BNoteRecord note;
    note.address = 0;
    note.key = 60;
    note.velocity = 100;
    ASSERT_TRUE(engine->startZoneVoice(0, 0, note));
    // New voices are appended, so the head is the first one started and the tail the second.
    BVoice* first = engine->voicePool.inUseHead();
    EXPECT_FALSE(stolen(*first));
    note.key = 62;
    ASSERT_TRUE(engine->startZoneVoice(0, 0, note));
    EXPECT_TRUE(stolen(*first)) << "the second voice's start steals the first";
    EXPECT_FALSE(stolen(*engine->voicePool.inUseTail()));
    while (BVoice* voice = engine->voicePool.inUseHead())
        engine->freeVoice(*voice);
    // The services object is local to this test and the engine holds a pointer to it, so the
    // pointer is cleared before the object goes out of scope.
    engine->setVoiceStartServices(nullptr);
}

// The loop-end step: the next playable loop, or an audition voice's fade.
TEST_F(VoiceLimitsTest, LoopEndMovesOnOrFadesAnAuditionVoice)
{
    BLoop loops[kLoopsPerZone];
    // The order matters: from loop 0 a held voice finds the until-release loop next, a released
    // one has to pass over it to the one-shot.
    const int32_t modes[] = {BLoop::kModeUntilEnd, BLoop::kModeUntilRelease, BLoop::kModeOneShot};
    for (int32_t i = 0; i < 3; ++i) {
        loops[i].mode = modes[i];
        loops[i].workingStart = 100 * (i + 1);
        loops[i].workingLength = 50;
    }
    BVoice& voice = addVoice(60, 0);
    voice.sample = sample;
    voice.stream.bind(engine.get(), &voice);
    voice.loops = loops;
    voice.selectLoop(0, false);
    ASSERT_EQ(voice.stream.currentLoop, 0);
    EXPECT_TRUE(voice.inActiveLoop()) << "until the end";

    voice.leaveLoop(7, false);
    EXPECT_EQ(voice.stream.currentLoop, 1) << "held: the until-release loop is next";
    EXPECT_TRUE(voice.inActiveLoop()) << "until release";
    EXPECT_FALSE(stolen(voice));

    voice.selectLoop(0, false);
    voice.released = 1;
    voice.leaveLoop(7, false);
    EXPECT_EQ(voice.stream.currentLoop, 2) << "released: the until-release loop is skipped";
    EXPECT_FALSE(voice.inActiveLoop()) << "a one-shot";
    voice.leaveLoop(7, false);
    EXPECT_EQ(voice.stream.currentLoop, VoiceStreamState::kNoLoop);
    EXPECT_FALSE(voice.inActiveLoop());

    // The voice is still released from above, so loop 2 would be playable; an audition voice
    // leaves looping altogether instead of moving on to it.
    voice.isAudition = 1;
    voice.selectLoop(0, false);
    voice.leaveLoop(7, true);
    EXPECT_EQ(voice.stream.currentLoop, VoiceStreamState::kNoLoop);
    EXPECT_FALSE(stolen(voice)) << "the look-ahead fades nothing";
    voice.selectLoop(0, false);
    voice.playedFrames = 100;
    // The first argument is the frame at which the loop ends and becomes the fade's delay, so the
    // fade starts 7 frames in. The second is the look-ahead switch: set, it moves the loop without
    // touching the fade.
    voice.leaveLoop(7, false);
    EXPECT_EQ(voice.stream.currentLoop, VoiceStreamState::kNoLoop);
    EXPECT_TRUE(stolen(voice));
    EXPECT_EQ(voice.fadeTime, 10.0f);
    EXPECT_EQ(voice.fadeDelay, 7);
    EXPECT_EQ(voice.fadeRampLeft, -1);
    voice.fadeState = BVoice::kFadeFinished;
    voice.selectLoop(0, false);
    voice.leaveLoop(7, false);
    EXPECT_EQ(voice.fadeState, BVoice::kFadeFinished) << "a finished voice is not faded again";
}

} // namespace

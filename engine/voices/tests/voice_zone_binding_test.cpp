// A voice prepared for its zone: pitch, fades, gain and pan, reverse, the
// played range; a sample that is not in memory asked of the loader; and the
// engine's voice operations that pick notes and voices by script event or
// hand a value to another voice's modulation item.

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/voices/note_voice_field.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_mod_item.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Stands in for the engine's zone services. Each answer comes from a field the test sets between
// bindings, and each request only raises a counter or stores its argument, so nothing is loaded
// and no table is built.
class RecordingZoneServices final : public BVoiceZoneServices {
public:
    bool admitPendingZone(BZone&, const BGroup&, bool) noexcept override { return !refusePending; }
    void loadMissingParts(BSamplePoolItem&) noexcept override { ++directLoads; }
    void pushBackgroundLoad(BSamplePoolItem&) noexcept override { ++pushes; }
    void wakeBackgroundLoader() noexcept override { ++wakes; }
    bool missingPreloadData(const BSamplePoolItem&) noexcept override { return preloadMissing; }
    bool partlyLoadedMayStart(const BProgram&) noexcept override { return partlyLoadedStarts; }
    int32_t directLoadQuality() noexcept override { return preferredQuality; }
    void selectInterpolationTables(BVoice&, int32_t pair) noexcept override { tables = pair; }
    float zoneFadeGain(const BZone&, const BVoice&) noexcept override { return otherFades; }
    void resetEnvelopes(BVoice&) noexcept override { ++envelopeResets; }

    bool refusePending = false;
    bool preloadMissing = false;
    bool partlyLoadedStarts = true;
    int32_t preferredQuality = 3;
    // A factor of 1 leaves the gains untouched until a test lowers it.
    float otherFades = 1.0f;
    // tables starts at -1 so that a selection of pair 0 can be told from no selection at all.
    int32_t directLoads = 0, pushes = 0, wakes = 0, tables = -1, envelopeResets = 0;
};

class ZoneBindingTest : public enginetest::OneZoneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        // A fatal failure inside a helper returns only from the helper; this wrapper ends SetUp
        // too, so the services are not set on a half-built zone.
        ASSERT_NO_FATAL_FAILURE(setUpZone("/tmp/zone.wav", 1000));
        engine->setVoiceZoneServices(&services);
    }
    void TearDown() override
    {
        // services is destroyed before the members of the base fixture, so the engine must let go
        // of the pointer first.
        engine->setVoiceZoneServices(nullptr);
        OneZoneEngineTest::TearDown();
    }
    // A note's voice: key, velocity gain 0.8 and pan 0.5 before binding.
    BVoice noteVoice(int32_t key)
    {
        // Binding reads gain and pan and writes its results back into them (0.8 goes in, 0.4 comes
        // out), so a check of these values needs a fresh voice for each binding.
        BVoice voice;
        voice.key = key;
        voice.gain = 0.8f;
        voice.pan = 0.5f;
        return voice;
    }

    RecordingZoneServices services;
};

TEST_F(ZoneBindingTest, FactorsRangeAndPlayStart)
{
    zone->rootKey = 60;
    zone->lowKey = 40;
    zone->fadeLowKey = 4;
    zone->zoneVolume = 0.5f;
    zone->zonePan = 0.75f;
    zone->sampleStart = 100;
    zone->sampleEnd = -50;
    group->voiceGroup = 5;
    program->voiceLimits[5].maxNumVoices = 3;

    BVoice voice = noteVoice(67);
    {
        zt::CountAllocations allocations;
        ASSERT_TRUE(engine->bindVoiceToZone(voice, 0, 0));
        EXPECT_EQ(allocations.count(), 0) << "binding runs on the audio thread";
    }
    // Key 67 is 7 semitones above root key 60, which gives 2^(7/12), about 1.498.
    EXPECT_FLOAT_EQ(voice.pitchFactor, std::exp2(7.0f / 12.0f));
    // fadeGain holds the velocity gain times the fades, without the zone volume; gain below holds
    // the volume as well, 0.5 * 0.8 = 0.4.
    EXPECT_FLOAT_EQ(voice.fadeGain, 0.8f) << "no fade above the fade range";
    EXPECT_FLOAT_EQ(voice.gain, 0.5f * 0.8f);
    // 0.75 + 0.5 = 1.25, cut to 1.
    EXPECT_FLOAT_EQ(voice.pan, 1.0f) << "zone pan + voice pan, limited";
    EXPECT_EQ(voice.sample, sample);
    EXPECT_EQ(voice.address, 0);
    EXPECT_EQ(voice.groupIndex, 0);
    // The group names its voice group, 5, and the value beside it is the limit the program keeps
    // under that index, 3.
    EXPECT_EQ(voice.muteGroup, 5);
    EXPECT_EQ(voice.muteGroupValue, 3);
    EXPECT_EQ(voice.startOffset, 100);
    EXPECT_EQ(voice.endOffset, -50);
    EXPECT_EQ(voice.playStart, 100);
    EXPECT_EQ(voice.reversed, 0);
    EXPECT_EQ(zone->playCounter, 1);
    EXPECT_EQ(zone->played, 1);
    EXPECT_EQ(services.envelopeResets, 1);
    EXPECT_EQ(services.tables, 0) << "normal quality: no tables";
    EXPECT_EQ(services.pushes, 0) << "a sample in memory asks nothing of the loader";

    // Key low + 1 with fade length 4: 2 / 5; the render's other fades multiply in.
    services.otherFades = 0.5f;
    // With key tracking off the pitch factor stays 1, though key 41 lies 19 semitones below the
    // root.
    group->keyTracking = false;
    group->interpQuality = 2;
    voice = noteVoice(41);
    ASSERT_TRUE(engine->bindVoiceToZone(voice, 0, 0));
    EXPECT_FLOAT_EQ(voice.pitchFactor, 1.0f);
    // 0.8 * 0.4 * 0.5 = 0.16; the zone volume of 0.5 then halves this to 0.08 for gain.
    EXPECT_FLOAT_EQ(voice.fadeGain, 0.8f * 0.4f * 0.5f);
    EXPECT_FLOAT_EQ(voice.gain, 0.4f * 0.5f * 0.5f * 0.8f);
    EXPECT_EQ(services.tables, 2);

    // A reversing sampler group starts at minus the end offset; the
    // tone machine never plays reversed.
    group->reverse = true;
    voice = noteVoice(60);
    ASSERT_TRUE(engine->bindVoiceToZone(voice, 0, 0));
    EXPECT_EQ(voice.reversed, 1);
    // The end offset is -50, so reverse play starts 50 frames in, counted from the sample's end.
    EXPECT_EQ(voice.playStart, 50);
    // group->reverse stays set, so only the source mode can turn the reversal off here.
    group->sourceMode.type = BParSrcMode::kToneMachine;
    voice = noteVoice(60);
    ASSERT_TRUE(engine->bindVoiceToZone(voice, 0, 0));
    EXPECT_EQ(voice.reversed, 0);

    // The range is clamped to the sample; 3 frames cannot hold it.
    zone->sampleStart = 5000;
    zone->sampleEnd = -5000;
    voice = noteVoice(60);
    ASSERT_TRUE(engine->bindVoiceToZone(voice, 0, 0));
    // Both offsets stop 4 frames short of the sample's 1000: 5000 becomes 996 and -5000 becomes
    // -996.
    EXPECT_EQ(voice.startOffset, 996);
    EXPECT_EQ(voice.endOffset, -996);
    ASSERT_EQ(sample->createAudio(1, 16, 44100.0, 3), 0);
    voice = noteVoice(60);
    EXPECT_FALSE(engine->bindVoiceToZone(voice, 0, 0));
}

TEST_F(ZoneBindingTest, ZonesThatCannotPlayNow)
{
    // One voice serves all the bindings of this test, since only success and the loader's counters
    // are checked, not the gains that build up in it.
    BVoice voice = noteVoice(60);
    EXPECT_FALSE(engine->bindVoiceToZone(voice, 1, 0)) << "no such zone";
    EXPECT_FALSE(engine->bindVoiceToZone(voice, 0, 1)) << "no such instrument";
    services.refusePending = true;
    EXPECT_FALSE(engine->bindVoiceToZone(voice, 0, 0));
    services.refusePending = false;

    // Not in memory: the first request goes onto the loader's stack, every
    // one wakes the loader; the voice starts only from complete preload data.
    sample->releaseAudio();
    ASSERT_FALSE(sample->audioInMemory());
    // Binding refuses a sample too short for its range, so the length has to be there even while
    // the audio is not.
    sample->playback.frameCount = 1000;
    // A purged zone (as the fixture's) brings its sample back by no load:
    // no voice starts to wait for it, and the loader is not asked.
    zone->played = 0;
    EXPECT_FALSE(engine->bindVoiceToZone(voice, 0, 0));
    // The flag is set even though the binding failed.
    EXPECT_EQ(zone->played, 1) << "a pool update loads it as played";
    EXPECT_EQ(services.wakes, 0);
    zone->purgedShared = false;
    ASSERT_TRUE(engine->bindVoiceToZone(voice, 0, 0));
    services.preloadMissing = true;
    EXPECT_FALSE(engine->bindVoiceToZone(voice, 0, 0));
    services.preloadMissing = false;
    // The preload data is complete again, so this refusal comes from the program's answer alone.
    services.partlyLoadedStarts = false;
    EXPECT_FALSE(engine->bindVoiceToZone(voice, 0, 0));
    services.partlyLoadedStarts = true;
    // This source mode does not start on a partly loaded sample, even when the services would
    // allow it.
    group->sourceMode.type = BParSrcMode::kTimeMachine3;
    EXPECT_FALSE(engine->bindVoiceToZone(voice, 0, 0));
    group->sourceMode.type = BParSrcMode::kSampler;
    // Four bindings got as far as asking: the one that succeeded and the three refused after it.
    // Only the first found no request outstanding and pushed the sample; all four woke the loader.
    EXPECT_EQ(sample->loadRequests.load(), 4);
    EXPECT_EQ(services.pushes, 1);
    EXPECT_EQ(services.wakes, 4);

    // Direct load mode loads now and takes the quality preference.
    engine->directLoadMode = 1;
    services.preferredQuality = 1;
    // The stub only counts the load, so the sample still has no audio, yet the voice starts. The
    // push count stays at 1 because this path bypasses the background loader.
    ASSERT_TRUE(engine->bindVoiceToZone(voice, 0, 0));
    EXPECT_EQ(services.directLoads, 1);
    EXPECT_EQ(services.pushes, 1);
    EXPECT_EQ(services.tables, 1);
    engine->directLoadMode = 0;
}

// Writes each call down as id * 1000 + value, so one number shows both target and value, and the
// vectors keep the order of the calls. Value 5 on note 8 gives 8005; on the voice with index 0 it
// gives plain 5.
class SetVolume final : public BNoteVoiceField {
public:
    void setNote(BNoteRecord& note, int32_t value) noexcept override { notes.push_back(note.id * 1000 + value); }
    void setVoice(BVoice& voice, int32_t value) noexcept override
    {
        voices.push_back(voice.tail.index * 1000 + value);
    }
    std::vector<int32_t> notes, voices;
};

class RecordingItem final : public BVoiceModItem {
public:
    explicit RecordingItem(const BSoundObj* target) : target_(target) {}
    bool drives(const BSoundObj* target) const noexcept override { return target == target_; }
    void receive(BVoice& voice, int32_t index, int32_t value) noexcept override
    {
        // Only the last call is kept, so if a second voice were also reached, it would replace the
        // expected receiver and fail the test.
        receiver = &voice;
        receivedIndex = index;
        received = value;
    }
    BVoice* receiver = nullptr;
    int32_t receivedIndex = -1, received = 0;

private:
    const BSoundObj* target_;
};

TEST_F(ZoneBindingTest, ScriptSelectorsPickNotesAndVoicesNewestFirst)
{
    BNoteRecord notes[3];
    const int32_t ids[3] = {7, 8, 9};
    // Note 9 carries both bits, so it answers to a mask of either.
    const uint32_t marks[3] = {0x1, 0x2, 0x3};
    for (int32_t i = 0; i < 3; ++i) {
        notes[i].id = ids[i];
        notes[i].marks = marks[i];
        program->linkNote(notes[i]);
    }
    // Voices 0 .. 3 started in that order; voice 3 belongs to another instrument.
    for (int32_t i = 0; i < 4; ++i) {
        BVoice& voice = *engine->voicePool.record(i);
        engine->voicePool.linkInUse(&voice);
        voice.address = i == 3 ? 1 : 0;
        // Voice 3 repeats the id and marks of voice 0, so its address is all that keeps it out of
        // the results.
        voice.eventId = ids[i % 3];
        voice.eventGroups = marks[i % 3];
    }

    struct Case {
        // With the top bit clear the selector is an event id: 8 finds note 8 and voice 1. With it
        // set, the lower bits are a mask and one shared mark is enough: 0x80000002 finds marks 2
        // and 3, so notes 8 and 9. All ones takes every note and voice of the instrument.
        uint32_t selector;
        // Notes are expected in the order they were linked, voices in the reverse of theirs.
        std::vector<int32_t> notes, voices;
    };
    const Case cases[] = {
        {8, {8005}, {1005}},
        {0x80000002u, {8005, 9005}, {2005, 1005}},
        {0xFFFFFFFFu, {7005, 8005, 9005}, {2005, 1005, 5}},
        {0x80000004u, {}, {}},
        {12, {}, {}},
    };
    for (const Case& c : cases) {
        SetVolume field;
        // The result is false for selectors that match as well as for those that don't, so it does
        // not tell whether anything was set.
        EXPECT_FALSE(engine->setNoteVoiceField(field, c.selector, 0, 5));
        EXPECT_EQ(field.notes, c.notes) << std::hex << c.selector;
        EXPECT_EQ(field.voices, c.voices) << std::hex << c.selector;
    }
    // The program links the records of the local array, so they must be dropped before the array
    // goes out of scope.
    program->dropNotes();
    for (int32_t i = 0; i < 4; ++i)
        engine->voicePool.unlinkInUse(engine->voicePool.record(i));
}

TEST_F(ZoneBindingTest, ForwardReachesTheOldestVoiceOfTheGroupWithADrivingItem)
{
    // Targets are compared, never used: two markers stand for modulators.
    const int32_t markers[2] = {};
    const auto* const envelope = reinterpret_cast<const BSoundObj*>(&markers[0]);
    const auto* const undriven = reinterpret_cast<const BSoundObj*>(&markers[1]);
    // Its target is null, so it says no to both markers.
    RecordingItem other(nullptr);
    RecordingItem driving(envelope);
    BVoiceModItem* const withoutItem[] = {&other};
    // The driving item sits second, so the index handed to receive must be 1, its place in the
    // voice's own list.
    BVoiceModItem* const withItem[] = {&other, &driving};
    struct Setup {
        int32_t address, group;
        BVoiceModItem* const* items;
        uint8_t count;
    };
    // Oldest first: another group, another instrument, no driving item,
    // then two voices with one (the first of them must receive).
    const Setup setups[] = {{0, 1, withItem, 2}, {1, 0, withItem, 2}, {0, 0, withoutItem, 1},
                            {0, 0, withItem, 2}, {0, 0, withItem, 2}};
    for (int32_t i = 0; i < 5; ++i) {
        BVoice& voice = *engine->voicePool.record(i);
        engine->voicePool.linkInUse(&voice);
        voice.address = setups[i].address;
        voice.groupIndex = setups[i].group;
        voice.modItems = setups[i].items;
        voice.modItemCount = setups[i].count;
    }
    // The asking voice has a driving item too, but it is the newest; voice 3, older and in the
    // same group and instrument, must receive instead.
    const BVoice& asking = *engine->voicePool.record(4);
    {
        zt::CountAllocations allocations;
        EXPECT_TRUE(engine->forwardToVoiceModulator(asking, envelope, 12));
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_EQ(driving.receiver, engine->voicePool.record(3));
    EXPECT_EQ(driving.receivedIndex, 1);
    EXPECT_EQ(driving.received, 12);
    EXPECT_EQ(other.receiver, nullptr);
    // No item drives this marker, so the search runs out of voices and reports false.
    EXPECT_FALSE(engine->forwardToVoiceModulator(asking, undriven, 3));
    // The voices point at item arrays local to this test, so they leave the in-use list before
    // those arrays end.
    for (int32_t i = 0; i < 5; ++i)
        engine->voicePool.unlinkInUse(engine->voicePool.record(i));
}

} // namespace

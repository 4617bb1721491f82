// A note's voice for one zone: the per-note sources, the start offset into
// the voice's own range, the note's values and fade, the pitch ratio, a
// start that fails without a trace; the voice fades and the fade-out of a
// buffer; and the clearing of the voice and note lists.

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/modulation/mod_sources.h"
#include "engine/render/multichannel_buffer.h"
#include "engine/voices/tests/python_oracle.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_start.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class FakeStartServices final : public BVoiceStartServices {
public:
    bool grantTimeStretchVoice(BProgram&, BGroup&, bool) noexcept override { return grant; }
    bool startSampleReading(BEngine&, BVoice&) noexcept override { return readingStarts; }
    void setupZoneParameters(BEngine&, BVoice&) noexcept override { ++zoneSetups; }
    void setupKeyedInserts(BEngine&, BVoice&) noexcept override { ++keyedSetups; }

    bool grant = false;
    bool readingStarts = true;
    int32_t zoneSetups = 0, keyedSetups = 0;
};

// Engine rate in most of these tests, so 1 ms is 48 frames. The pitch test depends on it differing
// from the sample's 44,100 Hz.
constexpr float kRate = 48000.0f;

class VoiceStartTest : public enginetest::OneZoneEngineTest {
protected:
    // Builds one zone over a sample of 1,000 frames, root key 60, and a note at that same key, so
    // an untouched note plays without transposition. The fatal-failure check stops here if the
    // zone could not be built, before `zone` is dereferenced.
    void SetUp() override
    {
        OneEngineTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(setUpZone("/tmp/start.wav", 1000));
        zone->rootKey = 60;
        engine->dspSampleRate = kRate;
        engine->setVoiceStartServices(&services);
        note = engine->eventPools.b.allocate();
        ASSERT_NE(note, nullptr);
        note->address = 0;
        note->key = 60;
        note->velocity = 100;
    }
    // The order matters: voices go first because they point at the note and are chained from it,
    // then the services pointer, then the note, and the engine's own teardown last.
    void TearDown() override
    {
        // Takes the head anew on each pass, because freeing a voice unlinks it. Tests can
        // therefore leave their started voices behind.
        while (BVoice* voice = engine->voicePool.inUseHead())
            engine->freeVoice(*voice);
        // `services` is a member of the fixture, so the engine must not keep a pointer to it
        // beyond the test.
        engine->setVoiceStartServices(nullptr);
        // Null when a test has already given the record back to the pool itself.
        if (note)
            engine->eventPools.b.unlinkInUse(note);
        OneZoneEngineTest::TearDown();
    }
    // An external source of `kind` in the group's source slot `slot`.
    BExtMod& addSource(int32_t slot, int32_t kind)
    {
        // External sources sit behind the internal modulators in the group's one array, so slot 0
        // here is index `kInternalModulators`.
        BSoundObjSlot& holder = group->modulatorObjects[BGroup::kInternalModulators + slot];
        holder.create<BExtModWithTargets<1>>();
        auto* source = dynamic_cast<BExtMod*>(holder.object);
        // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns
        // a value.
        EXPECT_NE(source, nullptr);
        source->setSource(kind, 0);
        return *source;
    }
    // The pool appends at the tail, so this is the voice started last, even while earlier ones are
    // still in use.
    BVoice* startedVoice() const { return engine->voicePool.inUseTail(); }

    FakeStartServices services;
    // A record of the engine's pool B, as the dispatch hands voices theirs.
    BNoteRecord* note = nullptr;
};

TEST(NoteSourceValue, KeyPositionVelocityAndConstant)
{
    // Generator state handed to every call below; it must still be 0 after the kinds that do not
    // draw.
    uint32_t state = 0;
    struct Case {
        int32_t kind, key, velocity;
        float expected;
    };
    // Key position counts octaves from key 60: (72 - 60) / 12 = 1 and (48 - 60) / 12 = -1.
    // Velocity maps 0 .. 127 to 0 .. 1, and kind 10 gives 1 whatever the note.
    const Case cases[] = {
        {6, 60, 0, 0.0f}, {6, 72, 0, 1.0f}, {6, 48, 0, -1.0f}, {7, 60, 127, 1.0f}, {7, 60, 0, 0.0f}, {10, 60, 0, 1.0f},
    };
    for (const Case& c : cases) {
        // Lies outside every expected result, so a call that reports success without writing a
        // value is caught.
        float value = -5.0f;
        ASSERT_TRUE(noteSourceValue(c.kind, c.key, c.velocity, false, 0, 0.0f, state, value));
        EXPECT_EQ(value, c.expected) << "kind " << c.kind << " key " << c.key << " velocity " << c.velocity;
    }
    float untouched = -5.0f;
    EXPECT_FALSE(noteSourceValue(4, 60, 100, false, 0, 0.0f, state, untouched)) << "a controller is not a note value";
    EXPECT_EQ(state, 0u) << "no draw for the fixed kinds";

    // Release-trigger counter: (T - t) / T with the mode on, 1 without.
    float value = 0.0f;
    // T = 200 and t = 50 give 150 / 200 = 0.75. With t = 500 the quotient would be negative and is
    // held at 0.
    ASSERT_TRUE(noteSourceValue(9, 60, 0, true, 200, 50.0f, state, value));
    EXPECT_FLOAT_EQ(value, 0.75f);
    ASSERT_TRUE(noteSourceValue(9, 60, 0, true, 200, 500.0f, state, value));
    EXPECT_EQ(value, 0.0f);
    ASSERT_TRUE(noteSourceValue(9, 60, 0, false, 200, 50.0f, state, value));
    EXPECT_EQ(value, 1.0f);
}

TEST_F(VoiceStartTest, SourcesTakeTheNoteAndTheEnginesDraws)
{
    // The slots are deliberately not contiguous: 3 and 4 stay empty, and the start has to step
    // over them to reach 5 and 6.
    BExtMod& key = addSource(0, BExtMod::kKeyPosition);
    BExtMod& velocity = addSource(1, BExtMod::kVelocity);
    BExtMod& unipolar = addSource(2, BExtMod::kRandomUnipolar);
    BExtMod& bipolar = addSource(5, BExtMod::kRandomBipolar);
    BExtMod& bypassed = addSource(6, BExtMod::kConstant);
    // A constant source would read 1 if the start evaluated it, so a value still at 0 shows that
    // it was skipped.
    bypassed.bypassed = 1;
    // Seeded just before the start so that the script below can repeat the same draws from the
    // same state.
    engine->randomState = 123456789u;
    note->key = 72;
    note->velocity = 127;
    ASSERT_TRUE(engine->startZoneVoice(0, 0, *note));
    EXPECT_EQ(key.value, 1.0f);
    EXPECT_EQ(velocity.value, 1.0f) << "127 × 0.007874016 is 1 in single precision";
    EXPECT_EQ(bypassed.value, 0.0f) << "a bypassed source is left alone";

    // Two draws of the generator, in slot order, from python's arithmetic.
    const std::vector<double> expected = voicestest::pythonNumbers(R"(
import struct
x = 123456789
out = []
for _ in range(2):
    x = (x * 196314165 + 907633515) % 2**32
    d = struct.unpack('<f', struct.pack('<I', (x & 0x7FFFFF) | 0x40000000))[0]
    assert 2.0 <= d < 4.0
    out.append(d)
print(repr(((out[0] - 3) + 1) * 0.5), repr(out[1] - 3), x)
)");
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(unipolar.value, float(expected[0]));
    EXPECT_EQ(bipolar.value, float(expected[1]));
    // Equal final states mean exactly two draws: the key, velocity and bypassed sources took none.
    // A double holds any 32-bit state exactly.
    EXPECT_EQ(double(engine->randomState), expected[2]);
    EXPECT_EQ(unipolar.pendingValue, unipolar.value) << "no smoothing left pending";
    EXPECT_LT(unipolar.changeCountdown, 0);
}

TEST_F(VoiceStartTest, StartedVoiceIsCountedLinkedAndTuned)
{
    // The three tunes are frequency ratios that multiply, not semitones: 2 × 0.5 × 1.5 = 1.5.
    zone->zoneTune = 2.0f;
    group->tune = 0.5f;
    program->tune = 1.5f;
    zone->zonePan = 0.5f;
    note->key = 67;
    // The stream's start offset counts whole blocks of 1,024 frames: 10,540 / 1,024 gives 10, and
    // the 300 frames left over do not show in it.
    note->startPosition = 10 * 1024 + 300;
    engine->eventPools.noteScripts.write(*note).volumeFactor = 0.5f;
    engine->eventPools.noteScripts.write(*note).pitchFactor = 1.25f;
    engine->eventPools.noteScripts.write(*note).panOffset = 0.75f;
    note->flags = BNoteRecord::kPlainReading;
    BVoice* voice = nullptr;
    {
        // The inner scope keeps the count to the start itself, apart from the checks after it.
        zt::CountAllocations allocations;
        ASSERT_TRUE(engine->startZoneVoice(0, 0, *note));
        EXPECT_EQ(allocations.count(), 0) << "a voice start runs on the audio thread";
    }
    voice = startedVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(engine->voicePool.inUseCount(), 1);
    EXPECT_EQ(engine->activeVoiceCount, 1);
    EXPECT_EQ(group->voiceList, voice);
    EXPECT_EQ(group->voiceCount, 1);
    EXPECT_EQ(program->voiceCount, 1);
    EXPECT_EQ(note->voices, voice);
    EXPECT_EQ(voice->note, note);
    EXPECT_EQ(voice->zone, zone);
    EXPECT_EQ(voice->program, program);
    EXPECT_EQ(voice->key, 67);
    EXPECT_EQ(voice->velocity, 100);
    EXPECT_EQ(voice->stream.startOffset, 10);
    EXPECT_EQ(voice->forcePlain, 1);
    EXPECT_EQ(voice->gain, 0.5f);
    // The smoothed gain begins at the target, so the voice does not glide in from another level.
    EXPECT_EQ(voice->smoothedGain, 0.5f);
    // 0.5 + 0.75 = 1.25, held at the limit of 1.
    EXPECT_EQ(voice->pan, 1.0f) << "zone pan + note pan offset, limited";
    // The note's own pitch factor is kept beside the pitch ratio and not multiplied into it, as
    // the expected ratio below leaves it out.
    EXPECT_EQ(voice->notePitchFactor, 1.25f);
    const float key = std::exp2(7.0f / 12.0f);
    // Seven semitones above the root give about 1.498, the sample rate over the engine rate 0.919
    // and the tunes 1.5, together about 2.065.
    EXPECT_FLOAT_EQ(voice->pitchRatio, key * (44100.0f / kRate) * 2.0f * 0.5f * 1.5f);
    EXPECT_EQ(voice->fadeState, BVoice::kFadeNone);
    EXPECT_EQ(services.zoneSetups, 1);
    EXPECT_EQ(services.keyedSetups, 1);

    // A second voice of the same note goes in front of the first.
    ASSERT_TRUE(engine->startZoneVoice(0, 0, *note, 60, 10));
    BVoice* second = startedVoice();
    EXPECT_EQ(note->voices, second);
    EXPECT_EQ(second->noteNext, voice);
    EXPECT_EQ(voice->notePrev, second);
    EXPECT_EQ(second->key, 60);
    EXPECT_EQ(second->velocity, 10);
}

TEST_F(VoiceStartTest, StartOffsetShiftsTheVoiceNotTheZone)
{
    zone->sampleStart = 100;
    // A negative end counts back from the sample's last frames: of 1,000 frames the zone plays 100
    // .. 950, which is 850 frames.
    zone->sampleEnd = -50;
    struct Case {
        bool reverse;
        int32_t micros;
        int32_t start, end; // the voice's own range
    };
    // At 48 kHz 4,167 µs are 200 frames; 20,000 µs are 960, past the zone.
    const Case cases[] = {
        {false, 4167, 300, -50},
        {false, 20000, 100, -50},
        {true, 4167, 100, -250},
        {true, 20000, 100, -50},
        {false, -5, 100, -50},
    };
    for (const Case& c : cases) {
        group->reverse = c.reverse;
        engine->eventPools.noteScripts.write(*note).sampleStartOffset = c.micros;
        ASSERT_TRUE(engine->startZoneVoice(0, 0, *note));
        const BVoice* voice = startedVoice();
        EXPECT_EQ(voice->startOffset, c.start) << c.reverse << " " << c.micros;
        EXPECT_EQ(voice->endOffset, c.end) << c.reverse << " " << c.micros;
        // The shift must stay in the voice, because every other voice of the zone reads its range
        // from the same fields.
        EXPECT_EQ(zone->sampleStart, 100);
        EXPECT_EQ(zone->sampleEnd, -50);
    }

    // From disk, an offset at or past the start-modulation range is not
    // applied.
    group->reverse = false;
    group->sourceMode.type = BParSrcMode::kStreaming;
    // The offset comes to 200 frames: a range of 150 refuses it, and 201 is the smallest range
    // that lets it through.
    zone->sampleStartModRange = 150;
    engine->eventPools.noteScripts.write(*note).sampleStartOffset = 4167;
    ASSERT_TRUE(engine->startZoneVoice(0, 0, *note));
    EXPECT_EQ(startedVoice()->startOffset, 100);
    zone->sampleStartModRange = 201;
    ASSERT_TRUE(engine->startZoneVoice(0, 0, *note));
    EXPECT_EQ(startedVoice()->startOffset, 300);
}

TEST_F(VoiceStartTest, StartModulationRangeOfTheZone)
{
    // The fixture's sample holds 1,000 frames in memory.
    struct Case {
        int32_t own;
        bool suppress, withSample;
        int32_t expected;
        const char* why;
    };
    const Case cases[] = {
        {250, false, true, 250, "the zone's own range"},
        {250, true, true, 250, "the flag leaves the zone's own range alone"},
        {0, true, true, 0, "an own range of 0 is a range"},
        {-1, false, true, 1000, "derived: the sample's frames"},
        {-1, true, true, 0, "the flag suppresses the derived range"},
        {-1, false, false, 0, "no sample, no range"},
    };
    for (const Case& c : cases) {
        // A bare zone is enough here, since the range follows from these three fields alone.
        BZone probe;
        probe.sampleStartModRange = c.own;
        probe.suppressDerivedStartModRange = c.suppress;
        probe.sample = c.withSample ? sample : nullptr;
        EXPECT_EQ(zoneStartModRange(probe), c.expected) << c.why;
        // The sample belongs to the fixture, so the probe lets go of it before it is destroyed.
        probe.sample = nullptr;
    }

    // A disk group's start offset is bounded by the same rule: 200 frames
    // (4,167 µs at 48 kHz) lie inside the derived range of 1,000 frames, and
    // outside the suppressed one.
    group->sourceMode.type = BParSrcMode::kStreaming;
    engine->eventPools.noteScripts.write(*note).sampleStartOffset = 4167;
    ASSERT_TRUE(engine->startZoneVoice(0, 0, *note));
    EXPECT_EQ(startedVoice()->startOffset, 200);
    // The range is now 0, and 200 frames are not below it, so the voice starts at the zone's own
    // start.
    zone->suppressDerivedStartModRange = true;
    ASSERT_TRUE(engine->startZoneVoice(0, 0, *note));
    EXPECT_EQ(startedVoice()->startOffset, 0);
}

TEST_F(VoiceStartTest, FailedStartLeavesNoTrace)
{
    // A start offset that would shift the range to 300 makes a failed start visible if it left the
    // shifted value in the zone.
    zone->sampleStart = 100;
    engine->eventPools.noteScripts.write(*note).sampleStartOffset = 4167;
    // Covers each place a successful start registers itself: the pool, the counts of engine, group
    // and program, the sample's user count, the note's chain and the zone's range.
    const auto unchanged = [&](const char* why) {
        EXPECT_EQ(engine->voicePool.inUseCount(), 0) << why;
        EXPECT_EQ(engine->voicePool.inUseHead(), nullptr) << why;
        EXPECT_EQ(engine->activeVoiceCount, 0) << why;
        EXPECT_EQ(engine->addressNoteCounts[0], 0) << why;
        EXPECT_EQ(group->voiceList, nullptr) << why;
        EXPECT_EQ(group->voiceCount, 0) << why;
        EXPECT_EQ(program->voiceCount, 0) << why;
        EXPECT_EQ(sample->userCount.load(), 0) << why;
        EXPECT_EQ(note->voices, nullptr) << why;
        EXPECT_EQ(zone->sampleStart, 100) << why;
        EXPECT_EQ(zone->sampleEnd, 0) << why;
    };
    services.readingStarts = false;
    EXPECT_FALSE(engine->startZoneVoice(0, 0, *note));
    unchanged("the sample reading did not start");

    services.readingStarts = true;
    // This mode asks the services for a time-stretch voice, a second point of failure besides the
    // sample reading.
    group->sourceMode.type = BParSrcMode::kTimeMachine3;
    EXPECT_FALSE(engine->startZoneVoice(0, 0, *note));
    unchanged("no time-stretch voice granted");
    services.grant = true;
    // The same note and zone now start, so the refusals above left nothing behind that blocks a
    // later start. This voice stays in use, which is why `unchanged` is not called again.
    EXPECT_TRUE(engine->startZoneVoice(0, 0, *note)) << "granted, it starts";

    // The first argument picks the instrument and the second the zone; an index without an object
    // is refused, not followed.
    EXPECT_FALSE(engine->startZoneVoice(0, 7, *note)) << "no such zone";
    EXPECT_FALSE(engine->startZoneVoice(5, 0, *note)) << "no such instrument";
}

TEST_F(VoiceStartTest, ZoneFadesSetInTheMappingEditorShapeTheVoiceGain)
{
    // Keys 36 .. 72 and velocities 40 .. 100 with all four fades, set as the
    // mapping editor sets them: overlapping zones blend at both edges of
    // both ranges instead of sounding together at full level.
    const struct {
        int32_t kind, value;
    } mapping[] = {{1, 72}, {2, 36}, {3, 100}, {4, 40}, {6, 4}, {7, 6}, {8, 10}, {9, 20}};
    for (const auto& m : mapping)
        engine->setZoneMapValue(0, 0, m.kind, m.value, false);
    // Checked before any gain is measured, so a value stored in the wrong field shows up as that
    // and not as a wrong curve.
    ASSERT_EQ(zone->fadeHighKey, 6);
    ASSERT_EQ(zone->fadeHighVelo, 20);
    ASSERT_EQ(zone->lowVelocity, 40);
    ASSERT_EQ(zone->fadeLowVelo, 10);

    const auto fadeGain = [&](int32_t key, int32_t velocity) {
        EXPECT_TRUE(engine->startZoneVoice(0, 0, *note, key, velocity));
        BVoice* voice = startedVoice();
        // No fade gain is negative, so -1 marks a start that gave no voice.
        return voice ? voice->fadeGain : -1.0f;
    };
    // Key 60 and velocity 70 lie inside all four fades. The cases are compared as ratios to this
    // gain, so they do not depend on the zone's own level.
    const float full = fadeGain(60, 70);
    ASSERT_GT(full, 0.0f);
    // A high edge gives (high - value + 1) / (fade + 1), a low edge (value - low + 1) / (fade +
    // 1). Key 37 gives (37 - 36 + 1) / 5 = 2/5 and velocity 45 gives (45 - 40 + 1) / 11 = 6/11.
    // The bound itself still sounds, as the + 1 keeps the gain above 0.
    const struct {
        int32_t key, velocity;
        float fade;
    } cases[] = {
        {66, 70, 1.0f},                   // just outside the high-key fade
        {67, 70, 6.0f / 7.0f},            // inside it: (72 - 67 + 1) / (6 + 1)
        {72, 70, 1.0f / 7.0f},            // the top key
        {60, 40, 1.0f / 11.0f},           // the lowest velocity
        {60, 80, 1.0f},                   // just below the high-velocity fade
        {60, 100, 1.0f / 21.0f},          // the highest velocity
        {72, 100, 1.0f / (7.0f * 21.0f)}, // a corner: the fades multiply
        {37, 45, (2.0f / 5.0f) * (6.0f / 11.0f)},
        {80, 127, 1.0f / (7.0f * 21.0f)}, // past both bounds (a script's note): the bounds' gain
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(fadeGain(c.key, c.velocity), full * c.fade) << "key " << c.key << " velocity " << c.velocity;
}

TEST_F(VoiceStartTest, NoteFadeInAndOut)
{
    float gain[64];
    // -0.5 ms: a fade-in of at least 1 ms, 48 frames at 48 kHz.
    engine->eventPools.noteScripts.write(*note).fadeTime = -0.5f;
    ASSERT_TRUE(engine->startZoneVoice(0, 0, *note));
    BVoice* voice = startedVoice();
    EXPECT_EQ(voice->fadeState, BVoice::kFadingIn);
    EXPECT_EQ(voice->fadeTime, 1.0f);
    ASSERT_TRUE(voice->renderFade(kRate, 64, gain));
    EXPECT_EQ(gain[0], 0.0f);
    // The ramp runs over frames 0 .. 47 in steps of 1/47, so it starts at exactly 0 and reaches 1
    // on its last frame. The other 16 frames of the block hold 1.
    EXPECT_FLOAT_EQ(gain[24], 24.0f / 47.0f);
    EXPECT_FLOAT_EQ(gain[47], 1.0f);
    EXPECT_EQ(gain[63], 1.0f);
    EXPECT_EQ(voice->fadeState, BVoice::kFadeNone);
    EXPECT_FALSE(voice->renderFade(kRate, 64, gain)) << "unity once the fade-in is over";

    // +0.5 ms on a voice that never played: silent at once, then finished.
    engine->eventPools.noteScripts.write(*note).fadeTime = 0.5f;
    note->flags = BNoteRecord::kKillAtFadeEnd;
    ASSERT_TRUE(engine->startZoneVoice(0, 0, *note));
    voice = startedVoice();
    EXPECT_EQ(voice->fadeState, BVoice::kFadingOut);
    // With no frame played yet there is nothing audible to ramp down, so the level drops to 0
    // without a ramp.
    EXPECT_EQ(voice->fadeLevel, 0.0f);
    ASSERT_TRUE(voice->renderFade(kRate, 64, gain));
    for (float g : gain)
        EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(voice->fadeState, BVoice::kFadeFinished);
    // False here as well as at unity after the fade-in: the return value alone does not tell a
    // finished voice from one at full level, only `fadeState` does.
    EXPECT_FALSE(voice->renderFade(kRate, 64, gain));
    voice->startFadeOut(0, 100.0f, false);
    EXPECT_EQ(voice->fadeState, BVoice::kFadeFinished) << "a finished voice takes no new fade";
}

TEST(VoiceFade, RampsDelaysAndBlocks)
{
    // A ramp shorter than 2 frames takes 2: 1 ms at 1 kHz is one frame.
    BVoice voice;
    // A voice with no played frames would go silent at once; a count above 0 makes it take the
    // ramp.
    voice.playedFrames = 10;
    // The arguments are the delay in frames, the time in ms and whether the voice is finished when
    // the fade ends.
    voice.startFadeOut(0, 1.0f, true);
    float gain[8];
    // Steps are 1 / (frames - 1), which a one-frame ramp would turn into a division by zero. Two
    // frames give 1 and then 0.
    ASSERT_TRUE(voice.renderFade(1000.0f, 4, gain));
    EXPECT_EQ(gain[0], 1.0f);
    EXPECT_EQ(gain[1], 0.0f);
    EXPECT_EQ(gain[3], 0.0f);
    EXPECT_EQ(voice.fadeState, BVoice::kFadeFinished);

    // A played voice fades over at least 1 ms, and a delay past the block
    // leaves the block at unity.
    voice = BVoice();
    voice.playedFrames = 10;
    voice.startFadeOut(70, 0.2f, false);
    EXPECT_EQ(voice.fadeTime, 1.0f);
    EXPECT_FALSE(voice.renderFade(kRate, 64, gain));
    // 70 delay frames less the 64 of this block.
    EXPECT_EQ(voice.fadeDelay, 6);

    // The ramp of 48 frames split over blocks of 8 from the 6 delayed ones:
    // the block in which it ends keeps the final level to its end.
    std::vector<float> all;
    // Seven blocks of 8 are 56 frames: 6 of delay, 48 of ramp and 2 after it.
    for (int32_t block = 0; block < 7; ++block) {
        ASSERT_TRUE(voice.renderFade(kRate, 8, gain)) << block;
        all.insert(all.end(), gain, gain + 8);
    }
    ASSERT_EQ(all.size(), 56u);
    for (int32_t j = 0; j < 6; ++j)
        EXPECT_EQ(all[size_t(j)], 1.0f) << "delay frame " << j;
    for (int32_t j = 0; j < 48; ++j)
        EXPECT_NEAR(all[size_t(6 + j)], 1.0f - float(j) / 47.0f, 1e-5f) << "ramp frame " << j;
    // The ramp ends on frame 53, inside the last block. These two frames must stay at 0, even
    // though the state has already gone back to no fade.
    EXPECT_EQ(all[54], 0.0f);
    EXPECT_EQ(all[55], 0.0f);
    EXPECT_EQ(voice.fadeState, BVoice::kFadeNone) << "without kill at end the fade just ends";
    EXPECT_FALSE(voice.renderFade(kRate, 8, gain)) << "and leaves the gain to the caller";

    zt::CountAllocations allocations;
    // 2 ms are 96 frames, so one block of 128 covers both the ramp and its end in the count.
    voice.startFadeOut(0, 2.0f, true);
    float block[128];
    voice.renderFade(kRate, 128, block);
    EXPECT_EQ(allocations.count(), 0) << "the fade runs on the render thread";
}

TEST(BufferFadeOut, FallingRampOverTheWrittenFrames)
{
    // The pools must outlive the buffer, hence the inner scope that destroys it before they go.
    ASSERT_TRUE(enginetest::createTestPools());
    {
        BMultiChannelProcessBuffer buffer;
        // 6 frames by 2 channels, the 12 floats filled below.
        buffer.setSize(6, 2);
        ASSERT_NE(buffer.data, nullptr);
        for (int32_t i = 0; i < 12; ++i)
            buffer.data[i] = 2.0f;
        buffer.fadeOut();
        EXPECT_EQ(buffer.data[0], 2.0f) << "an empty buffer is left alone";

        buffer.framesWritten = 4;
        {
            zt::CountAllocations allocations;
            buffer.fadeOut();
            EXPECT_EQ(allocations.count(), 0);
        }
        // The gain falls by 1/4 per written frame, 1 - j / 4, so unlike a voice's fade it does not
        // reach 0 on the last one: 2 × 0.25 = 0.5.
        const float expected[4] = {2.0f, 1.5f, 1.0f, 0.5f};
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t j = 0; j < 4; ++j)
                EXPECT_EQ(buffer.channel(c)[j], expected[j]) << c << " " << j;
            EXPECT_EQ(buffer.channel(c)[4], 2.0f) << "frames past the written ones stay";
        }
    }
    destroyGlobalPools();
}

TEST_F(VoiceStartTest, ClearActiveListsBySlotInstrumentAndAll)
{
    // Only this test's records are in the pools.
    engine->eventPools.b.unlinkInUse(note);
    note = nullptr;
    // Records of slot 1 (addresses 128 .. 255), its neighbours and the
    // preview (negative).
    const int32_t addresses[] = {127, 128, 200, 255, 256, -1};
    std::vector<BVoice*> voices;
    std::vector<BNoteRecord*> notes;
    for (int32_t address : addresses) {
        BVoice* voice = engine->voicePool.allocate();
        BNoteRecord* record = engine->eventPools.b.allocate();
        ASSERT_NE(voice, nullptr);
        ASSERT_NE(record, nullptr);
        voice->address = address;
        record->address = address;
        voices.push_back(voice);
        notes.push_back(record);
    }
    engine->addressNoteCounts[200] = 3;
    // Walks a pool from its head and lists the addresses, so the comparisons below also check that
    // the remaining records keep their order.
    const auto left = [&](auto& pool) {
        std::vector<int32_t> out;
        for (auto* r = pool.inUseHead(); r; r = r->tail.next)
            out.push_back(r->address);
        return out;
    };
    {
        zt::CountAllocations allocations;
        // With true the number is a slot of 128 addresses; with false it is a single address.
        engine->clearActiveLists(1, true);
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_EQ(left(engine->voicePool), (std::vector<int32_t>{127, 256, -1}));
    EXPECT_EQ(left(engine->eventPools.b), (std::vector<int32_t>{127, 256, -1}));
    EXPECT_EQ(engine->voicePool.inUseCount(), 3);
    // `voices[2]` is the one at address 200. Its memory still belongs to the pool, so the freed
    // record can be read for its free mark and cut link.
    EXPECT_EQ(voices[2]->tail.free, 1);
    EXPECT_EQ(voices[2]->tail.next, nullptr);
    EXPECT_EQ(engine->addressNoteCounts[200], 0);

    engine->clearActiveLists(256, false);
    EXPECT_EQ(left(engine->voicePool), (std::vector<int32_t>{127, -1}));
    EXPECT_EQ(left(engine->eventPools.b), (std::vector<int32_t>{127, -1}));

    // The other event lists name no instrument: only the clear of
    // everything empties them.
    ASSERT_NE(engine->eventPools.a.allocate(), nullptr);
    ASSERT_NE(engine->eventPools.k.allocate(), nullptr);
    ASSERT_NE(engine->eventPools.k.allocate(), nullptr);
    // Removes the voice and the note at address 127 but must leave the other pools alone.
    engine->clearActiveLists(127, false);
    EXPECT_EQ(engine->eventPools.a.inUseCount(), 1);
    EXPECT_EQ(engine->eventPools.k.inUseCount(), 2);

    // -1 clears everything and does not just pick the preview's address: the other event lists,
    // which hold no address, are emptied too.
    engine->clearActiveLists(-1, false);
    EXPECT_EQ(engine->eventPools.a.inUseHead(), nullptr);
    EXPECT_EQ(engine->eventPools.a.inUseCount(), 0);
    EXPECT_EQ(engine->eventPools.k.inUseTail(), nullptr);
    EXPECT_EQ(engine->eventPools.k.inUseCount(), 0);
    EXPECT_EQ(engine->eventPools.k.record(1)->tail.free, 1);
    EXPECT_EQ(engine->voicePool.inUseHead(), nullptr);
    EXPECT_EQ(engine->voicePool.inUseTail(), nullptr);
    EXPECT_EQ(engine->voicePool.inUseCount(), 0);
    EXPECT_EQ(engine->eventPools.b.inUseHead(), nullptr);
    EXPECT_EQ(engine->eventPools.b.inUseCount(), 0);
}

TEST_F(VoiceStartTest, ClearingAVoiceTakesItOutOfItsNoteAndGroup)
{
    note->address = 0;
    ASSERT_TRUE(engine->startZoneVoice(0, 0, *note));
    // Two voices make both chains longer than one, so clearing has to unlink each of them and not
    // only the head.
    ASSERT_TRUE(engine->startZoneVoice(0, 0, *note));
    engine->clearActiveLists(0, false);
    EXPECT_EQ(note->voices, nullptr);
    EXPECT_EQ(group->voiceList, nullptr);
    EXPECT_EQ(engine->voicePool.inUseCount(), 0);
}

} // namespace

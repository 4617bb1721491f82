// The beat machine on twelve slices of 4,410 frames, each at a level of its
// own: slots at the speeds, fades, loops in slice units, the end, and the
// slice tables it refuses.

#include "engine/samples/slice_table.h"
#include "engine/sourcemodes/source_mode_factory.h"
#include "engine/voices/modes/tests/mode_rig.h"
#include "engine/voices/voice_modulation.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks which slice sounds at which output frame by giving each slice a constant level, so a
// single sample value names its slice and a scaled value shows a fade's weight. The fixture builds
// the sample, a marker table and a slice mode that points at that table. Tests change the speed,
// fades, pitch, markers or loop first, then attach the mode to the voice and render. Expected
// values follow from the slot length, which is the slice length divided by the speed.
constexpr int32_t kSlices = 12;
constexpr int32_t kSliceFrames = 4410;
constexpr int32_t kSampleFrames = kSlices * kSliceFrames;

// Slice i plays at this level.
float levelOf(int32_t slice) { return 0.05f * float(slice + 1); }

class BeatMachineTest : public voicestest::ModeRig {
protected:
    void SetUp() override
    {
        ModeRig::SetUp();
        makeMonoSample(kSampleFrames, [](int32_t i) { return double(levelOf(i / kSliceFrames)); });
        ASSERT_EQ(table.list.resizeList(kSlices + 1, kSampleFrames), 0);
        BSliceEntry* e = table.list.entries();
        // Runs one past the last slice: twelve slices need thirteen entries, and entry 12, at 12 ×
        // 4,410 = 52,920, is the end marker that closes slice 11.
        for (int32_t i = 0; i <= kSlices; ++i)
            e[i] = BSliceEntry{i * kSliceFrames, float(i * kSliceFrames), 0};
        slice.sourceData = &table;
        // With both fades at zero a slice plays at its flat level, so a test sees only the fades
        // it sets itself.
        slice.sliceAttack = 0;
        slice.sliceRelease = 0;
    }
    // Writes into the table the slice already points at, so it must be called before the render
    // that should follow the loop. Start and length count slices, not frames.
    void setLoop(int32_t start, int32_t length, int32_t count, int32_t mode = BLoop::kModeUntilEnd)
    {
        BLoop& loop = table.loops[0];
        loop.mode = mode;
        loop.loopStart = start;
        loop.loopLength = length;
        loop.loopCount = count;
    }
    // Attaches the slice anew on each call, so one test can render several settings in turn, each
    // from the beginning.
    std::vector<float> play(int32_t frames, double startAt = 0.0)
    {
        attach(slice, startAt);
        std::vector<float> out;
        renderGlue(BMachineBase::kBeatMachine, frames, out);
        return out;
    }
    // The slice each slot of `slotFrames` played, read at the slot's middle.
    static std::vector<int32_t> slotSlices(const std::vector<float>& out, int32_t slotFrames)
    {
        std::vector<int32_t> played;
        // The middle of a slot lies clear of the short fades used with this helper. A value of
        // 0.25 gives 0.25 / 0.05 = 5, hence slice 4; exact zero is reported as -1, since no slice
        // has that level.
        for (size_t at = size_t(slotFrames / 2); at < out.size(); at += size_t(slotFrames))
            played.push_back(out[at] == 0.0f ? -1 : int32_t(std::lround(out[at] / 0.05f)) - 1);
        return played;
    }

    SliceTable table;
    BSlice slice;
};

TEST_F(BeatMachineTest, SpeedOneJoinsTheSlicesWithAFadeInBeforeEachMarker)
{
    struct Case {
        int32_t attack;
        int32_t fadeStart; // frames before the marker
    };
    // The fade-in is at most the preceding slice long.
    for (const Case c : {Case{100, 100}, Case{10000, kSliceFrames}}) {
        SCOPED_TRACE(c.attack);
        slice.sliceAttack = c.attack;
        const std::vector<float> out = play(kSampleFrames + 1024);
        for (int32_t i = 0; i < kSampleFrames; ++i)
            ASSERT_NE(out[size_t(i)], 0.0f) << i;
        for (int32_t s = 1; s < kSlices; ++s) {
            const int32_t marker = s * kSliceFrames;
            const float before = levelOf(s - 1);
            // With a fade as long as the slice, the frame before it belongs to an earlier slot
            // that is itself fading, and for s = 1 the index would be 4,410 - 4,410 - 1 = -1.
            if (c.fadeStart < kSliceFrames) {
                EXPECT_FLOAT_EQ(out[size_t(marker - c.fadeStart - 1)], before);
            }
            // The pre-roll reads the material before the marker, rising
            // linearly over the fade.
            EXPECT_NEAR(out[size_t(marker - c.fadeStart / 2)], before * 1.5f, before * 0.02f);
            // A fade-in as long as the slot starts at once, over the
            // slice's own material.
            const bool fadesAtOnce = c.fadeStart == kSliceFrames && s < kSlices - 1;
            // Ten frames into a full-length fade its weight is 10 / 4,410, so the level is about
            // 0.2 % higher. The last slice has no successor to fade in, so it stays at its plain
            // level.
            EXPECT_NEAR(out[size_t(marker + 10)], levelOf(s) * (fadesAtOnce ? 1.0f + 10.0f / kSliceFrames : 1.0f),
                        1e-5f);
        }
        // The last slice ends the playback with silence.
        EXPECT_EQ(out[size_t(kSampleFrames + 5)], 0.0f);
        EXPECT_EQ(slice.finished, 1);
    }
}

TEST_F(BeatMachineTest, SlowerSpeedPlaysTheMaterialThenSilence)
{
    slice.setSpeed(0.5);
    slice.sliceRelease = 600;
    const std::vector<float> out = play(4 * 2 * kSliceFrames);
    for (int32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const size_t slot = size_t(s * 2 * kSliceFrames);
        EXPECT_FLOAT_EQ(out[slot + 100], levelOf(s));
        // The fade-out begins at 4,410 - 600 = 3,810, so frame 3,800 is still at full level; frame
        // 4,110 is halfway down.
        EXPECT_FLOAT_EQ(out[slot + 3800], levelOf(s));
        // The fade-out is timed by the material: 600 frames before it ends.
        EXPECT_NEAR(out[slot + 4110], levelOf(s) * 0.5f, levelOf(s) * 0.01f);
        EXPECT_EQ(out[slot + 4500], 0.0f);
        // The slot lasts 8,820 frames, twice its material. With no attack set, no pre-roll of the
        // next slice reaches into the gap.
        EXPECT_EQ(out[slot + 2 * kSliceFrames - 1], 0.0f);
    }
}

TEST_F(BeatMachineTest, HigherPitchKeepsTheSlotAndRunsOutOfMaterial)
{
    // Read at twice the rate: the material of a slot lasts half of it, its
    // fade-out is timed by that material (release ÷ the rate).
    context.constantPitch = 2.0f;
    context.constantPitchValid = 1;
    slice.sliceRelease = 600;
    const std::vector<float> out = play(4 * kSliceFrames);
    // Stops at the third slot because the last check reads into the slot after it, and only four
    // are rendered.
    for (int32_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const size_t slot = size_t(s * kSliceFrames);
        EXPECT_FLOAT_EQ(out[slot + 1800], levelOf(s));
        // The material lasts 4,410 / 2 = 2,205 frames and the fade 600 / 2 = 300, so it runs from
        // 1,905 and is half done at 2,055.
        EXPECT_NEAR(out[slot + 2055], levelOf(s) * 0.5f, levelOf(s) * 0.02f);
        EXPECT_EQ(out[slot + 2300], 0.0f);
        EXPECT_FLOAT_EQ(out[slot + kSliceFrames + 5], levelOf(s + 1));
    }
}

TEST_F(BeatMachineTest, FasterSpeedCutsEachSlotWithinTheReleaseLength)
{
    slice.setSpeed(2.0);
    slice.sliceRelease = 600;
    const int32_t slot = kSliceFrames / 2;
    const std::vector<float> out = play(kSlices * slot);
    EXPECT_EQ(slotSlices(out, slot), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    for (int32_t s = 0; s < kSlices - 1; ++s) {
        const size_t start = size_t(s * slot);
        // Here the slot ends before the material does, so the fade is timed by the slot: it starts
        // at 2,205 - 600 = 1,605, and this is the last frame before it.
        EXPECT_FLOAT_EQ(out[start + size_t(slot - 601)], levelOf(s));
        EXPECT_NEAR(out[start + size_t(slot - 300)], levelOf(s) * 0.5f, levelOf(s) * 0.01f);
        // Each slot starts at its own marker.
        EXPECT_FLOAT_EQ(out[start + size_t(slot)], levelOf(s + 1));
    }
}

TEST_F(BeatMachineTest, LoopsRepeatRunsOfSlices)
{
    const int32_t twenty = 20 * kSliceFrames;
    // The count gives the repeats after the first pass: slices 4 to 7 sound three times, which
    // makes 4 + 12 + 4 = 20 slots before the silence.
    setLoop(4, 4, 2);
    EXPECT_EQ(slotSlices(play(twenty + kSliceFrames), kSliceFrames),
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8, 9, 10, 11, -1}));
    setLoop(4, 4, 0);
    const std::vector<int32_t> endless = slotSlices(play(40 * kSliceFrames), kSliceFrames);
    for (size_t i = 8; i < endless.size(); ++i)
        ASSERT_EQ(endless[i], 4 + int32_t(i % 4)) << i;
    // Loops that the slice list cannot hold take no part.
    struct Bad {
        int32_t start, length;
    };
    // The starts 12 and 40 lie past the last slice, 11. Count 0 would loop forever, so silence in
    // slot 12 shows that the loop was ignored.
    for (const Bad b : {Bad{-1, 4}, Bad{4, 0}, Bad{12, 2}, Bad{40, 1}}) {
        SCOPED_TRACE(testing::Message() << b.start << "+" << b.length);
        setLoop(b.start, b.length, 0);
        EXPECT_EQ(slotSlices(play(13 * kSliceFrames), kSliceFrames),
                  (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1}));
    }
}

TEST_F(BeatMachineTest, UntilReleaseLoopFinishesItsPassPlaysOnceMoreAndGoesOn)
{
    setLoop(4, 4, 0, BLoop::kModeUntilRelease);
    attach(slice);
    std::vector<float> out;
    // Stops 100 frames into slot 10, in the middle of the second pass, while slice 6 plays. After
    // the note-off slices 6 and 7 finish that pass, 4 to 7 play once more, and 8 to 11 follow.
    renderGlue(BMachineBase::kBeatMachine, 10 * kSliceFrames + 100, out, 441);
    // The voice's note-off reaches the mode.
    BEngineNoteOffModulation(*engine).sourceModeNoteOff(*voice);
    renderGlue(BMachineBase::kBeatMachine, 10 * kSliceFrames, out, 441);
    EXPECT_EQ(slotSlices(out, kSliceFrames),
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(BeatMachineTest, StartsAtSliceZeroAndReportsNoPosition)
{
    // Frame 20,000 lies in slice 4, whose level is 0.25; the output at slice 0's level shows that
    // the start position is not used.
    const std::vector<float> out = play(1024, 20000.0);
    EXPECT_FLOAT_EQ(out[10], levelOf(0));
    EXPECT_EQ(slice.position(), 0.0);
}

TEST_F(BeatMachineTest, TheLastSliceEndsTheVoice)
{
    play(kSampleFrames + 100);
    EXPECT_EQ(slice.finished, 1);
    // The slice is finished, but the voice is only marked so by the next render.
    EXPECT_NE(voice->fadeState, BVoice::kFadeFinished);
    std::vector<float> out;
    // Fills the buffers with ones so that a render that left them untouched would not pass as
    // silence.
    fillChannelBuffers(1.0f);
    renderGlue(BMachineBase::kBeatMachine, 256, out);
    EXPECT_EQ(voice->fadeState, BVoice::kFadeFinished);
    EXPECT_EQ(out, std::vector<float>(256, 0.0f));
}

TEST_F(BeatMachineTest, EmptySlotsInAnEndlessLoopWriteSilenceInsteadOfHanging)
{
    // Slices 4 .. 7 have no nominal length, or a negative one.
    BSliceEntry* e = table.list.entries();
    const float at = e[4].value;
    // Only the values change, not the positions. The differences between neighbours become 0,
    // -100, -100 and 0 for slices 4 to 7, so a pass of the loop advances the output by nothing.
    e[5].value = at;
    e[6].value = at - 100.0f;
    e[7].value = at - 200.0f;
    e[8].value = at - 200.0f;
    setLoop(4, 4, 0);
    const std::vector<float> out = play(6 * kSliceFrames);
    EXPECT_FLOAT_EQ(out[3 * kSliceFrames + 10], levelOf(3));
    EXPECT_EQ(out[5 * kSliceFrames], 0.0f);
    EXPECT_EQ(slice.finished, 0);
}

TEST_F(BeatMachineTest, AListWithoutASliceIsNotReady)
{
    EXPECT_TRUE(slice.isReady());
    voice->sourceModeCopy = &slice;
    EXPECT_EQ(voiceSourceMode(*voice), &slice);
    // A slice needs two markers, its start and the next one, so a list of one marker holds no
    // slice, just like an empty list.
    for (int32_t markers : {1, 0}) {
        ASSERT_EQ(table.list.resizeList(markers, kSampleFrames), 0);
        EXPECT_FALSE(slice.isReady()) << markers;
        // The voice then plays its sample plainly.
        EXPECT_EQ(voiceSourceMode(*voice), nullptr);
    }
    slice.sourceData = nullptr;
    EXPECT_FALSE(slice.isReady());
}

TEST_F(BeatMachineTest, TheEnginesAuditionSliceIsPreparedAgainAfterARateChange)
{
    BSlice& audition = engine->auditionSlice;
    EXPECT_EQ(audition.sampleRate, 44100.0f);
    EXPECT_EQ(audition.sliceAttack, 32);
    EXPECT_EQ(audition.sliceRelease, 600);
    audition.sourceData = &table;
    attach(audition);
    std::vector<float> out;
    renderGlue(BMachineBase::kBeatMachine, 3 * kSliceFrames, out);
    // Three full slots move the index away from 0, so the reset checked after the rate change
    // cannot pass by chance.
    ASSERT_EQ(audition.sliceIndex, 3);
    engine->setSampleRate(96000.0);
    EXPECT_EQ(audition.sampleRate, 96000.0f);
    EXPECT_EQ(audition.sliceIndex, 0);
    EXPECT_EQ(audition.enterPending, 1);
    voice->sourceModeCopy = nullptr;
}

TEST_F(BeatMachineTest, RendersWithoutAllocating)
{
    slice.sliceAttack = 64;
    slice.sliceRelease = 300;
    setLoop(2, 3, 0);
    // One factor for each frame of a 1,024-frame block.
    std::vector<float> pitch(1024, 1.25f);
    struct Path {
        const char* name;
        float constant;
        bool perFrame;
    };
    for (const Path p : {Path{"unity", 1.0f, false}, Path{"pitched", 0.8f, false}, Path{"modulated", 1.0f, true}}) {
        SCOPED_TRACE(p.name);
        attach(slice);
        context.constantPitch = p.constant;
        context.constantPitchValid = p.constant != 1.0f ? 1 : 0;
        context.pitchPerFrame = p.perFrame ? pitch.data() : nullptr;
        context.pitchPerFrameValid = p.perFrame ? 1 : 0;
        int64_t allocations = 0;
        for (int32_t block = 0; block < 40; ++block) {
            // Created inside the loop, around the render alone, so the vectors the test itself
            // builds are not counted.
            zt::CountAllocations counter;
            renderSliceMachineVoice(*engine, context, *voice, 1024);
            allocations += counter.count();
        }
        EXPECT_EQ(allocations, 0);
        // The endless loop must still sound in the last of the 40 blocks; otherwise the zero count
        // could come from a voice that had stopped rendering.
        EXPECT_GT(voicestest::rms(std::vector<float>(channel(0), channel(0) + 1024), 0, 1024), 0.0);
        // The thread's constant pitch factor is part of the read rate.
        EXPECT_FLOAT_EQ(voice->pitchRatio, p.constant);
    }
}

} // namespace

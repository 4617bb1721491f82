// The engine's own block neighbours through the real block render: the
// preview voice, the editor keyboard's events, the mute fades, the
// reference tone and the metronome click.

#include "block_render_harness.h"

#include "engine/settings/preferences.h"
#include "engine/midi/engine_events.h"
#include "engine/midi/engine_request_table.h"
#include "engine/render/engine_block_neighbours.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

namespace {

using namespace blockrendertest;

// Runs a one-thread engine through the block harness and checks what the preview voice, editor
// keyboard, mute fades, reference tone and metronome leave behind in the voice pool, the event
// list and the host buffers. Some tests render whole blocks, while others call a single step such
// as updatePreview or drainKeyboardQueue so that its effect can be seen alone. Requests go in as
// plain state (a run state, a posted key, a mute flag), the next block or step consumes them, and
// the test then reads the resulting voice or node. Preferences are process-wide, so the fixture
// saves them before a test and restores them afterwards. Rendered tests place the transport by
// frame number, which keeps beat positions exact.
class BlockNeighboursTest : public BlockRenderHarness {
protected:
    void SetUp() override
    {
        BlockRenderHarness::SetUp();
        // The whole struct is copied, so a test may change any preference without restoring it
        // itself.
        saved = gPreferences;
        makeEngine(1);
        // A fatal failure here skips the test body, but TearDown still runs, so TearDown must cope
        // with a partly built fixture.
        ASSERT_TRUE(engine->resizeBlockBufferRing(8));
    }
    void TearDown() override
    {
        // The harness's sample is not the pool's: the preview zone only
        // borrowed it.
        if (engine)
            engine->previewZone.sample = nullptr;
        gPreferences = saved;
        BlockRenderHarness::TearDown();
    }

    // Renders `total` frames in blocks of `block`, the transport advancing
    // from quarter 0 at `bpm` while `playing`; host channel 0 collected.
    std::vector<float> renderFrames(int32_t total, int32_t block)
    {
        std::vector<float> collected;
        for (int32_t done = 0; done < total; done += block) {
            // The last block is cut to what is left: 48,000 frames in blocks of 1,024 end with one
            // of 896.
            const int32_t n = std::min(block, total - done);
            renderAt(done, n);
            collected.insert(collected.end(), host[0].begin(), host[0].begin() + n);
        }
        return collected;
    }
    // One block of `n` frames at frame `done` of a transport playing from
    // quarter 0 at 120 bpm (24,000 frames a beat: 10 ticks a frame).
    void renderAt(int32_t done, int32_t n)
    {
        // A block's end is computed like the next block's start, so consecutive blocks meet
        // without a gap or overlap. Frame 24,000 gives 240,000 ticks, exactly one beat.
        engine->currentClockInfo.start = QV::AB::BeatTickTime(0, int64_t(done) * 10);
        engine->currentClockInfo.end = QV::AB::BeatTickTime(0, int64_t(done + n) * 10);
        engine->currentClockInfo.frames = uint32_t(n);
        engine->currentClockInfo.framesPerBeat = 24'000.0;
        render(n);
    }

    Preferences saved;
};

// ---------------------------------------------------------------------------
// Editor keyboard

TEST_F(BlockNeighboursTest, KeyboardEntriesBecomeMidiInputEvents)
{
    // The first four fields are posted to the keyboard table; the last three are the MIDI message
    // expected from them. The kind is the status byte without a channel, because channels run to
    // 63 and travel in their own field.
    struct Case {
        int32_t channel, code, value, target;
        int32_t kind, data1, data2;
    };
    // A value above 0 is a note-on; 0 or a negative value is a note-off whose release velocity is
    // the magnitude, so -64 gives 0x80 with 64. Pitch bend is shifted by 8192 and split into 7-bit
    // halves, low half first: 0 becomes 8192 = 64 × 128, hence 0 and 64, while 8191 becomes 16383,
    // hence 127 and 127.
    const Case cases[] = {
        {0, 60, 100, -1, 0x90, 60, 100},
        {1, 60, 0, -1, 0x80, 60, 0},
        {2, 61, -64, 130, 0x80, 61, 64},
        {3, GuiMidiEvent::kPitchBend, 0, -1, 0xE0, 0, 64},
        {3, GuiMidiEvent::kPitchBend, -8192, -1, 0xE0, 0, 0},
        {3, GuiMidiEvent::kPitchBend, 8191, -1, 0xE0, 127, 127},
        {63, GuiMidiEvent::kModulationWheel, 5, -1, 0xB0, 1, 5},
        {4, GuiMidiEvent::kProgramChange, 7, 5, 0xC0, 7, 0},
    };
    gPreferences.midiOutMode = 1;
    for (const Case& c : cases)
        ASSERT_TRUE(engine->guiMidiEvents.post(c.channel, c.code, c.value, c.target));
    // Dropped: a channel outside 0 .. 63, an unknown code.
    ASSERT_TRUE(engine->guiMidiEvents.post(64, 60, 100, -1));
    // The post itself succeeds for both bad entries; they are discarded only when the block drains
    // the table. Their entries must therefore be freed as well, which the loop at the end checks.
    ASSERT_TRUE(engine->guiMidiEvents.post(0, 131, 1, -1));
    render(64);

    // The list is walked from its head in the order of the posts, so this also checks that the
    // keyboard's order is kept.
    const BEngineEvent* node = engine->engineEvents.midiInput.inUseHead();
    for (const Case& c : cases) {
        ASSERT_NE(node, nullptr) << "code " << c.code;
        EXPECT_EQ(node->channel, c.channel);
        EXPECT_EQ(node->kind, c.kind) << "code " << c.code << " value " << c.value;
        EXPECT_EQ(node->data1, c.data1) << "code " << c.code << " value " << c.value;
        EXPECT_EQ(node->data2, c.data2) << "code " << c.code << " value " << c.value;
        EXPECT_EQ(node->address, c.target);
        EXPECT_EQ(node->echo, 1);
        EXPECT_GT(node->serial, 0);
        node = node->tail.next;
    }
    EXPECT_EQ(node, nullptr) << "the out-of-range channel and the unknown code queue nothing";
    // A key of -1 marks a free entry. An entry left taken after a drop would be lost to later
    // keys.
    for (int32_t i = 0; i < BGuiMidiEventTable::kEntries; ++i)
        EXPECT_EQ(engine->guiMidiEvents.entry(i).key.load(), -1) << "entry " << i << " freed";
}

TEST_F(BlockNeighboursTest, FullEventPoolDropsAndFreesTheEntry)
{
    gPreferences.midiOutMode = 0;
    int32_t taken = 0;
    // Takes events until the pool returns null. They all sit on the midiInput list, so an
    // unchanged count after the drain shows that no node was added for the posted key.
    while (engine->newScheduledMidiEvent())
        ++taken;
    ASSERT_GT(taken, 0);
    ASSERT_TRUE(engine->guiMidiEvents.post(0, 60, 100, -1));
    // Only the drain is called, not a whole block, so the count below reflects this one step.
    engine->drainKeyboardQueue();
    EXPECT_EQ(engine->engineEvents.midiInput.inUseCount(), taken);
    EXPECT_EQ(engine->guiMidiEvents.entry(0).key.load(), -1);
}

// ---------------------------------------------------------------------------
// Mute fades

TEST_F(BlockNeighboursTest, MutingFadesTheSlotsVoicesWithinTenMilliseconds)
{
    BBank& rack = engine->rack();
    rack.slot(1)->setKind(BProgramContainer::kSingle);
    BVoice& muted = addVoice(1.0f);
    // An address is the slot number times 128 plus an offset: 131 lies in slot 1 and 256 in slot
    // 2. The offset of 3 shows that the mute covers the slot's range and not just its first
    // address.
    muted.address = 128 + 3;
    muted.playedFrames = 100;
    BVoice& other = addVoice(1.0f);
    other.address = 2 * 128;
    other.playedFrames = 100;

    rack.mute[1] = true;
    rack.updateSlotMuteStates();
    // The flag hands the change to the audio side: updateSlotMuteStates raises it, and the next
    // block starts the fades and clears it.
    ASSERT_TRUE(rack.muteChanged.load());
    render(32);
    EXPECT_FALSE(rack.muteChanged.load()) << "cleared after one pass";
    EXPECT_EQ(muted.fadeState, BVoice::kFadingOut);
    EXPECT_EQ(muted.fadeKillAtEnd, 1);
    EXPECT_FLOAT_EQ(muted.fadeTime, 10.0f);
    EXPECT_EQ(other.fadeState, BVoice::kFadeNone) << "slot 2 is not muted";

    // The fade reaches 0 within 10 ms (480 frames) plus one 32-frame block.
    float gain[1024];
    int32_t silentAt = -1;
    // The fade is stepped by hand in 32-frame blocks. The loop covers 544 frames, one block more
    // than the 512 allowed, so a slightly late fade fails with its actual length instead of as
    // never silent.
    for (int32_t f = 0; f < 480 + 64 && silentAt < 0; f += 32) {
        const bool fading = muted.renderFade(kRate, 32, gain);
        if (!fading || gain[31] <= 0.0f || muted.fadeState == BVoice::kFadeFinished)
            silentAt = f + 32;
    }
    ASSERT_GE(silentAt, 0);
    EXPECT_LE(silentAt, 480 + 32);

    // Unmuting brings nothing back.
    BVoice& later = addVoice(1.0f);
    // This voice joins after the muted pass, so the unmuting block is the only one that can touch
    // it. Address 128 is the first of slot 1.
    later.address = 128;
    rack.mute[1] = false;
    rack.updateSlotMuteStates();
    render(32);
    EXPECT_EQ(later.fadeState, BVoice::kFadeNone);
    EXPECT_FALSE(rack.muteChanged.load());
}

// ---------------------------------------------------------------------------
// Preview voice

TEST_F(BlockNeighboursTest, PreviewStartsOnlyWithAReadySample)
{
    BPreviewRequest& p = engine->previewRequest;
    engine->previewZone.sample = sample;
    p.startFrame = 100;
    // The end is given relative to the sample's last frame: 4096 + (3000 - 4096) = 3000, which the
    // voice's endFrame must show.
    p.endOffset = 3000 - 4096;
    engine->previewGain = 0.5f;
    p.output = 0;

    // Clears only the in-memory bit and leaves the sample's other flags as they were.
    sample->flags.fetch_and(~BSample::kAudioInMemory);
    engine->previewRunState = BPreviewRequest::kStartNow;
    engine->updatePreview();
    EXPECT_EQ(engine->previewRunState.load(), BPreviewRequest::kIdle) << "a loading sample is dropped, not delayed";
    EXPECT_EQ(engine->voicePool.inUseCount(), 0);

    sample->flags.fetch_or(BSample::kAudioInMemory);
    // The dropped request left the state idle, so the preview has to be asked for again once the
    // sample is ready.
    engine->previewRunState = BPreviewRequest::kStartNow;
    engine->updatePreview();
    ASSERT_EQ(engine->previewRunState.load(), BPreviewRequest::kPlaying);
    BVoice* v = engine->voicePool.inUseHead();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->isPreview, 1);
    EXPECT_EQ(v->sample, sample);
    EXPECT_EQ(v->startFrame, 100);
    EXPECT_EQ(v->endFrame, 3000);
    EXPECT_EQ(v->playStart, 100);
    EXPECT_FLOAT_EQ(v->gain, 0.5f);
    EXPECT_EQ(v->startDelay, 0);
    EXPECT_EQ(v->bufferChannels, 1);
    EXPECT_NE(v->blockBuffers[0][0], nullptr);
    EXPECT_NE(v->blockBuffers[0][1], nullptr);
    EXPECT_EQ(v->stream.owner, v);
}

TEST_F(BlockNeighboursTest, PreviewFramesBeyondTheSampleAreClamped)
{
    BPreviewRequest& p = engine->previewRequest;
    engine->previewZone.sample = sample;
    // A start past the end is pulled back to 4 frames before it, 4096 - 4 = 4092, so the voice
    // still has something to play. An end offset of 0 means the sample's own end.
    p.startFrame = 10'000;
    p.endOffset = 0;
    engine->previewRunState = BPreviewRequest::kStartNow;
    engine->updatePreview();
    ASSERT_EQ(engine->previewRunState.load(), BPreviewRequest::kPlaying);
    const BVoice* v = engine->voicePool.inUseHead();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->startFrame, 4096 - 4);
    EXPECT_EQ(v->endFrame, 4096);
}

TEST_F(BlockNeighboursTest, PreviewOnTheNextBeatWaitsForIt)
{
    gPreferences.masterTempo = 120'000;
    engine->transportPlaying = 1;
    // Tick 60,000 of a 240,000-tick beat leaves 0.75 of the beat to wait. At 120 bpm a beat lasts
    // 0.5 s, so the delay is 0.75 × 0.5 × 48,000 = 18,000 frames.
    engine->currentClockInfo.start = QV::AB::BeatTickTime(3, 60'000);
    engine->previewZone.sample = sample;
    engine->previewRunState = BPreviewRequest::kStartOnBeat;
    engine->updatePreview();
    // The state is already playing while the voice still waits: the voice exists at once and
    // carries the delay itself.
    ASSERT_EQ(engine->previewRunState.load(), BPreviewRequest::kPlaying);
    const BVoice* v = engine->voicePool.inUseHead();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->startDelay, int32_t(0.75 * 0.5 * double(kRate)));
    EXPECT_EQ(v->delayedStart, 1);
    // The loop plays through the preview's beat machine.
    EXPECT_EQ(v->sourceModeCopy, &engine->auditionSlice);
    EXPECT_EQ(v->auditionMode, 1);
}

TEST_F(BlockNeighboursTest, PreviewLoopItemsMoveTheStartIntoTheLoop)
{
    BLoop loops[kLoopsPerZone];
    loops[1].mode = BLoop::kModeUntilEnd;
    loops[1].loopStart = loops[1].workingStart = 1000;
    loops[1].loopLength = loops[1].workingLength = 500;
    loops[2].mode = BLoop::kModeUntilEnd;
    loops[2].loopStart = loops[2].workingStart = 5000; // past the sample's end
    loops[2].loopLength = loops[2].workingLength = 500;
    struct Case {
        const BLoop* loops;
        int32_t index;
        int32_t currentLoop, start;
        const BLoop* voiceLoops;
    };
    // The index is where the search for a playable loop begins. Loop 1 moves the start from 100 to
    // 1000; loop 2 starts at 5000 and is held at 4092. With nothing playable from 3 on, the start
    // stays at 100 but the voice keeps the loop list, whereas a request index of kNoLoop gives the
    // voice no list at all.
    const Case cases[] = {
        {loops, 1, 1, 1000, loops},
        {loops, 2, 2, 4096 - 4, loops}, // held 4 frames before the sample's end
        {loops, 3, VoiceStreamState::kNoLoop, 100, loops}, // no playable loop from 3 on
        {nullptr, 1, VoiceStreamState::kNoLoop, 100, nullptr},
        {loops, BPreviewRequest::kNoLoop, VoiceStreamState::kNoLoop, 100, nullptr},
    };
    BPreviewRequest& p = engine->previewRequest;
    engine->previewZone.sample = sample;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        p.startFrame = 100;
        p.loops = c.loops;
        p.loopIndex = c.index;
        engine->previewRunState = BPreviewRequest::kStartNow;
        engine->updatePreview();
        ASSERT_EQ(engine->previewRunState.load(), BPreviewRequest::kPlaying);
        BVoice* v = engine->voicePool.inUseHead();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->stream.currentLoop, c.currentLoop);
        EXPECT_EQ(v->playStart, c.start);
        EXPECT_EQ(v->stream.position.frame, c.start);
        EXPECT_EQ(v->loops, c.voiceLoops);
        EXPECT_EQ(v->sourceModeCopy, nullptr) << "a start-now preview plays the sample itself";
        // Each case frees its voice, so the head of the in-use list is the next case's own
        // preview.
        engine->freeVoice(*v);
        EXPECT_EQ(engine->previewRunState.load(), BPreviewRequest::kFinished)
            << "the preview ends when its voice is freed";
    }
}

TEST_F(BlockNeighboursTest, FreeingThePreviewVoiceWhileStoppingFinishesThePreview)
{
    engine->previewZone.sample = sample;
    engine->previewRunState = BPreviewRequest::kStartNow;
    engine->updatePreview();
    BVoice* v = engine->voicePool.inUseHead();
    ASSERT_NE(v, nullptr);
    // The stop is requested but updatePreview is not called, so no fade has begun. Freeing the
    // voice must finish the preview on its own.
    engine->previewRunState = BPreviewRequest::kStop;
    BVoice& other = addVoice(1.0f);
    other.isAudition = 1; // an audition voice that is not the preview
    engine->freeVoice(other);
    EXPECT_EQ(engine->previewRunState.load(), BPreviewRequest::kStop);
    engine->freeVoice(*v);
    EXPECT_EQ(engine->previewRunState.load(), BPreviewRequest::kFinished);
}

TEST_F(BlockNeighboursTest, PreviewStopFadesTheFirstPreviewVoiceOnly)
{
    engine->previewZone.sample = sample;
    engine->previewRunState = BPreviewRequest::kStartNow;
    engine->updatePreview();
    BVoice* first = engine->voicePool.inUseHead();
    ASSERT_NE(first, nullptr);
    first->playedFrames = 64;
    // A second request while one plays adds another voice behind the first instead of replacing
    // it.
    engine->previewRunState = BPreviewRequest::kStartNow;
    engine->updatePreview();
    BVoice* second = first->tail.next;
    ASSERT_NE(second, nullptr);

    engine->previewRunState = BPreviewRequest::kStop;
    engine->updatePreview();
    EXPECT_EQ(first->fadeState, BVoice::kFadingOut);
    EXPECT_FLOAT_EQ(first->fadeTime, 10.0f);
    EXPECT_EQ(first->fadeKillAtEnd, 1);
    EXPECT_EQ(second->fadeState, BVoice::kFadeNone) << "only the first preview voice is looked at";

    // An already fading voice is left alone.
    first->fadeTime = 3.0f;
    // The 3 ms set above serves as a marker: restarting the fade would put 10 ms back.
    engine->updatePreview();
    EXPECT_FLOAT_EQ(first->fadeTime, 3.0f);
}

TEST_F(BlockNeighboursTest, ThePlayingPreviewTellsItsPositionUntilItsVoiceEnds)
{
    engine->previewZone.sample = sample;
    engine->previewRequest.startFrame = 100;
    engine->previewRequest.endOffset = 0;
    EXPECT_EQ(engine->previewPlayPosition(), -1);
    engine->previewRunState = BPreviewRequest::kStartNow;
    render(256);
    ASSERT_EQ(engine->previewRunState.load(), BPreviewRequest::kPlaying);
    EXPECT_EQ(engine->previewPlayPosition(), -1) << "the voice starts in this block";
    BVoice* v = engine->voicePool.inUseHead();
    ASSERT_NE(v, nullptr);
    // This harness's voices do not read their samples: the reader's
    // position is set as a block's reading would leave it.
    for (const int32_t at : {100, 2750}) {
        // The position shows up with the following block, so each value is set first and then one
        // block is rendered.
        v->stream.position.frame = at;
        render(256);
        EXPECT_EQ(engine->previewPlayPosition(), at);
    }
    engine->previewRunState = BPreviewRequest::kStop;
    render(256);
    EXPECT_EQ(engine->previewPlayPosition(), 2750) << "still sounding while it fades out";
    engine->freeVoice(*v);
    render(256);
    EXPECT_EQ(engine->previewPlayPosition(), -1) << "no preview voice, no cursor";
}

// ---------------------------------------------------------------------------
// Reference tone and metronome

TEST_F(BlockNeighboursTest, ReferenceToneSoundsItsNoteAtItsVolume)
{
    // Note 81 lies twelve semitones above 69, the 440 Hz A, so the tone is expected at 880 Hz.
    gPreferences.refTone = 81;
    gPreferences.masterTune = 1.0f; // stored 2000
    engine->referenceToneOn = 1;
    engine->referenceToneRestart = 1;
    engine->referenceToneVolume = 0.25f; // stored 2400
    const std::vector<float> out = renderFrames(int32_t(kRate), 1024);
    zt::TempDir dir;
    {
        // The inner scope closes the stream, so the samples are on disk before Python opens the
        // file.
        std::ofstream f(dir / "tone.f32", std::ios::binary);
        f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size() * sizeof(float)));
    }
    // Padding to eight times the length gives bins of 48,000 / 384,000 = 0.125 Hz, and a parabola
    // through the three bins around the peak refines it further. The level is taken from the last
    // 4,800 frames, 100 ms in which the tone has long settled and passes through about 88 periods.
    const std::vector<double> r = voicestest::pythonNumbers(
        "import numpy as np\n"
        "x = np.fromfile('" + (dir / "tone.f32").string() + "', dtype=np.float32).astype(np.float64)\n"
        "n = len(x) * 8\n"
        "s = np.abs(np.fft.rfft(x * np.hanning(len(x)), n))\n"
        "k = int(np.argmax(s))\n"
        "a, b, c = s[k - 1], s[k], s[k + 1]\n"
        "k = k + 0.5 * (a - c) / (a - 2 * b + c)\n"
        "print(k * 48000.0 / n, np.max(np.abs(x[-4800:])))\n");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0], 880.0, 1.0);
    // The expected peak is 0.25 × 0.24975 = 0.0624, within one percent.
    EXPECT_NEAR(r[1], 0.25 * 0.24975, 0.25 * 0.24975 * 0.01);
}

TEST_F(BlockNeighboursTest, MetronomeClicksOnEveryBeat)
{
    engine->metronomeOn = 1;
    engine->metronomeVolume = 0.25f;
    engine->transportPlaying = 1;
    const int32_t total = int32_t(kRate) * 5 / 2;
    // A beat is 24,000 frames, so with blocks of 1,000 every beat falls exactly on a block's edge,
    // the case where rounding could move a click into the neighbouring block.
    const int32_t block = 1000;
    // The click start frames of 2.5 s at 120 bpm, and each block's state.
    const std::vector<double> beats = voicestest::pythonNumbers(
        "for k in range(0, 5):\n    print(k * 60.0 / 120.0 * 48000.0)\n");
    ASSERT_EQ(beats.size(), 5u);

    std::vector<float> out;
    std::vector<float> coefficientAfterClick;
    std::vector<float> envelopeAfterClick;
    // The GUI's beat indicator: a block with a click lets it read "on" for
    // the blink count's ticks, then off until the next click.
    std::vector<int32_t> litBlocks;
    int32_t blinkTicks = 0;
    for (int32_t done = 0; done < total; done += block) {
        renderAt(done, block);
        int32_t ticks = 0;
        // Taking the blink until it reads off empties it for the next block. The bound lets the
        // count go one past the expected number, so a blink that never ends fails the check below
        // instead of hanging.
        while (engine->takeBeatBlink() && ticks <= BEngine::kBeatBlinkTicks)
            ++ticks;
        if (ticks > 0)
            litBlocks.push_back(done);
        blinkTicks = std::max(blinkTicks, ticks);
        out.insert(out.end(), host[0].begin(), host[0].begin() + block);
        for (double b : beats)
            if (b >= done && b < done + block) {
                // Read in the click's own block, before a later click can replace the oscillator's
                // state.
                coefficientAfterClick.push_back(engine->toneMetronome.clickCoefficient);
                // The envelope falls by this step each frame, so adding the step times the frames
                // since the beat recovers its starting level. For the beat at 24,000 that is 1,000
                // steps.
                const float step = engine->toneMetronome.envelopeStep;
                // Back to the envelope at the click's start.
                envelopeAfterClick.push_back(engine->toneMetronome.envelope +
                                             step * float(done + block - int32_t(b)));
            }
    }
    // Clicks start where the output leaves silence (x = 0 at the start
    // frame, so the first audible frame follows it) and are silent again
    // within 80 ms.
    std::vector<int32_t> starts;
    std::vector<int32_t> lengths;
    for (int32_t i = 0; i < int32_t(out.size()); ++i) {
        if (out[size_t(i)] == 0.0f)
            continue;
        const int32_t start = i - 1;
        int32_t last = i;
        // A sine can touch exactly 0 inside a click, so only 100 silent frames in a row end it.
        // Without that allowance one click could be counted as several.
        while (i < int32_t(out.size()) && (out[size_t(i)] != 0.0f || i - last < 100)) {
            if (out[size_t(i)] != 0.0f)
                last = i;
            ++i;
        }
        starts.push_back(start);
        lengths.push_back(last - start);
    }
    // Every beat's block lights it, and only a beat's block or the one
    // just before (a beat on a block's edge may start in either).
    EXPECT_EQ(blinkTicks, BEngine::kBeatBlinkTicks);
    for (double b : beats)
        EXPECT_TRUE(std::any_of(litBlocks.begin(), litBlocks.end(), [&](int32_t at) { return b >= at && b < at + block; }))
            << "beat at " << b;
    // The window is two blocks wide: for the beat at 24,000 the blocks at 23,000 and 24,000 both
    // pass.
    for (int32_t at : litBlocks)
        EXPECT_TRUE(std::any_of(beats.begin(), beats.end(), [&](double b) { return b >= at && b < at + 2 * block; }))
            << "block at " << at;
    // The first click's gain still rises from 0: every beat is seen.
    ASSERT_EQ(starts.size(), beats.size());
    for (size_t k = 0; k < beats.size(); ++k) {
        EXPECT_EQ(starts[k], int32_t(beats[k])) << "beat " << k;
        EXPECT_LE(lengths[k], int32_t(kRate * 0.08f) + 1) << "beat " << k;
    }
    ASSERT_EQ(coefficientAfterClick.size(), beats.size());
    // An oscillator at frequency f has the coefficient 2 × sin(π f / 48000): about 0.0768 for the
    // downbeat's 586.5 Hz and 0.0576 for 440 Hz, far further apart than the tolerance of 2e-5.
    const float downbeat = float(2.0 * std::sin(M_PI * 586.5 / 48000.0));
    const float normal = float(2.0 * std::sin(M_PI * 440.0 / 48000.0));
    for (size_t k = 0; k < beats.size(); ++k) {
        // Four beats make a bar, so beats 0 and 4 are the higher, full-level clicks and 1 to 3
        // start at 0.37.
        const bool isDownbeat = k % 4 == 0;
        EXPECT_NEAR(coefficientAfterClick[k], isDownbeat ? downbeat : normal, 2e-5f) << "beat " << k;
        EXPECT_NEAR(envelopeAfterClick[k], isDownbeat ? 1.0f : 0.37f, 1e-3f) << "beat " << k;
    }
}

TEST_F(BlockNeighboursTest, ToneAndClickAddToVoicesAndNeverAllocate)
{
    engine->referenceToneOn = 1;
    engine->referenceToneVolume = 0.25f;
    engine->metronomeOn = 1;
    engine->metronomeVolume = 0.25f;
    engine->transportPlaying = 1;
    addVoice(0.5f);
    // Sixteen blocks let anything that is set up on first use allocate before the counting begins.
    for (int32_t done = 0; done < 4096; done += 256) // warm up
        renderAt(done, 256);
    int64_t allocations = 0;
    {
        zt::CountAllocations counter;
        // The run starts again at frame 0 and goes past 24,000, so a downbeat click and a normal
        // click both start while allocations are counted.
        for (int32_t done = 0; done < 24'000 + 4096; done += 256)
            renderAt(done, 256);
        // Read before the counter's scope ends, and checked only outside it, so the test macros'
        // own allocations do not count.
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    // The voice's signal is still there beneath the tone: added, not
    // overwritten.
    double sum = 0.0;
    // The last block starts at frame 27,904, after the click from 24,000 has ended within its
    // 3,840 frames, so only voice and tone remain. Even at its peak of about 0.0624 the tone could
    // pull the mean no lower than about 0.44, while a tone that replaced the voice would average
    // near 0.
    for (int32_t i = 0; i < 256; ++i)
        sum += host[0][size_t(i)];
    EXPECT_GT(sum / 256.0, 0.4) << "the voice's signal of 0.5 stays beneath the tone";
}

} // namespace

// The engine block render: silence while locked, the lock fade, the voice
// stage on one and several render threads, delayed starts, overload
// killing, the strip and master gains, the real-time floating-point mode
// for the block only, and no allocation on the audio path.
#include "block_render_harness.h"

#include "allocation_counter.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine_lock.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/voices/tests/python_oracle.h"
#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <xmmintrin.h>

using namespace blockrendertest;

namespace {

class EngineBlockRenderTest : public BlockRenderHarness {};

// The strip or master ramp g += (t - g) × c + 1e-28 in float32, applied to a
// signal, as numpy computes it.
std::vector<double> pythonRamp(float from, float target, double c, const std::vector<float>& signal)
{
    std::ostringstream script;
    script.precision(9);
    script << "import numpy as np\n"
           << "g = np.float32(" << from << "); t = np.float32(" << target << ")\n"
           << "c = np.float32(" << c << "); e = np.float32(1e-28)\n"
           << "x = [";
    for (float s : signal)
        script << s << ",";
    script << "]\n"
           << "for s in x:\n"
           << "    print(repr(float(np.float32(s) * g)))\n"
           << "    g = np.float32(g + np.float32(np.float32(t - g) * c) + e)\n"
           << "print(repr(float(g)))\n";
    return voicestest::pythonNumbers(script.str());
}

} // namespace

TEST_F(EngineBlockRenderTest, LockedEngineZeroesExactlyTheConnectedHostFrames)
{
    makeEngine(1);
    addVoice(0.5f);
    BBank& rack = engine->rack();
    for (int32_t c = 0; c < BBank::kChannels; ++c)
        rack.outputs.physOutMapping[c] = 128; // not connected
    rack.outputs.physOutMapping[0] = 3;
    rack.outputs.physOutMapping[1] = 9;
    rack.outputs.physOutMapping[2] = 11; // a null host buffer
    pointers[11] = nullptr;
    engine->lockEngine(false);
    ASSERT_TRUE(engine->jobQueue().isLocked());

    render(64, 100);

    for (int32_t h = 0; h < 128; ++h)
        for (int32_t i = 0; i < 300; ++i) {
            const bool zeroed = (h == 3 || h == 9) && i >= 100 && i < 164;
            ASSERT_EQ(out(h, i), zeroed ? 0.0f : kSentinel) << "host " << h << " frame " << i;
        }
    EXPECT_EQ(log->renders[0].load(), 0) << "nothing else runs";
    EXPECT_EQ(engine->renderFrameCount, 0);
    engine->unlockEngine();
}

// A loader fills a rack slot under the slot's lock while the audio thread
// goes on rendering: the lock is taken by the handshake with that thread,
// and from then on the render reads nothing of the slot, not even what it
// holds (ThreadSanitizer watches the slot's fields), until it is unlocked.
TEST_F(EngineBlockRenderTest, ASlotChangedUnderItsLockIsNotReadByTheRender)
{
    makeEngine(1);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            engine->framesRendered = 0;
            if (engine->jobQueue().beginProcess() && engine->beginRenderBlock(pointers.data(), 2, 64))
                RenderEngineBlock(*engine, pointers.data(), 64, false);
            engine->endRenderBlock(pointers.data(), 2, 64);
            engine->jobQueue().runQueued();
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() < 2)
        std::this_thread::yield();
    BProgramContainer& slot = *engine->rack().slot(0);
    for (int32_t round = 0; round < 40; ++round) {
        const int64_t before = blocks.load();
        {
            EngineLock lock(*engine, 0);
            EXPECT_GT(slot.lock.count.load(), 0);
            // What a commit changes: the kind and the list of programs (no
            // program behind the number: the slot never plays).
            slot.setKind(round % 2 ? BProgramContainer::kEmpty : BProgramContainer::kSingle);
            if (round % 2)
                slot.programList.clear();
            else
                slot.programList.push_back(int16_t(round));
        }
        while (blocks.load() < before + 2)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();
    EXPECT_EQ(slot.lock.count.load(), 0);
    EXPECT_EQ(slot.kind(), BProgramContainer::kEmpty);
    slot.programList.clear();
}

// The locked render counts no callbacks. A slot lock taken under the whole
// engine's lock (an output preset's refresh of the instruments) must take
// the slot at once, not wait the two seconds of a stopped device and then
// take the running device for a stopped one.
TEST_F(EngineBlockRenderTest, ASlotLockUnderTheEngineLockTakesTheSlotAtOnce)
{
    makeEngine(1);
    enginetest::FastClock clock;
    ScopedClock useClock(clock);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            render(64);
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() < 2)
        std::this_thread::yield();
    ASSERT_TRUE(engine->audioRunning());
    BProgramContainer& slot = *engine->rack().slot(3);
    {
        EngineLock whole(*engine, -1);
        const int64_t before = clock.nowMicros();
        {
            EngineLock one(*engine, 3);
            EXPECT_EQ(slot.lock.count.load(), 1);
        }
        EXPECT_LT(clock.nowMicros() - before, 100'000) << "waited for a block the locked render never counts";
        EXPECT_TRUE(engine->audioRunning());
    }
    const int64_t after = blocks.load();
    while (blocks.load() < after + 2)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(slot.lock.count.load(), 0);
    EXPECT_EQ(engine->lockCount(), 0);
}

// The program applies the device's rate from its main thread while the
// device renders: the rate changes between blocks, never inside one, and is
// in place when the call returns (ThreadSanitizer watches the hand-over).
TEST_F(EngineBlockRenderTest, ASampleRateChangeLandsBetweenBlocks)
{
    makeEngine(1);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::atomic<int64_t> changedInside{0};
    std::thread audio([&] {
        while (!stop.load()) {
            engine->framesRendered = 0;
            const float rate = engine->sampleRate;
            if (engine->jobQueue().beginProcess() && engine->beginRenderBlock(pointers.data(), 2, 64))
                RenderEngineBlock(*engine, pointers.data(), 64, false);
            engine->endRenderBlock(pointers.data(), 2, 64);
            if (engine->sampleRate != rate)
                changedInside.fetch_add(1);
            engine->jobQueue().runQueued();
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() < 2)
        std::this_thread::yield();
    for (int32_t round = 0; round < 10; ++round) {
        const double rate = round % 2 ? 44'100.0 : 96'000.0;
        engine->setSampleRate(rate);
        EXPECT_EQ(engine->sampleRate, float(rate)) << round;
        EXPECT_FLOAT_EQ(engine->msPerSample, float(1000.0 / rate)) << round;
    }
    stop = true;
    audio.join();
    EXPECT_EQ(changedInside.load(), 0);
}

TEST_F(EngineBlockRenderTest, LockFadeIsOneRampAndTheNextBlocksAreSilentAndStill)
{
    makeEngine(1);
    addVoice(1.0f);
    constexpr int32_t kFrames = 256;
    render(kFrames);
    ASSERT_NEAR(out(0, 10), voiceSignal(*engine->voicePool.inUseHead(), 10), 1e-6);

    std::thread locker([this] { engine->lockEngine(false); });
    // Render as the audio thread until the lock has taken the engine.
    std::vector<std::vector<float>> blocks;
    std::vector<int64_t> framesBefore;
    std::vector<uint32_t> clocksBefore;
    for (int32_t n = 0; n < 20'000 && !engine->jobQueue().isLocked(); ++n) {
        for (auto& b : host)
            std::fill(b.begin(), b.end(), kSentinel);
        framesBefore.push_back(engine->renderFrameCount);
        clocksBefore.push_back(engine->threadClocks[0].frameClock);
        render(kFrames);
        blocks.push_back(host[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    locker.join();
    ASSERT_EQ(engine->lockState(), BEngine::kLockSilent);

    // The faded block: the voice times 1 - n / frames.
    size_t faded = blocks.size();
    for (size_t b = 0; b < blocks.size(); ++b)
        if (blocks[b][kFrames - 1] != kSentinel && blocks[b][kFrames - 1] < 0.5f * blocks[b][1]) {
            faded = b;
            break;
        }
    ASSERT_LT(faded, blocks.size());
    const BVoice& voice = *engine->voicePool.inUseHead();
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_NEAR(blocks[faded][size_t(i)], voiceSignal(voice, i) * (1.0f - float(i) / kFrames), 1e-6) << i;

    // Every later block: silent, clocks and totals still.
    const int64_t frames = engine->renderFrameCount;
    const uint32_t clock = engine->threadClocks[0].frameClock;
    const float load = engine->auxLoad[1][0];
    render(kFrames);
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_EQ(out(0, i), 0.0f);
    EXPECT_EQ(engine->renderFrameCount, frames);
    EXPECT_EQ(engine->threadClocks[0].frameClock, clock);
    EXPECT_EQ(engine->auxLoad[1][0], load);
    engine->unlockEngine();
}

TEST_F(EngineBlockRenderTest, LargestBlockIs1024AndFillsTheWholeSubBlock)
{
    makeEngine(1);
    const BVoice& v = addVoice(0.25f);
    render(1024, 1000);
    EXPECT_EQ(engine->maxBlockFrames, 1024);
    for (int32_t i = 0; i < 1024; ++i)
        ASSERT_NEAR(out(1, 1000 + i), voiceSignal(v, i), 1e-6);
    EXPECT_EQ(out(1, 999), kSentinel);
    EXPECT_EQ(out(1, 2024), kSentinel);
    // Host buffers no channel reached are zeroed over the sub-block only.
    EXPECT_EQ(out(100, 1000), 0.0f);
    EXPECT_EQ(out(100, 2024), kSentinel);
    render(512);
    EXPECT_EQ(engine->maxBlockFrames, 1024);
    EXPECT_EQ(engine->renderFrameCount, 1536);
}

TEST_F(EngineBlockRenderTest, VoicesShareRenderThreadsFromEightAndMixLikeOneThread)
{
    constexpr int32_t kFrames = 128;
    auto renderVoices = [&](int32_t threads, int32_t voices) {
        makeEngine(threads);
        for (int32_t v = 0; v < voices; ++v)
            addVoice(0.01f * float(v + 1));
        render(kFrames);
        return std::vector<float>(host[0].begin(), host[0].begin() + kFrames);
    };

    const std::vector<float> oneThread = renderVoices(1, 8);

    // 7 voices on 16 threads: all on the audio thread, nobody woken.
    renderVoices(16, 7);
    for (int32_t v = 0; v < 7; ++v) {
        EXPECT_EQ(log->renders[size_t(v)].load(), 1);
        EXPECT_EQ(log->thread[size_t(v)].load(), 0);
    }
    EXPECT_EQ(engine->auxCommand.load(), 0);

    // 8 voices: one auxiliary thread woken; each voice rendered once.
    const std::vector<float> shared = renderVoices(16, 8);
    EXPECT_EQ(engine->auxCommand.load(), BEngine::kAuxRenderVoices);
    for (int32_t v = 0; v < 8; ++v) {
        EXPECT_EQ(log->renders[size_t(v)].load(), 1) << v;
        EXPECT_LE(log->thread[size_t(v)].load(), 1) << v;
    }
    // Threads add their strips in any order: equal within 1e-6 of the
    // mix's size (a 64-voice mix of about 20 is one float step apart).
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_NEAR(shared[size_t(i)], oneThread[size_t(i)], 1e-6 * std::max(1.0f, std::fabs(oneThread[size_t(i)])))
            << i;

    // Many voices over many threads: still each once, same mix.
    const std::vector<float> many1 = renderVoices(1, 64);
    const std::vector<float> many16 = renderVoices(16, 64);
    std::set<int32_t> used;
    for (int32_t v = 0; v < 64; ++v) {
        EXPECT_EQ(log->renders[size_t(v)].load(), 1) << v;
        used.insert(log->thread[size_t(v)].load());
    }
    EXPECT_LE(*used.rbegin(), 15);
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_NEAR(many16[size_t(i)], many1[size_t(i)], 1e-6 * std::max(1.0f, std::fabs(many1[size_t(i)]))) << i;
}

// The order voices render in decides the order of every strip's sums, so
// the output's bits: on the audio thread alone the voice gathered last
// renders first, as the work stack gives them, whether or not the engine
// has threads it leaves asleep, and no voice is left on the stack after.
TEST_F(EngineBlockRenderTest, OnTheAudioThreadAloneTheLastGatheredVoiceRendersFirst)
{
    static std::vector<int32_t> order;
    order.reserve(16);
    auto recording = [](BEngine& engine, BVoice& v, int32_t thread, uint8_t& firstWriter) noexcept {
        order.push_back(v.tail.index);
        fakeVoiceRender(engine, v, thread, firstWriter);
    };
    for (const int32_t threads : {1, 16}) {
        makeEngine(threads);
        engine->blockRender.renderVoice = recording;
        std::vector<int32_t> expected;
        for (int32_t v = 0; v < 7; ++v) {
            BVoice& voice = addVoice(0.1f * float(v + 1));
            // A delayed voice is not gathered.
            voice.delayedStart = v == 2 ? 1 : 0;
            voice.startDelay = v == 2 ? 4096 : 0;
            if (v != 2)
                expected.insert(expected.begin(), voice.tail.index);
        }
        for (int32_t block = 0; block < 2; ++block) {
            order.clear();
            render(64);
            EXPECT_EQ(order, expected) << threads << " threads, block " << block;
            EXPECT_EQ(engine->blockRender.workStack.pop(), nullptr) << threads;
        }
    }
    order.clear();
}

TEST_F(EngineBlockRenderTest, SelectorRendersOnlyMatchingVoicesOnTheAudioThread)
{
    makeEngine(16);
    for (int32_t v = 0; v < 12; ++v) {
        BVoice& voice = addVoice(0.1f);
        voice.address = 5;
        voice.groupIndex = v % 2;
    }
    engine->blockRender.selectorAddress = 5;
    engine->blockRender.selectorGroup = 1;
    render(64);
    for (int32_t v = 0; v < 12; ++v) {
        EXPECT_EQ(log->renders[size_t(v)].load(), v % 2) << v;
        if (v % 2) {
            EXPECT_EQ(log->thread[size_t(v)].load(), 0);
        }
    }
    EXPECT_EQ(engine->blockRender.selectedVoiceSeen, 1);
    // Nothing after the voice stage: the host buffers are not touched.
    EXPECT_EQ(out(0, 0), kSentinel);
}

TEST_F(EngineBlockRenderTest, DelayedStartEqualToTheBlockStartsNextBlockAtOffsetZero)
{
    makeEngine(1);
    BVoice& v = addVoice(0.5f);
    v.delayedStart = 1;
    v.startDelay = 256;
    render(256);
    EXPECT_EQ(log->renders[0].load(), 0);
    EXPECT_EQ(v.startDelay, 0);
    EXPECT_EQ(v.delayedStart, 1);
    v.stream.startOffset = 77; // the start must set it
    render(256);
    EXPECT_EQ(log->renders[0].load(), 1);
    EXPECT_EQ(log->offset[0], 0);
    EXPECT_EQ(v.delayedStart, 0);

    // A countdown inside the block is the voice's offset into it.
    BVoice& w = addVoice(0.5f);
    w.delayedStart = 1;
    w.startDelay = 300;
    render(256);
    render(256);
    EXPECT_EQ(log->offset[size_t(w.tail.index)], 44);
}

// Overload killing with the measured times set by the test: 1,000-frame
// blocks at 48 kHz give t = 1000 × (1000 / 48000) × 0.93 = 19.375 ms; with
// no other time h = t, p = 1, and mode 1 allows l = 0.9 h = 17.4375 ms.
TEST_F(EngineBlockRenderTest, OverloadKillingFollowsModeWarmUpAndTheCountFormula)
{
    struct Case {
        const char* name;
        int32_t mode;
        double voiceMsPerFrame;
        double otherMsPerFrame;
        int32_t warmUp;
        int32_t killed;
    };
    const Case cases[] = {
        {"mode 0 never kills", 0, 1.0, 0.0, 7'500, 0},
        {"warming up", 1, 1.0, 0.0, 6'400, 0},
        // B = 34.875: k = (34.875 - 17.4375) / 3.4875 + 0.5 = 5.5 -> 5.
        {"mode 1", 1, 0.034875, 0.0, 7'500, 5},
        // Mode 3: l = 19.375 × (1 - 0.4) = 11.625; B = 23.25: k = 11.625 / 2.325 + 0.5 = 5.5 -> 5.
        {"mode 3", 3, 0.02325, 0.0, 7'500, 5},
        // Within the budget.
        {"no overload", 1, 0.017, 0.0, 7'500, 0},
        // Nothing measured for the voices while the allowance is negative.
        {"B = 0, l < 0", 2, 0.0, 1.0, 7'500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine(1);
        BManualClock clock(1'000'000);
        ScopedClock scoped(clock);
        for (int32_t v = 0; v < 10; ++v)
            addVoice(0.01f, 0, 10 - v);
        BBlockRenderState& state = engine->blockRender;
        state.killMode = c.mode;
        state.warmUpFrames = c.warmUp;
        state.voiceMsPerFrame = c.voiceMsPerFrame;
        state.otherMsPerFrame = c.otherMsPerFrame;
        render(1000);
        int32_t killed = 0;
        for (BVoice* v = engine->voicePool.inUseHead(); v; v = v->tail.next)
            if (v->killed) {
                ++killed;
                EXPECT_EQ(v->fadeState, BVoice::kFadingOut);
                EXPECT_EQ(v->fadeTime, 10.0f);
                EXPECT_EQ(v->fadeRampLeft, -1);
                EXPECT_LT(v->tail.index, c.killed) << "the oldest go first";
            }
        EXPECT_EQ(killed, c.killed);
        EXPECT_EQ(engine->statistics.voicesKilledCpu, c.killed);
    }
}

TEST_F(EngineBlockRenderTest, OverloadWarmUpCountsOnlyBlocksWithVoices)
{
    makeEngine(1);
    BBlockRenderState& state = engine->blockRender;
    state.killMode = 1;
    render(1024);
    EXPECT_EQ(state.warmUpFrames, 0);
    addVoice(0.1f);
    for (int32_t n = 0; n < 8; ++n)
        render(1024);
    EXPECT_EQ(state.warmUpFrames, 7'500);
}

TEST_F(EngineBlockRenderTest, OverloadKillerPrefersTheEarlierOfEqualAgesAndSparesPendingStarts)
{
    makeEngine(1);
    auto killOne = [&] {
        BBlockRenderState& state = engine->blockRender;
        state.killMode = 1;
        state.warmUpFrames = 7'500;
        state.otherMsPerFrame = 0.0;
        // Three voices, B = 21.5 and l = 17.4375: k = 4.0625 / 7.1667 + 0.5 -> 1.
        state.voiceMsPerFrame = 0.0215;
        render(1000);
    };
    BVoice& a = addVoice(0.1f, 0, 5);
    BVoice& b = addVoice(0.1f, 0, 5);
    BVoice& c = addVoice(0.1f, 0, 2);
    killOne();
    EXPECT_EQ(a.killed, 1);
    EXPECT_EQ(b.killed, 0);
    EXPECT_EQ(c.killed, 0);

    makeEngine(1);
    BVoice& pending = addVoice(0.1f, 0, 9);
    pending.startedFlag = 1;
    BVoice& younger = addVoice(0.1f, 0, 3);
    addVoice(0.1f, 0, 1);
    killOne();
    EXPECT_EQ(pending.killed, 0);
    EXPECT_EQ(younger.killed, 1);
}

TEST_F(EngineBlockRenderTest, StripAndMasterGainsFollowTheReferenceRamp)
{
    constexpr int32_t kFrames = 200;
    makeEngine(1);
    const BVoice& v = addVoice(0.5f);
    std::vector<float> signal;
    for (int32_t i = 0; i < kFrames; ++i)
        signal.push_back(voiceSignal(v, i));
    OutputPartition& strip = engine->rack().outputs.strips[0];

    // Strip ramp, c = 1/1800.
    strip.currentVolume = 1.0f;
    strip.volume = 0.25f;
    render(kFrames);
    const std::vector<double> stripRef = pythonRamp(1.0f, 0.25f, 1.0 / 1800.0, signal);
    ASSERT_EQ(stripRef.size(), size_t(kFrames + 1));
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_NEAR(out(0, i), stripRef[size_t(i)], 1e-6) << i;
    EXPECT_NEAR(strip.currentVolume, stripRef.back(), 1e-7);

    // 0.05 % off: the target as a constant, the stored gain unchanged.
    strip.currentVolume = 1.0f;
    strip.volume = 0.9995f;
    render(kFrames);
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_FLOAT_EQ(out(1, i), signal[size_t(i)] * 0.9995f) << i;
    EXPECT_EQ(strip.currentVolume, 1.0f);

    // Master ramp from 1 to 0.5 on every written host buffer.
    strip.currentVolume = strip.volume = 1.0f;
    BBank& rack = engine->rack();
    rack.currentMasterVolume = 1.0f;
    rack.masterVolume = 0.5f;
    render(kFrames);
    const std::vector<double> masterRef = pythonRamp(1.0f, 0.5f, 1.0 / 1800.0, signal);
    ASSERT_EQ(masterRef.size(), size_t(kFrames + 1));
    for (int32_t h : {0, 1})
        for (int32_t i = 0; i < kFrames; ++i)
            ASSERT_NEAR(out(h, i), masterRef[size_t(i)], 1e-6) << h << " " << i;
    EXPECT_NEAR(rack.currentMasterVolume, masterRef.back(), 1e-7);

    // A master target within 0.001 of 1 applies no gain at all.
    rack.currentMasterVolume = 0.2f;
    rack.masterVolume = 1.0009f;
    render(kFrames);
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_EQ(out(0, i), signal[size_t(i)]) << i;
    EXPECT_EQ(rack.currentMasterVolume, 0.2f);
}

TEST_F(EngineBlockRenderTest, UnmarkedStripTakesItsTargetAndSilentHostsAreZeroed)
{
    makeEngine(1);
    OutputPartition& strip = engine->rack().outputs.strips[1];
    strip.currentVolume = 0.1f;
    strip.volume = 0.8f;
    render(64);
    EXPECT_EQ(strip.currentVolume, 0.8f);
    for (int32_t h : {0, 2, 127})
        for (int32_t i = 0; i < 64; ++i)
            ASSERT_EQ(out(h, i), 0.0f);
}

// The host copy looks only at the channels of the strips the block walked:
// the last strip's channels still reach the host buffers they are mapped to,
// anywhere in the 128, and a channel past the strips reaches none.
TEST_F(EngineBlockRenderTest, TheLastStripsChannelsReachTheirMappedHostsAndNoChannelPastTheStrips)
{
    makeEngine(1);
    BBank& rack = engine->rack();
    rack.outputs.physOutMapping[0] = 40;
    rack.outputs.physOutMapping[8] = 100; // strip 4, the last: channels 8 and 9
    rack.outputs.physOutMapping[9] = 127;
    rack.outputs.physOutMapping[10] = 3;  // past the strips
    const BVoice& front = addVoice(0.5f, 0);
    const BVoice& last = addVoice(0.25f, 4);

    for (int32_t block = 0; block < 2; ++block) {
        render(64);
        for (int32_t h = 0; h < 128; ++h)
            for (int32_t i = 0; i < 64; ++i) {
                float expected = 0.0f;
                if (h == 40 || h == 1)
                    expected = voiceSignal(front, i);
                else if (h == 100 || h == 127)
                    expected = voiceSignal(last, i);
                ASSERT_EQ(out(h, i), expected) << "block " << block << " host " << h << " frame " << i;
            }
    }
}

TEST_F(EngineBlockRenderTest, AudioPathAllocatesNothingOverSixtyFourVoices)
{
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        makeEngine(threads);
        engine->blockRender.renderVoice = nullptr; // the engine's own voice render
        for (int32_t v = 0; v < 64; ++v)
            addVoice(0.01f, v % 2 ? 0 : 1);
        engine->rack().masterVolume = 0.5f;
        engine->blockRender.killMode = 2;
        engine->blockRender.cpuMetering = 1;
        render(1024); // first touch of every buffer
        int64_t allocations = 0;
        {
            zt::CountAllocations count;
            engine->framesRendered = 0;
            RenderEngineBlock(*engine, pointers.data(), 1024, true);
            allocations = count.count();
        }
        EXPECT_EQ(allocations, 0);
    }
}

// The voices render with flush-to-zero and denormals-are-zero; the thread
// that called the render (an offline render, a test) gets its own mode back.
std::atomic<uint32_t> gVoiceMxcsr{0};

void mxcsrRecordingRender(BEngine& engine, BVoice& v, int32_t thread, uint8_t& firstWriter) noexcept
{
    gVoiceMxcsr.store(_mm_getcsr());
    fakeVoiceRender(engine, v, thread, firstWriter);
}

TEST_F(EngineBlockRenderTest, VoicesRenderInTheRealTimeModeAndTheCallerKeepsItsOwn)
{
    makeEngine(1);
    engine->blockRender.renderVoice = &mxcsrRecordingRender;
    addVoice(0.5f);
    const uint32_t callerMxcsr = _mm_getcsr();
    uint16_t callerX87 = 0;
    __asm__ volatile("fnstcw %0" : "=m"(callerX87));
    // Rounding down, no flush-to-zero: what a caller may have set.
    _mm_setcsr(0x3F80);
    render(256);
    const uint32_t after = _mm_getcsr();
    uint16_t x87After = 0;
    __asm__ volatile("fnstcw %0" : "=m"(x87After));
    _mm_setcsr(callerMxcsr);
    EXPECT_EQ(gVoiceMxcsr.load() & ~0x3Fu, 0x9FC0u) << "status flags aside";
    EXPECT_EQ(after & ~0x3Fu, 0x3F80u);
    EXPECT_EQ(x87After, callerX87);
}

TEST_F(EngineBlockRenderTest, ParameterDefaultTakesDescribedTagsOnly)
{
    const float before294 = BParDescriptorTable[294].defaultValue;
    const float before0 = BParDescriptorTable[0].defaultValue;
    const int32_t saved = gPreferences.defaultVolume;
    gPreferences.defaultVolume = 1200;
    SetDefaultVolumeFromPreferences();
    EXPECT_FLOAT_EQ(BParDescriptorTable[294].defaultValue, 0.25f);
    SetParameterDefault(0, 3.0f);
    SetParameterDefault(364, 3.0f);
    EXPECT_EQ(BParDescriptorTable[0].defaultValue, before0);
    SetParameterDefault(294, before294);
    gPreferences.defaultVolume = saved;
    EXPECT_EQ(BParDescriptorTable[294].defaultValue, before294);
}

TEST_F(EngineBlockRenderTest, ResetGivesTheIdleRecordAndKeepsTheListLinks)
{
    makeEngine(1);
    BVoice& a = addVoice(0.3f);
    BVoice& b = addVoice(0.3f);
    b.key = 64;
    b.done = 1;
    b.age = 9;
    b.freeAtNextBlock = 1;
    b.volumeRamp.valid = 1;
    b.reset();
    EXPECT_EQ(b.key, -1);
    EXPECT_EQ(b.velocity, -1);
    EXPECT_EQ(b.address, -1);
    EXPECT_EQ(b.groupIndex, -1);
    EXPECT_EQ(b.zoneIndex, -1);
    EXPECT_EQ(b.outputIndex, -1);
    EXPECT_EQ(b.playbackKind, 8);
    EXPECT_EQ(b.sample, nullptr);
    EXPECT_EQ(b.gain, 1.0f);
    EXPECT_EQ(b.pan, 0.0f);
    EXPECT_EQ(b.fadeRampLeft, -1);
    EXPECT_EQ(b.done + b.age + b.freeAtNextBlock + b.volumeRamp.valid, 0);
    EXPECT_EQ(b.tail.prev, &a);
    EXPECT_EQ(engine->voicePool.inUseTail(), &b);
}

// While the render switch is active (the instrument's block start copies it
// from setRenderSwitch), an overload that would kill five voices (the "mode
// 1" case above) kills none; once it is off again the killer acts.
TEST_F(EngineBlockRenderTest, TheRenderSwitchSkipsOverloadKilling)
{
    for (const uint8_t active : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(int(active));
        makeEngine(1);
        BManualClock clock(1'000'000);
        ScopedClock scoped(clock);
        for (int32_t v = 0; v < 10; ++v)
            addVoice(0.01f, 0, 10 - v);
        BBlockRenderState& state = engine->blockRender;
        state.killMode = 1;
        state.warmUpFrames = 7'500;
        state.voiceMsPerFrame = 0.034875;
        state.otherMsPerFrame = 0.0;
        engine->renderSwitchActive = active;
        render(1000);
        EXPECT_EQ(engine->statistics.voicesKilledCpu, active ? 0 : 5);
    }
}

namespace {

// An engine clock that moves by `step` microseconds at every reading, so a
// block takes as long as the test says.
class SteppingRenderClock final : public BClock {
public:
    explicit SteppingRenderClock(int64_t step) noexcept : step_(step) {}
    int64_t nowMicros() const noexcept override { return now_.fetch_add(step_, std::memory_order_relaxed); }
    void sleepMicros(int64_t micros) noexcept override { now_.fetch_add(micros, std::memory_order_relaxed); }
    bool waitFor(QV::GP::Event& event, int64_t micros) noexcept override { return waits_.waitFor(event, micros); }

private:
    BManualClock waits_;
    mutable std::atomic<int64_t> now_{1'000'000'000};
    int64_t step_;
};

} // namespace

// The header's render-overload mark: a block that takes longer than its
// frames play sets the flag the status display takes; a quick block and an
// offline render (the render switch) do not.
TEST_F(EngineBlockRenderTest, ABlockOverItsTimeBudgetSetsTheRenderOverloadFlag)
{
    struct Case {
        const char* what;
        int64_t stepMicros;
        uint8_t renderSwitch;
        bool flagged;
    } cases[] = {
        {"no time passes", 0, 0, false},
        {"each reading 50 ms later", 50'000, 0, true},
        {"the same during an offline render", 50'000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeEngine(1);
        addVoice(0.1f);
        SteppingRenderClock clock(c.stepMicros);
        ScopedClock scoped(clock);
        engine->renderSwitchActive = c.renderSwitch;
        engine->takeRenderOverloadFlag();
        render(512);
        EXPECT_EQ(engine->takeRenderOverloadFlag(), c.flagged);
        EXPECT_FALSE(engine->takeRenderOverloadFlag());
    }
}

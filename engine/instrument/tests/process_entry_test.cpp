// The processing entry driven by the headless harness: sub-blocks and their
// transport positions, event timing, re-entry, the job queue's order and
// the audio path's allocations.
#include "engine/instrument/process_entry.h"

#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "process_harness.h"

#include "testsupport/allocation_counter.h"
#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using processtest::ProcessHarness;
using QV::AB::BeatTickTime;
using QV::AB::ClockInfo;

class ProcessEntry : public ProcessHarness {};

TEST_F(ProcessEntry, HostBlocksSplitIntoEqualSubBlocksEachFrameRenderedOnce)
{
    struct Case {
        uint32_t frames;
        std::vector<int32_t> lengths;
    };
    const Case cases[] = {
        {64, {64}},
        {1024, {1024}},
        {1025, {513, 512}},
        {3000, {1000, 1000, 1000}},
        {2049, {683, 683, 683}},
        {4096, {1024, 1024, 1024, 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        render.clear();
        processBlock(c.frames);
        const auto renders = render.of('r');
        const auto starts = render.of('s');
        ASSERT_EQ(renders.size(), c.lengths.size());
        ASSERT_EQ(starts.size(), c.lengths.size());
        int32_t offset = 0;
        for (size_t i = 0; i < renders.size(); ++i) {
            EXPECT_EQ(renders[i].frames, c.lengths[i]);
            EXPECT_EQ(starts[i].frames, c.lengths[i]);
            EXPECT_EQ(renders[i].offset, offset) << "each sub-block starts where the last ended";
            offset += renders[i].frames;
        }
        EXPECT_EQ(offset, int32_t(c.frames));
        EXPECT_EQ(instrument->subBlockCount, int32_t(c.lengths.size()));
        EXPECT_EQ(instrument->statistics.processBufferFrames, int32_t(c.frames))
            << "the engine view shows the host's block, not a sub-block";
        // The ramp shows every frame of every channel written exactly once.
        for (uint32_t f = 0; f < c.frames; f += 1 + f / 7) {
            EXPECT_EQ(output(0, 0, f), float(f + 1));
            EXPECT_EQ(output(0, 1, f), float(f + 1));
            EXPECT_EQ(output(1, 0, f), float(f + 1));
        }
        EXPECT_EQ(output(0, 0, c.frames - 1), float(c.frames));
        // Start of block, then per sub-block: start, dispatch, render; then end.
        EXPECT_EQ(render.calls[0].what, 'c');
        EXPECT_EQ(render.calls[size_t(render.count - 1)].what, 'e');
        for (size_t i = 1; i + 1 < size_t(render.count); i += 3) {
            EXPECT_EQ(render.calls[i].what, 's');
            EXPECT_EQ(render.calls[i + 1].what, 'd');
            EXPECT_EQ(render.calls[i + 2].what, 'r');
        }
    }
}

TEST_F(ProcessEntry, MaskedChannelsAndInactiveBlocksAreSkippedButKeepTheNumbering)
{
    // Three blocks: stereo, an inactive stereo block, mono. The mono block's
    // channel is output 4 of the render's list even though block 2 is off.
    auto block = std::make_unique<QV::AB::AudioBlock>();
    block->allocate(2, kMaxFrames);
    instrument->outputs.blocks.insert(instrument->outputs.blocks.begin() + 1, std::move(block));
    instrument->outputs.blocks[1]->allSilent = true;
    instrument->outputs.blocks[0]->setChannelSilent(1, true);

    std::vector<int32_t> seen;
    struct Probe final : BEngineBlockServices {
        std::vector<int32_t>* seen;
        void midiInput(BEngine&, uint8_t, uint8_t, uint8_t, int32_t, int32_t) noexcept override {}
        void flushPendingControllers(BEngine&) noexcept override {}
        void beginSubBlock(BEngine&, int32_t) noexcept override {}
        void dispatchEngineEvents(BEngine&) noexcept override {}
        void renderEngineBlock(BEngine&, float* const* buffers, int32_t, bool) noexcept override
        {
            for (int32_t c = 0; c < kMaxChannels; ++c)
                if (buffers[c])
                    seen->push_back(c);
        }
        void endBlock(BEngine&) noexcept override {}
    } probe;
    probe.seen = &seen;
    instrument->setBlockServices(&probe);
    processBlock(128);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(instrument->outputs.blocks[0]->channelState[0].busy, 0) << "the use count is given back";
}

TEST_F(ProcessEntry, SubBlockPositionsFollowTheHostClock)
{
    // 120 bpm at 48 kHz: 24,000 frames per beat; sub-blocks of 1,000 frames
    // are 10,000 ticks each.
    clock.playing = true;
    processtest::setClockBlock(clock, 48000, 3000, 24000.0);
    processBlock(3000);
    const auto renders = render.of('r');
    ASSERT_EQ(renders.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const ClockInfo& c = renders[i].clock;
        EXPECT_EQ(c.start.beats, 2);
        EXPECT_EQ(c.start.ticks, 10000u * i);
        EXPECT_EQ(c.end.beats, 2);
        EXPECT_EQ(c.end.ticks, 10000u * (i + 1));
        EXPECT_EQ(c.frames, 1000u);
        EXPECT_DOUBLE_EQ(c.framesPerBeat, 24000.0);
    }

    // Sub-blocks ending on a beat: tick 0 of the next beat.
    render.clear();
    processtest::setClockBlock(clock, 0, 2048, 1024.0);
    processBlock(2048);
    const auto onBeat = render.of('r');
    ASSERT_EQ(onBeat.size(), 2u);
    EXPECT_EQ(onBeat[0].clock.end, BeatTickTime(1, 0));
    EXPECT_EQ(onBeat[1].clock.start, BeatTickTime(1, 0));
    EXPECT_EQ(onBeat[1].clock.end, BeatTickTime(2, 0));
}

TEST_F(ProcessEntry, WithoutTempoEverySubBlockKeepsOnePosition)
{
    clock.playing = false; // the clock reports no timing: a cleared record
    processBlock(3000);
    const auto renders = render.of('r');
    ASSERT_EQ(renders.size(), 3u);
    for (const auto& r : renders) {
        EXPECT_EQ(r.clock.start, r.clock.end);
        EXPECT_EQ(r.clock.start, BeatTickTime(0, 0));
        EXPECT_EQ(r.clock.framesPerBeat, 0.0);
    }
}

TEST(SubBlockClock, TicksRoundHalfToEvenWithCarryAndBorrow)
{
    struct Case {
        double previousEnd;
        uint32_t frames;
        double beatsPerFrame;
        BeatTickTime end;
    };
    // 1/256 and 3/256 of a beat are 937.5 and 2,812.5 ticks exactly.
    const Case cases[] = {
        {0.0, 1, 1.0 / 256, BeatTickTime(0, 938)},
        {0.0, 3, 1.0 / 256, BeatTickTime(0, 2812)},
        {0.0, 1, 1.0 - 1e-12, BeatTickTime(1, 0)},   // rounds up to 240,000: carried
        {-0.25, 1, 0.0, BeatTickTime(-1, 180000)},   // a negative fraction borrows
        {-1.0, 1, 0.5, BeatTickTime(-1, 120000)},
        {3.5, 2, 0.25, BeatTickTime(4, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previousEnd);
        ClockInfo previous;
        previous.end = processtest::beatPosition(c.previousEnd);
        const ClockInfo next = nextSubBlockClock(previous, c.frames, c.beatsPerFrame);
        EXPECT_EQ(next.start, previous.end);
        EXPECT_EQ(next.end, c.end) << next.end.beats << " " << next.end.ticks;
        EXPECT_EQ(next.frames, c.frames);
    }
}

TEST_F(ProcessEntry, MidiEventsGetPositionsInFractionsOfAFrameAndSystemMessagesAreDropped)
{
    queueMidi(10, 0x90, 60, 100);
    queueMidi(10, 0x90, 64, 100);
    queueMidi(10, 0xF8, 0, 0); // clock: dropped, and it does not take a position
    queueMidi(10, 0x80, 60, 0);
    queueMidi(11, 0xB0, 7, 90);
    queueMidi(12, 0xF0, 0, 0);
    processBlock(256);
    const auto midi = render.of('m');
    ASSERT_EQ(midi.size(), 4u);
    EXPECT_EQ(midi[0].position, 10 * 1024);
    EXPECT_EQ(midi[1].position, 10 * 1024 + 1);
    EXPECT_EQ(midi[2].position, 10 * 1024 + 2);
    EXPECT_EQ(midi[2].status, 0x80);
    EXPECT_EQ(midi[3].position, 11 * 1024);
    for (const auto& m : midi)
        EXPECT_LT(m.status, 0xF0);
}

TEST_F(ProcessEntry, ParameterEventsReachTheHostParameterInput)
{
    instrument->paramValues = static_cast<float*>(std::calloc(BInstrument::kHostParameters, sizeof(float)));
    ASSERT_NE(instrument->paramValues, nullptr);
    queueParameter(5, 17, 0.75f);
    queueParameter(6, 600, 0.5f); // beyond the host's parameters: ignored
    processBlock(64);
    EXPECT_EQ(instrument->paramValues[17], 0.75f);
    EXPECT_TRUE(instrument->takeHostParameterChange(17));
    EXPECT_FALSE(instrument->takeHostParameterChange(17)) << "taking the mark clears it";
}

TEST_F(ProcessEntry, ACallDuringACallOrBeforeARateTouchesNothing)
{
    int32_t innerRenders = -1;
    render.duringRender = [&] {
        const int32_t before = render.count;
        instrument->process();
        innerRenders = render.count - before;
    };
    processBlock(128);
    EXPECT_EQ(innerRenders, 0);
    EXPECT_EQ(output(0, 0, 127), 128.0f) << "the nested call wrote nothing";
    render.duringRender = nullptr;
    EXPECT_FALSE(instrument->inProcess.load()) << "the flag is cleared after the call";

    BInstrument fresh(host.get()); // no sample rate yet
    fresh.setBlockServices(&render);
    for (auto& b : instrument->outputs.blocks) {
        auto copy = std::make_unique<QV::AB::AudioBlock>();
        copy->allocate(b->channelCount, kMaxFrames);
        std::fill_n(copy->channels[0], kMaxFrames, 7.0f);
        copy->frames = 64;
        fresh.outputs.blocks.push_back(std::move(copy));
    }
    fresh.outputs.frames = 64;
    render.clear();
    fresh.process();
    EXPECT_EQ(render.count, 0);
    EXPECT_EQ(fresh.outputs.blocks[0]->channels[0][0], 7.0f);
    EXPECT_EQ(fresh.jobQueue().engineThreadId(), 0u) << "not even the job queue heard of the call";
}

TEST_F(ProcessEntry, AJobPostedDuringACallRunsAfterItsRender)
{
    host->running = true; // the host processes: jobs queue for the audio thread
    std::atomic<int32_t> order{0};
    std::atomic<int32_t> jobRanAt{-1};
    int32_t renderAt = -1;
    std::thread poster;
    render.duringRender = [&] {
        if (poster.joinable())
            return;
        EXPECT_TRUE(instrument->jobQueue().isEngineThread()) << "the job queue's process start came first";
        poster = std::thread([&] {
            instrument->jobQueue().runSync([&]() noexcept { jobRanAt = order.fetch_add(1); });
        });
        while (instrument->jobQueue().queuedCount() == 0)
            std::this_thread::yield();
        renderAt = order.fetch_add(1);
    };
    processBlock(64);
    poster.join();
    EXPECT_EQ(renderAt, 0);
    EXPECT_EQ(jobRanAt.load(), 1);
    render.duringRender = nullptr;
}

// A job posted while the audio thread is stalled inside its call (not
// stopped between calls) never runs beside the render: neither when the
// poster's wait runs out with the host still reporting processing, nor when
// the host reports processing stopped while that last call still renders.
// The poster keeps waiting, and the call runs the job at its end once it
// goes on.
TEST_F(ProcessEntry, AJobPostedDuringAStalledCallRunsAfterItsRenderNotBesideIt)
{
    BManualClock manual;
    ScopedClock useClock(manual);
    for (const bool hostProcessing : {true, false}) {
        SCOPED_TRACE(hostProcessing ? "the poster's wait runs out" : "the host reports processing stopped");
        std::atomic<bool> rendering{false}, goOn{false};
        std::atomic<uint32_t> audioThread{0}, ranOn{0};
        std::atomic<int32_t> runs{0};
        std::atomic<bool> ranBesideRender{false};
        render.duringRender = [&] {
            audioThread = currentSystemThreadId();
            rendering = true;
            while (!goOn.load())
                std::this_thread::yield();
            rendering = false;
        };
        host->running = true;
        std::thread device([&] { processBlock(64); });
        while (!rendering.load())
            std::this_thread::yield();
        host->running = hostProcessing;
        const int64_t posted = manual.nowMicros();
        std::thread poster([&] {
            instrument->jobQueue().runSync([&]() noexcept {
                ranBesideRender = rendering.load();
                ranOn = currentSystemThreadId();
                runs.fetch_add(1);
            });
        });
        // Past any time-out and several looks after it (or until the job ran).
        const int64_t until = posted + (hostProcessing ? SyncJobExecutor::kAudioWaitMicros : 0)
                              + 3 * SyncJobExecutor::kStalledCallPollMicros;
        while (runs.load() == 0 && manual.nowMicros() < until)
            std::this_thread::yield();
        EXPECT_EQ(runs.load(), 0) << "nothing ran while the call stalled";
        goOn = true;
        device.join();
        poster.join();
        EXPECT_EQ(runs.load(), 1);
        EXPECT_FALSE(ranBesideRender.load());
        EXPECT_EQ(ranOn.load(), audioThread.load()) << "the call ran it at its end";
        EXPECT_EQ(instrument->jobQueue().queuedCount(), 0);
        render.duringRender = nullptr;
    }
}

// The engine view's "Note Events used" and "Controller Events used": what
// the note pool and the controller queue hold when a block ends, counted
// anew by every block.
TEST_F(ProcessEntry, EachBlockCountsTheNoteAndControllerEventsItLeavesQueued)
{
    constexpr int32_t kNotes = 4;
    constexpr int32_t kControllers = 5;
    processBlock(64);
    EXPECT_EQ(instrument->eventQueueCount(kNotes), 0);
    EXPECT_EQ(instrument->eventQueueCount(kControllers), 0);
    BNoteRecord* notes[3] = {};
    for (BNoteRecord*& note : notes) {
        note = instrument->newNoteEvent();
        ASSERT_NE(note, nullptr);
    }
    for (int32_t i = 0; i < 2; ++i)
        ASSERT_NE(instrument->newControllerEvent(), nullptr);
    EXPECT_EQ(instrument->eventQueueCount(kNotes), 0) << "the figures are the last block's";
    processBlock(64);
    EXPECT_EQ(instrument->eventQueueCount(kNotes), 3);
    EXPECT_EQ(instrument->eventQueueCount(kControllers), 2);
    EXPECT_EQ(instrument->eventQueueCount(6), 0) << "no other queue is counted";
    instrument->returnNoteRecord(*notes[0]);
    processBlock(64);
    EXPECT_EQ(instrument->eventQueueCount(kNotes), 2);
}

// The engine's latency holds the host's buffer, as the last block brought
// it, besides the instruments' own latency.
TEST_F(ProcessEntry, TheLatencyHoldsTheHostsBuffer)
{
    EXPECT_EQ(instrument->latencyMs(), 0.0) << "no block yet";
    processBlock(480);
    EXPECT_DOUBLE_EQ(instrument->latencyMs(), 480.0 / double(kRate) * 1000.0);
    instrument->largestInstrumentLatency = 96;
    processBlock(2048);
    EXPECT_DOUBLE_EQ(instrument->latencyMs(), (2048.0 + 96.0) / double(kRate) * 1000.0)
        << "a block split for rendering counts whole";
}

// A thread that frees what voices read waits for the render pass a process
// call is; the call's whole render lies inside it, a call refused lies
// outside.
TEST_F(ProcessEntry, AProcessCallIsOneRenderPass)
{
    bool inPass = false;
    render.duringRender = [&] { inPass = instrument->renderPasses.passUnderWay(); };
    const uint32_t before = instrument->renderPasses.count();
    processBlock(64);
    EXPECT_TRUE(inPass) << "the render ran inside the pass";
    EXPECT_EQ(instrument->renderPasses.count(), before + 2);
    EXPECT_FALSE(instrument->renderPasses.passUnderWay());
    // Nested: refused before the pass begins.
    uint32_t inner = 0;
    render.duringRender = [&] {
        const uint32_t at = instrument->renderPasses.count();
        instrument->process();
        inner = instrument->renderPasses.count() - at;
    };
    processBlock(64);
    EXPECT_EQ(inner, 0u);
    render.duringRender = nullptr;
}

TEST_F(ProcessEntry, TheProcessPathAllocatesNothing)
{
    clock.playing = true;
    instrument->listeners.insert(0, 0, kListenerTimer, 480);
    instrument->listeners.insert(0, 1, kListenerBeatTimer, 4);
    instrument->paramValues = static_cast<float*>(std::calloc(BInstrument::kHostParameters, sizeof(float)));
    // A host assignment, so that the parameter event walks a slot's map.
    BProgram* program = instrument->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->automation.setCount(1), kHeapOk);
    program->automation.element(0)->adressMode = BAutomationObject::kModeHostParameter;
    program->automation.element(0)->adress = 3;
    program->automation.element(0)->parTag = 305;
    instrument->rebuildAutomationMaps(-1);
    for (uint32_t f = 0; f < 3000; f += 50)
        queueMidi(f, 0x90, uint8_t(f % 128), 100);
    queueParameter(100, 3, 0.5f);
    processtest::setClockBlock(clock, 0, 3000, 24000.0);
    fillOutputs(3000, 0.0f);
    for (auto& b : instrument->outputs.blocks)
        b->frames = 3000;
    instrument->outputs.frames = 3000;
    // The editor's requests become notification records at the block's end.
    instrument->requestInstrumentRefresh(0);
    instrument->requestTable.postScriptRequest(0, 0, 2, nullptr, false);
    const int32_t refreshBefore = instrument->eventPools.f.inUseCount();
    const int32_t scriptBefore = instrument->eventPools.e.inUseCount();
    int64_t allocations = -1;
    {
        zt::CountAllocations counter;
        instrument->process();
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(render.of('r').size(), 3u);
    EXPECT_EQ(render.of('m').size(), 60u);
    EXPECT_GT(listeners.count, 0);
    EXPECT_GT(program->automation.element(0)->lastHostWrite, 0) << "the parameter event reached the assignment";
    EXPECT_EQ(instrument->eventPools.f.inUseCount(), refreshBefore + 1) << "the refresh request";
    EXPECT_EQ(instrument->eventPools.e.inUseCount(), scriptBefore) << "the script request, delivered at once";
    EXPECT_FALSE(instrument->requestTable.isPublished(0)) << "its record is free again";
    EXPECT_FALSE(instrument->requestTable.isPublished(BEditorRequestTable::kRefreshSlot));
}

} // namespace

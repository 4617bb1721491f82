#pragma once
// A headless host for the instrument's process call: the silent host with
// output blocks of a chosen size, a clock whose positions a test sets per
// block, and recorders standing in for the render
// side and the script engine's listener queue. The recorders keep their log
// in fixed arrays, so that recording allocates nothing on the audio path.

#include "engine/instrument/instrument.h"
#include "engine/instrument/listener_pass.h"
#include "engine/instrument/process_entry.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/tests/fake_host.h"
#include "silent_host.h"

#include "varave/abcore/interface_base.h"
#include "varave/abcore/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace processtest {

// One call of the render side.
struct RenderCall {
    char what = 0; // 'm' MIDI, 'c' controllers, 's' sub-block, 'd' dispatch, 'r' render, 'e' end
    int32_t frames = 0;
    int32_t offset = 0; // engine.framesRendered at the call
    int32_t position = 0; // 'm': the event position in 1/1024 frames
    uint8_t status = 0;
    QV::AB::ClockInfo clock;
    bool engineThread = false; // the job queue sees the caller as its audio thread
};

// The render side as a recorder: each render call adds a ramp, frame index
// + 1, at its offset into every buffer, so a frame rendered twice or never
// shows in the result.
class RenderRecorder final : public BEngineBlockServices {
public:
    static constexpr int32_t kCapacity = 256;

    void midiInput(BEngine& engine, uint8_t status, uint8_t, uint8_t, int32_t, int32_t position) noexcept override
    {
        RenderCall c = make('m', engine, 0);
        c.position = position;
        c.status = status;
        add(c);
    }
    void flushPendingControllers(BEngine& engine) noexcept override { add(make('c', engine, 0)); }
    void beginSubBlock(BEngine& engine, int32_t frames) noexcept override { add(make('s', engine, frames)); }
    void dispatchEngineEvents(BEngine& engine) noexcept override { add(make('d', engine, 0)); }
    void renderEngineBlock(BEngine& engine, float* const* buffers, int32_t frames, bool) noexcept override
    {
        add(make('r', engine, frames));
        for (int32_t ch = 0; ch < kMaxChannels; ++ch)
            if (buffers[ch])
                for (int32_t i = 0; i < frames; ++i)
                    buffers[ch][engine.framesRendered + i] += float(engine.framesRendered + i + 1);
        if (duringRender)
            duringRender();
    }
    void endBlock(BEngine& engine) noexcept override { add(make('e', engine, 0)); }

    // The calls of one kind, in order.
    std::vector<RenderCall> of(char what) const
    {
        std::vector<RenderCall> out;
        for (int32_t i = 0; i < std::min(count, kCapacity); ++i)
            if (calls[size_t(i)].what == what)
                out.push_back(calls[size_t(i)]);
        return out;
    }
    void clear() noexcept { count = 0; }

    std::array<RenderCall, kCapacity> calls{};
    int32_t count = 0;
    // Runs inside each render call (re-entry and job tests).
    std::function<void()> duringRender;

private:
    static RenderCall make(char what, BEngine& engine, int32_t frames) noexcept
    {
        RenderCall c;
        c.what = what;
        c.frames = frames;
        c.offset = engine.framesRendered;
        c.clock = engine.currentClockInfo;
        c.engineThread = engine.jobQueue().isEngineThread();
        return c;
    }
    void add(const RenderCall& c) noexcept
    {
        if (count < kCapacity)
            calls[size_t(count)] = c;
        ++count;
    }
};

// The script engine's listener queue as a recorder; `full` refuses events as
// an exhausted event pool does.
class ListenerRecorder final : public BListenerEventSink {
public:
    static constexpr int32_t kCapacity = 256;

    bool queueListenerEvent(BEngine&, const BListenerEvent& event) noexcept override
    {
        if (full)
            return false;
        if (count < kCapacity)
            events[size_t(count)] = event;
        ++count;
        return true;
    }
    std::vector<BListenerEvent> taken() const
    {
        return std::vector<BListenerEvent>(events.begin(), events.begin() + std::min(count, kCapacity));
    }
    void clear() noexcept { count = 0; }

    std::array<BListenerEvent, kCapacity> events{};
    int32_t count = 0;
    bool full = false;
};

// The instrument on the harness host at 48 kHz, its output group one
// stereo block and one mono block of up to kMaxFrames frames.
class ProcessHarness : public enginetest::PoolsTest {
protected:
    static constexpr uint32_t kMaxFrames = 4096;
    static constexpr float kRate = 48000.0f;

    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        host = std::make_unique<SilentHost>();
        host->clock = &clock;
        instrument = std::make_unique<BInstrument>(host.get());
        instrument->setBlockServices(&render);
        instrument->setListenerEventSink(&listeners);
        instrument->setSampleRate(uint32_t(kRate));
        for (uint32_t channels : {2u, 1u}) {
            auto block = std::make_unique<QV::AB::AudioBlock>();
            block->allocate(channels, kMaxFrames);
            instrument->outputs.blocks.push_back(std::move(block));
        }
        instrument->outputs.capacity = kMaxFrames;
    }
    void TearDown() override
    {
        instrument.reset();
        host.reset();
        PoolsTest::TearDown();
    }

    // Zeroes `frames` frames of every output channel and runs one process call.
    void processBlock(uint32_t frames, float fill = 0.0f)
    {
        fillOutputs(frames, fill);
        instrument->outputs.frames = frames;
        for (auto& block : instrument->outputs.blocks)
            block->frames = frames;
        instrument->process();
        // The host empties its event list after each block.
        host->events.list().clear();
    }
    void fillOutputs(uint32_t frames, float value)
    {
        for (auto& block : instrument->outputs.blocks)
            for (uint32_t c = 0; c < block->channelCount; ++c)
                std::fill_n(block->channels[c], frames, value);
    }
    float output(size_t block, uint32_t channel, uint32_t frame) const
    {
        return instrument->outputs.blocks[block]->channels[channel][frame];
    }
    // A MIDI message for the next block, at `frame`.
    void queueMidi(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2)
    {
        QV::AB::EventNode* node = host->events.list().addMidiEvent(frame, 0);
        node->event.status = status;
        node->event.data1 = data1;
        node->event.data2 = data2;
    }
    void queueParameter(uint32_t frame, int32_t number, float value)
    {
        QV::AB::EventNode* node = host->events.list().addMidiEvent(frame, 0);
        node->event.kind = QV::AB::MidiEvent::kParameterChange;
        node->event.port = number;
        node->event.setParameterValue(value);
    }

    // Keeps what the test sets: playing, tempo, the block's start and end.
    enginetest::RecordingClock clock;
    RenderRecorder render;
    ListenerRecorder listeners;
    std::unique_ptr<SilentHost> host;
    std::unique_ptr<BInstrument> instrument;
};

} // namespace processtest

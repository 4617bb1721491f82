// The host's process call: events in, listener events, sub-blocks out.
#include "process_entry.h"

#include "engine/settings/preferences.h"
#include "instrument.h"
#include "listener_pass.h"
#include "varave/abcore/interface_base.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr int32_t kEntryPositionScale = 1024;
constexpr uint8_t kFirstSystemStatus = 0xF0;

// Clears the in-process flag however the call ends.
class InProcessMark {
public:
    explicit InProcessMark(std::atomic<bool>& flag) noexcept : flag_(flag) {}
    ~InProcessMark() { flag_.store(false, std::memory_order_release); }
    InProcessMark(const InProcessMark&) = delete;
    InProcessMark& operator=(const InProcessMark&) = delete;

private:
    std::atomic<bool>& flag_;
};

// Calls visit(block, channel, number) for every channel the host lets the
// render write: blocks in order with a running channel number that inactive
// blocks and blocks without buffers advance too, numbers below 128 only,
// channels the block's mask marks silent skipped.
template <class Visit>
void forEachOutputChannel(QV::AB::AudioBlockList& outputs, Visit&& visit) noexcept
{
    uint32_t number = 0;
    for (const auto& block : outputs.blocks) {
        if (!block)
            continue;
        const uint32_t first = number;
        number += block->channelCount;
        if (block->allSilent || !block->channels)
            continue;
        for (uint32_t c = 0; c < block->channelCount && first + c < BEngineBlockServices::kMaxChannels; ++c)
            if (!block->isChannelSilent(c))
                visit(*block, c, first + c);
    }
}

// The host's output channels in one flat list of up to 128, each counted as
// in use (its cached peak is void while the render writes it).
void collectOutputBuffers(QV::AB::AudioBlockList& outputs, float* (&buffers)[BEngineBlockServices::kMaxChannels]) noexcept
{
    std::fill(std::begin(buffers), std::end(buffers), nullptr);
    forEachOutputChannel(outputs, [&](QV::AB::AudioBlock& block, uint32_t c, uint32_t number) {
        ++block.channelState[c].busy;
        buffers[number] = block.channels[c];
    });
}

void releaseOutputBuffers(QV::AB::AudioBlockList& outputs) noexcept
{
    forEachOutputChannel(outputs, [](QV::AB::AudioBlock& block, uint32_t c, uint32_t) {
        QV::AB::ChannelState& state = block.channelState[c];
        if (state.busy > 0)
            --state.busy;
        state.peakValid = false;
    });
}

void clearOutputs(float* const* buffers, int32_t frames) noexcept
{
    for (int32_t c = 0; c < BEngineBlockServices::kMaxChannels; ++c)
        if (buffers[c])
            std::fill_n(buffers[c], frames, 0.0f);
}

} // namespace

int32_t subBlockLength(int32_t frames) noexcept
{
    if (frames <= kMaxSubBlockFrames)
        return frames;
    const int32_t parts = (frames + kMaxSubBlockFrames - 1) / kMaxSubBlockFrames;
    return std::min(kMaxSubBlockFrames, (frames + parts - 1) / parts);
}

QV::AB::ClockInfo nextSubBlockClock(const QV::AB::ClockInfo& previous, uint32_t frames, double beatsPerFrame) noexcept
{
    using QV::AB::BeatTickTime;
    QV::AB::ClockInfo info;
    info.start = previous.end;
    info.frames = frames;
    const double endBeats = double(frames) * beatsPerFrame + previous.end.beatsReal;
    const double whole = std::trunc(endBeats);
    // nearbyint rounds half to even in the default rounding mode.
    const double ticks = std::nearbyint((endBeats - whole) * double(BeatTickTime::kTicksPerBeat));
    info.end = BeatTickTime(int32_t(whole), int64_t(ticks));
    info.end.beatsReal = endBeats;
    const double beats = info.start.beatsTo(info.end);
    info.framesPerBeat = frames > 0 && beats > 0.0 ? double(frames) / beats : 0.0;
    return info;
}

void BInstrument::process()
{
    if (host) {
        const float load = host->blockLoad.load(std::memory_order_relaxed);
        if (load > peakLoad)
            peakLoad = load;
    }
    // Read before the block knows whether a job runs directly on another
    // thread (the rate's own, before the first block): that job writes the
    // rate the same way.
    if (std::atomic_ref<float>(sampleRate).load(std::memory_order_acquire) < 1.0f
        || inProcess.exchange(true, std::memory_order_acq_rel))
        return;
    InProcessMark mark(inProcess);
    // Inside the call until its queued jobs have run: a poster that does not
    // wait for this thread runs its job only while no call is under way.
    SyncJobExecutor::ProcessCall call(jobQueue());
    // Whatever the block reads of samples stays until the pass has ended.
    BRenderPasses::Scope pass(renderPasses);

    QV::AB::AudioBlockList& out = outputs;
    const int32_t frames = int32_t(out.frames);
    // The engine view's process buffer is the host's block, however the
    // block is split for rendering.
    std::atomic_ref<int32_t>(statistics.processBufferFrames).store(frames, std::memory_order_relaxed);
    // The host's buffer is part of the latency the engine reports.
    std::atomic_ref<int32_t>(hostBufferFrames).store(frames, std::memory_order_relaxed);
    float* buffers[BEngineBlockServices::kMaxChannels];
    if (!jobQueue().beginProcess()) {
        // A job runs directly on another thread: the block stays silent and
        // the engine untouched.
        collectOutputBuffers(out, buffers);
        clearOutputs(buffers, frames);
        releaseOutputBuffers(out);
        return;
    }

    if (host)
        host->setMidiClockInput(gPreferences.syncToExtTempo);

    QV::AB::ClockInfo block;
    if (activeClock)
        activeClock->readBlockTiming(block);
    block.frames = uint32_t(frames);

    updateTempo();
    runListenerPass(*this, frames);

    BEngineBlockServices* services = blockServices();
    if (host) {
        int32_t lastFrame = -1;
        int32_t lastPosition = 0;
        for (QV::AB::EventNode* node = host->events.list().first(); node; node = node->next) {
            const QV::AB::MidiEvent& event = node->event;
            if (event.kind == QV::AB::MidiEvent::kMidiMessage && event.status < kFirstSystemStatus) {
                // Events on one frame keep their order through the +1 steps.
                const int32_t frame = int32_t(event.offset);
                lastPosition = frame == lastFrame ? lastPosition + 1 : frame * kEntryPositionScale;
                lastFrame = frame;
                if (services)
                    services->midiInput(*this, event.status, event.data1, event.data2, event.port, lastPosition);
            } else if (event.kind == QV::AB::MidiEvent::kParameterChange && event.port >= 0) {
                setParameterValue(uint32_t(event.port), event.parameterValue());
            }
        }
    }
    if (services)
        services->flushPendingControllers(*this);

    collectOutputBuffers(out, buffers);
    framesRendered = 0;
    auto renderSubBlock = [&](int32_t length) {
        if (services) {
            services->beginSubBlock(*this, length);
            services->dispatchEngineEvents(*this);
            services->renderEngineBlock(*this, buffers, length, true);
        }
        framesRendered += length;
    };
    if (frames <= kMaxSubBlockFrames) {
        subBlockCount = 1;
        currentClockInfo = block;
        renderSubBlock(frames);
    } else {
        const int32_t length = subBlockLength(frames);
        subBlockCount = (frames + kMaxSubBlockFrames - 1) / kMaxSubBlockFrames;
        const double beatsPerFrame = block.framesPerBeat > 0.0 ? 1.0 / block.framesPerBeat : 0.0;
        QV::AB::ClockInfo previous;
        previous.end = block.start;
        for (int32_t remaining = frames; remaining > 0;) {
            const int32_t l = std::min(length, remaining);
            currentClockInfo = nextSubBlockClock(previous, uint32_t(l), beatsPerFrame);
            previous = currentClockInfo;
            renderSubBlock(l);
            remaining -= l;
        }
    }
    releaseOutputBuffers(out);

    if (services)
        services->endBlock(*this);
    injectPendingEvents();
    // The engine view's event figures: the note records held by the notes
    // still sounding or due, and the controller events still queued.
    std::atomic_ref<int32_t>(statistics.noteEvents).store(eventPools.b.inUseCount(), std::memory_order_relaxed);
    std::atomic_ref<int32_t>(statistics.controllerEvents)
        .store(engineEvents.midiEvents.inUseCount(), std::memory_order_relaxed);
}

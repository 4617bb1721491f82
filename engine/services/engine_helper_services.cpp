/*
 * Passes controller values to automation assignments, removes DC offset from samples in memory,
 * and adapts the zone analysis to the progress runner. A controller event walks the table of its
 * controller number under a lock it only tries to take, filtering by instrument and then by
 * channel. The DC removal filters the stored frames in place, once forwards and once backwards, so
 * that the phase shifts of the two passes cancel. Between the passes it prepares the filter's
 * history and drops cached frames.
 */
#include "engine_helper_services.h"

#include "engine/paths/path.h"
#include "engine/instrument/automation_map.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_interfaces.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_frame_reader.h"
#include "engine/samples/sample_value_writer.h"
#include "engine_gui.h"

#include <algorithm>
#include <vector>

namespace {

// Assignments of these tags belong to the bank, not to one of its
// instruments: they count whichever instrument is current.
constexpr int32_t kBankLevelTagFirst = 304;
constexpr int32_t kBankLevelTagLast = 312;
constexpr int32_t kMidiChannels = 64;

constexpr float kDcCutoffHz = 8.0f;
// The history the filter is given between the two passes.
constexpr int32_t kHistoryBuffers = 16;
constexpr int32_t kHistoryFrames = 1024;
// Sizes the frame arrays on the stack, so channel counts must be checked against it before
// filtering.
constexpr int32_t kMaxFilterChannels = 16;

bool bankLevel(const BAutomationObject& a) noexcept
{
    return a.parTag >= kBankLevelTagFirst && a.parTag <= kBankLevelTagLast;
}

// The MIDI channel an assignment listens on: its group's when the group
// has one, else its instrument's slot's (0 any channel, 1 .. 64).
int32_t assignmentChannel(const BBank& rack, const BAutomationObject& a, int32_t slot) noexcept
{
    // Addresses run slot by slot, so 3 * kPrograms + 5 belongs to slot 3. An assignment without an
    // owner uses the slot the event came in on.
    const int32_t ownerSlot = a.ownerAddress >= 0 ? a.ownerAddress / BProgramContainer::kPrograms : slot;
    int32_t channel = ownerSlot >= 0 && ownerSlot < BBank::kSlotCount ? rack.midiChannel[ownerSlot] : 0;
    if (a.ownerGroup >= 0)
        if (const BProgram* program = rack.program(a.ownerAddress))
            if (const BGroup* group = program->group(a.ownerGroup); group && group->midiChannel >= 0)
                channel = group->midiChannel;
    // A group value of 0 also replaces the slot's channel, opening the assignment to any channel.
    return channel;
}

// Runs the filter over one silent block.
void runSilence(BDcOffsetFilter& filter, int32_t channels) noexcept
{
    float frame[kMaxFilterChannels];
    for (int32_t i = 0; i < kHistoryFrames; ++i) {
        std::fill_n(frame, channels, 0.0f);
        filter.processFrame(frame);
    }
}

} // namespace

void BProgramContainer::dispatchController(int32_t slot, int32_t midiChannel, int32_t controller,
                                           float value) noexcept
{
    if (lock.count.load(std::memory_order_acquire) > 0 || midiChannel < 0 || midiChannel >= kMidiChannels
        || controller < 0 || controller >= kControllers || !engine())
        return;
    BEngine& owner = *engine();
    const BBank& rack = owner.rack();
    // Stays -1 for a container that is not a bank, which switches off the instrument test in the
    // loop.
    const int32_t current = kind() == kBank ? slot * kPrograms + curProgramChangeNum : -1;
    // Never waits for the table: when it is taken, this event is dropped.
    if (!tableLock.tryEnter())
        return;
    BAutomationApplier* applier = owner.automationApplier();
    for (BAutomationObject& a : midiControllers[controller]) {
        if (current >= 0 && a.ownerAddress != current && !bankLevel(a))
            continue;
        const int32_t channel = assignmentChannel(rack, a, slot);
        // Incoming channels count from 0 and assigned ones from 1, so midiChannel 0 matches
        // assignments set to 1 or to 0.
        if (channel != 0 && channel != midiChannel + 1)
            continue;
        if (applier)
            applier->applyValue(owner, a, value);
    }
    // Every path after a successful tryEnter must reach this, which is why the loop skips with
    // continue and never returns.
    tableLock.leave();
}

void BSample::removeDcOffset(int32_t startFrame, int32_t frameCount, BDcOffsetFilter& filter)
{
    const int32_t code = playback.formatCode;
    const int32_t channels = playback.channelCount;
    const int32_t frames = playback.frameCount;
    const int32_t width = storedSampleBytes(code);
    // Writing in place needs whole values at fixed offsets in memory, which rules out streamed and
    // block-coded audio. The size test multiplies in 64 bits so that a long sample cannot overflow
    // it.
    if (isStreamed() || !audioInMemory() || isBlockCodedFormat(code) || path.kind() != BPath::kOrdinary
        || width <= 0 || channels <= 0 || channels > kMaxFilterChannels || frames <= 0 || !audio.data()
        || int64_t(audio.size()) < int64_t(frames) * channels * width)
        return;
    const int32_t first = std::clamp(startFrame, 0, frames);
    // A count of zero or less means up to the end. With 1000 frames, start 900 and count 500, the
    // sum 1400 is cut to 1000, so frames 900 to 999 are filtered.
    const int32_t end = frameCount <= 0 ? frames : int32_t(std::min<int64_t>(int64_t(first) + frameCount, frames));
    if (end <= first)
        return;

    auto* memory = static_cast<uint8_t*>(audio.data());
    const bool bigEndian = playback.flag != 0;
    float frame[kMaxFilterChannels];
    auto filterFrame = [&](int32_t f) {
        // A frame that cannot be read enters the filter as silence, so old values left in the
        // array are not filtered again.
        if (!readFramesCached(*this, f, f + 1, 0, channels, frame))
            std::fill_n(frame, channels, 0.0f);
        filter.processFrame(frame);
        // Frame 10 of a stereo sample with 2-byte values starts at byte 10 * 2 * 2 = 40.
        uint8_t* stored = memory + int64_t(f) * channels * width;
        for (int32_t c = 0; c < channels; ++c)
            storeSampleValue(stored, c, code, frame[c], bigEndian);
    };

    filter.configure(double(playback.sampleRate), channels, kDcCutoffHz);
    filter.clear();
    for (int32_t f = first; f < end; ++f)
        filterFrame(f);

    std::vector<float> history(size_t(kHistoryBuffers) * kHistoryFrames, 0.0f);
    float* buffers[kHistoryBuffers];
    for (int32_t b = 0; b < kHistoryBuffers; ++b)
        buffers[b] = history.data() + size_t(b) * kHistoryFrames;
    // The buffers stay owned by this function; the filter works through the pointers until they
    // are detached below.
    filter.attachHistory(buffers, kHistoryBuffers, kHistoryFrames);
    runSilence(filter, channels);
    // The backward pass runs against time, so each buffer is turned round to match its direction.
    for (float* buffer : buffers)
        std::reverse(buffer, buffer + kHistoryFrames);
    // Uses reset rather than clear because the history just reversed has to survive.
    filter.reset();
    runSilence(filter, channels);

    // The backward pass reads what the forward pass wrote, not the blocks
    // the frame read cache kept from before.
    forgetSampleInFrameCache(this);
    for (int32_t f = end - 1; f >= first; --f)
        filterFrame(f);
    // The filter belongs to the caller and outlives the vector, so it must let go of the buffers
    // before they are freed.
    filter.attachHistory(nullptr, 0, 0);
    // Blocks cached during the backward pass hold values from before it rewrote them.
    forgetSampleInFrameCache(this);
}

void analyseZonesJob(QGLProgressDialogFrontend& progress, void* parameters)
{
    auto* job = static_cast<BZoneAnalysisJob*>(parameters);
    if (!job)
        return;
    progress.setPhase(kZoneAnalysisPhase);
    // The tests short-circuit, so a missing engine or analyser stores false without being
    // dereferenced.
    job->succeeded = job->engine && job->analyser
                     && job->analyser->analyseZones(*job->engine, job->address, job->firstSetting,
                                                    job->secondSetting, job->result, progress);
}

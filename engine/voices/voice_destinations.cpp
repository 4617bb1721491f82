// Where a voice's audio goes in this block (see voice_render.h): the
// multi-target and exclusive selectors' caller buffers, an output strip's
// channel buffers, or a bus or the main output of the voice's instrument,
// each with its first-writer flag.

#include "engine/voices/voice_render.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/insert_bus.h"
#include "engine/model/program.h"
#include "engine/model/voice.h"

#include <algorithm>
#include <atomic>

namespace {

void takeCallerBuffers(BVoiceDestinations& out, float* const* buffers, int32_t count) noexcept
{
    out.count = buffers ? std::clamp(count, 0, BVoiceDestinations::kMaxChannels) : 0;
    for (int32_t c = 0; c < out.count; ++c) {
        out.channels[c] = buffers[c];
        // A caller's list ends at its first absent buffer.
        if (!buffers[c]) {
            out.count = c;
            break;
        }
    }
}

void takeBufferSet(BVoiceDestinations& out, BMultiChannelProcessBuffer& set, int32_t channels, int32_t frames) noexcept
{
    out.count = 0;
    const int32_t wanted = std::clamp(channels, 0, BInsertBus::kMaxChannels);
    for (int32_t c = 0; c < wanted; ++c) {
        float* buffer = set.channel(c);
        if (!buffer)
            break;
        out.channels[out.count++] = buffer;
    }
    out.firstWriter = set.framesWritten <= 0;
    set.framesWritten = frames;
}

} // namespace

bool ChooseVoiceDestinations(BEngine& engine, BVoice& voice, int32_t thread, int32_t frames, uint8_t& firstWriter,
                             BVoiceDestinations& out) noexcept
{
    BVoiceRenderState& state = engine.voiceRender;
    out.count = 0;
    out.firstWriter = false;

    if (state.multiTargets && state.multiTargetCount > 0) {
        const BVoiceRenderTarget* entry = nullptr;
        if (voice.isAudition) {
            entry = &state.multiTargets[0];
        } else {
            for (int32_t i = 0; i < state.multiTargetCount && !entry; ++i)
                if (state.multiTargets[i].address == voice.address && state.multiTargets[i].group == voice.groupIndex)
                    entry = &state.multiTargets[i];
        }
        if (!entry)
            return false;
        takeCallerBuffers(out, entry->buffers, entry->channels);
        voice.outputChannels = out.count;
        return true;
    }

    if (state.exclusiveAddress >= 0 && state.exclusiveGroup >= 0) {
        out.firstWriter = firstWriter != 0;
        firstWriter = 0;
        takeCallerBuffers(out, state.exclusiveBuffers, state.exclusiveChannels);
        voice.outputChannels = out.count;
        return true;
    }

    BBank& rack = engine.rack();
    const int32_t target = voice.outputIndex;
    if (target >= 0 && target < BOutputConfiguration::kStrips) {
        out.count = rack.stripThreadBuffers(thread, target, out.channels);
        out.firstWriter = !rack.stripHasFrames(thread, target);
        rack.markStripWritten(thread, target, frames);
        voice.outputChannels = out.count;
        return true;
    }

    // A bus or the instrument's main output.
    if (BProgramContainer* slot = voice.address >= 0 ? rack.slot(voice.address / BProgramContainer::kPrograms) : nullptr)
        slot->activity.store(1, std::memory_order_relaxed);
    BProgram* program = voice.program;
    if (!program) {
        voice.outputChannels = 0;
        return true;
    }
    const int32_t bus = target - BGroup::kBusTargetBase;
    BInsertBus& set = bus >= 0 && bus < BProgram::kBuses ? program->buses[bus] : program->insertBus;
    if (thread < set.buffers.elementCount())
        takeBufferSet(out, *set.buffers.element(thread), program->channelCount, frames);
    voice.outputChannels = out.count;
    return true;
}

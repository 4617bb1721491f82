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
#include "engine/render/engine_block_render.h"
#include "voice.h"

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
    // The set's channels 0 .. wanted - 1, as set.channel(c) gives them (none
    // without storage or frames, none past its channel count), with its
    // fields read once rather than tested again for every channel.
    const int32_t wanted = std::clamp(channels, 0, BInsertBus::kMaxChannels);
    float* const data = set.data;
    const int32_t stride = set.frames;
    const int32_t count = data && stride > 0 ? std::max(std::min(wanted, set.channels), 0) : 0;
    // A stereo set, nearly every instrument's, without the loop.
    if (count == 2) {
        out.channels[0] = data;
        out.channels[1] = data + stride;
    } else {
        for (int32_t c = 0; c < count; ++c)
            out.channels[c] = data + int64_t(c) * stride;
    }
    out.count = count;
    out.firstWriter = set.framesWritten <= 0;
    set.framesWritten = frames;
}

} // namespace

bool ChooseVoiceDestinations(BEngine& engine, BVoice& voice, int32_t thread, int32_t frames, uint8_t& firstWriter,
                             BVoiceDestinations& out) noexcept
{
    const BBlockRenderState& block = engine.blockRender;
    out.count = 0;
    out.firstWriter = false;

    if (block.multiTargetCount > 0 && block.multiTargetAddresses && block.multiTargetGroups
        && block.multiTargetBuffers && block.multiTargetChannels) {
        int32_t entry = voice.isAudition ? 0 : -1;
        for (int32_t i = 0; i < block.multiTargetCount && entry < 0; ++i)
            if (block.multiTargetAddresses[i] == voice.address && block.multiTargetGroups[i] == voice.groupIndex)
                entry = i;
        if (entry < 0)
            return false;
        takeCallerBuffers(out, block.multiTargetBuffers[entry], block.multiTargetChannels[entry]);
        voice.outputChannels = out.count;
        return true;
    }

    if (block.selectorAddress >= 0 && block.selectorGroup >= 0) {
        out.firstWriter = firstWriter != 0;
        firstWriter = 0;
        takeCallerBuffers(out, block.selectorBuffers, block.selectorChannels);
        voice.outputChannels = out.count;
        return true;
    }

    BBank& rack = engine.rack();
    const int32_t target = voice.outputIndex;
    if (target >= 0 && target < BOutputConfiguration::kStrips) {
        out.count = rack.stripThreadBuffers(thread, target, out.channels);
        out.firstWriter = !rack.outputStripMarked(thread, target);
        rack.markOutputStrip(thread, target, frames);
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
    if (set.buffers.holds(thread))
        takeBufferSet(out, *set.buffers.element(thread), program->channelCount, frames);
    voice.outputChannels = out.count;
    return true;
}

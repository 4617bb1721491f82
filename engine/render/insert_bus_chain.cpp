// The block of one instrument effect chain (a bus chain or the insert
// chain): merge, parameter hand-over, the eight positions, the bus output
// stage. See insert_bus.h.
#include "engine/model/insert_bus.h"

#include "buffer_kernels.h"
#include "chain_taps.h"
#include "engine/effects/effect_base.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "fx_data_collector.h"
#include "gain_stages.h"
#include "render_context.h"
#include "thread_buffer_merge.h"
#include "varave/gp/clock.h"

#include <algorithm>

namespace {

// Writes one load figure into both runtime values; -1 stands for a position that is not running.
// Empty and kNone blocks are skipped.
void showLoad(BParFX* block, float load) noexcept
{
    if (block && block->type != BParFX::kNone) {
        block->runtimeValues[0] = load;
        block->runtimeValues[1] = load;
    }
}

} // namespace

// A chain with a negative index keeps its in-use flag in the program; other chains, or one without
// a program, use their own. Returning a reference lets process and runBlock write to whichever
// applies.
uint8_t& BInsertBus::activeFlag() noexcept
{
    return index < 0 && program ? program->instrumentBusInUse : inUse;
}

int32_t BInsertBus::chainVoiceCount() const noexcept
{
    return index < 0 && program ? program->instrumentBusVoices : voiceCount;
}

void BInsertBus::mergeThreadInputs() noexcept { mergeIntoFirstElement(buffers); }

void BInsertBus::runBlock(const BChainRun& run, int32_t frames, const BFXMeterChain* taps) noexcept
{
    mergeThreadInputs();
    // New parameters wake a resting chain, since process returns early while the flag is 0. The
    // hand-over therefore has to come before process.
    if (handOverPendingParameters())
        activeFlag() = 1;
    process(run, frames, taps);
}

bool BInsertBus::process(const BChainRun& run, int32_t frames, const BFXMeterChain* taps) noexcept
{
    uint8_t& active = activeFlag();
    if (!active || buffers.elementCount() == 0) {
        // A resting chain shows no load at any position, whether or not profiling is on.
        for (int32_t p = 0; p < kEffectPositions; ++p)
            showLoad(effectBlocks.slot(p), -1.0f);
        return false;
    }
    frames = std::clamp(frames, 0, kProcessBufferFrames);
    BMultiChannelProcessBuffer& input = *buffers.element(0);

    // The width bound to every position. A panner's input count comes from
    // its stored settings: it never binds more than the effect base's 16
    // channels, nor channels element 0 does not have.
    const int32_t available = std::clamp(input.channels, 0, kMaxChannels);
    const int32_t chainChannels = std::clamp(channelCount, 0, available);
    int32_t inputChannels = chainChannels;
    // The first surround panner sets the chain's input width, even when it sits behind other
    // effects. With 2 chain channels, a panner of 6 inputs and 8 channels in element 0, six are
    // bound; with only 4 in the element, four are.
    for (int32_t p = 0; p < kEffectPositions; ++p) {
        const BEffectBase* e = effects.effectObject(p);
        if (e && chainEffectKind(e->classId) == BParFX::kSurroundPanner) {
            inputChannels = std::clamp(e->inputChannelCount, 1, available > 0 ? available : 1);
            break;
        }
    }
    const int32_t bound = std::min(std::max(inputChannels, chainChannels), available);
    // An element without channels gives a bound of 0, which also undoes the panner's minimum of 1.
    inputChannels = std::min(inputChannels, bound);
    float* channels[kMaxChannels] = {};
    for (int32_t c = 0; c < bound; ++c)
        channels[c] = input.channel(c);

    // Silences the part nobody wrote this block: with 48 of 64 frames written, the last 16 become
    // 0 and the effects do not process leftovers.
    if (input.framesWritten < frames) {
        const int32_t from = std::max(input.framesWritten, 0);
        for (int32_t c = 0; c < bound; ++c)
            if (channels[c])
                std::fill(channels[c] + from, channels[c] + frames, 0.0f);
    }

    // The flag is rebuilt from here: it stays 0, and the chain can rest, unless some position
    // below holds signal or is still sounding.
    active = 0;
    const bool profiling = run.profiling;
    // Sounding voices count as signal for the first position; after that each effect that runs
    // passes on the chain's own state.
    bool signal = chainVoiceCount() > 0;
    int32_t latencySum = 0;
    int32_t current = inputChannels;
    BRenderContext& context = *run.context;

    for (int32_t p = 0; p < kEffectPositions; ++p) {
        BEffectBase* e = effects.effectObject(p);
        if (!e)
            continue;
        BParFX* block = effectBlocks.slot(p);
        if (e->bypassed) {
            if (profiling)
                showLoad(block, -1.0f);
            // A bypassed effect changes neither width, latency sum nor signal, so the next
            // position sees what this one would have seen.
            continue;
        }
        const double startMs = profiling ? clockMilliseconds() : 0.0;
        const int32_t kind = chainEffectKind(e->classId);
        // Only the panner changes the width, from the current count down or up to the chain's;
        // other effects put out as many channels as they take in.
        const int32_t outputs = kind == BParFX::kSurroundPanner ? chainChannels : current;
        e->setActive(signal);

        if (kind == BParFX::kSendLevels) {
            // Send levels do not process the chain's audio here. The channels go to the sends as
            // they stand at this position, with the latency gathered by the positions before it.
            if (run.sends && program)
                run.sends->sendFromChain(context, *this, *e, channels, current, frames, latencySum,
                                         lastMatchingTap(taps, program->address, index, p, BParFX::kSendLevels));
        } else {
            latencySum += e->latency();
            if (current == outputs) {
                e->setChannelCount(current);
            } else {
                e->setInputChannelCount(current);
                e->setOutputChannelCount(outputs);
            }
            // The same channel pointers carry input and output, so the wider side must be wired: a
            // panner from 6 to 2 channels needs all 6.
            const int32_t wired = std::max(current, outputs);
            for (int32_t k = 0; k < wired; ++k)
                e->setInput(channels[k], k);
            e->setFrameCount(frames);
            e->routeInputsToOutputs();
            if (e->hasSideChain()) {
                if (e->sideChainBuffers.elementCount() > 0) {
                    const BMultiChannelProcessBuffer& side = *e->sideChainBuffers.element(0);
                    // Collected only when the side-chain element has both frames and channels; the
                    // bus buffers are merged either way, and both steps must come before process.
                    if (side.frames > 0 && side.channels > 0)
                        e->collectSideChain(frames);
                }
                e->mergeBusBuffers();
            }
            e->process(context, true);
            // Runs after process so the meters see this block's values; the panner's taps get its
            // output channels.
            serviceTaps(taps, program ? program->address : -1, index, p, kind, *e, outputs, frames, channels);
        }

        // Once set, the flag stays 1 for the rest of the chain, even if later effects are quiet.
        if (e->holdsSignal || e->isSounding())
            active = 1;
        if (profiling && block) {
            // The load is the share of the block's duration: 0.2 ms in a 4 ms block shows 0.05. A
            // block length of 0 shows -1 instead of dividing by it.
            const float load = active && run.blockMs > 0.0 ? float((clockMilliseconds() - startMs) / run.blockMs)
                                                           : -1.0f;
            showLoad(block, load);
        }
        // Once something sounded, every later position hears signal.
        signal = active != 0;
        // Positions after a panner work on its output width, not on the wider input.
        current = outputs;
    }

    // Marks the block as filled to its end, including the tail zeroed above and whatever the
    // effects added there.
    if (active)
        input.framesWritten = frames;
    return true;
}

void BInsertBus::applyOutputStage(const BChainRun& run, int32_t frames) noexcept
{
    // After a rest the stored gains may be far from the targets. Taking the targets over directly
    // starts at 0.8 at once instead of ramping up from a stale 0.2. This comes before the buffer
    // check, so idle is cleared even without buffers.
    if (idle) {
        currentVolume = volume;
        currentPan = pan;
        idle = false;
    }
    if (buffers.elementCount() == 0)
        return;
    frames = std::clamp(frames, 0, kProcessBufferFrames);
    const BMultiChannelProcessBuffer& out = *buffers.element(0);
    const int32_t count = std::clamp(std::min(channelCount, out.channels), 0, kMaxChannels);
    float* channels[kMaxChannels] = {};
    for (int32_t c = 0; c < count; ++c)
        channels[c] = out.channel(c);

    // Works in place on element 0; run.ramp must hold at least the clamped frame count.
    applyVolumeAndPanStages(channels, count, frames, currentVolume, volume, kBusStageCoefficient, currentPan, pan,
                            run.sampleRate, run.ramp);

    // Only the program's numbered buses have meters, so the chain with a negative index is left
    // out. The peaks are taken after volume and pan and show what leaves the bus.
    if (index >= 0 && index < BProgram::kBuses && program)
        for (int32_t c = 0; c < std::min(count, BProgram::kMeterChannels); ++c)
            if (channels[c])
                program->busMeters[index][c].updateWithPeak(peakMagnitude(channels[c], frames), frames, true);
}

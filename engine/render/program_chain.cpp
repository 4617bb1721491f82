// An instrument's insert chain with its output meters, and its send
// positions, for one block. See program.h.
#include "engine/model/program.h"

#include "buffer_kernels.h"
#include "chain_taps.h"
#include "engine/effects/effect_base.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "render_context.h"

#include <algorithm>

namespace {

// The kind the send positions' taps are keyed with.
constexpr int32_t kSendTapKind = 27;
// The chain word of the send positions' taps.
constexpr int32_t kSendTapChain = -2;

// Writes the same load into both runtime values. A null block or one of type kNone is left alone,
// and processSendEffects passes -1 for a position that did not run.
void showChainLoad(BParFX* block, float load) noexcept
{
    if (block && block->type != BParFX::kNone) {
        block->runtimeValues[0] = load;
        block->runtimeValues[1] = load;
    }
}

} // namespace

bool BProgram::processInsertChain(const BChainRun& run, int32_t frames, const BFXMeterChain* taps,
                                  bool meters) noexcept
{
    const bool ran = insertBus.process(run, frames, taps);
    // With `meters` false the caller must call meterInsertOutput itself; renderProgram does so for
    // a single instrument's slot, after the slot's stage may have taken the peaks.
    if (meters)
        meterInsertOutput(insertFramesMetered(frames), frames, nullptr);
    return ran;
}

// Take this count before MixProgramIntoSlot, which sets the chain's framesWritten to 0; a later
// call would return 0 and the meters would miss the block.
int32_t BProgram::insertFramesMetered(int32_t frames) const noexcept
{
    if (insertBus.buffers.elementCount() == 0)
        return 0;
    // A chain that did not run holds last block's samples: the meters then
    // take silence.
    const BMultiChannelProcessBuffer& out = *insertBus.buffers.element(0);
    return out.framesWritten > 0 ? std::clamp(frames, 0, out.frames) : 0;
}

void BProgram::meterInsertOutput(int32_t counted, int32_t frames, const float* peaks) noexcept
{
    if (insertBus.buffers.elementCount() == 0)
        return;
    const BMultiChannelProcessBuffer& out = *insertBus.buffers.element(0);
    for (int32_t c = 0; c < std::min(channelCount, kMeterChannels); ++c) {
        const float* samples = out.channel(c);
        // Handed-in peaks cover channels 0 and 1 only; further channels are still scanned over
        // `counted` frames, and a missing channel reads as 0.
        const float peak = !samples ? 0.0f : peaks && c < 2 ? peaks[c] : peakMagnitude(samples, counted);
        outputMeters[c].updateWithPeak(peak, frames, true);
    }
}

bool BProgram::processSendEffects(const BChainRun& run, int32_t frames) noexcept
{
    bool result = false;
    const BFXMeterChain* taps = &collectorChains[kSendTaps];
    for (int32_t p = 0; p < kSendPositions; ++p) {
        BEffectBase* e = sends.effectObject(p);
        if (!e || e->busBuffers.elementCount() == 0)
            continue;
        BParFX* block = sendBlocks.slot(p);
        BMultiChannelProcessBuffer& input = *e->busBuffers.element(0);
        const int32_t filled = input.framesWritten;
        // Emptied before the skip below, so a bypassed or silent position does not carry its count
        // into the next block. The later send mixing goes by the block's frames, not by this
        // count.
        input.framesWritten = 0;

        const bool sounding = e->isSounding();
        if (e->bypassed || !sounding) {
            if (run.profiling || !sounding)
                showChainLoad(block, -1.0f);
            continue;
        }
        const double startMs = run.profiling ? clockMilliseconds() : 0.0;
        const int32_t count = e->bindBusInputs();
        e->setChannelCount(count);
        e->setFrameCount(frames);
        // The effect reads the whole block, so the unwritten tail must not hold old samples: with
        // 40 of 64 frames filled, frames 40 to 63 are cleared.
        if (filled < frames)
            for (int32_t c = 0; c < count; ++c)
                if (float* x = e->inputs[c])
                    std::fill(x + std::max(filled, 0), x + frames, 0.0f);
        if (e->sideChainBuffers.elementCount() > 0 && e->sideChainBuffers.element(0)->framesWritten > 0)
            e->collectSideChain(frames);
        e->process(*run.context, true);
        serviceTaps(taps, address, kSendTapChain, p, kSendTapKind, *e, count, frames, e->outputs, true, false);
        // Load is a share of the block's duration: 0.5 ms spent in a 2 ms block shows 0.25.
        if (run.profiling)
            showChainLoad(block, run.blockMs > 0.0 ? float((clockMilliseconds() - startMs) / run.blockMs) : -1.0f);
        result = true;
    }
    return result;
}

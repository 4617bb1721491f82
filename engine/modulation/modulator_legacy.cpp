/*
 * Answers whether a modulator's signal is bipolar, and rewrites old LFO blocks in place; the
 * version passed in decides whether a block is touched, and nothing in the block records the
 * conversion.
 */
#include "modulator_legacy.h"

#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>

bool isBipolarModulator(const BParInternalMod& block) noexcept
{
    switch (block.type) {
    case BParInternalMod::kLFO:
    case BParInternalMod::kStepModulator:
    case BParInternalMod::kGlide:
        return true;
    case BParInternalMod::kEnvelope:
        return block.envelope.type == BParEnv::kDBD;
    default:
        return false;
    }
}

void legacyLfoFixup(BParInternalMod& block, uint16_t lfoVersion) noexcept
{
    if (block.type != BParInternalMod::kLFO || lfoVersion >= 0x0070)
        return;
    BParLFO& lfo = block.lfo;
    lfo.normalizeMultiLFO = true;
    switch (lfo.waveform) {
    case 0: // sine
        lfo.startPhase = 0.5f;
        break;
    case BParLFO::kRectangleWaveform: {
        // The stored count is clamped so that it cannot index past the target array.
        const int32_t count = std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
        // A toggle, so converting the same block twice would restore the old flags.
        for (int32_t i = 0; i < count; ++i)
            block.targets[i].flags ^= 0x02;
        break;
    }
    case 2: // triangle
        lfo.startPhase = 0.75f;
        break;
    default:
        break;
    }
}

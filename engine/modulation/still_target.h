#pragma once
// The output stage's shortcut for a modulator with one target whose value
// stands still this block (renderModTargets' work for the most common
// target of a voice: a controller or velocity source, a sustaining
// envelope): the voice render's walk asks the question inline, where its
// registers are already saved, and calls the render only for a target the
// shortcut takes. Render thread; no allocation, no lock.

#include "engine/modulation/cont_mod.h"
#include "engine/modulation/mod_buffers.h"

#include <bit>
#include <cstdint>
#include <emmintrin.h>

// Whether the first `n` (1 .. 32) words of `values` are one word: four at
// a time, and a last four over ticks already compared.
inline bool ticksHoldOneWord(const float* values, int32_t n) noexcept
{
    const uint32_t first = std::bit_cast<uint32_t>(values[0]);
    if (n < 4) {
        uint32_t differs = 0;
        for (int32_t k = 1; k < n; ++k)
            differs |= std::bit_cast<uint32_t>(values[k]) ^ first;
        return differs == 0;
    }
    const __m128i word = _mm_set1_epi32(int32_t(first));
    const auto four = [&](int32_t k) noexcept {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k)), word);
    };
    __m128i same = four(n - 4);
    for (int32_t k = 0; k + 4 <= n; k += 4)
        same = _mm_and_si128(same, four(k));
    return _mm_movemask_epi8(same) == 0xFFFF;
}

// The destination key `target` writes when the still render below takes it
// (its program in `program`, the slot an earlier writer filled under the key
// in `slot`, null where none did), or -1, leaving both as they were, when the
// general stage must: a depth input scales the target, a depth target names
// other than one entry, the destination holds an earlier writer's moving
// values (for a program that keeps its tail: ticks that are not one word),
// or the program keeps a tail that the lane form cannot give in one
// evaluation, or the modulator's value moves (signalIsConstant clear).
// `args` as the voice walk fills them (voiceRenderArgs): a pool and a count
// of 1 .. kControlBufferFrames, which the walk's question does not ask again
// for each modulator.
inline int32_t stillModTargetKey(const BContModTarget& target, const BModRenderArgs& args, ModProgram*& program,
                                 BModOutputSlot*& slot) noexcept
{
    if (!args.signalIsConstant)
        return -1;
    ModProgram* found = target.modProgram();
    if (!found)
        return -1;
    const int32_t destination = target.destination;
    if (destination < 0 || destination >= kModDestinationCount)
        return -1;
    const bool objectIndexed = destinationHasObjectIndex(destination);
    if (objectIndexed && (target.subIndex < 0 || target.subIndex > 15))
        return -1;
    int32_t base = destination;
    if (destination == kModIntensityDestination) {
        if (target.subIndex < 0 || target.subIndex >= BModRenderArgs::kModulatedPositions
            || !args.positionTargetCounts || args.positionTargetCounts[target.subIndex] != 1)
            return -1;
        base = kModFirstIntensityKey;
    }
    BModBufferManager& pool = *args.pool;
    if (args.slotIndex >= 0 && args.slotIndex <= 15
        && findModBuffer(pool, kModFirstIntensityKey * 16 + args.slotIndex, args.stamp))
        return -1;
    const int32_t key = base * 16 + (objectIndexed ? target.subIndex : 0);
    BModOutputSlot* const earlier = findModBuffer(pool, key, args.stamp);
    if (found->flags() & ModProgram::kTailFlag) {
        // Tick by tick: one lane gives every tick where the block has the
        // lane form, no zero depth sends it to the flat form first and every
        // tick takes the same $in (no earlier writer, or one whose ticks
        // hold one word: a still source before a still envelope on the
        // volume).
        constexpr uint32_t kMagnitude = 0x7FFFFFFFu;
        if (!found->runsInLanes()
            || (found->addsScaledSignal() && !(std::bit_cast<uint32_t>(target.intensity) & kMagnitude))
            || (earlier && !ticksHoldOneWord(earlier->buffer, args.count)))
            return -1;
    } else if (earlier && !earlier->inUse) {
        return -1;
    }
    program = found;
    slot = earlier;
    return key;
}

// renderModTargets of `mod`, a modulator with the one target record
// `target`, for a key, program and slot stillModTargetKey gave (the pool
// unchanged since): the same writes. `level` is mod.constantValue(), which
// the voice walk asks in line of the classes most modulators are.
void renderStillModTarget(BContMod& mod, BContModTarget& target, ModProgram& program, int32_t key,
                          BModOutputSlot* slot, const BModRenderArgs& args, float level) noexcept;
inline void renderStillModTarget(BContMod& mod, BContModTarget& target, ModProgram& program, int32_t key,
                                 BModOutputSlot* slot, const BModRenderArgs& args) noexcept
{
    renderStillModTarget(mod, target, program, key, slot, args, mod.constantValue());
}

// renderModTargets of `mod`, a modulator with the one target record
// `target`, for a block whose values move (a moving envelope's): the same
// writes where the target's program has the lane form and takes neither a
// depth input nor the flat form of a zero depth, on a destination that is
// not another modulator's depth. Answers false, having changed nothing,
// where the general stage must run. `args` as the voice walk fills them.
bool renderMovingModTarget(BContMod& mod, BContModTarget& target, const BModRenderArgs& args) noexcept;

// renderModTargets of `mod`, a modulator with the one target record
// `target`, for a block generated deferred (args.deferredSignal: the
// target's depth is a zero on every tick) where the general stage's flat
// form gives every tick: the destination takes its base or earlier value
// unchanged. Answers false, having changed nothing, where the general stage
// must run (the values needed after all, a first block or a refetch, a
// silent target's single evaluation).
bool renderFlatModTarget(BContMod& mod, BContModTarget& target, const BModRenderArgs& args) noexcept;

// renderFlatModTarget for the block the voice walk deferred on
// modTargetsMayIgnoreSignal's yes, `depthInput` the first input it gave:
// the program's form, the depth destination and every tick's zero depth
// are known, and only the rest is asked. `args` as the walk fills them.
bool renderDeferredFlatModTarget(BContMod& mod, BContModTarget& target, const BModOutputSlot* depthInput,
                                 const BModRenderArgs& args) noexcept;

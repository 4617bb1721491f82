// The common output stage of the modulators: each target's program turns the
// modulator's values into its destination's values, accumulating with every
// earlier writer of the same destination in this voice render.
#include "engine/modulation/cont_mod.h"
#include "engine/modulation/mod_buffers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSilence = 1e-4f;

// Runs the modulate handler; an empty handler runs nothing and leaves the
// primed bit as it was. Answers whether anything ran.
bool runModulate(ModProgram& program) noexcept
{
    if (!program.block(ModProgram::kModulate))
        return false;
    program.run(ModProgram::kModulate);
    program.setFlags(program.flags() | ModProgram::kPrimedFlag);
    return true;
}

struct TargetPass {
    ModProgram& program;
    const BModRenderArgs& args;
    float constantLevel;
    float intensity;
    const float* source;

    float signalAt(int32_t k) const noexcept
    {
        return args.signalIsConstant || !args.signal ? constantLevel : args.signal[k];
    }

    // One evaluation whose $out fills the whole block.
    void runOnce(float* buffer) const noexcept
    {
        program.setRegisterValue(ModProgram::kSignal, constantLevel);
        program.setRegisterValue(ModProgram::kIntensity, intensity);
        runModulate(program);
        std::fill_n(buffer, args.count, program.registerValue(ModProgram::kOut));
    }

    // One evaluation per tick; `accumulate` takes $in from the buffer. The
    // primed bit is set once after the ticks: no statement reads it.
    void runPerTick(float* buffer, bool accumulate) const noexcept
    {
        const ModPStatement* modulate = program.block(ModProgram::kModulate);
        for (int32_t k = 0; k < args.count; ++k) {
            if (accumulate)
                program.setRegisterValue(ModProgram::kIn, buffer[k]);
            program.setRegisterValue(ModProgram::kSignal, signalAt(k));
            program.setRegisterValue(ModProgram::kIntensity, source ? source[k] : intensity);
            if (modulate) {
                ModProgram::runList(program, modulate);
                buffer[k] = program.registerValue(ModProgram::kOut);
            } else {
                buffer[k] = 0.0f;
            }
        }
        if (modulate)
            program.setFlags(program.flags() | ModProgram::kPrimedFlag);
    }
};

} // namespace

void renderModTargets(BContMod& mod, BContModTarget* targets, int32_t count, const BModRenderArgs& args) noexcept
{
    if (!args.pool || args.count < 1 || args.count > kControlBufferFrames)
        return;
    BModBufferManager& pool = *args.pool;
    for (int32_t i = 0; i < count; ++i) {
        BContModTarget& target = targets[i];
        ModProgram* program = target.program() ? target.program()->modProgram() : nullptr;
        // Only the first target of a call sees a raised refresh.
        const bool refresh = mod.refresh != 0;
        mod.refresh = 0;
        if (!program)
            continue;
        program->setFlags(static_cast<uint8_t>((program->flags() & 0xC0) | (target.flags & 0x3F)));

        const int32_t destination = target.destination;
        const bool intensityTarget = destination == kModIntensityDestination;
        int32_t entries = 1;
        if (intensityTarget) {
            // A modulator has at most 16 targets: more entries would reach
            // the keys of destinations 217 and 218.
            entries = args.targetCounts ? std::min<int32_t>(args.targetCounts[i], BContMod::kMaxTargets) : 0;
        }
        // A target whose destination or counted sub-index lies outside the
        // table would write another destination's entry: never rendered.
        if (modDestinationKey(destination, target.subIndex) < 0)
            continue;
        const bool refreshBase = refresh || entries > 1 || !(program->flags() & ModProgram::kPrimedFlag);

        const float* source = nullptr;
        bool sourceConstant = false;
        if (args.slotIndex >= 0 && args.slotIndex <= 15) {
            if (const BModOutputSlot* input =
                    findModBuffer(pool, (kModFirstIntensityKey + i) * 16 + args.slotIndex, args.stamp)) {
                source = input->buffer;
                sourceConstant = input->inUse != 0;
                if (intensityTarget) {
                    // The writes below may land on the input's own buffer.
                    float* scratch = modScratchBuffer(pool);
                    std::copy_n(source, args.count, scratch);
                    source = scratch;
                }
            }
        }

        const int32_t subIndex = target.subIndex;
        for (int32_t j = 0; j < entries; ++j) {
            bool silent = target.intensity < kSilence;
            if (source)
                silent = silent && sourceConstant && std::fabs(source[0]) < kSilence;
            const int32_t d = intensityTarget ? kModFirstIntensityKey + j : destination;
            const int32_t key = d * 16 + (destinationHasObjectIndex(destination) ? target.subIndex : 0);
            const bool tail = (program->flags() & ModProgram::kTailFlag) != 0;
            TargetPass pass{*program, args, 0.0f, target.intensity, source};

            BModOutputSlot* slot = findModBuffer(pool, key, args.stamp);
            if (slot) {
                if (!args.signalIsConstant || tail)
                    slot->inUse = 0;
                pass.constantLevel = mod.constantValue();
                if (!source && slot->inUse) {
                    program->setRegisterValue(ModProgram::kIn, slot->buffer[0]);
                    pass.runOnce(slot->buffer);
                } else {
                    pass.runPerTick(slot->buffer, true);
                }
            } else {
                slot = claimModBuffer(pool, key, args.stamp, (silent || args.signalIsConstant) && !tail);
                if (!slot)
                    continue;
                if (refreshBase) {
                    const float base = args.engine ? args.engine->destinationBaseValue(args.voice, d, subIndex) : 0.0f;
                    program->setRegisterValue(ModProgram::kIn, base);
                }
                pass.constantLevel = mod.constantValue();
                if (!source && slot->inUse)
                    pass.runOnce(slot->buffer);
                else
                    pass.runPerTick(slot->buffer, false);
            }
            if (args.monitor) {
                args.monitor[key].value = slot->buffer[0];
                args.monitor[key].count = 7;
            }
        }
    }
}

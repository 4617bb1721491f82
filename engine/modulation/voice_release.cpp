/*
 * Releases a voice's modulator copies one by one, running the release handlers of each copy's
 * targets first, and gathers whether an envelope on volume still holds the voice.
 */
#include "engine/modulation/voice_release.h"

#include "engine/modulation/cont_mod.h"
#include "engine/voices/voice.h"

namespace {

constexpr uint8_t kTargetFlagBits = 0x3F;

} // namespace

bool releaseVoiceModulators(BVoice& voice, int32_t offsetTicks,
                            BModulatorReleaseRoute* route) noexcept
{
    bool keepsAlive = false;
    const int32_t copies = voice.modulatorCopyCount < BVoice::kMaxModulatorCopies ? voice.modulatorCopyCount
                                                                                   : BVoice::kMaxModulatorCopies;
    for (int32_t i = 0; i < copies; ++i) {
        auto* mod = static_cast<BContMod*>(voice.modulatorCopies[i]);
        // Slots may be empty, so the count is an upper bound.
        if (!mod)
            continue;
        for (int32_t t = 0; t < mod->targetCount(); ++t) {
            const BContModTarget& target = *mod->target(t);
            BContModTargetProgram* holder = target.program();
            ModProgram* program = holder ? holder->modProgram() : nullptr;
            if (!program)
                continue;
            // Bits 6 and 7 survive: program flags 0xC5 with target flags 0x12 give 0xD2.
            program->setFlags(static_cast<uint8_t>((program->flags() & ~kTargetFlagBits)
                                                   | (target.flags & kTargetFlagBits)));
            // Must precede the run, whose handler reads it.
            program->setRegisterValue(ModProgram::kIntensity, target.intensity);
            program->run(ModProgram::kRelease);
        }
        const bool forwarded
            = route && mod->isEnvelope() && mod->shared && route->forwardRelease(voice, *mod, offsetTicks);
        if (!forwarded)
            mod->release(offsetTicks);
        // Forwarded copies count too. Once true the answer stays true, but the loop goes on
        // because the remaining copies still need their release.
        keepsAlive = keepsAlive || ((mod->isEnvelope() || mod->isZoneEnvelope()) && !mod->bypassed && mod->modulatesVolume());
    }
    return keepsAlive;
}

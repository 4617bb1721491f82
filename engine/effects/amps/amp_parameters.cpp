/*
 * Tests the live object's dynamic type against one effect class after another and, at the first
 * match, hands that effect's part of the parameter block to its setControls in a single call. The
 * object's type alone selects the part; nothing inside the block is consulted for the choice. An
 * object that matches no class falls through every test untouched.
 */
#include "engine/effects/amps/amp_parameters.h"

#include "engine/effects/amps/effect_acbox.h"
#include "engine/effects/amps/effect_hotsolo.h"
#include "engine/effects/amps/effect_jump.h"
#include "engine/effects/amps/effect_zaz51.h"
#include "engine/effects/cabinet.h"
#include "engine/effects/effect_distortion.h"
#include "engine/serialisation/blocks/par_fx.h"

bool applyAmpParameters(BEffectBase& object, const BParFX& block) noexcept
{
    // The casts work on pointers, so a mismatch gives null and control moves on to the next test.
    // A cast to a reference would throw instead, which would end the program in a noexcept
    // function.
    if (auto* acBox = dynamic_cast<BEffectACBox*>(&object)) {
        const BParFXACBox& p = block.acBox;
        acBox->setControls(p.normalVolume, p.brilliantVolume, p.bass, p.treble, p.toneCut, p.tremoloSpeed,
            p.tremoloDepth, p.mono);
        return true;
    }
    if (auto* jump = dynamic_cast<BEffectJump*>(&object)) {
        const BParFXJump& p = block.jump;
        jump->setControls(p.boost, p.preamp, p.master, p.bass, p.mid, p.treble, p.presence, p.mono);
        return true;
    }
    if (auto* zaz = dynamic_cast<BEffectZaz51*>(&object)) {
        const BParFXZaz51& p = block.zaz51;
        zaz->setControls(p.channel, p.bright, p.voicingA, p.voicingB, p.rhythm, p.lead, p.bass, p.mid, p.treble,
            p.postGain, p.resonance, p.presence, p.mono);
        return true;
    }
    if (auto* hot = dynamic_cast<BEffectHotSolo*>(&object)) {
        const BParFXHotSolo& p = block.hotSolo;
        hot->setControls(p.channel, p.normalPreamp, p.overdrivePreamp, p.bass, p.mid, p.treble, p.master, p.presence,
            p.depth, p.mono);
        return true;
    }
    if (auto* overdrive = dynamic_cast<BEffectZeduzuvi*>(&object)) {
        const BParFXZeduzuvi& p = block.zeduzuvi;
        overdrive->setControls(p.tone, p.drive, p.bass, p.bright, p.mix);
        return true;
    }
    if (auto* twang = dynamic_cast<BEffectTwang*>(&object)) {
        const BParFXTwang& p = block.twang;
        twang->setControls(p.volume, p.treble, p.mid, p.bass, p.bright, p.monophonic);
        return true;
    }
    if (auto* cabinet = dynamic_cast<BEffectCabinet*>(&object)) {
        const BParFXCabinet& p = block.cabinet;
        cabinet->setControls(p.size, p.air, p.treble, p.bass, p.cabinetType);
        return true;
    }
    // No setter has run on this path, so false tells the caller that the block is still unapplied.
    return false;
}

/*
 * Passes the values of a parameter block to whichever time or modulation effect it is given. The
 * object's runtime class picks the matching section of the block, and the first match calls that
 * class's setter and ends the search. Times and speeds that can follow the song go through
 * toPhysical with the tempo first, so the setters receive converted values; reverb and rotator do
 * not use the tempo.
 */
#include "engine/effects/effect_time_parameters.h"

#include "engine/effects/effect_basic.h"
#include "engine/effects/effect_modulation.h"
#include "engine/effects/effect_reverb.h"
#include "engine/effects/effect_spatial.h"
#include "engine/serialisation/blocks/par_fx.h"

namespace {

// The chorus block has no line time of its own: its line is always 20 ms.
constexpr float kChorusLineMs = 20.0f;

} // namespace

bool applyTimeEffectParameters(BEffectBase& object, const BParFX& block, float tempo) noexcept
{
    if (auto* delay = dynamic_cast<BEffectDelay*>(&object)) {
        const BParFXDelay& d = block.delay;
        delay->setDelayParameters(d.noteValueTime.toPhysical(d.time, tempo), d.damping, d.feedback, d.panning);
        return true;
    }
    if (auto* chorus = dynamic_cast<BEffectChorus*>(&object)) {
        const BParFXChorus& c = block.chorus;
        // Only the speed depends on the tempo; depth and phase pass through as stored.
        chorus->setChorusParameters(kChorusLineMs, c.depth, c.noteValueSpeed.toPhysical(c.speed, tempo), c.phase);
        return true;
    }
    if (auto* flanger = dynamic_cast<BEffectFlanger*>(&object)) {
        const BParFXFlanger& f = block.flanger;
        flanger->setFlangerParameters(
            f.color, f.depth, f.noteValueSpeed.toPhysical(f.speed, tempo), f.phase, f.feedback);
        return true;
    }
    if (auto* phaser = dynamic_cast<BEffectPhaser*>(&object)) {
        const BParFXPhaser& p = block.phaser;
        phaser->setPhaserParameters(p.depth, p.noteValueSpeed.toPhysical(p.speed, tempo), p.phase, p.feedback);
        return true;
    }
    if (auto* reverb = dynamic_cast<BEffectReverb*>(&object)) {
        const BParFXReverb& r = block.reverb;
        reverb->setReverbParameters(r.preDelay, r.roomsize, r.color, r.stereo, r.damping);
        return true;
    }
    if (auto* rotator = dynamic_cast<BEffectRotator*>(&object)) {
        const BParFXRotator& r = block.rotator;
        rotator->setRotatorParameters(r.speed, r.balance, r.accelHi, r.accelLo, r.distance, r.mix);
        return true;
    }
    // No setter has run by this point, so the object is unchanged and the caller can try another
    // kind of update.
    return false;
}

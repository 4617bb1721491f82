/*
 * Copies the settings held in an internal modulator's block into the object that does the
 * modulating, picking one helper by the block's type. Each helper casts the object to the class
 * its part of the block describes and does nothing when the cast fails, so a block and an object
 * that disagree leave the object as it was, without a report. Data runs one way, from block to
 * object, and nothing is kept between calls. Values with a note value beside them go through
 * toPhysical with the tempo; the others are handed over as stored.
 */
#include "engine/modulation/modulator_parameters.h"

#include "engine/modulation/envelopes.h"
#include "engine/modulation/arp32_step.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_sources.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>

namespace {

void applyEnvelopeParameters(BContMod& object, const BParInternalMod& block, float tempo) noexcept
{
    const BParEnv& envelope = block.envelope;
    switch (envelope.type) {
    case BParEnv::kAHDSR:
        // The pointer form of dynamic_cast yields null on a mismatch instead of throwing, which
        // this noexcept function could not let out.
        if (auto* ahdsr = dynamic_cast<BEnvelopeAHDSR*>(&object)) {
            const BParEnv_AHDSR& p = envelope.ahdsr;
            ahdsr->setParameters(p.attackCurve, p.noteValueAttack.toPhysical(p.attack, tempo),
                                 p.noteValueHold.toPhysical(p.hold, tempo), p.noteValueDecay.toPhysical(p.decay, tempo),
                                 p.sustain, p.noteValueRelease.toPhysical(p.release, tempo));
            ahdsr->setEnvelopeFlag(p.noteOffLessMode);
        }
        break;
    case BParEnv::kDBD:
        if (auto* dbd = dynamic_cast<BEnvelopeDBD*>(&object)) {
            const BParEnv_DBD& p = envelope.dbd;
            dbd->easyMode = p.switchFlag;
            dbd->setParameters(p.noteValueDecay1.toPhysical(p.decay1, tempo), p.breakLevel,
                               p.noteValueDecay2.toPhysical(p.decay2, tempo));
        }
        break;
    case BParEnv::kFlexible:
        if (auto* flexible = dynamic_cast<BEnvelopeOstrel*>(&object)) {
            const BParEnv_Ostrel& p = envelope.flexible;
            // releaseEnd is an inclusive index: 3 writes stages 0 to 3, four in all, and a
            // negative value writes none. The bound keeps the index below kMaxPoints.
            const int32_t last = std::min(p.releaseEnd, BParEnv_Ostrel::kMaxPoints - 1);
            for (int32_t i = 0; i <= last; ++i)
                flexible->setStage(i, p.levels[i], p.noteValueGrid.toPhysical(p.times[i], tempo), p.slopes[i], 255);
            flexible->loopStartStage = p.loopStart;
            // The block's loop end serves as the object's sustain stage.
            flexible->sustainStage = p.loopEnd;
            flexible->lastStage = p.releaseEnd;
        }
        break;
    default:
        break;
    }
}

void applyLfoParameters(BContMod& object, const BParLFO& p, float tempo) noexcept
{
    auto* lfo = dynamic_cast<BLfoBase*>(&object);
    if (!lfo)
        return;
    lfo->setSpeed(p.noteValueFrequency.toPhysical(p.frequency, tempo));
    lfo->setFadeTime(p.noteValueDelay.toPhysical(p.delay, tempo));
    lfo->setStartPhase(p.startPhase);
    // Pulse width and the multi levels belong to derived classes, so each is tried by a cast of
    // its own; an object that fails both still has the common settings made above.
    if (auto* pulse = dynamic_cast<BLfoBasePW*>(lfo))
        pulse->setPulseWidth(p.pulseWidth);
    if (auto* multi = dynamic_cast<BLfoMulti*>(lfo)) {
        multi->sineLevel = p.levels[0];
        multi->rectangleLevel = p.levels[1];
        multi->triangleLevel = p.levels[2];
        multi->sawLevel = p.levels[3];
        multi->randomLevel = p.levels[4];
        multi->normalise = p.normalizeMultiLFO;
    }
}

void applyStepModulatorParameters(BContMod& object, const BParArp& p, float tempo) noexcept
{
    auto* step = dynamic_cast<BArp32Step*>(&object);
    if (!step)
        return;
    step->setStepCount(p.numSteps);
    step->setOneShot(p.singleTrigger);
    step->setSpeed(p.noteValueFrequency.toPhysical(p.frequency, tempo));
    // The block holds 32 values: a larger stored count stops there.
    const int32_t count = std::clamp(p.numSteps, 0, BParArp::kSteps);
    // With a count of 8, steps 0 to 7 are written and this loop leaves the rest alone; a negative
    // count writes none.
    for (int32_t i = 0; i < count; ++i)
        step->setStepValue(i, p.steps[i]);
}

void applyEnvelopeFollowerParameters(BContMod& object, const BParEnvF& p) noexcept
{
    if (auto* follower = dynamic_cast<BEnvFollowA*>(&object))
        follower->setParameters(p.attack, p.decay, p.gain, p.adapt);
}

void applyGlideParameters(BContMod& object, const BParGlide& p, float tempo) noexcept
{
    // The stored speed is converted through the time note value in either mode; the first argument
    // tells the object whether time mode applies.
    if (auto* glide = dynamic_cast<BGlide*>(&object))
        glide->setParameters(p.mode == BParGlide::kTimeMode, p.noteValueTime.toPhysical(p.speed, tempo));
}

} // namespace

void applyModulatorParameters(BContMod& object, const BParInternalMod& block, float tempo) noexcept
{
    if (block.type == BParInternalMod::kEnvelope)
        applyEnvelopeParameters(object, block, tempo);
    else if (block.type == BParInternalMod::kLFO)
        applyLfoParameters(object, block.lfo, tempo);
    else if (block.type == BParInternalMod::kStepModulator)
        applyStepModulatorParameters(object, block.stepModulator, tempo);
    else if (block.type == BParInternalMod::kEnvelopeFollower)
        applyEnvelopeFollowerParameters(object, block.envelopeFollower);
    else if (block.type == BParInternalMod::kGlide)
        applyGlideParameters(object, block.glide, tempo);
}

#include "engine/modulation/envelope_parameters.h"

#include "engine/modulation/envelopes.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>

void applyEnvelopeParameters(BContMod& object, const BParInternalMod& block, float tempo) noexcept
{
    if (block.type != BParInternalMod::kEnvelope)
        return;
    const BParEnv& envelope = block.envelope;
    switch (envelope.type) {
    case BParEnv::kAHDSR:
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
            const int32_t last = std::min(p.releaseEnd, BParEnv_Ostrel::kMaxPoints - 1);
            for (int32_t i = 0; i <= last; ++i)
                flexible->setStage(i, p.levels[i], p.noteValueGrid.toPhysical(p.times[i], tempo), p.slopes[i], 255);
            flexible->loopStartStage = p.loopStart;
            flexible->sustainStage = p.loopEnd;
            flexible->lastStage = p.releaseEnd;
        }
        break;
    default:
        break;
    }
}

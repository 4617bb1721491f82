/*
 * Prepares a voice's modulator copy: a zone envelope follower is pointed at an envelope of the
 * voice's zone, and running state may be taken over from the prototype.
 */
#include "engine/model/voice_copy_hooks.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/voice.h"
#include "engine/model/zone.h"
#include "engine/modulation/mod_sources.h"

const BZone* BEngineVoiceCopyHooks::zoneOf(const BVoice& voice) const noexcept
{
    if (voice.isAudition)
        return &engine_.auditionZone;
    const BProgram* program = engine_.rack().program(voice.address);
    return program ? program->zone(voice.zoneIndex) : nullptr;
}

bool BEngineVoiceCopyHooks::startModulatorCopy(BVoice& voice, BSoundObj& copy, BSoundObj& prototype,
                                               int32_t position, bool /*askStart*/) noexcept
{
    auto& mod = static_cast<BContMod&>(copy);
    if (auto* follower = mod.isZoneEnvelope() ? dynamic_cast<BZEnvMod*>(&mod) : nullptr) {
        // Cleared first, so the copy holds no envelope when the zone is missing or nothing
        // matches.
        follower->envelope = nullptr;
        if (const BZone* zone = zoneOf(voice))
            for (const BZoneLevelEnv& envelope : zone->envelopes)
                if (envelope.pointCount() > 0 && envelope.extModIdx == position - BGroup::kInternalModulators) {
                    follower->envelope = &envelope;
                    break;
                }
    }
    auto& source = static_cast<BContMod&>(prototype);
    // A shared source with exactly one voice and no shared output passes on no state.
    if (source.keepsRunningPhase() && source.shared && !(source.voiceCount == 1 && !source.sharedOutput))
        mod.copyRunningState(source);
    return true;
}

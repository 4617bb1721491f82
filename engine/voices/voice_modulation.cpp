/*
 * Turns a voice's note-off and fast release into calls on its modulators. Both release paths go
 * through the same helper with a route that hands a copy's release to the engine, and differ in
 * how they get the tick offset.
 */
#include "voice_modulation.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/modulation/cont_mod.h"
#include "engine/modulation/external_source.h"
#include "engine/sourcemodes/source_modes.h"
#include "voice.h"

bool BEngineModulatorReleaseRoute::forwardRelease(BVoice& voice, BContMod& copy, int32_t offsetTicks) noexcept
{
    return engine_.forwardToVoiceModulator(voice, copy.link, offsetTicks);
}

void BEngineNoteOffModulation::setReleaseVelocity(BVoice& voice, int32_t delayBlocks, float target) noexcept
{
    BProgram* program = engine_.rack().program(voice.address);
    // Without a program or group only this loop is skipped; the voice's own copies still get the
    // velocity.
    if (BGroup* group = program ? program->group(voice.groupIndex) : nullptr)
        for (int32_t m = BGroup::kInternalModulators; m < BGroup::kModulators; ++m)
            if (group->modulatorObjects[m].live)
                writeReleaseVelocity(group->modulatorObjects[m].object, delayBlocks, target);
    writeVoiceReleaseVelocity(voice, delayBlocks, target);
}

void BEngineNoteOffModulation::sourceModeNoteOff(BVoice& voice) noexcept
{
    if (auto* mode = dynamic_cast<BMachineBase*>(voice.sourceModeCopy))
        mode->release();
}

bool BEngineNoteOffModulation::releaseModulators(BVoice& voice, int32_t delayBlocks) noexcept
{
    return releaseVoiceModulators(voice, delayBlocks, &route_);
}

void BEngineVoiceReleaseModulation::releaseModulators(BVoice& voice, int32_t frame) noexcept
{
    // With a start delay of 36, frame 100 is the voice's frame 64, so tick 2.
    releaseVoiceModulators(voice, tickOfFrame(frame - voice.startDelay), &route_);
}

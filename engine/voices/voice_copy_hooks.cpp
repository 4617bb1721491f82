#include "voice_copy_hooks.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/modulation/envelope_base.h"
#include "engine/modulation/mod_sources.h"
#include "engine/sourcemodes/source_mode_factory.h"
#include "engine/sourcemodes/source_modes.h"
#include "voice.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Every target's program begins the note: state bits 0 .. 5 from the
// target's flags, tail set and has-run clear (the first block fetches the
// destination's base value and evaluates tick by tick), $intensity the
// target's intensity, $signal the copy's note value; then the note handler.
void startTargetPrograms(BContMod& mod) noexcept
{
    const float signal = mod.noteValue();
    for (int32_t t = 0; t < mod.targetCount(); ++t) {
        const BContModTarget& target = *mod.target(t);
        BContModTargetProgram* holder = target.program();
        ModProgram* program = holder ? holder->modProgram() : nullptr;
        if (!program)
            continue;
        program->setFlags(static_cast<uint8_t>((target.flags & 0x3F) | ModProgram::kTailFlag));
        program->setRegisterValue(ModProgram::kIntensity, target.intensity);
        program->setRegisterValue(ModProgram::kSignal, signal);
        program->run(ModProgram::kNote);
    }
}

// Another playing voice's copy of `prototype`, a free-running modulator: its
// running state is where the group's sequence stands now. Null when no other
// voice plays one.
const BContMod* runningTwin(const BVoice& voice, const BSoundObj& prototype, const BSoundObj& self) noexcept
{
    for (const BVoice* other = voice.group ? voice.group->voiceList : nullptr; other; other = other->groupNext) {
        if (other == &voice || !other->active)
            continue;
        const int32_t count = std::min<int32_t>(other->modulatorCopyCount, BVoice::kMaxModulatorCopies);
        for (int32_t i = 0; i < count; ++i)
            if (const BSoundObj* copy = other->modulatorCopies[i]; copy && copy != &self && copy->link == &prototype)
                return static_cast<const BContMod*>(copy);
    }
    return nullptr;
}

// The voice's start position, integer and fractional parts added and
// truncated toward zero, within the int32 range.
int32_t startPositionOf(const BVoice& voice) noexcept
{
    const double position = double(voice.playStart) + double(voice.playStartFraction);
    if (std::isnan(position))
        return voice.playStart;
    return static_cast<int32_t>(std::clamp(position, double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

const BZone* BEngineVoiceCopyHooks::zoneOf(const BVoice& voice) const noexcept
{
    if (voice.isAudition)
        return &engine_.previewZone;
    const BProgram* program = engine_.rack().program(voice.address);
    return program ? program->zone(voice.zoneIndex) : nullptr;
}

bool BEngineVoiceCopyHooks::startModulatorCopy(BVoice& voice, BSoundObj& copy, BSoundObj& prototype,
                                               int32_t position, bool askStart) noexcept
{
    auto& mod = static_cast<BContMod&>(copy);
    if (auto* follower = mod.isZoneEnvelope() ? dynamic_cast<BZEnvMod*>(&mod) : nullptr) {
        follower->envelope = nullptr;
        if (const BZone* zone = zoneOf(voice))
            for (const BZoneLevelEnv& envelope : zone->envelopes)
                if (envelope.pointCount() > 0 && envelope.extModIdx == position - BGroup::kInternalModulators) {
                    follower->envelope = &envelope;
                    break;
                }
        follower->endFrame = voice.reversed ? voice.endFrame - voice.startFrame : 0;
    }
    startTargetPrograms(mod);
    // The start questions: is it an envelope (which then skips its sustain
    // for this note), and does it shape the volume.
    const bool envelope = askStart && mod.isEnvelope();
    const bool answeredYes = !askStart || (envelope && mod.modulatesVolume());
    mod.start(startPositionOf(voice));
    if (auto* glide = mod.isGlide() ? dynamic_cast<BGlide*>(&mod) : nullptr) {
        const BProgramContainer* slot = engine_.rack().slot(voice.address >> 7);
        const bool played = slot && slot->lastKey >= 0 && slot->previousKey >= 0;
        glide->setNoteInterval(played ? float(slot->lastKey - slot->previousKey) : 0.0f);
    }
    if (auto* skipping = envelope ? dynamic_cast<BEnvelopeBase*>(&mod) : nullptr)
        skipping->skipSustain = true;
    auto& source = static_cast<BContMod&>(prototype);
    if (source.keepsRunningPhase() && source.shared) {
        // Running free (no retrigger), a new note joins the sequence where
        // the group's playing voices are; with none playing, where the last
        // one left it, moved on by the time since for the classes that run
        // on in silence (the LFOs; the step modulator waits).
        // The very first note starts afresh.
        if (source.voiceCount > 1) {
            const BContMod* twin = runningTwin(voice, prototype, copy);
            mod.copyRunningState(twin ? *twin : source);
        } else if (const uint32_t then = source.handedBackTick()) {
            const uint32_t now = uint32_t(engine_.renderFrameCount / 32) + 1u;
            source.advance(int32_t(std::min<uint32_t>(now - then, INT32_MAX)));
            source.setHandedBackTick(now ? now : 1u);
            mod.copyRunningState(source);
        }
    }
    return answeredYes;
}

void BEngineVoiceCopyHooks::startSourceModeCopy(BGroup& group, BVoice& voice, BSoundObj& copy) noexcept
{
    if (auto* mode = dynamic_cast<BMachineBase*>(&copy))
        startVoiceSourceMode(voice, *mode, group, engine_.sampleRate);
}

void BEngineVoiceCopyHooks::releaseSourceModeCopy(BVoice&, BSoundObj& copy) noexcept
{
    if (auto* mode = dynamic_cast<BMachineBase*>(&copy))
        releaseVoiceSourceMode(*mode);
}

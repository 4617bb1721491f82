// BEngine::bindVoiceToZone: a voice record prepared for one zone of an
// instrument before it starts: its sample (loaded or asked for), its
// factors, its played range and its play start.

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "voice.h"
#include "voice_control.h"

#include <algorithm>
#include <cstdint>

namespace {

// Made with the program, not on first use: the first use may come on the
// audio thread, where registering the object's destructor for exit would
// allocate.
BVoiceZoneServices gNoZoneServices;

BVoiceZoneServices& noZoneServices() noexcept { return gNoZoneServices; }

// Source modes whose samples a reversing group plays backwards.
bool reversibleSourceMode(int32_t type) noexcept
{
    switch (type) {
    case BParSrcMode::kSampler:
    case BParSrcMode::kStreaming:
    case BParSrcMode::kSp1200Machine:
    case BParSrcMode::kMpc60Machine:
    case BParSrcMode::kTimeMachine3:
        return true;
    default:
        return false;
    }
}

} // namespace

float BVoiceZoneServices::zoneFadeGain(const BZone& zone, const BVoice& voice) noexcept
{
    // A fade towards a high bound is the low-bound ramp read from the top:
    // both ends of the range fade alike. A voice a script started past a
    // bound takes the bound's gain, never a negative one.
    const int32_t key = std::min<int32_t>(voice.key, zone.highKey);
    const int32_t velocity =
        std::clamp<int32_t>(voice.velocity, zone.lowVelocity, std::max(zone.lowVelocity, zone.highVelocity));
    return keyFadeGain(-key, -zone.highKey, zone.fadeHighKey) * keyFadeGain(velocity, zone.lowVelocity, zone.fadeLowVelo)
           * keyFadeGain(-velocity, -zone.highVelocity, zone.fadeHighVelo);
}

bool BEngine::bindVoiceToZone(BVoice& voice, int32_t zoneIndex, int32_t address, int32_t startShift) noexcept
{
    BVoiceZoneServices& services = voiceZoneServices_ ? *voiceZoneServices_ : noZoneServices();
    BProgram* program = rack().program(address);
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    BGroup* group = zone ? program->group(zone->groupIndex) : nullptr;
    if (!group || !zone->sample)
        return false;
    BSamplePoolItem& sample = *zone->sample;

    ++zone->playCounter;
    zone->played = 1;

    const bool resident = sample.audioInMemory();
    if (!services.admitPendingZone(*zone, *group, resident))
        return false;
    if (!resident) {
        // No load brings the sample of a purged zone back (only its unpurged
        // users keep a sample in memory): a voice would wait for it, counted
        // and never ending, until a pool update reloads the played zone.
        if (zone->purgedShared.load(std::memory_order_acquire))
            return false;
        if (directLoadMode) {
            services.loadMissingParts(sample);
        } else {
            if (sample.loadRequests.fetch_add(1, std::memory_order_acq_rel) == 0)
                services.pushBackgroundLoad(sample);
            services.wakeBackgroundLoader();
        }
        if (services.missingPreloadData(sample) || !services.partlyLoadedMayStart(*program)
            || group->sourceMode.type == BParSrcMode::kTimeMachine3)
            return false;
    }

    int32_t quality = group->interpQuality;
    if (directLoadMode) {
        const int32_t preferred = services.directLoadQuality();
        if (preferred != 3)
            quality = preferred;
    }
    services.selectInterpolationTables(voice, quality == 1 || quality == 2 ? quality : 0);

    voice.address = address;
    voice.zoneIndex = zoneIndex;
    voice.groupIndex = zone->groupIndex;
    voice.sample = &sample;
    services.modulationItems(*zone, voice.modItems, voice.modItemCount);
    // The group's voice group is its mute group; the instrument keeps that
    // voice group's limit beside its own (entry n for voice group n).
    const bool muted = group->voiceGroup >= 0 && group->voiceGroup < BProgram::kMuteGroups;
    voice.muteGroup = muted ? group->voiceGroup : -1;
    voice.muteGroupValue = group->voiceGroup >= 1 && group->voiceGroup < BProgram::kVoiceLimits
                               ? program->voiceLimits[group->voiceGroup].maxNumVoices
                               : -1;

    voice.pitchFactor = keyPitchFactor(voice.key, zone->rootKey, group->keyTracking);
    const float fade = keyFadeGain(voice.key, zone->lowKey, zone->fadeLowKey) * services.zoneFadeGain(*zone, voice);
    const float previousGain = voice.gain;
    voice.fadeGain = previousGain * fade;
    voice.gain = fade * zone->zoneVolume * previousGain;
    voice.pan = std::clamp(zone->zonePan + voice.pan, -1.0f, 1.0f);
    voice.reversed = group->reverse && reversibleSourceMode(group->sourceMode.type) ? 1 : 0;

    // In 64 bits: a shift past the sample is clamped like any other bound.
    const int64_t shift = std::max(startShift, 0);
    const auto bound = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int32_t rangeStart = bound(voice.reversed ? zone->sampleStart : zone->sampleStart + shift);
    const int32_t rangeEnd = bound(voice.reversed ? zone->sampleEnd - shift : zone->sampleEnd);
    const int32_t frames = sample.startableFrameCount();
    if (!clampPlayRange(rangeStart, rangeEnd, frames, voice.startOffset, voice.endOffset))
        return false;
    voice.playStart = voice.reversed ? -voice.endOffset : voice.startOffset;
    voice.playStartFraction = 0.0f;

    services.resetEnvelopes(voice);
    return true;
}

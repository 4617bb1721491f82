#include "engine/voices/voice_insert_chain.h"

#include "engine/effects/effect_base.h"
#include "engine/model/dsp.h"
#include "engine/model/group.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/render/fx_data_collector.h"
#include "engine/render/render_context.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "varave/gp/clock.h"
#include "voice.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kSlots = 8;
constexpr int32_t kFilterClass = 8;
constexpr int32_t kTapeClass = 21;
constexpr int32_t kGraphicEqClass = 24;

constexpr int32_t classByte(int32_t classId) noexcept { return (classId >> 8) & 0xFF; }
constexpr int32_t subtype(int32_t classId) noexcept { return classId & 0xFF; }

// Destination ids, in binding order.
constexpr int32_t kMorph[] = {55, 56};                       // morph, dry
constexpr int32_t kPanner[] = {93, 94, 91, 92};              // offset x, offset y, distance, angle
constexpr int32_t kSaturation[] = {83};
constexpr int32_t kCutoffResonance[] = {24, 25};
constexpr int32_t kVersatile[] = {24, 25, 42, 43, 44};       // + 3x2 shift, type, amount
constexpr int32_t kSimpleLpHp[] = {47, 48};                  // cutoff LP, cutoff HP
constexpr int32_t kEqBands[] = {31, 32, 33, 34, 35, 36, 37, 38, 39}; // freq, bw, gain per band
constexpr int32_t kStateVariable[] = {24, 25, 26};           // + bandwidth
constexpr int32_t kFormantInsert[] = {27, 29, 28};           // talk, sharp, size
constexpr int32_t kLoFi[] = {86, 87, 88};                    // bit depth, sample rate, noise
constexpr int32_t kStereo[] = {80};
constexpr int32_t kDistortion[] = {52};
constexpr int32_t kZeduzuvi[] = {59, 60};                    // tone, drive
constexpr int32_t kTape[] = {75, 76, 77};                    // gain, warmth, hf roll-off
constexpr int32_t kGraphicEq[] = {63, 64, 65, 66, 67, 68, 69, 70, 71, 72};

inline std::span<const int32_t> filterDestinations(int32_t filterType) noexcept
{
    switch (filterType) {
    case 19:
        return kVersatile;
    case 82:
        return kSimpleLpHp;
    case 86:
    case 87:
    case 88:
        return std::span<const int32_t>(kEqBands).first(size_t(filterType - 85) * 3);
    case 57:
    case 58:
    case 59:
        return kStateVariable;
    case 66:
    case 67:
        return kFormantInsert;
    default:
        // The wrapped cores (21 .. 79) and the legacy filters alike.
        return kCutoffResonance;
    }
}

inline std::span<const int32_t> chainDestinations(int32_t classId) noexcept
{
    switch (classByte(classId)) {
    case BParFX::kMorphFilter:
        return kMorph;
    case BParFX::kSurroundPanner:
        return kPanner;
    case BParFX::kShaper:
        return kSaturation;
    case kFilterClass:
        return filterDestinations(subtype(classId));
    case BParFX::kLoFi:
        return kLoFi;
    case BParFX::kStereoSpread:
        return kStereo;
    case BParFX::kDistortion:
        return kDistortion;
    case BParFX::kZeduzuvi:
        return kZeduzuvi;
    case kTapeClass:
        return kTape;
    case kGraphicEqClass:
        return kGraphicEq;
    default:
        return {};
    }
}

// The effect of a slot that runs (an effect copy whose owner is not
// bypassed), else null.
BEffectBase* liveEffect(const BVoice& voice, int32_t slot) noexcept
{
    auto* effect = static_cast<BEffectBase*>(voice.effectCopies[slot]);
    if (!effect)
        return nullptr;
    const BSoundObj* owner = effect->link ? effect->link : effect;
    return owner->bypassed ? nullptr : effect;
}

bool tapMatches(const BFXDataCollector& tap, const BVoice& voice, int32_t slot, int32_t effectClass) noexcept
{
    return tap.address == voice.address && tap.location1 == voice.groupIndex && tap.location2 == -1 &&
           tap.location3 == slot && tap.effectType == effectClass;
}

// Whether a tap of the list collects from the effect in `slot`.
bool anyTapFor(const BFXMeterChain* taps, const BVoice& voice, int32_t slot, int32_t kind) noexcept
{
    bool any = false;
    if (taps)
        taps->forEach([&](BFXDataCollector& tap) {
            any = any || (tap.useCount > 0 && tapMatches(tap, voice, slot, kind));
        });
    return any;
}

double nowMs() noexcept { return double(currentClock().nowMicros()) / 1000.0; }

// Adds `load` to the slot's CPU-load display and enters the group in the
// thread's measured list once.
void recordLoad(BDsp& engine, int32_t thread, BGroup& group, int32_t slot, float load) noexcept
{
    BParFX* block = group.insertEffects.slot(slot);
    if (!block || block->type == BParFX::kNone)
        return;
    float& shown = block->runtimeValues[0];
    shown = shown != -1.0f ? shown + load : load;

    auto& measured = engine.threadPools[BDsp::kVoiceInsertLoads][thread];
    for (BMeasuredGroup* at = measured.inUseHead(); at; at = at->tail.next)
        if (at->group == &group)
            return;
    // A full list only loses the group's place in this block's publication.
    if (BMeasuredGroup* entry = measured.allocate())
        entry->group = &group;
}

} // namespace

std::span<const int32_t> voiceChainModulationDestinations(int32_t classId) noexcept
{
    return chainDestinations(classId);
}

bool VoiceInsertChainSounds(const BVoice& voice) noexcept
{
    // The render clears the post part's flag before each block and only a
    // live slot after the amplifier sets it: a tail before the amplifier
    // alone does not keep the voice, the amplifier's envelope having ended
    // with it as often as not.
    return !voice.isAudition && voice.postChainSignal != 0;
}

int32_t ProcessVoiceInsertChain(BDsp& engine, BVoiceChainServices* services, BRenderContext& context, BVoice& voice,
                                int32_t frames, int32_t channels, bool pre, const BFXMeterChain* taps) noexcept
{
    const int32_t thread = context.threadIndex;
    BSectionJob* const offer = context.sectionJobOffer;
    context.sectionJobOffer = nullptr;
    context.sectionJobTaken = 0;
    if (thread < 0 || thread >= engine.processingThreads())
        return channels;
    frames = std::clamp(frames, 0, kBlockFrames);
    channels = std::clamp(channels, 1, kVoiceChannels);

    BGroup* group = voice.group;
    const int32_t split = group ? std::clamp(group->fxIdxAmpSplitPoint, 0, kSlots) : kSlots;
    const int32_t first = pre ? 0 : split;
    const int32_t end = pre ? split : (group ? kSlots : split);

    // 1. The range's live effects, found in one pass that the chain then
    // walks, and the channels that leave the chain: the first live panner
    // or stereo modeller of the range decides.
    BEffectBase* live[kSlots];
    int32_t liveSlots[kSlots];
    int32_t liveCount = 0;
    int32_t result = channels;
    bool decided = false;
    for (int32_t slot = first; slot < end; ++slot) {
        BEffectBase* effect = liveEffect(voice, slot);
        if (!effect)
            continue;
        live[liveCount] = effect;
        liveSlots[liveCount++] = slot;
        if (decided)
            continue;
        const int32_t kind = classByte(effect->classId);
        if (kind == BParFX::kSurroundPanner) {
            result = std::clamp(effect->configuredOutputChannelCount(), 1, kVoiceChannels);
            decided = true;
        } else if (kind == BParFX::kStereoSpread) {
            result = channels == 1 ? 2 : channels;
            decided = true;
        }
    }

    // A range without a live effect leaves the buffers and the voice as
    // they are (most voices play without inserts).
    if (liveCount == 0)
        return result;
    const int32_t lastLive = liveSlots[liveCount - 1];
    const bool profiling = services && services->isProfiling(false);
    float* const* buffers = engine.voiceBuffersA[thread];
    BModBufferManager& modulation = *engine.threadModBuffers(thread);
    const uint32_t stamp = engine.threadClocks[thread].renderSerial;

    int32_t current = channels;
    bool firstLive = true;
    for (int32_t at = 0; at < liveCount; ++at) {
        BEffectBase* const effect = live[at];
        const int32_t slot = liveSlots[at];
        const double startMs = profiling ? nowMs() : 0.0;
        const int32_t kind = classByte(effect->classId);

        // Signal in. The post part's first slot continues from the pre part.
        bool signal = (pre || firstLive) ? voice.preChainSignal != 0 : voice.postChainSignal != 0;
        if (firstLive && voice.sourceEnded)
            signal = false;
        firstLive = false;
        effect->setActive(signal);

        for (int32_t destination : chainDestinations(effect->classId)) {
            const BModOutputSlot* entry = findModBuffer(modulation, modDestinationKey(destination, slot), stamp);
            if (entry)
                effect->setModulationInput(destination, entry->buffer, entry->inUse != 0);
            else
                effect->setModulationInput(destination, nullptr, true);
        }

        int32_t outputs = current;
        if (kind == BParFX::kSurroundPanner || kind == BParFX::kStereoSpread)
            outputs = result;
        if (kind == BParFX::kStereoSpread && current == 1 && outputs == 2) {
            std::memcpy(buffers[1], buffers[0], size_t(frames) * sizeof(float));
            current = 2;
        }

        if (kind == BParFX::kSendLevels) {
            if (services) {
                BFXDataCollector* sendTap = nullptr;
                if (taps)
                    taps->forEach([&](BFXDataCollector& tap) {
                        if (tapMatches(tap, voice, slot, BParFX::kSendLevels))
                            sendTap = &tap;
                    });
                services->sendVoice(engine, context, stamp, voice, frames, channels, *effect, slot, sendTap);
            }
        } else {
            effect->setInputChannelCount(current);
            effect->setOutputChannelCount(outputs);
            const int32_t wired = std::max(current, outputs);
            for (int32_t k = 0; k < wired; ++k)
                effect->setInput(buffers[k], k);
            effect->setFrameCount(frames);
            effect->routeInputsToOutputs();
            const bool offered = offer && slot == lastLive && !profiling && !anyTapFor(taps, voice, slot, kind);
            context.sectionJobOffer = offered ? offer : nullptr;
            effect->process(context, true);
            context.sectionJobOffer = nullptr;
            if (context.sectionJobTaken) {
                context.sectionJobTaker = effect;
                return result;
            }

            if (taps)
                taps->forEach([&](BFXDataCollector& tap) {
                    if (tap.useCount <= 0 || !tapMatches(tap, voice, slot, kind))
                        return;
                    if (tap.isMultiChannel())
                        tap.collectChannels(0, outputs, frames, 1.0f, buffers);
                    else if (const BFXMeterSource* source = effect->meterSource())
                        tap.collectValue(*source);
                });
        }

        if (profiling && group) {
            const double blockMs = services->blockDurationMs();
            if (blockMs > 0.0)
                recordLoad(engine, thread, *group, slot, float((nowMs() - startMs) / blockMs));
        }

        const bool sounding = effect->isSounding();
        (pre ? voice.preChainSignal : voice.postChainSignal) = sounding ? 1 : 0;
        current = outputs;
    }
    return result;
}

// The Send Levels feeds (see send_levels.h).

#include "send_levels.h"

#include "engine/model/dsp.h"
#include "engine/model/insert_bus.h"
#include "engine/model/program.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_render.h"
#include "fx_data_collector.h"
#include "render_context.h"
#include "render_kernels.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <typeinfo>

namespace {

// Modulation destinations: "send 1" .. "send 8", then "sc bus 1" ..
// "sc bus 16" and "sc insertfx".
constexpr int32_t kSendDestination = 97;
constexpr int32_t kSideChainDestination = 105;
constexpr int32_t kInsertChainTarget = BEffectSends::kSideChains - 1;
// Level display meters: the sends, then the side chains from 8.
constexpr int32_t kSideChainMeters = 8;
constexpr int32_t kChainSideChainMeter = kSideChainMeters + kInsertChainTarget;
constexpr int32_t kSendMaxChannels = BEffectBase::kMaxChannels;

constexpr int32_t classByte(int32_t classId) noexcept { return (classId >> 8) & 0xFF; }

bool silent(const BEffectSends::Level& level) noexcept
{
    return !(level.target >= kSilentSendLevel) && !(level.running >= kSilentSendLevel);
}

// What one feed reads: `channels` source buffers of `frames` frames, placed
// `offset` frames into the block; the voice fed from, if any.
struct Feed {
    int32_t thread = 0;
    float* const* scratch = nullptr;
    float* const* source = nullptr;
    int32_t channels = 1;
    int32_t frames = 0;
    int32_t offset = 0;
    BVoice* voice = nullptr;
};

// Feeds `target` with `channels` channels at a level moving from `running`
// to `targetLevel` (times `perFrame` when given); answers the level
// reached (`running` when nothing was mixed).
float feedTarget(const Feed& f, BEffectBase& target, int32_t channels, float running, float targetLevel,
                 const float* perFrame, int32_t latency) noexcept
{
    channels = std::clamp(channels, 1, kSendMaxChannels);
    const int32_t covered = f.frames + f.offset;
    float reached = running;

    if (target.keepsSideBuffer()) {
        int32_t n = 0;
        while (n < channels && f.scratch && f.scratch[n])
            ++n;
        if (n == 0 || covered > kBlockFrames || target.bypassed)
            return running;
        for (int32_t c = 0; c < n; ++c) {
            float* out = f.scratch[c];
            std::fill(out, out + f.offset, 0.0f);
            float g = running;
            MixWithSmoothedGain(out + f.offset, f.source[c % f.channels], &g, targetLevel, perFrame, f.frames, true);
            reached = g;
        }
        target.takeSideInput(f.thread, f.scratch, n, latency, covered);
        return reached;
    }

    if (f.thread >= target.busBuffers.elementCount())
        return running;
    BMultiChannelProcessBuffer& set = *target.busBuffers.element(f.thread);
    if (set.channels <= 0 || covered > set.frames || !set.data)
        return running;
    const bool first = set.framesWritten <= 0;
    set.framesWritten = std::max(set.framesWritten, covered);
    if (f.voice)
        f.voice->renderActive = 1;
    const int32_t fed = target.bypassed ? 0 : std::min(channels, set.channels);
    if (first) {
        // The channels this feed does not write hold nothing of this block.
        for (int32_t c = fed; c < set.channels; ++c)
            std::fill(set.channel(c), set.channel(c) + covered, 0.0f);
    }
    for (int32_t c = 0; c < fed; ++c) {
        float* out = set.channel(c);
        if (first)
            std::fill(out, out + f.offset, 0.0f);
        float g = running;
        MixWithSmoothedGain(out + f.offset, f.source[c % f.channels], &g, targetLevel, perFrame, f.frames, first);
        reached = g;
    }
    return reached;
}

// The voice's level modulation of `destination` for Send Levels slot
// `slot` in this voice render, as per-frame values in `out`; null when no
// current buffer modulates it. A constant buffer sets the ramp to its value
// (not below 0); a varying one is followed per frame, negative steps as 0.
const float* modulatedLevel(BModBufferManager* pool, int32_t destination, int32_t slot, uint32_t stamp,
                            BVoice::Ramp& ramp, int32_t frames, float* out) noexcept
{
    if (!pool)
        return nullptr;
    const BModOutputSlot* entry = findModBuffer(*pool, modDestinationKey(destination, slot), stamp);
    if (!entry || !entry->buffer)
        return nullptr;
    if (entry->inUse) {
        const float v = std::max(entry->buffer[0], 0.0f);
        ramp.start = ramp.end = v;
        ramp.valid = 1;
        std::fill(out, out + frames, v);
        return out;
    }
    float steps[kControlBufferFrames];
    const int32_t count = std::min((frames + 31) / 32, kControlBufferFrames);
    for (int32_t i = 0; i < count; ++i)
        steps[i] = std::max(entry->buffer[i], 0.0f);
    InterpolateModulation(steps, frames, ramp, out);
    return out;
}

// Where a container's latency starts: the program's largest bus latency,
// less the bus's own for a bus.
int32_t latencyPosition(const BInsertBus& chain, const BProgram& program) noexcept
{
    const int32_t largest = program.busLatency();
    return chain.index >= 0 ? largest - chain.latency : largest;
}

// Feeds every effect of `chain` that takes side input, in slot order, with
// the latency reached before it; answers the level reached.
float feedSideChains(const Feed& f, BInsertBus& chain, const BProgram& program, const BEffectSends::Level& level,
                     const float* perFrame) noexcept
{
    int32_t latency = latencyPosition(chain, program);
    float reached = level.running;
    const int32_t width = chain.channelCount > 0 ? chain.channelCount : f.channels;
    for (int32_t p = 0; p < BInsertBus::kEffectPositions; ++p) {
        BEffectBase* e = chain.effectObject(p);
        if (!e)
            continue;
        if (e->acceptsSideInput())
            reached = feedTarget(f, *e, width, level.running, level.target, perFrame, latency);
        latency += e->latency();
    }
    return reached;
}

void showLevel(BFXDataCollector* display, int32_t meter, const Feed& f, float level, const float* perFrame) noexcept
{
    if (display)
        display->collectChannels(meter, f.channels, f.frames, perFrame ? level * perFrame[f.frames - 1] : level,
                                 f.source);
}

// The send levels object `effect` is, else null: what a dynamic_cast
// answers, since the class is final and so names an object's whole type.
// The type's identity is one compare where the cast walks the class tree,
// and every chain block that sends asks it.
BEffectSends* asSends(BEffectBase& effect) noexcept
{
    static_assert(std::is_final_v<BEffectSends>, "a derived class would fail the compare but pass the cast");
    return typeid(effect) == typeid(BEffectSends) ? static_cast<BEffectSends*>(&effect) : nullptr;
}

class DefaultChainServices final : public BVoiceChainServices {
public:
    bool isProfiling(bool) const noexcept override { return false; }
    double blockDurationMs() const noexcept override { return 0.0; }
    void sendVoice(BDsp& engine, BRenderContext& context, uint32_t stamp, BVoice& voice, int32_t frames,
                   int32_t channels, BEffectBase& effect, int32_t slot, BFXDataCollector* tap) noexcept override
    {
        if (auto* sends = asSends(effect))
            FeedVoiceSends(engine, context, stamp, voice, frames, channels, *sends, slot, tap);
    }
};

class ChainSendLevelsProcessor final : public BChainSendProcessor {
public:
    void sendFromChain(BRenderContext& context, BInsertBus& chain, BEffectBase& effect, float* const* channels,
                       int32_t count, int32_t frames, int32_t latency, BFXDataCollector* tap) noexcept override
    {
        if (auto* sends = asSends(effect))
            FeedChainSends(chain, context, *sends, channels, count, frames, latency, tap);
    }
};

} // namespace

bool HasSideChainCompressor(const BInsertBus& chain) noexcept
{
    for (int32_t p = 0; p < BInsertBus::kEffectPositions; ++p) {
        const BEffectBase* e = chain.effectObject(p);
        if (!e)
            continue;
        const int32_t kind = classByte(e->classId);
        if (kind == BParFX::kFBComp || kind == BParFX::kSSLGBusComp)
            return e->isSideChainEnabled();
    }
    return false;
}

int32_t FeedVoiceSends(BDsp& engine, BRenderContext& context, uint32_t stamp, BVoice& voice, int32_t frames,
                       int32_t channels, BEffectSends& effect, int32_t slot, BFXDataCollector* display) noexcept
{
    BProgram* program = voice.program;
    const int32_t thread = context.threadIndex;
    if (!program || !voice.group || frames <= 0 || frames > kBlockFrames || thread < 0
        || thread >= kMaxProcessingThreads)
        return slot;
    Feed f;
    f.thread = thread;
    f.scratch = context.scratch;
    f.source = engine.voiceBuffersA[thread];
    f.channels = std::clamp(channels, 1, kVoiceChannels);
    f.frames = frames;
    f.offset = std::clamp(voice.stream.startOffset, 0, kBlockFrames - frames);
    f.voice = &voice;
    BModBufferManager* pool = thread < engine.processingThreads() ? engine.threadModBuffers(thread) : nullptr;
    alignas(16) float levels[kBlockFrames];

    for (int32_t d = 0; d < BEffectSends::kSideChains; ++d) {
        BInsertBus& chain = d < kInsertChainTarget ? program->buses[d] : program->insertBus;
        if (!HasSideChainCompressor(chain))
            continue;
        BEffectSends::Level& level = effect.sideChains[d];
        const float* perFrame =
            modulatedLevel(pool, kSideChainDestination + d, slot, stamp, voice.sideChainRamps[d], frames, levels);
        if (!perFrame && silent(level))
            continue;
        level.running = feedSideChains(f, chain, *program, level, perFrame);
        showLevel(display, kSideChainMeters + d, f, level.running, perFrame);
    }

    for (int32_t s = 0; s < BEffectSends::kSends; ++s) {
        BEffectBase* target = program->sends.effectObject(s);
        if (!target)
            continue;
        BEffectSends::Level& level = effect.sends[s];
        const float* perFrame =
            modulatedLevel(pool, kSendDestination + s, slot, stamp, voice.sendRamps[s], frames, levels);
        if (!perFrame && silent(level))
            continue;
        level.running = feedTarget(f, *target, program->channelCount, level.running, level.target, perFrame, 0);
        voice.renderActive = 1;
        if (target->keepsSideBuffer())
            target->setSendLatency(thread, program->latency() - target->latency(), frames + f.offset);
        target->setActive(true);
        showLevel(display, s, f, level.running, perFrame);
    }
    return slot;
}

void FeedChainSends(BInsertBus& chain, BRenderContext& context, BEffectSends& effect, float* const* channels,
                    int32_t count, int32_t frames, int32_t latency, BFXDataCollector* display) noexcept
{
    BProgram* program = chain.program;
    const int32_t thread = context.threadIndex;
    if (!program || !channels || count <= 0 || frames <= 0 || frames > kBlockFrames || thread < 0
        || thread >= kMaxProcessingThreads)
        return;
    Feed f;
    f.thread = thread;
    f.scratch = context.scratch;
    f.source = channels;
    f.channels = std::min(count, kSendMaxChannels);
    f.frames = frames;

    // A bus's side-chain feed into the instrument's insert chain.
    BEffectSends::Level& side = effect.sideChains[kInsertChainTarget];
    if (chain.index >= 0 && HasSideChainCompressor(program->insertBus) && !silent(side)) {
        side.running = feedSideChains(f, program->insertBus, *program, side, nullptr);
        showLevel(display, kChainSideChainMeter, f, side.running, nullptr);
    }

    for (int32_t s = 0; s < BEffectSends::kSends; ++s) {
        BEffectBase* target = program->sends.effectObject(s);
        BEffectSends::Level& level = effect.sends[s];
        if (!target || silent(level))
            continue;
        level.running = feedTarget(f, *target, program->channelCount, level.running, level.target, nullptr, latency);
        if (target->keepsSideBuffer()) {
            const int32_t position = chain.index >= 0 ? latencyPosition(chain, *program) : 0;
            target->setSendLatency(thread, std::max(program->latency() - latency + position, 0), frames);
        }
        target->setActive(true);
        showLevel(display, s, f, level.running, nullptr);
    }
}

namespace {
// Constant-initialised: the first use on the audio thread takes no guard.
constinit DefaultChainServices defaultChainServices;
constinit ChainSendLevelsProcessor chainSendLevels;
} // namespace

BVoiceChainServices& DefaultVoiceChainServices() noexcept { return defaultChainServices; }

BChainSendProcessor& ChainSendLevels() noexcept { return chainSendLevels; }

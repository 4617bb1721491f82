// RenderVoiceJob and RenderVoice (see voice_render.h).

#include "engine/voices/voice_render.h"

#include "engine/sourcemodes/source_mode_factory.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/filters/section_kernels.h"
#include "engine/render/buffer_mixing.h"
#include "engine/effects/effect_base.h"
#include "engine/render/engine_block_render.h"
#include "engine/render/render_kernels.h"
#include "engine/render/send_levels.h"
#include "engine/samples/sample_pool.h"
#include "engine/voices/sample_frame_readers.h"
#include "engine/voices/modes/source_mode_render.h"
#include "engine/voices/voice_insert_chain.h"
#include "varave/gp/clock.h"
#include "voice.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <xmmintrin.h>

namespace {

constexpr int32_t kVolume = 2, kPan = 3, kPitch = 6, kLoopStart = 7, kLoopLength = 8, kFormant = 11;
constexpr float kVoiceGainCoefficient = 1.0f / 1800.0f;
constexpr float kGroupVolumeCoefficient = 1.0f / 180.0f;
constexpr float kGroupPanCoefficient = 1.0f / 1800.0f;

// The gains of the routing level codes 0 .. 6.
constexpr float kRoutingGains[7] = {0.0f, 1.0f / 64.0f, 1.0f / 16.0f, 0.25f, 1.0f, 2.0f, 4.0f};

// The routing a voice's group sets for the width its voices leave the
// insert chain with (BGroup::routedChannelCount): the bytes of that table,
// or none when the group has no table of that width or routes nothing in
// it (a table no edit has filled): the default routing then plays, source
// channel k to destination k at unit gain.
struct RoutingRows {
    const uint8_t* rows = nullptr;
    int32_t rowCount = 0;

    int32_t code(int32_t source, int32_t destination) const noexcept
    {
        if (!rows)
            return source == destination ? BGroupOutputRoutingBase::kUnityCode : 0;
        return BGroupOutputRoutingBase::getCell(rows, rowCount, destination, source);
    }
};

RoutingRows routingRowsOf(const BGroup* group) noexcept
{
    if (!group)
        return {};
    const int32_t width = group->routedChannelCount();
    const uint8_t* rows = group->routing.routingCells(width);
    return rows ? RoutingRows{rows, width} : RoutingRows{};
}

// The first bytes of rows 0 and 1 of a table that routes source 0 to
// destination 0 and source 1 to destination 1 at the unit code, nothing
// across: what a freshly made group's table holds.
constexpr uint8_t kOwnSideRows[2] = {BGroupOutputRoutingBase::kUnityCode, BGroupOutputRoutingBase::kUnityCode << 4};

// Whether the group's table for its routed width holds those two bytes.
// Such a table routes something, so routingRowsOf gives its rows: the
// answer a routing look-up would reach, without the test of every row.
bool routesStereoToOwnSides(const BGroup& group) noexcept
{
    const int32_t width = group.routedChannelCount();
    // Stereo, the width of most groups, names its table without the look-up.
    const uint8_t* rows = width == 2 ? group.routing.outRouting_2.rows
                        : width > 2  ? group.routing.cells(width)
                                     : nullptr;
    return rows && rows[0] == kOwnSideRows[0] && rows[BGroupOutputRoutingBase::kRowBytes] == kOwnSideRows[1];
}

// The sample reader's state the render uses, in one place: the frames of
// the current block before the voice begins, and the play position counted
// from the sample's start.
int32_t& startOffsetOf(BVoice& voice) noexcept { return voice.stream.startOffset; }

double samplePositionOf(const BVoice& voice) noexcept
{
    const double position = double(voice.stream.position.frame) + double(voice.stream.position.fraction);
    return voice.stream.reverse() && voice.sample ? double(voice.sample->playback.frameCount) - position : position;
}

// Built when the library loads: a function-local static would be built by
// the first voice on the audio thread, whose registration of the
// destructor allocates there.
BVoiceRenderServices gDefaultVoiceRenderServices;

BVoiceRenderServices& defaultServices() noexcept { return gDefaultVoiceRenderServices; }

BVoiceRenderServices& servicesOf(BEngine& engine) noexcept
{
    return engine.voiceRender.services ? *engine.voiceRender.services : defaultServices();
}

void zero(float* const* channels, int32_t count, int32_t from, int32_t to) noexcept
{
    if (to <= from)
        return;
    for (int32_t c = 0; c < count; ++c)
        if (channels[c])
            std::memset(channels[c] + from, 0, size_t(to - from) * sizeof(float));
}

// Destination = source × gain (copy) or destination += source × gain.
void mixInto(float* destination, const float* source, float gain, int32_t frames, bool copy) noexcept
{
    // The shared mixing loops: the same products and sums, eight at a time
    // where the processor allows.
    if (copy) {
        if (gain == 1.0f)
            std::memcpy(destination, source, size_t(frames) * sizeof(float));
        else
            copyScaledBuffer(destination, source, gain, frames);
    } else if (gain == 1.0f) {
        addBuffer(destination, source, frames);
    } else {
        addScaledBuffer(destination, source, gain, frames);
    }
}

void multiplyByBuffer(float* const* channels, int32_t count, const float* gain, int32_t frames) noexcept
{
    for (int32_t c = 0; c < count; ++c)
        for (int32_t i = 0; i < frames; ++i)
            channels[c][i] *= gain[i];
}

// ApplyGainRamp leaves a buffer as it is for a constant gain this near 1.
bool leavesAsItIs(float gain) noexcept { return std::fabs(gain - 1.0f) < 1e-5f; }

void multiplyByConstant(float* const* channels, int32_t count, float gain, int32_t frames) noexcept
{
    if (leavesAsItIs(gain))
        return;
    for (int32_t c = 0; c < count; ++c)
        ApplyGainRamp(channels[c], gain, nullptr, frames);
}

// Whether every one of values[0 .. count) equals v (a non-number equals
// nothing), four at a time.
bool allEqualTo(const float* values, int32_t count, float v) noexcept
{
    const __m128 w = _mm_set1_ps(v);
    if (count == 16) {
        // A whole block's steps: the four compares' masks and'ed, one test.
        const __m128 low = _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(values), w), _mm_cmpeq_ps(_mm_loadu_ps(values + 4), w));
        const __m128 high =
            _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(values + 8), w), _mm_cmpeq_ps(_mm_loadu_ps(values + 12), w));
        return _mm_movemask_ps(_mm_and_ps(low, high)) == 0xF;
    }
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        if (_mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(values + i), w)) != 0xF)
            return false;
    for (; i < count; ++i)
        if (!(values[i] == v))
            return false;
    return true;
}

// A load figure added without a lock (the GUI's meters read it); -1 means
// not measured in this block.
void addLoad(float& load, float amount) noexcept
{
    std::atomic_ref<float> shared(load);
    const float old = shared.load(std::memory_order_relaxed);
    shared.store(old == -1.0f ? amount : old + amount, std::memory_order_relaxed);
}

void noteMeasuredGroup(BEngine& engine, int32_t list, int32_t thread, BGroup& group) noexcept
{
    auto& measured = engine.threadPools[list][thread];
    for (BMeasuredGroup* at = measured.inUseHead(); at; at = at->tail.next)
        if (at->group == &group)
            return;
    // A full list only loses the group's place in this block's publication.
    if (BMeasuredGroup* entry = measured.allocate())
        entry->group = &group;
}

float* modulationValues(BModBufferManager& pool, int32_t destination, uint32_t stamp,
                              bool* constant = nullptr) noexcept
{
    const BModOutputSlot* slot = findModBuffer(pool, destination * 16, stamp);
    if (constant)
        *constant = slot && slot->inUse;
    return slot ? slot->buffer : nullptr;
}

// Whether any of the voice's eight insert slots holds an effect copy
// (bypassed or not). Without one, both parts of the insert chain leave the
// work buffers, the voice and the channel count as they are.
bool hasInsertCopies(const BVoice& voice) noexcept
{
    uintptr_t any = 0;
    for (const BSoundObj* copy : voice.effectCopies)
        any |= reinterpret_cast<uintptr_t>(copy);
    return any != 0;
}

// The fade: the voice's fade ramp while it fades, else its fade gain.

// The chain services of the engine's own voice render: the engine's
// profiling switch, while an instrument is open in the editor, and its block
// length time the group chains' slots; Send Levels goes to the default feed.
class EngineChainServices final : public BVoiceChainServices {
public:
    explicit EngineChainServices(const BEngine& engine) noexcept : engine_(engine) {}
    bool isProfiling(bool) const noexcept override
    {
        return engine_.cpuProfiling() && FocusedInstrument(engine_) >= 0;
    }
    double blockDurationMs() const noexcept override { return engine_.blockRender.blockMs; }
    void sendVoice(BDsp& engine, BRenderContext& context, uint32_t stamp, BVoice& voice, int32_t frames,
                   int32_t channels, BEffectBase& effect, int32_t slot, BFXDataCollector* tap) noexcept override
    {
        DefaultVoiceChainServices().sendVoice(engine, context, stamp, voice, frames, channels, effect, slot, tap);
    }

private:
    const BEngine& engine_;
};

struct VoiceBlock {
    // Only the first destinationCount entries of destinations and written
    // are set and read: clearing all 128 of each cost more per voice and
    // block than a stereo voice's mixing.
    VoiceBlock(BEngine& engine_, BVoiceRenderThread& scratch_, BVoice& voice_, BVoiceRenderServices& services_,
               BModBufferManager& pool_, uint32_t stamp_, int32_t thread_, float* const* work_,
               const BVoiceDestinations& to, int32_t begin, bool firstWriter_, int32_t frames_) noexcept
        : engine(engine_)
        , scratch(scratch_)
        , voice(voice_)
        , services(services_)
        , pool(pool_)
        , stamp(stamp_)
        , thread(thread_)
        , work(work_)
        , destinationCount(to.count)
        , firstWriter(firstWriter_)
        , frames(frames_)
        , defaultServices(!engine_.voiceRender.services)
        , inserts(hasInsertCopies(voice_))
        , engineChain(engine_)
    {
        // A stereo pair, the count of nearly every voice, without the loop.
        if (destinationCount == 2) {
            destinations[0] = to.channels[0] ? to.channels[0] + begin : nullptr;
            destinations[1] = to.channels[1] ? to.channels[1] + begin : nullptr;
            written[0] = written[1] = false;
            return;
        }
        for (int32_t l = 0; l < destinationCount; ++l) {
            destinations[l] = to.channels[l] ? to.channels[l] + begin : nullptr;
            written[l] = false;
        }
    }

    BEngine& engine;
    BVoiceRenderThread& scratch;
    BVoice& voice;
    BVoiceRenderServices& services;
    BModBufferManager& pool;
    uint32_t stamp;
    int32_t thread;
    float* const* work;
    float* destinations[BVoiceDestinations::kMaxChannels];
    int32_t destinationCount;
    bool written[BVoiceDestinations::kMaxChannels];
    bool firstWriter;
    int32_t frames;
    // The engine's own services (no layer overrides them): their routing
    // is read from the group's table directly (once per block, see
    // BlockRouting), so that it folds into the render.
    bool defaultServices;
    // Whether the voice has an insert effect copy in any slot.
    bool inserts;
    EngineChainServices engineChain;

    // The engine's own chain services, or those of the layer that overrides
    // the render's.
    BVoiceChainServices* chainServices() noexcept { return defaultServices ? &engineChain : services.chainServices(); }

    bool copyInto(int32_t l) noexcept { return firstWriter && !written[l]; }

    // The volume ramp's steps not yet multiplied into the first
    // `pendingChannels` work channels. Held back while every stage after the
    // volume leaves the work buffers as they are, so that the mix multiplies
    // them in (the same products); a stage that changes them settles first.
    const float* pendingVolume = nullptr;
    int32_t pendingChannels = 0;
    // A mono voice's second channel, a copy of the first, not yet made:
    // the mix reads the first channel for both sides.
    bool pendingMonoCopy = false;
    // The constant gains of the later stages held back with the ramp, in
    // their order, for each side (a channel past the second takes the
    // first side's: only the stereo pan sets one side alone).
    float pendingFactors[2][kMixFactors];
    int32_t pendingFactorCount[2] = {0, 0};

    void settleVolume() noexcept
    {
        if (!pendingVolume)
            return;
        if (pendingMonoCopy) {
            std::memcpy(work[1], work[0], size_t(frames) * sizeof(float));
            pendingMonoCopy = false;
        }
        MultiplyByModulationRamp(pendingVolume, frames, voice.volumeRamp, work, pendingChannels);
        for (int32_t c = 0; c < pendingChannels; ++c) {
            const int32_t side = c < 2 ? c : 0;
            for (int32_t k = 0; k < pendingFactorCount[side]; ++k)
                ApplyGainRamp(work[c], pendingFactors[side][k], nullptr, frames);
        }
        pendingFactorCount[0] = pendingFactorCount[1] = 0;
        pendingVolume = nullptr;
    }

    // Holds back a constant gain of `side` (-1: every channel) behind the
    // held-back ramp; false when there is none or the gain cannot wait (a
    // full list, a gain that is not finite, or -0, which ApplyGainRamp
    // gives the first frame only): the ramp is then settled and the caller
    // applies the gain.
    bool deferGain(float gain, int32_t side) noexcept
    {
        if (!pendingVolume)
            return false;
        const bool fits = std::isfinite(gain) && std::bit_cast<uint32_t>(gain) != 0x80000000u
                          && (side == 1 || pendingFactorCount[0] < kMixFactors)
                          && (side == 0 || pendingFactorCount[1] < kMixFactors);
        if (!fits) {
            settleVolume();
            return false;
        }
        for (int32_t s = 0; s < 2; ++s)
            if (side < 0 || side == s)
                pendingFactors[s][pendingFactorCount[s]++] = gain;
        return true;
    }

    // The first `channels` work channels times a constant gain: held back
    // behind the ramp where it can wait.
    void scale(float gain, int32_t channels) noexcept
    {
        if (leavesAsItIs(gain) || deferGain(gain, -1))
            return;
        multiplyByConstant(work, channels, gain, frames);
    }

    void scaleSide(int32_t side, float gain) noexcept
    {
        if (leavesAsItIs(gain) || deferGain(gain, side))
            return;
        ApplyGainRamp(work[side], gain, nullptr, frames);
    }

    void sendTo(int32_t l, const float* source, float gain) noexcept
    {
        mixInto(destinations[l], source, gain, frames, copyInto(l));
        written[l] = true;
        voice.renderActive = 1;
    }
};

// The routing codes of one voice block: with the engine's own services the
// group's table is looked up once here and its cells read inline; a layer's
// services answer each code.
class BlockRouting {
public:
    explicit BlockRouting(VoiceBlock& b) noexcept
        : b_(b)
        , rows_(b.defaultServices ? routingRowsOf(b.voice.group) : RoutingRows{})
    {
    }

    int32_t code(int32_t source, int32_t destination) const noexcept
    {
        return b_.defaultServices ? rows_.code(source, destination)
                                  : b_.services.routingLevelCode(b_.engine, b_.voice, source, destination);
    }

    // The default routing (source k to destination k at unit gain, nothing
    // across), known without asking a code.
    bool plain() const noexcept { return b_.defaultServices && !rows_.rows; }

    // Whether the group's table routes sources 0, 1 to destinations 0, 1 as
    // the default routing does, known from the two rows' first bytes (the
    // unit code to the source's own side, 0 across): what a freshly made
    // group's table holds, so that most stereo blocks need not turn the four
    // codes into gains and compare them.
    bool stereoUnity() const noexcept
    {
        return b_.defaultServices && rows_.rowCount >= 2 && rows_.rows[0] == kOwnSideRows[0]
            && rows_.rows[BGroupOutputRoutingBase::kRowBytes] == kOwnSideRows[1];
    }

    // The codes of sources 0, 1 to destinations 0, 1 into `matrix` (a code
    // outside 0 .. 6 leaves its entry). From the group's table the two
    // cells of a source lie in its row's first byte, destination 0 in the
    // low half; a source past the table's rows routes nothing (code 0).
    void stereoMatrix(float (&matrix)[2][2]) const noexcept
    {
        if (!b_.defaultServices || !rows_.rows) {
            for (int32_t k = 0; k < 2; ++k)
                for (int32_t l = 0; l < 2; ++l)
                    setFromCode(matrix[k][l], code(k, l));
            return;
        }
        for (int32_t k = 0; k < 2; ++k) {
            const uint8_t cells = k < rows_.rowCount ? rows_.rows[k * BGroupOutputRoutingBase::kRowBytes] : 0;
            setFromCode(matrix[k][0], cells & 0x0F);
            setFromCode(matrix[k][1], cells >> 4);
        }
    }

private:
    static void setFromCode(float& gain, int32_t code) noexcept
    {
        if (code >= 0 && code <= 6)
            gain = kRoutingGains[code];
    }

    VoiceBlock& b_;
    RoutingRows rows_;
};

void applyFade(VoiceBlock& b, int32_t channels) noexcept
{
    BVoice& voice = b.voice;
    if (voice.renderFade(b.engine.dspSampleRate, b.frames, b.scratch.gain)) {
        b.settleVolume();
        multiplyByBuffer(b.work, channels, b.scratch.gain, b.frames);
    } else {
        b.scale(voice.fadeLevel, channels);
    }
}

// Whether the post-amplifier part of the insert chain has an effect that
// may run (a bypassed one counts too: it is not worth telling apart here).
bool postChainMayRun(const BVoice& voice) noexcept
{
    const BGroup* group = voice.group;
    if (!group || voice.isAudition)
        return false;
    constexpr int32_t kSlots = int32_t(sizeof(BVoice::effectCopies) / sizeof(BVoice::effectCopies[0]));
    for (int32_t slot = std::clamp(group->fxIdxAmpSplitPoint, 0, kSlots); slot < kSlots; ++slot)
        if (voice.effectCopies[slot])
            return true;
    return false;
}

// Whether accumulateLevelDisplay will read this voice's work buffers.
bool levelDisplayWatches(VoiceBlock& b) noexcept
{
    const BVoice& voice = b.voice;
    const BGroup* group = voice.group;
    return group && group->levelDisplay && voice.program && voice.address >= 0
        && voice.address == FocusedInstrument(b.engine) && voice.program->editor.activeGroupIdx == voice.groupIndex;
}

void renderMultichannel(VoiceBlock& b, int32_t channels) noexcept
{
    BVoice& voice = b.voice;
    b.settleVolume();
    applyFade(b, channels);
    if (!voice.isAudition && b.inserts)
        channels = ProcessVoiceInsertChain(b.engine, b.chainServices(), b.scratch.context, voice, b.frames,
                                           channels, false, voice.program ? &voice.program->collectorChains[0] : nullptr);
    if (voice.address < 0 || !voice.group) {
        for (int32_t l = 0; l < b.destinationCount; ++l)
            b.sendTo(l, b.work[l % channels], 1.0f);
        return;
    }
    const BlockRouting routing(b);
    const int32_t sources = std::max(2, channels);
    for (int32_t l = 0; l < b.destinationCount; ++l)
        for (int32_t k = 0; k < sources; ++k) {
            const int32_t code = routing.code(k, l);
            if (code == 0)
                continue;
            // A code outside the table mixes silence: the destination then
            // counts as written.
            b.sendTo(l, b.work[k % channels], code > 0 && code <= 6 ? kRoutingGains[code] : 0.0f);
        }
}

void renderStereo(VoiceBlock& b, int32_t channels) noexcept
{
    BVoice& voice = b.voice;
    BGroup* group = voice.group;
    float* pan = b.scratch.pan;
    const int32_t n = b.frames;

    const float* panSteps = modulationValues(b.pool, kPan, b.stamp);
    const bool panModulated = panSteps != nullptr;
    if (channels == 1) {
        // A held-back volume ramp multiplies both copies by the same gains;
        // the copy itself waits for the first stage that needs it.
        if (b.pendingVolume) {
            b.pendingChannels = 2;
            b.pendingMonoCopy = true;
        } else {
            std::memcpy(b.work[1], b.work[0], size_t(n) * sizeof(float));
        }
        channels = 2;
    }

    float matrix[2][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
    static_assert(kRoutingGains[BGroupOutputRoutingBase::kUnityCode] == 1.0f && kRoutingGains[0] == 0.0f);
    // Whether each channel goes to its own side at unit gain.
    bool ownSides = true;
    // The table a group is made with answers first, without the look-up.
    if (voice.address >= 0 && group && !(b.defaultServices && routesStereoToOwnSides(*group))) {
        // The default routing's codes give the matrix as it stands.
        const BlockRouting routing(b);
        if (!routing.plain() && !routing.stereoUnity()) {
            routing.stereoMatrix(matrix);
            ownSides = matrix[0][0] == 1.0f && matrix[1][1] == 1.0f && matrix[0][1] == 0.0f && matrix[1][0] == 0.0f;
        }
    }

    float constantPan = group ? group->pan : 0.0f;
    bool panRamp = false;
    if (group && std::fabs(group->pan - group->rampStart[BGroup::kRampPan]) > 1e-6f) {
        if (panModulated)
            InterpolateModulation(panSteps, n, voice.panRamp, pan);
        float p = group->rampStart[BGroup::kRampPan];
        const float target = group->pan;
        for (int32_t i = 0; i < n; ++i) {
            pan[i] = panModulated ? pan[i] + p : p;
            p += (target - p) * kGroupPanCoefficient + 1e-28f;
        }
        std::atomic_ref<float>(group->rampEnd[BGroup::kRampPan]).store(p, std::memory_order_relaxed);
        noteMeasuredGroup(b.engine, BBlockRenderState::kGroupPanRampList, b.thread, *group);
        panRamp = true;
        constantPan = 0.0f;
    }
    if (!panModulated && !panRamp) {
        if (group) {
            const float p = group->pan + voice.pan;
            const float left = 1.0f - std::clamp(p, 0.0f, 1.0f);
            const float right = std::clamp(p + 1.0f, 0.0f, 1.0f);
            b.scaleSide(0, left);
            b.scaleSide(1, right);
        }
    } else if (panRamp) {
        b.settleVolume();
        ApplyBalanceGain(b.work[0], pan, constantPan + voice.pan, 0, n);
        ApplyBalanceGain(b.work[1], pan, constantPan + voice.pan, 1, n);
    } else {
        // The pan ramp straight into the gains: no per-frame pan buffer.
        b.settleVolume();
        ApplyModulatedBalance(panSteps, n, voice.panRamp, constantPan + voice.pan, b.work[0], b.work[1]);
    }

    applyFade(b, channels);
    // A post-amplifier part without an effect copy leaves the buffers and
    // the two channels as they are: its call is skipped (an audition voice
    // runs no chain).
    const bool postChain = b.inserts && postChainMayRun(voice);
    if (b.pendingVolume && postChain)
        b.settleVolume();
    if (postChain)
        channels = std::clamp(ProcessVoiceInsertChain(b.engine, b.chainServices(), b.scratch.context, voice, n,
                                                      channels, false,
                                                      voice.program ? &voice.program->collectorChains[0] : nullptr),
                              1, 2);
    // The held-back volume ramp and the mix in one pass where each channel
    // goes to its own side at unit gain.
    if (b.pendingVolume && channels == 2 && b.pendingChannels == 2 && ownSides && b.destinations[0]
        && b.destinations[1] && !levelDisplayWatches(b)) {
        const bool copy[2] = {b.copyInto(0), b.copyInto(1)};
        const float* sources[2] = {b.work[0], b.pendingMonoCopy ? b.work[0] : b.work[1]};
        b.pendingMonoCopy = false;
        const bool factored = b.pendingFactorCount[0] > 0 || b.pendingFactorCount[1] > 0;
        MixWithModulationRamp(b.pendingVolume, n, voice.volumeRamp, sources, b.destinations, copy, 2,
                              factored ? b.pendingFactors : nullptr, b.pendingFactorCount);
        b.pendingFactorCount[0] = b.pendingFactorCount[1] = 0;
        b.pendingVolume = nullptr;
        b.written[0] = b.written[1] = true;
        voice.renderActive = 1;
        return;
    }
    b.settleVolume();
    for (int32_t k = 0; k < channels; ++k)
        for (int32_t l = 0; l < 2; ++l)
            if (matrix[k][l] != 0.0f)
                b.sendTo(l, b.work[k], matrix[k][l]);
}

// The volume modulation: a per-frame gain while the buffer moves, else its
// value as a constant gain (negative values count as 0).
void applyVolumeModulation(VoiceBlock& b, int32_t channels) noexcept
{
    bool constant = false;
    float* values = modulationValues(b.pool, kVolume, b.stamp, &constant);
    if (!values)
        return;
    BVoice::Ramp& ramp = b.voice.volumeRamp;
    const int32_t steps = (b.frames + 31) / 32;
    if (!constant || !ramp.valid || std::fabs(ramp.end - values[0]) >= 0.001f) {
        for (int32_t s = 0; s < steps; ++s)
            values[s] = std::max(values[s], 0.0f);
        // Multiplied in by the mix or before the first stage that changes
        // the work buffers.
        b.pendingVolume = values;
        b.pendingChannels = channels;
    } else {
        const float v = std::max(values[0], 0.0f);
        ramp.start = ramp.end = v;
        multiplyByConstant(b.work, channels, v, b.frames);
    }
}

void applyGroupStage(VoiceBlock& b, int32_t channels) noexcept
{
    BGroup* group = b.voice.group;
    if (!group)
        return;
    const int32_t n = b.frames;
    const float target = group->muted ? 0.0f : group->volume;
    const float start = group->rampStart[BGroup::kRampVolume];
    const bool ramps = !WithinRampTolerance(target, start);
    if ((group->swapChannels && channels == 2) || group->invertPhase || ramps)
        b.settleVolume();
    if (group->swapChannels && channels == 2)
        for (int32_t i = 0; i < n; ++i)
            std::swap(b.work[0][i], b.work[1][i]);
    if (group->invertPhase)
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < n; ++i)
                b.work[c][i] = -b.work[c][i];
    if (ramps) {
        const float end = ApplyOnePoleRamp(b.work, channels, n, start, target, kGroupVolumeCoefficient);
        std::atomic_ref<float>(group->rampEnd[BGroup::kRampVolume]).store(end, std::memory_order_relaxed);
        noteMeasuredGroup(b.engine, BBlockRenderState::kGroupVolumeRampList, b.thread, *group);
    } else {
        b.scale(target, channels);
    }
}

void applyVoiceGain(VoiceBlock& b, int32_t channels) noexcept
{
    BVoice& voice = b.voice;
    const float target = voice.isAudition ? b.engine.previewGain : voice.gain;
    const bool ramps = !WithinRampTolerance(target, voice.smoothedGain);
    if (ramps)
        b.settleVolume();
    if (ramps)
        voice.smoothedGain = channels > 0 ? ApplyOnePoleRamp(b.work, channels, b.frames, voice.smoothedGain, target,
                                                             kVoiceGainCoefficient)
                                          : 0.0f;
    else
        b.scale(target, channels);
}

// The pitch the readers play with (step 6): a per-frame ratio buffer while
// the pitch moves or a source mode plays, else one constant factor.
void preparePitch(VoiceBlock& b, bool sourceMode, int32_t subtype) noexcept
{
    BVoiceRenderThread& scratch = b.scratch;
    BRenderContext& context = scratch.context;
    context.pitchPerFrame = nullptr;
    context.pitchPerFrameValid = 0;
    context.constantPitchValid = 0;
    const int32_t destination = sourceMode && subtype == BVoiceRenderServices::kToneMachine ? kFormant : kPitch;
    bool constant = false;
    const float* values = modulationValues(b.pool, destination, b.stamp, &constant);
    if (!values)
        return;
    BVoice::Ramp& ramp = b.voice.pitchRamp;
    const int32_t steps = (b.frames + 31) / 32;
    // The first value is compared with itself as well, so that a whole
    // block's sixteen steps are four compares with no tail: the same answer,
    // as a value that is not a number equals nothing, itself included.
    if (!constant && !sourceMode && (!ramp.valid || ramp.end == values[0])
        && (steps == 1 || allEqualTo(values, steps, values[0]))) {
        // A buffer that holds one value over the block and from the block
        // before (a vibrato at depth 0, say): every frame's ratio would be
        // the same 2^v, so the readers take that ratio as their constant
        // factor and keep their constant-pitch paths. A voice whose last
        // block stood still here too ends its ramp on this very value (the
        // test above), so the ratio it kept is this one.
        BVoice& voice = b.voice;
        if (!voice.steadyPitchKept) {
            voice.steadyPitchRatio = SteadyPitchRatio(values[0]);
            voice.steadyPitchKept = 1;
        }
        const float ratio = voice.steadyPitchRatio;
        ramp.start = ramp.end = values[0];
        ramp.valid = 1;
        context.constantPitch = ratio;
        context.constantPitchValid = 1;
        return;
    }
    b.voice.steadyPitchKept = 0;
    if (!constant || sourceMode || !ramp.valid || std::fabs(ramp.end - values[0]) >= 0.001f) {
        InterpolatePitchRatios(values, b.frames, ramp, scratch.pitch);
        context.pitchPerFrame = scratch.pitch;
        context.pitchPerFrameValid = 1;
    } else {
        ramp.start = ramp.end = values[0];
        context.constantPitch = FastPow2(values[0]);
        context.constantPitchValid = 1;
    }
}

void accumulateLevelDisplay(VoiceBlock& b, int32_t channels) noexcept
{
    const BVoice& voice = b.voice;
    const BGroup* group = voice.group;
    if (!group || !group->levelDisplay || !voice.program || voice.address < 0
        || voice.address != FocusedInstrument(b.engine) || voice.program->editor.activeGroupIdx != voice.groupIndex)
        return;
    const int32_t shown = std::min<int32_t>(channels, kVoiceChannels);
    for (int32_t c = 0; c < shown; ++c)
        b.engine.editedGroupMeters[c].update(b.work[c], b.frames, b.frames, 1.0f, false);
}

// The watched playback position (RenderVoiceJob step 7).
void watchPosition(BEngine& engine, BVoice& voice) noexcept
{
    const BSample* watched = samplePool().displaySample.load(std::memory_order_acquire);
    const int32_t focused = FocusedInstrument(engine);
    if (!watched && focused < 0)
        return;
    const bool plays = watched && voice.sample == watched;
    const bool selected = focused >= 0 && voice.address == focused && voice.program
                          && voice.zoneIndex == voice.program->editor.masterZoneIdx;
    if (!plays && !selected)
        return;
    const int32_t value = int32_t(std::clamp(samplePositionOf(voice), 0.0, 2147483647.0));
    std::atomic_ref<int32_t> shared(engine.blockRender.watchedPosition);
    int32_t current = shared.load(std::memory_order_relaxed);
    while ((current <= 0 || value < current)
           && !shared.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}

} // namespace

void PrefetchVoiceRecord(const BVoice& voice) noexcept
{
    // One hint per field group; fields that share a line cost one request.
    __builtin_prefetch(&voice.address);
    __builtin_prefetch(&voice.sample);
    __builtin_prefetch(&voice.group);
    __builtin_prefetch(&voice.modulatorPositions[0]);
    __builtin_prefetch(&voice.outputIndex);
    __builtin_prefetch(&voice.program);
    __builtin_prefetch(&voice.fadeState);
    __builtin_prefetch(&voice.stream.owner);
    __builtin_prefetch(&voice.stream.position);
    __builtin_prefetch(&voice.stream.startOffset);
    __builtin_prefetch(&voice.pitchRamp);
    __builtin_prefetch(&voice.modulationPhase);
    __builtin_prefetch(&voice.rendered);
}

int32_t FocusedInstrument(const BEngine& engine) noexcept
{
    return engine.rack().editorAddress.load(std::memory_order_relaxed);
}

double NowMilliseconds() noexcept
{
    return std::floor(double(currentClock().nowMicros()) / 1000.0);
}

bool BVoiceRenderServices::sourceModeReady(const BVoice& voice) noexcept { return voiceSourceMode(voice) != nullptr; }

BVoiceChainServices* BVoiceRenderServices::chainServices() noexcept { return &DefaultVoiceChainServices(); }

int32_t BVoiceRenderServices::sourceModeSubtype(const BVoice& voice) noexcept
{
    return voice.group ? voice.group->sourceMode.type : kSampler;
}

bool BVoiceRenderServices::playSourceMode(BEngine& engine, BRenderContext& context, BVoice& voice, int32_t subtype,
                                          const float* loopStart, const float* loopLength, int32_t frames) noexcept
{
    return playSourceModeVoice(engine, context, voice, subtype, loopStart, loopLength, frames);
}

int32_t BVoiceRenderServices::routingLevelCode(const BEngine&, const BVoice& voice, int32_t source,
                                               int32_t destination) noexcept
{
    return routingRowsOf(voice.group).code(source, destination);
}

namespace {

// How a voice render stands after its front part (RenderVoice's steps 1 -
// 11): done (nothing to play in this block), to go on with the rest, or
// held until its filter's runs have run (the voice render's lane holds
// its work buffers and modulation buffers meanwhile).
enum class VoiceFront { done, continues, held };

// Steps 1 - 11 of RenderVoice into `work` (the thread's work buffers in
// place); the VoiceBlock is made in `storage` unless the voice is done.
// `offer`: a job the last effect of the pre-amplifier chain may take.
VoiceFront renderVoiceFront(BEngine& engine, BVoiceRenderThread& scratch, BThreadClock& clock,
                            const BVoiceDestinations& destinations, BVoice& voice, int32_t frames, bool firstWriter,
                            float* const* work, BSectionJob* offer, void* storage, int32_t& channelsOut) noexcept
{
    const int32_t thread = scratch.context.threadIndex;
    int32_t& offset = startOffsetOf(voice);
    BSample* sample = voice.sample;

    // 1. Not begun in this block, or nothing to play yet.
    if (offset >= frames || !sample || !sample->audioInMemory()) {
        if (firstWriter)
            zero(destinations.channels, destinations.count, 0, frames);
        offset = std::max(offset - frames, 0);
        return VoiceFront::done;
    }

    // 2. The destinations begin at the start offset.
    const int32_t begin = std::max(offset, 0);
    if (begin > 0 && firstWriter)
        zero(destinations.channels, destinations.count, 0, begin);

    BVoiceRenderServices& services = servicesOf(engine);
    BModBufferManager& pool = *engine.threadModBuffers(thread);
    VoiceBlock& b = *::new (storage) VoiceBlock(engine, scratch, voice, services, pool, clock.renderSerial, thread,
                                                work, destinations, begin, firstWriter, frames - begin);
    int32_t channels = std::clamp(sample->playback.channelCount, 1, kVoiceChannels);
    const int32_t n = b.frames;

    // 3. Plain playback in place of the source mode.
    const bool fallback = voice.forcePlain || (voice.sourceModeCopy && !services.sourceModeReady(voice))
                          || (voice.isAudition && (!voice.auditionMode || !voice.sourceModeCopy));
    // The sampler and disk-streaming modes have no playback of their own.
    const int32_t subtype = voice.sourceModeCopy && !fallback ? services.sourceModeSubtype(voice)
                                                              : BVoiceRenderServices::kSampler;
    const bool sourceMode = subtype != BVoiceRenderServices::kSampler && subtype != BVoiceRenderServices::kDiskStreaming;

    // 4, 5. The modulators, in a fresh modulation buffer set.
    pool.nextBuffer = 0;
    engine.speedBufferInUse[thread] = 0;
    engine.speedBufferReady[thread] = 0;
    const bool audioInput = !voice.isAudition && RunVoiceModulators(engine, thread, voice, clock, n, fallback);
    voice.modulationPhase = (voice.modulationPhase + n) % 32;

    // 6. Pitch.
    preparePitch(b, sourceMode, subtype);

    // 7, 8. The source.
    const bool metering = engine.cpuProfiling();
    const double sourceStart = metering ? NowMilliseconds() : 0.0;
    if (voice.fadeState == BVoice::kFadeFinished || voice.sourceEnded) {
        voice.rendered = 0;
        zero(b.work, channels, 0, kBlockFrames);
    } else {
        voice.rendered = 1;
        // Loop modulation does not reach samples streamed from disk.
        const bool streamed = sample->playback.preloadSize != 0;
        const float* loopStart = streamed ? nullptr : modulationValues(pool, kLoopStart, b.stamp);
        const float* loopLength = streamed ? nullptr : modulationValues(pool, kLoopLength, b.stamp);
        bool playing = true;
        if (!sourceMode) {
            if (BVoicePlayback play = engine.voiceRender.plainPlayback)
                playing = play(engine, scratch.context, voice, loopStart, loopLength, n);
            else
                playing = renderSamplerVoice(engine, scratch.context, voice, loopStart, loopLength, n, nullptr);
        } else {
            const bool vintage = subtype == BVoiceRenderServices::kS1200 || subtype == BVoiceRenderServices::kMP60;
            playing = services.playSourceMode(engine, scratch.context, voice, subtype, vintage ? loopStart : nullptr,
                                              vintage ? loopLength : nullptr, n);
        }
        if (!playing) {
            std::atomic_ref<int32_t>(engine.voiceRender.voicesEnded).fetch_add(1, std::memory_order_relaxed);
            std::atomic_ref<uint8_t>(engine.voiceRender.voicesEndedFlag).store(1, std::memory_order_relaxed);
            voice.freeAtNextBlock = 1;
        }
    }

    // 9. The group's load.
    if (metering && voice.group && engine.blockRender.blockMs > 0.0) {
        addLoad(voice.group->load, float((NowMilliseconds() - sourceStart) / engine.blockRender.blockMs));
        noteMeasuredGroup(engine, BDsp::kVoiceInsertLoads, thread, *voice.group);
    }

    // 10, 11. The audio feed and the pre-amplifier part of the insert chain.
    if (audioInput)
        FeedVoiceAudio(voice, b.work[0], n);
    voice.preChainSignal = voice.rendered;
    voice.postChainSignal = 0;
    if (!voice.isAudition && b.inserts) {
        scratch.context.sectionJobOffer = offer;
        channels = ProcessVoiceInsertChain(engine, b.chainServices(), scratch.context, voice, n, channels, true,
                                           voice.program ? &voice.program->collectorChains[0] : nullptr);
        if (scratch.context.sectionJobTaken) {
            channelsOut = channels;
            return VoiceFront::held;
        }
    }
    channelsOut = channels;
    return VoiceFront::continues;
}

// Steps 12 - 18 of RenderVoice.
void renderVoiceBack(VoiceBlock& b, int32_t channels) noexcept
{
    BVoice& voice = b.voice;
    const int32_t n = b.frames;

    // 12 - 14. Volume modulation, the group stage and the voice gain.
    applyVolumeModulation(b, channels);
    applyGroupStage(b, channels);
    applyVoiceGain(b, channels);

    // 15, 16. Fade, post-amplifier chain, pan and mix.
    if (b.destinationCount != 2 || channels > 2)
        renderMultichannel(b, channels);
    else
        renderStereo(b, channels);

    // 17, 18.
    accumulateLevelDisplay(b, std::max(channels, 1));
    startOffsetOf(voice) = 0;
    if (b.firstWriter)
        for (int32_t l = 0; l < b.destinationCount; ++l)
            if (!b.written[l] && b.destinations[l])
                std::memset(b.destinations[l], 0, size_t(n) * sizeof(float));
}

// A voice held back: its VoiceBlock, the job its filter left, the filter,
// and what the rest of its render needs.
// The addresses a voice block's destinations cover, from the lowest one's
// first frame to the end of the highest: two blocks whose spans are apart
// share no destination frame. Without destinations it is empty (apart from
// every span).
struct DestinationSpan {
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;

    bool apartFrom(const DestinationSpan& other) const noexcept { return high <= other.low || other.high <= low; }
};

DestinationSpan destinationSpan(const VoiceBlock& b) noexcept
{
    // A stereo pair, the destinations of nearly every voice, without the loop.
    if (b.destinationCount == 2 && b.destinations[0] && b.destinations[1]) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(b.destinations[0]);
        const uintptr_t second = reinterpret_cast<uintptr_t>(b.destinations[1]);
        return {std::min(first, second), std::max(first, second) + uintptr_t(b.frames) * sizeof(float)};
    }
    DestinationSpan span;
    for (int32_t l = 0; l < b.destinationCount; ++l)
        if (const float* d = b.destinations[l]) {
            span.low = std::min(span.low, reinterpret_cast<uintptr_t>(d));
            span.high = std::max(span.high, reinterpret_cast<uintptr_t>(d + b.frames));
        }
    return span;
}

struct HeldVoice {
    alignas(VoiceBlock) unsigned char block[sizeof(VoiceBlock)];
    BSectionJob job;
    const BEffectBase* filter = nullptr;
    int32_t channels = 0;
    double start = 0.0;
    DestinationSpan span;
    // The voice's program, beside the span: the test of a later voice
    // against the held ones reads this line of each, not the voice record.
    const BProgram* program = nullptr;

    VoiceBlock& voiceBlock() noexcept { return *std::launder(reinterpret_cast<VoiceBlock*>(block)); }
};

// A thread's held voices, in the order they were taken from the work
// stack: voice k in lane k.
struct HeldVoices {
    int32_t count = 0;
    // How many of them hold a filter run.
    int32_t jobs = 0;
    HeldVoice voices[kVoiceLanes];
};
static_assert(sizeof(HeldVoices) <= BVoiceRenderThread::kHeldVoiceBytes);
static_assert(offsetof(HeldVoices, voices) <= BVoiceRenderThread::kHeldCountBytes);
static_assert(alignof(HeldVoices) <= 64);
static_assert(std::is_trivially_destructible_v<VoiceBlock>);

HeldVoices& heldVoicesOf(BVoiceRenderThread& scratch) noexcept
{
    return *std::launder(reinterpret_cast<HeldVoices*>(scratch.heldVoices));
}

// Whether voice block `b`, whose front has run, may end its render before
// the held voices: it shares no program with them (so no collector chain,
// group meter or level display) and none of its destination frames, so
// every destination still receives its voices' mixes in the order the
// voices came. `span`: the block's destinationSpan.
bool passesHeldVoices(HeldVoices& held, VoiceBlock& b, const DestinationSpan& span) noexcept
{
    if (!b.voice.program)
        return false;
    // Voices of other programs mostly mix into other buffers: the spans
    // answer for those without the test of every pair.
    for (int32_t k = 0; k < held.count; ++k) {
        if (held.voices[k].program == b.voice.program)
            return false;
        if (span.apartFrom(held.voices[k].span))
            continue;
        VoiceBlock& o = held.voices[k].voiceBlock();
        for (int32_t l = 0; l < b.destinationCount; ++l) {
            const float* d = b.destinations[l];
            if (!d)
                continue;
            for (int32_t m = 0; m < o.destinationCount; ++m) {
                const float* e = o.destinations[m];
                if (e && d < e + o.frames && e < d + b.frames)
                    return false;
            }
        }
    }
    return true;
}

// A voice whose source ended on its own (its sample's or its amplitude
// envelope's end) lives on while its insert chain still sounds, its source
// silent, so that an effect's tail is heard out; it ends once the chain
// falls silent. A voice a fade ends (a release without an envelope, a
// stolen or killed voice) goes at once, and stays stealable meanwhile.
void keepForEffectTails(BVoice& voice) noexcept
{
    if (voice.fadeKillAtEnd || !VoiceInsertChainSounds(voice))
        return;
    voice.sourceEnded = 1;
    voice.freeAtNextBlock = 0;
    if (voice.fadeState == BVoice::kFadeFinished)
        voice.fadeState = BVoice::kFadeNone;
}

// RenderVoiceJob's steps 3 - 10 after the render: the load, the next
// serial (unless moved on when the voice was held), the watched position,
// the slot's activity, the end of the voice, its age and its done byte.
void finishVoiceJob(BEngine& engine, BVoice& voice, BThreadClock& clock, double start, bool moveSerial) noexcept
{
    const BBlockRenderState& block = engine.blockRender;
    BProgramContainer* slot = voice.address >= 0 ? engine.rack().slot(voice.address / BProgramContainer::kPrograms)
                                                 : nullptr;
    if (engine.cpuProfiling() && slot && slot->kind() != BProgramContainer::kEmpty && block.blockMs > 0.0)
        addLoad(slot->cpuLoad, float((NowMilliseconds() - start) / block.blockMs));

    // 6. The next voice of this thread sees none of this voice's buffers.
    if (moveSerial)
        clock.renderSerial = nextModStamp(clock.renderSerial);

    // 7, 8.
    watchPosition(engine, voice);
    if (slot && voice.outputIndex >= 0 && voice.outputIndex < BOutputConfiguration::kStrips && voice.renderActive)
        slot->activity.store(1, std::memory_order_relaxed);

    // 9, 10. A voice whose amplitude envelope was found and still runs
    // has nothing to learn from the search (it would set what is set), nor
    // has one whose source has ended already.
    if (!voice.sourceEnded && (!voice.hasAmplitudeEnvelope || !voice.envelopeRunning))
        EndVoiceWithAmplitudeEnvelope(voice);
    if (voice.fadeState == BVoice::kFadeFinished || voice.sourceEnded)
        voice.freeAtNextBlock = 1;
    if (voice.freeAtNextBlock)
        keepForEffectTails(voice);
    ++voice.age;
    std::atomic_ref<uint8_t>(voice.done).store(1, std::memory_order_release);
}

// Runs the held voices' filter jobs side by side, then the rest of each
// voice's render in the order they were held, each with its lane in place
// and its own serial; leaves lane 0 in place and the thread's serial as it
// was.
void flushHeldVoices(BEngine& engine, int32_t thread) noexcept
{
    HeldVoices& held = heldVoicesOf(engine.voiceRender.threads[thread]);
    if (held.count == 0)
        return;
    const BSectionJob* jobs[kVoiceLanes];
    int32_t jobCount = 0;
    for (int32_t k = 0; k < held.count; ++k)
        if (held.voices[k].filter)
            jobs[jobCount++] = &held.voices[k].job;
    runSectionJobs(jobs, jobCount);
    BThreadClock& clock = engine.threadClocks[thread];
    const uint32_t serial = clock.renderSerial;
    for (int32_t k = 0; k < held.count; ++k) {
        HeldVoice& h = held.voices[k];
        VoiceBlock& b = h.voiceBlock();
        engine.useVoiceLane(thread, k);
        clock.renderSerial = b.stamp;
        if (h.filter)
            b.voice.preChainSignal = h.filter->isSounding() ? 1 : 0;
        renderVoiceBack(b, h.channels);
        finishVoiceJob(engine, b.voice, clock, h.start, false);
    }
    held.count = 0;
    held.jobs = 0;
    clock.renderSerial = serial;
    engine.useVoiceLane(thread, 0);
}

// RenderVoiceJob; with `mayHold`, the voice's render stops before its
// volume stage and waits in the next free lane when its last pre-amplifier
// effect left its filter runs there, or when voices wait already, until
// every lane holds a voice or the thread leaves the stage: then the filter
// runs go side by side and the voices' renders end in the order they came,
// so that every destination receives its voices' mixes in the same order.
void runVoiceJob(BEngine& engine, BVoice& voice, int32_t thread, uint8_t& firstWriter, bool mayHold) noexcept
{
    BVoiceRenderState& state = engine.voiceRender;
    const BBlockRenderState& block = engine.blockRender;
    std::atomic_ref<uint8_t> done(voice.done);
    const int32_t frames = std::clamp(block.blockFrames, 1, kBlockFrames);
    if (thread < 0 || thread >= engine.processingThreads()) {
        done.store(1, std::memory_order_release);
        return;
    }
    BVoiceRenderThread& scratch = state.threads[thread];
    HeldVoices& held = heldVoicesOf(scratch);
    // CPU metering times each voice alone.
    mayHold = mayHold && !engine.cpuProfiling();
    if (!mayHold)
        flushHeldVoices(engine, thread);
    scratch.context.threadIndex = thread;
    // The effects' scratch is the thread's row of voiceBuffersB, which the
    // engine sets up once, when it is made, and whose pointers only come
    // together: the thread's first voice copies them.
    static_assert(BRenderContext::kScratchChannels == kVoiceChannels);
    if (__builtin_expect(scratch.context.scratch[0] != engine.voiceBuffersB[thread][0], 0))
        std::memcpy(scratch.context.scratch, engine.voiceBuffersB[thread], sizeof scratch.context.scratch);
    BThreadClock& clock = engine.threadClocks[thread];

    // 1, 2. Destinations.
    BVoiceDestinations destinations;
    if (!ChooseVoiceDestinations(engine, voice, thread, frames, firstWriter, destinations)) {
        done.store(1, std::memory_order_release);
        return;
    }

    // 3 - 5. Render, measured.
    voice.renderActive = 0;
    const double start = engine.cpuProfiling() ? NowMilliseconds() : 0.0;
    const int32_t lane = held.count;
    HeldVoice& h = held.voices[lane];
    float* const* work = mayHold ? engine.voiceLaneBuffers(thread, lane) : engine.voiceBuffersA[thread];
    int32_t channels = 0;
    const VoiceFront front = renderVoiceFront(engine, scratch, clock, destinations, voice, frames,
                                              destinations.firstWriter, work, mayHold ? &h.job : nullptr, h.block,
                                              channels);
    // A voice without a held filter run waits only behind voices that have
    // one and whose mixes or program it shares (its mixes come after
    // theirs); else it renders whole at once, in the next free lane. The
    // span the test takes is the one a held voice keeps.
    bool holds = false;
    DestinationSpan span;
    if (mayHold && (front == VoiceFront::held || (front == VoiceFront::continues && held.count > 0))) {
        span = destinationSpan(h.voiceBlock());
        holds = front == VoiceFront::held || !passesHeldVoices(held, h.voiceBlock(), span);
    }
    if (holds) {
        h.filter = front == VoiceFront::held ? scratch.context.sectionJobTaker : nullptr;
        h.channels = channels;
        h.start = start;
        h.span = span;
        h.program = voice.program;
        ++held.count;
        held.jobs += h.filter ? 1 : 0;
        clock.renderSerial = nextModStamp(clock.renderSerial);
        // (The count of a flush asked only once it may be reached.)
        if (held.count == kVoiceLanes || (held.jobs >= kSectionJobLanes && held.jobs == sectionJobLanes()))
            flushHeldVoices(engine, thread);
        else
            engine.useVoiceLane(thread, held.count);
        return;
    }
    if (front == VoiceFront::continues)
        renderVoiceBack(h.voiceBlock(), channels);
    finishVoiceJob(engine, voice, clock, start, true);
}

} // namespace

void RenderVoice(BEngine& engine, BVoiceRenderThread& scratch, BThreadClock& clock,
                 const BVoiceDestinations& destinations, BVoice& voice, int32_t frames, bool firstWriter) noexcept
{
    alignas(VoiceBlock) unsigned char storage[sizeof(VoiceBlock)];
    int32_t channels = 0;
    if (renderVoiceFront(engine, scratch, clock, destinations, voice, frames, firstWriter,
                         engine.voiceBuffersA[scratch.context.threadIndex], nullptr, storage, channels)
        == VoiceFront::continues)
        renderVoiceBack(*std::launder(reinterpret_cast<VoiceBlock*>(storage)), channels);
}

void RenderVoiceJob(BEngine& engine, BVoice& voice, int32_t thread, uint8_t& firstWriter) noexcept
{
    runVoiceJob(engine, voice, thread, firstWriter, false);
}

void RenderVoiceJobHeld(BEngine& engine, BVoice& voice, int32_t thread, uint8_t& firstWriter) noexcept
{
    runVoiceJob(engine, voice, thread, firstWriter, true);
}

void FinishHeldVoices(BEngine& engine, int32_t thread) noexcept
{
    if (thread >= 0 && thread < engine.processingThreads())
        flushHeldVoices(engine, thread);
}


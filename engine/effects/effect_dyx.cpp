// The morph effect: parameters, the host-rate block, the rate adapter and
// the 128-frame block processor.
#include "engine/effects/effect_dyx.h"

#include "engine/effects/dsp/gain_glide.h"
#include "engine/effects/dyx_fft_workspace.h"
#include "engine/render/render_context.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// clamp(v, 0, 1) with a value that is not a number giving 0.
float morphUnit(float v) noexcept { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

// Whether current and target lie within 0.1 % of each other.
bool reached(float now, float target) noexcept
{
    // The tiny offset keeps the division defined when the target is 0: with both values at 0 the
    // ratio is 1e-12 / 1e-12 = 1. Near zero the test stays strict, so 0 against a target of 0.0001
    // does not count as reached.
    const float ratio = std::fabs(now + 1e-12f) / std::fabs(target + 1e-12f);
    return ratio >= 0.999f && ratio <= 1.001f;
}

constexpr int32_t kModulationValues = 32;
constexpr float kLevelFloor = 1e-5f;
constexpr float kInverseSize = 0.0003125f; // 1 / 3,200

// The partner's share of the level: partner / own, or (own below the
// floor) 1 when the partner is below it too, else 0.
float levelRatio(const DyxLayerNode& own, const DyxLayerNode& partner) noexcept
{
    // The floor keeps a silent or nearly silent own layer out of the divisor, where it would blow
    // the ratio up.
    if (own.info.level >= kLevelFloor)
        return partner.info.level / own.info.level;
    return partner.info.level < kLevelFloor ? 1.0f : 0.0f;
}

// Spectrum × own × partner, bins 0 .. 1,600 (complex products).
void applyLayerResponses(std::complex<float>* spectrum, const DyxLayerResponse& own,
                         const DyxLayerResponse& partner) noexcept
{
    // A real transform of 3,200 points has 3,200 / 2 + 1 = 1,601 distinct bins, hence the
    // inclusive bound.
    for (int32_t k = 0; k <= 1600; ++k)
        spectrum[k] = spectrum[k] * own.bins[k] * partner.bins[k];
}

} // namespace

float CubicResamplerState::readCubic() noexcept
{
    auto tap = [this](int32_t at) noexcept -> float {
        // Position -1 is history[3], the newest kept frame, and -4 is history[0]. Anything older
        // repeats history[0], and a position past the source or a missing source reads as silence.
        if (at >= 0)
            return source && at < available ? source[at] : 0.0f;
        return history[std::max(4 + at, 0)];
    };
    // The curve runs between x2 and x1, with x0 and x3 as the outer points. At t = 0 the value is
    // exactly x2, two frames behind index; at t = 0.5 it is 0.5625 (x1 + x2) - 0.0625 (x0 + x3).
    const float x0 = tap(index);
    const float x1 = tap(index - 1);
    const float x2 = tap(index - 2);
    const float x3 = tap(index - 3);
    const float t = float(fraction);
    const float value = (x0 * (t + 1.0f) * t * (t - 1.0f) - x3 * t * (t - 1.0f) * (t - 2.0f)) * 0.16666667f
                        + (x2 * (t + 1.0f) * (t - 1.0f) - x1 * (t + 1.0f) * t) * (t - 2.0f) * 0.5f;
    // Whole frames move into index and the rest stays in fraction, which remains below 1. With a
    // step of 1.0884, a fraction of 0.95 sums to 2.0384: index advances by 2 and the fraction
    // becomes 0.0384.
    const double u = fraction + step;
    const double whole = std::trunc(u);
    index += int32_t(whole);
    fraction = u - whole;
    return value;
}

// --- Parameters and life cycle ----------------------------------------------

void BEffectDYXBase::setDyxParameters(float morph, float dry, int32_t mapIndex, bool linear) noexcept
{
    morphTarget = morphUnit(morph);
    // This value weights the unprocessed signal: at 1 the direct gain is 1 and each partner's gain
    // is 0. A dry value of 0.25 gives 0.75.
    wetTarget = morphUnit(1.0f - dry);
    morphMapIndex = mapIndex;
    linearPhase = linear ? 1 : 0;
}

void BEffectDYXBase::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    // A source of another type passes on only the base's parameters. Since morphNow and wetNow are
    // not copied, a running voice glides to the new targets instead of jumping.
    if (auto* twin = dynamic_cast<BEffectDYXBase*>(&source)) {
        morphTarget = twin->morphTarget;
        wetTarget = twin->wetTarget;
    }
}

void BEffectDYXBase::reset() noexcept
{
    morphNow = morphTarget;
    wetNow = wetTarget;
    // These pointers are borrowed, so they are dropped without freeing anything. Until layers and
    // ownLayer are set again, processCoreBlock finds no partners and only delays the signal.
    layers = nullptr;
    ownLayer = nullptr;
    display = nullptr;
    displayInstrument = displayGroup = displaySlot = -1;
    zoneIndex = -1;
    selectedMap = nullptr;
    selectedElement = nullptr;
    BEffectBase::reset();
}

void BEffectDYXBase::setModulationInput(int32_t destination, const float* buffer, bool) noexcept
{
    // Only the pointer is kept, so the buffer must stay valid while processMorph reads from it.
    // Null switches that destination back to its stored target, and other destinations are
    // ignored.
    if (destination == kMorphDestination)
        morphMod = buffer;
    else if (destination == kDryDestination)
        dryMod = buffer;
}

void BEffectDYXBase::resetChannels(const Channels& ch) noexcept
{
    *ch.fill = 0;
    // At 48,000 Hz the input step is about 1.0884 and the output step 0.91875. processAtCoreRate
    // uses these steps without recomputing them, so sampleRate must be set before the reset.
    const double inputStep = double(sampleRate * float(1.0 / 44100.0));
    // A rate of 0 gives a step of 0 rather than a division by zero; processAtCoreRate then takes
    // its copying path and never reads the step.
    const double outputStep = sampleRate > 0.0f ? double(44100.0f / sampleRate) : 0.0;
    for (int32_t c = 0; c < ch.capacity; ++c) {
        std::memset(ch.accumulators[c], 0, sizeof ch.accumulators[c]);
        std::memset(ch.coreInputs[c], 0, sizeof ch.coreInputs[c]);
        // The fresh state has a null source, which makes processAtCoreRate bind the output reader
        // to the accumulators on its next resampling call.
        ch.inputStates[c] = CubicResamplerState{};
        ch.inputStates[c].step = inputStep;
        ch.outputStates[c] = CubicResamplerState{};
        ch.outputStates[c].step = outputStep;
        // A count of 0 is enough to empty the carry line, as its contents are read only while the
        // count is positive.
        ch.carryCount[c] = 0;
    }
}

int32_t BEffectDYXBase::runtimeChannels(const Channels& ch) const noexcept
{
    // The upper bound protects both the object's buffers and the kMaxChannels pointer arrays in
    // processSpan. An 11-channel input on the twelve-channel class runs 11 channels.
    return std::clamp(inputChannelCount, 0, std::min(ch.capacity, int32_t(kMaxChannels)));
}

// --- The block at the host rate ---------------------------------------------

void BEffectDYXBase::processMorph(BRenderContext& context, bool replace, const Channels& ch) noexcept
{
    // The mark is taken once. It makes the first modulation values after a reset take effect at
    // once, where later ones are glided to.
    bool fresh = freshReset != 0;
    freshReset = 0;
    // The index restarts with each call because the modulation buffers hold the values of this
    // block only.
    int32_t readIndex = 0;
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    int32_t offset = 0;
    for (int32_t remaining = frames; remaining > 0;) {
        const bool modulated = hasModulation();
        int32_t span = remaining;
        if (modulated) {
            // The countdown persists between calls, so updates keep their spacing whatever the
            // block size. With 10 frames left on it and 64 remaining, 10 are processed, the update
            // is made, and the loop goes on with 54. A countdown of 0 gives an empty span and
            // updates first.
            span = std::clamp(controlCountdown, 0, remaining);
            controlCountdown -= span;
        }
        if (span > 0)
            processSpan(context, offset, span, ch);
        if (modulated && controlCountdown <= 0) {
            controlCountdown = kControlFrames;
            // An update due at the end of a 1,024-frame block would read one
            // value past the buffer: the last value stands for it.
            const int32_t at = std::min(readIndex, kModulationValues - 1);
            // A destination without a buffer keeps its present target, so morph and dry can be
            // modulated independently.
            morphTarget = morphUnit(morphMod ? morphMod[at] : morphTarget);
            wetTarget = morphUnit(dryMod ? 1.0f - dryMod[at] : wetTarget);
            if (fresh) {
                morphNow = morphTarget;
                wetNow = wetTarget;
                fresh = false;
            }
            ++readIndex;
        }
        remaining -= span;
        offset += span;
    }
    // The output stage runs once over the whole block, after the spans have filled the scratch
    // channels piece by piece.
    writeOutput(context, frames, replace, false);
}

void BEffectDYXBase::processSpan(BRenderContext& context, int32_t offset, int32_t count, const Channels& ch) noexcept
{
    const int32_t channels = runtimeChannels(ch);
    const float* in[kMaxChannels];
    float* out[kMaxChannels];
    for (int32_t c = 0; c < channels; ++c) {
        // A chain always binds every channel; one it left open runs silent.
        if (!inputs[c] || !context.scratch[c])
            return;
        in[c] = inputs[c] + offset;
        out[c] = context.scratch[c] + offset;
    }
    processAtCoreRate(context.threadIndex, in, out, count, ch);
}

// --- The rate adapter -----------------------------------------------------------

void BEffectDYXBase::processAtCoreRate(int32_t thread, const float* const* in, float* const* out, int32_t count,
                                       const Channels& ch) noexcept
{
    const int32_t channels = runtimeChannels(ch);
    int32_t& fill = *ch.fill;
    // An object without a rate yet (0 or not a number) copies: resampling
    // at a step of 0 would never use its input up.
    if (std::fabs(sampleRate - float(kCoreRate)) <= 0.1f || !(sampleRate > 0.0f)) {
        // Input enters at the same position from which finished output leaves, which makes the
        // delay exactly one core block. With fill at 100 and 64 frames to do, 28 complete the
        // block, it is processed, and the other 36 start the next one.
        for (int32_t done = 0; done < count;) {
            const int32_t n = std::min(count - done, kCoreBlock - fill);
            for (int32_t c = 0; c < channels; ++c) {
                std::memcpy(ch.coreInputs[c] + fill, in[c] + done, sizeof(float) * size_t(n));
                std::memcpy(out[c] + done, ch.accumulators[c] + fill, sizeof(float) * size_t(n));
            }
            fill += n;
            done += n;
            // The output frames must have been copied out by now, because processCoreBlock shifts
            // the accumulators by a whole block.
            if (fill >= kCoreBlock) {
                processCoreBlock(thread, ch);
                fill = 0;
            }
        }
        return;
    }

    for (int32_t c = 0; c < channels; ++c) {
        CubicResamplerState& input = ch.inputStates[c];
        // The index is not reset here: it may start above 0 when the previous call's reader
        // stepped past the end of its source.
        input.source = in[c];
        input.available = count;
        CubicResamplerState& output = ch.outputStates[c];
        if (!output.source) {
            ch.carryCount[c] = 0;
            output.available = kCoreBlock;
            output.source = ch.accumulators[c];
        }
    }
    int32_t done = 0;
    for (;;) {
        // Every channel starts from the same fill and output position and has the same steps, so
        // all advance alike and the last channel's results can stand for all of them.
        const int32_t fill0 = fill;
        const int32_t done0 = done;
        int32_t fillReached = fill0;
        int32_t doneReached = done0;
        bool usedUp = false;
        for (int32_t c = 0; c < channels; ++c) {
            CubicResamplerState& input = ch.inputStates[c];
            CubicResamplerState& output = ch.outputStates[c];
            int32_t f = fill0;
            // This loop ends with either a full core block or used-up input, so each pass of the
            // outer loop leads to a return or to a processed block.
            while (f < kCoreBlock && input.index < input.available)
                ch.coreInputs[c][f++] = input.readCubic();
            int32_t k = done0;
            int8_t& carried = ch.carryCount[c];
            float* line = ch.carry[c];
            // Output is produced only as far as input has been consumed. If the reader ends a
            // 64-frame call at index 65, frame 64 has no place in the output and goes to the carry
            // line; the next call starts with index 1 and emits it as frame 0.
            while (k < input.index && output.index < output.available) {
                // Carried frames are older than anything the reader still holds, so they leave
                // first to keep the stream in order.
                if (k < count && carried > 0) {
                    out[c][k] = line[0];
                    std::memmove(line, line + 1, sizeof(float) * size_t(carried - 1));
                    --carried;
                } else if (k < count) {
                    out[c][k] = output.readCubic();
                } else {
                    const float value = output.readCubic();
                    if (carried < kCarryFrames)
                        line[carried++] = value;
                }
                ++k;
            }
            // The last four frames are kept because the next call's first reads reach behind its
            // source. A source of 3 frames is completed with the newest old one: history[3], then
            // source frames 0, 1 and 2.
            if (input.index >= input.available) {
                float history[4];
                for (int32_t j = 0; j < 4; ++j) {
                    const int32_t at = input.available - 4 + j;
                    history[j] = at >= 0 ? input.source[at] : input.history[4 + at];
                }
                std::memcpy(input.history, history, sizeof history);
                input.index -= input.available;
                input.source = nullptr;
                usedUp = true;
            }
            fillReached = f;
            doneReached = k;
        }
        fill = fillReached;
        done = doneReached;
        // Without channels nothing would ever use up input or raise fill, so the loop has to stop
        // here. A return on used-up input can leave fill at 128; the next call then processes that
        // block after its first pass.
        if (usedUp || channels == 0)
            return;
        if (fill >= kCoreBlock) {
            for (int32_t c = 0; c < channels; ++c) {
                CubicResamplerState& output = ch.outputStates[c];
                // This must come before processCoreBlock, which shifts these frames out of the
                // accumulators. Rebasing the index by 128 lets the reader continue through the
                // history: 127 becomes -1.
                std::memcpy(output.history, ch.accumulators[c] + kCoreBlock - 4, sizeof output.history);
                output.index -= kCoreBlock;
                output.source = nullptr;
            }
            processCoreBlock(thread, ch);
            fill = 0;
            for (int32_t c = 0; c < channels; ++c) {
                ch.outputStates[c].available = kCoreBlock;
                ch.outputStates[c].source = ch.accumulators[c];
            }
        }
    }
}

// --- The block processor --------------------------------------------------------

void BEffectDYXBase::processCoreBlock(int32_t thread, const Channels& ch) noexcept
{
    const int32_t channels = runtimeChannels(ch);
    for (int32_t c = 0; c < channels; ++c) {
        float* acc = ch.accumulators[c];
        // The accumulators are the overlap-add line: the first 128 frames are the block being read
        // out, the other 3,072 hold tails of earlier blocks. The shift drops the played block, and
        // the cleared end makes room for the new tail.
        std::memmove(acc, acc + kCoreBlock, sizeof(float) * size_t(kPoints - kCoreBlock));
        std::memset(acc + kPoints - kCoreBlock, 0, sizeof(float) * size_t(kCoreBlock));
    }

    // The attempt may fail without harm to the sound: only the writes to the display record depend
    // on owned.
    const bool owned = display && display->tryAcquire(displayInstrument, displayGroup, displaySlot);
    BDYXResponseGuard displayGuard(display, owned);

    // The start values are kept apart because the direct path's walk overwrites morphNow and
    // wetNow, while the partners' ramps must begin at the same point.
    const float m0 = morphNow;
    const float s0 = wetNow;
    const DyxLayerNode* partners[2] = {};
    if (layers && ownLayer)
        for (const DyxLayerNode* node = layers; node; node = node->next) {
            // Coverage is tested at the position where the block starts, so a layer entered during
            // the block joins at the next one. There are two slots, and a further covering layer
            // would replace the second.
            if (node == ownLayer || !layerCovers(*node, m0))
                continue;
            partners[partners[0] ? 1 : 0] = node;
        }

    auto* workspace = static_cast<DyxFftWorkspace*>(fftWorkspace);
    // Without plans for this thread the partners cannot be filtered: the
    // effect stays a pure delay, as without partners.
    const bool canFilter = workspace && workspace->hasPlans(thread, 1) && workspace->hasPlans(thread, 2);
    if (!partners[0] || !canFilter) {
        // The input is added to the accumulators rather than replacing them, so tails of earlier
        // filtered blocks still ring out.
        for (int32_t c = 0; c < channels; ++c)
            QV::DSP::scaleSamples(ch.accumulators[c], ch.coreInputs[c], 1.0f, kCoreBlock, false);
        return;
    }

    // The moves of this block: at most kStep per frame, and no further than
    // just past the nearest edge of a layer that holds the position.
    float morphStep = 0.0f;
    float wetStep = 0.0f;
    if (!(reached(m0, morphTarget) && reached(s0, wetTarget))) {
        // The limit allows about 0.29 per block. From 0.2 towards 1.0 the unlimited step would be
        // 0.00625, so it is cut to 0.00227 and the block ends near 0.49; a target of 0.3 is
        // reached within the block.
        morphStep = std::clamp((morphTarget - m0) / float(kCoreBlock), -kStep, kStep);
        wetStep = std::clamp((wetTarget - s0) / float(kCoreBlock), -kStep, kStep);
        float end = m0 + float(kCoreBlock) * morphStep;
        // Stopping just outside the edge makes the next block choose its partners anew from there.
        // With b[4] = 0.4, a move from 0.2 to 0.49 is shortened to about 0.4023. Each further
        // layer is tested against the end already shortened.
        for (const DyxLayerNode* layer : {ownLayer, partners[0], partners[1]}) {
            if (!layer || !layerCovers(*layer, m0) || layerCovers(*layer, end))
                continue;
            const float* b = layer->info.breakpoints;
            if (end > b[4])
                end = b[4] + kStep;
            if (end < b[0])
                end = b[0] - kStep;
        }
        morphStep = std::clamp((end - m0) / float(kCoreBlock), -kStep, kStep);
    }
    // Without a ramp, constant gains suffice and morphNow and wetNow stay as they are.
    const bool ramp = morphStep != 0.0f || wetStep != 0.0f;

    // Fills `gains` with weight(layer, morph)·(1 − share)·scale + shareGain·share
    // per frame along the ramp from (m0, s0); answers the values reached.
    auto walk = [&](const DyxLayerNode& layer, float scale, float shareGain, float* gains, float& morph,
                    float& share) noexcept {
        morph = m0;
        share = s0;
        for (int32_t j = 0; j < kCoreBlock; ++j) {
            // The gain is taken before the step, so frame 0 uses the start values and the values
            // handed back are those of the next block's first frame. That keeps the gain
            // continuous across blocks.
            gains[j] = layerWeight(layer, morph) * (1.0f - share) * scale + shareGain * share;
            morph += morphStep;
            share = std::clamp(share + wetStep, 0.0f, 1.0f);
        }
    };

    // The direct path.
    float gains[kCoreBlock];
    if (!ramp) {
        // With a weight of 0.8 and a share of 0.25 the gain is 0.8 × 0.75 + 0.25 = 0.85.
        const float gain = layerWeight(*ownLayer, m0) * (1.0f - s0) + s0;
        for (int32_t c = 0; c < channels; ++c)
            QV::DSP::scaleSamples(ch.accumulators[c], ch.coreInputs[c], gain, kCoreBlock, false);
    } else {
        // Only this walk writes to the members, so the position advances once per block however
        // many partners follow.
        walk(*ownLayer, 1.0f, 1.0f, gains, morphNow, wetNow);
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t j = 0; j < kCoreBlock; ++j)
                ch.accumulators[c][j] += gains[j] * ch.coreInputs[c][j];
    }

    if (owned) {
        BDYXResponse& record = *display;
        record.layerCount = 0;
        record.ownLayer = -1;
        // The list is cut at the record's capacity; ownLayer stays -1 if the own layer lies beyond
        // the cut.
        for (const DyxLayerNode* node = layers; node && record.layerCount < BDYXResponse::kLayers;
             node = node->next) {
            if (node == ownLayer)
                record.ownLayer = record.layerCount;
            record.layers[record.layerCount++] = node->info;
        }
        record.morphPosition = morphNow;
        const float direct = layerWeight(*ownLayer, morphNow) * (1.0f - wetNow) + wetNow;
        // The shown response starts as the flat direct gain, and each partner adds its filtered
        // share below.
        std::fill(record.bins, record.bins + BDYXResponse::kBins, std::complex<float>(direct, 0.0f));
    }

    const bool linear = linearPhase != 0;
    const DyxLayerResponse* ownArray = linear ? ownLayer->linearSourceResponses : ownLayer->sourceResponses;
    for (const DyxLayerNode* partner : partners) {
        if (!partner)
            continue;
        const float r = levelRatio(*ownLayer, *partner);
        const DyxLayerResponse* partnerArray
            = linear ? partner->linearTargetResponses : partner->targetResponses;
        float constantGain = 0.0f;
        if (ramp) {
            // The end values are discarded here, as the direct path has already stored them.
            float morph, share;
            walk(*partner, r, 0.0f, gains, morph, share);
        } else {
            constantGain = layerWeight(*partner, morphNow) * (1.0f - wetNow) * r;
        }
        const DyxLayerResponse* shownOwn = nullptr;
        const DyxLayerResponse* shownPartner = nullptr;
        bool shownTaken = false;
        // Channels are transformed in pairs, and an odd count leaves a last group of one: five
        // channels run as 2, 2 and 1.
        for (int32_t c = 0; c < channels; c += 2) {
            const int32_t group = std::min(2, channels - c);
            const DyxLayerResponse* own[2] = {};
            const DyxLayerResponse* other[2] = {};
            bool complete = true;
            for (int32_t k = 0; k < group; ++k) {
                // A missing response in either channel skips the whole group for this partner, not
                // just that channel.
                own[k] = layerResponse(ownArray, ownLayer->responseCount, c + k);
                other[k] = layerResponse(partnerArray, partner->responseCount, c + k);
                complete = complete && own[k] && other[k];
            }
            // The display shows one channel per partner: the first channel of the earliest group
            // for which the partner has a response.
            if (!shownTaken && other[0]) {
                shownOwn = own[0];
                shownPartner = other[0];
                shownTaken = true;
            }
            // A partner not analysed for these channels adds nothing.
            if (!complete)
                continue;
            float* time = workspace->time[thread];
            for (int32_t k = 0; k < group; ++k) {
                float* scratch = time + k * kPoints;
                // The zeros leave room for the filter's tail. The product of spectra is a circular
                // convolution, and 128 input frames with a response of up to 3,073 frames fill
                // exactly 3,200 without wrapping round.
                std::memset(scratch + kCoreBlock, 0, sizeof(float) * size_t(kPoints - kCoreBlock));
                if (ramp)
                    for (int32_t j = 0; j < kCoreBlock; ++j)
                        scratch[j] = gains[j] * ch.coreInputs[c + k][j];
                else
                    QV::DSP::scaleSamples(scratch, ch.coreInputs[c + k], constantGain, kCoreBlock, true);
            }
            workspace->forward(thread, group);
            for (int32_t k = 0; k < group; ++k)
                applyLayerResponses(workspace->spectrum[thread] + k * DyxLayerResponse::kBins, *own[k], *other[k]);
            workspace->inverse(thread, group);
            // The inverse transform's gain of 3,200 is undone here. All 3,200 frames are added, so
            // this block's result sounds over 25 core blocks.
            for (int32_t k = 0; k < group; ++k)
                QV::DSP::scaleSamples(ch.accumulators[c + k], time + k * kPoints, kInverseSize, kPoints, false);
        }
        if (owned && shownOwn && shownPartner) {
            // The weight uses the values at the end of the block, to match the direct gain and
            // position already in the record.
            const float b = layerWeight(*partner, morphNow) * (1.0f - wetNow) * r;
            for (int32_t k = 0; k < BDYXResponse::kBins; ++k)
                display->bins[k] += b * (shownPartner->bins[k] * shownOwn->bins[k]);
        }
    }

    // The walk does not limit the position, and the margin past a layer edge can carry it outside
    // the range: an edge at 0.999 allows an end near 1.0013.
    if (morphNow > 1.0f)
        morphNow = 1.0f;
    if (morphNow < 0.0f)
        morphNow = 0.0f;
}

// --- Parameter blocks -------------------------------------------------------------

void applyMorphParameters(BEffectBase& object, const BParFX& block) noexcept
{
    // The type is checked before the morph fields of the block are read, and the cast then leaves
    // objects of other effect classes untouched.
    if (block.type != BParFX::kMorphFilter)
        return;
    if (auto* morph = dynamic_cast<BEffectDYXBase*>(&object))
        morph->setDyxParameters(block.dyx.morph, block.dyx.dry, block.dyx.morphMapIdx, block.dyx.linearPhase);
}

/*
 * Designs and runs the low-pass, high-pass, band-pass, band-reject and vowel filters of one to six
 * poles. A cutoff of 0 .. 1 becomes an angle, the angle a warp factor, and that factor, put into a
 * prototype made by setSampleRate, gives the sections that processRun runs over the channel
 * states; the rate must therefore be set before coefficients are designed. The two-pole filter can
 * also collect a block's runs, design its low-pass pairs several at a time and leave the runs to a
 * job of the caller. The vector forms of that design repeat the scalar steps in order and
 * rounding, so a change to one must be made in the others.
 */
#include "engine/filters/filter_poles.h"

#include "engine/filters/filter_design.h"
#include "engine/filters/section_kernels.h"

#include "engine/render/buffer_mixing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <numbers>
#include <type_traits>

namespace {

// How a class turns the curve's angle into its shown half-angle (angle × a
// × b, each product rounded) and back (the reciprocal multiplier, applied
// once or twice, for the estimate).
struct Trims {
    double a;
    double b;
    float multiplier;
    bool twice;
};
// The multiplier is 1 / a: 1 / 0.99 = 1.0101, 1 / 0.82 = 1.2195 and 1 / 0.92 = 1.0870. It has to
// change together with a, or the way back from Hz starts from a wrong estimate.
constexpr Trims kLowPassTrims{0.99, 1.0, 1.0101009607315063f, false};
constexpr Trims kHighPassTrims{0.82, 1.0, 1.2195122241973877f, false};
// Here both trims count: the shown half-angle is 0.92 × 0.92 = 0.8464 of the curve's angle, while
// the substitution takes the angle trimmed once. So the multiplier is applied twice.
constexpr Trims kTwoPoleHighPassTrims{0.92, 0.92, 1.08695650100708f, true};

struct Angles {
    // The angle × a: what the substitution angle is taken from.
    float trimmed;
    // The shown half-angle.
    float half;
};

// A curve angle of 1.0 gives 0.92 trimmed and 0.8464 shown with the two-pole high-pass trims. With
// the other two sets b is 1 and both results are the same number, which is why designShape can
// start from `half`.
Angles anglesFor(float cutoff, float rateScale, const Trims& t) noexcept
{
    const float trimmed = trimAngle(cutoffCurveAngle(cutoff, rateScale), t.a);
    return {trimmed, trimAngle(trimmed, t.b)};
}

// c = 1 - (1 - r)^2, limited to 0 .. 1.
float resonanceShape(float resonance) noexcept
{
    // The curve rises fast at first: a resonance of 0.5 gives 0.75 and 0.9 gives 0.99. The input
    // is expected in 0 .. 1; past 1 the square grows again, so 1.5 would give 0.75 as 0.5 does.
    const float inverse = 1.0f - resonance;
    return clampUnit(1.0f - inverse * inverse);
}

// The comparison is strict, and a value that is not a number never passes it, so such a state does
// not count as sounding.
bool anyAbove(const float* values, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
        if (std::fabs(values[i]) > kFilterSoundingThreshold)
            return true;
    return false;
}

template <size_t N>
bool anyChannelAbove(const float (*states)[N], int32_t channels) noexcept
{
    for (int32_t c = 0; c < channels; ++c)
        if (anyAbove(states[c], N))
            return true;
    return false;
}

// The feedback a1 is added, not subtracted, so the section's denominator is 1 - a1 z^-1. Code that
// builds polynomials from a section has to follow this sign.
inline float firstOrderStep(const BFirstOrderSection& s, float x, float& x1, float& y1) noexcept
{
    float y = s.b0 * x + s.b1 * x1;
    y = y + s.a1 * y1;
    // The bias goes into y1 as well as into the output, so it stays in the feedback path from
    // sample to sample.
    y = y + kFilterStateBias;
    x1 = x;
    y1 = y;
    return y;
}

} // namespace

// --- One-pole filters ----------------------------------------------------------

void BFilter1Pole::setSampleRate(float rate) noexcept
{
    setRateAndScale(rate);
    // The prototype is the same at any rate; the rate enters a design only through rateScale,
    // which scales the cutoff's curve.
    prototype = kFirstOrderPrototype;
}

void BFilter1Pole_1stage::reset() noexcept
{
    std::memset(channelState, 0, sizeof channelState);
    resetSmoothingAndCoefficients();
}

bool BFilter1Pole_1stage::isSounding() const noexcept
{
    return BEffectBase::isSounding() || anyChannelAbove(channelState, channelsInUse());
}

void BFilter1Pole_1stage::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    // Section and states are held in locals for the loop. The output is a float buffer, so the
    // compiler would otherwise have to allow for each write changing the members and load them
    // again.
    const BFirstOrderSection s = section;
    for (int32_t c = 0, n = channelsInUse(); c < n; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        if (!in || !out)
            continue;
        float x1 = channelState[c][0], y1 = channelState[c][1];
        for (int32_t i = start; i < start + count; ++i) {
            const float y = firstOrderStep(s, in[i], x1, y1);
            out[i] = replace ? y : out[i] + y;
        }
        // The locals go back only after the channel's run; the next run continues from them, so
        // splitting a block into runs does not change the result.
        channelState[c][0] = x1;
        channelState[c][1] = y1;
    }
}

bool BFilter1Pole_1stage::firstOrderResponse(int32_t points, float* values) const noexcept
{
    // The denominator is written with both signs turned, -1 + a1 z^-1 instead of 1 - a1 z^-1. The
    // magnitude is the same.
    const double numerator[2] = {section.b0, section.b1};
    const double denominator[2] = {-1.0, section.a1};
    computeMagnitudeResponse(numerator, denominator, 1, points, 1.0f, values);
    return true;
}

void BFilter1PoleLP::setCoefficients(float cutoff, float) noexcept
{
    if (!takeCoefficientCutoff(cutoff))
        return;
    const Angles angles = anglesFor(cutoff, rateScale, kLowPassTrims);
    cutoffHalfAngle = angles.half;
    // The further trim, kLowPassWarpTrim, enters the substitution only. The half-angle stored
    // above is taken before it, so the shown cutoff does not include it.
    section = substituteFirstOrder(prototype, lowPassWarp(trimAngle(angles.trimmed, kLowPassWarpTrim)), false);
}

// The trims must be those setCoefficients uses, and those poleFilterShownHz picks for the subtype;
// otherwise a cutoff typed in Hz would be shown as another one.
float BFilter1PoleLP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kLowPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter1PoleHP::setCoefficients(float cutoff, float) noexcept
{
    if (!takeCoefficientCutoff(cutoff))
        return;
    const Angles angles = anglesFor(cutoff, rateScale, kHighPassTrims);
    cutoffHalfAngle = angles.half;
    section = substituteFirstOrder(prototype, highPassWarp(trimAngle(angles.trimmed, kHighPassWarpTrim)), true);
}

float BFilter1PoleHP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kHighPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter1Pole_2stage::reset() noexcept
{
    std::memset(channelState, 0, sizeof channelState);
    resetSmoothingAndCoefficients();
}

bool BFilter1Pole_2stage::isSounding() const noexcept
{
    return BEffectBase::isSounding() || anyChannelAbove(channelState, channelsInUse());
}

void BFilter2PoleBP::setCoefficients(float cutoff, float) noexcept
{
    if (!takeCoefficientCutoff(cutoff))
        return;
    // Both corners come from one angle, with the high-pass trims even for the low-pass part. The
    // high-pass factor is then taken 1 % smaller, multiplied in double and rounded to float.
    const Angles angles = anglesFor(cutoff, rateScale, kHighPassTrims);
    cutoffHalfAngle = angles.half;
    lowPass = substituteFirstOrder(prototype, lowPassWarp(trimAngle(angles.trimmed, kLowPassWarpTrim)), false);
    const float k = float(double(highPassWarp(trimAngle(angles.trimmed, kHighPassWarpTrim))) * 0.99);
    highPass = substituteFirstOrder(prototype, k, true);
}

float BFilter2PoleBP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kHighPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter2PoleBP::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    const BFirstOrderSection lp = lowPass, hp = highPass;
    for (int32_t c = 0, n = channelsInUse(); c < n; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        if (!in || !out)
            continue;
        // Layout per channel: low-pass x1 and y1, then high-pass x1 and y1. The low-pass output is
        // the high-pass input, so both sections advance together at each sample.
        float* st = channelState[c];
        float lx1 = st[0], ly1 = st[1], hx1 = st[2], hy1 = st[3];
        for (int32_t i = start; i < start + count; ++i) {
            const float s = firstOrderStep(lp, in[i], lx1, ly1);
            const float y = firstOrderStep(hp, s, hx1, hy1);
            out[i] = replace ? y : out[i] + y;
        }
        st[0] = lx1;
        st[1] = ly1;
        st[2] = hx1;
        st[3] = hy1;
    }
}

bool BFilter2PoleBP::frequencyResponse(int32_t points, float* values) const noexcept
{
    const BFirstOrderSection& l = lowPass;
    const BFirstOrderSection& h = highPass;
    // The product of the two sections' polynomials, with the denominator's signs turned as for one
    // section: a1 values of 0.5 and 0.4 give -1, 0.9 and -0.2, which is -(1 - 0.5 z^-1)(1 - 0.4
    // z^-1).
    const double numerator[3] = {l.b0 * h.b0, l.b0 * h.b1 + l.b1 * h.b0, l.b1 * h.b1};
    const double denominator[3] = {-1.0, l.a1 + h.a1, -(l.a1 * h.a1)};
    computeMagnitudeResponse(numerator, denominator, 2, points, 1.0f, values);
    return true;
}

// --- Two-pole filters ---------------------------------------------------------

void BFilter2Pole::setSampleRate(float rate) noexcept
{
    setRateAndScale(rate);
    // Section 0 of a two-pole design. The larger filters ask the same function for sections 0 and
    // 1 of four poles, or 0 to 2 of six.
    prototype = designChebyshevSection(0, 2, 0.0f);
}

void BFilter2Pole::reset() noexcept
{
    std::memset(channelState, 0, sizeof channelState);
    resetSmoothingAndCoefficients();
}

bool BFilter2Pole::isSounding() const noexcept
{
    return BEffectBase::isSounding() || anyChannelAbove(channelState, channelsInUse());
}

void BFilter2Pole::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    BSectionState states[kMaxChannels][BSectionCascade::kMaxSections];
    const int32_t channels = channelsInUse();
    for (int32_t c = 0; c < channels; ++c)
        states[c][0] = {&channelState[c][0], &channelState[c][2]};
    BSectionCascade cascade;
    cascade.sections[0] = &section;
    cascade.count = 1;
    runSectionCascade(cascade, states, inputs, outputs, channels, start, count, replace);
}

// A block with exactly one channel that has both buffers takes the path below: its runs are
// collected as segments, their sections are designed in groups, and the whole is either left to
// the offered job or run at the end. With no such channel, or with two or more, the base's process
// does the block through processRun.
void BFilter2Pole::process(BRenderContext& context, bool replace) noexcept
{
    int32_t bound = -1;
    for (int32_t c = 0, n = channelsInUse(); c < n; ++c) {
        if (!inputs[c] || !outputs[c])
            continue;
        if (bound >= 0) {
            BFilterBase_MF::process(context, replace);
            return;
        }
        bound = c;
    }
    if (bound < 0) {
        BFilterBase_MF::process(context, replace);
        return;
    }
    // A 512-frame block on the grid is at most 17 runs; a longer block runs
    // what it has collected whenever the list is full.
    constexpr int32_t kSegments = 24;
    static_assert(BSectionJob::kMaxSegments >= kSegments);
    // With a job offered the runs are collected in it, where they are
    // handed over without a copy; a job not taken is only scratch.
    BSectionSegment local[kSegments];
    BSectionJob* const job = context.sectionJobOffer;
    // From here on both cases write through `segments`. Only runs collected in the job's own list
    // can be handed over, because the local list ends with this call.
    BSectionSegment* const segments = job ? job->segments : local;
    int32_t collected = 0;
    // The first run after a pair takes it: the design goes straight into
    // that run's section. Pairs from `claimed` on have no run yet; a run
    // after a grid point that added no pair keeps the section of the run
    // before it (a bit in `sharing`, copied once the designs are made); a
    // run before the first pair keeps the section it was collected with.
    static_assert(DeferredPairs::kMaxPairs >= kSegments + 4);
    static_assert(kSegments <= 32);
    // The arriving points need one run each and one more for the frames before the first point.
    static_assert(kArrivingPoints + 1 <= kSegments);
    DeferredPairs pairs;
    int32_t pairCount = 0;
    int32_t claimed = 0;
    uint32_t sharing = 0;
    // Designs all pending pairs into their destinations and starts a new list. It must run before
    // the collected segments are executed or handed over, since a run that claimed a pair has no
    // valid section until then.
    const auto designPairs = [&]() noexcept {
        if (pairCount > 0) {
            designTwoPoleLowPass(prototype, rateScale, pairs.cutoffs, pairs.resonances, pairCount,
                                 pairs.destinations, cutoffHalfAngle);
            // Lowest bit first, as a run may copy from a run that is itself a copy: with runs 3
            // and 4 sharing, 3 takes the section of 2, then 4 takes it from 3. A bit is set only
            // after an earlier run of the list has claimed a pair, so i - 1 is never negative.
            for (uint32_t runs = sharing; runs != 0; runs &= runs - 1) {
                const int32_t i = __builtin_ctz(runs);
                segments[i].section = segments[i - 1].section;
            }
            // The last pair's section becomes the filter's own, whether it was written to a run or
            // to the spare entry in `designed`. The runs that follow in a new list, and the next
            // block, start from it.
            section = *pairs.destinations[pairCount - 1];
            pairCount = 0;
        }
        claimed = 0;
        sharing = 0;
    };
    const BSectionState state{&channelState[bound][0], &channelState[bound][2]};
    const float* in = inputs[bound];
    float* out = outputs[bound];
    bool ranEarly = false;
    // A block whose grid points would change nothing (its modulation live
    // but holding still, as a held envelope stage): one run, as the runs
    // between those points give the same bits.
    const int32_t countdown = controlCountdown;
    const bool idle = frameCount > 0 && settleIdleGridPoints(passControlGrid());
    if (!idle)
        controlCountdown = countdown;
    // Cleared before anything is collected: designPendingLowPass looks at the count, and a count
    // left from an earlier use of this job would have it design runs that are no longer there.
    if (job) {
        job->designs.count = 0;
        job->coveredEnd = 0;
    }
    const int32_t arriving = !idle && defersPairs ? collectArrivingRuns(segments, job) : 0;
    if (idle || arriving > 0) {
        // One run, or the arriving points' runs one after another: the
        // whole block without a gap.
        if (idle)
            segments[collected++] = {0, frameCount, section};
        else
            collected = arriving;
        // The whole block is marked as covered only on this branch. After a walk coveredEnd stays
        // 0, as set above.
        if (job) {
            job->coveredFrom = 0;
            job->coveredEnd = frameCount;
        }
    } else {
        const auto run = [&](int32_t start, int32_t count) noexcept {
            // A grid point adds at most two pairs before its run: designing
            // here keeps the list from filling.
            if (collected == kSegments || pairCount > DeferredPairs::kMaxPairs - 3)
                designPairs();
            // A full list is run at once, from the same state and buffers as the rest, and
            // collecting starts again at entry 0. The output then already holds part of the block,
            // so ranEarly keeps the remainder from being handed to the job.
            if (collected == kSegments) {
                runSectionSegments(segments, collected, state, in, out, replace);
                collected = 0;
                ranEarly = true;
            }
            BSectionSegment& record = segments[collected];
            record.start = start;
            record.count = count;
            // Only the newest pair matters to a run. If one pair is claimed and a grid point adds
            // two more, pairCount is 3 and claimed 1: pair 2 is sent to this run's section, while
            // pair 1 is still designed into its spare entry, where no run reads it.
            if (pairCount > claimed) {
                pairs.destinations[pairCount - 1] = &record.section;
                claimed = pairCount;
            } else if (claimed > 0) {
                // No new pair since the last claimed one, and that one's section is not designed
                // yet. So only a bit is noted here and designPairs copies the section later.
                sharing |= 1u << collected;
            } else {
                record.section = section;
            }
            ++collected;
        };
        // Neither step reads the smoothing fields: the walk holds them.
        if (defersPairs) {
            // Only the low-pass adds its pairs, each with its own entry of
            // `designed` as its destination until a run takes it. The last
            // pair is held in locals for the walk, as the list's count: the
            // stores of the runs and pairs would otherwise have each grid
            // point load them again.
            float last = lastCutoff;
            float lastRes = lastResonance;
            // takePair compares with the locals and answers false when the pair needs no design;
            // such a point adds nothing, and its run falls into the sharing case above.
            driveBlock<true>(run, [&pairs, &pairCount, &last, &lastRes](float cutoff, float resonance) noexcept {
                if (!takePair(cutoff, resonance, last, lastRes))
                    return;
                pairs.cutoffs[pairCount] = cutoff;
                pairs.resonances[pairCount] = resonance;
                pairs.destinations[pairCount] = &pairs.designed[pairCount];
                ++pairCount;
            });
            // Written back after the walk, so the next block compares its first pair with the last
            // one taken here.
            lastCutoff = last;
            lastResonance = lastRes;
        } else {
            // The high-pass designs each pair where the walk asks for it, and
            // its runs carry that section.
            driveBlock<true>(run,
                             [this](float cutoff, float resonance) noexcept { setCoefficients(cutoff, resonance); });
        }
        // Fills the sections of the runs still waiting. After an idle or arriving block this is
        // not needed: those runs already carry their sections, or their designs are left to the
        // job.
        designPairs();
    }
    // The whole block's runs held back for the voice render, which runs
    // them beside other voices' (the same bits).
    if (job && !ranEarly && collected > 0) {
        job->segmentCount = collected;
        // The state holds pointers into this filter's channelState, and input and output are the
        // block's buffers. All of them have to stay in place, and the state untouched, until the
        // job has been run.
        job->state = state;
        job->input = in;
        job->output = out;
        job->replace = replace;
        // Tells the caller that the output is not written yet and that running the segments is now
        // its part.
        context.sectionJobTaken = 1;
        return;
    }
    runSectionSegments(segments, collected, state, in, out, replace);
}

// Handles a block whose grid points are taken together with a row of cutoffs and one common
// resonance. Answers the number of runs written to `segments`, covering the block without a gap,
// or 0 when takeArrivingGridPoints gives no points and the caller has to walk the block itself.
int32_t BFilter2Pole::collectArrivingRuns(BSectionSegment* segments, BSectionJob* job) noexcept
{
    static_assert(kArrivingPoints <= DeferredPairs::kMaxPairs && kArrivingPoints <= BSectionDesigns::kPairs);
    DeferredPairs pairs;
    // An offered job's own list takes the cutoffs, where a held block
    // leaves them (no copy); its designs are not pending until the count is
    // set, so a block that does not arrive whole only wrote scratch there.
    float* const cutoffs = job ? job->designs.cutoffs : pairs.cutoffs;
    const ArrivingPoints points = takeArrivingGridPoints(cutoffs);
    if (points.count == 0)
        return 0;
    // The runs and pairs as the walk's steps collect them: the first run
    // keeps the section, each point's run takes its own pair.
    int32_t collected = 0;
    // The frames before the first grid point still belong to the section of the last block. A
    // block that starts on a grid point has no such run.
    if (points.head > 0)
        segments[collected++] = {0, points.head, section};
    // Every point's run is a grid's frames but the last, which takes the
    // block's rest.
    BSectionSegment* const first = segments + collected;
    // For 512 frames with the first point at frame 10, sixteen runs start at 10, 42 and so on up
    // to 490. Each is first given 32 frames; the last is then cut to 512 - 490 = 22. With the head
    // there are 17 runs.
    for (int32_t p = 0; p < points.count; ++p) {
        first[p].start = points.head + p * kControlFrames;
        first[p].count = kControlFrames;
    }
    collected += points.count;
    segments[collected - 1].count = frameCount - segments[collected - 1].start;
    // A held block of a whole grid's points leaves its designs to the job
    // (which is taken: its runs are all collected here).
    if (job && points.count == BSectionDesigns::kPairs) {
        // Everything the later design needs is recorded by pointer or value. `first` lies in the
        // job's own segments here, so it outlives this call, and the prototype, section and
        // half-angle are this filter's members.
        BSectionDesigns& d = job->designs;
        d.count = BSectionDesigns::kPairs;
        d.rateScale = rateScale;
        d.resonance = points.resonance;
        d.prototype = &prototype;
        d.runs = first;
        // Until designPendingLowPass has run, the filter's section and shown half-angle are still
        // those before this block. The design must therefore be made before this filter processes
        // its next block.
        d.kept = &section;
        d.halfAngle = &cutoffHalfAngle;
        return collected;
    }
    for (int32_t p = 0; p < points.count; ++p)
        pairs.destinations[p] = &first[p].section;
    // The points share one resonance, but the design takes a row with one value per pair.
    std::fill_n(pairs.resonances, points.count, points.resonance);
    designTwoPoleLowPass(prototype, rateScale, cutoffs, pairs.resonances, points.count, pairs.destinations,
                         cutoffHalfAngle);
    // The next block's head run, and a block without new pairs, go on with the last point's
    // section.
    section = *pairs.destinations[points.count - 1];
    return collected;
}

// Filters the given buffers in place with the current section, outside the block machinery: no
// grid, no smoothing, and the filter's own inputs and outputs are not used. Channel c uses state
// c, so the caller must keep the order of the channels from call to call; a count above
// kMaxChannels is cut.
void BFilter2Pole::processChannels(float* const* channels, int32_t count, int32_t frames) noexcept
{
    count = std::clamp(count, 0, int32_t(kMaxChannels));
    if (frames <= 0 || count == 0)
        return;
    BSectionState states[kMaxChannels][BSectionCascade::kMaxSections];
    for (int32_t c = 0; c < count; ++c)
        states[c][0] = {&channelState[c][0], &channelState[c][2]};
    BSectionCascade cascade;
    cascade.sections[0] = &section;
    cascade.count = 1;
    runSectionCascade(cascade, states, channels, channels, count, 0, frames, true);
}

bool BFilter2Pole::frequencyResponse(int32_t points, float* values) const noexcept
{
    const BBiquadSection<float>* cascade[1] = {&section};
    cascadeResponse(cascade, 1, 1.0f, points, values);
    return true;
}

// Turns warp factor k and shaped resonance c into the filter's section: raise the prototype's a2,
// substitute k, mirror for a high-pass, then scale the numerator so that the pass-band gain is g.
// The vector forms below repeat the low-pass branch, including where it rounds to float.
void BFilter2Pole::designSection(float k, float c, bool highPass) noexcept
{
    BBiquadSection<float> p = prototype;
    // Raising a2 moves the poles towards the unit circle: the resonance.
    p.a2 *= 1.0f + 2.687f * c;
    BBiquadSection<float> s = computeBiquadCoefficients(p, k);
    // The pass band is lowered as the resonance rises: g is 1 at c = 0, 0.5875 at c = 0.75 and
    // 0.45 at c = 1.
    const double g = double((1.0f - c) * 0.55f + 0.45f);
    double scale;
    if (highPass) {
        // Turning the sign of b1 and a1 replaces z by -z, which mirrors the low-pass about a
        // quarter of the sample rate and makes it a high-pass. The pass band then lies at half the
        // sample rate, so the gain is measured at z = -1, where the odd terms change sign.
        s.b1 = -s.b1;
        s.a1 = -s.a1;
        scale = (1.0 + double(s.a1) - double(s.a2)) / (double(s.b0) - double(s.b1) + double(s.b2)) * g;
    } else {
        scale = (1.0 - (double(s.a1) + double(s.a2))) / (double(s.b0) + double(s.b1) + double(s.b2)) * g;
    }
    // Only the numerator is scaled; the poles, and with them the stability, stay as designed. The
    // products are made in double and rounded once each.
    s.b0 = float(double(s.b0) * scale);
    s.b1 = float(double(s.b1) * scale);
    s.b2 = float(double(s.b2) * scale);
    section = s;
}

void BFilter2PoleLP::setCoefficients(float cutoff, float resonance) noexcept
{
    // When the pair was already taken, section and half-angle stay as they are. This keeps
    // repeated calls with unchanged values cheap.
    if (!takeCoefficientPair(cutoff, resonance))
        return;
    const Angles angles = anglesFor(cutoff, rateScale, kLowPassTrims);
    cutoffHalfAngle = angles.half;
    designSection(lowPassWarp(trimAngle(angles.trimmed, kLowPassWarpTrim)), resonanceShape(resonance), false);
}

namespace {

// The scalar functions of filter_design.h and resonanceShape, lane by lane.

// clampUnit's maximum and minimum in the same order (a value that is not a
// number, -0 and every value at or below 0 give +0), here and in the wider
// forms below: two steps on the design's chain where the tests and their
// selects took four.
__attribute__((always_inline)) inline __m128 clampUnitLanes(__m128 v) noexcept
{
    // v has to stay the first operand: these instructions return the second one when a lane is not
    // a number, which is how such a lane becomes 0.
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// |x| < 1e-4 as cutoffCurve and seriesSine test it.
__attribute__((always_inline)) inline __m128 nearZeroLanes(__m128 x) noexcept
{
    return _mm_and_ps(_mm_cmpgt_ps(x, _mm_set1_ps(-1e-4f)), _mm_cmplt_ps(x, _mm_set1_ps(1e-4f)));
}

__attribute__((always_inline)) inline __m128 cutoffCurveLanes(__m128 cutoff, __m128 rateScale) noexcept
{
    // e is the series of the exponential up to x^8 / 8!. At a cutoff of 1, x is 6.15 and the sum
    // less one is about 388.68, whose reciprocal is the factor 0.0025728317, so h reaches 1. A
    // cutoff of 0.5 gives h of about 0.053. The true exponential would give about 468 at the top,
    // so a longer series would need another factor.
    const __m128 x = _mm_mul_ps(clampUnitLanes(cutoff), _mm_set1_ps(6.15f));
    static constexpr float kTerms[] = {0.5f,          0.16666667f,   0.041666668f, 0.008333334f,
                                       0.0013888889f, 0.0001984127f, 2.4801588e-5f};
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 power = x;
    __m128 e = _mm_add_ps(one, x);
    for (float term : kTerms) {
        power = _mm_mul_ps(power, x);
        e = _mm_add_ps(e, _mm_mul_ps(power, _mm_set1_ps(term)));
    }
    const __m128 small = nearZeroLanes(x);
    // Lanes with x near 0 take exactly 1 for the exponential, so h is 0 there.
    e = _mm_or_ps(_mm_and_ps(small, one), _mm_andnot_ps(small, e));
    const __m128 h = clampUnitLanes(_mm_mul_ps(_mm_sub_ps(e, one), _mm_set1_ps(0.0025728317f)));
    // The added 0.002 keeps a cutoff of 0 from giving a zero angle: the curve then starts at 0.002
    // × rateScale.
    return clampUnitLanes(_mm_mul_ps(_mm_add_ps(h, _mm_set1_ps(0.002f)), rateScale));
}

// float(double(v) × factor) in each lane.
__attribute__((always_inline)) inline __m128 scaledInDouble(__m128 v, double factor) noexcept
{
    // The product is formed in double and rounded to float once, as the scalar trims do. A float
    // factor would round differently in some lanes, and the paths would no longer give the same
    // bits.
    const __m128d f = _mm_set1_pd(factor);
    const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(v), f));
    const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), f));
    return _mm_movelh_ps(low, high);
}

__attribute__((always_inline)) inline __m128 seriesSineLanes(__m128 x) noexcept
{
    const __m128 x2 = _mm_mul_ps(x, x);
    const __m128 x3 = _mm_mul_ps(x, x2);
    const __m128 x5 = _mm_mul_ps(x3, x2);
    const __m128 x7 = _mm_mul_ps(x5, x2);
    // x - x^3 / 6 + x^5 / 120 - x^7 / 5040, added from the left. Lanes within 1e-4 of 0 are
    // cleared, so the quotient k is exactly 0 when the angle meets the prototype's 0.5.
    __m128 s = _mm_sub_ps(x, _mm_mul_ps(x3, _mm_set1_ps(0.16666667f)));
    s = _mm_add_ps(s, _mm_mul_ps(x5, _mm_set1_ps(0.008333334f)));
    s = _mm_sub_ps(s, _mm_mul_ps(x7, _mm_set1_ps(0.0001984127f)));
    return _mm_andnot_ps(nearZeroLanes(x), s);
}

// Two lanes of designSection's low-pass arithmetic in double: k and the
// raised a2 as doubles, c's gain g in double; the five coefficients out as
// doubles of their float values.
struct SectionPair {
    __m128d b1, b2, a1, a2, b0;
};

__attribute__((always_inline)) inline SectionPair lowPassSectionPair(const BBiquadSection<float>& p, __m128d k, __m128d a2, __m128d g) noexcept
{
    // The scalar substitution returns float coefficients, and the scale is computed from those.
    // Rounding here, before the scale is formed, repeats that; leaving it out would change the
    // last bits.
    const auto rounded = [](__m128d v) noexcept { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
    const __m128d b0 = _mm_set1_pd(double(p.b0));
    const __m128d b1 = _mm_set1_pd(double(p.b1));
    const __m128d b2 = _mm_set1_pd(double(p.b2));
    const __m128d a1 = _mm_set1_pd(double(p.a1));
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d kk = _mm_mul_pd(k, k);
    const __m128d k2 = _mm_mul_pd(_mm_set1_pd(2.0), k);
    // The formulas below put (z^-1 - k) / (1 - k z^-1) for z^-1 in the prototype and multiply out;
    // m divides by the new leading term of the denominator. With k = 0, m is 1 and the prototype
    // comes back unchanged.
    const __m128d m = _mm_div_pd(one, _mm_sub_pd(_mm_add_pd(one, _mm_mul_pd(k, a1)), _mm_mul_pd(kk, a2)));
    SectionPair s;
    s.b1 = rounded(_mm_mul_pd(
        m, _mm_sub_pd(_mm_add_pd(_mm_sub_pd(b1, _mm_mul_pd(k2, b0)), _mm_mul_pd(kk, b1)), _mm_mul_pd(k2, b2))));
    s.b2 = rounded(_mm_mul_pd(m, _mm_sub_pd(_mm_add_pd(b2, _mm_mul_pd(kk, b0)), _mm_mul_pd(k, b1))));
    s.a1 = rounded(_mm_mul_pd(
        m, _mm_sub_pd(_mm_add_pd(_mm_add_pd(a1, k2), _mm_mul_pd(kk, a1)), _mm_mul_pd(k2, a2))));
    s.a2 = rounded(_mm_mul_pd(m, _mm_sub_pd(_mm_sub_pd(a2, kk), _mm_mul_pd(k, a1))));
    s.b0 = rounded(_mm_mul_pd(m, _mm_add_pd(_mm_sub_pd(b0, _mm_mul_pd(k, b1)), _mm_mul_pd(kk, b2))));
    // Gain 1 at frequency 0, times g. The order of the additions follows designSection's low-pass
    // branch and must stay, as floating-point sums depend on it.
    const __m128d scale = _mm_mul_pd(
        _mm_div_pd(_mm_sub_pd(one, _mm_add_pd(s.a1, s.a2)), _mm_add_pd(_mm_add_pd(s.b0, s.b1), s.b2)), g);
    s.b0 = _mm_mul_pd(s.b0, scale);
    s.b1 = _mm_mul_pd(s.b1, scale);
    s.b2 = _mm_mul_pd(s.b2, scale);
    return s;
}

__attribute__((always_inline)) inline __m128 joinedFloats(__m128d low, __m128d high) noexcept
{
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// A group of N pairs as the lanes take them: a full group straight from the
// caller's rows, a short one from a copy that repeats its first pair in the
// lanes it does not use. (A copy of a full group too would be N scalar
// stores read back as one vector, a load that waits for the stores to land.)
template <int32_t N>
struct PairLanes {
    // These point either at the caller's rows or at the two arrays below. The vector loads read N
    // floats through them, so a short group must not use the caller's rows, which may end after
    // `lanes` entries.
    const float* cutoffs;
    const float* resonances;
    float cutoff[N];
    float resonance[N];

    PairLanes(const float* groupCutoffs, const float* groupResonances, int32_t lanes) noexcept
        : cutoffs(groupCutoffs), resonances(groupResonances)
    {
        if (lanes >= N)
            return;
        for (int32_t l = 0; l < N; ++l) {
            // For six pairs in groups of four, the second group holds pairs 4 and 5 and then pair
            // 4 twice more. The extra lanes compute ordinary numbers that are never stored.
            cutoff[l] = groupCutoffs[l < lanes ? l : 0];
            resonance[l] = groupResonances[l < lanes ? l : 0];
        }
        cutoffs = cutoff;
        resonances = resonance;
    }
    // A copied object would still point at the first one's arrays, so copying is ruled out.
    PairLanes(const PairLanes&) = delete;
    PairLanes& operator=(const PairLanes&) = delete;
};

// Four designed lanes, one coefficient a row, as the sections of the first
// `lanes` of them: the rows b1 .. a2 transposed, so that a lane's first four
// coefficients go to its record in one store, then its b0.
inline void storeSectionLanes(__m128 b1, __m128 b2, __m128 a1, __m128 a2, __m128 b0, int32_t lanes,
                              BBiquadSection<float>* const* sections) noexcept
{
    // The store below writes four floats from b1 on; it relies on b1, b2, a1 and a2 lying in that
    // order without gaps, and on b0 following them.
    static_assert(offsetof(BBiquadSection<float>, a2) == 3 * sizeof(float) &&
                  offsetof(BBiquadSection<float>, b0) == 4 * sizeof(float));
    // The wide form passes lanes - 4 for its upper half, which is 0 or less when a group has four
    // pairs or fewer. Nothing may be read from `sections` then.
    if (lanes <= 0)
        return;
    // Afterwards the names no longer fit: b1 holds the first four coefficients of lane 0, b2 those
    // of lane 1, a1 of lane 2 and a2 of lane 3.
    _MM_TRANSPOSE4_PS(b1, b2, a1, a2);
    alignas(16) float lastCoefficients[4];
    _mm_store_ps(lastCoefficients, b0);
    const auto put = [&](int32_t l, __m128 firstFour) noexcept {
        _mm_storeu_ps(&sections[l]->b1, firstFour);
        sections[l]->b0 = lastCoefficients[l];
    };
    // Enters at the highest lane in use and falls through to lane 0; with two lanes, 1 and then 0
    // are stored. Pointers beyond `lanes` are not read, so the caller need not supply them.
    switch (lanes) {
    default:
        put(3, a2);
        [[fallthrough]];
    case 3:
        put(2, a1);
        [[fallthrough]];
    case 2:
        put(1, b2);
        [[fallthrough]];
    case 1:
        put(0, b1);
    }
}

// The shown half-angle of the group's last pair when the design's last pair
// lies in it (lane `last`, 0 .. lanes - 1; otherwise `last` is negative or
// beyond and nothing is taken).
inline void takeLastHalfAngle(__m128 low, __m128 high, int32_t last, float& halfAngle) noexcept
{
    // `last` counts from the start of the group. With 17 pairs in groups of eight it is 16, 8 and
    // then 0, so only the third group sets the half-angle.
    if (last < 0 || last >= 8)
        return;
    alignas(16) float angles[8];
    _mm_store_ps(angles, low);
    _mm_store_ps(angles + 4, high);
    halfAngle = angles[last];
}

// Compiles these helpers for AVX2 whatever the rest of the file is built for. They are inlined
// into designTwoPoleLowPassWide, which carries the same target and may be called only after
// wideVectorPathsEnabled has answered true.
#define WIDE __attribute__((target("avx2"), always_inline)) inline

WIDE __m256 clampUnitWide(__m256 v) noexcept
{
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

WIDE __m256 nearZeroWide(__m256 x) noexcept
{
    return _mm256_and_ps(_mm256_cmp_ps(x, _mm256_set1_ps(-1e-4f), _CMP_GT_OQ),
                         _mm256_cmp_ps(x, _mm256_set1_ps(1e-4f), _CMP_LT_OQ));
}

WIDE __m256 scaledInDoubleWide(__m256 v, double factor) noexcept
{
    const __m256d f = _mm256_set1_pd(factor);
    const __m128 low = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), f));
    const __m128 high = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), f));
    return _mm256_set_m128(high, low);
}

WIDE __m256 seriesSineWide(__m256 x) noexcept
{
    const __m256 x2 = _mm256_mul_ps(x, x);
    const __m256 x3 = _mm256_mul_ps(x, x2);
    const __m256 x5 = _mm256_mul_ps(x3, x2);
    const __m256 x7 = _mm256_mul_ps(x5, x2);
    __m256 s = _mm256_sub_ps(x, _mm256_mul_ps(x3, _mm256_set1_ps(0.16666667f)));
    s = _mm256_add_ps(s, _mm256_mul_ps(x5, _mm256_set1_ps(0.008333334f)));
    s = _mm256_sub_ps(s, _mm256_mul_ps(x7, _mm256_set1_ps(0.0001984127f)));
    return _mm256_andnot_ps(nearZeroWide(x), s);
}

WIDE __m256d rounded(__m256d v) noexcept { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

struct SectionQuad {
    __m128 b1, b2, a1, a2, b0;
};

// Four lanes of the arithmetic of lowPassSectionPair, in the same order and with the same rounding
// points, but with the scaled numerator already returned as floats.
WIDE SectionQuad lowPassSectionQuad(const BBiquadSection<float>& p, __m128 kf, __m128 a2f, __m128 gf) noexcept
{
    const __m256d k = _mm256_cvtps_pd(kf), a2 = _mm256_cvtps_pd(a2f), g = _mm256_cvtps_pd(gf);
    const __m256d b0 = _mm256_set1_pd(double(p.b0));
    const __m256d b1 = _mm256_set1_pd(double(p.b1));
    const __m256d b2 = _mm256_set1_pd(double(p.b2));
    const __m256d a1 = _mm256_set1_pd(double(p.a1));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d kk = _mm256_mul_pd(k, k);
    const __m256d k2 = _mm256_mul_pd(_mm256_set1_pd(2.0), k);
    const __m256d m =
        _mm256_div_pd(one, _mm256_sub_pd(_mm256_add_pd(one, _mm256_mul_pd(k, a1)), _mm256_mul_pd(kk, a2)));
    const __m256d sb1 = rounded(_mm256_mul_pd(
        m, _mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(b1, _mm256_mul_pd(k2, b0)), _mm256_mul_pd(kk, b1)),
                         _mm256_mul_pd(k2, b2))));
    const __m256d sb2 =
        rounded(_mm256_mul_pd(m, _mm256_sub_pd(_mm256_add_pd(b2, _mm256_mul_pd(kk, b0)), _mm256_mul_pd(k, b1))));
    const __m256d sa1 = rounded(_mm256_mul_pd(
        m, _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(a1, k2), _mm256_mul_pd(kk, a1)), _mm256_mul_pd(k2, a2))));
    const __m256d sa2 = rounded(_mm256_mul_pd(m, _mm256_sub_pd(_mm256_sub_pd(a2, kk), _mm256_mul_pd(k, a1))));
    const __m256d sb0 =
        rounded(_mm256_mul_pd(m, _mm256_add_pd(_mm256_sub_pd(b0, _mm256_mul_pd(k, b1)), _mm256_mul_pd(kk, b2))));
    const __m256d scale = _mm256_mul_pd(
        _mm256_div_pd(_mm256_sub_pd(one, _mm256_add_pd(sa1, sa2)), _mm256_add_pd(_mm256_add_pd(sb0, sb1), sb2)),
        g);
    return {_mm256_cvtpd_ps(_mm256_mul_pd(sb1, scale)), _mm256_cvtpd_ps(_mm256_mul_pd(sb2, scale)),
            _mm256_cvtpd_ps(sa1), _mm256_cvtpd_ps(sa2), _mm256_cvtpd_ps(_mm256_mul_pd(sb0, scale))};
}

__attribute__((target("avx2"))) void designTwoPoleLowPassWide(const BBiquadSection<float>& prototype,
                                                              float rateScale, const float* cutoffs,
                                                              const float* resonances, int32_t count,
                                                              BBiquadSection<float>* const* sections,
                                                              float& halfAngle) noexcept
{
    // Eight pairs a pass. The steps are those of the four-lane loop in designTwoPoleLowPass with
    // its helpers partly written out; the halves part only for the double arithmetic of the
    // sections.
    for (int32_t i = 0; i < count; i += 8) {
        const int32_t lanes = std::min(count - i, 8);
        const PairLanes<8> pairs(cutoffs + i, resonances + i, lanes);
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 x = _mm256_mul_ps(clampUnitWide(_mm256_loadu_ps(pairs.cutoffs)), _mm256_set1_ps(6.15f));
        static constexpr float kTerms[] = {0.5f,          0.16666667f,   0.041666668f, 0.008333334f,
                                           0.0013888889f, 0.0001984127f, 2.4801588e-5f};
        __m256 power = x;
        __m256 e = _mm256_add_ps(one, x);
        for (float term : kTerms) {
            power = _mm256_mul_ps(power, x);
            e = _mm256_add_ps(e, _mm256_mul_ps(power, _mm256_set1_ps(term)));
        }
        e = _mm256_blendv_ps(e, one, nearZeroWide(x));
        const __m256 h = clampUnitWide(_mm256_mul_ps(_mm256_sub_ps(e, one), _mm256_set1_ps(0.0025728317f)));
        const __m256 curve =
            clampUnitWide(_mm256_mul_ps(_mm256_add_ps(h, _mm256_set1_ps(0.002f)), _mm256_set1_ps(rateScale)));
        // Two separate products, by pi / 2 and by 0.99, each rounded to float. Joining the factors
        // into one would save a step but change the bits.
        const __m256 trimmed =
            scaledInDoubleWide(scaledInDoubleWide(curve, std::numbers::pi / 2.0), kLowPassTrims.a);
        const __m256 w = scaledInDoubleWide(trimmed, kLowPassWarpTrim);
        const __m256 half = _mm256_set1_ps(0.5f);
        // k = sin(0.5 - w) / sin(0.5 + w). It is near 1 for a very small w, 0 at w = 0.5, where
        // the prototype is used as it is, and negative above that.
        const __m256 k =
            _mm256_div_ps(seriesSineWide(_mm256_sub_ps(half, w)), seriesSineWide(_mm256_add_ps(half, w)));
        const __m256 inverse = _mm256_sub_ps(one, _mm256_loadu_ps(pairs.resonances));
        const __m256 c = clampUnitWide(_mm256_sub_ps(one, _mm256_mul_ps(inverse, inverse)));
        const __m256 a2 = _mm256_mul_ps(_mm256_set1_ps(prototype.a2),
                                        _mm256_add_ps(one, _mm256_mul_ps(_mm256_set1_ps(2.687f), c)));
        const __m256 g =
            _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, c), _mm256_set1_ps(0.55f)), _mm256_set1_ps(0.45f));
        const SectionQuad low = lowPassSectionQuad(prototype, _mm256_castps256_ps128(k),
                                                   _mm256_castps256_ps128(a2), _mm256_castps256_ps128(g));
        const SectionQuad high = lowPassSectionQuad(prototype, _mm256_extractf128_ps(k, 1),
                                                    _mm256_extractf128_ps(a2, 1), _mm256_extractf128_ps(g, 1));
        // The lower half stores up to four sections and the upper half the rest: six lanes are
        // stored as four and two.
        storeSectionLanes(low.b1, low.b2, low.a1, low.a2, low.b0, std::min(lanes, 4), sections + i);
        storeSectionLanes(high.b1, high.b2, high.a1, high.a2, high.b0, lanes - 4, sections + i + 4);
        takeLastHalfAngle(_mm256_castps256_ps128(trimmed), _mm256_extractf128_ps(trimmed, 1), count - 1 - i,
                          halfAngle);
    }
}

#undef WIDE

// The same design sixteen pairs a pass for processors with AVX-512: the same
// operations on each lane in the same order (the compares' masks in mask
// registers, each double step on eight lanes at once), so the same bits; a
// block's walk hands over sixteen or seventeen pairs, which the eight-lane
// form took in two or three passes, each waiting on its chain of divisions.
// AVX-512F has fused multiply-adds, which g++ would otherwise form from a
// product and a sum; clang forms them only within one expression, which the
// intrinsics never are.
#define WIDEST __attribute__((target("avx512f,avx2"), always_inline)) inline
// g++ 12 takes the 512-bit intrinsics' undefined pass-through operands for
// values read before they are set; the warnings say nothing about this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#if defined(__clang__)
#define ZANTREL_NO_CONTRACTION
#else
#define ZANTREL_NO_CONTRACTION optimize("fp-contract=off")
#endif

WIDEST __m256 lowHalf(__m512 v) noexcept { return _mm512_castps512_ps256(v); }
WIDEST __m256 highHalf(__m512 v) noexcept
{
    // The halves are taken as doubles through casts, because the extract and insert of eight
    // floats belong to AVX-512DQ while the target names only the foundation set. The casts change
    // no bits.
    return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
}
WIDEST __m512 joinedHalves(__m256 low, __m256 high) noexcept
{
    const __m512d wide = _mm512_castpd256_pd512(_mm256_castps_pd(low));
    return _mm512_castpd_ps(_mm512_insertf64x4(wide, _mm256_castps_pd(high), 1));
}

WIDEST __m512 clampUnitWidest(__m512 v) noexcept
{
    return _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
}

// One bit per lane, set where the value lies strictly between -1e-4 and 1e-4; the AND joins the
// two comparisons.
WIDEST __mmask16 nearZeroWidest(__m512 x) noexcept
{
    return __mmask16(_mm512_cmp_ps_mask(x, _mm512_set1_ps(-1e-4f), _CMP_GT_OQ)
                     & _mm512_cmp_ps_mask(x, _mm512_set1_ps(1e-4f), _CMP_LT_OQ));
}

WIDEST __m512 scaledInDoubleWidest(__m512 v, double factor) noexcept
{
    const __m512d f = _mm512_set1_pd(factor);
    const __m256 low = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtps_pd(lowHalf(v)), f));
    const __m256 high = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtps_pd(highHalf(v)), f));
    return joinedHalves(low, high);
}

// The sine's series without its test near 0, for an argument never near it.
WIDEST __m512 seriesSineTermsWidest(__m512 x) noexcept
{
    const __m512 x2 = _mm512_mul_ps(x, x);
    const __m512 x3 = _mm512_mul_ps(x, x2);
    const __m512 x5 = _mm512_mul_ps(x3, x2);
    const __m512 x7 = _mm512_mul_ps(x5, x2);
    __m512 s = _mm512_sub_ps(x, _mm512_mul_ps(x3, _mm512_set1_ps(0.16666667f)));
    s = _mm512_add_ps(s, _mm512_mul_ps(x5, _mm512_set1_ps(0.008333334f)));
    return _mm512_sub_ps(s, _mm512_mul_ps(x7, _mm512_set1_ps(0.0001984127f)));
}

WIDEST __m512 seriesSineWidest(__m512 x) noexcept
{
    // The mask is inverted because maskz keeps the lanes whose bit is set and clears the others:
    // lanes near 0 end as +0, as in the narrower forms.
    return _mm512_maskz_mov_ps(__mmask16(~nearZeroWidest(x)), seriesSineTermsWidest(x));
}

WIDEST __m512d roundedWidest(__m512d v) noexcept { return _mm512_cvtps_pd(_mm512_cvtpd_ps(v)); }

struct SectionOctet {
    __m256 b1, b2, a1, a2, b0;
};

// Eight lanes of the same substitution, with the operations of lowPassSectionQuad in their order.
// A pass of sixteen pairs needs two of these, one for each half of its vectors.
WIDEST SectionOctet lowPassSectionOctet(const BBiquadSection<float>& p, __m256 kf, __m256 a2f, __m256 gf) noexcept
{
    const __m512d k = _mm512_cvtps_pd(kf), a2 = _mm512_cvtps_pd(a2f), g = _mm512_cvtps_pd(gf);
    const __m512d b0 = _mm512_set1_pd(double(p.b0));
    const __m512d b1 = _mm512_set1_pd(double(p.b1));
    const __m512d b2 = _mm512_set1_pd(double(p.b2));
    const __m512d a1 = _mm512_set1_pd(double(p.a1));
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d kk = _mm512_mul_pd(k, k);
    const __m512d k2 = _mm512_mul_pd(_mm512_set1_pd(2.0), k);
    const __m512d m =
        _mm512_div_pd(one, _mm512_sub_pd(_mm512_add_pd(one, _mm512_mul_pd(k, a1)), _mm512_mul_pd(kk, a2)));
    const __m512d sb1 = roundedWidest(_mm512_mul_pd(
        m, _mm512_sub_pd(_mm512_add_pd(_mm512_sub_pd(b1, _mm512_mul_pd(k2, b0)), _mm512_mul_pd(kk, b1)),
                         _mm512_mul_pd(k2, b2))));
    const __m512d sb2 = roundedWidest(
        _mm512_mul_pd(m, _mm512_sub_pd(_mm512_add_pd(b2, _mm512_mul_pd(kk, b0)), _mm512_mul_pd(k, b1))));
    // a1 and a2 are their rounded floats: those go out as they are.
    const __m256 fa1 = _mm512_cvtpd_ps(_mm512_mul_pd(
        m, _mm512_sub_pd(_mm512_add_pd(_mm512_add_pd(a1, k2), _mm512_mul_pd(kk, a1)), _mm512_mul_pd(k2, a2))));
    const __m256 fa2 = _mm512_cvtpd_ps(_mm512_mul_pd(m, _mm512_sub_pd(_mm512_sub_pd(a2, kk), _mm512_mul_pd(k, a1))));
    const __m512d sa1 = _mm512_cvtps_pd(fa1);
    const __m512d sa2 = _mm512_cvtps_pd(fa2);
    const __m512d sb0 = roundedWidest(
        _mm512_mul_pd(m, _mm512_add_pd(_mm512_sub_pd(b0, _mm512_mul_pd(k, b1)), _mm512_mul_pd(kk, b2))));
    const __m512d scale = _mm512_mul_pd(_mm512_div_pd(_mm512_sub_pd(one, _mm512_add_pd(sa1, sa2)),
                                                      _mm512_add_pd(_mm512_add_pd(sb0, sb1), sb2)),
                                        g);
    return {_mm512_cvtpd_ps(_mm512_mul_pd(sb1, scale)), _mm512_cvtpd_ps(_mm512_mul_pd(sb2, scale)), fa1, fa2,
            _mm512_cvtpd_ps(_mm512_mul_pd(sb0, scale))};
}

// Lane L of sixteen transposed rows (storeSectionSixteen) as its section.
template <int32_t L, class Sections>
WIDEST void putSectionLane(const __m512 (&row)[4], const float* lastCoefficients, Sections sections) noexcept
{
    // b0 first: the vector store may write any type, so a pointer read
    // after it would be read again.
    BBiquadSection<float>* const section = sections[L];
    section->b0 = lastCoefficients[L];
    // Lane 6, for example, is in row 2 (6 & 3), quarter 1 (6 >> 2).
    _mm_storeu_ps(&section->b1, _mm512_extractf32x4_ps(row[L & 3], L >> 2));
}

// Two octets of designed lanes as the sections of the first `lanes` (9 ..
// 16) of them: the rows b1 .. a2 as vectors of sixteen, transposed four by
// four in each 128-bit quarter, leave lane 4q + j's first four coefficients
// in quarter q of row j (one store each), then its b0. Four rows of eight
// shuffles for all sixteen lanes, where the octets' four-lane groups took
// four transposes and their extracts.
// `sections[l]` is lane l's section: a row of pointers, or RunSections.
template <class Sections>
WIDEST void storeSectionSixteen(const SectionOctet& low, const SectionOctet& high, int32_t lanes,
                                Sections sections) noexcept
{
    static_assert(offsetof(BBiquadSection<float>, a2) == 3 * sizeof(float) &&
                  offsetof(BBiquadSection<float>, b0) == 4 * sizeof(float));
    const __m512 b1 = joinedHalves(low.b1, high.b1);
    const __m512 b2 = joinedHalves(low.b2, high.b2);
    const __m512 a1 = joinedHalves(low.a1, high.a1);
    const __m512 a2 = joinedHalves(low.a2, high.a2);
    // Followed for lanes 0 and 1: t0 begins b1[0], b2[0], b1[1], b2[1] and t1 begins a1[0], a2[0],
    // a1[1], a2[1]. The first shuffle joins the lower pairs into lane 0's four coefficients, the
    // second the upper pairs into lane 1's. Lanes 2 and 3 come from t2 and t3 in the same way, and
    // the other quarters repeat this.
    const __m512 t0 = _mm512_unpacklo_ps(b1, b2);
    const __m512 t1 = _mm512_unpacklo_ps(a1, a2);
    const __m512 t2 = _mm512_unpackhi_ps(b1, b2);
    const __m512 t3 = _mm512_unpackhi_ps(a1, a2);
    const __m512 row[4] = {_mm512_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)),
                           _mm512_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)),
                           _mm512_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                           _mm512_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2))};
    alignas(64) float lastCoefficients[16];
    _mm512_store_ps(lastCoefficients, joinedHalves(low.b0, high.b0));
    // Enters at the highest lane in use; the default stands for sixteen. Lanes 0 to 7 follow
    // without a test, so the function must not be called for eight lanes or fewer.
    switch (lanes) {
    default:
        putSectionLane<15>(row, lastCoefficients, sections);
        [[fallthrough]];
    case 15:
        putSectionLane<14>(row, lastCoefficients, sections);
        [[fallthrough]];
    case 14:
        putSectionLane<13>(row, lastCoefficients, sections);
        [[fallthrough]];
    case 13:
        putSectionLane<12>(row, lastCoefficients, sections);
        [[fallthrough]];
    case 12:
        putSectionLane<11>(row, lastCoefficients, sections);
        [[fallthrough]];
    case 11:
        putSectionLane<10>(row, lastCoefficients, sections);
        [[fallthrough]];
    case 10:
        putSectionLane<9>(row, lastCoefficients, sections);
        [[fallthrough]];
    case 9:
        putSectionLane<8>(row, lastCoefficients, sections);
    }
    putSectionLane<7>(row, lastCoefficients, sections);
    putSectionLane<6>(row, lastCoefficients, sections);
    putSectionLane<5>(row, lastCoefficients, sections);
    putSectionLane<4>(row, lastCoefficients, sections);
    putSectionLane<3>(row, lastCoefficients, sections);
    putSectionLane<2>(row, lastCoefficients, sections);
    putSectionLane<1>(row, lastCoefficients, sections);
    putSectionLane<0>(row, lastCoefficients, sections);
}

__attribute__((target("avx512f,avx2"), ZANTREL_NO_CONTRACTION)) void
designTwoPoleLowPassWidest(const BBiquadSection<float>& prototype, float rateScale, const float* cutoffs,
                           const float* resonances, int32_t count, BBiquadSection<float>* const* sections,
                           float& halfAngle) noexcept
{
    int32_t i = 0;
    // Passes of sixteen go on while more than eight pairs are left: 17 pairs are one pass and one
    // pair for the eight-lane form, 25 pairs are two passes, the second with nine lanes in use.
    for (; count - i > 8; i += 16) {
        const int32_t lanes = std::min(count - i, 16);
        const PairLanes<16> pairs(cutoffs + i, resonances + i, lanes);
        const __m512 one = _mm512_set1_ps(1.0f);
        const __m512 x = _mm512_mul_ps(clampUnitWidest(_mm512_loadu_ps(pairs.cutoffs)), _mm512_set1_ps(6.15f));
        static constexpr float kTerms[] = {0.5f,          0.16666667f,   0.041666668f, 0.008333334f,
                                           0.0013888889f, 0.0001984127f, 2.4801588e-5f};
        __m512 power = x;
        __m512 e = _mm512_add_ps(one, x);
        for (float term : kTerms) {
            power = _mm512_mul_ps(power, x);
            e = _mm512_add_ps(e, _mm512_mul_ps(power, _mm512_set1_ps(term)));
        }
        e = _mm512_mask_blend_ps(nearZeroWidest(x), e, one);
        const __m512 h =
            clampUnitWidest(_mm512_mul_ps(_mm512_sub_ps(e, one), _mm512_set1_ps(0.0025728317f)));
        const __m512 curve =
            clampUnitWidest(_mm512_mul_ps(_mm512_add_ps(h, _mm512_set1_ps(0.002f)), _mm512_set1_ps(rateScale)));
        const __m512 trimmed =
            scaledInDoubleWidest(scaledInDoubleWidest(curve, std::numbers::pi / 2.0), kLowPassTrims.a);
        const __m512 w = scaledInDoubleWidest(trimmed, kLowPassWarpTrim);
        // w is at least 0 (the curve is, and the trims are positive), so
        // 0.5 + w is never near 0 and its sine needs no test.
        const __m512 half = _mm512_set1_ps(0.5f);
        const __m512 k = _mm512_div_ps(seriesSineWidest(_mm512_sub_ps(half, w)),
                                       seriesSineTermsWidest(_mm512_add_ps(half, w)));
        const __m512 inverse = _mm512_sub_ps(one, _mm512_loadu_ps(pairs.resonances));
        const __m512 c = clampUnitWidest(_mm512_sub_ps(one, _mm512_mul_ps(inverse, inverse)));
        const __m512 a2 = _mm512_mul_ps(_mm512_set1_ps(prototype.a2),
                                        _mm512_add_ps(one, _mm512_mul_ps(_mm512_set1_ps(2.687f), c)));
        const __m512 g =
            _mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(one, c), _mm512_set1_ps(0.55f)), _mm512_set1_ps(0.45f));
        storeSectionSixteen(lowPassSectionOctet(prototype, lowHalf(k), lowHalf(a2), lowHalf(g)),
                            lowPassSectionOctet(prototype, highHalf(k), highHalf(a2), highHalf(g)), lanes,
                            sections + i);
        const int32_t last = count - 1 - i;
        // True only in the pass that holds the design's last pair. If pairs remain after the loop,
        // the eight-lane form sets the half-angle instead.
        if (last < 16) {
            alignas(64) float angles[16];
            _mm512_store_ps(angles, trimmed);
            halfAngle = angles[last];
        }
    }
    // Eight pairs or fewer left: one pass of the eight-lane form.
    if (i < count)
        designTwoPoleLowPassWide(prototype, rateScale, cutoffs + i, resonances + i, count - i, sections + i,
                                 halfAngle);
}

// The sections of consecutive runs, lane l run l's.
struct RunSections {
    // Indexing gives the section inside a run directly, so the sixteen-lane store needs no row of
    // pointers built first. The runs must be consecutive, as collectArrivingRuns lays them out.
    BSectionSegment* runs;
    WIDEST BBiquadSection<float>* operator[](int32_t l) const noexcept { return &runs[l].section; }
};

// V jobs' pending designs of sixteen pairs, each step of the widest pass
// made for every job before the next step: each pass is one chain of
// dependent steps, about twice as long as its operations take to issue,
// and in this order the processor runs the jobs' chains side by side (one
// pass after another, it starts the next only when the last is nearly
// done). Each lane's operations are the sixteen-pair pass's, with its own
// job's prototype, rate factor and resonance: the same bits.
template <int32_t V>
WIDEST void designPendingPasses(const BSectionDesigns* const* designs) noexcept
{
    static constexpr float kTerms[] = {0.5f,          0.16666667f,   0.041666668f, 0.008333334f,
                                       0.0013888889f, 0.0001984127f, 2.4801588e-5f};
    const __m512 one = _mm512_set1_ps(1.0f);
    // One entry per job. V is 1 to 4 and a constant, so the short loops over v can be unrolled
    // completely.
    __m512 x[V], power[V], e[V], trimmed[V], k[V], a2[V], g[V];
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        // An aligned load: the cutoffs of a job's designs have to lie on a 64-byte boundary.
        x[v] = _mm512_mul_ps(clampUnitWidest(_mm512_load_ps(designs[v]->cutoffs)), _mm512_set1_ps(6.15f));
        power[v] = x[v];
        e[v] = _mm512_add_ps(one, x[v]);
    }
    // The terms are the outer loop and the jobs the inner one. Turned round, one job's whole
    // series would have to be issued before the next job's could begin.
    for (float term : kTerms)
#pragma GCC unroll 4
        for (int32_t v = 0; v < V; ++v) {
            power[v] = _mm512_mul_ps(power[v], x[v]);
            e[v] = _mm512_add_ps(e[v], _mm512_mul_ps(power[v], _mm512_set1_ps(term)));
        }
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        e[v] = _mm512_mask_blend_ps(nearZeroWidest(x[v]), e[v], one);
        const __m512 h = clampUnitWidest(_mm512_mul_ps(_mm512_sub_ps(e[v], one), _mm512_set1_ps(0.0025728317f)));
        const __m512 curve = clampUnitWidest(
            _mm512_mul_ps(_mm512_add_ps(h, _mm512_set1_ps(0.002f)), _mm512_set1_ps(designs[v]->rateScale)));
        trimmed[v] = scaledInDoubleWidest(scaledInDoubleWidest(curve, std::numbers::pi / 2.0), kLowPassTrims.a);
    }
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        const __m512 w = scaledInDoubleWidest(trimmed[v], kLowPassWarpTrim);
        // w is at least 0, as in the sixteen-pair pass.
        const __m512 half = _mm512_set1_ps(0.5f);
        k[v] = _mm512_div_ps(seriesSineWidest(_mm512_sub_ps(half, w)),
                             seriesSineTermsWidest(_mm512_add_ps(half, w)));
        // One resonance serves all sixteen lanes of a job, so it is spread from a single value,
        // where the ordinary pass loads a row.
        const __m512 inverse = _mm512_sub_ps(one, _mm512_set1_ps(designs[v]->resonance));
        const __m512 c = clampUnitWidest(_mm512_sub_ps(one, _mm512_mul_ps(inverse, inverse)));
        a2[v] = _mm512_mul_ps(_mm512_set1_ps(designs[v]->prototype->a2),
                              _mm512_add_ps(one, _mm512_mul_ps(_mm512_set1_ps(2.687f), c)));
        g[v] = _mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(one, c), _mm512_set1_ps(0.55f)), _mm512_set1_ps(0.45f));
    }
    // Job v's lanes 0 to 7 are in entry 2v and its lanes 8 to 15 in entry 2v + 1; the store below
    // relies on this order.
    SectionOctet octets[2 * V];
#pragma GCC unroll 8
    for (int32_t o = 0; o < 2 * V; ++o) {
        const int32_t v = o / 2;
        octets[o] = (o & 1) != 0
                        ? lowPassSectionOctet(*designs[v]->prototype, highHalf(k[v]), highHalf(a2[v]), highHalf(g[v]))
                        : lowPassSectionOctet(*designs[v]->prototype, lowHalf(k[v]), lowHalf(a2[v]), lowHalf(g[v]));
    }
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        const BSectionDesigns& d = *designs[v];
        storeSectionSixteen(octets[2 * v], octets[2 * v + 1], BSectionDesigns::kPairs, RunSections{d.runs});
        // The last pair's angle and section go back to the filter that left the job, as
        // collectArrivingRuns would have set them itself. The section is read from the last run,
        // so this has to follow the store.
        alignas(64) float angles[BSectionDesigns::kPairs];
        _mm512_store_ps(angles, trimmed[v]);
        *d.halfAngle = angles[BSectionDesigns::kPairs - 1];
        *d.kept = d.runs[BSectionDesigns::kPairs - 1].section;
    }
}

__attribute__((target("avx512f,avx2"), ZANTREL_NO_CONTRACTION)) void
designPendingWidest(const BSectionDesigns* const* designs, int32_t count) noexcept
{
    // Groups of four, then one call for the rest: seven jobs are done as four and three, and none
    // are left over.
    int32_t i = 0;
    for (; count - i >= 4; i += 4)
        designPendingPasses<4>(designs + i);
    if (count - i == 3)
        designPendingPasses<3>(designs + i);
    else if (count - i == 2)
        designPendingPasses<2>(designs + i);
    else if (count - i == 1)
        designPendingPasses<1>(designs + i);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef ZANTREL_NO_CONTRACTION
#undef WIDEST

} // namespace

// Designs `count` low-pass sections from rows of cutoffs and resonances and leaves the last pair's
// shown half-angle in `halfAngle`. The widest form the processor allows is taken, and all give the
// same bits. With a count of 0 nothing is written, the half-angle included.
void designTwoPoleLowPass(const BBiquadSection<float>& prototype, float rateScale, const float* cutoffs,
                          const float* resonances, int32_t count, BBiquadSection<float>* const* sections,
                          float& halfAngle) noexcept
{
    // The vector forms hand out the trimmed angle as the shown one and skip the second trim. A
    // value of b other than 1 would need that step added to them all.
    static_assert(kLowPassTrims.b == 1.0, "the shown half-angle is the trimmed angle");
    if (widestVectorPathsEnabled()) {
        designTwoPoleLowPassWidest(prototype, rateScale, cutoffs, resonances, count, sections, halfAngle);
        return;
    }
    if (wideVectorPathsEnabled()) {
        designTwoPoleLowPassWide(prototype, rateScale, cutoffs, resonances, count, sections, halfAngle);
        return;
    }
    for (int32_t i = 0; i < count; i += 4) {
        const int32_t lanes = std::min(count - i, 4);
        const PairLanes<4> pairs(cutoffs + i, resonances + i, lanes);
        const __m128 curve = cutoffCurveLanes(_mm_loadu_ps(pairs.cutoffs), _mm_set1_ps(rateScale));
        const __m128 trimmed = scaledInDouble(scaledInDouble(curve, std::numbers::pi / 2.0), kLowPassTrims.a);
        const __m128 w = scaledInDouble(trimmed, kLowPassWarpTrim);
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 k = _mm_div_ps(seriesSineLanes(_mm_sub_ps(half, w)), seriesSineLanes(_mm_add_ps(half, w)));
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 inverse = _mm_sub_ps(one, _mm_loadu_ps(pairs.resonances));
        const __m128 c = clampUnitLanes(_mm_sub_ps(one, _mm_mul_ps(inverse, inverse)));
        const __m128 a2 =
            _mm_mul_ps(_mm_set1_ps(prototype.a2), _mm_add_ps(one, _mm_mul_ps(_mm_set1_ps(2.687f), c)));
        const __m128 g =
            _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, c), _mm_set1_ps(0.55f)), _mm_set1_ps(0.45f));
        const SectionPair low = lowPassSectionPair(prototype, _mm_cvtps_pd(k), _mm_cvtps_pd(a2), _mm_cvtps_pd(g));
        const SectionPair high = lowPassSectionPair(prototype, _mm_cvtps_pd(_mm_movehl_ps(k, k)),
                                                    _mm_cvtps_pd(_mm_movehl_ps(a2, a2)),
                                                    _mm_cvtps_pd(_mm_movehl_ps(g, g)));
        storeSectionLanes(joinedFloats(low.b1, high.b1), joinedFloats(low.b2, high.b2),
                          joinedFloats(low.a1, high.a1), joinedFloats(low.a2, high.a2),
                          joinedFloats(low.b0, high.b0), lanes, sections + i);
        // The half-angle is taken only in the group that holds the last pair; other groups pass
        // -1. The trimmed angles stand in both places because the helper expects eight lanes, and
        // only the first four are ever picked.
        takeLastHalfAngle(trimmed, trimmed, count - 1 - i < 4 ? count - 1 - i : -1, halfAngle);
    }
}

// Makes the designs that collectArrivingRuns left in the jobs, and has to run before their
// segments do. Up to 64 jobs are looked at. A job whose count is not kPairs is passed over, since
// its runs already carry their sections.
void designPendingLowPass(const BSectionJob* const* jobs, int32_t count) noexcept
{
    constexpr int32_t kMaxJobs = 64;
    const BSectionDesigns* pending[kMaxJobs];
    int32_t n = 0;
    for (int32_t j = 0; j < std::min(count, kMaxJobs); ++j)
        if (jobs[j]->designs.count == BSectionDesigns::kPairs)
            pending[n++] = &jobs[j]->designs;
    if (n == 0)
        return;
    if (widestVectorPathsEnabled()) {
        designPendingWidest(pending, n);
        return;
    }
    // Without the sixteen-lane form the jobs are designed one after another, with the steps
    // collectArrivingRuns takes for a block it designs itself: spread the resonance, point at the
    // runs' sections, design, and keep the last section.
    for (int32_t p = 0; p < n; ++p) {
        const BSectionDesigns& d = *pending[p];
        float resonances[BSectionDesigns::kPairs];
        BBiquadSection<float>* sections[BSectionDesigns::kPairs];
        for (int32_t i = 0; i < BSectionDesigns::kPairs; ++i) {
            resonances[i] = d.resonance;
            sections[i] = &d.runs[i].section;
        }
        designTwoPoleLowPass(*d.prototype, d.rateScale, d.cutoffs, resonances, BSectionDesigns::kPairs, sections,
                             *d.halfAngle);
        *d.kept = d.runs[BSectionDesigns::kPairs - 1].section;
    }
}

float BFilter2PoleLP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kLowPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter2PoleHP::setCoefficients(float cutoff, float resonance) noexcept
{
    if (!takeCoefficientPair(cutoff, resonance))
        return;
    const Angles angles = anglesFor(cutoff, rateScale, kTwoPoleHighPassTrims);
    cutoffHalfAngle = angles.half;
    // The substitution starts from the angle trimmed once, not from the shown half-angle, which
    // has 0.92 in it twice.
    designSection(highPassWarp(trimAngle(angles.trimmed, kHighPassWarpTrim)), resonanceShape(resonance), true);
}

// Sets a corner directly from its full angle, without cutoff curve or trims. Resonance 0 gives g =
// 1, so the pass band has gain 1. The shown half-angle is not touched.
void BFilter2PoleHP::setCornerAngle(float w) noexcept
{
    designSection(highPassWarp(w * 0.5f), 0.0f, true);
}

float BFilter2PoleHP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kTwoPoleHighPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

// --- Four-pole filters ----------------------------------------------------------

template <class T>
void BFilter4Pole<T>::setSampleRate(float rate) noexcept
{
    setRateAndScale(rate);
    for (int32_t s = 0; s < 2; ++s) {
        // The double filter needs prototypes designed in double; widening the float ones would
        // leave their rounding in the coefficients.
        if constexpr (std::is_same_v<T, double>)
            prototypes[s] = designChebyshevSectionDouble(s, 4, 0.0);
        else
            prototypes[s] = designChebyshevSection(s, 4, 0.0f);
    }
}

template <class T>
void BFilter4Pole<T>::reset() noexcept
{
    std::memset(channelHistory, 0, sizeof channelHistory);
    resetSmoothingAndCoefficients();
}

template <class T>
bool BFilter4Pole<T>::isSounding() const noexcept
{
    return BEffectBase::isSounding() || anyChannelAbove(channelHistory, channelsInUse());
}

template <class T>
bool BFilter4Pole<T>::frequencyResponse(int32_t points, float* values) const noexcept
{
    const BBiquadSection<T>* cascade[2] = {&sections[0], &sections[1]};
    cascadeResponse(cascade, 2, filterGain, points, values);
    return true;
}

template <class T>
void BFilter4Pole<T>::setHighPassHz(float hz) noexcept
{
    // Half of the corner's full angle, pi × hz / rate: 480 Hz at 48000 gives 0.02 × pi / 2, about
    // 0.0314. The cutoff curve and the trims of anglesFor are left out, so the corner follows hz
    // and not the scale of the cutoff control.
    const float angle = float(2.0 / double(sampleRate) * double(hz) * (std::numbers::pi / 2.0));
    const double k = highPassWarp(trimAngle(angle, kHighPassWarpTrim));
    sections[0] = designSection(0, k, 0.0f, 0.0, 0.0, true);
    sections[1] = designSection(1, k, 0.0f, 0.0, 0.0, true);
    normaliseTogether(1.0, true);
    filterGain = 1.0f;
    // Makes the low-pass and high-pass processRun leave out the clipping; together with the gain
    // of 1 this gives a plain linear filter. designShape turns the clipping on again.
    unclippedKernel = true;
}

template <class T>
BBiquadSection<T> BFilter4Pole<T>::designSection(int32_t s, double k, float c, double q1, double q2,
                                                 bool highPass) const noexcept
{
    BBiquadSection<T> p = prototypes[s];
    // Raising the feedback terms moves the poles towards the unit circle:
    // the resonance.
    p.a1 *= T(1) + T(q1) * T(c);
    p.a2 *= T(1) + T(q2) * T(c);
    BBiquadSection<T> out = computeBiquadCoefficients(p, k);
    if (highPass) {
        out.b1 = -out.b1;
        out.a1 = -out.a1;
    }
    return out;
}

// Gives one section the gain g in the middle of its own pass band: at frequency 0, or at half the
// sample rate for a high-pass, where b1 and a1 count with the other sign.
template <class T>
void BFilter4Pole<T>::normaliseSection(int32_t s, double g, bool highPass) noexcept
{
    BBiquadSection<T>& x = sections[s];
    const double b0 = x.b0, b1 = x.b1, b2 = x.b2, a1 = x.a1, a2 = x.a2;
    const double scale = (highPass ? (1.0 + a1 - a2) / (b0 - b1 + b2) : (1.0 - (a1 + a2)) / (b0 + b1 + b2)) * g;
    x.b0 = T(b0 * scale);
    x.b1 = T(b1 * scale);
    x.b2 = T(b2 * scale);
}

template <class T>
void BFilter4Pole<T>::normaliseTogether(double g, bool highPass) noexcept
{
    const double sign = highPass ? -1.0 : 1.0;
    double feedback = 0.0, numerator = 0.0;
    for (const BBiquadSection<T>& x : sections) {
        feedback += sign * double(x.a1) + double(x.a2);
        numerator += double(x.b0) + sign * double(x.b1) + double(x.b2);
    }
    // One scale for both sections, from the sums over them. If 1 - (a1 + a2) is 0.2 and 0.6 and
    // both numerators sum to 0.1, the scale for g = 1 is 0.8 / 0.2 = 4; the sections then have
    // gains of 2 and 0.667 and the cascade 1.33, not 1.
    const double scale = (2.0 - feedback) / numerator * g;
    for (BBiquadSection<T>& x : sections) {
        x.b0 = T(double(x.b0) * scale);
        x.b1 = T(double(x.b1) * scale);
        x.b2 = T(double(x.b2) * scale);
    }
}

template <class T>
void BFilter4Pole<T>::designShape(Shape shape, float cutoff, float resonance) noexcept
{
    if (!takeCoefficientPair(cutoff, resonance))
        return;
    unclippedKernel = false;
    // The resonance factors of each section's a1 and a2.
    static constexpr double kQ1[2] = {0.647, 0.3};
    static constexpr double kQ2[2] = {6.294, 0.796};
    const float c = resonanceShape(resonance);
    const Angles angles = anglesFor(cutoff, rateScale, shape == Shape::lowPass ? kLowPassTrims : kHighPassTrims);
    cutoffHalfAngle = angles.half;
    const double lowK = lowPassWarp(trimAngle(angles.half, kLowPassWarpTrim));
    const double highK = highPassWarp(trimAngle(angles.half, kHighPassWarpTrim));
    const float square = 1.0f - c * c;
    // With full resonance g falls to 0.65 and filterGain to 0.75; without resonance both are 1.
    // The band-reject goes down to 0.8 and keeps filterGain at 1, because runParallelSections
    // passes no gain on.
    const double g = shape == Shape::bandReject ? double((1.0f - c) * 0.2f + 0.8f) : double(square * 0.35f + 0.65f);
    filterGain = shape == Shape::bandReject ? 1.0f : square * 0.25f + 0.75f;
    switch (shape) {
    case Shape::lowPass:
    case Shape::highPass: {
        const bool high = shape == Shape::highPass;
        for (int32_t s = 0; s < 2; ++s)
            sections[s] = designSection(s, high ? highK : lowK, c, kQ1[s], kQ2[s], high);
        // The exact sums, not the product of the section gains: the
        // pass-band gain of the cascade only approximates g under resonance.
        normaliseTogether(g, high);
        break;
    }
    case Shape::bandPass:
    case Shape::bandReject:
        // Band-pass and band-reject get the same kind of pair, a low-pass and a high-pass from one
        // angle. What makes them different is the way they are run: the band-pass in series, the
        // band-reject with the two outputs added. Their pass bands lie apart, so each section is
        // scaled by itself.
        sections[0] = designSection(0, lowK, c, kQ1[0], kQ2[0], false);
        sections[1] = designSection(1, highK, c, kQ1[1], kQ2[1], true);
        normaliseSection(0, g, false);
        normaliseSection(1, g, true);
        break;
    }
}

template <class T>
int32_t BFilter4Pole<T>::sectionStates(BSectionState (*states)[BSectionCascade::kMaxSections]) noexcept
{
    const int32_t channels = channelsInUse();
    for (int32_t c = 0; c < channels; ++c) {
        float* h = channelHistory[c];
        // Layout of a channel's eight values: x1 and x2 of section 0, then of section 1, then y1
        // and y2 of section 0 and of section 1. Both the series and the parallel form use it.
        states[c][0] = {&h[0], &h[4]};
        states[c][1] = {&h[2], &h[6]};
    }
    return channels;
}

template <class T>
void BFilter4Pole<T>::runSections(const BSectionCascade& cascade, int32_t start, int32_t count, bool replace) noexcept
{
    BSectionState states[kMaxChannels][BSectionCascade::kMaxSections];
    const int32_t channels = sectionStates(states);
    runSectionCascade(cascade, states, inputs, outputs, channels, start, count, replace);
}

template <class T>
void BFilter4Pole<T>::setVowelCoefficients(const VowelShape& shape, float cutoff, float resonance) noexcept
{
    // The cutoff goes in linearly here, without the exponential curve that designShape uses, and
    // moves two angles at once along the straight lines of `shape`.
    const float p = clampUnit(cutoff);
    const float c = resonanceShape(resonance);
    const float lowQ = c * shape.lowQSlope + shape.lowQ;
    const float highQ = c * shape.highQSlope + shape.highQ;
    // The gain follows the high section's resonance alone, from 1 at 0 to 0.32 at 1, and is used
    // for both sections.
    const double g = double((1.0f - highQ) * 0.68f + 0.32f);
    const float m = float(double(clampUnit((p + 0.002f) * rateScale)) * (std::numbers::pi / 2.0));
    const float lowAngle = shape.lowAngle + m * shape.lowSlope;
    const float highAngle = m * shape.highSlope + shape.highAngle;
    // With two corners only one can be shown; it is the high-pass section's.
    cutoffHalfAngle = highAngle;
    sections[0] = designSection(0, lowPassWarp(trimAngle(lowAngle, kLowPassWarpTrim)), lowQ, 0.647, 6.294, false);
    sections[1] = designSection(1, highPassWarp(trimAngle(highAngle, kHighPassWarpTrim)), highQ, 0.3, 0.796, true);
    normaliseSection(0, g, false);
    normaliseSection(1, g, true);
}

template <class T>
void BFilter4Pole<T>::runParallelSections(int32_t start, int32_t count, bool replace) noexcept
{
    BSectionState states[kMaxChannels][BSectionCascade::kMaxSections];
    const int32_t channels = sectionStates(states);
    // For double sections this also picks the arithmetic: a run shorter than the minimum, or a
    // processor without the vector path, stays in double, while a longer one uses coefficients
    // rounded to float. The float filter uses its sections as they are in both cases.
    const bool vectorForm = vectorPathsEnabled() && count >= kSectionVectorMinFrames;
    // Declared outside the branch because the cascade keeps pointers to these until the run is
    // done.
    BBiquadSection<float> rounded[2];
    const BBiquadSection<float>* pair = rounded;
    if constexpr (std::is_same_v<T, double>) {
        if (!vectorForm) {
            runParallelPairDouble(sections, states, inputs, outputs, channels, start, count, replace);
            return;
        }
        for (int32_t s = 0; s < 2; ++s)
            rounded[s] = {float(sections[s].b1), float(sections[s].b2), float(sections[s].a1), float(sections[s].a2),
                          float(sections[s].b0)};
    } else {
        pair = sections;
    }
    BSectionCascade cascade;
    cascade.sections[0] = &pair[0];
    cascade.sections[1] = &pair[1];
    cascade.count = 2;
    cascade.parallel = true;
    runSectionCascade(cascade, states, inputs, outputs, channels, start, count, replace, vectorForm);
}

template class BFilter4Pole<float>;
template class BFilter4Pole<double>;

namespace {

// Describes the two sections in series for one run. The cascade points into `f`, so its
// coefficients must not change before the run ends. clipAfter names the section behind which the
// signal is clipped, and -1 leaves that out.
BSectionCascade fourPoleSeries(const BFilter4Pole<float>& f, int32_t clipAfter, bool clipInput) noexcept
{
    BSectionCascade cascade;
    cascade.sections[0] = &f.sections[0];
    cascade.sections[1] = &f.sections[1];
    cascade.count = 2;
    cascade.clipAfter = clipAfter;
    cascade.clipInput = clipInput;
    cascade.clipFactor = BFilter4Pole<float>::kClipFactor;
    cascade.gain = f.filterGain;
    return cascade;
}

// Section 1 falls and section 2 rises with the cutoff (type A); both rise
// (type B).
constexpr BFilter4Pole<float>::VowelShape kVowelA{0.03562f, -0.01133f, 0.85f, 0.18f, 0.07124f, 0.068f, 0.2f, 0.5f};
constexpr BFilter4Pole<float>::VowelShape kVowelB{0.01837f, 0.0101f, 0.85f, 0.22f, 0.052f, 0.083f, 0.2f, 0.4f};

} // namespace

void BFilter4PoleLP::setCoefficients(float cutoff, float resonance) noexcept
{
    designShape(Shape::lowPass, cutoff, resonance);
}

float BFilter4PoleLP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kLowPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter4PoleLP::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    // Clips between the two sections, unless setHighPassHz has chosen the linear form.
    runSections(fourPoleSeries(*this, unclippedKernel ? -1 : 0, false), start, count, replace);
}

void BFilter4PoleHP::setCoefficients(float cutoff, float resonance) noexcept
{
    designShape(Shape::highPass, cutoff, resonance);
}

float BFilter4PoleHP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kHighPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter4PoleHP::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    // The high-pass clips its input instead, ahead of both sections, and drops this in the linear
    // form.
    runSections(fourPoleSeries(*this, -1, !unclippedKernel), start, count, replace);
}

void BFilter4PoleBP::setCoefficients(float cutoff, float resonance) noexcept
{
    designShape(Shape::bandPass, cutoff, resonance);
}

float BFilter4PoleBP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kHighPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter4PoleBP::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    // The band-pass clips between the sections in either case and does not ask unclippedKernel.
    runSections(fourPoleSeries(*this, 0, false), start, count, replace);
}

void BFilterVowelA::setCoefficients(float cutoff, float resonance) noexcept
{
    setVowelCoefficients(kVowelA, cutoff, resonance);
}

void BFilterVowelA::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    runParallelSections(start, count, replace);
}

bool BFilterVowelA::frequencyResponse(int32_t points, float* values) const noexcept
{
    // The outputs of the two sections are added, so their responses must be added with phase. The
    // base's version multiplies them, as for a series, and would show the wrong curve.
    parallelPairResponse(sections, points, values);
    return true;
}

void BFilterVowelB::setCoefficients(float cutoff, float resonance) noexcept
{
    setVowelCoefficients(kVowelB, cutoff, resonance);
}

void BFilterVowelB::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    runParallelSections(start, count, replace);
}

bool BFilterVowelB::frequencyResponse(int32_t points, float* values) const noexcept
{
    parallelPairResponse(sections, points, values);
    return true;
}

void BFilter4PoleBR::setCoefficients(float cutoff, float resonance) noexcept
{
    designShape(Shape::bandReject, cutoff, resonance);
}

float BFilter4PoleBR::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kHighPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter4PoleBR::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    runParallelSections(start, count, replace);
}

bool BFilter4PoleBR::frequencyResponse(int32_t points, float* values) const noexcept
{
    // Needs the sum as well: the notch comes from the low-pass and high-pass parts standing side
    // by side, which a product of the two would not show.
    parallelPairResponse(sections, points, values);
    return true;
}

// --- Six-pole filters ---------------------------------------------------------

void BFilter6Pole::setSampleRate(float rate) noexcept
{
    setRateAndScale(rate);
    // Sections 0 to 2 of a six-pole design, unscaled by the rate, which enters later through the
    // angle.
    for (int32_t s = 0; s < kSections; ++s)
        prototypes[s] = designChebyshevSection(s, 2 * kSections, 0.0f);
}

void BFilter6Pole::reset() noexcept
{
    std::memset(channelState, 0, sizeof channelState);
    resetSmoothingAndCoefficients();
}

bool BFilter6Pole::isSounding() const noexcept
{
    if (BEffectBase::isSounding())
        return true;
    // A channel has 12 values, x1 and x2 of the three sections and then y1 and y2 of the three.
    // They lie in one block, so they are scanned as one row.
    for (int32_t c = 0, n = channelsInUse(); c < n; ++c)
        if (anyAbove(&channelState[c][0][0], 12))
            return true;
    return false;
}

bool BFilter6Pole::frequencyResponse(int32_t points, float* values) const noexcept
{
    const BBiquadSection<float>* cascade[kSections] = {&sections[0], &sections[1], &sections[2]};
    cascadeResponse(cascade, kSections, filterGain, points, values);
    return true;
}

void BFilter6PoleLP::setCoefficients(float cutoff, float resonance) noexcept
{
    if (!takeCoefficientPair(cutoff, resonance))
        return;
    // The resonance factors of the three sections' a1 and a2.
    static constexpr float kQ1[kSections] = {0.771f, 0.572f, 0.149f};
    static constexpr float kQ2[kSections] = {7.786f, 2.388f, 0.473f};
    const float c = resonanceShape(resonance);
    const Angles angles = anglesFor(cutoff, rateScale, kLowPassTrims);
    cutoffHalfAngle = angles.half;
    const float k = lowPassWarp(trimAngle(angles.trimmed, kLowPassWarpTrim));
    double feedback = 0.0, numerator = 0.0;
    for (int32_t s = 0; s < kSections; ++s) {
        BBiquadSection<float> p = prototypes[s];
        // At full resonance the first section's a2 is multiplied by 8.786 and the last one's by
        // 1.473, so the resonance comes mainly from the first section.
        p.a1 *= 1.0f + kQ1[s] * c;
        p.a2 *= 1.0f + kQ2[s] * c;
        sections[s] = computeBiquadCoefficients(p, k);
        feedback += double(sections[s].a1) + double(sections[s].a2);
        numerator += double(sections[s].b0) + double(sections[s].b1) + double(sections[s].b2);
    }
    // The exact sums, not the product of the section gains: the pass-band
    // gain of the cascade only approximates the target under resonance.
    const float shape = 1.0f - c * c;
    // The three-section form of normaliseTogether, hence 3.0. A resonance of 0.5 gives c = 0.75
    // and shape = 0.4375, so the target here is 0.6906 and filterGain below 0.8594.
    const double scale = (3.0 - feedback) / numerator * double(shape * 0.55f + 0.45f);
    for (BBiquadSection<float>& s : sections) {
        s.b0 = float(double(s.b0) * scale);
        s.b1 = float(double(s.b1) * scale);
        s.b2 = float(double(s.b2) * scale);
    }
    filterGain = shape * 0.25f + 0.75f;
}

float BFilter6PoleLP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kLowPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter6PoleLP::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    BSectionState states[kMaxChannels][BSectionCascade::kMaxSections];
    const int32_t channels = channelsInUse();
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t s = 0; s < kSections; ++s)
            states[c][s] = {&channelState[c][0][2 * s], &channelState[c][1][2 * s]};
    BSectionCascade cascade;
    for (int32_t s = 0; s < kSections; ++s)
        cascade.sections[s] = &sections[s];
    cascade.count = kSections;
    // The signal is clipped behind the second of the three sections, with this filter's own factor
    // rather than the four-pole one.
    cascade.clipAfter = 1;
    cascade.clipFactor = 0.7f;
    cascade.gain = filterGain;
    runSectionCascade(cascade, states, inputs, outputs, channels, start, count, replace);
}

// Gives the shown cutoff in Hz from a subtype alone, for callers without a filter object. The
// grouping must match the trims each class uses in setCoefficients, or the number shown would
// differ from the filter's own.
float poleFilterShownHz(int32_t subtype, float sampleRate, float cutoff) noexcept
{
    const Trims* trims = nullptr;
    switch (subtype) {
    case 2:  // one-pole low-pass
    case 6:  // two-pole low-pass
    case 8:  // four-pole low-pass
    case 12: // six-pole low-pass
        trims = &kLowPassTrims;
        break;
    case 3:  // one-pole high-pass
    case 4:  // two-pole band-pass
    case 9:  // four-pole high-pass
    case 10: // four-pole band-pass
    case 11: // four-pole band-reject
        trims = &kHighPassTrims;
        break;
    case 7: // two-pole high-pass
        trims = &kTwoPoleHighPassTrims;
        break;
    default:
        // A subtype not listed has no shown cutoff; returning here also keeps the null `trims`
        // from being read below.
        return 0.0f;
    }
    return shownCutoffHz(cutoff, filterRateScale(sampleRate), sampleRate, trims->a, trims->b);
}

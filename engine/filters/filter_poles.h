#pragma once
// The classic pole filters: one-pole (one and two stages), two-, four- and
// six-pole families, each keeping its state for the 16 channels of the
// effect base. The final classes are what the slots and effects hold.
//
// The one-, two- and six-pole filters keep fixed prototype sections designed
// at 1 radian per sample (a Butterworth section set for the two- and
// six-pole, the bilinear first-order low-pass for the one-pole ones), built
// by setSampleRate, and move them to the cutoff in setCoefficients with the
// substitution of filter_design.h; resonance scales the prototype feedback
// terms. Every recursion adds 1e-28 to what it stores, so silence decays to
// that bias, never into denormals.
//
// Threads: see effect_base.h and filter_base.h.

#include "engine/filters/filter_base.h"
#include "engine/filters/filter_design.h"
#include "engine/filters/section_kernels.h"

// --- One-pole filters ----------------------------------------------------------

class BFilter1Pole : public BFilterBase_MF {
public:
    // The base's rate and reset, the rate factor, then the first-order
    // prototype.
    void setSampleRate(float rate) noexcept override;

    BFirstOrderSection prototype;

protected:
    BFilter1Pole() = default;
    BFilter1Pole(const BFilter1Pole&) noexcept = default;
};

// One first-order section; the resonance is not used.
class BFilter1Pole_1stage : public BFilter1Pole {
public:
    void reset() noexcept override;
    // The base's answer, or any x1 or y1 of a channel in use above 2^-20.
    bool isSounding() const noexcept override;
    // y = b0 x + b1 x1, + a1 y1, + 1e-28 per frame and channel.
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;

    // Per channel x1, y1.
    float channelState[kMaxChannels][2] = {};
    BFirstOrderSection section;

protected:
    BFilter1Pole_1stage() = default;
    BFilter1Pole_1stage(const BFilter1Pole_1stage&) noexcept = default;
    bool firstOrderResponse(int32_t points, float* values) const noexcept;
};

// Half-angle: the curve's angle × 0.99; unity gain at DC.
class BFilter1PoleLP final : public BFilter1Pole_1stage {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
    bool frequencyResponse(int32_t points, float* values) const noexcept override
    {
        return firstOrderResponse(points, values);
    }
};

// Half-angle: the curve's angle × 0.82; unity gain at the Nyquist frequency.
class BFilter1PoleHP final : public BFilter1Pole_1stage {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
    bool frequencyResponse(int32_t points, float* values) const noexcept override
    {
        return firstOrderResponse(points, values);
    }
};

// A first-order low-pass followed by a first-order high-pass.
class BFilter1Pole_2stage : public BFilter1Pole {
public:
    void reset() noexcept override;
    // The base's answer, or any of the four memories of a channel in use
    // above 2^-20.
    bool isSounding() const noexcept override;

    // Per channel: low-pass x1, low-pass y1, high-pass x1 (the previous
    // low-pass output), high-pass y1.
    float channelState[kMaxChannels][4] = {};
    BFirstOrderSection lowPass;
    BFirstOrderSection highPass;

protected:
    BFilter1Pole_2stage() = default;
    BFilter1Pole_2stage(const BFilter1Pole_2stage&) noexcept = default;
};

// Both stages at the curve's angle × 0.82, the high-pass substitution
// parameter × 0.99.
class BFilter2PoleBP final : public BFilter1Pole_2stage {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
    // The low-pass stage on the input, then the high-pass stage on its
    // output, each adding its own 1e-28.
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
    // The product of the two stages, each product formed in float.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;
};

// --- Two-pole filters ---------------------------------------------------------

class BFilter2Pole : public BFilterBase_MF {
public:
    // The base's rate and reset, the rate factor, then the prototype:
    // section 0 of a two-pole Butterworth design.
    void setSampleRate(float rate) noexcept override;
    void reset() noexcept override;
    bool isSounding() const noexcept override;
    // The base's driver; with one bound channel the runs of the block are
    // collected with their coefficients and run in one pass afterwards (the
    // coefficient updates do not depend on the signal): the same bits.
    void process(BRenderContext& context, bool replace) noexcept override;
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
    bool frequencyResponse(int32_t points, float* values) const noexcept override;
    // The section over `frames` frames of `count` channel buffers (at most
    // 16), in place, with the channel states of the first `count` channels.
    // Render thread; no allocation.
    void processChannels(float* const* channels, int32_t count, int32_t frames) noexcept;

    // Per channel x1, x2, y1, y2.
    float channelState[kMaxChannels][4] = {};
    BBiquadSection<float> section{};
    BBiquadSection<float> prototype{};

protected:
    // The pairs a block's grid points asked for, designed together once the
    // walk is done (the designs do not depend on one another): a low-pass's
    // process adds its pair here instead of designing it. The count is the
    // walk's own local.
    struct DeferredPairs {
        static constexpr int32_t kMaxPairs = 28;
        float cutoffs[kMaxPairs];
        float resonances[kMaxPairs];
        // Where each pair's section is designed: the section of the run
        // that takes it, or its entry of `designed` for a pair no run takes.
        BBiquadSection<float>* destinations[kMaxPairs];
        BBiquadSection<float> designed[kMaxPairs];
    };

    BFilter2Pole() = default;
    BFilter2Pole(const BFilter2Pole&) noexcept = default;
    // The section from the prototype (its a2 scaled by 1 + 2.687 c) at
    // substitution parameter k, scaled to gain g at DC (low-pass) or, after
    // b1 and a1 change sign, at the Nyquist frequency (high-pass).
    void designSection(float k, float c, bool highPass) noexcept;

    // The class's setCoefficients is the design of one pair (the low-pass):
    // process collects the block's pairs and designs them together instead.
    bool defersPairs = false;

private:
    // A low-pass's block whose every grid point arrives
    // (takeArrivingGridPoints): its runs into `segments` with their
    // designed pairs, as the walk collects and designs them; with `job`
    // (whose runs `segments` are) and sixteen points, the designs are left
    // pending in the job (BSectionDesigns). Answers the runs' count, or 0
    // for another kind of block (nothing collected). Out of line: the
    // walk's own code, for the other blocks, stays as it was.
    __attribute__((noinline)) int32_t collectArrivingRuns(BSectionSegment* segments, BSectionJob* job) noexcept;
};

// Half-angle: the curve's angle × 0.99; DC gain (1 - c) × 0.55 + 0.45 with
// c = 1 - (1 - resonance)^2, so exactly 1 without resonance.
class BFilter2PoleLP final : public BFilter2Pole {
public:
    BFilter2PoleLP() noexcept { defersPairs = true; }
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
};

// Shown half-angle: the curve's angle × 0.92 × 0.92; the substitution runs
// at (angle × 0.92) × 0.99713317384107.
class BFilter2PoleHP final : public BFilter2Pole {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    // A plain high-pass without resonance (a DC blocker): the section
    // substituted at half of `w`, a corner in radians per sample that
    // carries the high-pass trim already, with gain 1 at the Nyquist
    // frequency. Needs the prototype of setSampleRate.
    void setCornerAngle(float w) noexcept;
    float cutoffFromHz(float hz) const noexcept override;
};

// The low-pass sections and shown half-angles of `count` (cutoff,
// resonance) pairs, each already limited to 0 .. 1, for the two-pole
// low-pass with `prototype` and `rateScale`: the bits
// BFilter2PoleLP::setCoefficients gives each pair, four pairs at a time in
// the lanes of SSE vectors, eight in AVX2 vectors on the wide route (every
// operation the scalar design's, in its order). Pair i's section goes to
// *sections[i] (a run's own record, so that no copy follows); the last
// pair's half-angle, the one the filter keeps, to halfAngle (untouched for
// no pair). Any thread; no allocation.
void designTwoPoleLowPass(const BBiquadSection<float>& prototype, float rateScale, const float* cutoffs,
                          const float* resonances, int32_t count, BBiquadSection<float>* const* sections,
                          float& halfAngle) noexcept;

// --- Four-pole filters ----------------------------------------------------------

// Two second-order sections from the two pole pairs of a four-pole
// Butterworth prototype (at 1 radian per sample, built by setSampleRate),
// moved to the cutoff by the substitution, with coefficients in float or
// double (the band-reject). The low-, high- and band-pass run the sections in
// series with a soft clip (the part of a value beyond +-1 scaled by 0.6),
// the band-reject and the vowel filters side by side, adding their outputs.
// Every section output adds 1e-28. The channel states are float in both
// families. Abstract: each final class has its own coefficients and kernel.
template <class T>
class BFilter4Pole : public BFilterBase_MF {
public:
    // The part of a value beyond +-1 that the soft clips keep.
    static constexpr float kClipFactor = 0.6f;

    // The base's rate and reset, the rate factor, then the prototypes:
    // sections 0 and 1 of a four-pole Butterworth design, in T.
    void setSampleRate(float rate) noexcept override;
    // Clears the histories of all 16 channels, then the base's reset and the
    // jump to the targets; the last computed pair becomes -1.
    void reset() noexcept override;
    // The base's answer, or any of the eight histories of a channel in use
    // above 2^-20 (a value that is not a number does not count).
    bool isSounding() const noexcept override;
    // The two sections in series, times filterGain.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;
    // Each final class runs its own kernel.
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override = 0;

    // A plain high-pass at `hz` without resonance (the DC filter): both
    // prototype sections substituted at w = float(hz × pi / rate) ×
    // 0.99713317384107, b1 and a1 negated, the numerators scaled together
    // to gain 1 at the Nyquist frequency; filterGain 1, and the kernels run
    // without their soft clip until the next setCoefficients. Control
    // thread, or the render thread between runs.
    void setHighPassHz(float hz) noexcept;

    // Per channel: section 1's x1, x2, section 2's x1, x2, then section 1's
    // y1, y2 and section 2's y1, y2.
    float channelHistory[kMaxChannels][8] = {};
    // Section 1, then section 2; zero until the first setCoefficients.
    BBiquadSection<T> sections[2]{};
    BBiquadSection<T> prototypes[2]{};
    // Set by setHighPassHz, cleared by every setCoefficients.
    bool unclippedKernel = false;

    // A vowel filter's placement of its two formants, in radians per
    // sample, and their resonances, for m the linear cutoff angle and c =
    // 1 - (1 - resonance)^2: section 1 (low-pass) at lowAngle + lowSlope m
    // with resonance lowQ + lowQSlope c, section 2 (high-pass) at highAngle
    // + highSlope m with highQ + highQSlope c; both scaled alone to (1 -
    // section 2's resonance) × 0.68 + 0.32.
    struct VowelShape {
        float lowAngle, lowSlope, lowQ, lowQSlope;
        float highAngle, highSlope, highQ, highQSlope;
    };

protected:
    BFilter4Pole() = default;
    BFilter4Pole(const BFilter4Pole&) noexcept = default;

    // The common coefficients of the low-, high-, band-pass and
    // band-reject classes; see each class.
    enum class Shape { lowPass, highPass, bandPass, bandReject };
    void designShape(Shape shape, float cutoff, float resonance) noexcept;
    // Section s from its prototype, the prototype's a1 and a2 scaled by
    // (1 + q1 c) and (1 + q2 c), at substitution parameter k; a high-pass
    // section then changes the signs of b1 and a1.
    BBiquadSection<T> designSection(int32_t s, double k, float c, double q1, double q2, bool highPass) const noexcept;
    // Scales the numerator of section s to gain g at DC (low-pass) or at
    // the Nyquist frequency (high-pass, signs already changed).
    void normaliseSection(int32_t s, double g, bool highPass) noexcept;
    // Scales both numerators by g × (2 - the sum of the four feedback
    // terms, a2 - a1 for high-pass sections) / (the sum of the six
    // numerator terms, b0 - b1 + b2 for high-pass sections): a ratio of
    // sums, not a product of the section gains.
    void normaliseTogether(double g, bool highPass) noexcept;
    // The two sections' states of every channel in use, for the kernels.
    int32_t sectionStates(BSectionState (*states)[BSectionCascade::kMaxSections]) noexcept;
    // Runs the cascade of the two sections (series or side by side) over
    // the channels in use.
    void runSections(const BSectionCascade& cascade, int32_t start, int32_t count, bool replace) noexcept;

    void setVowelCoefficients(const VowelShape& shape, float cutoff, float resonance) noexcept;
    // The kernel of the vowels and the band-reject: both sections on the
    // input, added. With double coefficients the one-channel form works in
    // double; the four-channel form rounds them to float.
    void runParallelSections(int32_t start, int32_t count, bool replace) noexcept;
};

extern template class BFilter4Pole<float>;
extern template class BFilter4Pole<double>;

// The low-, high- and band-pass and the band-reject start as the base's
// setCoefficients (no computation when nothing changed) and clear
// unclippedKernel; c = 1 - (1 - resonance)^2 and o is the cutoff curve's
// angle.

// Half-angle o × 0.99; both sections low-pass, their prototype feedback
// scaled by (1 + 0.647 c, 1 + 6.294 c) and (1 + 0.3 c, 1 + 0.796 c), the
// numerators scaled together to g = (1 - c^2) × 0.35 + 0.65; filterGain
// (1 - c^2) × 0.25 + 0.75. Soft clip after section 1 (its kept output is
// the clipped value); unclipped after setHighPassHz.
class BFilter4PoleLP final : public BFilter4Pole<float> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
};

// As the low-pass with half-angle o × 0.82 and both sections high-pass; the
// soft clip applies to the input (section 1 keeps the clipped value as its
// input); unclipped after setHighPassHz.
class BFilter4PoleHP final : public BFilter4Pole<float> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
};

// Half-angle o × 0.82; section 1 low-pass, section 2 high-pass, each scaled
// alone to g; the gains and the clip of the low-pass.
class BFilter4PoleBP final : public BFilter4Pole<float> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
};

// The two vowel (formant) filters on the four-pole layout: a resonant
// low-pass section (the first formant) and a resonant high-pass section
// (the second) side by side, added, with no clip and no output gain. The
// cutoff curve is linear: m = (cutoff + 0.002) × rateScale limited to 0 .. 1,
// times pi / 2. They recompute on every call, never read or write the last
// computed pair or filterGain, and leave unclippedKernel alone. The shown
// half-angle is the second formant's angle; cutoffFromHz is hz × 0.01.
//
// Type A's first formant falls from about 499 Hz to 250 Hz and its second
// rises from 1000 Hz to 2490 Hz as the cutoff goes from 0 to 1 (at 44.1 kHz);
// type B's rise, from 258 Hz to 480 Hz and from 731 Hz to 2550 Hz. The
// constant parts of the angles are fixed per sample, so at other rates the
// formants move with the rate.
class BFilterVowelA final : public BFilter4Pole<float> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override { return hz * 0.01f; }
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
    // The sum of the two sections.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;
};

class BFilterVowelB final : public BFilter4Pole<float> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override { return hz * 0.01f; }
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
    bool frequencyResponse(int32_t points, float* values) const noexcept override;
};

// As the band-pass with double-precision coefficients and section
// arithmetic, filterGain 1 and g = (1 - c) × 0.2 + 0.8, the two sections
// side by side (no clip, no output gain): gain 1 at DC and at the Nyquist
// frequency without resonance. The one-channel kernel works in double and
// rounds each section's value to float once; the four-channel kernel rounds
// the coefficients to float and works in float, so the two differ in the
// last bits.
class BFilter4PoleBR final : public BFilter4Pole<double> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
    // The sum of the two sections.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;
};

// --- Six-pole filters ---------------------------------------------------------

class BFilter6Pole : public BFilterBase_MF {
public:
    static constexpr int32_t kSections = 3;

    // The base's rate and reset, the rate factor, then the prototypes:
    // sections 0, 1 and 2 of a six-pole Butterworth design.
    void setSampleRate(float rate) noexcept override;
    void reset() noexcept override;
    bool isSounding() const noexcept override;
    // The product of the three sections, times filterGain.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;

    // Per channel: [0] the x1, x2 pairs of sections 1, 2 and 3, [1] their
    // y1, y2 pairs.
    float channelState[kMaxChannels][2][6] = {};
    BBiquadSection<float> prototypes[kSections]{};
    BBiquadSection<float> sections[kSections]{};

protected:
    BFilter6Pole() = default;
    BFilter6Pole(const BFilter6Pole&) noexcept = default;
};

// Half-angle: the curve's angle × 0.99. Resonance c = 1 - (1 - r)^2 scales
// each section's prototype feedback (a1 × (1 + q1 c), a2 × (1 + q2 c)); the
// nine numerator coefficients are scaled together to gain (1 - c^2) × 0.55
// + 0.45 by the exact sums; filterGain = (1 - c^2) × 0.25 + 0.75. The
// recursion soft-clips after the second section (0.7 of the excess over 1).
class BFilter6PoleLP final : public BFilter6Pole {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
};

// The shown cutoff in Hz of a one-, two-, four- or six-pole filter of
// `subtype` (2, 3, 4, 6 .. 12) at `sampleRate` for a normalised cutoff: what a filter
// of that class shows after computing its coefficients (its resonance plays
// no part); 0 for another subtype. Any thread; no allocation.
float poleFilterShownHz(int32_t subtype, float sampleRate, float cutoff) noexcept;

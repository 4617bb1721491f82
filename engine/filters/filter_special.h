#pragma once
// The filters with curves of their own: the phaser (four all-pass stages in
// a feedback loop, mixed with the dry input), the Velkor filter (two
// state-variable low-pass sections with a saturated feedback), the legacy
// ladder (four one-pole stages with feedback, run twice per frame) and the
// versatile filter (three morphing state-variable sections in series).
//
// Their response operations draw grids of their own (see each class), not
// the common grid of filter_design.h.
//
// Threads: see effect_base.h and filter_base.h. The responses and the Hz
// conversions only read the object (the editor's thread).

#include "engine/filters/filter_base.h"

// The Hz of note 20 + 100 × cutoff (cutoff limited to 0 .. 1, NaN as 0) from
// the shared table of powers of two, linearly interpolated: 25.96 Hz at 0,
// 8,372 Hz at 1. The cutoff curve of the Velkor filter and the legacy ladder.
float pitchCutoffHz(float cutoff) noexcept;
// Its inverse, (12 log2(hz) - 36.376316 - 20) × 0.01 limited to 0 .. 1 (0
// for hz at or below 0, or not a number).
float pitchCutoffFromHz(float hz) noexcept;
// The Hz of versatile note `note`: 440 × 2^((note - 69) × 0.083333336).
float versatileNoteHz(float note) noexcept;
// The shown cutoff in Hz of a Velkor filter (16), legacy ladder (17) or
// versatile filter (19) at `sampleRate` for a normalised cutoff: what an
// object of the class shows after computing its coefficients; 0 for another
// subtype. Any thread; no allocation.
float specialFilterShownHz(int32_t subtype, float sampleRate, float cutoff) noexcept;

// --- Phaser -------------------------------------------------------------------

// The all-pass coefficient a = (1 - d) / (1 + d) of all four stages, with d =
// float((E - 1) × 0.05431093007467753) × 0.33 + 0.02 and E the seven-term
// exponential series of 3 × cutoff (from expSeries; 1 when |3 cutoff| <
// 1e-5): 0.98 / 1.02 at cutoff 0, 0.65 / 1.35 at 1, a fixed fraction of the
// rate. The feedback is 0.85 × resonance.
class BFilterPhaser final : public BFilterBase_MF {
public:
    BFilterPhaser();
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    void setSampleRate(float rate) noexcept override;
    // Clears the records of all 16 channels, the base's reset and jump.
    void reset() noexcept override;
    // The base's answer, or any of the eight values of a channel in use
    // above 2^-20.
    bool isSounding() const noexcept override;
    void setCoefficients(float cutoff, float resonance) noexcept override;
    // The percentage of the cutoff: hz × 0.01.
    float cutoffFromHz(float hz) const noexcept override { return hz * 0.01f; }
    // Per frame and channel: u = x + feedback × the fourth stage's last
    // output; each stage turns its input v into (v + its last output) × a
    // - its last input + 1e-28 and keeps v + 1e-28 as its input; the output
    // is (x + the fourth stage's output) × 0.5.
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
    // Not a transfer function: values[i] = sin(pi i / points × (5 c + 2) +
    // 1.6 pi (1 - s)) × (2 r + 0.5) + 2 with c and r the cutoff and
    // resonance targets and s the smoothed cutoff (the sine rounded to float
    // before it is scaled): 2 to 7 half-waves around 2, within -0.5 .. 4.5.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;

    // Per channel: the last inputs of stages 1 to 4, then their last outputs.
    float channelState[kMaxChannels][8] = {};
    float allpassCoefficient = 0.0f;
    float phaserFeedback = 0.0f;
    // The exponential series 1/2! .. 1/8! (single precision); the
    // coefficients read the first five.
    float expSeries[7];
    float ln2;
    float twoLn2;
};

// --- Velkor filter --------------------------------------------------------------

// A resonant four-pole low-pass from two state-variable sections in series,
// a soft-saturated copy of the output subtracted from the first section's
// input: the feedback grows with small outputs and stays within +-0.2667.
// The cutoff is note 20 + 100 × cutoff (pitchCutoffHz); with r the
// resonance (0 .. 1), q = 1.16 r + 0.12 below 0.5 and 0.48 r + 0.46 from it,
// dampings 2 - 2q and 2 - 1.6q, and both section coefficients Hz × 6.283 /
// rate limited to 0.293 r (r + 1.3075) + 0.7352.
class BFilterVelkor final : public BFilterBase_MF {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The base's rate and reset, svfTuning = 6.283 / rate, the rate factor.
    void setSampleRate(float rate) noexcept override;
    // svfTuning at the new rate, then the base's update (which recomputes
    // the coefficients in use).
    void updateSampleRate(float rate) noexcept override;
    void reset() noexcept override;
    // The base's answer, or any output sample of the last block (channels in
    // use) above 2^-16.
    bool isSounding() const noexcept override;
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override { return pitchCutoffFromHz(hz); }
    // Per frame and channel, in float: bp1 = (x - s - (bp1 d1 + lp1)) g1 +
    // bp1; lp1 = bp1 g1 + 1e-7 + lp1 (the only bias); bp2 = ((lp1 - bp2) d2 -
    // lp2) g2 + bp2; lp2 = bp2 g2 + lp2; the output is lp2, and s becomes its
    // saturation for the next frame.
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
    // The squared magnitude of the two sections' small-signal low-pass
    // response (no feedback), at f = 10 × 2^(i × 10.965784 / points) Hz (10
    // Hz to just below 20 kHz) at the filter's own rate: g1^4 g2^4 d2^2 /
    // (|D1|^2 |D2|^2) with Dk = 1 + (gk dk + gk^2 - 2) z^-1 + (1 - gk dk)
    // z^-2, in float. A point whose angle exceeds 3.14 holds the largest
    // float as a marker.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;

    // The saturated feedback: 0.13335 v - 0.01666875 v |v| inside +-4, +-0.2667
    // outside.
    static float saturate(float v) noexcept;

    struct ChannelState {
        float lowPass1;
        float lowPass2;
        float bandPass1;
        float bandPass2;
        float feedback;
    };
    ChannelState channelState[kMaxChannels] = {};
    float svfTuning = 0.0f;    // 6.283 / rate
    float svfFrequency = 0.0f; // the cutoff in Hz
    float svfCoefficient1 = 0.0f;
    float svfCoefficient2 = 0.0f;
    float svfDamping1 = 0.0f;
    float svfDamping2 = 0.0f;
    float svfLimit1 = 0.0f;
    float svfLimit2 = 0.0f;
};

// --- Legacy ladder --------------------------------------------------------------

// A four-pole ladder low-pass with resonance feedback, each frame run twice
// (on the average of the previous and the current input, then on the
// current input). The cutoff is note 20 + 100 × cutoff (pitchCutoffHz);
// ladderCoefficient = min(max(Hz × 6.283 / rate, 0), 1.57) × 0.5 and
// ladderFeedback = 4 × resonance.
class BFilterLadder_legacy final : public BFilterBase_MF {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The base's rate and reset, ladderTuning = 6.283 / rate, the rate factor.
    void setSampleRate(float rate) noexcept override;
    // ladderTuning at the new rate, then the base's update (which recomputes
    // the coefficients in use).
    void updateSampleRate(float rate) noexcept override;
    void reset() noexcept override;
    // The base's answer, or any output sample of the last block (channels in
    // use) above 2^-20.
    bool isSounding() const noexcept override;
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override { return pitchCutoffFromHz(hz); }
    // With p the coefficient, d = p × 0.7692308 and k the feedback, a stage
    // with input term u and state s gives y = u + s, keeps s = 0.3 u - (p -
    // 1) y + 1e-12 and passes y (1 - |y| × 0.01) on (+-25 beyond +-50). Pass
    // one feeds ((x + previous x) × 0.5 - fb) × d, pass two (x - (y4 k +
    // 1e-12)) × d with y4 pass one's output, each later stage its
    // predecessor's output × d; fb becomes pass two's output × k + 1e-12 and
    // the output sample is the fourth state. Four channels at a time in the
    // lanes of SSE vectors while the vector switch is on and a run has at
    // least 32 frames, bit for bit as one at a time.
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
    // The same with the form chosen by the caller (tests and benchmarks).
    void runFrames(int32_t start, int32_t count, bool replace, bool vectorForm) noexcept;
    // The squared magnitude of the analog ladder, 1 / |(1 + jx)^4 + k|^2 =
    // 1 / ((4x (1 - x^2))^2 + ((1 - x^2)^2 - 4x^2 + k)^2), in float, at x =
    // 2^(i × 10.965784 / points) × 10 × ladderTuning / ladderCoefficient
    // (the grid of the Velkor filter). A point with x above 1e6 (every
    // point while the coefficient is at most 1e-12) or a zero denominator
    // (k = 4 at x = 1) holds the largest float as a marker, never an
    // infinity.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;

    struct ChannelState {
        float previousInput;
        float stage[4];
        float feedback;
    };
    ChannelState channelState[kMaxChannels] = {};
    float ladderCoefficient = 0.0f; // 0 .. 0.785
    float ladderFeedback = 0.0f;    // 0 .. 4
    float ladderTuning = 0.0f;      // 6.283 / rate
};

// --- Versatile filter -----------------------------------------------------------

// Three resonant state-variable sections in series, each morphing from
// low-pass through band-pass to high-pass and blended with its input by an
// amount; a compensation gain and an output level (-30 .. +30 dB) follow.
// Section 1 sits at note 20 + 111 × cutoff, section 2 offset2 semitones above
// it and section 3 offset3 above section 2 (0 .. 80 each). Besides cutoff and
// resonance three control-rate inputs modulate it: the spread (42, added to
// both offsets), the mode (43, added to each section's mode) and the amount
// (44, added to each amount).
class BFilterVersatile final : public BFilterBase_MF {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The base's rate and reset, the rate factor, versatileTuning = 1 / rate
    // × 6.283 and gainSmoothing = 1 / rate × 20 (in double). The reset runs
    // first, so the section coefficients stay those of the old rate until
    // the next setCoefficients.
    void setSampleRate(float rate) noexcept override;
    // The base's update, versatileTuning and gainSmoothing at the new rate,
    // then the three sections placed again from the current notes (at a
    // rate above 0): the cutoff stays in Hz.
    void updateSampleRate(float rate) noexcept override;
    // The base's reset and jump; the three resonances again from their
    // parameters (without the parameter flag), the compensation, the six
    // integrators of all 16 channels cleared, every channel gain = output
    // level × compensation.
    void reset() noexcept override;
    // The base's copy (targets and the cutoff's glide), both offsets; the
    // section coefficients unless a cutoff buffer is bound; the resonance
    // parameters, and unless a resonance buffer is bound the resonances,
    // dampings and limits in effect; the mode parameters, and without a mode
    // buffer the weights; the amount parameters, and without an amount
    // buffer the amounts and section gains; the output level and the
    // compensation. When the twin's parameters changed and this filter's
    // input is not active, the integrators are cleared and every channel
    // gain jumps to level × compensation. Nothing is recomputed.
    void copyParameters(BSoundObj& source) noexcept override;
    // The base's answer, or any output sample of the last block (channels in
    // use) above 2^-20.
    bool isSounding() const noexcept override;
    // The cutoff setter, then section 1's resonance with the parameter flag.
    // No early return: it always recomputes.
    void setCoefficients(float cutoff, float resonance) noexcept override;
    // ((12 log2(hz / 440) + 69) - 20) / 111, limited to 0 .. 1 (0 for hz at
    // or below 0): the inverse of the cutoff's note.
    float cutoffFromHz(float hz) const noexcept override;
    // Its own driver: no glide and no slew limit. While a target moves by
    // more than 1e-4, after a reset with modulation, or while modulation is
    // live, the block runs in runs on the 32-frame grid; at each grid point a
    // cutoff or resonance buffer value becomes both target and smoothed
    // value, the smoothed values move 0.015 of their way to the targets,
    // setCoefficients runs, and the spread, mode and amount buffers apply
    // with their value of that point. Otherwise the block is one run.
    void process(BRenderContext& context, bool replace) noexcept override;
    // Per frame and channel, section by section with its state bp, lp: t = bp
    // limited to -4 .. 4; hp = (0.06 - 0.0075 |t|) t + (x - (bp d + lp)); bp
    // = hp f + bp; lp = bp f + 1e-28 + lp; x = x + (bp wB + hp wH + lp wL -
    // x) × amount. Then the channel gain G = (level × compensation - G) ×
    // gainSmoothing + 1e-28 + G, and the output is G x. Four channels at a
    // time in SSE lanes while the vector switch is on and a run has at
    // least 32 frames, bit for bit as one at a time.
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
    // The same with the form chosen by the caller (tests and benchmarks).
    void runFrames(int32_t start, int32_t count, bool replace, bool vectorForm) noexcept;
    // The small-signal response of the three sections (the saturation left
    // out, the dampings raised by 0.012 for the display) times output level
    // and compensation, at 21.5 Hz × q^i, q = (22050 / 21.5)^(1 / (points -
    // 1)) in float, turned into angles at the filter's own rate: one point
    // at 21.5 Hz for points 1, nothing for points 0 or less.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;

    // --- Setters (normalised values, each limited to 0 .. 1) ---------------------
    // The cutoff: baseNote = 111 x + 20; section 1 at its Hz (versatileNoteHz)
    // × versatileTuning limited to its limit, the half-angle pi Hz / rate;
    // sections 2 and 3 from their notes; the compensation.
    void setVersatileCutoff(float x) noexcept;
    // Resonance of section `section` (0 .. 2): q = 1.3 x up to 0.5, else
    // (x - 0.5) × 0.66 + 0.65; limit (q + 1.3075) q × 0.293 + 0.7352; the
    // section's coefficient again from its note; damping 2 - 2q; its gain
    // amount / ((1 - x) × 1.4 + 0.05) + (1 - amount). With `storeParameter`
    // also the compensation, and x is kept as its parameter.
    void setVersatileResonance(int32_t section, float x, bool storeParameter) noexcept;
    // Offsets of section 2 above 1 and of section 3 above 2: 80 x semitones;
    // the sections above move with them; the compensation.
    void setVersatileOffset2(float x) noexcept;
    void setVersatileOffset3(float x) noexcept;
    // Amount of section `section`: the blend with its input, with its gain
    // as for the resonance; with `storeParameter` the compensation, and x is
    // kept as its parameter.
    void setVersatileAmount(int32_t section, float x, bool storeParameter) noexcept;
    // outputLevel = 10^((x - 0.5) × 3): 1 at 0.5, 0.0316 at 0, 31.6 at 1.
    void setVersatileOutputLevel(float x) noexcept;
    // Sets the morph of section `section` (0 .. 2; others are ignored) from
    // x, limited to 0 .. 1: below 0.5 the low-pass, band-pass and high-pass
    // weights are 2(0.5 - x), 2x, 0; from 0.5 on 0, 2(1 - x), 2(x - 0.5).
    // With `storeParameter` x (limited) is kept in modeParameter. Control
    // thread, or the audio thread applying a parameter.
    void setSectionMode(int32_t section, float x, bool storeParameter) noexcept;
    // Sets compensationGain from the three section coefficients a, b, c and
    // gains gA, gB, gC: 3 / (gA + gB + gC + (gA - 1)(gB - 1) / (6b/a - 5)
    // + (gC - 1)(gB - 1) / (6c/b - 5) + (gC - 1)(gA - 1) / (6c/a - 5)), the
    // sum in single precision, the division by it in double, each ratio of a
    // higher section's coefficient to a lower one's taken as at least 1 (a
    // limit can pull a section below the one under it): the gain stays
    // positive and bounded. A zero coefficient keeps the previous gain. Same
    // threads as setSectionMode.
    void updateOutputNormalisation() noexcept;

    // Cutoff and resonance as the base binds them; 3x2 shift (42), type
    // (43) and amount (44) into their own inputs.
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override
    {
        BFilterModInput* input = destination == 42 ? &shiftMod
                                 : destination == 43 ? &typeMod
                                 : destination == 44 ? &amountMod
                                                     : nullptr;
        if (input)
            *input = {buffer, constant};
        else
            BFilterBase_MF::setModulationInput(destination, buffer, constant);
    }
    // Any of the five modulation buffers is bound.
    bool hasModulation() const noexcept override
    {
        return BFilterBase_MF::hasModulation() || shiftMod.buffer || typeMod.buffer || amountMod.buffer;
    }
    bool isVersatileKind() const noexcept override { return true; }
    // Cutoff and resonance (the base's) and the shift, type and amount
    // inputs all constant.
    bool allModulationConstant() const noexcept override
    {
        return BFilterBase_MF::allModulationConstant() && shiftMod.constant && typeMod.constant
               && amountMod.constant;
    }

    static constexpr int32_t kSections = 3;

    // Per section and channel: the band-pass and low-pass integrators.
    float bandState[kSections][kMaxChannels] = {};
    float lowState[kSections][kMaxChannels] = {};
    // Per channel the smoothed output gain.
    float channelGain[kMaxChannels] = {};
    // Integrator coefficient of each section: Hz × 6.283 / rate, at most the
    // section's limit.
    float sectionCoefficient[kSections] = {};
    // 2 - 2q.
    float sectionDamping[kSections] = {};
    // Low-pass, band-pass and high-pass weight of section 1, then 2, then 3.
    float modeWeights[9] = {};
    // The blend of each section in effect (parameter plus modulation), and
    // as set by its parameter.
    float sectionAmount[kSections] = {};
    float amountParameter[kSections] = {};
    float compensationGain = 0.0f;
    float outputLevel = 0.0f;
    // Note of section 1, and the semitones of section 2 above 1 and of 3
    // above 2.
    float baseNote = 0.0f;
    float offset2 = 0.0f;
    float offset3 = 0.0f;
    // The resonance of each section in effect, and as last set with the
    // parameter flag.
    float sectionResonance[kSections] = {};
    float resonanceParameter[kSections] = {};
    // The largest coefficient at each section's resonance.
    float sectionLimit[kSections] = {};
    // Each section's term of the compensation.
    float sectionGain[kSections] = {};
    // The morph of each section as last set with the parameter flag.
    float modeParameter[kSections] = {};
    float versatileTuning = 0.0f; // 6.283 / rate
    float gainSmoothing = 0.0f;   // 20 / rate
    // The spread, mode and amount inputs.
    BFilterModInput shiftMod;
    BFilterModInput typeMod;
    BFilterModInput amountMod;

private:
    // The note of section `section` with the spread `spread` (semitones)
    // added to each offset, each sum at least 0.
    float sectionNote(int32_t section, float spread) const noexcept;
    // Section `section`'s coefficient from its note, limited.
    void placeSection(int32_t section, float note) noexcept;
    // Section 1 at baseNote, the half-angle, sections 2 and 3 above it and
    // the compensation.
    void placeSections() noexcept;
    // The section's term of the compensation from its amount and resonance.
    void updateSectionGain(int32_t section) noexcept;
    // One grid point of the driver.
    void updateAtGridPoint(int32_t sub) noexcept;
};

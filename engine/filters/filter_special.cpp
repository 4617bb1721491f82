/*
 * Computes the coefficients, the sound and the display curves of a phaser, two pitch-scaled
 * low-passes and a three-section versatile filter. The rate setters derive factors per Hz,
 * setCoefficients turns the normalised cutoff and resonance into members, and processRun reads
 * those members while it carries the channel states through a run. The first three filters skip a
 * pair that takeCoefficientPair turns down; the versatile filter recomputes on every call and
 * drives its own smoothing and modulation on the control grid. The ladder and the versatile filter
 * have a scalar and a four-lane kernel that share their state arrays, so a change to one form
 * belongs in the other too.
 */
#include "engine/filters/filter_special.h"

#include "engine/filters/filter_design.h"
#include "engine/parameters/exp2_table.h"
#include "engine/render/buffer_mixing.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>

#include <xmmintrin.h>

namespace {

// What a response point that cannot be drawn holds.
constexpr float kResponseMarker = std::numeric_limits<float>::max();
// 2^-16: the Velkor filter's output threshold of sound.
constexpr float kVelkorSoundingThreshold = 1.52587890625e-05f;
// log2 of 2,000: the Velkor and ladder grids span 10 Hz to 20 kHz.
constexpr float kPitchGridOctaves = 10.965784f;
// Differences up to this size count as arrived, both for the smoothing step and for the test that
// reports movement.
constexpr float kVersatileMoving = 1e-4f;
// The share of the remaining distance covered at one grid point: from 0 towards 1 the value goes
// to 0.015, then to about 0.0298.
constexpr float kVersatileSmoothing = 0.015f;
// Shorter runs take the scalar form, since lanes are loaded and stored once per run whatever its
// length.
constexpr int32_t kSpecialVectorMinFrames = 32;

// The half-angle pi hz / rate (rounded to float) shown back as Hz, as a
// filter's cutoffHz does.
float shownHzOfFrequency(float hz, float rate) noexcept
{
    const float halfAngle = float(double(hz) * std::numbers::pi / double(rate));
    return float(double(halfAngle) * 0.3183098861837907 * double(rate));
}

// Guards the modulation sums: std::max in sectionNote would hand a value that is not a number on
// into the pitch.
float finiteOrZero(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }

// The legacy ladder's stage clip: y (1 - |y| / 100) inside +-50, +-25 beyond.
inline float ladderClip(float y) noexcept
{
    // The pieces meet without a step or a kink: at 50 the parabola gives 50 × 0.5 = 25 and its
    // slope there is 0. An input of 10 becomes 9.
    if (y > 50.0f)
        return 25.0f;
    if (y < -50.0f)
        return -25.0f;
    return y * (1.0f - std::fabs(y) * 0.01f);
}

inline __m128 ladderClipLanes(__m128 y) noexcept
{
    // Clearing the sign bit gives |y|. The parabola is computed for all four lanes, and the two
    // masks, taken from y and not from the result, then put in the limits.
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), y);
    __m128 r = _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(magnitude, _mm_set1_ps(0.01f))));
    const __m128 above = _mm_cmpgt_ps(y, _mm_set1_ps(50.0f));
    const __m128 below = _mm_cmplt_ps(y, _mm_set1_ps(-50.0f));
    r = _mm_or_ps(_mm_andnot_ps(above, r), _mm_and_ps(above, _mm_set1_ps(25.0f)));
    return _mm_or_ps(_mm_andnot_ps(below, r), _mm_and_ps(below, _mm_set1_ps(-25.0f)));
}

// Up to four channels with both buffers, and their indices.
struct SpecialLaneGroup {
    // Entries from `lanes` on keep the value 0 and name no channel, so loops must stop at `lanes`.
    int32_t channel[4] = {};
    int32_t lanes = 0;
};

// The next group of channels from `next` on whose input and output exist;
// `next` moves past them.
SpecialLaneGroup nextLaneGroup(float* const* inputs, float* const* outputs, int32_t channels, int32_t& next) noexcept
{
    // The lane count is tested before a channel is looked at, so none is lost between groups. With
    // 6 channels and no output on channel 1, the groups are 0, 2, 3, 4 and then 5. No lanes means
    // that no usable channel is left.
    SpecialLaneGroup group;
    for (; next < channels && group.lanes < 4; ++next)
        if (inputs[next] && outputs[next])
            group.channel[group.lanes++] = next;
    return group;
}

} // namespace

float pitchCutoffHz(float cutoff) noexcept
{
    // The cutoff spans 100 notes from note 20, at five table steps per note. pitchCutoffFromHz
    // inverts the same span, so the two must change together.
    return QV::DSP::Exp2Table::lookup((100.0f * clampUnit(cutoff) + 20.0f) * 5.0f + 1381.8816f);
}

float pitchCutoffFromHz(float hz) noexcept
{
    // The natural logarithm in float times 12, then log2(e) and the offset
    // in double.
    const float twelveLn = std::log(hz) * 12.0f;
    // For 440 Hz the note comes to about 69, which gives a cutoff of (69 - 20) × 0.01 = 0.49.
    const double note = double(twelveLn) * 1.4426950408889634 - 36.376316;
    return clampUnit((float(note) - 20.0f) * 0.01f);
}

// Note 69 is 440 Hz and twelve notes make an octave, so note 81 gives 880 Hz.
float versatileNoteHz(float note) noexcept { return 440.0f * std::exp2((note - 69.0f) * 0.083333336f); }

float specialFilterShownHz(int32_t subtype, float sampleRate, float cutoff) noexcept
{
    switch (subtype) {
    case 16: // Velkor
    case 17: // legacy ladder
        return shownHzOfFrequency(pitchCutoffHz(cutoff), sampleRate);
    case 19: // versatile
        // The same note span as setVersatileCutoff: 20 to 131, or about 26 Hz to 15.8 kHz.
        return shownHzOfFrequency(versatileNoteHz(111.0f * clampUnit(cutoff) + 20.0f), sampleRate);
    default:
        // Callers read 0 as "not one of these filters", so a known subtype must not answer it.
        return 0.0f;
    }
}

// --- Phaser -------------------------------------------------------------------

// Each constant is the nearest float to the double-precision value.
BFilterPhaser::BFilterPhaser()
    : expSeries{float(1.0 / 2.0),   float(1.0 / 6.0),    float(1.0 / 24.0),   float(1.0 / 120.0),
                float(1.0 / 720.0), float(1.0 / 5040.0), float(1.0 / 40320.0)},
      ln2(float(std::numbers::ln2)), twoLn2(float(2.0 * std::numbers::ln2))
{
}

// The coefficients come from cutoff and resonance alone, so the notches move with the sample rate.
void BFilterPhaser::setSampleRate(float rate) noexcept { setRateAndScale(rate); }

void BFilterPhaser::reset() noexcept
{
    std::memset(channelState, 0, sizeof channelState);
    resetSmoothingAndCoefficients();
}

bool BFilterPhaser::isSounding() const noexcept
{
    // The eight memories are searched as well because the feedback loop can ring on after the
    // input has gone quiet.
    if (BEffectBase::isSounding())
        return true;
    for (int32_t c = 0, n = channelsInUse(); c < n; ++c)
        for (float v : channelState[c])
            if (std::fabs(v) > kFilterSoundingThreshold)
                return true;
    return false;
}

void BFilterPhaser::setCoefficients(float cutoff, float resonance) noexcept
{
    if (!takeCoefficientPair(cutoff, resonance))
        return;
    // The loop sums the exponential series of 3 × cutoff up to the sixth power, starting from 1 +
    // x. Below 1e-5 the sum is taken as 1.
    const float x = cutoff * 3.0f;
    float e = 1.0f;
    if (!(std::fabs(x) < 1e-5f)) {
        float power = x;
        e = 1.0f + x;
        for (int32_t k = 0; k < 5; ++k) {
            power *= x;
            e += power * expSeries[k];
        }
    }
    // 0.0543... is 1 / (E(3) - 1): d runs from 0.02 to 0.35.
    const float d = float(double(e - 1.0f) * 0.05431093007467753) * 0.33f + 0.02f;
    // At cutoff 0, d = 0.02 gives about 0.961; at cutoff 1, d = 0.35 gives about 0.481. The scale
    // in d belongs to exactly these series terms, so another number of terms would move the upper
    // end.
    allpassCoefficient = (1.0f - d) / (1.0f + d);
    // The all-pass stages have gain 1, so a factor of at most 0.85 makes the loop lose level on
    // each turn.
    phaserFeedback = resonance * 0.85f;
}

void BFilterPhaser::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    const float a = allpassCoefficient;
    const float feedback = phaserFeedback;
    for (int32_t c = 0, n = channelsInUse(); c < n; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        if (!in || !out)
            continue;
        // Entries 0 to 3 hold the previous inputs of the four stages, 4 to 7 their previous
        // outputs. Entry 7 is therefore the chain's last output, fed back one frame late.
        float last[8];
        std::memcpy(last, channelState[c], sizeof last);
        for (int32_t i = start; i < start + count; ++i) {
            const float x = in[i];
            float v = x + feedback * last[7];
            for (int32_t k = 0; k < 4; ++k) {
                // A first-order all-pass, y = a (v + y1) - x1: it turns the phase and leaves the
                // level alone. The old input must be used before the next line replaces it.
                const float y = (v + last[4 + k]) * a - last[k] + kFilterStateBias;
                last[k] = v + kFilterStateBias;
                last[4 + k] = y;
                v = y;
            }
            // The phase-turned signal cancels the dry one where they are opposite, which makes the
            // notches. At DC four sign changes cancel out, so without feedback the gain there is
            // 1.
            const float r = (x + v) * 0.5f;
            out[i] = replace ? r : out[i] + r;
        }
        std::memcpy(channelState[c], last, sizeof last);
    }
}

bool BFilterPhaser::frequencyResponse(int32_t points, float* values) const noexcept
{
    // The display is a drawn sine, not the response of the kernel. It shows 2 to 7 half-waves,
    // since the argument runs over pi times this value, and it is centred on 2.
    const double waves = 5.0 * double(cutoffTarget) + 2.0;
    const double shift = 1.6 * std::numbers::pi * (1.0 - double(cutoffCurrent));
    const double amplitude = 2.0 * double(resonanceTarget) + 0.5;
    for (int32_t i = 0; i < points; ++i) {
        const float sine = float(std::sin(std::numbers::pi * (double(i) / double(points)) * waves + shift));
        values[i] = float(double(sine) * amplitude + 2.0);
    }
    return true;
}

// --- Velkor filter --------------------------------------------------------------

void BFilterVelkor::setSampleRate(float rate) noexcept
{
    setRateAndScale(rate);
    // Radians per sample for one Hz: about 0.000142 at 44.1 kHz, so 1000 Hz becomes about 0.142.
    svfTuning = 6.283f / rate;
}

void BFilterVelkor::updateSampleRate(float rate) noexcept
{
    // Renewed before the base's update, so that any coefficients computed from there on use the
    // new rate.
    svfTuning = 6.283f / rate;
    BFilterBase_MF::updateSampleRate(rate);
}

void BFilterVelkor::reset() noexcept
{
    std::memset(channelState, 0, sizeof channelState);
    resetSmoothingAndCoefficients();
}

bool BFilterVelkor::isSounding() const noexcept
{
    // The kernel's 1e-7 bias leaves a small constant output in silence. With damping 1 in the
    // first section and both coefficients at 0.1 it settles near 1e-6, which a threshold of 2^-20
    // would still take for sound.
    return BEffectBase::isSounding() || anyOutputAbove(kVelkorSoundingThreshold);
}

void BFilterVelkor::setCoefficients(float cutoff, float resonance) noexcept
{
    if (!takeCoefficientPair(cutoff, resonance))
        return;
    const float r = resonance;
    svfFrequency = pitchCutoffHz(cutoff);
    cutoffHalfAngle = hzToHalfAngle(svfFrequency);
    // Two lines that meet at 0.7 for r = 0.5: q runs from 0.12 to 0.94. The first damping thus
    // falls from 1.76 to 0.12 and does not reach 0.
    const float q = r >= 0.5f ? r * 0.48f + 0.46f : r * 1.16f + 0.12f;
    svfDamping1 = 2.0f - 2.0f * q;
    svfDamping2 = 2.0f - 1.6f * q;
    // The highest usable coefficient rises with resonance, from 0.7352 to about 1.41. A section by
    // itself is stable while g × g + 2 g d stays below 4; at resonance 0, 0.7352 with damping 1.76
    // gives about 3.13.
    const float limit = r * 0.293f * (r + 1.3075f) + 0.7352f;
    svfLimit1 = svfLimit2 = limit;
    const float w = svfFrequency * svfTuning;
    svfCoefficient1 = svfCoefficient2 = w < 0.0f ? 0.0f : (w > limit ? limit : w);
}

float BFilterVelkor::saturate(float v) noexcept
{
    // The curve reaches 0.2667 at 4 with slope 0, so the limit joins it smoothly. Both signs are
    // handled alike, which keeps the feedback symmetric and bounded.
    if (v >= 4.0f)
        return 0.2667f;
    if (v <= -4.0f)
        return -0.2667f;
    if (v > 0.0f)
        return (0.13335f - 0.01666875f * v) * v;
    return (0.01666875f * v + 0.13335f) * v;
}

void BFilterVelkor::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    const float g1 = svfCoefficient1, g2 = svfCoefficient2;
    const float d1 = svfDamping1, d2 = svfDamping2;
    for (int32_t c = 0, n = channelsInUse(); c < n; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        if (!in || !out)
            continue;
        ChannelState s = channelState[c];
        for (int32_t i = start; i < start + count; ++i) {
            const float x = in[i];
            // The band value is updated first and the low value then uses the new one.
            // squaredDenominator is worked out for this order, so swapping the two steps changes
            // both the sound and its match with the display.
            s.bandPass1 = (x - s.feedback - (s.bandPass1 * d1 + s.lowPass1)) * g1 + s.bandPass1;
            // The only bias of the kernel: it keeps the sections out of the
            // denormals.
            s.lowPass1 = s.bandPass1 * g1 + 1e-7f + s.lowPass1;
            // The input of the second section is scaled by its damping d2, which is why d2 squared
            // appears in the display's numerator.
            s.bandPass2 = ((s.lowPass1 - s.bandPass2) * d2 - s.lowPass2) * g2 + s.bandPass2;
            s.lowPass2 = s.bandPass2 * g2 + s.lowPass2;
            // Held in the state and subtracted from the next frame's input, so the loop around
            // both sections has one frame of delay.
            s.feedback = saturate(s.lowPass2);
            out[i] = replace ? s.lowPass2 : out[i] + s.lowPass2;
        }
        channelState[c] = s;
    }
}

bool BFilterVelkor::frequencyResponse(int32_t points, float* values) const noexcept
{
    float g1 = svfCoefficient1, g2 = svfCoefficient2;
    if (g1 < 1e-12f)
        g1 = g2 = 1e-12f;
    const float d1 = svfDamping1, d2 = svfDamping2;
    // The angle of 10 Hz, where the grid starts. Halfway through the points the frequency is 10 ×
    // sqrt(2000), about 447 Hz; the last point falls just short of 20 kHz.
    const float scale = 10.0f * svfTuning;
    const auto squaredDenominator = [](float g, float d, float cosine, float sine) noexcept {
        // |1 + A z^-1 + B z^-2|^2 at z^-1 = cos w - j sin w.
        const float a = g * d + g * g - 2.0f;
        const float b = 1.0f - g * d;
        const float re = 1.0f + a * cosine + b * (cosine * cosine - sine * sine);
        const float im = a * sine + 2.0f * b * cosine * sine;
        return re * re + im * im;
    };
    // Numerator and denominators are squared magnitudes, so the curve holds power. The saturated
    // feedback around the two sections is left out of it.
    const float numerator = (g1 * g1) * (g1 * g1) * (g2 * g2) * (g2 * g2) * (d2 * d2);
    for (int32_t i = 0; i < points; ++i) {
        const float w = std::exp2(float(i) * kPitchGridOctaves / float(points)) * scale;
        // Points past the Nyquist frequency get the marker. At 32 kHz that begins just under 16
        // kHz, well inside the grid.
        if (w > 3.14f) {
            values[i] = kResponseMarker;
            continue;
        }
        const float cosine = std::cos(w), sine = std::sin(w);
        values[i] = numerator / (squaredDenominator(g1, d1, cosine, sine) * squaredDenominator(g2, d2, cosine, sine));
    }
    return true;
}

// --- Legacy ladder --------------------------------------------------------------

void BFilterLadder_legacy::setSampleRate(float rate) noexcept
{
    setRateAndScale(rate);
    ladderTuning = 6.283f / rate;
}

void BFilterLadder_legacy::updateSampleRate(float rate) noexcept
{
    ladderTuning = 6.283f / rate;
    BFilterBase_MF::updateSampleRate(rate);
}

void BFilterLadder_legacy::reset() noexcept
{
    std::memset(channelState, 0, sizeof channelState);
    resetSmoothingAndCoefficients();
}

bool BFilterLadder_legacy::isSounding() const noexcept
{
    return BEffectBase::isSounding() || anyOutputAbove(kFilterSoundingThreshold);
}

void BFilterLadder_legacy::setCoefficients(float cutoff, float resonance) noexcept
{
    if (!takeCoefficientPair(cutoff, resonance))
        return;
    const float hz = pitchCutoffHz(cutoff);
    cutoffHalfAngle = hzToHalfAngle(hz);
    // Half the angle per sample, because the kernel passes the four stages twice per frame. 1000
    // Hz at 44.1 kHz gives about 0.071; the limit of 1.57 keeps the value at or below 0.785.
    ladderCoefficient = std::min(std::max(hz * ladderTuning, 0.0f), 1.57f) * 0.5f;
    // Full resonance gives a feedback of 4, the value at which the denominator in
    // frequencyResponse can reach zero.
    ladderFeedback = resonance * 4.0f;
}

void BFilterLadder_legacy::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    runFrames(start, count, replace, vectorPathsEnabled() && count >= kSpecialVectorMinFrames);
}

void BFilterLadder_legacy::runFrames(int32_t start, int32_t count, bool replace, bool vectorForm) noexcept
{
    const float p = ladderCoefficient;
    // Dividing by 1.3 balances the 1 + 0.3 weighting of a stage's present and previous input.
    // Apart from the clip, a stage then has gain 1 at DC.
    const float d = p * 0.7692308f;
    const float k = ladderFeedback;
    // Negative for the whole range of the coefficient, so subtracting decay × y in a stage adds (1
    // - p) × y.
    const float decay = p - 1.0f;
    const int32_t channels = channelsInUse();
    if (!vectorForm) {
        const auto stage = [decay](float u, float& s) noexcept {
            const float y = u + s;
            // The memory takes the unclipped y; the clip acts only on what goes on to the next
            // stage.
            s = 0.3f * u - decay * y + 1e-12f;
            return ladderClip(y);
        };
        for (int32_t c = 0; c < channels; ++c) {
            const float* in = inputs[c];
            float* out = outputs[c];
            if (!in || !out)
                continue;
            ChannelState st = channelState[c];
            for (int32_t i = start; i < start + count; ++i) {
                const float x = in[i];
                // The first of two half steps: its input is the midpoint of the previous and the
                // present sample, with the feedback left by the last frame.
                float v = stage(((x + st.previousInput) * 0.5f - st.feedback) * d, st.stage[0]);
                for (int32_t j = 1; j < 4; ++j)
                    v = stage(v * d, st.stage[j]);
                // The second half step takes the sample itself and feedback from the pass just
                // made. The stage memories carry on from the first pass.
                v = stage((x - (v * k + 1e-12f)) * d, st.stage[0]);
                for (int32_t j = 1; j < 4; ++j)
                    v = stage(v * d, st.stage[j]);
                st.feedback = v * k + 1e-12f;
                st.previousInput = x;
                // The output is the fourth stage's memory and not v, the clipped value that goes
                // into the feedback. The vector form stores s[3] for the same reason.
                out[i] = replace ? st.stage[3] : out[i] + st.stage[3];
            }
            channelState[c] = st;
        }
        return;
    }
    const __m128 vd = _mm_set1_ps(d), vk = _mm_set1_ps(k), vdecay = _mm_set1_ps(decay);
    const __m128 half = _mm_set1_ps(0.5f), three = _mm_set1_ps(0.3f), tiny = _mm_set1_ps(1e-12f);
    // The operations of the scalar stage in the same order. Regrouping them would let the two
    // forms drift apart in the last bits.
    const auto stage = [&](__m128 u, __m128& s) noexcept {
        const __m128 y = _mm_add_ps(u, s);
        s = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(three, u), _mm_mul_ps(vdecay, y)), tiny);
        return ladderClipLanes(y);
    };
    int32_t next = 0;
    while (next < channels) {
        const SpecialLaneGroup g = nextLaneGroup(inputs, outputs, channels, next);
        if (g.lanes == 0)
            break;
        // One row each for the previous input, the four stages and the feedback, one column per
        // channel. Spare columns run on zeros and are not written back.
        alignas(16) float lane[6][4] = {};
        for (int32_t l = 0; l < g.lanes; ++l) {
            const ChannelState& st = channelState[g.channel[l]];
            lane[0][l] = st.previousInput;
            for (int32_t j = 0; j < 4; ++j)
                lane[1 + j][l] = st.stage[j];
            lane[5][l] = st.feedback;
        }
        __m128 previous = _mm_load_ps(lane[0]);
        __m128 s[4] = {_mm_load_ps(lane[1]), _mm_load_ps(lane[2]), _mm_load_ps(lane[3]), _mm_load_ps(lane[4])};
        __m128 feedback = _mm_load_ps(lane[5]);
        alignas(16) float frame[4] = {};
        for (int32_t i = start; i < start + count; ++i) {
            // The lanes are gathered before an output of this frame is written, so channels may
            // run in place.
            for (int32_t l = 0; l < g.lanes; ++l)
                frame[l] = inputs[g.channel[l]][i];
            const __m128 x = _mm_load_ps(frame);
            __m128 v = stage(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(x, previous), half), feedback), vd), s[0]);
            for (int32_t j = 1; j < 4; ++j)
                v = stage(_mm_mul_ps(v, vd), s[j]);
            v = stage(_mm_mul_ps(_mm_sub_ps(x, _mm_add_ps(_mm_mul_ps(v, vk), tiny)), vd), s[0]);
            for (int32_t j = 1; j < 4; ++j)
                v = stage(_mm_mul_ps(v, vd), s[j]);
            feedback = _mm_add_ps(_mm_mul_ps(v, vk), tiny);
            previous = x;
            _mm_store_ps(frame, s[3]);
            for (int32_t l = 0; l < g.lanes; ++l) {
                float& o = outputs[g.channel[l]][i];
                o = replace ? frame[l] : o + frame[l];
            }
        }
        _mm_store_ps(lane[0], previous);
        for (int32_t j = 0; j < 4; ++j)
            _mm_store_ps(lane[1 + j], s[j]);
        _mm_store_ps(lane[5], feedback);
        // The rows must be unpacked in the order they were packed above, since the next run may
        // take the scalar form on the same states.
        for (int32_t l = 0; l < g.lanes; ++l) {
            ChannelState& st = channelState[g.channel[l]];
            st.previousInput = lane[0][l];
            for (int32_t j = 0; j < 4; ++j)
                st.stage[j] = lane[1 + j][l];
            st.feedback = lane[5][l];
        }
    }
}

bool BFilterLadder_legacy::frequencyResponse(int32_t points, float* values) const noexcept
{
    // Keeps a coefficient of zero, which setCoefficients allows, from dividing by zero.
    const float s = ladderCoefficient > 1e-12f ? 1.0f / ladderCoefficient : 1e12f;
    const float scale = 10.0f * ladderTuning;
    const float k = ladderFeedback;
    for (int32_t i = 0; i < points; ++i) {
        const float x = std::exp2(float(i) * kPitchGridOctaves / float(points)) * scale * s;
        if (x > 1e6f) {
            values[i] = kResponseMarker;
            continue;
        }
        const float x2 = x * x;
        const float a = 1.0f - x2;
        // Real and imaginary part of (1 + jx)^4 + k, the denominator of four equal poles with
        // feedback k. The curve is one over its squared magnitude, so it holds power.
        const float im = 4.0f * x * a;
        const float re = a * a - 4.0f * x2 + k;
        const float denominator = im * im + re * re;
        // A zero denominator (full resonance exactly at the cutoff) gets the
        // marker too: the graph never sees an infinity.
        values[i] = denominator > 0.0f ? 1.0f / denominator : kResponseMarker;
    }
    return true;
}

// --- Versatile filter -----------------------------------------------------------

void BFilterVersatile::setSampleRate(float rate) noexcept
{
    setRateAndScale(rate);
    versatileTuning = float(1.0 / double(rate) * 6.283);
    // The output gain covers this share of its way per frame, a time constant of 1/20 s: 2205
    // frames at 44.1 kHz.
    gainSmoothing = float(1.0 / double(rate) * 20.0);
}

void BFilterVersatile::updateSampleRate(float rate) noexcept
{
    BFilterBase_MF::updateSampleRate(rate);
    versatileTuning = float(1.0 / double(rate) * 6.283);
    gainSmoothing = float(1.0 / double(rate) * 20.0);
    // The coefficients contain the old rate factor, so the sections are placed again from the
    // notes. For a rate of zero or below the old placement stays.
    if (rate > 0.0f)
        placeSections();
}

void BFilterVersatile::reset() noexcept
{
    resetSmoothingAndCoefficients();
    // The stored settings replace whatever is in use. With false, the normalisation is left to the
    // single call after the loop.
    for (int32_t k = 0; k < kSections; ++k)
        setVersatileResonance(k, resonanceParameter[k], false);
    updateOutputNormalisation();
    std::memset(bandState, 0, sizeof bandState);
    std::memset(lowState, 0, sizeof lowState);
    // Needs the normalisation above. Starting at the target keeps the first frames after a reset
    // from fading in.
    std::fill(std::begin(channelGain), std::end(channelGain), outputLevel * compensationGain);
}

void BFilterVersatile::copyParameters(BSoundObj& source) noexcept
{
    auto& twin = static_cast<BFilterVersatile&>(source);
    // Read before the base's copy, which gets the source as non-const and so could change the
    // flag.
    const bool jump = twin.parametersChanged != 0;
    BFilterBase_MF::copyParameters(source);
    offset2 = twin.offset2;
    offset3 = twin.offset3;
    const auto take = [](float (&to)[kSections], const float (&from)[kSections]) noexcept {
        std::copy(std::begin(from), std::end(from), std::begin(to));
    };
    // A value a modulation input drives here is not overwritten; the
    // setting the modulation adds to always is, so that a later reset or
    // modulation starts from the new settings.
    if (!cutoffModBuffer)
        take(sectionCoefficient, twin.sectionCoefficient);
    take(resonanceParameter, twin.resonanceParameter);
    if (!resonanceModBuffer) {
        take(sectionResonance, twin.sectionResonance);
        take(sectionDamping, twin.sectionDamping);
        // The limits belong to the resonances: a limit of a lower resonance
        // left behind would let the next cutoff update raise a damped
        // section's coefficient beyond what keeps it stable.
        take(sectionLimit, twin.sectionLimit);
    }
    take(modeParameter, twin.modeParameter);
    if (!typeMod.buffer)
        std::copy(std::begin(twin.modeWeights), std::end(twin.modeWeights), std::begin(modeWeights));
    take(amountParameter, twin.amountParameter);
    if (!amountMod.buffer) {
        take(sectionAmount, twin.sectionAmount);
        take(sectionGain, twin.sectionGain);
    }
    outputLevel = twin.outputLevel;
    // Copied even while modulation runs; the next grid point with a modulated value computes it
    // again.
    compensationGain = twin.compensationGain;
    // On a jump without active input, ringing from the old settings is dropped and the gain starts
    // at its new target. Otherwise the states are kept and the gain glides.
    if (jump && !inputActive) {
        std::memset(bandState, 0, sizeof bandState);
        std::memset(lowState, 0, sizeof lowState);
        std::fill(std::begin(channelGain), std::end(channelGain), outputLevel * compensationGain);
    }
}

bool BFilterVersatile::isSounding() const noexcept
{
    return BEffectBase::isSounding() || anyOutputAbove(kFilterSoundingThreshold);
}

void BFilterVersatile::setCoefficients(float cutoff, float resonance) noexcept
{
    // The cutoff places the sections under the old limits. The resonance then places section 0
    // again from its note, not from the limited coefficient, so a raised limit takes effect at
    // once.
    setVersatileCutoff(cutoff);
    setVersatileResonance(0, resonance, true);
}

float BFilterVersatile::cutoffFromHz(float hz) const noexcept
{
    // Written as a negation so that a value that is not a number also ends here. 440 Hz, for
    // comparison, gives 49 / 111, about 0.441.
    if (!(hz > 0.0f))
        return 0.0f;
    const double note = 12.0 * std::log2(double(hz * 0.0022727272f)) + 69.0;
    return clampUnit((float(note) - 20.0f) * 0.009009009f);
}

float BFilterVersatile::sectionNote(int32_t section, float spread) const noexcept
{
    float note = baseNote;
    // The distances add up and are not negative, so the notes never fall from one section to the
    // next. Base 60 with offsets 12 and 7 gives 60, 72, 79; a spread of -10 gives 60, 62, 62.
    if (section >= 1)
        note += std::max(spread + offset2, 0.0f);
    if (section >= 2)
        note += std::max(spread + offset3, 0.0f);
    return note;
}

void BFilterVersatile::placeSection(int32_t section, float note) noexcept
{
    // The note is kept apart from the limit, so placing again with another limit needs no undoing.
    sectionCoefficient[section] = std::min(versatileNoteHz(note) * versatileTuning, sectionLimit[section]);
}

void BFilterVersatile::updateSectionGain(int32_t k) noexcept
{
    const float a = sectionAmount[k];
    // An estimate of how far the section raises the level, blended with 1 by its amount. At full
    // amount it runs from about 0.69 without resonance to 20 at full resonance, where the 0.05
    // keeps the divisor above zero.
    sectionGain[k] = a / ((1.0f - sectionResonance[k]) * 1.4f + 0.05f) + (1.0f - a);
}

void BFilterVersatile::setVersatileCutoff(float x) noexcept
{
    baseNote = 111.0f * clampUnit(x) + 20.0f;
    placeSections();
}

void BFilterVersatile::placeSections() noexcept
{
    const float hz = versatileNoteHz(baseNote);
    sectionCoefficient[0] = std::min(hz * versatileTuning, sectionLimit[0]);
    // Taken from the frequency before the stability limit, so the shown cutoff can lie above the
    // coefficient in use.
    cutoffHalfAngle = hzToHalfAngle(hz);
    placeSection(1, sectionNote(1, 0.0f));
    placeSection(2, sectionNote(2, 0.0f));
    updateOutputNormalisation();
}

void BFilterVersatile::setVersatileResonance(int32_t section, float x, bool storeParameter) noexcept
{
    if (section < 0 || section >= kSections)
        return;
    x = clampUnit(x);
    sectionResonance[section] = x;
    // The two lines meet at 0.65 for x = 0.5 and end at 0.98, so the damping goes from 2 down to
    // 0.04.
    const float q = x > 0.5f ? (x - 0.5f) * 0.66f + 0.65f : x * 1.3f;
    // Must be set before placeSection, which limits the coefficient with it.
    sectionLimit[section] = (q + 1.3075f) * q * 0.293f + 0.7352f;
    placeSection(section, sectionNote(section, 0.0f));
    sectionDamping[section] = 2.0f - 2.0f * q;
    updateSectionGain(section);
    // With false the stored setting stays as it was, and the caller has to normalise the output
    // itself.
    if (storeParameter) {
        updateOutputNormalisation();
        resonanceParameter[section] = x;
    }
}

void BFilterVersatile::setVersatileOffset2(float x) noexcept
{
    offset2 = 80.0f * clampUnit(x);
    // Section 2 is measured from section 1, so both move. The third offset moves section 2 alone.
    placeSection(1, sectionNote(1, 0.0f));
    placeSection(2, sectionNote(2, 0.0f));
    updateOutputNormalisation();
}

void BFilterVersatile::setVersatileOffset3(float x) noexcept
{
    offset3 = 80.0f * clampUnit(x);
    placeSection(2, sectionNote(2, 0.0f));
    updateOutputNormalisation();
}

void BFilterVersatile::setVersatileAmount(int32_t section, float x, bool storeParameter) noexcept
{
    if (section < 0 || section >= kSections)
        return;
    // Also limits the sum of setting and modulation that updateAtGridPoint passes in.
    x = clampUnit(x);
    sectionAmount[section] = x;
    updateSectionGain(section);
    if (storeParameter) {
        updateOutputNormalisation();
        amountParameter[section] = x;
    }
}

void BFilterVersatile::setVersatileOutputLevel(float x) noexcept
{
    // From -30 dB at 0 through gain 1 at 0.5 to +30 dB at 1. The channel gains glide to the new
    // level in runFrames.
    outputLevel = float(std::pow(10.0, (double(clampUnit(x)) - 0.5) * 3.0));
}

void BFilterVersatile::setSectionMode(int32_t section, float x, bool storeParameter) noexcept
{
    if (section < 0 || section >= kSections)
        return;
    x = std::clamp(x, 0.0f, 1.0f);
    if (storeParameter)
        modeParameter[section] = x;
    // The mode fades from low-pass through band-pass to high-pass with weights that add up to 1:
    // 0.25 gives half low and half band, 0.75 half band and half high.
    float* weights = modeWeights + 3 * section;
    if (x < 0.5f) {
        weights[0] = (0.5f - x) * 2.0f;
        weights[1] = 2.0f * x;
        weights[2] = 0.0f;
    } else {
        weights[0] = 0.0f;
        weights[1] = (1.0f - x) * 2.0f;
        weights[2] = (x - 0.5f) * 2.0f;
    }
}

void BFilterVersatile::updateOutputNormalisation() noexcept
{
    const float a = sectionCoefficient[0], b = sectionCoefficient[1], c = sectionCoefficient[2];
    const float gA = sectionGain[0], gB = sectionGain[1], gC = sectionGain[2];
    // Both are divisors below. On zero the previous compensation stays in force.
    if (a == 0.0f || b == 0.0f)
        return;
    // 6 × max(ratio, 1) - 5: at least 1, so no term divides by zero or
    // changes sign.
    const float dAB = std::max(6.0f * b / a, 6.0f) - 5.0f;
    const float dBC = std::max(6.0f * c / b, 6.0f) - 5.0f;
    const float dAC = std::max(6.0f * c / a, 6.0f) - 5.0f;
    // Sections that raise the level add more the closer they lie. Three gains of 1 give 3 and a
    // compensation of 1; three gains of 2 at one frequency give 6 + 3 = 9 and a third. With b
    // twice a, the divisor for that pair is already 7.
    const float sum = gA + gB + gC + (gA - 1.0f) * (gB - 1.0f) / dAB + (gC - 1.0f) * (gB - 1.0f) / dBC +
                      (gC - 1.0f) * (gA - 1.0f) / dAC;
    if (!(sum > 0.0f) || !std::isfinite(sum))
        return;
    compensationGain = static_cast<float>(3.0 / static_cast<double>(sum));
}

void BFilterVersatile::process(BRenderContext& context, bool replace) noexcept
{
    holdsSignal = 0;
    // Unlike the other filters nothing jumps here: the reset and the
    // setters placed the sections.
    const bool first = freshReset && hasModulation();
    // Cleared after `first` has read it, so just one block after a reset counts as the first.
    freshReset = 0;
    const bool live = hasModulation() && !allModulationConstant();
    runOnControlGrid(
        context, replace, first, live,
        [this]() noexcept {
            // The same threshold as the smoothing step, so a value that has stopped moving there
            // is not reported as moving here.
            return std::fabs(cutoffTarget - cutoffCurrent) > kVersatileMoving ||
                   std::fabs(resonanceTarget - resonanceCurrent) > kVersatileMoving;
        },
        [this](int32_t sub) noexcept { updateAtGridPoint(sub); });
}

void BFilterVersatile::updateAtGridPoint(int32_t sub) noexcept
{
    // Modulation sets target and current together, which leaves no distance to smooth.
    if (cutoffModBuffer)
        cutoffCurrent = cutoffTarget = clampUnit(cutoffModBuffer[sub]);
    if (resonanceModBuffer)
        resonanceCurrent = resonanceTarget = clampUnit(resonanceModBuffer[sub]);
    if (std::fabs(cutoffTarget - cutoffCurrent) > kVersatileMoving)
        cutoffCurrent += (cutoffTarget - cutoffCurrent) * kVersatileSmoothing + 1e-28f;
    if (std::fabs(resonanceTarget - resonanceCurrent) > kVersatileMoving)
        resonanceCurrent += (resonanceTarget - resonanceCurrent) * kVersatileSmoothing + 1e-28f;
    // Comes before the extra inputs: it places sections 1 and 2 without spread, and would undo a
    // spread applied earlier.
    setCoefficients(cutoffCurrent, resonanceCurrent);
    // The extra inputs apply only where their buffers are read: at the grid
    // points.
    if (shiftMod.buffer) {
        // Full scale is 80 notes, like the offsets. Section 0 stays at the cutoff; the two others
        // spread away from it.
        const float spread = 80.0f * finiteOrZero(shiftMod.buffer[sub]);
        placeSection(1, sectionNote(1, spread));
        placeSection(2, sectionNote(2, spread));
        updateOutputNormalisation();
    }
    if (typeMod.buffer) {
        const float mode = finiteOrZero(typeMod.buffer[sub]);
        // The modulation is added to the stored setting and not to the value in use, so it does
        // not pile up from one grid point to the next.
        for (int32_t k = 0; k < kSections; ++k)
            setSectionMode(k, modeParameter[k] + mode, false);
    }
    if (amountMod.buffer) {
        const float amount = finiteOrZero(amountMod.buffer[sub]);
        for (int32_t k = 0; k < kSections; ++k)
            setVersatileAmount(k, amountParameter[k] + amount, false);
        // Once for the three amounts, since the setter skips it when it does not store.
        updateOutputNormalisation();
    }
}

void BFilterVersatile::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    runFrames(start, count, replace, vectorPathsEnabled() && count >= kSpecialVectorMinFrames);
}

void BFilterVersatile::runFrames(int32_t start, int32_t count, bool replace, bool vectorForm) noexcept
{
    // Fixed for the whole run; channels approach it frame by frame from their own gain.
    const float target = outputLevel * compensationGain;
    const float smoothing = gainSmoothing;
    const int32_t channels = channelsInUse();
    float f[kSections], d[kSections], amount[kSections], wL[kSections], wB[kSections], wH[kSections];
    for (int32_t k = 0; k < kSections; ++k) {
        f[k] = sectionCoefficient[k];
        d[k] = sectionDamping[k];
        amount[k] = sectionAmount[k];
        wL[k] = modeWeights[3 * k];
        wB[k] = modeWeights[3 * k + 1];
        wH[k] = modeWeights[3 * k + 2];
    }
    if (!vectorForm) {
        for (int32_t c = 0; c < channels; ++c) {
            const float* in = inputs[c];
            float* out = outputs[c];
            if (!in || !out)
                continue;
            float bp[kSections], lp[kSections];
            for (int32_t k = 0; k < kSections; ++k) {
                bp[k] = bandState[k][c];
                lp[k] = lowState[k][c];
            }
            float gain = channelGain[c];
            for (int32_t i = start; i < start + count; ++i) {
                float x = in[i];
                for (int32_t k = 0; k < kSections; ++k) {
                    // Limits first: a band value that is not a number stays
                    // one, as in the four-channel form.
                    const float t = bp[k] < -4.0f ? -4.0f : (bp[k] > 4.0f ? 4.0f : bp[k]);
                    // The cubic-like term works against the damping. At full resonance 0.04 - 0.06
                    // is negative, so small signals grow until the bend takes the drive back; at
                    // the limit of 4 the term is 0.12 with slope 0.
                    const float hp = (0.06f - 0.0075f * std::fabs(t)) * t + (x - (bp[k] * d[k] + lp[k]));
                    bp[k] = hp * f[k] + bp[k];
                    lp[k] = bp[k] * f[k] + 1e-28f + lp[k];
                    // Amount 0 passes x unchanged and 1 replaces it by the weighted outputs. The
                    // section runs in both cases, so its states follow the signal when the amount
                    // is raised later.
                    x = x + (bp[k] * wB[k] + hp * wH[k] + lp[k] * wL[k] - x) * amount[k];
                }
                gain = (target - gain) * smoothing + 1e-28f + gain;
                const float r = gain * x;
                out[i] = replace ? r : out[i] + r;
            }
            for (int32_t k = 0; k < kSections; ++k) {
                bandState[k][c] = bp[k];
                lowState[k][c] = lp[k];
            }
            channelGain[c] = gain;
        }
        return;
    }
    const __m128 four = _mm_set1_ps(4.0f), minusFour = _mm_set1_ps(-4.0f), signBit = _mm_set1_ps(-0.0f);
    const __m128 drive = _mm_set1_ps(0.06f), bend = _mm_set1_ps(0.0075f), bias = _mm_set1_ps(1e-28f);
    const __m128 vTarget = _mm_set1_ps(target), vSmoothing = _mm_set1_ps(smoothing);
    __m128 vf[kSections], vd[kSections], va[kSections], vL[kSections], vB[kSections], vH[kSections];
    for (int32_t k = 0; k < kSections; ++k) {
        vf[k] = _mm_set1_ps(f[k]);
        vd[k] = _mm_set1_ps(d[k]);
        va[k] = _mm_set1_ps(amount[k]);
        vL[k] = _mm_set1_ps(wL[k]);
        vB[k] = _mm_set1_ps(wB[k]);
        vH[k] = _mm_set1_ps(wH[k]);
    }
    int32_t next = 0;
    while (next < channels) {
        const SpecialLaneGroup g = nextLaneGroup(inputs, outputs, channels, next);
        if (g.lanes == 0)
            break;
        // Rows alternate band and low value for the three sections, and the last row holds the
        // gain.
        alignas(16) float lane[2 * kSections + 1][4] = {};
        for (int32_t l = 0; l < g.lanes; ++l) {
            for (int32_t k = 0; k < kSections; ++k) {
                lane[2 * k][l] = bandState[k][g.channel[l]];
                lane[2 * k + 1][l] = lowState[k][g.channel[l]];
            }
            lane[2 * kSections][l] = channelGain[g.channel[l]];
        }
        __m128 bp[kSections], lp[kSections];
        for (int32_t k = 0; k < kSections; ++k) {
            bp[k] = _mm_load_ps(lane[2 * k]);
            lp[k] = _mm_load_ps(lane[2 * k + 1]);
        }
        __m128 gain = _mm_load_ps(lane[2 * kSections]);
        alignas(16) float frame[4] = {};
        for (int32_t i = start; i < start + count; ++i) {
            for (int32_t l = 0; l < g.lanes; ++l)
                frame[l] = inputs[g.channel[l]][i];
            __m128 x = _mm_load_ps(frame);
            for (int32_t k = 0; k < kSections; ++k) {
                // The order of the operands matters: both instructions return the second one when
                // a value is not a number, so such a band value stays visible, as in the scalar
                // form.
                const __m128 t = _mm_min_ps(four, _mm_max_ps(minusFour, bp[k]));
                const __m128 shaped = _mm_mul_ps(_mm_sub_ps(drive, _mm_mul_ps(bend, _mm_andnot_ps(signBit, t))), t);
                const __m128 hp =
                    _mm_add_ps(shaped, _mm_sub_ps(x, _mm_add_ps(_mm_mul_ps(bp[k], vd[k]), lp[k])));
                bp[k] = _mm_add_ps(_mm_mul_ps(hp, vf[k]), bp[k]);
                lp[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(bp[k], vf[k]), bias), lp[k]);
                const __m128 mix = _mm_add_ps(_mm_add_ps(_mm_mul_ps(bp[k], vB[k]), _mm_mul_ps(hp, vH[k])),
                                              _mm_mul_ps(lp[k], vL[k]));
                x = _mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(mix, x), va[k]));
            }
            // The gain moves before it is used, as in the scalar form, and is kept in the state so
            // that it runs on smoothly into the next run.
            gain = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(vTarget, gain), vSmoothing), bias), gain);
            _mm_store_ps(frame, _mm_mul_ps(gain, x));
            for (int32_t l = 0; l < g.lanes; ++l) {
                float& o = outputs[g.channel[l]][i];
                o = replace ? frame[l] : o + frame[l];
            }
        }
        for (int32_t k = 0; k < kSections; ++k) {
            _mm_store_ps(lane[2 * k], bp[k]);
            _mm_store_ps(lane[2 * k + 1], lp[k]);
        }
        _mm_store_ps(lane[2 * kSections], gain);
        for (int32_t l = 0; l < g.lanes; ++l) {
            for (int32_t k = 0; k < kSections; ++k) {
                bandState[k][g.channel[l]] = lane[2 * k][l];
                lowState[k][g.channel[l]] = lane[2 * k + 1][l];
            }
            channelGain[g.channel[l]] = lane[2 * kSections][l];
        }
    }
}

bool BFilterVersatile::frequencyResponse(int32_t points, float* values) const noexcept
{
    if (points <= 0)
        return true;
    using Complex = std::complex<float>;
    // 22,050 / 21.5: the grid ends at 22,050 Hz whatever the rate.
    const float step = points > 1 ? float(std::pow(1025.5813953488373, 1.0 / double(float(points - 1)))) : 1.0f;
    // The target gain, not the gliding one of a channel, so the curve shows where the level will
    // settle.
    const float level = outputLevel * compensationGain;
    float hz = 21.5f;
    for (int32_t i = 0; i < points; ++i, hz *= step) {
        const float w = hz * versatileTuning;
        const Complex z(std::cos(-w), std::sin(-w)); // z^-1
        // u stands for 1 - z^-1. The three outputs share the denominator u² + g d u z + g² z with
        // the numerators g², g u and u²; the terms below are these fractions divided through by
        // their numerator.
        const Complex u = 1.0f - z;
        Complex total = 1.0f;
        for (int32_t k = 0; k < kSections; ++k) {
            const float a = sectionAmount[k];
            const float g = sectionCoefficient[k];
            if (a == 0.0f)
                continue;
            // The display's damping is a little above the kernel's.
            const float d = sectionDamping[k] + 0.012f;
            const float* weight = modeWeights + 3 * k;
            Complex s = 0.0f;
            // The terms divide by g, so a section at zero contributes no filtered signal, just the
            // dry part that its amount leaves.
            if (g > 0.0f) {
                if (weight[0] != 0.0f)
                    s += weight[0] / (u * u / (g * g) + d * u * z / g + z);
                if (weight[1] != 0.0f)
                    s += weight[1] / (u / g + d * z + g * z / u);
                if (weight[2] != 0.0f)
                    s += weight[2] / (1.0f + d * g * z / u + g * g * z / (u * u));
            }
            // The kernel's mix of dry and filtered signal, multiplied up because the sections run
            // in series.
            total *= 1.0f + a * (s - 1.0f);
        }
        // A plain magnitude, unlike the power curves of the two filters above.
        values[i] = std::abs(total) * level;
    }
    return true;
}

/*
 * Filters up to 16 channels through chained state-variable sections whose damping is set by a
 * feedback loop on their own band-pass level. Parameter changes only set follower targets,
 * advanceControlBlock turns these into per-frame steps, and process adds the steps, filters every
 * channel and then derives the resonance for the next frame. The envelope and resonance are shared
 * by the channels, while each channel has its own section states. initialize puts the followers
 * back to default lengths, so setup has to come after it, and advanceControlBlock must run once
 * per block of maxBlock frames for the glides to land on time.
 */
#include "engine/filters/cores/filter_adaptive.h"

namespace QV::ZANTRELFX {

// A glide of length 3 takes four calls: the first computes the step, two count down, and the
// fourth writes the target exactly, which removes the rounding error of the summed steps. A target
// set during a glide restarts it from the current value at full length.
void ValueFollower::update() noexcept
{
    if (changed) {
        changed = false;
        moving = true;
        state = 2;
        remaining = length;
        step = (target - current) * scale;
        // A step below about 3e-8 per frame counts as arrived; this also settles a jump, whose
        // difference is 0.
        if (double(step) * double(step) < 1e-15) {
            current = target;
            step = 0.0f;
            remaining = 0;
            moving = false;
            state = 4;
        }
        return;
    }
    if (remaining > 0 && --remaining == 0) {
        current = target;
        step = 0.0f;
        moving = false;
        state = 4;
        return;
    }
    if (state == 4)
        state = 0;
    else if (state == 2)
        state = 3;
}

namespace {

// The limiter level of every section of these cores.
constexpr float kSectionLimit = 500.0f;

} // namespace

// Piecewise linear in the note: 0.68 at 24 and below, rising to 1 at 70, flat to 85, then falling
// to 0.86 at 130 and above. It never exceeds 1, so it can only lower the resonance.
template <bool X> float FilterDJCore<X>::resonanceScale(float note) noexcept
{
    const float t = std::clamp(note, 24.0f, 70.0f) - 70.0f;
    const float v = (std::clamp(note, 85.0f, 130.0f) - 130.0f) * -0.0222222228f;
    return 0.86f + 0.14f * v + (0.005982609f + 0.00097391295f * v) * t;
}

// process and response multiply the result by h to get an attenuation in dB. At h = 24 in mode 0
// that is 0.1 * 24 = 2.4 dB; in mode 1 the factor itself grows with h, giving 0.015 * 24 * 24 =
// 8.64 dB.
template <bool X> float FilterDJCore<X>::reduction(float h) const noexcept
{
    if (group == 0)
        return (0.015f * h - 0.1f) * bandWeight + 0.1f;
    if (group == 1)
        return (0.025f * h - 0.12f) * bandWeight + 0.12f;
    return (0.03f * h - 0.12f) * bandWeight + 0.12f;
}

// Takes effect at once, without a glide, and leaves the section states alone. Mode 7 gives group 2
// and response 1, the band-pass; exactly one of the three weights is 1.
template <bool X> void FilterDJCore<X>::setMode(int32_t m) noexcept
{
    mode = std::clamp(m, 0, kModes - 1);
    group = mode < 3 ? 0 : mode < 6 ? 1 : 2;
    const float thresholdDb[3] = {6.6428f, -0.603f, -0.6f};
    threshold = dbGain(thresholdDb[group]);
    h0 = group == 0 ? 0.0f : 6.0f;
    scaleM = group == 2 ? 20.0f : 24.0f;
    const int32_t response = mode % 3;
    lowWeight = response == 0 ? 1.0f : 0.0f;
    bandWeight = response == 1 ? 1.0f : 0.0f;
    highWeight = response == 2 ? 1.0f : 0.0f;
}

template <bool X> bool FilterDJCore<X>::initialize()
{
    g = hz = r = ValueFollower();
    std::fill(std::begin(parameter), std::end(parameter), 0.0f);
    rho = 0.0f;
    setMode(mode);
    resetState();
    active = false;
    return true;
}

template <bool X> void FilterDJCore<X>::setCutoffTargets() noexcept
{
    // The tangent series is a polynomial without a pole, so g stays finite even where this limit
    // lies above half the sample rate.
    const float f = noteHz(std::min(cutoffNote(parameter[0]), 140.0f));
    g.set(prewarp(f, sampleRate));
    hz.set(f);
}

template <bool X> bool FilterDJCore<X>::setup(float rate, int32_t block)
{
    storeRate(rate, block);
    setCutoffTargets();
    // At 44100 Hz and 32 frames this is trunc(1.378 + 0.5) = 1 block, at 96000 Hz it is 3. The
    // scale spreads the difference over all frames of those blocks, here 1/32 and 1/96.
    const int32_t steps = std::max(int32_t(sampleRate / float(maxBlock) * 0.001f + 0.5f), 1);
    for (ValueFollower* f : {&g, &hz, &r}) {
        f->length = steps;
        f->scale = 1.0f / float(maxBlock * steps);
        f->jump();
    }
    return true;
}

template <bool X> void FilterDJCore<X>::activate()
{
    g.jump();
    hz.jump();
    r.jump();
    active = true;
}

template <bool X> void FilterDJCore<X>::resetState()
{
    for (auto& channel : state)
        std::fill(std::begin(channel), std::end(channel), TwoPoleState());
    envelope = 0.0f;
    reductionD = 0.0f;
}

template <bool X> void FilterDJCore<X>::advanceControlBlock()
{
    g.update();
    hz.update();
    r.update();
}

template <bool X> int32_t FilterDJCore<X>::setParameter(int32_t index, float p)
{
    if (index < 0 || index >= kParameterCount)
        return 0;
    parameter[index] = p;
    // g depends on the sample rate, which is why setup computes the cutoff targets again after
    // storing a new rate.
    if (index == 0)
        setCutoffTargets();
    else if (index == 1)
        r.set(p);
    else
        setMode(modeNumber(8.0f * p, 8));
    return 0;
}

template <bool X> float FilterDJCore<X>::getParameter(int32_t index) const
{
    if (index == 0)
        return noteHz(cutoffNote(parameter[0]));
    if (index == 1)
        return parameter[1];
    if (index == 2)
        return 8.0f * parameter[2];
    return -1.0f;
}

// A core of another type, including the other cutoff scale, is ignored. Values glide to the copied
// targets; g is copied already prewarped, so both cores need the same sample rate.
template <bool X> void FilterDJCore<X>::copyParametersFrom(const IDSPCore4Zantrel& other)
{
    const auto* o = dynamic_cast<const FilterDJCore*>(&other);
    if (!o)
        return;
    std::copy(std::begin(o->parameter), std::end(o->parameter), std::begin(parameter));
    setMode(o->mode);
    g.set(o->g.target);
    hz.set(o->hz.target);
    r.set(o->r.target);
    active = o->active;
}

template <bool X>
void FilterDJCore<X>::process(float* const* in, float* const* out, int32_t frames, void*, int32_t)
{
    const int32_t channels = channelsToRun();
    int32_t live = 0;
    for (int32_t c = 0; c < channels; ++c)
        live += in[c] && out[c] ? 1 : 0;
    const float release = 21.903446f * inverseRate;
    const float smoothing = 2092.3f * inverseRate;
    for (int32_t i = 0; i < frames; ++i) {
        g.current += g.step;
        hz.current += hz.step;
        r.current += r.step;
        const float h = r.current * scaleM;
        const float gv = g.current;
        // rho comes from the previous frame, which breaks the loop between output level and
        // damping. It has to stay below 1 to keep the damping positive.
        const TwoPoleCoefficients k = TwoPoleCoefficients::of(2.0f * (1.0f - rho), gv);
        const float gain = QV::DSP::exp2Lookup(1200.0f - reduction(h) * h * 9.965784f);
        float level = 0.0f;
        for (int32_t c = 0; c < channels; ++c) {
            if (!in[c] || !out[c])
                continue;
            const float x = in[c][i];
            TwoPoleState* s = state[c];
            const TwoPoleOut o1 = twoPoleStep(s[0], x, k, gv, kSectionLimit);
            const float mix1 = o1.bandPass() * bandWeight + o1.lpU * lowWeight + o1.hp * highWeight;
            float y;
            if (group == 0) {
                y = mix1;
                level += o1.bandPass();
            } else if (group == 2) {
                // The second section filters the band-pass of the first, and its output, weighted
                // by the resonance setting, is added to the two-pole low- or high-pass as the
                // peak.
                const TwoPoleOut o2 = twoPoleStep(s[1], o1.bandPass(), k, gv, kSectionLimit);
                const float e = r.current * o2.bpU;
                y = (o1.lpU + e) * lowWeight + o2.bandPass() * bandWeight + (e + o1.hp) * highWeight;
                level += o2.bandPass();
            } else {
                const TwoPoleOut o2 = twoPoleStep(s[1], mix1, k, gv, kSectionLimit);
                float e = o2.bandPass();
                // In mode 4 the second section already received the band-pass. Modes 3 and 5 feed
                // it their low- or high-pass, so a third section supplies the four-pole band-pass
                // that the level follower needs.
                if (mode != 4)
                    e = twoPoleStep(s[2], o1.bandPass(), k, gv, kSectionLimit).bandPass();
                y = e * bandWeight + o2.lpU * lowWeight + o2.hp * highWeight;
                level += e;
            }
            out[c][i] = y * gain;
        }
        // Frames without channels leave the follower as it was: there is no
        // level to follow.
        if (live > 0) {
            // Channels are averaged with their signs before the magnitude is taken: 0.8 and 0.4
            // give 0.6. The envelope jumps up at once and decays with a time constant of about 46
            // ms.
            const float lambda = std::fabs(level / float(live));
            if (lambda >= envelope)
                envelope = lambda;
            else
                envelope += (lambda - envelope) * release;
        }
        // The ratio is 1 up to the threshold and falls as the envelope passes it, pulling q
        // towards 1 and the resonance towards 0.
        const float ratio = threshold / (envelope >= threshold ? std::min(envelope, 1e8f) : threshold);
        const float cres = dbGain(h - h0);
        const float q = 1.0f / ((cres - 1.0f) * ratio + 1.0f);
        // With h = 0 and h0 = 6, cres is about 0.5 and q exceeds 1; the limit at 0 keeps that from
        // becoming negative resonance.
        reductionD += (std::max(1.0f - q, 0.0f) - reductionD) * smoothing;
        rho = reductionD * resonanceScale(noteOfHz(std::max(hz.current, 1.0f)));
    }
}

// Uses the resonance setting rather than rho, so the curve does not move with the signal. The gain
// is the same static reduction process applies.
template <bool X> void FilterDJCore<X>::response(float* values, int32_t points, bool store) const noexcept
{
    const double w = 2.0 * M_PI * double(noteHz(cutoffNote(parameter[0])));
    const double a1 = parameter[1];
    const float h = float(a1) * scaleM;
    const double gain = QV::DSP::exp2Lookup(1200.0f - reduction(h) * h * 9.965784f);
    analogResponse(values, points, store, gain, [&](std::complex<double> s) {
        const std::complex<double> d = s * s + (1.0 - a1) * w * s + w * w;
        const std::complex<double> lp = w * w / d, bp = w * s / d, hp = s * s / d;
        switch (mode) {
        case 0:
            return lp;
        case 1:
            return bp;
        case 2:
            return hp;
        case 3:
            return lp * lp;
        case 4:
        case 7:
            return bp * bp;
        case 5:
            return hp * hp;
        case 6:
            return lp + 0.5 * a1 * bp * bp;
        default:
            return hp + 0.5 * a1 * bp * bp;
        }
    });
}

template class FilterDJCore<false>;
template class FilterDJCore<true>;

} // namespace QV::ZANTRELFX

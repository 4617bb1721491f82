/*
 * Runs two filter cores on one pattern: setParameter turns normalised values into physical ones
 * and ramp targets, and process follows those targets through a ramp while it filters. FilterDaft
 * resamples each chunk up into a work buffer that the channels share, filters it in place and
 * resamples it down. FilterFormant keeps the interpolated vowel data apart from its shift and
 * sharpness scales, and setTargets multiplies the two whenever either side changes. In both, setup
 * stores the rate and leaves fresh targets that activate then jumps to, so setup comes first.
 */
#include "engine/filters/cores/filter_daft_formant.h"

namespace QV::ZANTRELFX {

// --- FilterDaft ----------------------------------------------------------------

FilterDaft::FilterDaft() noexcept
{
    setMode(0);
    ramp.target[0].lane[0] = 1.0f;
}

// Mode and its weights keep their values here, while cutoffHz and resonance hold plain starting
// values. setup later derives cutoffHz from parameter 1.
bool FilterDaft::initialize()
{
    ramp.clear();
    std::fill(std::begin(parameter), std::end(parameter), 0.0f);
    driveDb = 0.0f;
    cutoffHz = 0.5f;
    resonance = 0.5f;
    resetState();
    active = false;
    return true;
}

bool FilterDaft::setup(float rate, int32_t block)
{
    // storeRate has to run first, because the doubled rate, the ramp length and both resamplers
    // are derived from sampleRate.
    storeRate(rate, block);
    processingRate = 2.0f * sampleRate;
    period = 1.0f / processingRate;
    // The last argument is 2 because process advances the ramp once per doubled-rate frame, not
    // once per host frame.
    setRampLength(ramp, sampleRate, 0.002f, maxBlock, 2);
    jumpRamp(ramp);
    up.configure(sampleRate, 2, 1, kCoreChannels);
    down.configure(processingRate, 1, 2, kCoreChannels);
    setCutoffTargets();
    return true;
}

void FilterDaft::activate()
{
    jumpRamp(ramp);
    active = true;
}

// Clears the signal memory only: filter states, work buffer and resampler histories. Parameters
// and ramp targets stay as they are.
void FilterDaft::resetState()
{
    std::fill(std::begin(channel), std::end(channel), Channel());
    std::fill(std::begin(work), std::end(work), 0.0f);
    up.resetState();
    down.resetState();
}

void FilterDaft::setMode(int32_t m) noexcept
{
    // Out-of-range modes are clamped to the nearest valid one. The weights are always 1 and 0 in
    // some order, so process can blend both outputs without a branch per sample.
    mode = std::clamp(m, 0, 1);
    lowWeight = mode == 0 ? 1.0f : 0.0f;
    highWeight = 1.0f - lowWeight;
}

void FilterDaft::setCutoffTargets() noexcept
{
    // The clamp keeps the tangent in process away from its pole: at 44100 Hz the doubled rate is
    // 88200, and 30000 Hz gives an argument of about 0.34 π, below π/2.
    cutoffHz = std::clamp(noteHz(125.0f * parameter[1] + 20.0f), 1.0f, 30000.0f);
    ramp.target[0].lane[1] = cutoffHz;
    // The feedback amount falls as the cutoff rises, since the last factor is 1/14000. A cutoff of
    // 14000 Hz gives 1.6 - 0.8 * 0.5 = 1.2, and from 28000 Hz upwards it stays at about 0.8.
    setTarget(ramp, 2, 1.6f - 0.8f * std::min(cutoffHz * 0.5f, 14000.0f) * 7.142857e-5f);
}

int32_t FilterDaft::setParameter(int32_t index, float p)
{
    if (index < 0 || index >= kParameterCount)
        return 0;
    parameter[index] = p;
    if (index == 0) {
        driveDb = 12.0f * p;
        setTarget(ramp, 0, dbGain(driveDb));
    } else if (index == 1) {
        setCutoffTargets();
    } else if (index == 2) {
        // The squared curve gives resonance more travel at the low end: p = 0.5 already yields 1 -
        // 0.25 = 0.75.
        const float q = 1.0f - p;
        resonance = 1.0f - q * q;
        setTarget(ramp, 3, resonance);
    } else {
        // Truncation puts the switch at p = 0.5: below it int32_t(2 p) is 0, from there on it is
        // 1.
        setMode(std::clamp(int32_t(2.0f * p), 0, 1));
    }
    return 0;
}

// Reports converted values (dB, Hz, resonance), not the normalised inputs. The mode is read from
// its own field because setMode can change it without touching parameter[3].
float FilterDaft::getParameter(int32_t index) const
{
    switch (index) {
    case 0:
        return driveDb;
    case 1:
        return cutoffHz;
    case 2:
        return resonance;
    case 3:
        return float(mode);
    default:
        return -1.0f;
    }
}

void FilterDaft::copyParametersFrom(const IDSPCore4Zantrel& other)
{
    // A core of another type fails the cast and leaves this one unchanged.
    const auto* o = dynamic_cast<const FilterDaft*>(&other);
    if (!o)
        return;
    std::copy(std::begin(o->parameter), std::end(o->parameter), std::begin(parameter));
    driveDb = o->driveDb;
    cutoffHz = o->cutoffHz;
    resonance = o->resonance;
    setMode(o->mode);
    // Only the targets are taken over. Filter states and resampler histories remain this core's
    // own, so its signal carries on while the ramp starts towards the new values.
    ramp.target[0] = o->ramp.target[0];
    ramp.start();
    active = o->active;
}

void FilterDaft::process(float* const* in, float* const* out, int32_t frames, void*, int32_t)
{
    // Splitting into chunks of at most kCoreChunk frames keeps the doubled count m within the work
    // buffer, which holds 2 * kCoreChunk samples.
    for (int32_t at = 0; at < frames; at += kCoreChunk) {
        const int32_t n = std::min(frames - at, kCoreChunk);
        const int32_t m = 2 * n;
        forEachChannel(in, out, channelsToRun(), ramp, m, [&](int32_t c, CoreRamp<1>& r) {
            const float* src = in[c] + at;
            float* w0 = work;
            // All channels use the same work buffer, so each one is upsampled, filtered and
            // downsampled within a single call of the lambda before the next overwrites it.
            up.run(&src, n, &w0, m, 1, c);
            Channel& ch = channel[c];
            for (int32_t i = 0; i < m; ++i) {
                r.advance();
                const float drive = lane(r, 0), f = lane(r, 1), q2 = lane(r, 2), res = lane(r, 3);
                const float F = tanS(kPi * f * period);
                const float GA = tanS(kPi * (f * 0.5f) * period);
                const float D = 0.8f * res;
                // Damping of the state-variable filter: 2 at zero resonance, falling to 0.4 at
                // full resonance, so it never reaches zero.
                const float E = 2.0f * (1.0f - D);
                const float t = 0.6f * drive * work[i];
                // The stored states are half the usual trapezoidal ones, hence the factors of 2. G
                // is the part of the low-pass output already fixed by the states, S the part of
                // the high-pass sum fixed by them.
                const float G = 2.0f * ch.s2 + 2.0f * ch.s1 * F;
                const float S = 2.0f * ch.s1 * E + G;
                const float H = E * F + F * F;
                const float Cc = 1.0f / (1.0f + H);
                const float I = 1.0f / (1.0f + F);
                const float W = Cc * F * F;
                const float fb = D * (W * (t - 2.0f * I * ch.sHP) + G - W * S) / (1.0f - I * D * W);
                const float hpOut = fb - (fb * GA + 2.0f * ch.sHP) * I;
                ch.sHP += hpOut * GA;
                const float J = std::clamp(hpOut, -1.0f, 1.0f);
                // The clamp and parabola limit the feedback term: J = 1 gives 0.5, so it adds at
                // most 0.5 * q2 to the input.
                const float u = t + q2 * (1.0f - 0.5f * std::fabs(J)) * J;
                const float K = std::clamp(u, -4.0f, 4.0f);
                // Parabolic soft clipper with unity gain for small signals and zero slope at the
                // clamp limit of 4, where it peaks at 2. An input of 2 gives 1.5.
                const float M = (1.0f - 0.125f * std::fabs(K)) * K;
                // Equals (M - S) / (1 + H), the high-pass output that satisfies the loop for this
                // sample. The two integrators below then follow from it.
                const float hp = M - (M * H + S) * Cc;
                const float s1n = ch.s1 + F * hp;
                // Old plus new state is the trapezoidal output of an integrator, so bp and lp must
                // be formed before the states are overwritten.
                const float bp = ch.s1 + s1n;
                const float s2n = ch.s2 + F * bp;
                const float lp = ch.s2 + s2n;
                ch.s1 = s1n;
                ch.s2 = s2n;
                // The high-pass mode takes the clipped input minus the low-pass, which equals hp +
                // E * bp and so still holds some band-pass. The last factor lowers the level from
                // 1.8 to 0.6 as resonance goes from 0 to 1.
                work[i] = (lp * lowWeight + (M - lp) * highWeight) * (1.8f - 1.1999999f * res * res);
            }
            const float* w = work;
            float* dst = out[c] + at;
            down.run(&w, m, &dst, n, 1, c);
        });
    }
}

// Draws an analog model from the set parameters, not from the ramp's current values. Drive enters
// as plain gain, so clipping does not show in the curve.
void FilterDaft::response(float* values, int32_t points) const noexcept
{
    const double w = 2.0 * M_PI * double(noteHz(125.0f * parameter[1] + 20.0f));
    const double res = resonance;
    // The corner of the high-pass in the feedback is half the cutoff, capped at 2π * 20000 rad/s.
    const double wh = std::min(w * 0.5, 125663.706);
    const double gain = double(dbGain(driveDb)) * (1.8 - 1.1999999 * res * res);
    analogResponse(values, points, true, gain, [&](std::complex<double> s) {
        const std::complex<double> lp = w * w / (s * s + (1.0 - res) * w * s + w * w);
        const std::complex<double> hc = 1.0 / (1.0 + s / (s + wh) * lp);
        return mode == 0 ? hc * lp : hc - hc * lp;
    });
}

// --- FilterFormant -------------------------------------------------------------

namespace {

// One vowel: centre frequencies in Hz, radius terms and gains of its three formants. Rows 0 to 4
// of the table form the first set, rows 5 to 9 the second.
struct Vowel {
    float f[3], r[3], g[3];
};
constexpr Vowel kVowels[10] = {
    {{233, 326, 1914}, {0.9039f, 0.9233f, 0.9785f}, {0.44669f, 0.044976f, 0.029107f}},
    {{317, 451, 2270}, {0.9039f, 0.9233f, 0.9339f}, {0.21727f, 0.27102f, 0.10339f}},
    {{726, 1190, 2383}, {0.9436f, 0.9613f, 0.9132f}, {0.5176f, 0.4384f, 0.3303f}},
    {{429, 1920, 2987}, {0.9573f, 0.9573f, 0.9556f}, {0.56235f, 0.71781f, 0.37498f}},
    {{370, 2578, 4731}, {0.9436f, 0.9706f, 0.9666f}, {0.45f, 0.6675f, 0.5295f}},
    {{247, 698, 2055}, {0.9039f, 0.9233f, 0.9785f}, {0.153f, 0.2353f, 0.3523f}},
    {{165, 830, 2082}, {0.9039f, 0.9233f, 0.9344f}, {0.11831f, 0.38681f, 0.5389f}},
    {{632, 1095, 2463}, {0.9436f, 0.9613f, 0.9132f}, {0.25792f, 0.69024f, 0.58885f}},
    {{695, 1760, 2470}, {0.9573f, 0.9573f, 0.9556f}, {0.40272f, 0.68783f, 0.77625f}},
    {{165, 2160, 3235}, {0.9436f, 0.973f, 0.975f}, {0.16481f, 0.63096f, 0.56235f}},
};

// Polynomial sine for small angles, as is cosP below; both drift away from the true functions for
// large w. The highest formant, 4731 Hz shifted up an octave, is about 1.35 rad at 44100 Hz, still
// under π/2.
float sinP(float w) noexcept
{
    const float w2 = w * w;
    return w * (((((-2.39e-8f * w2 + 2.7526e-6f) * w2 - 0.000198409f) * w2 + 0.00833333f) * w2 - 0.166667f) * w2 + 1.0f);
}
float cosP(float w) noexcept
{
    const float w2 = w * w;
    return ((((-2.605e-7f * w2 + 2.47609e-5f) * w2 - 0.00138884f) * w2 + 0.0416666f) * w2 - 0.499923f) * w2 + 1.0f;
}

// The band-pass biquad of one resonator at ω with radius term r.
struct Resonator {
    float b0, b2, a1, a2;
    // The peak gain is 1 at w whatever the bandwidth, which narrows as r nears 1. With w = 0, d is
    // 0 and so are b0 and b2, so such a resonator passes nothing.
    static Resonator of(float w, float r) noexcept
    {
        const float d = sinP(w) * (1.0f - r);
        const float f = 1.0f / (1.0f + d);
        return {f * d, -f * d, -2.0f * f * cosP(w), (1.0f - d) * f};
    }
};

} // namespace

bool FilterFormant::initialize()
{
    std::fill(std::begin(parameter), std::end(parameter), 0.0f);
    frequencyScale = radiusScale = gainScale = 1.0f;
    std::fill(std::begin(omega), std::end(omega), 0.0f);
    std::fill(std::begin(radius), std::end(radius), 0.0f);
    std::fill(std::begin(gain), std::end(gain), 0.0f);
    ramp.clear();
    resetState();
    active = false;
    return true;
}

bool FilterFormant::setup(float rate, int32_t block)
{
    storeRate(rate, block);
    setRampLength(ramp, sampleRate, 0.015f, maxBlock);
    jumpRamp(ramp);
    // Needs the stored rate, since the angular frequencies depend on it. A rate change therefore
    // has to pass through here.
    applyPosition();
    return true;
}

void FilterFormant::activate()
{
    jumpRamp(ramp);
    active = true;
}

void FilterFormant::resetState() { std::fill(std::begin(channel), std::end(channel), Channel()); }

void FilterFormant::setTargets() noexcept
{
    for (int32_t j = 0; j < 4; ++j) {
        ramp.target[0].lane[j] = omega[j] * frequencyScale;
        ramp.target[1].lane[j] = radius[j] * radiusScale;
        ramp.target[2].lane[j] = gain[j] * gainScale;
    }
    ramp.start();
}

void FilterFormant::applyPosition() noexcept
{
    // The second set starts at row 5. For example, position 0.6 in the first set gives x = 2.4,
    // row 2 and phi = 0.4, so the first formant is 726 + (429 - 726) * 0.4 = 607.2 Hz.
    const float x = std::clamp(parameter[0], 0.0f, 1.0f) * 4.0f + (secondSet ? 5.0f : 0.0f);
    const int32_t i = std::min(int32_t(x), 9);
    const float phi = x - float(i);
    const Vowel& a = kVowels[i];
    // At position 1 phi is 0 and the row stands alone, so the first set never blends into row 5
    // and the second never reads past row 9.
    const Vowel& b = phi > 0.0f ? kVowels[std::min(i + 1, 9)] : a;
    const float toOmega = 2.0f * kPi / sampleRate;
    for (int32_t j = 0; j < 3; ++j) {
        omega[j] = (a.f[j] + (b.f[j] - a.f[j]) * phi) * toOmega;
        radius[j] = a.r[j] + (b.r[j] - a.r[j]) * phi;
        gain[j] = a.g[j] + (b.g[j] - a.g[j]) * phi;
    }
    omega[3] = radius[3] = gain[3] = 0.0f;
    setTargets();
}

void FilterFormant::setVowelSet(bool second) noexcept
{
    secondSet = second;
    applyPosition();
}

int32_t FilterFormant::setParameter(int32_t index, float p)
{
    if (index < 0 || index >= kParameterCount)
        return 0;
    parameter[index] = p;
    if (index == 0) {
        applyPosition();
    } else if (index == 1) {
        // Both branches meet at 1 for p = 0.5. The ends give 0.5 and 2, an octave down and up.
        frequencyScale = p < 0.5f ? p + 0.5f : 2.0f * p;
        setTargets();
    } else if (index == 2) {
        const float y = (2.0f - p) * p;
        // The scale runs from 0.9 to 1, and the table radii are below 1, so the scaled radius
        // stays below 1. At p = 0.5, y is 0.75, giving a radius scale of 0.975 and a gain scale of
        // 7.8125.
        radiusScale = 0.100000024f * y + 0.9f;
        gainScale = (y * y + 1.0f) * 5.0f;
        setTargets();
    } else {
        setVowelSet(p > 0.5f);
    }
    return 0;
}

float FilterFormant::getParameter(int32_t index) const
{
    if (index >= 0 && index < 3)
        return parameter[index];
    // setVowelSet does not write parameter[3], so the flag is the value to report.
    if (index == 3)
        return secondSet ? 1.0f : 0.0f;
    return -1.0f;
}

void FilterFormant::copyParametersFrom(const IDSPCore4Zantrel& other)
{
    const auto* o = dynamic_cast<const FilterFormant*>(&other);
    if (!o)
        return;
    std::copy(std::begin(o->parameter), std::end(o->parameter), std::begin(parameter));
    frequencyScale = o->frequencyScale;
    radiusScale = o->radiusScale;
    gainScale = o->gainScale;
    // These angular frequencies already contain the other core's sample rate, so the copy fits
    // only when both run at the same rate.
    std::copy(std::begin(o->omega), std::end(o->omega), std::begin(omega));
    std::copy(std::begin(o->radius), std::end(o->radius), std::begin(radius));
    std::copy(std::begin(o->gain), std::end(o->gain), std::begin(gain));
    secondSet = o->secondSet;
    std::copy(std::begin(o->ramp.target), std::end(o->ramp.target), std::begin(ramp.target));
    ramp.start();
    active = o->active;
}

void FilterFormant::process(float* const* in, float* const* out, int32_t frames, void*, int32_t)
{
    frames = std::max(frames, 0);
    forEachChannel(in, out, channelsToRun(), ramp, frames, [&](int32_t c, CoreRamp<3>& r) {
        Channel& ch = channel[c];
        for (int32_t i = 0; i < frames; ++i) {
            r.advance();
            // Coefficients are renewed every fourth frame, while the ramp advances and the gains
            // apply on every frame. The arrays are shared by the channels; each channel starts at
            // i = 0 and so refills them before use.
            if (i % 4 == 0) {
                for (int32_t j = 0; j < 4; ++j) {
                    const Resonator k = Resonator::of(r.current[0].lane[j], r.current[1].lane[j]);
                    b0[j] = k.b0;
                    b2[j] = k.b2;
                    a1[j] = k.a1;
                    a2[j] = k.a2;
                }
            }
            const float x = in[c][i];
            float y = 0.0f;
            for (int32_t j = 0; j < 4; ++j) {
                // Direct form II: w1 and w2 hold past values of w. There is no b1 term, as a
                // band-pass of this form has none.
                const float w = x - (a1[j] * ch.w1[j] + a2[j] * ch.w2[j]);
                y += (b0[j] * w + b2[j] * ch.w2[j]) * r.current[2].lane[j];
                ch.w2[j] = ch.w1[j];
                ch.w1[j] = w;
            }
            out[c][i] = y;
        }
    });
}

// Evaluates the digital resonators on the unit circle at their target settings. Three suffice,
// because the fourth lane has zero gain.
void FilterFormant::response(float* values, int32_t points) const noexcept
{
    Resonator k[3];
    float g[3];
    for (int32_t j = 0; j < 3; ++j) {
        k[j] = Resonator::of(omega[j] * frequencyScale, radius[j] * radiusScale);
        g[j] = gain[j] * gainScale;
    }
    for (int32_t i = 0; i < points; ++i) {
        const double theta = responseHz(i, points) * 0.00014247497199009094;
        const std::complex<double> z1 = std::polar(1.0, -theta), z2 = z1 * z1;
        std::complex<double> sum = 0.0;
        for (int32_t j = 0; j < 3; ++j)
            sum += double(g[j]) * (double(k[j].b0) - double(k[j].b0) * z2)
                / (1.0 + double(k[j].a1) * z1 + double(k[j].a2) * z2);
        values[i] = float(std::abs(sum));
    }
}

} // namespace QV::ZANTRELFX

#include "engine/filters/cores/filter_sv.h"

#include <cmath>

namespace QV::ZANTRELFX {

namespace {

float cubeFromOne(float p) noexcept
{
    const float q = 1.0f - p;
    return 1.0f - q * q * q;
}

// The note of a normalised cutoff on the 115 / 20 scale, at most `limit`.
float svNote(float p, float limit) noexcept { return std::min(115.0f * p + 20.0f, limit); }

template <class Core> const Core* sameCore(const QV::FXPLUGIN::IDSPCore4Zantrel& other) noexcept
{
    return dynamic_cast<const Core*>(&other);
}

// The analog two-pole denominator s² + 2 (1 - R) ω s + ω² and the four
// numerators of the graph (the band-pass taken once).
struct SvPrototype {
    double w;
    double damping;
    std::complex<double> d(std::complex<double> s) const noexcept { return s * s + damping * w * s + w * w; }
    std::complex<double> n(int32_t mode, std::complex<double> s) const noexcept
    {
        switch (mode) {
        case 0:
            return w * w;
        case 1:
            return w * s;
        case 2:
            return s * s;
        default:
            return -w * w + (w - damping * w) * s - s * s;
        }
    }
};

} // namespace

SvWeights SvWeights::of(int32_t mode) noexcept
{
    SvWeights w;
    (mode == 1 ? w.bp : mode == 2 ? w.hp : mode == 3 ? w.notch : w.lp) = 1.0f;
    return w;
}

// --- FilterSV1 -----------------------------------------------------------------

bool FilterSV1::initialize()
{
    ramp.clear();
    std::fill(std::begin(parameter), std::end(parameter), 0.0f);
    resetState();
    active = false;
    return true;
}

bool FilterSV1::setup(float rate, int32_t block)
{
    storeRate(rate, block);
    setRampLength(ramp, sampleRate, 0.002f, maxBlock);
    setParameter(0, parameter[0]);
    return true;
}

void FilterSV1::activate()
{
    jumpRamp(ramp);
    active = true;
}

void FilterSV1::resetState() { std::fill(std::begin(state), std::end(state), 0.0f); }

void FilterSV1::setMode(int32_t m) noexcept
{
    mode = std::clamp(m, 0, 1);
    lowWeight = mode == 0 ? 1.0f : 0.0f;
    highWeight = 1.0f - lowWeight;
}

int32_t FilterSV1::setParameter(int32_t index, float p)
{
    if (index < 0 || index >= kParameterCount)
        return 0;
    parameter[index] = p;
    if (index == 0)
        setTarget(ramp, 0, prewarp(noteHz(svNote(p, 160.0f)), sampleRate));
    else if (index == 2)
        setMode(modeNumber(p, 1));
    return 0;
}

float FilterSV1::getParameter(int32_t index) const
{
    if (index == 0)
        return noteHz(115.0f * parameter[0] + 20.0f);
    if (index == 2)
        return parameter[2];
    return -1.0f;
}

void FilterSV1::copyParametersFrom(const IDSPCore4Zantrel& other)
{
    const FilterSV1* o = sameCore<FilterSV1>(other);
    if (!o)
        return;
    std::copy(std::begin(o->parameter), std::end(o->parameter), std::begin(parameter));
    setMode(o->mode);
    ramp.target[0] = o->ramp.target[0];
    ramp.start();
    active = o->active;
}

void FilterSV1::process(float* const* in, float* const* out, int32_t frames, void*, int32_t)
{
    frames = std::max(frames, 0);
    forEachChannel(in, out, channelsToRun(), ramp, frames, [&](int32_t c, CoreRamp<1>& r) {
        float s = state[c];
        for (int32_t i = 0; i < frames; ++i) {
            r.advance();
            const float g = lane(r, 0);
            const float x = in[c][i];
            const float lp = (2.0f * s + g * x) / (1.0f + g);
            s += g * (x - lp);
            out[c][i] = lp * lowWeight + (x - lp) * highWeight;
        }
        state[c] = s;
    });
}

void FilterSV1::response(float* values, int32_t points) const noexcept
{
    const double w = 2.0 * M_PI * double(getParameter(0));
    analogResponse(values, points, true, 1.0, [&](std::complex<double> s) {
        return (mode == 0 ? std::complex<double>(w) : s) / (s + w);
    });
}

// --- FilterSV2 -----------------------------------------------------------------

bool FilterSV2::initialize()
{
    ramp.clear();
    std::fill(std::begin(parameter), std::end(parameter), 0.0f);
    ramp.target[0].lane[0] = 1.0f;
    oversamplingRequested = oversamplingApplied = false;
    factor = 1;
    resetState();
    active = false;
    return true;
}

void FilterSV2::release()
{
    // The resamplers hold no outside buffers between calls: nothing to drop.
}

bool FilterSV2::setup(float rate, int32_t block)
{
    storeRate(rate, block);
    applyOversampling();
    return true;
}

void FilterSV2::applyOversampling() noexcept
{
    oversamplingApplied = oversamplingRequested;
    factor = oversamplingApplied ? 2 : 1;
    processingRate = float(factor) * sampleRate;
    setCutoffTargets();
    setRampLength(ramp, sampleRate, 0.002f, maxBlock, factor);
    jumpRamp(ramp);
    up.configure(sampleRate, factor, 1, kCoreChannels);
    down.configure(processingRate, 1, factor, kCoreChannels);
}

void FilterSV2::setCutoffTargets() noexcept
{
    const float n = svNote(parameter[1], 160.0f);
    ramp.target[0].lane[1] = prewarp(noteHz(n), processingRate);
    ramp.target[0].lane[3] = 600.0f - 576.0f * std::clamp(n / 134.0f, 0.0f, 1.0f);
    ramp.start();
}

void FilterSV2::activate()
{
    jumpRamp(ramp);
    active = true;
}

void FilterSV2::resetState()
{
    std::fill(std::begin(state), std::end(state), TwoPoleState());
    std::fill(std::begin(work), std::end(work), 0.0f);
    up.resetState();
    down.resetState();
}

void FilterSV2::setMode(int32_t m) noexcept
{
    mode = std::clamp(m, 0, 2);
    weights = SvWeights::of(mode);
}

int32_t FilterSV2::setParameter(int32_t index, float p)
{
    if (index < 0 || index >= kParameterCount)
        return 0;
    parameter[index] = p;
    switch (index) {
    case 0:
        setTarget(ramp, 0, dbGain(12.0f * p));
        break;
    case 1:
        setCutoffTargets();
        break;
    case 2: {
        const float r = cubeFromOne(p);
        ramp.target[0].lane[2] = r;
        setTarget(ramp, 4, 1.0f - 0.5f * std::pow(r, 5.0f));
        break;
    }
    case 3:
        setMode(modeNumber(2.0f * p, 2));
        break;
    default:
        oversamplingRequested = p > 0.5f;
        break;
    }
    return 0;
}

float FilterSV2::getParameter(int32_t index) const
{
    switch (index) {
    case 0:
        return 12.0f * parameter[0];
    case 1:
        return noteHz(115.0f * parameter[1] + 20.0f);
    case 2:
        return cubeFromOne(parameter[2]);
    case 3:
        return 2.0f * parameter[3];
    case 4:
        return parameter[4];
    default:
        return -1.0f;
    }
}

void FilterSV2::copyParametersFrom(const IDSPCore4Zantrel& other)
{
    const FilterSV2* o = sameCore<FilterSV2>(other);
    if (!o)
        return;
    std::copy(std::begin(o->parameter), std::end(o->parameter), std::begin(parameter));
    setMode(o->mode);
    weights = o->weights;
    std::copy(std::begin(o->ramp.target), std::end(o->ramp.target), std::begin(ramp.target));
    ramp.start();
    oversamplingRequested = o->oversamplingRequested;
    active = o->active;
}

void FilterSV2::process(float* const* in, float* const* out, int32_t frames, void*, int32_t)
{
    if (oversamplingRequested != oversamplingApplied)
        applyOversampling();
    for (int32_t at = 0; at < frames; at += kCoreChunk) {
        const int32_t n = std::min(frames - at, kCoreChunk);
        const int32_t m = n * factor;
        forEachChannel(in, out, channelsToRun(), ramp, m, [&](int32_t c, CoreRamp<2>& r) {
            const float* src = in[c] + at;
            float* work0 = work;
            up.run(&src, n, &work0, m, 1, c);
            TwoPoleState& s = state[c];
            for (int32_t i = 0; i < m; ++i) {
                r.advance();
                const float u = work[i] * lane(r, 0);
                const float g = lane(r, 1);
                const float k = 2.0f * (1.0f - lane(r, 2));
                const TwoPoleOut o = twoPoleStep(s, u, TwoPoleCoefficients::of(k, g), g, std::max(lane(r, 3), 1e-20f));
                work[i] = weights.mix(o, u) * lane(r, 4);
            }
            const float* w = work;
            float* dst = out[c] + at;
            down.run(&w, m, &dst, n, 1, c);
        });
    }
}

void FilterSV2::response(float* values, int32_t points) const noexcept
{
    const double r = getParameter(2);
    const SvPrototype p{2.0 * M_PI * double(getParameter(1)), 2.0 * (1.0 - r)};
    analogResponse(values, points, true, 1.0 - 0.5 * std::pow(r, 5.0),
        [&](std::complex<double> s) { return p.n(mode, s) / p.d(s); });
}

// --- FilterSV4 -----------------------------------------------------------------

bool FilterSV4::initialize()
{
    ramp.clear();
    std::fill(std::begin(parameter), std::end(parameter), 0.0f);
    outputGain = 1.0f;
    setMode(mode);
    resetState();
    active = false;
    return true;
}

bool FilterSV4::setup(float rate, int32_t block)
{
    storeRate(rate, block);
    setRampLength(ramp, sampleRate, 0.008f, maxBlock);
    setCutoffTargets();
    jumpRamp(ramp);
    return true;
}

void FilterSV4::setCutoffTargets() noexcept
{
    const float n = 115.0f * parameter[0] + 20.0f;
    ramp.target[0].lane[0] = prewarp(noteHz(n), sampleRate);
    const float m = std::min(n, 134.0f) / 134.0f;
    ramp.target[0].lane[3] = 1600.0f - 1564.0f * m * (1.5f - 0.5f * std::fabs(m));
    ramp.start();
}

void FilterSV4::activate()
{
    jumpRamp(ramp);
    active = true;
}

void FilterSV4::resetState()
{
    for (auto& channel : state)
        std::fill(std::begin(channel), std::end(channel), TwoPoleState());
}

void FilterSV4::setMode(int32_t m) noexcept
{
    mode = std::clamp(m, 0, 3);
    weights = SvWeights::of(mode);
}

int32_t FilterSV4::setParameter(int32_t index, float p)
{
    if (index < 0 || index >= kParameterCount)
        return 0;
    parameter[index] = p;
    if (index == 0) {
        setCutoffTargets();
    } else if (index == 1) {
        const float r = cubeFromOne(p);
        const float c = mode == 1 ? 0.9334f : mode == 3 ? 0.88f : 0.77f;
        outputGain = 1.0f - r * c;
        ramp.target[0].lane[1] = r;
        setTarget(ramp, 2, outputGain);
    } else {
        setMode(modeNumber(3.0f * p, 3));
    }
    return 0;
}

float FilterSV4::getParameter(int32_t index) const
{
    if (index == 0)
        return noteHz(115.0f * parameter[0] + 20.0f);
    if (index == 1)
        return cubeFromOne(parameter[1]);
    if (index == 2)
        return 3.0f * parameter[2];
    return -1.0f;
}

void FilterSV4::copyParametersFrom(const IDSPCore4Zantrel& other)
{
    const FilterSV4* o = sameCore<FilterSV4>(other);
    if (!o)
        return;
    std::copy(std::begin(o->parameter), std::end(o->parameter), std::begin(parameter));
    setMode(o->mode);
    outputGain = o->outputGain;
    ramp.target[0] = o->ramp.target[0];
    ramp.start();
    active = o->active;
}

void FilterSV4::process(float* const* in, float* const* out, int32_t frames, void*, int32_t)
{
    frames = std::max(frames, 0);
    forEachChannel(in, out, channelsToRun(), ramp, frames, [&](int32_t c, CoreRamp<1>& r) {
        TwoPoleState& s1 = state[c][0];
        TwoPoleState& s2 = state[c][1];
        for (int32_t i = 0; i < frames; ++i) {
            r.advance();
            const float g = lane(r, 0);
            const float res = lane(r, 1);
            const float h = std::max(lane(r, 3), 1e-20f);
            if (i == 0 || res != lastR) {
                sectionA = TwoPoleCoefficients::of(2.0f * (1.0f - res), g);
                sectionB = TwoPoleCoefficients::of(2.0f * (1.0f - 0.666f * res), g);
                lastR = res;
            }
            const float x = in[c][i];
            const float y1 = weights.mix(twoPoleStep(s1, x, sectionA, g, h), x);
            const float y2 = weights.mix(twoPoleStep(s2, y1, sectionB, g, h), y1);
            out[c][i] = y2 * lane(r, 2);
        }
    });
}

void FilterSV4::response(float* values, int32_t points) const noexcept
{
    const SvPrototype p{2.0 * M_PI * double(getParameter(0)), 2.0 * (1.0 - double(getParameter(1)))};
    analogResponse(values, points, true, outputGain, [&](std::complex<double> s) {
        const std::complex<double> h = p.n(mode, s) / p.d(s);
        return h * h;
    });
}

// --- FilterSV6 -----------------------------------------------------------------

bool FilterSV6::initialize()
{
    ramp.clear();
    std::fill(std::begin(parameter), std::end(parameter), 0.0f);
    outputGain = 1.0f;
    resonance = 0.0f;
    setMode(mode);
    resetState();
    active = false;
    return true;
}

bool FilterSV6::setup(float rate, int32_t block)
{
    storeRate(rate, block);
    setRampLength(ramp, sampleRate, 0.002f, maxBlock);
    setCutoffTargets();
    jumpRamp(ramp);
    return true;
}

void FilterSV6::setCutoffTargets() noexcept
{
    const float n = svNote(parameter[0], 160.0f);
    ramp.target[0].lane[0] = prewarp(noteHz(n), sampleRate);
    const float m = std::min(n, 128.0f) / 128.0f;
    ramp.target[0].lane[3] = 1600.0f - 1576.0f * m * (2.0f - m);
    resonanceScale = 1.0f - 0.014999986f * ((std::clamp(n, 90.0f, 128.0f) - 90.0f) * 0.02631579f);
    setResonanceTargets();
}

void FilterSV6::setResonanceTargets() noexcept
{
    const float a = resonanceScale * resonance;
    float d = (1.25f - 0.25f * std::fabs(a)) * a * 0.97f;
    if (mode == 1)
        d = (2.0f - a) * a * 0.991f;
    else if (mode == 3)
        d = (1.5f - 0.5f * std::fabs(a)) * a * 0.988f;
    outputGain = 1.0f - d;
    ramp.target[0].lane[1] = a;
    setTarget(ramp, 2, outputGain);
}

void FilterSV6::activate()
{
    jumpRamp(ramp);
    active = true;
}

void FilterSV6::resetState()
{
    for (auto& channel : state)
        std::fill(std::begin(channel), std::end(channel), TwoPoleState());
}

void FilterSV6::setMode(int32_t m) noexcept
{
    mode = std::clamp(m, 0, 3);
    weights = SvWeights::of(mode);
}

int32_t FilterSV6::setParameter(int32_t index, float p)
{
    if (index < 0 || index >= kParameterCount)
        return 0;
    parameter[index] = p;
    if (index == 0) {
        setCutoffTargets();
    } else if (index == 1) {
        const float q = 1.0f - 0.96f * p;
        resonance = 1.0f - q * q * q;
        setResonanceTargets();
    } else {
        setMode(modeNumber(3.0f * p, 3));
    }
    return 0;
}

float FilterSV6::getParameter(int32_t index) const
{
    if (index == 0)
        return noteHz(115.0f * parameter[0] + 20.0f);
    if (index == 1)
        return cubeFromOne(0.96f * parameter[1]);
    if (index == 2)
        return 3.0f * parameter[2];
    return -1.0f;
}

void FilterSV6::copyParametersFrom(const IDSPCore4Zantrel& other)
{
    const FilterSV6* o = sameCore<FilterSV6>(other);
    if (!o)
        return;
    std::copy(std::begin(o->parameter), std::end(o->parameter), std::begin(parameter));
    setMode(o->mode);
    outputGain = o->outputGain;
    resonance = o->resonance;
    resonanceScale = o->resonanceScale;
    ramp.target[0] = o->ramp.target[0];
    ramp.start();
    active = o->active;
}

void FilterSV6::process(float* const* in, float* const* out, int32_t frames, void*, int32_t)
{
    frames = std::max(frames, 0);
    forEachChannel(in, out, channelsToRun(), ramp, frames, [&](int32_t c, CoreRamp<1>& r) {
        for (int32_t i = 0; i < frames; ++i) {
            r.advance();
            const float g = lane(r, 0);
            const float h = std::max(lane(r, 3), 1e-20f);
            const TwoPoleCoefficients k = TwoPoleCoefficients::of(2.0f * (1.0f - lane(r, 1)), g);
            float y = in[c][i];
            for (TwoPoleState& s : state[c])
                y = weights.mix(twoPoleStep(s, y, k, g, h), y);
            out[c][i] = y * lane(r, 2);
        }
    });
}

void FilterSV6::response(float* values, int32_t points) const noexcept
{
    const SvPrototype p{2.0 * M_PI * double(getParameter(0)), 2.0 * (1.0 - double(resonanceScale * resonance))};
    analogResponse(values, points, true, outputGain, [&](std::complex<double> s) {
        const std::complex<double> h = p.n(mode, s) / p.d(s);
        return h * h * h;
    });
}

// --- FilterMultiSV -------------------------------------------------------------

bool FilterMultiSV::initialize()
{
    ramp.clear();
    std::fill(std::begin(parameter), std::end(parameter), 0.0f);
    resetState();
    active = false;
    return true;
}

bool FilterMultiSV::setup(float rate, int32_t block)
{
    storeRate(rate, block);
    setRampLength(ramp, sampleRate, 0.002f, maxBlock);
    recompute();
    jumpRamp(ramp);
    return true;
}

void FilterMultiSV::activate()
{
    jumpRamp(ramp);
    active = true;
}

void FilterMultiSV::resetState()
{
    for (auto& channel : state)
        std::fill(std::begin(channel), std::end(channel), TwoPoleState());
}

void FilterMultiSV::setMode(int32_t m) noexcept
{
    if (m < 0 || m > 2)
        return;
    mode = m;
    weightsA = SvWeights::of(m == 0 ? 0 : m == 1 ? 1 : 2);
    weightsB = SvWeights::of(m == 0 ? 2 : m == 1 ? 1 : 0);
    series = m == 2 ? 1.0f : 0.0f;
    recompute();
}

void FilterMultiSV::recompute() noexcept
{
    const float b = (63.0f * parameter[2] + 1.0f) * 0.5f;
    const float a = 180.0f * parameter[0] - 20.0f;
    const float nA = std::min(a - b, 160.0f);
    const float nB = std::min(a + b, 160.0f);
    const float fA = std::max(noteHz(nA), 10.0f);
    const float fB = std::max(noteHz(nB), 10.0f);
    const float r = cubeFromOne(parameter[1]);
    float v = r;
    float gain = 0.7f - 0.48999998f * std::pow(r, 5.0f);
    if (mode == 2) {
        v = r * (std::clamp(b, 0.0f, 6.0f) * 0.0016666651f + 0.99f);
        const float w = 1.0f - 0.5f * std::pow(v, 5.0f);
        gain = w * w;
    }
    auto& t = ramp.target;
    t[0].lane[0] = prewarp(fA, sampleRate);
    t[0].lane[1] = prewarp(fB, sampleRate);
    t[0].lane[2] = v;
    t[0].lane[3] = 400.0f - 2.8059702f * std::clamp(nA, 0.0f, 134.0f);
    t[1].lane[0] = 400.0f - 2.8059702f * std::clamp(nB, 0.0f, 134.0f);
    t[1].lane[1] = b;
    t[1].lane[2] = gain;
    t[1].lane[3] = 0.0f;
    outputGain = gain;
    ramp.start();
}

int32_t FilterMultiSV::setParameter(int32_t index, float p)
{
    if (index < 0 || index >= kParameterCount)
        return 0;
    parameter[index] = p;
    if (index == 3)
        setMode(int32_t(std::nearbyint(2.0f * p)));
    recompute();
    return 0;
}

float FilterMultiSV::getParameter(int32_t index) const
{
    switch (index) {
    case 0:
        return noteHz(180.0f * parameter[0] - 20.0f);
    case 1:
        return cubeFromOne(parameter[1]);
    case 2:
        return 63.0f * parameter[2] + 1.0f;
    case 3:
        return 2.0f * parameter[3];
    default:
        return -1.0f;
    }
}

void FilterMultiSV::copyParametersFrom(const IDSPCore4Zantrel& other)
{
    const FilterMultiSV* o = sameCore<FilterMultiSV>(other);
    if (!o)
        return;
    std::copy(std::begin(o->parameter), std::end(o->parameter), std::begin(parameter));
    setMode(o->mode);
    recompute();
    active = o->active;
}

void FilterMultiSV::process(float* const* in, float* const* out, int32_t frames, void*, int32_t)
{
    frames = std::max(frames, 0);
    forEachChannel(in, out, channelsToRun(), ramp, frames, [&](int32_t c, CoreRamp<2>& r) {
        TwoPoleState& sA = state[c][0];
        TwoPoleState& sB = state[c][1];
        for (int32_t i = 0; i < frames; ++i) {
            r.advance();
            const float k = 2.0f * (1.0f - lane(r, 2));
            const float gA = lane(r, 0), gB = lane(r, 1);
            const float x = in[c][i];
            const TwoPoleOut a = twoPoleStep(sA, x, TwoPoleCoefficients::of(k, gA), gA, std::max(lane(r, 3), 1e-20f));
            const float yA = weightsA.mix(a, x);
            const float inB = (yA - x) * series + x;
            const TwoPoleOut b = twoPoleStep(sB, inB, TwoPoleCoefficients::of(k, gB), gB, std::max(lane(r, 4), 1e-20f));
            const float yB = weightsB.mix(b, inB);
            float y = yB;
            if (mode != 2) {
                y = yA + yB;
                if (mode == 0) {
                    fill = 0.5f - std::min(lane(r, 5), 3.0f) * 0.16666667f;
                    y += (a.bandPass() + b.bandPass()) * fill;
                }
            }
            outputGain = lane(r, 6);
            out[c][i] = y * outputGain;
        }
    });
}

void FilterMultiSV::response(float* values, int32_t points) const noexcept
{
    const double a = 180.0 * parameter[0] - 20.0;
    const double half = 0.5 * double(getParameter(2));
    const double wA = 2.0 * M_PI * double(noteHz(float(a - half)));
    const double wB = 2.0 * M_PI * double(noteHz(float(a + half)));
    const double e = 1.0 - double(getParameter(1));
    const double j = fill;
    analogResponse(values, points, true, outputGain, [&](std::complex<double> s) {
        const std::complex<double> dA = s * s + e * wA * s + wA * wA;
        const std::complex<double> dB = s * s + e * wB * s + wB * wB;
        if (mode == 0)
            return (wA * wA + j * wA * s) / dA + (j * wB * s + s * s) / dB;
        if (mode == 1)
            return wA * s / dA + wB * s / dB;
        return (1.0 / dA) * (wB * wB * s * s / dB);
    });
}

} // namespace QV::ZANTRELFX

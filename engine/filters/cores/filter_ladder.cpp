/*
 * Implements a four-stage ladder filter for two cutoff scales. Control calls only record values:
 * drive and resonance go to ramp targets, a new cutoff waits for advanceControlBlock, and an
 * oversampling change waits for the next process call. process then upsamples each chunk,
 * refreshes the coefficients every four samples, solves the feedback, runs the stages, mixes their
 * outputs by mode and downsamples. setup must precede processing, as it configures the resamplers
 * and derives the feedback shelf from the rate.
 */
#include "engine/filters/cores/filter_ladder.h"

namespace QV::ZANTRELFX {

namespace {

// Weights of u', y1 .. y4 by mode.
constexpr float kLadderMix[12][5] = {
    {0, 1, 0, 0, 0},   {0, 0, 1, 0, 0},    {0, 0, 0, 1, 0},     {0, 0, 0, 0, 1},
    {1, -1, 0, 0, 0},  {1, -2, 1, 0, 0},   {1, -3, 3, -1, 0},   {1, -4, 6, -4, 1},
    {0, -2, 2, 0, 0},  {0, 0, 6, -12, 6},  {1, 0, 0, 0, 0},     {1, -4, 12, -16, 8},
};

// A curve in three segments over 0 to 1, split at b1 and b2. level holds the values at the four
// segment ends, and slope the inverse segment widths, so moving a break means updating its
// neighbouring slopes too.
struct Curve {
    float b1, b2, level[4], slope[3];
};
constexpr Curve kLadderCurve[12] = {
    {0.25f, 0.75f, {0.49f, 0.83f, 0.83f, 0.4f}, {4.0f, 2.0f, 4.0f}},
    {0.26f, 0.73f, {0.5f, 0.97f, 0.97f, 0.5f}, {3.846154f, 2.12766f, 3.703704f}},
    {0.34f, 0.79f, {0.5f, 1.0f, 1.0f, 0.52f}, {2.941176f, 2.222222f, 4.761905f}},
    {0.34f, 0.83f, {0.51f, 1.0f, 1.0f, 0.57f}, {2.941176f, 2.040816f, 5.882353f}},
    {0.46f, 0.79f, {0.5f, 0.5f, 0.5f, 0.2f}, {2.173913f, 3.030303f, 4.761905f}},
    {0.46f, 0.75f, {0.5f, 0.5f, 0.5f, 0.2f}, {2.173913f, 3.448276f, 4.0f}},
    {0.46f, 0.75f, {0.5f, 0.5f, 0.5f, 0.25f}, {2.173913f, 3.448276f, 4.0f}},
    {0.46f, 0.76f, {0.5f, 0.5f, 0.5f, 0.28f}, {2.173913f, 3.333333f, 4.166667f}},
    {0.51f, 0.63f, {0.5f, 0.5f, 0.5f, 0.25f}, {1.960784f, 8.333333f, 2.702703f}},
    {0.56f, 0.63f, {0.5f, 0.5f, 0.5f, 0.19f}, {1.785714f, 14.285714f, 2.702703f}},
    {0.54f, 0.8f, {0.5f, 0.5f, 0.5f, 0.2f}, {1.851852f, 3.846154f, 5.0f}},
    {0.25f, 0.6f, {0.5f, 0.5f, 0.49f, 0.19f}, {4.0f, 2.857143f, 2.5f}},
};

// The feedback shelf's gain, -0.333 dB.
constexpr float kShelfIndex = 1196.6813965f;

} // namespace

// Eases between the two levels around e. For mode 0 and e = 0.125, the first segment gives u =
// 0.5, s = 0.75 and a weight of about 0.654, so the result is 0.49 + 0.34 * 0.654, about 0.712. At
// a segment's end the weight is 1, so neighbouring segments join without a step.
template <bool X> float FilterLadderCore<X>::compensation(int32_t m, float e) noexcept
{
    const Curve& k = kLadderCurve[std::clamp(m, 0, kModes - 1)];
    const int32_t i = e < k.b1 ? 0 : e < k.b2 ? 1 : 2;
    const float start = i == 0 ? 0.0f : i == 1 ? k.b1 : k.b2;
    const float u = (e - start) * k.slope[i];
    const float s = u * (2.0f - u);
    const float weight = s * s + std::fabs(k.level[i]) * s * (1.0f - s);
    return k.level[i] + (k.level[i + 1] - k.level[i]) * weight;
}

template <bool X> float FilterLadderCore<X>::shelfGain() const noexcept { return QV::DSP::exp2Lookup(kShelfIndex); }

template <bool X> bool FilterLadderCore<X>::initialize()
{
    ramp.clear();
    processingCutoff = 0.0f;
    cutoffChanged = false;
    std::fill(std::begin(parameter), std::end(parameter), 0.0f);
    driveDb = 0.0f;
    driveGain = 1.0f;
    cutoffHz = 0.5f;
    resonance = X ? 0.0f : 0.5f;
    oversamplingRequested = oversamplingApplied = false;
    factor = 1;
    // Puts the drive target at unity gain after the ramp was cleared. The mode is not reset here.
    setTarget(ramp, 0, 1.0f);
    resetState();
    active = false;
    return true;
}

template <bool X> bool FilterLadderCore<X>::setup(float rate, int32_t block)
{
    storeRate(rate, block);
    applyOversampling();
    return true;
}

// Rebuilds everything that depends on the processing rate. factor comes first, then the rate,
// because the ramp, both resamplers and the shelf coefficient use them. Jumping the ramp ends any
// glide in progress.
template <bool X> void FilterLadderCore<X>::applyOversampling() noexcept
{
    oversamplingApplied = oversamplingRequested;
    factor = oversamplingApplied ? 2 : 1;
    processingRate = float(factor) * sampleRate;
    cutoffHz = noteHz(cutoffNote(parameter[1]));
    setRampLength(ramp, sampleRate, 0.002f, maxBlock, factor);
    jumpRamp(ramp);
    up.configure(sampleRate, factor, 1, kCoreChannels);
    down.configure(processingRate, 1, factor, kCoreChannels);
    const float gs = shelfGain();
    // The shelf is built as the signal plus shelfDepth times its low-pass, so low frequencies get
    // a gain of gs * gs and high ones stay at 1.
    shelfDepth = gs * gs - 1.0f;
    shelfG = tanS(kPi * (80.0f / gs) / processingRate);
}

template <bool X> void FilterLadderCore<X>::activate()
{
    jumpRamp(ramp);
    // Takes the cutoff directly and drops the pending flag, so the first block does not start from
    // an old value.
    processingCutoff = parameter[1];
    cutoffChanged = false;
    active = true;
}

template <bool X> void FilterLadderCore<X>::resetState()
{
    std::fill(std::begin(channel), std::end(channel), Channel());
    std::fill(std::begin(work), std::end(work), 0.0f);
    up.resetState();
    down.resetState();
}

// The only place during processing where a changed cutoff takes effect, so it stays constant
// between control blocks.
template <bool X> void FilterLadderCore<X>::advanceControlBlock()
{
    ramp.step();
    if (cutoffChanged) {
        processingCutoff = parameter[1];
        cutoffChanged = false;
    }
}

template <bool X> int32_t FilterLadderCore<X>::setParameter(int32_t index, float p)
{
    if (index < 0 || index >= kParameterCount)
        return 0;
    parameter[index] = p;
    switch (index) {
    case 0:
        driveDb = 12.0f * p;
        driveGain = dbGain(driveDb);
        setTarget(ramp, 0, driveGain);
        break;
    case 1:
        // cutoffHz follows at once for getParameter, while the filter itself waits for the flag to
        // be taken up.
        cutoffHz = noteHz(cutoffNote(p));
        cutoffChanged = true;
        break;
    case 2: {
        const float q = 1.0f - p;
        resonance = 1.0f - q * q;
        setTarget(ramp, 1, resonance);
        break;
    }
    default:
        // Only a request: process applies it, so the factor cannot change in the middle of a call.
        oversamplingRequested = p > 0.5f;
        break;
    }
    return 0;
}

template <bool X> float FilterLadderCore<X>::getParameter(int32_t index) const
{
    switch (index) {
    case 0:
        return driveDb;
    case 1:
        return cutoffHz;
    case 2:
        return resonance;
    case 3:
        // Reports the requested state, which can be ahead of the applied one until process runs.
        return oversamplingRequested ? 1.0f : 0.0f;
    default:
        return -1.0f;
    }
}

template <bool X> void FilterLadderCore<X>::copyParametersFrom(const IDSPCore4Zantrel& other)
{
    // The cast succeeds only for the same cutoff scale; the other variant is ignored.
    const auto* o = dynamic_cast<const FilterLadderCore*>(&other);
    if (!o)
        return;
    std::copy(std::begin(o->parameter), std::end(o->parameter), std::begin(parameter));
    driveDb = o->driveDb;
    driveGain = o->driveGain;
    cutoffHz = o->cutoffHz;
    resonance = o->resonance;
    mode = o->mode;
    ramp.target[0].lane[0] = o->ramp.target[0].lane[0];
    ramp.target[0].lane[1] = o->ramp.target[0].lane[1];
    ramp.start();
    // Marks the copied cutoff as pending, so it is picked up at the next control block. The copied
    // oversampling request likewise waits for process.
    cutoffChanged = true;
    active = o->active;
    oversamplingRequested = o->oversamplingRequested;
}

template <bool X>
void FilterLadderCore<X>::process(float* const* in, float* const* out, int32_t frames, void*, int32_t)
{
    if (oversamplingRequested != oversamplingApplied)
        applyOversampling();
    const float* mix = kLadderMix[mode];
    const float gShelf = shelfG;
    for (int32_t at = 0; at < frames; at += kCoreChunk) {
        const int32_t n = std::min(frames - at, kCoreChunk);
        // With a factor of at most 2, m fits the work buffer of 2 * kCoreChunk samples.
        const int32_t m = n * factor;
        forEachChannel(in, out, channelsToRun(), ramp, m, [&](int32_t c, CoreRamp<1>& r) {
            const float* src = in[c] + at;
            float* w0 = work;
            up.run(&src, n, &w0, m, 1, c);
            Channel& ch = channel[c];
            for (int32_t i = 0; i < m; ++i) {
                // The counter lives in the channel, so the four-sample rhythm carries on across
                // chunks and calls whose length is not a multiple of 4.
                if (ch.counter % 4 == 0) {
                    ch.counter = 0;
                    // The ramp moves four steps at once, to match the four samples these
                    // coefficients serve.
                    for (int32_t k = 0; k < 4; ++k)
                        r.advance();
                    ch.drive = lane(r, 0);
                    const float f = noteHz(cutoffNote(processingCutoff));
                    // The cap of 8 bounds the stage coefficient near the top of the range, keeping
                    // ch.c at 1/9 or more.
                    ch.g = std::min(prewarp(f, processingRate), 8.0f);
                    ch.c = 1.0f / (1.0f + ch.g);
                    ch.r = lane(r, 1);
                    ch.outputGain = 2.0f * compensation(mode, ch.r * ch.r);
                }
                ++ch.counter;
                const float g = ch.g, cc = ch.c;
                const float xg = work[i] * ch.drive;
                const float k = 4.16f * ch.r;
                const float gc = g * cc;
                const float gc2 = gc * gc;
                const float p = gc2 * gc2;
                // Carries the stored states through the chain as if the ladder input were zero.
                // The fourth output is then p times the input plus sigma.
                float sigma = 0.0f;
                for (float s : ch.stage)
                    sigma = (2.0f * s + g * sigma) * cc;
                // Solves y4 = p * (xg - k * y4) + sigma for y4 and scales it by k, so the feedback
                // needs no delay. The shelf and the clipper are left out of this solution and
                // applied after it.
                const float fb = k * ((p * xg + sigma) / (1.0f + k * p));
                const float v = (fb - ch.shelf * (gShelf - 1.0f)) / (gShelf + 1.0f);
                // Needs both the old and the new shelf state, so ch.shelf may only be overwritten
                // afterwards.
                const float fbT = fb + (ch.shelf + v) * gShelf * shelfDepth;
                ch.shelf = v;
                const float u = std::clamp(xg - fbT, -24.0f, 24.0f);
                // The parabola has unity gain for small signals and flattens at the clamp limit:
                // 12 becomes 9, and 24 becomes 12, its peak.
                const float uc = (1.0f - std::fabs(u) * 0.020833334f) * u;
                float y = uc * mix[0];
                float stageIn = uc;
                for (int32_t s = 0; s < 4; ++s) {
                    const float ys = (2.0f * ch.stage[s] + g * stageIn) * cc;
                    // The state is half the usual trapezoidal one, which is why the output uses 2
                    // * stage and the update adds g, not 2 g. It has to follow ys, which needs the
                    // old state.
                    ch.stage[s] += g * (stageIn - ys);
                    stageIn = ys;
                    y += ys * mix[s + 1];
                }
                work[i] = y * ch.outputGain;
            }
            const float* w = work;
            float* dst = out[c] + at;
            down.run(&w, m, &dst, n, 1, c);
        });
    }
}

// Works from the set parameters, so a pending cutoff already shows. Drive counts as plain gain and
// clipping is ignored.
template <bool X> void FilterLadderCore<X>::response(float* values, int32_t points, bool store) const noexcept
{
    const double w = 2.0 * M_PI * double(noteHz(cutoffNote(parameter[1])));
    const double gs = shelfGain();
    const double r = resonance;
    const float* mix = kLadderMix[mode];
    const double gain = 2.0 * double(compensation(mode, resonance * resonance)) * double(driveGain);
    analogResponse(values, points, store, gain, [&](std::complex<double> s) {
        const std::complex<double> p1 = w / (s + w);
        const std::complex<double> shelf = (s + 502.6548 * gs * gs) / (s + 502.6548);
        const std::complex<double> p4 = p1 * p1 * p1 * p1;
        const std::complex<double> k = 1.0 / (1.0 + 4.0 * r * shelf * p4);
        std::complex<double> sum = 0.0, pm = 1.0;
        // pm steps through the powers of p1, so weight 0 applies to the ladder input and weight i
        // to the output of stage i.
        for (int32_t i = 0; i < 5; ++i, pm *= p1)
            sum += double(mix[i]) * pm;
        return k * sum;
    });
}

// The member definitions are in this source file, so both variants are instantiated here to match
// the extern declarations in the header.
template class FilterLadderCore<false>;
template class FilterLadderCore<true>;

} // namespace QV::ZANTRELFX

/*
 * Runs audio in channel pairs through two filters at the host rate, an oversampled stage with a
 * table-driven saturator between filters, and three first-order filters back at the host rate.
 * Parameter calls store values and ramp targets; advanceControlBlock starts and counts the glides,
 * and runPair steps them sample by sample. All pairs share the two ramps and the roll-off design,
 * so the last pair alone moves the stored ramps on. setup has to run before audio, because it
 * configures the resamplers, chooses the oversampling factors, sets the ramp lengths and designs
 * the filters. A quality change is only noted when requested and takes effect at the start of the
 * next process call.
 */
#include "engine/effects/cores/tape.h"

#include "engine/effects/cores/core_support.h"
#include "engine/parameters/exp2_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV::ZANTRELFX {

namespace {

constexpr double kTapePi = 3.141592653589793;
// The inverse of the table's slope at 0. shape multiplies by it so that quiet signals pass at
// unity gain whatever the drive.
constexpr double kShaperScale = 1395.18921;
// +5 dB; it sets the height of the peaks in e2 and in the high-rate form of o2.
constexpr double kLiftGain = 1.7782794100389228; // 10^0.25

// Monotone cubic through the curve's given rows: a smooth rise with slope
// 1/1395.189 at 0, reaching 1 at 4095.
struct ShapingTable {
    // shape reads entries i and i + 1 with i as high as 4096, so kTableSize must be at least 4098.
    double values[Tape::kTableSize];
    ShapingTable() noexcept
    {
        constexpr int32_t kKnots = 19;
        constexpr double xs[kKnots] = {0,    1,    256,  512,  768,  1024, 1280, 1536, 1792, 2048,
                                       2304, 2560, 2816, 3072, 3328, 3584, 3840, 4095, 4097};
        constexpr double ys[kKnots] = {0.0,
                                       0.000716748693726,
                                       0.18083242138874,
                                       0.348325435865112,
                                       0.497006012176788,
                                       0.626588345676127,
                                       0.736818564485411,
                                       0.827720189515556,
                                       0.900028318172169,
                                       0.952132164465502,
                                       0.980365883064364,
                                       0.992026776606187,
                                       0.99677505220072,
                                       0.998708533630836,
                                       0.999495840594421,
                                       0.999816429272054,
                                       0.999946971874852,
                                       1.0,
                                       1.0};
        double secant[kKnots - 1], slope[kKnots];
        for (int32_t k = 0; k + 1 < kKnots; ++k)
            secant[k] = (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
        // Taking the first secant as the end slope makes the stretch from 0 to 1 a straight line,
        // which fixes the small-signal gain.
        slope[0] = secant[0];
        slope[kKnots - 1] = 0.0;
        for (int32_t k = 1; k + 1 < kKnots; ++k) {
            // The weighted harmonic mean keeps every segment monotonic.
            const double h0 = xs[k] - xs[k - 1], h1 = xs[k + 1] - xs[k];
            const double w0 = 2 * h1 + h0, w1 = h1 + 2 * h0;
            // The zero case also prevents a division by zero: the last segment is flat, so its
            // secant is 0 at the 4095 knot.
            slope[k] = secant[k - 1] * secant[k] <= 0.0
                           ? 0.0
                           : (w0 + w1) / (w0 / secant[k - 1] + w1 / secant[k]);
        }
        for (int32_t i = 0; i < Tape::kTableSize; ++i) {
            int32_t k = 0;
            // Stops at the last segment at the latest, and an index that falls on a knot uses the
            // segment ending there. For example i = 768 gives k = 3 and t = 1, which yields ys[4]
            // exactly.
            while (k + 2 < kKnots && double(i) > xs[k + 1])
                ++k;
            const double h = xs[k + 1] - xs[k];
            const double t = std::clamp((double(i) - xs[k]) / h, 0.0, 1.0);
            const double t2 = t * t, t3 = t2 * t;
            // Cubic Hermite form: the two end values weighted by t, plus the two end slopes scaled
            // by the segment width h.
            values[i] = (2 * t3 - 3 * t2 + 1) * ys[k] + (t3 - 2 * t2 + t) * h * slope[k] +
                        (-2 * t3 + 3 * t2) * ys[k + 1] + (t3 - t2) * h * slope[k + 1];
        }
        // Pins the ends against rounding, so silence maps to exact zero and everything from 4095
        // up is exactly full scale.
        values[0] = 0.0;
        values[1] = ys[1];
        for (int32_t i = 4095; i < Tape::kTableSize; ++i)
            values[i] = 1.0;
    }
};

// Built by the first Tape made (instances are made off the audio thread, as
// the instrument loads), not by every process at its start.
const ShapingTable& shaping() noexcept
{
    static const ShapingTable table;
    return table;
}

// 10^(dB/20) from the program's table of powers of two (0 below it, its top
// entry above it).
float decibelGain(float db) noexcept
{
    // 9.965784 is 60 · log2(10) / 20, so the table has 60 steps for each doubling and 0 dB falls
    // on entry 1200. 48 dB gives about 1678.36, read between entries 1678 and 1679.
    const float y = db * 9.965784f + 1200.0f;
    // Written as a negated comparison so that NaN also returns 0. The lower limit is about -120.4
    // dB.
    if (!(y >= 0.0f))
        return 0.0f;
    if (y >= float(QV::DSP::Exp2Table::kLastIndex))
        return QV::DSP::Exp2Table::entry(QV::DSP::Exp2Table::kLastIndex).value;
    const int32_t i = int32_t(y);
    const auto& e = QV::DSP::Exp2Table::entry(i);
    return e.value + (y - float(i)) * e.step;
}

// The prewarped analog frequency of f at rate fs, kept below Nyquist.
double prewarped(double f, double fs) noexcept
{
    // The limit keeps tan away from its pole at Nyquist. At an oversampled rate of 44100 Hz a
    // 26000 Hz corner is designed at 19845 Hz.
    return 2.0 * fs * std::tan(kTapePi * std::min(f, 0.45 * fs) / fs);
}

// (B0 s^2 + B1 s + B2) / (A0 s^2 + A1 s + A2) by the bilinear transform with
// s = 2 fs (1 - z^-1) / (1 + z^-1).
Tape::Section bilinear2(double B0, double B1, double B2, double A0, double A1, double A2, double fs) noexcept
{
    const double k = 2.0 * fs, k2 = k * k;
    // Both polynomials are multiplied by (1 + z^-1)^2 and then divided by a0, so the sections need
    // no separate a0 at run time.
    const double a0 = A0 * k2 + A1 * k + A2;
    Tape::Section s;
    s.b0 = (B0 * k2 + B1 * k + B2) / a0;
    s.b1 = (2.0 * B2 - 2.0 * B0 * k2) / a0;
    s.b2 = (B0 * k2 - B1 * k + B2) / a0;
    s.a1 = (2.0 * A2 - 2.0 * A0 * k2) / a0;
    s.a2 = (A0 * k2 - A1 * k + A2) / a0;
    return s;
}

Tape::Section lowPass(double f, double damping, double fs) noexcept
{
    const double w = prewarped(f, fs);
    return bilinear2(0, 0, w * w, 1, damping * w, w * w, fs);
}

// (B0 s + B1) / (s + A1) as a first-order section.
template <class FirstOrder>
FirstOrder bilinear1(double B0, double B1, double A1, double fs) noexcept
{
    const double k = 2.0 * fs;
    const double a0 = k + A1;
    FirstOrder s;
    s.b0 = (B0 * k + B1) / a0;
    s.b1 = (B1 - B0 * k) / a0;
    s.a1 = (A1 - k) / a0;
    return s;
}

// Keeps two past values of the inner signal v, newest first. The output must be formed before the
// shift, because it needs the old w.
inline double directForm2(const Tape::Section& s, double x, double (&w)[2]) noexcept
{
    const double v = x - s.a1 * w[0] - s.a2 * w[1];
    const double y = s.b0 * v + s.b1 * w[0] + s.b2 * w[1];
    w[1] = w[0];
    w[0] = v;
    return y;
}

// Holds past inputs in m[0] and m[1] and past outputs in m[2] and m[3], newest first. Only the
// outputs feed back.
inline double directForm1(const Tape::Section& s, double x, double (&m)[4]) noexcept
{
    const double y = s.b0 * x + s.b1 * m[0] + s.b2 * m[1] - s.a1 * m[2] - s.a2 * m[3];
    m[1] = m[0];
    m[0] = x;
    m[3] = m[2];
    m[2] = y;
    return y;
}

template <class FirstOrder>
inline double firstOrder(const FirstOrder& s, double x, double& w1) noexcept
{
    const double w = x - s.a1 * w1;
    const double y = s.b0 * w + s.b1 * w1;
    w1 = w;
    return y;
}

// Keeps a decaying state out of the subnormal range.
inline void flush(double& v) noexcept
{
    if (std::fabs(v) < 1e-200)
        v = 0.0;
}

} // namespace

// Turns the distance to each target into a step per sample, starting from wherever the values are
// now, so a new target in mid-glide causes no jump. update sets kStarted before the call, since
// this may replace it with kFinished.
void Tape::Ramp::start() noexcept
{
    bool moving = false;
    for (int32_t l = 0; l < 4; ++l) {
        increment[l] = (target[l] - current[l]) * scale;
        // A step below about 3e-8 is not worth a glide, so the value goes straight to its target.
        if (increment[l] * increment[l] < 1e-15f) {
            current[l] = target[l];
            increment[l] = 0.0f;
        } else {
            moving = true;
        }
    }
    if (moving)
        remaining = length;
    else
        state = kFinished;
}

void Tape::Ramp::jump() noexcept
{
    for (int32_t l = 0; l < 4; ++l) {
        current[l] = target[l];
        increment[l] = 0.0f;
    }
    remaining = 0;
}

// Runs once per control block, while advance runs per sample. A pending change wins over a running
// glide and restarts the count. The last block's end calls jump, which lands exactly on the target
// whatever error the added steps have left. kStarted and kFinished each last until the next
// update.
void Tape::Ramp::update() noexcept
{
    if (changed) {
        changed = false;
        state = kStarted;
        start();
        return;
    }
    if (remaining > 0 && --remaining == 0) {
        jump();
        state = kFinished;
        return;
    }
    if (state == kFinished)
        state = kIdle;
    else if (state == kStarted)
        state = kRamping;
}

Tape::Tape() noexcept
{
    (void)shaping();
    initialize();
}

const double* Tape::shapingTable() noexcept { return shaping().values; }

// Odd-symmetric saturation of x at drive d. Dividing by d undoes the drive for quiet signals and
// lowers the ceiling to 1395.189 / d, about 4.65 at d = 300. For x = 2.56 and d = 300 the index is
// 768, the table gives 0.497006 and the result is about 2.311.
double Tape::shape(double x, double d) noexcept
{
    // Guards the division by d below.
    d = std::max(d, 1e-6);
    const double xd = x * d;
    const double v = std::min(std::fabs(xd), 4096.0);
    const int32_t i = int32_t(v);
    const double* t = shaping().values;
    const double y = (t[i] + (v - double(i)) * (t[i + 1] - t[i])) * kShaperScale / d;
    return xd < 0.0 ? -y : (xd > 0.0 ? y : 0.0);
}

// Restores the defaults: 0 dB gain (drive 300), 0 dB warmth, full roll-off frequency. It designs
// no filters and returns the factors to those for rates up to 50000 Hz, so setup must follow
// before audio runs.
bool Tape::initialize()
{
    gainValue = 0.0f;
    warmthValue = 0.5f;
    rolloffValue = 1.0f;
    gainDb = 0.0f;
    driveGoal = 300.0f;
    warmthDb = 0.0f;
    warmthFactor = 1.0f;
    highQualityRequest = highQuality = false;
    factorNormal = 2;
    factorHigh = 4;
    factor = 2;
    drive.target[0] = driveGoal;
    drive.target[1] = rolloffValue;
    warmth.target[0] = warmthFactor;
    resetState();
    activated = false;
    return true;
}

void Tape::release()
{
    // The resamplers keep their histories inside the object; nothing is
    // held outside it.
    upNormal.resetState();
    downNormal.resetState();
    upHigh.resetState();
    downHigh.resetState();
}

// Oversampling brings 44100 Hz to 88200 Hz, or 176400 Hz in high quality; 96000 Hz stays as it is
// or doubles. Both resampler pairs are configured here, so process can change mode without
// configuring them again. A rate that is not positive becomes 44100.
bool Tape::setup(float rate, int32_t block)
{
    sampleRate = rate > 0.0f ? rate : 44100.0f;
    inverseRate = 1.0f / sampleRate;
    maxBlock = std::clamp(block, 1, kMaxFrames);
    if (sampleRate > 50000.0f) {
        factorNormal = 1;
        factorHigh = 2;
    } else {
        factorNormal = 2;
        factorHigh = 4;
    }
    constexpr int32_t kChannels = 2 * kPairs;
    upNormal.configure(sampleRate, factorNormal, 1, kChannels);
    upHigh.configure(sampleRate, factorHigh, 1, kChannels);
    downNormal.configure(sampleRate * float(factorNormal), 1, factorNormal, kChannels);
    downHigh.configure(sampleRate * float(factorHigh), 1, factorHigh, kChannels);
    // A glide of about 30 ms in whole blocks, at least one. At 44100 Hz with blocks of 32 this
    // gives 41 steps and a scale of 1/1312 per sample.
    const int32_t steps = std::max(1, int32_t(std::floor(double(sampleRate) * 0.03 / maxBlock + 0.5)));
    warmth.length = steps;
    warmth.scale = 1.0f / float(maxBlock * steps);
    applyMode();
    return true;
}

// Needs the factors, sample rate and maxBlock that setup stores. The factor cancels out of the
// step count, so drive glides for as many blocks as warmth; only its scale shrinks, because it is
// stepped at the oversampled rate.
void Tape::applyMode() noexcept
{
    factor = highQuality ? factorHigh : factorNormal;
    const int32_t steps =
        std::max(1, int32_t(std::floor(double(factor) * sampleRate * 0.03 / double(factor * maxBlock) + 0.5)));
    drive.length = steps;
    drive.scale = 1.0f / float(factor * maxBlock * steps);
    designAll();
}

void Tape::designAll() noexcept
{
    const double fs = sampleRate;
    const double fsO = fs * factor;
    {
        const double w = prewarped(25.0, fsO);
        e1 = bilinear2(1, 0, 0, 1, 1.4144272 * w, w * w, fsO);
    }
    {
        const double w = prewarped(17.0, fs);
        // A peak of +5 dB at 17 Hz with unity gain far above and below it.
        e2 = bilinear2(1, 2 * kLiftGain * w, w * w, 1, 2 * w, w * w, fs);
    }
    o1 = lowPass(26000.0, 0.5555556, fsO);
    o3 = o1;
    // At a host rate of 44100 Hz the high-quality mode takes this branch and the normal mode, at
    // 88200 Hz, takes the other.
    if (fsO > 100000.0) {
        const double w = prewarped(26000.0, fsO);
        o2 = bilinear2(1, 2.5 * kLiftGain * w, w * w, 1, 2.5 * w, w * w, fsO);
    } else {
        const double i = std::tan(kTapePi * std::min(20000.0, 0.45 * fsO) / fsO);
        const double p = std::pow(10.0, 0.6);
        o2 = Section{(p + i) / (1 + i), (2 - i - p) / (1 + i), 0.0, (1 - i) / (1 + i), 0.0};
    }
    // Scales the differentiator in runPair to unity gain at 1 kHz, rising 6 dB per octave.
    o5Gain = 2.0 * fsO / prewarped(1000.0, fsO);
    // Damping 2.5 puts real poles near 1600 and 6400 Hz. The lower one ends the differentiator's
    // rise, and the upper one starts the fall.
    o7 = lowPass(3200.0, 2.5, fsO);
    {
        const double w = prewarped(80.0, fs);
        p1 = bilinear1<FirstOrder>(1, std::pow(10.0, 0.05) * w, w, fs);
    }
    {
        const double w = prewarped(20.0, fs);
        p2 = bilinear1<FirstOrder>(std::pow(10.0, -0.15), 0, w, fs);
    }
    {
        const double w = prewarped(55.0, fs);
        // The low-pass that runPair adds back to the signal. At warmth factor 1 the sum is a low
        // shelf of 10^1.45, or +29 dB, whose zero near 1550 Hz almost cancels the 1600 Hz pole of
        // o7. With the differentiator this leaves a roughly level response from 55 Hz up to
        // several kHz.
        p3 = bilinear1<FirstOrder>(0, (std::pow(10.0, 1.45) - 1.0) * w, w, fs);
    }
    designRolloff(drive.current[1]);
}

// Moves both corners with r: from 10 and 12 kHz at 0 to 20 kHz for both at 1.
void Tape::designRolloff(double r) noexcept
{
    const double fsO = double(sampleRate) * factor;
    o4 = lowPass(10000.0 * (1.0 + r), 1.4285715, fsO);
    o6 = lowPass(12000.0 + 8000.0 * r, 1.25, fsO);
}

void Tape::resetState()
{
    for (ChannelState& c : channels)
        c = ChannelState();
    std::memset(baseWork, 0, sizeof baseWork);
    std::memset(overWork, 0, sizeof overWork);
    upNormal.resetState();
    downNormal.resetState();
    upHigh.resetState();
    downHigh.resetState();
    outputPeak = 0.0f;
    // Recomputes the derived values from the normalised ones, then jumps the ramps there, so
    // playback after a reset starts without a glide.
    gainDb = 48.0f * gainValue;
    driveGoal = 300.0f * decibelGain(gainDb);
    warmthDb = 6.0f * warmthValue - 3.0f;
    warmthFactor = std::pow(10.0f, warmthDb / 20.0f);
    drive.target[0] = driveGoal;
    drive.target[1] = rolloffValue;
    warmth.target[0] = warmthFactor;
    rolloffStale = true;
    drive.jump();
    warmth.jump();
    // Clears any pending change so that the next update does not start a glide towards values
    // already reached.
    drive.changed = warmth.changed = false;
    drive.state = warmth.state = Ramp::kIdle;
}

int32_t Tape::setParameter(int32_t index, float value)
{
    const float x = QV::DSP::unitInterval(value);
    switch (index) {
    case 0:
        gainValue = x;
        gainDb = 48.0f * x;
        // 0.5 gives 24 dB, a factor of about 15.85 and so a drive near 4755.
        driveGoal = 300.0f * decibelGain(gainDb);
        drive.setTarget(0, driveGoal);
        break;
    case 1:
        warmthValue = x;
        warmthDb = 6.0f * x - 3.0f;
        warmthFactor = std::pow(10.0f, warmthDb / 20.0f);
        warmth.setTarget(0, warmthFactor);
        break;
    case 2:
        rolloffValue = x;
        drive.setTarget(1, x);
        rolloffStale = true;
        break;
    case 3:
        // Only records the wish; the filters and factor stay as they are until process runs.
        highQualityRequest = value > 0.5f;
        break;
    default:
        break;
    }
    return 0;
}

// Gain and warmth come back in decibels, not as the 0..1 values given to setParameter: after
// setting gain to 0.5 this returns 24. The quality entry reports the mode in use, which can lag
// behind the request, and unknown indices return -1.
float Tape::getParameter(int32_t index) const
{
    switch (index) {
    case 0:
        return gainDb;
    case 1:
        return warmthDb;
    case 2:
        return rolloffValue;
    case 3:
        return highQuality ? 1.0f : 0.0f;
    default:
        return -1.0f;
    }
}

// Does nothing if the other core is of another type. The values become ramp targets and a quality
// request, while this core's own filter histories stay untouched.
void Tape::copyParametersFrom(const IDSPCore4Zantrel& other)
{
    const auto* twin = dynamic_cast<const Tape*>(&other);
    if (!twin)
        return;
    gainValue = twin->gainValue;
    warmthValue = twin->warmthValue;
    rolloffValue = twin->rolloffValue;
    highQualityRequest = twin->highQualityRequest;
    gainDb = twin->gainDb;
    driveGoal = twin->driveGoal;
    warmthDb = twin->warmthDb;
    warmthFactor = twin->warmthFactor;
    activated = twin->activated;
    drive.setTarget(0, driveGoal);
    drive.setTarget(1, rolloffValue);
    warmth.setTarget(0, warmthFactor);
    rolloffStale = true;
}

void Tape::advanceControlBlock()
{
    drive.update();
    warmth.update();
}

void Tape::runPair(int32_t pair, int32_t lanes, float* const* inputs, float* const* outputs, int32_t frames,
                   bool last) noexcept
{
    const int32_t first = 2 * pair;
    // With a single lane the second entry repeats the first channel, so the pointer lookups below
    // stay within the host's arrays.
    const int32_t channelOf[2] = {first, lanes == 2 ? first + 1 : first};
    ChannelState* state[2] = {&channels[first], &channels[first + 1]};
    std::memset(baseWork, 0, sizeof baseWork);
    std::memset(overWork, 0, sizeof overWork);
    for (int32_t l = 0; l < lanes; ++l) {
        const float* in = inputs[channelOf[l]];
        ChannelState& s = *state[l];
        for (int32_t i = 0; i < frames; ++i) {
            double v = directForm1(e1, in[i], s.e1);
            v = directForm1(e2, v, s.e2);
            // The pair's input is fully read into the work buffer before its output is written, so
            // a channel may use the same buffer for both.
            baseWork[l][i] = float(v);
        }
        // Only past outputs can decay for ever; past inputs are replaced within two samples.
        flush(s.e1[2]);
        flush(s.e1[3]);
        flush(s.e2[2]);
        flush(s.e2[3]);
    }
    QV::DSP::PolyphaseResampler& up = highQuality ? upHigh : upNormal;
    QV::DSP::PolyphaseResampler& down = highQuality ? downHigh : downNormal;
    const int32_t overFrames = frames * factor;
    const float* baseIn[2] = {baseWork[0], baseWork[1]};
    float* over[2] = {overWork[0], overWork[1]};
    up.run(baseIn, frames, over, overFrames, lanes, first);

    // Earlier pairs walk a copy of the ramp so that they all see the same glide. The last pair
    // walks the real one and leaves it where the next block starts.
    Ramp copy = drive;
    Ramp& ramp = last ? drive : copy;
    // Local copies, because o4 and o6 are shared and hold the previous pair's final design. During
    // a glide the next pair finds r different from used at its first sample and designs afresh.
    double used = rolloffUsed;
    bool stale = rolloffStale;
    for (int32_t i = 0; i < overFrames; ++i) {
        ramp.advance();
        const double d = ramp.current[0];
        const double r = ramp.current[1];
        // Redesigning costs several tangents, so it happens only when r moves or a reset or
        // parameter call marked the design stale.
        if (stale || r != used) {
            designRolloff(r);
            used = r;
            stale = false;
        }
        for (int32_t l = 0; l < lanes; ++l) {
            ChannelState& s = *state[l];
            double v = overWork[l][i];
            v = directForm2(o1, v, s.o1);
            v = directForm2(o2, v, s.o2);
            v = directForm2(o3, v, s.o3);
            v = shape(v, d);
            v = directForm2(o4, v, s.o4);
            // The differentiator s / omega: its pole at half the rate meets
            // the double zero of the roll-off low-pass before it.
            const double w = v - s.o5;
            v = o5Gain * (w - s.o5);
            s.o5 = w;
            v = directForm2(o6, v, s.o6);
            v = directForm2(o7, v, s.o7);
            overWork[l][i] = float(v);
        }
    }
    if (last) {
        rolloffUsed = used;
        rolloffStale = stale;
    }
    for (int32_t l = 0; l < lanes; ++l) {
        ChannelState& s = *state[l];
        for (double* v : {&s.o1[0], &s.o1[1], &s.o2[0], &s.o2[1], &s.o3[0], &s.o3[1], &s.o4[0], &s.o4[1], &s.o6[0],
                          &s.o6[1], &s.o7[0], &s.o7[1], &s.o5})
            flush(*v);
    }

    const float* overIn[2] = {overWork[0], overWork[1]};
    float* outs[2] = {outputs[channelOf[0]], outputs[channelOf[1]]};
    down.run(overIn, overFrames, outs, frames, lanes, first);

    Ramp warmthCopy = warmth;
    Ramp& lift = last ? warmth : warmthCopy;
    for (int32_t l = 0; l < lanes; ++l) {
        ChannelState& s = *state[l];
        float* out = outs[l];
        // The lanes run one after the other here, so each walks its own copy from the same start;
        // only the last lane's end position is stored.
        Ramp walk = lift;
        for (int32_t i = 0; i < frames; ++i) {
            walk.advance();
            double y = firstOrder(p1, out[i], s.p1);
            y = firstOrder(p2, y, s.p2);
            const double low = firstOrder(p3, y, s.p3);
            // Warmth scales just the low-passed part: from -3 to +3 dB the bass lift goes from
            // about 26 to 32 dB, while the treble hardly changes.
            out[i] = float(y + double(walk.current[0]) * low);
        }
        flush(s.p1);
        flush(s.p2);
        flush(s.p3);
        if (l + 1 == lanes)
            lift = walk;
    }
}

void Tape::process(float* const* inputs, float* const* outputs, int32_t frames, void*, int32_t)
{
    // Frames beyond kMaxFrames are not processed, since the work buffers have a fixed size.
    frames = std::clamp(frames, 0, kMaxFrames);
    const int32_t c = std::min({getInputChannelCount(), getOutputChannelCount(), 2 * kPairs});
    // Done before the early return, so even an empty block applies a mode change, and before any
    // pair runs, so all pairs use one factor.
    if (highQualityRequest != highQuality) {
        highQuality = highQualityRequest;
        applyMode();
    }
    if (frames == 0 || c <= 0)
        return;
    const int32_t pairs = (c + 1) / 2;
    for (int32_t p = 0; p < pairs; ++p) {
        // Three channels make two pairs: the first has 2 lanes, and the second has 1 because 2 · 1
        // + 1 is not below 3.
        const int32_t lanes = 2 * p + 1 < c ? 2 : 1;
        runPair(p, lanes, inputs, outputs, frames, p + 1 == pairs);
    }
    // The largest absolute output sample over all processed channels of this block. An empty block
    // returns earlier and keeps the previous value.
    float peak = 0.0f;
    for (int32_t ch = 0; ch < c; ++ch)
        for (int32_t i = 0; i < frames; ++i)
            peak = std::max(peak, std::fabs(outputs[ch][i]));
    outputPeak = peak;
}

} // namespace QV::ZANTRELFX

// The morph response analysis: its stages against numpy and scipy, the
// entry's contract (arguments, outputs, failures) and whole analyses of
// synthetic tones, also from several threads at once.

#include "engine/effects/fft_planner_lock.h"
#include "engine/effects/morph/dyx_fir_designer.h"
#include "engine/effects/morph/dyx_response_analyzer.h"
#include "engine/effects/morph/dyx_spectrogram.h"
#include "engine/effects/tests/morph_numpy_oracle.h"
#include "varave/gp/critical_section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The test program's operator new (linked with --wrap): counts and, when
// asked, fails the calling thread's allocations, so that the analysis's
// recovery from an allocation failure can be seen.
namespace {
// Both counters belong to one thread, so allocations on other threads are neither counted nor
// failed. A negative t_failAtCall switches the counting off as well.
thread_local int64_t t_newCalls = 0;
thread_local int64_t t_failAtCall = -1;
} // namespace

extern "C" void* __real__Znwm(size_t size);
// _Znwm is the mangled name of the plain operator new(size_t). The linker sends calls of it here,
// and __real__Znwm reaches the real one. The array, aligned and nothrow forms have symbols of
// their own and do not pass through this function directly.
extern "C" void* __wrap__Znwm(size_t size)
{
    // The count moves on even when the call throws, so just one allocation fails and those made
    // during the recovery succeed. Index 0 is the first call after the counter is reset.
    if (t_failAtCall >= 0 && t_newCalls++ == t_failAtCall)
        throw std::bad_alloc();
    return __real__Znwm(size);
}

namespace {

// Small enough for a float to hold exactly, so a plain == tells whether a slot was written.
constexpr float kSentinel = 7777.0f;
constexpr double kPi = 3.141592653589793;
constexpr uint32_t kTaps = 1536;

using Values = std::vector<double>;

// Each buffer is one float longer than a filter. The extra slot keeps the sentinel unless the
// analysis writes past its last tap.
struct Outputs {
    std::vector<float> inverse = std::vector<float>(kTaps + 1, kSentinel);
    std::vector<float> envelope = std::vector<float>(kTaps + 1, kSentinel);
    bool untouched() const
    {
        const auto sentinel = [](float v) { return v == kSentinel; };
        return std::all_of(inverse.begin(), inverse.end(), sentinel) &&
               std::all_of(envelope.begin(), envelope.end(), sentinel);
    }
};

// Runs the entry with the shared planner lock. The tests below expect 0 for success, -1 for an
// analysis that failed and -2 for refused arguments.
int32_t analyse(const std::vector<float>& x, int32_t root, uint32_t rate, Outputs& out, double band = 1.0)
{
    return DyxAnalyzeResponses(x.data(), int32_t(x.size()), root, rate, out.inverse.data(), out.envelope.data(),
                               &fftPlannerLock(), band);
}

// A tone of `partials` harmonics of `f0`, partial k at amplitude k^-tilt.
std::vector<float> harmonicTone(double f0, int partials, double tilt, uint32_t rate, size_t frames)
{
    std::vector<float> x(frames);
    for (size_t t = 0; t < frames; ++t) {
        double v = 0.0;
        // The phase of 0.7 k keeps the partials from starting together. With 12 partials at tilt 1
        // the amplitudes add up to 3.10, so the factor 0.25 below holds the peak under 0.78.
        for (int k = 1; k <= partials; ++k)
            v += std::pow(double(k), -tilt) * std::sin(2.0 * kPi * k * f0 * double(t) / rate + 0.7 * k);
        x[t] = float(0.25 * v);
    }
    return x;
}

// |H| in dB of the taps at `hz`.
double responseDb(const float* taps, double hz, uint32_t rate)
{
    // The transform is summed directly at one frequency, so hz need not fall on an FFT bin. The
    // pointer must reach kTaps values, and a sum of exactly 0 gives minus infinity.
    std::complex<double> sum = 0.0;
    for (uint32_t n = 0; n < kTaps; ++n)
        sum += double(taps[n]) * std::polar(1.0, -2.0 * kPi * hz / rate * n);
    return 20.0 * std::log10(std::abs(sum));
}

// The same sum for designs still in double precision, over the vector's own length.
double responseDb(const DyxVector& taps, double hz, uint32_t rate)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < taps.size(); ++n)
        sum += taps[n] * std::polar(1.0, -2.0 * kPi * hz / rate * double(n));
    return 20.0 * std::log10(std::abs(sum));
}

// Sets just the three fields the tests vary; the others keep their defaults. The cast to uint8_t
// would wrap a root outside 0 to 255.
DyxResponseAnalyzer analyzerFor(int root, uint32_t rate, double band = 1.0)
{
    DyxResponseAnalyzer a;
    a.rootNote = uint8_t(root);
    a.sampleRate = rate;
    a.bandStepSemitones = band;
    return a;
}

// ---------------------------------------------------------------------------

TEST(MorphAnalysisEntry, RefusedInputWritesNothing)
{
    const std::vector<float> x(4000, 0.5f);
    Outputs out;
    float* inv = out.inverse.data();
    float* env = out.envelope.data();
    QV::GP::CriticalSection* lock = &fftPlannerLock();
    // Each case spoils one argument and leaves the others valid, so a -2 can be traced to that
    // argument. NaN has a row of its own because it compares false with everything and slips
    // through a plain band <= 0.
    struct Case {
        const char* name;
        const float* samples;
        int32_t frames;
        uint32_t rate;
        float* inverse;
        float* envelope;
        QV::GP::CriticalSection* lock;
        double band;
    } const cases[] = {
        {"no frames", x.data(), 0, 44100, inv, env, lock, 1.0},
        {"negative frames", x.data(), -5, 44100, inv, env, lock, 1.0},
        {"no samples", nullptr, 4000, 44100, inv, env, lock, 1.0},
        {"no inverse output", x.data(), 4000, 44100, nullptr, env, lock, 1.0},
        {"no envelope output", x.data(), 4000, 44100, inv, nullptr, lock, 1.0},
        {"rate 0", x.data(), 4000, 0, inv, env, lock, 1.0},
        {"no lock", x.data(), 4000, 44100, inv, env, nullptr, 1.0},
        {"band 0", x.data(), 4000, 44100, inv, env, lock, 0.0},
        {"band below 0", x.data(), 4000, 44100, inv, env, lock, -1.0},
        {"band NaN", x.data(), 4000, 44100, inv, env, lock, std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DyxAnalyzeResponses(c.samples, c.frames, 60, c.rate, c.inverse, c.envelope, c.lock, c.band), -2);
        // All cases share one pair of buffers, so a stray write in any of them stays visible in
        // the later ones.
        EXPECT_TRUE(out.untouched());
    }
    // A rate so low that 32 periods are under two samples leaves no
    // spectrogram to build: a failed analysis, not a hang.
    EXPECT_EQ(analyse(x, 127, 100, out), -1);
    // 32 periods of root 127 at 100 Hz are 32 × 100 / 12,543.9, about 0.26 samples.
    EXPECT_TRUE(out.untouched());
    // Samples that are not numbers give no filter.
    for (const float bad : {INFINITY, NAN}) {
        std::vector<float> damaged = harmonicTone(440.0, 12, 1.0, 44100, 4000);
        // One bad sample is enough, because a transform spreads it over all the bins of its frame.
        damaged[1000] = bad;
        EXPECT_EQ(analyse(damaged, 69, 44100, out), -1) << bad;
        EXPECT_TRUE(out.untouched());
    }
}

TEST(MorphAnalysisEntry, WritesExactlyTheTapsOfBothFilters)
{
    const std::vector<float> x = harmonicTone(440.0, 12, 1.0, 44100, 4000);
    Outputs out;
    ASSERT_EQ(analyse(x, 69, 44100, out), 0);
    // The slot after the taps must keep the sentinel while the first and last taps checked below
    // lose it, which pins the written range at both ends.
    EXPECT_EQ(out.inverse[kTaps], kSentinel);
    EXPECT_EQ(out.envelope[kTaps], kSentinel);
    EXPECT_NE(out.inverse[0], kSentinel);
    EXPECT_NE(out.envelope[kTaps - 1], kSentinel);
    EXPECT_TRUE(std::all_of(out.inverse.begin(), out.inverse.begin() + kTaps, [](float v) { return std::isfinite(v); }));
    EXPECT_TRUE(
        std::all_of(out.envelope.begin(), out.envelope.begin() + kTaps, [](float v) { return std::isfinite(v); }));
}

TEST(MorphAnalysisEntry, SilentRegionGivesTheIdentityFilter)
{
    const std::vector<float> silence(3000, 0.0f);
    Outputs out;
    // Silence counts as success. The expected filter is a single 1 at tap 0, a gain of 1 at all
    // frequencies, and the comparison is exact and includes the guard slot.
    ASSERT_EQ(analyse(silence, 60, 44100, out), 0);
    std::vector<float> identity(kTaps + 1, 0.0f);
    identity[0] = 1.0f;
    identity[kTaps] = kSentinel;
    EXPECT_EQ(out.inverse, identity);
    EXPECT_EQ(out.envelope, identity);
}

TEST(MorphAnalysisEntry, AllocationFailureWritesNothingAndFreesTheLock)
{
    const std::vector<float> x = harmonicTone(261.6, 8, 1.0, 44100, 9000);
    Outputs reference;
    t_newCalls = 0;
    // An index that is out of reach keeps the counter running without a failure. The total then
    // gives the failing indexes below, which relies on later analyses of x allocating as often as
    // this one.
    t_failAtCall = INT64_MAX; // count only
    ASSERT_EQ(analyse(x, 60, 44100, reference), 0);
    const int64_t calls = t_newCalls;
    t_failAtCall = -1;
    ASSERT_GT(calls, 10);

    // From the first allocation to the last, which lies in the second
    // filter's design.
    for (const int64_t failing : {int64_t(0), int64_t(1), calls / 3, calls / 2, calls - 2, calls - 1}) {
        SCOPED_TRACE(failing);
        // Built before the failure is armed, since its two vectors allocate through the same
        // operator new and would take the first indexes.
        Outputs out;
        t_newCalls = 0;
        t_failAtCall = failing;
        const int32_t result = analyse(x, 60, 44100, out);
        // Disarmed before the checks, because the test framework allocates on this thread too.
        t_failAtCall = -1;
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(out.untouched());
        bool lockFree = false;
        // The lock is tried from another thread because a lock its owner may enter twice would let
        // this thread in even if the analysis had left it held.
        std::thread other([&] {
            lockFree = fftPlannerLock().tryEnter();
            if (lockFree)
                fftPlannerLock().leave();
        });
        // The join also makes the other thread's write to lockFree visible here.
        other.join();
        EXPECT_TRUE(lockFree);
    }
}

TEST(MorphAnalysisEntry, WindowOfThirtyTwoPeriods)
{
    DyxVector region(2000, 1.0), prepared;
    // 32 periods of 440 Hz at 44.1 kHz are 32 × 44100 / 440 = 3207.3 samples, cut to 3207.
    EXPECT_EQ(analyzerFor(69, 44100).prepareSignal(region, prepared), 3207u);
    // Shorter than the window: padded with zeros and tapered (b = 802).
    ASSERT_EQ(prepared.size(), 3207u);
    // The rise spans b = (3207 + 1) / 4 = 802 samples and reaches 1 at index 801. The fall covers
    // the last 802 of the 3207 samples, from 2405 on, which is all padding here, so the region
    // itself ends at full level at 1999.
    EXPECT_DOUBLE_EQ(prepared[0], 0.5 - 0.5 * std::cos(kPi / 802.0));
    EXPECT_EQ(prepared[801], 1.0);
    EXPECT_EQ(prepared[1999], 1.0);
    EXPECT_EQ(prepared[2000], 0.0);

    DyxVector second(44100, 0.25), whole;
    EXPECT_EQ(analyzerFor(69, 44100).prepareSignal(second, whole), 3207u);
    EXPECT_EQ(whole, second); // long enough: used whole, untapered
    DyxVector low;
    // 32 periods of root 21 (27.5 Hz) would be about 51,316 samples; the window stops at the FFT
    // length.
    EXPECT_EQ(analyzerFor(21, 44100).prepareSignal(second, low), 8192u);
}

// ---------------------------------------------------------------------------

TEST(MorphSpectrogram, OneFrameIsTheWindowedTransform)
{
    constexpr uint32_t kWindow = 3207;
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> values(-1.0, 1.0);
    DyxVector x(kWindow);
    for (double& v : x)
        v = values(random);
    // A signal exactly one window long gives one frame, so the mean magnitude below is that
    // frame's own spectrum. An 8192-point transform of real input has 8192 / 2 + 1 = 4097 distinct
    // bins.
    DyxSpectrogram spectrogram(x, kWindow, 8192, fftPlannerLock());
    ASSERT_EQ(spectrogram.frames.size(), 1u);
    DyxVector average;
    spectrogram.meanMagnitude(average);
    ASSERT_EQ(average.size(), 4097u);

    // The numpy window tapers a quarter of its length at each end and is scaled until its squares
    // sum to W, the energy of a window of ones. Tapering therefore does not lower the level on
    // average.
    const std::vector<Values> expected = morphtest::numpyArrays(
        "x = inputs[0]; W = len(x); n = np.arange(W); b = (W + 1) // 4\n"
        "w = np.ones(W)\n"
        "w = np.where(n < b, 0.5 - 0.5 * np.cos(np.pi * (n + 1) / b), w)\n"
        "w = np.where(n >= W - b, 0.5 - 0.5 * np.cos(np.pi * (W - n) / b), w)\n"
        "w = w * np.sqrt(W) / np.sqrt(np.sum(w * w))\n"
        "outputs = [np.abs(np.fft.rfft(x * w, 8192))]\n",
        {Values(x.begin(), x.end())});
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_EQ(expected[0].size(), 4097u);
    for (size_t k = 0; k < 4097; ++k)
        ASSERT_NEAR(average[k], expected[0][k], 1e-9) << k;
}

TEST(MorphSpectrogram, GateDropsTheQuietTail)
{
    // Root 69 at 44.1 kHz: W = 3207, hop 1603, 26 frames over one second.
    // Full level for ten hops, then a fifth of it (a twenty-fifth of the
    // energy): frames 0 to 9 touch the loud part, 10 to 25 do not.
    DyxVector x(44100);
    // The level drops at 16030 = 10 × 1603, exactly where frame 10 starts. Frame 9 starts at 14427
    // and is still half loud.
    for (size_t t = 0; t < x.size(); ++t)
        x[t] = (t < 16030 ? 1.0 : 0.2) * std::sin(2.0 * kPi * 1000.0 * double(t) / 44100.0);
    DyxSpectrogram spectrogram(x, 3207, 8192, fftPlannerLock());
    ASSERT_EQ(spectrogram.frames.size(), 26u);
    // Copied before the gate runs, because gateFrames changes the frame list and a reference into
    // it could end up on another frame or on none.
    const DyxVector first = spectrogram.frames[0];
    const DyxVector tenth = spectrogram.frames[9];
    // The gate works on energy: the tail has 0.2² = 0.04 of the loud frames' energy and falls
    // under 0.1, while by amplitude its 0.2 would pass.
    spectrogram.gateFrames(0.1);
    ASSERT_EQ(spectrogram.frames.size(), 10u);
    EXPECT_EQ(spectrogram.frames[0], first);
    EXPECT_EQ(spectrogram.frames[9], tenth);

    // A steady level keeps every frame; silence too, averaging to 0.
    DyxVector steady(44100);
    for (size_t t = 0; t < steady.size(); ++t)
        steady[t] = std::sin(2.0 * kPi * 1000.0 * double(t) / 44100.0);
    DyxSpectrogram level(steady, 3207, 8192, fftPlannerLock());
    level.gateFrames(0.1);
    EXPECT_EQ(level.frames.size(), 26u);
    DyxSpectrogram silence(DyxVector(44100, 0.0), 3207, 8192, fftPlannerLock());
    // Here all energies and any share of the largest are 0, so a frame that equals the threshold
    // has to stay. Without frames there would be nothing to average.
    silence.gateFrames(0.1);
    EXPECT_EQ(silence.frames.size(), 26u);
    DyxVector average;
    silence.meanMagnitude(average);
    EXPECT_EQ(average, DyxVector(4097, 0.0));
}

// ---------------------------------------------------------------------------

TEST(MorphSemitoneBands, EdgesFollowTheDoublePrecisionOrder)
{
    const DyxVector edges = semitoneBandEdges(analyzerFor(60, 44100, 1.0));
    ASSERT_EQ(edges.size(), 144u);
    EXPECT_EQ(edges[0], 2.0);
    // Neighbouring edges stand a semitone apart: 3649 × 2^(1/12) is about 3866. An edge is the
    // first bin of the next band, so a band covers its lower edge up to, but not including, its
    // upper one.
    EXPECT_EQ(edges[141], 3649.0);
    EXPECT_EQ(edges[142], 3866.0);
    EXPECT_EQ(edges[143], 4095.0); // the top band ends at bin 4094
    EXPECT_EQ(semitoneBandEdges(analyzerFor(60, 96000, 1.0)).back(), 4096.0);

    const DyxVector coarse = semitoneBandEdges(analyzerFor(60, 44100, 4.0));
    ASSERT_EQ(coarse.size(), 36u);
    // At the bottom a band can be narrower than a bin, and its two edges then coincide: 2, 2, 2
    // encloses two empty bands. Code that divides by a band's width has to skip these.
    EXPECT_EQ(coarse.slice(0, 8), (DyxVector{2, 2, 2, 3, 4, 4, 6, 7}));
    // A single edge encloses no band, which is the case the next test uses to leave a spectrum
    // alone.
    EXPECT_EQ(semitoneBandEdges(analyzerFor(60, 44100, 150.0)).size(), 1u);
}

TEST(MorphSemitoneBands, ConstantSpectrumComesBackUnchanged)
{
    for (double step : {0.5, 1.0, 3.0}) {
        // Each band's level is the root of its mean power, here √(0.75²), and a ramp between equal
        // levels is flat. Any wrong weight or bin count would show as a departure from 0.75.
        DyxVector f(8192, 0.75);
        smoothSemitoneBands(analyzerFor(60, 44100, step), f);
        for (size_t k = 0; k < f.size(); ++k)
            ASSERT_NEAR(f[k], 0.75, 1e-14) << step << " " << k;
    }
    // No band at all: every bin as it was.
    DyxVector ramp(8192);
    // The values change from bin to bin, so any averaging at all would be seen.
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = 1.0 + double(k % 97);
    DyxVector same = ramp;
    smoothSemitoneBands(analyzerFor(60, 44100, 150.0), same);
    for (size_t k = 0; k < ramp.size(); ++k)
        ASSERT_DOUBLE_EQ(same[k], ramp[k]) << k;
}

TEST(MorphSemitoneBands, BandsAreMeansJoinedByRamps)
{
    const DyxResponseAnalyzer a = analyzerFor(60, 44100, 1.0);
    const DyxVector edges = semitoneBandEdges(a);
    DyxVector f(8192);
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> values(0.5, 2.0);
    for (double& v : f)
        v = values(random);
    // The smoothing works in place; f keeps the original values from which the expected means are
    // taken.
    DyxVector smoothed = f;
    smoothSemitoneBands(a, smoothed);

    // The mean is of squares over the half-open range lo to hi - 1, taken from the unsmoothed f,
    // so no band's expected level depends on a neighbour already smoothed.
    const auto meanPower = [&](size_t lo, size_t hi) {
        double sum = 0.0;
        for (size_t k = lo; k < hi; ++k)
            sum += f[k] * f[k];
        return sum / double(hi - lo);
    };
    // The first band after the empty ones at bin 2 has no ramp: the bins
    // below it keep their values and the band is flat at its mean.
    size_t j = 1;
    // Equal edges mean an empty band. The check after the loop makes sure at least one was passed,
    // or the case would not be covered.
    while (edges[j] == edges[j - 1])
        ++j;
    ASSERT_GE(j, 2u);
    const auto lo = size_t(edges[j - 1]), hi = size_t(edges[j]);
    for (size_t k = 0; k < lo; ++k)
        EXPECT_EQ(smoothed[k], f[k]) << k;
    EXPECT_NEAR(smoothed[lo], std::sqrt(meanPower(lo, hi)), 1e-12);
    // The top band: a ramp from the middle of the band before it, at that
    // band's level, to the top band's level.
    const auto top = edges.size() - 1;
    const auto below = size_t(edges[top - 2]), from = size_t(edges[top - 1]), to = size_t(edges[top]);
    // The ramp reaches half the lower band's width to each side of the shared edge. With edges
    // 3649, 3866 and 4095, c = 218 / 2 = 109, so it runs from bin 3757 to bin 3974 and the top
    // band is flat from there to 4094.
    const size_t c = (from - below + 1) / 2;
    EXPECT_NEAR(smoothed[from - c], std::sqrt(meanPower(below, from)), 1e-12);
    EXPECT_NEAR(smoothed[from + c - 1], std::sqrt(meanPower(from, to)), 1e-12);
    EXPECT_NEAR(smoothed[to - 1], std::sqrt(meanPower(from, to)), 1e-12);
    // Bin 4096 and the mirror half are never smoothed.
    for (size_t k = 4095; k < 8192; ++k)
        ASSERT_DOUBLE_EQ(smoothed[k], f[k]) << k;
}

// ---------------------------------------------------------------------------

TEST(MorphHarmonicPeaks, BandsAroundTheHarmonics)
{
    std::vector<DyxVector> bands;
    analyzerFor(69, 44100).harmonicBands(bands);
    // The three vectors hold the lower limits, the harmonics and the upper limits in Hz. Half of
    // 44.1 kHz leaves room for 50 harmonics, as 50 × 440 = 22,000.
    ASSERT_EQ(bands.size(), 3u);
    ASSERT_EQ(bands[1].size(), 50u);
    EXPECT_EQ(bands[1][0], 440.0);
    EXPECT_EQ(bands[1][49], 22000.0);
    EXPECT_EQ(bands[0][0], 0.0);
    // Inner limits lie halfway between harmonics: 1.5 × 440 = 660 and 49.5 × 440 = 21,780. The
    // outermost limits are 0 and half the sample rate.
    EXPECT_EQ(bands[0][1], 660.0);
    EXPECT_EQ(bands[2][48], 21780.0);
    EXPECT_EQ(bands[2][49], 22050.0);
}

TEST(MorphHarmonicPeaks, WithoutHarmonicsBelowHalfTheRateOneBand)
{
    // Root 127 (12,543.9 Hz): above an 8 kHz rate, and between half a
    // 20 kHz rate and the rate.
    for (uint32_t rate : {8000u, 20000u}) {
        SCOPED_TRACE(rate);
        DyxVector f(8192, 0.1);
        f[1000] = 3.0;
        // Bin 7192 = 8192 - 1000 mirrors bin 1000, as in the spectrum of a real signal. The peak
        // expected below is the one in the lower half.
        f[7192] = 3.0;
        std::vector<DyxVector> points;
        pickHarmonicPeaks(analyzerFor(127, rate), f, points);
        ASSERT_EQ(points.size(), 2u);
        // Breakpoint frequencies are in cycles per sample, bin / 8192, and so end at 0.5. The two
        // added end points take 0.33 of the peak, 0.99 for a peak of 3.
        EXPECT_EQ(points[0], (DyxVector{0.0, 1000.0 / 8192, 0.5}));
        EXPECT_EQ(points[1], (DyxVector{0.33 * 3.0, 3.0, 0.33 * 3.0}));
    }
    // A first peak at bin 0 adds no 0 breakpoint: a straight line remains.
    // (every Hann-weighted value 0, so the first bin wins).
    DyxVector f(8192, 0.0);
    f[0] = 5.0;
    std::vector<DyxVector> points;
    pickHarmonicPeaks(analyzerFor(127, 8000), f, points);
    EXPECT_EQ(points[0], (DyxVector{0.0, 0.5}));
    EXPECT_EQ(points[1], (DyxVector{5.0, 0.33 * 5.0}));
    DyxVector line;
    analyzerFor(127, 8000).interpolateEnvelope(points[0], points[1], line);
    // Bin 2048 lies at 0.25, halfway along the line from 5 to 1.65, which gives 3.325.
    EXPECT_DOUBLE_EQ(line[2048], (5.0 + 0.33 * 5.0) / 2.0);
}

TEST(MorphHarmonicPeaks, PchipEqualsScipy)
{
    std::mt19937_64 random(29);
    std::uniform_real_distribution<double> magnitude(0.01, 4.0);
    Values x{0.0}, y{magnitude(random)};
    for (int i = 1; i < 40; ++i) {
        // The sine makes the spacing uneven but is too small to reverse it: the points stay in
        // rising order, and the last of them, near 0.491, lies below the closing 0.5. A flat run
        // repeats the previous magnitude, the case in which the slope has to be 0.
        x.push_back(0.5 * (i + 0.3 * std::sin(i)) / 40.0);
        y.push_back(i % 7 == 0 ? y.back() : magnitude(random)); // some flat runs
    }
    x.push_back(0.5);
    y.push_back(magnitude(random));
    DyxVector px, py, envelope;
    for (size_t i = 0; i < x.size(); ++i) {
        px.push_back(x[i]);
        py.push_back(y[i]);
    }
    analyzerFor(60, 44100).interpolateEnvelope(px, py, envelope);
    const std::vector<Values> expected = morphtest::numpyArrays(
        "x, y = inputs\n"
        "outputs = [scipy.interpolate.PchipInterpolator(x, y)(np.linspace(0, 0.5, 4097))]\n",
        {x, y});
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_EQ(expected[0].size(), 4097u);
    ASSERT_EQ(envelope.size(), 4097u);
    for (size_t k = 0; k < 4097; ++k)
        ASSERT_NEAR(envelope[k], expected[0][k], 1e-12) << k;
}

TEST(MorphHarmonicPeaks, EnvelopeKeepsTheShapeOfTheBreakpoints)
{
    const DyxResponseAnalyzer a = analyzerFor(60, 44100);
    DyxVector rising;
    // The steep step from 0.2 to 2.0 next to a nearly flat stretch is where an ordinary cubic
    // spline would swing below or above its points.
    a.interpolateEnvelope(DyxVector{0.0, 0.05, 0.1, 0.3, 0.5}, DyxVector{0.1, 0.2, 2.0, 2.1, 5.0}, rising);
    for (size_t k = 1; k < rising.size(); ++k)
        ASSERT_GE(rising[k], rising[k - 1]) << k;

    DyxVector hill;
    a.interpolateEnvelope(DyxVector{0.0, 0.1, 0.2, 0.5}, DyxVector{1.0, 4.0, 0.5, 0.2}, hill);
    // The curve may touch the highest breakpoint but not rise past it.
    EXPECT_LE(*std::max_element(hill.begin(), hill.end()), 4.0);
    EXPECT_NEAR(hill[819], 4.0, 1e-3); // the breakpoint at 0.1 lies between bins 819 and 820

    DyxVector flat;
    a.interpolateEnvelope(DyxVector{0.0, 0.2, 0.4, 0.5}, DyxVector{1.0, 3.0, 3.0, 1.0}, flat);
    // The loop takes just the bins strictly between the two equal breakpoints: 0.2 × 8192 = 1638.4
    // starts it at 1639, and 0.4 × 8192 = 3276.8 ends it at 3275.
    for (size_t k = size_t(0.2 * 8192) + 1; k < size_t(0.4 * 8192); ++k)
        ASSERT_DOUBLE_EQ(flat[k], 3.0) << k;

    // Repeated and falling frequencies (close harmonics) merge and drop:
    // the larger magnitude of one frequency stays.
    DyxVector merged, clean;
    // Of the two points at 0.1 the magnitude 5 stays. The point at 0.08 lies behind them and is
    // dropped although its 9 is the largest, which leaves exactly the three points of the clean
    // call.
    a.interpolateEnvelope(DyxVector{0.0, 0.1, 0.1, 0.08, 0.5}, DyxVector{1.0, 2.0, 5.0, 9.0, 1.0}, merged);
    a.interpolateEnvelope(DyxVector{0.0, 0.1, 0.5}, DyxVector{1.0, 5.0, 1.0}, clean);
    EXPECT_EQ(merged, clean);
}

// ---------------------------------------------------------------------------

DyxFirDesigner designer()
{
    // Designs share the planner lock with the analyses, and the pointer must be set before a
    // design runs; the other fields keep their defaults.
    DyxFirDesigner d;
    d.plannerLock = &fftPlannerLock();
    return d;
}

// A smooth target: a tilt with a bump, between 0.05 and 2.
DyxVector smoothTarget()
{
    // One value for each bin from 0 to half the sample rate. The constant 0.05 keeps the target
    // above zero, so its reciprocal is finite in all bins.
    DyxVector t(4097);
    for (size_t k = 0; k < t.size(); ++k) {
        const double f = double(k) / 4096.0;
        t[k] = 0.05 + 1.5 / (1.0 + 8.0 * f) + 0.4 * std::exp(-std::pow((f - 0.3) / 0.05, 2.0));
    }
    return t;
}

TEST(MorphResponseFilters, ConstantTargetGivesOneTap)
{
    // The 1536-tap window has its centre between taps 767 and 768, so the centre tap is scaled by
    // slightly less than 1.
    const double hamming = 0.54 - 0.46 * std::cos(2.0 * kPi * 768.0 / 1535.0);
    EXPECT_NEAR(hamming, 0.99999904, 1e-8);
    for (const int32_t exponent : {1, -1}) {
        SCOPED_TRACE(exponent);
        DyxVector linear, minimum;
        designMinimumPhaseFir(designer(), DyxVector(4097, 2.5), linear, minimum, exponent);
        ASSERT_EQ(linear.size(), kTaps);
        ASSERT_EQ(minimum.size(), kTaps);
        // Exponent 1 gives a tap of about 2.5 and exponent -1 one of about 0.4. The linear-phase
        // filter holds it at tap 768, half the length; the minimum-phase filter moves the same
        // value to tap 0.
        const double tap = std::pow(2.5, exponent) * hamming;
        EXPECT_NEAR(linear[768], tap, 1e-12);
        EXPECT_NEAR(minimum[0], tap, 1e-12);
        for (size_t n = 1; n < kTaps; ++n)
            ASSERT_NEAR(minimum[n], 0.0, 1e-12) << n;
    }
}

TEST(MorphResponseFilters, ReciprocalAndMinimumPhase)
{
    const DyxVector target = smoothTarget();
    DyxVector linearUp, up, linearDown, down;
    designMinimumPhaseFir(designer(), target, linearUp, up, 1);
    designMinimumPhaseFir(designer(), target, linearDown, down, -1);
    for (double hz = 50.0; hz <= 15000.0; hz *= 1.05) {
        SCOPED_TRACE(hz);
        // The two filters are reciprocal, so their levels in dB cancel. The next two checks
        // compare each minimum-phase filter with its own linear-phase source, since the conversion
        // may change the phase but not the magnitude.
        EXPECT_NEAR(responseDb(up, hz, 44100) + responseDb(down, hz, 44100), 0.0, 0.5);
        EXPECT_NEAR(responseDb(up, hz, 44100), responseDb(linearUp, hz, 44100), 0.1);
        EXPECT_NEAR(responseDb(down, hz, 44100), responseDb(linearDown, hz, 44100), 0.1);
    }
    // The minimum-phase filter puts its energy first.
    for (const auto& [linear, minimum] : {std::pair{&linearUp, &up}, std::pair{&linearDown, &down}}) {
        double a = 0.0, b = 0.0;
        const double total = sumOfSquares(*linear, 0.0);
        for (size_t n = 0; n < kTaps; ++n) {
            a += (*minimum)[n] * (*minimum)[n];
            b += (*linear)[n] * (*linear)[n];
            // Among filters of equal magnitude the minimum-phase one has the largest running
            // energy at each tap. Both sums approach the same total, so the slack absorbs the
            // rounding near the end.
            ASSERT_GE(a, b - 1e-9 * total) << n;
        }
    }
}

TEST(MorphResponseFilters, ZeroTargetStaysFinite)
{
    DyxVector target = smoothTarget();
    // A gap of 200 bins at exactly 0. For exponent -1 its reciprocal would be infinite, and one
    // infinite bin would spoil all the taps after the transform back.
    std::fill(target.begin() + 1000, target.begin() + 1200, 0.0);
    for (const int32_t exponent : {1, -1}) {
        DyxVector linear, minimum;
        designMinimumPhaseFir(designer(), target, linear, minimum, exponent);
        EXPECT_TRUE(std::all_of(minimum.begin(), minimum.end(), [](double v) { return std::isfinite(v); }))
            << exponent;
    }
}

// ---------------------------------------------------------------------------

TEST(MorphAnalysisTone, EnvelopeFollowsTheSpectralTilt)
{
    // Root 57 (220 Hz), 20 partials falling 6 dB per octave over a faint
    // noise floor (as any recording has; without one the envelope falls to
    // the rounding level above the last partial), one second, made by numpy.
    // Bands of 0.02 semitones stay within one bin up to the 20th partial,
    // so the smoothing leaves the partials' levels as they are.
    const std::vector<Values> made = morphtest::numpyArrays(
        "t = np.arange(44100) / 44100.0\n"
        "k = np.arange(1, 21)[:, None]\n"
        "x = 0.25 * np.sum(k ** -1.0 * np.sin(2 * np.pi * 220.0 * k * t + 0.7 * k), axis=0)\n"
        "x += np.random.default_rng(1).normal(0, 1e-4, len(t))\n"
        "outputs = [x.astype(np.float32).astype(np.float64)]\n",
        {});
    ASSERT_EQ(made.size(), 1u);
    const std::vector<float> x(made[0].begin(), made[0].end());
    Outputs out;
    ASSERT_EQ(analyse(x, 57, 44100, out, 0.02), 0);
    std::vector<double> deviation;
    for (int k = 1; k <= 20; ++k)
        deviation.push_back(responseDb(out.envelope.data(), 220.0 * k, 44100) + 20.0 * std::log10(double(k)));
    // The filter's overall level is free, so the partials are compared with their mean and not
    // with 0 dB.
    const double mean = std::accumulate(deviation.begin(), deviation.end(), 0.0) / double(deviation.size());
    for (int k = 1; k <= 20; ++k)
        EXPECT_NEAR(deviation[size_t(k - 1)], mean, 1.0) << "partial " << k;
}

TEST(MorphAnalysisTone, ThreadsGiveTheSameFiltersAsOne)
{
    const int roots[] = {45, 57, 69, 81};
    std::vector<std::vector<float>> tones;
    for (int root : roots)
        tones.push_back(harmonicTone(midiNoteToHz(root), 10, 1.0 + root / 100.0, 44100, 12000));
    std::vector<Outputs> alone(4), together(4);
    for (size_t i = 0; i < 4; ++i)
        ASSERT_EQ(analyse(tones[i], roots[i], 44100, alone[i]), 0);
    // 99 is none of the results the entry gives in these tests, so a thread that stored nothing is
    // noticed. The vectors have their full size before the threads start, and so no element moves
    // under them.
    std::vector<int32_t> results(4, 99);
    std::vector<std::thread> threads;
    // i is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference and outlives the joins below.
    for (size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = analyse(tones[i], roots[i], 44100, together[i]); });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(roots[i]);
        EXPECT_EQ(results[i], 0);
        // Compared bit for bit: state shared between analyses could shift results by amounts a
        // tolerance would hide.
        EXPECT_EQ(together[i].inverse, alone[i].inverse);
        EXPECT_EQ(together[i].envelope, alone[i].envelope);
    }
}

} // namespace

// ---------------------------------------------------------------------------

namespace {

// Searches the process's memory map, a Linux interface. The slash and the dot in the name leave
// out the single-precision libfftw3f.so. If the map cannot be opened, the answer is false.
bool doublePrecisionFftMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/libfftw3.so") != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(MorphAnalysisLibrary, OpenedByTheFirstAnalysisNotByTheProcessStart)
{
    // A fresh process of this test alone: earlier tests in this process
    // have analysed already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code names the step that failed: 1 if the library was mapped before any analysis, 2
    // if the analysis failed or wrote nothing, 3 if the library was still not mapped afterwards.
    // _Exit ends the child at once, without running destructors or exit handlers.
    EXPECT_EXIT(
        {
            if (doublePrecisionFftMapped())
                std::_Exit(1);
            Outputs out;
            if (analyse(harmonicTone(261.6, 8, 1.0, 44100, 9000), 60, 44100, out) != 0 || out.untouched())
                std::_Exit(2);
            std::_Exit(doublePrecisionFftMapped() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

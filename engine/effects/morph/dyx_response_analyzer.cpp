/*
 * Derives a spectral envelope from one channel of samples and writes a pair of filters made from
 * it. DyxAnalyzeResponses checks its arguments, converts the samples and turns exceptions into a
 * return code, while analyze runs the steps in order and passes vectors between them. Smoothing
 * and peak picking take a full spectrum of fftSize entries; the envelope and target cover only its
 * first fftSize / 2 + 1 bins. Breakpoints travel as two parallel vectors, frequencies first, then
 * magnitudes. The steps read the analyzer's fields and never write them.
 */
#include "engine/effects/morph/dyx_response_analyzer.h"

#include "engine/effects/morph/dyx_fir_designer.h"
#include "engine/effects/morph/dyx_spectrogram.h"
#include "engine/effects/morph/dyx_vector_kernels.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace {

constexpr double kLog2e = 1.4426950408889634;

// No list of the analysis (band edges, harmonic bands) grows past this: a
// band width or a rate that would need more is refused instead of
// exhausting memory.
constexpr double kDyxListLimit = double(1 << 20);

// The half spectrum followed by its entries n/2 - 1 down to 1.
DyxVector mirrored(const DyxVector& half, size_t n)
{
    DyxVector full(n);
    const size_t bins = n / 2 + 1;
    std::copy(half.begin(), half.begin() + bins, full.begin());
    for (size_t k = bins; k < n; ++k)
        full[k] = half[n - k];
    return full;
}

// Breakpoints with strictly rising frequencies: one frequency keeps its
// largest magnitude, a frequency below the one before is dropped.
void strictlyRising(const DyxVector& x, const DyxVector& y, DyxVector& xs, DyxVector& ys)
{
    for (size_t i = 0; i < x.size(); ++i) {
        if (!xs.empty() && x[i] == xs.back()) {
            if (y[i] > ys[ys.size() - 1])
                ys[ys.size() - 1] = y[i];
        } else if (xs.empty() || x[i] > xs.back()) {
            xs.push_back(x[i]);
            ys.push_back(y[i]);
        }
    }
}

double signOf(double v) { return v > 0.0 ? 1.0 : (v == 0.0 ? 0.0 : -1.0); }

// The one-sided three-point derivative at an end of the PCHIP.
double endSlope(double h0, double h1, double del0, double del1)
{
    double d = ((2.0 * h0 + h1) * del0 - h0 * del1) / (h0 + h1);
    // A slope against the first secant becomes 0, and where the data turns it is held to three
    // times that secant, so the curve does not overshoot. With unit intervals, secants 1 and 4
    // give -0.5 and so 0; secants 1 and -4 give 3.5 and so 3.
    if (signOf(d) != signOf(del0))
        d = 0.0;
    else if (signOf(del0) != signOf(del1) && std::fabs(d) > std::fabs(3.0 * del0))
        d = 3.0 * del0;
    return d;
}

void writeIdentity(float* taps)
{
    std::fill(taps, taps + kDyxFilterTaps, 0.0f);
    taps[0] = 1.0f;
}

} // namespace

uint32_t DyxResponseAnalyzer::prepareSignal(const DyxVector& signal, DyxVector& out) const
{
    if (signal.empty() || !out.empty())
        throw std::invalid_argument("signal preparation arguments");
    const double f0 = midiNoteToHz(rootNote);
    // Rounded half away from zero; compared in double first so that a
    // window beyond 32 bits still ends at fftSize.
    const double periods = std::round(1.0 / f0 * double(periodsPerWindow) * double(sampleRate));
    // At 44100 Hz with 32 periods, an f0 of 441 Hz gives 3200 samples, while 100 Hz would need
    // 14112 and is held to 8192.
    const uint32_t window = periods >= double(fftSize) ? fftSize : uint32_t(periods);
    out = signal;
    if (signal.size() < window) {
        out.resize(window, 0.0);
        DyxTaperState taper = analysisTaper(window);
        taperedCosineWindow(out.begin(), out.end(), out.data(), taper);
    }
    return window;
}

void DyxResponseAnalyzer::normalizeEnvelope(const DyxVector& smoothed, const DyxVector& envelope,
                                            double meanPower, DyxVector& target) const
{
    const double largest = *std::max_element(envelope.begin(), envelope.end());
    const double floor = largest * 1e-12;
    DyxVector floored(envelope.size());
    for (size_t k = 0; k < envelope.size(); ++k)
        floored[k] = envelope[k] > floor ? envelope[k] : floor;
    const DyxVector ratio = mirrored(smoothed.divide(floored), fftSize);
    // This g gives smoothed / target a mean square equal to meanPower: a mean squared ratio of 4
    // and a meanPower of 1 give g = 2. The caller must rule out a meanPower of 0 first, as analyze
    // does.
    const double g = std::sqrt(sumOfSquares(ratio, 0.0) / double(fftSize) / meanPower);
    target = floored.scale(g);
}

bool DyxResponseAnalyzer::analyze(const DyxVector& signal, DyxVector& smoothed, DyxVector& target,
                                  QV::GP::CriticalSection& plannerLock) const
{
    if (signal.empty())
        throw std::invalid_argument("empty signal");
    // Samples that are not finite numbers (a damaged file) have no
    // envelope; the morph effect must never see a filter made from them.
    if (!std::all_of(signal.begin(), signal.end(), [](double v) { return std::isfinite(v); }))
        throw std::domain_error("samples are not finite");
    DyxVector x;
    const uint32_t window = prepareSignal(signal, x);

    DyxVector average;
    {
        DyxSpectrogram spectrogram(x, window, fftSize, plannerLock);
        spectrogram.gateFrames(gateRatio);
        spectrogram.meanMagnitude(average);
    }
    DyxVector full = mirrored(average, fftSize);
    // Taken before smoothing, which replaces full in place; normalizeEnvelope needs the power of
    // the unsmoothed average.
    const double meanPower = sumOfSquares(full, 0.0) / double(fftSize);

    smoothSemitoneBands(*this, full);
    std::vector<DyxVector> breakpoints;
    pickHarmonicPeaks(*this, full, breakpoints);
    DyxVector envelope;
    interpolateEnvelope(breakpoints[0], breakpoints[1], envelope);

    const size_t bins = size_t(fftSize) / 2 + 1;
    smoothed = full.slice(0, bins);
    // The blend weight is 1: the envelope itself, up to rounding.
    const double weight = std::pow(1.0, 4.0);
    const DyxVector blended = envelope.subtract(smoothed).scale(weight).add(smoothed);

    const double largest = *std::max_element(blended.begin(), blended.end());
    // A zero envelope or power would make normalizeEnvelope divide by zero, so the caller is told
    // to fall back on the identity filter.
    if (largest == 0.0 || meanPower == 0.0) {
        target.clear();
        return false;
    }
    normalizeEnvelope(smoothed, blended, meanPower, target);
    return true;
}

DyxVector semitoneBandEdges(const DyxResponseAnalyzer& a)
{
    const double n = double(a.fftSize);
    const double sr = double(a.sampleRate);
    const double step = a.bandStepSemitones;
    // Works out to sr / n, the spacing of the bins, so bottom is the pitch of bin 1; the longer
    // expression for top is likewise the pitch of bin n / 2 - 1.
    const double binWidth = (1.0 - 1.0 / n) * sr * (1.0 / (n - 1.0));
    const double bottom = std::log(binWidth / 440.0) * kLog2e * 12.0 + 69.0;
    const double top =
        std::log((n * (1.0 / 880.0) - 1.0 / 440.0) * (1.0 / (n - 1.0)) * (1.0 - 1.0 / n) * sr) * kLog2e * 12.0 + 69.0;
    // The negated test also refuses a NaN step. With fftSize 8192 the range is about 144
    // semitones, so a step of 0.0001 would need some 1.44 million edges and throws.
    if (!(step > 0.0) || (top - bottom) / step > kDyxListLimit)
        throw std::length_error("semitone band width too small");

    std::vector<double> pitches;
    for (double p = top; p > bottom; p -= step)
        pitches.push_back(p);
    const double delta = sr / n;
    DyxVector edges(pitches.size());
    // The pitches were collected from the top down; reading them backwards gives rising edges. At
    // low bins a semitone is narrower than one bin, so neighbouring edges can be equal.
    for (size_t j = 0; j < pitches.size(); ++j)
        edges[j] = std::floor(midiNoteToHz(pitches[pitches.size() - 1 - j]) / delta + 1.0);
    return edges;
}

void smoothSemitoneBands(const DyxResponseAnalyzer& a, DyxVector& f)
{
    const DyxVector edges = semitoneBandEdges(a);
    const DyxVector power = f.multiply(f);
    // Bins outside the bands start with their own power. Means are summed from power and not from
    // out, so the ramps already written never leak into a later mean.
    DyxVector out = power;
    uint32_t previousWidth = 0;
    double previousMean = 0.0;
    for (size_t j = 1; j < edges.size(); ++j) {
        const auto lo = uint32_t(edges[j - 1]);
        const auto hi = uint32_t(edges[j]);
        const uint32_t width = hi - lo;
        if (width != 0) {
            if (hi > power.size() || hi < lo)
                throw std::length_error("semitone band beyond the spectrum");
            double sum = 0.0;
            for (uint32_t k = lo; k < hi; ++k)
                sum += power[k];
            const double mean = sum / double(width);
            std::fill(out.begin() + lo, out.begin() + hi, mean);
            // The ramp has c points on each side of lo. After a band of width 4, c is 2 and the
            // ramp covers lo - 2 to lo + 1; for the first band, or after an empty one, c is 0 and
            // the level simply steps. Since c never exceeds the previous width, start cannot fall
            // before the previous band.
            const uint32_t c = (previousWidth + 1) / 2;
            const DyxVector ramp = linspace(previousMean, mean, size_t(2) * c);
            const size_t start = lo - c;
            const size_t count = std::min(ramp.size(), out.size() - start);
            std::copy(ramp.begin(), ramp.begin() + count, out.begin() + start);
            previousMean = mean;
        }
        previousWidth = width;
    }
    f.resize(out.size());
    sqrtElements(out.begin(), out.end(), f.data());
}

void DyxResponseAnalyzer::harmonicBands(std::vector<DyxVector>& bands) const
{
    const uint32_t half = sampleRate / 2;
    const double f0 = midiNoteToHz(rootNote);
    DyxVector lower, centre, upper;
    if (!(f0 >= 0.0001) || f0 > double(sampleRate) || f0 >= double(half)) {
        // No harmonic below half the rate: one band over the whole range.
        lower.push_back(0.0);
        centre.push_back(double(sampleRate / 4));
        upper.push_back(double(half));
    } else {
        if (double(half) / f0 > kDyxListLimit)
            throw std::length_error("too many harmonic bands");
        // Each frequency is k times f0, not a running sum, so rounding errors do not build up. For
        // f0 = 100 and a rate of 1000 the centres are 100, 200, 300 and 400, and the end
        // corrections below stretch the outer bands to 0 and 500.
        for (double k = 1.0, x = f0; x < double(half); x = ++k * f0) {
            centre.push_back(x);
            upper.push_back(x + f0 / 2.0);
            lower.push_back(std::max(0.0, x - f0 / 2.0));
        }
        lower[0] = 0.0;
        upper[upper.size() - 1] = double(half);
    }
    bands.push_back(std::move(lower));
    bands.push_back(std::move(centre));
    bands.push_back(std::move(upper));
}

void pickHarmonicPeaks(const DyxResponseAnalyzer& a, const DyxVector& f, std::vector<DyxVector>& breakpoints)
{
    std::vector<DyxVector> bands;
    a.harmonicBands(bands);
    const double n = double(a.fftSize);
    const double sr = double(a.sampleRate);
    for (DyxVector& edges : bands)
        for (double& v : edges)
            v = std::floor(v / sr * n);
    DyxVector& lower = bands[0];
    const DyxVector& upper = bands[2];
    // Neighbouring bands share an edge, so each must start one bin past the previous one or that
    // bin would be searched twice. Bands narrower than a bin can end up with hi below lo; they
    // take lo as their peak, which may repeat a frequency that interpolateEnvelope later merges.
    for (size_t i = 0; i + 1 < lower.size(); ++i)
        lower[i + 1] = upper[i] + 1.0;

    DyxVector frequencies, magnitudes;
    for (size_t i = 0; i < lower.size(); ++i) {
        const auto lo = uint32_t(lower[i]);
        const auto hi = uint32_t(upper[i]);
        uint32_t best = 0;
        if (hi >= lo) {
            if (hi >= f.size())
                throw std::length_error("harmonic band beyond the spectrum");
            const size_t length = size_t(hi) - lo + 1;
            DyxVector segment(length);
            DyxWindowState hann{0, length};
            // The window favours peaks near the band's middle over energy at its edges. It only
            // decides the position: the magnitude is read from f unweighted. Ties keep the lower
            // bin.
            hannWindow(f.begin() + lo, f.begin() + lo + length, segment.data(), hann);
            for (uint32_t m = 1; m < length; ++m)
                if (segment[m] > segment[best])
                    best = m;
        }
        const uint32_t peak = lo + best;
        frequencies.push_back(double(peak));
        magnitudes.push_back(f[peak]);
    }
    for (double& v : frequencies)
        v /= n;
    // The interpolation grid runs from 0 to 0.5, so missing ends are added at 0.33 of the nearest
    // magnitude. This leaves at least two breakpoints even from a single peak.
    if (frequencies.front() != 0.0) {
        frequencies.push_front(0.0);
        magnitudes.push_front(0.33 * magnitudes.front());
    }
    if (frequencies.back() != 0.5) {
        frequencies.push_back(0.5);
        magnitudes.push_back(0.33 * magnitudes.back());
    }
    breakpoints.push_back(std::move(frequencies));
    breakpoints.push_back(std::move(magnitudes));
}

void pchipSlopes(const DyxResponseAnalyzer&, const DyxVector& x, const DyxVector& y, const DyxVector& del,
                 DyxVector& out)
{
    const size_t n = y.size();
    DyxVector d(n, 0.0);
    if (n == 2) {
        d[0] = del[0];
        d[1] = del[0];
        out = std::move(d);
        return;
    }
    const DyxVector h = x.diff();
    for (size_t k = 0; k + 2 < n; ++k) {
        // The slope stays 0 where the secants change sign or one is flat, so a peak remains a
        // peak. Otherwise it is a weighted harmonic mean: with unit intervals, secants 1 and 3
        // give 1 / (0.5 / 3 + 0.5) = 1.5.
        if (signOf(del[k]) * signOf(del[k + 1]) > 0.0) {
            const double hs = h[k] + h[k + 1];
            const double w1 = (h[k] + hs) / (3.0 * hs);
            const double w2 = (hs + h[k + 1]) / (3.0 * hs);
            const double dmax = std::max(std::fabs(del[k]), std::fabs(del[k + 1]));
            const double dmin = std::min(std::fabs(del[k]), std::fabs(del[k + 1]));
            d[k + 1] = dmin / (w1 * del[k] / dmax + w2 * del[k + 1] / dmax);
        }
    }
    d[0] = endSlope(h[0], h[1], del[0], del[1]);
    d[n - 1] = endSlope(h[n - 2], h[n - 3], del[n - 2], del[n - 3]);
    out = std::move(d);
}

void DyxResponseAnalyzer::interpolateEnvelope(const DyxVector& xIn, const DyxVector& yIn, DyxVector& out) const
{
    DyxVector x, y;
    strictlyRising(xIn, yIn, x, y);
    if (x.size() < 2)
        throw std::invalid_argument("an envelope needs two breakpoints");
    const size_t n = x.size();
    const DyxVector q = linspace(0.0, 0.5, size_t(fftSize) / 2 + 1);
    const DyxVector h = x.diff();
    const DyxVector del = y.diff().divide(h);

    std::vector<size_t> interval(q.size(), 0);
    // Both q and x rise, so one pass assigns the points to their intervals. A point equal to an
    // inner breakpoint belongs to the interval on its left.
    size_t next = 0;
    for (size_t j = 0; j + 1 < n; ++j)
        for (; next < q.size() && q[next] <= x[j + 1]; ++next)
            interval[next] = j;

    DyxVector d;
    pchipSlopes(*this, x, y, del, d);
    DyxVector c(n - 1), b(n - 1);
    for (size_t j = 0; j + 1 < n; ++j) {
        // These coefficients make the cubic meet the values y and slopes d at both ends of the
        // interval, with s measured from its left end.
        c[j] = (3.0 * del[j] - 2.0 * d[j] - d[j + 1]) / h[j];
        b[j] = (d[j] - 2.0 * del[j] + d[j + 1]) / std::pow(h[j], 2.0);
    }
    out.resize(q.size());
    for (size_t i = 0; i < q.size(); ++i) {
        const size_t j = interval[i];
        const double s = q[i] - x[j];
        out[i] = y[j] + s * (d[j] + s * (c[j] + s * b[j]));
    }
}

int32_t DyxAnalyzeResponses(const float* samples, int32_t frames, int32_t rootNote, uint32_t sampleRate,
                            float* inverse, float* envelope, QV::GP::CriticalSection* plannerLock,
                            double bandWidth)
{
    if (frames <= 0 || samples == nullptr || inverse == nullptr || envelope == nullptr || sampleRate == 0 ||
        plannerLock == nullptr || !(bandWidth > 0.0))
        return -2;
    try {
        DyxVector signal;
        toDoubleVector(samples, size_t(frames), signal);
        DyxResponseAnalyzer analyzer;
        analyzer.bandStepSemitones = bandWidth;
        analyzer.rootNote = uint8_t(rootNote);
        analyzer.sampleRate = sampleRate;

        DyxVector smoothed, target;
        if (!analyzer.analyze(signal, smoothed, target, *plannerLock)) {
            writeIdentity(inverse);
            writeIdentity(envelope);
            return 0;
        }
        // The default firLength must match kDyxFilterTaps, because the copy loops below read that
        // many taps from each result.
        DyxFirDesigner designer;
        designer.plannerLock = plannerLock;
        DyxVector linearPhase, inverseTaps, envelopeTaps;
        designMinimumPhaseFir(designer, target, linearPhase, inverseTaps, -1);
        designMinimumPhaseFir(designer, target, linearPhase, envelopeTaps, 1);
        // Both designs are finished before the first write, so a failure in either leaves the
        // caller's arrays untouched.
        for (uint32_t i = 0; i < kDyxFilterTaps; ++i)
            inverse[i] = float(inverseTaps[i]);
        for (uint32_t i = 0; i < kDyxFilterTaps; ++i)
            envelope[i] = float(envelopeTaps[i]);
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

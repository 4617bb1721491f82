// The engine's pitch-mark detector (pitch_marks.h): periods from the
// autocorrelation of the signal, computed through FFTW, and marks one local
// period apart at the signal's peaks.

#include "pitch_marks.h"

#include "engine/effects/fft_planner_lock.h"
#include "varave/gp/critical_section.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <complex>

namespace {

// Lags a period may span: 0.5 ms (2 kHz) to 40 ms (25 Hz).
constexpr double kShortestPeriodSeconds = 0.0005;
constexpr double kLongestPeriodSeconds = 0.04;
// A peak of the normalised autocorrelation below this is no period.
constexpr double kVoicedPeak = 0.3;
// The first peak this close to the highest is the period (its multiples
// peak nearly as high).
constexpr double kFirstPeakShare = 0.85;
// The pre-analysis' blocks are at most this long.
constexpr int32_t kEstimateWindow = 4096;

int32_t shortestPeriod(int32_t rate) { return std::max(2, int32_t(rate * kShortestPeriodSeconds + 0.5)); }
int32_t longestPeriod(int32_t rate) { return std::max(3, int32_t(rate * kLongestPeriodSeconds + 0.5)); }

// The autocorrelation of windows of up to `window` frames at lags 0 ..
// maxLag, by the transform of the zero-padded window (long enough for the
// lags not to wrap) and back. Plans are made and destroyed under the
// process-wide planner lock; the transforms run on the object's buffers.
class AutocorrelationFft {
public:
    AutocorrelationFft(int32_t window, int32_t maxLag) : window_(window), maxLag_(maxLag)
    {
        size_ = 1;
        while (size_ < window + maxLag + 1)
            size_ *= 2;
        time_.assign(size_t(size_), 0.0f);
        spectrum_.assign(size_t(size_ / 2 + 1), {});
        auto* spectrum = reinterpret_cast<fftwf_complex*>(spectrum_.data());
        QV::GP::ScopedCriticalSection held(fftPlannerLock());
        forward_ = fftwf_plan_dft_r2c_1d(size_, time_.data(), spectrum, FFTW_ESTIMATE);
        backward_ = fftwf_plan_dft_c2r_1d(size_, spectrum, time_.data(), FFTW_ESTIMATE);
    }
    ~AutocorrelationFft()
    {
        QV::GP::ScopedCriticalSection held(fftPlannerLock());
        for (fftwf_plan p : {forward_, backward_})
            if (p)
                fftwf_destroy_plan(p);
    }
    AutocorrelationFft(const AutocorrelationFft&) = delete;
    AutocorrelationFft& operator=(const AutocorrelationFft&) = delete;

    bool ready() const noexcept { return forward_ && backward_; }
    int32_t maxLag() const noexcept { return maxLag_; }

    // Adds the autocorrelation of `count` frames (at most the window) at
    // lags 0 .. maxLag to `sum` and the number of products each lag summed
    // to `products` (maxLag + 1 values each).
    void accumulate(const float* frames, int32_t count, std::vector<double>& sum, std::vector<double>& products)
    {
        count = std::min(count, window_);
        std::fill(time_.begin(), time_.end(), 0.0f);
        std::copy(frames, frames + std::max(count, 0), time_.begin());
        fftwf_execute(forward_);
        for (std::complex<float>& c : spectrum_)
            c = std::norm(c);
        fftwf_execute(backward_);
        const double scale = 1.0 / double(size_);
        for (int32_t lag = 0; lag <= maxLag_; ++lag) {
            sum[size_t(lag)] += double(time_[size_t(lag)]) * scale;
            products[size_t(lag)] += double(std::max(count - lag, 0));
        }
    }

private:
    int32_t window_;
    int32_t maxLag_;
    int32_t size_ = 1;
    std::vector<float> time_;
    std::vector<std::complex<float>> spectrum_;
    fftwf_plan forward_ = nullptr;
    fftwf_plan backward_ = nullptr;
};

// The autocorrelation sums of a stretch of signal, per lag, with the number
// of products in each.
struct LagSums {
    void clear(int32_t maxLag)
    {
        sum.assign(size_t(maxLag + 1), 0.0);
        products.assign(size_t(maxLag + 1), 0.0);
    }
    std::vector<double> sum, products;
};

// The period the sums show between `shortest` and the last lag but one, or
// 0. Each lag's sum is taken per product, so that longer lags are not
// weighed down by their fewer products and the peaks sit on the period.
int32_t periodOf(const LagSums& sums, int32_t shortest)
{
    std::vector<double> r(sums.sum.size(), 0.0);
    for (size_t lag = 0; lag < r.size(); ++lag)
        r[lag] = sums.products[lag] > 0.0 ? sums.sum[lag] / sums.products[lag] : 0.0;
    const int32_t last = int32_t(r.size()) - 2;
    if (r.empty() || r[0] <= 1e-12 || shortest > last)
        return 0;
    auto peak = [&](int32_t lag) {
        return r[size_t(lag)] > r[size_t(lag - 1)] && r[size_t(lag)] >= r[size_t(lag + 1)];
    };
    double highest = 0.0;
    for (int32_t lag = shortest; lag <= last; ++lag)
        if (peak(lag))
            highest = std::max(highest, r[size_t(lag)] / r[0]);
    if (highest < kVoicedPeak)
        return 0;
    for (int32_t lag = shortest; lag <= last; ++lag)
        if (peak(lag) && r[size_t(lag)] / r[0] >= kFirstPeakShare * highest)
            return lag;
    return 0;
}

class AutocorrelationPitchMarks final : public BPitchMarkDetector {
public:
    void beginPeriodEstimate(int32_t sampleRate) override
    {
        rate_ = std::max(sampleRate, 1);
        const int32_t maxLag = std::min(longestPeriod(rate_), kEstimateWindow - 2) + 1;
        estimate_ = std::make_unique<AutocorrelationFft>(kEstimateWindow, maxLag);
        estimateSums_.clear(maxLag);
    }
    void feedPeriodEstimate(const float* frames, int32_t count) override
    {
        if (!estimate_ || !estimate_->ready())
            return;
        for (int32_t at = 0; at < count; at += kEstimateWindow)
            estimate_->accumulate(frames + at, std::min(kEstimateWindow, count - at), estimateSums_.sum,
                                  estimateSums_.products);
    }
    int32_t periodEstimate() override
    {
        const int32_t period = estimate_ && estimate_->ready() ? periodOf(estimateSums_, shortestPeriod(rate_)) : 0;
        estimate_.reset();
        return period;
    }

    bool beginMarks(int32_t sampleRate, int32_t blockSize, int32_t room) override
    {
        if (sampleRate <= 0 || blockSize < 4)
            return false;
        rate_ = sampleRate;
        block_ = blockSize;
        signal_.clear();
        marks_.clear();
        marks_.reserve(size_t(std::max(room, 0)));
        return true;
    }
    void feedMarks(const float* frames, int32_t count) override
    {
        if (count > 0)
            signal_.insert(signal_.end(), frames, frames + count);
    }
    void finishMarks() override;
    const std::vector<BPitchMark>& marks() const override { return marks_; }

private:
    // The first frame of the largest value in [from, to).
    int64_t peakIn(int64_t from, int64_t to) const
    {
        return std::max_element(signal_.begin() + from, signal_.begin() + to) - signal_.begin();
    }

    int32_t rate_ = 44100;
    int32_t block_ = 512;
    std::unique_ptr<AutocorrelationFft> estimate_;
    LagSums estimateSums_;
    std::vector<float> signal_;
    std::vector<BPitchMark> marks_;
};

void AutocorrelationPitchMarks::finishMarks()
{
    marks_.clear();
    const int64_t length = int64_t(signal_.size());
    if (length == 0)
        return;
    // A block's period is read over two blocks from its start (the last two
    // for the blocks at the end), at lags up to a quarter past one block.
    const int32_t window = 2 * block_;
    const int32_t maxLag = std::min(block_ + block_ / 4, longestPeriod(rate_)) + 1;
    AutocorrelationFft correlation(window, maxLag);
    if (!correlation.ready())
        return;
    const int32_t shortest = shortestPeriod(rate_);
    std::vector<int32_t> blockPeriods(size_t((length + block_ - 1) / block_), -1);
    LagSums sums;
    int32_t last = std::clamp(rate_ / 100, shortest, block_);
    auto spacingAt = [&](int64_t frame) {
        int32_t& period = blockPeriods[size_t(frame / block_)];
        if (period < 0) {
            // The window keeps its length at the end of the signal.
            const int64_t first = std::max<int64_t>(std::min<int64_t>(frame / block_ * block_, length - window), 0);
            sums.clear(maxLag);
            correlation.accumulate(signal_.data() + first, int32_t(std::min<int64_t>(window, length - first)),
                                   sums.sum, sums.products);
            period = periodOf(sums, shortest);
        }
        if (period > 0)
            last = period;
        return last;
    };

    int64_t p = peakIn(0, std::min<int64_t>(spacingAt(0), length));
    marks_.push_back({p, signal_[size_t(p)]});
    for (;;) {
        const int32_t period = spacingAt(p);
        const int64_t centre = p + period;
        if (centre >= length)
            break;
        const int64_t from = std::max(p + 1, centre - period / 4);
        const int64_t to = std::min(length, centre + period / 4 + 1);
        p = peakIn(from, to);
        marks_.push_back({p, signal_[size_t(p)]});
    }
}

std::atomic<BPitchMarkDetectorFactory> gDetectorFactory{nullptr};

} // namespace

std::unique_ptr<BPitchMarkDetector> makeAutocorrelationPitchMarkDetector()
{
    return std::make_unique<AutocorrelationPitchMarks>();
}

std::unique_ptr<BPitchMarkDetector> makePitchMarkDetector()
{
    const BPitchMarkDetectorFactory factory = gDetectorFactory.load(std::memory_order_acquire);
    return factory ? factory() : makeAutocorrelationPitchMarkDetector();
}

void setPitchMarkDetectorFactory(BPitchMarkDetectorFactory factory) noexcept
{
    gDetectorFactory.store(factory, std::memory_order_release);
}

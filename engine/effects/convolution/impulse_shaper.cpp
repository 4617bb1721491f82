/*
 * Turns a stored impulse into the one to be played. process() has resample() bring the source to
 * the target rate, then filters, scales and shortens an early and a late part, and finally
 * reverses, applies a decibel envelope and restores the energy as set. Changed settings shape the
 * result only at the next process(). The resampled copy is kept until the impulse or target rate
 * changes, and each run starts from it, so repeated runs do not pile up.
 */
#include "engine/effects/convolution/impulse_shaper.h"

#include "varave/abcore/sample_rate_converter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace QV::DSP {

namespace {

// One RBJ second-order section, run over a whole channel part in double.
void runSection(float* samples, int64_t count, double frequency, double rate, bool high) noexcept
{
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    const double alpha = std::sin(w) / std::numbers::sqrt2; // Q = 1 / sqrt(2)
    const double c = std::cos(w);
    double b0 = high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
    double b1 = high ? -(1.0 + c) : 1.0 - c;
    double b2 = b0;
    const double a0 = 1.0 + alpha;
    const double a1 = -2.0 * c / a0;
    const double a2 = (1.0 - alpha) / a0;
    b0 /= a0;
    b1 /= a0;
    b2 /= a0;
    // The filter starts from silence on each call, so nothing of the early part rings on into the
    // late one.
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (int64_t i = 0; i < count; ++i) {
        const double x = samples[i];
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[i] = float(y);
    }
}

double energyOf(const std::vector<std::vector<float>>& channels) noexcept
{
    double e = 0.0;
    for (const auto& channel : channels)
        for (float v : channel)
            e += double(v) * v;
    return e;
}

} // namespace

bool ImpulseShaper::initialise(int32_t rate, int32_t channels, int32_t)
{
    if (rate <= 0 || channels < 1 || channels > 16)
        return false;
    rate_ = rate;
    channels_ = channels;
    targetRate_ = rate;
    return true;
}

// Copies the samples, so the caller's arrays are not needed afterwards. A source rate that is
// zero, negative or NaN falls back to rate_, and the emptied resampled_ makes the next process()
// convert afresh.
void ImpulseShaper::setImpulse(const float* const* channels, int64_t frames, int32_t channelCount,
                               double sourceRate)
{
    sourceRate_ = sourceRate > 0.0 ? sourceRate : double(rate_);
    source_.assign(size_t(std::clamp(channelCount, 0, 16)), {});
    for (size_t c = 0; c < source_.size(); ++c)
        source_[c].assign(channels[c], channels[c] + std::max<int64_t>(frames, 0));
    resampled_.clear();
    result_.clear();
}

void ImpulseShaper::setParameter(int32_t id, double value) noexcept
{
    switch (id) {
    // Stored as given; process() takes a negative value as a request for the default split.
    case kSplitPoint: split_ = float(value); break;
    case kAutoGain: autoGain_ = value != 0.0; break;
    case kReverse: reverse_ = value != 0.0; break;
    case kTargetRate: targetRate_ = value > 0.0 ? value : double(rate_); break;
    default: break;
    }
}

double ImpulseShaper::parameter(int32_t id) const noexcept
{
    switch (id) {
    // Reports the split process() last used, so a newly set value does not show until process()
    // has run on a non-empty impulse.
    case kSplitPoint: return splitInForce_;
    case kAutoGain: return autoGain_ ? 1.0 : 0.0;
    case kReverse: return reverse_ ? 1.0 : 0.0;
    case kTargetRate: return targetRate_;
    default: return 0.0;
    }
}

// The ratio is the share of the part that is kept. Gain is a linear factor and is not clamped;
// non-finite values leave the part whole or at unity gain.
void ImpulseShaper::setPartLength(Part part, float ratio, float gain) noexcept
{
    parts_[part].ratio = std::isfinite(ratio) ? std::clamp(ratio, 0.0f, 1.0f) : 1.0f;
    parts_[part].gain = std::isfinite(gain) ? gain : 1.0f;
}

// A frequency of 0, also stored for non-finite input, makes process() skip the filter.
void ImpulseShaper::setPartFilter(Part part, FilterKind kind, float frequency) noexcept
{
    (kind == lowPass ? parts_[part].lowPass : parts_[part].highPass) = std::isfinite(frequency) ? frequency : 0.0f;
}

// Spare entries repeat the last given point, so its level holds to the end: with 3 points, entries
// from index 3 on copy index 2. Times are fractions of the finished impulse, levels are decibels.
// Without points the envelope is off and the arrays are not read.
void ImpulseShaper::setEnvelope(const float* times, const float* levels, int32_t points)
{
    envelopeOn_ = points > 0;
    for (int32_t i = 0; i < kEnvelopePoints; ++i) {
        const int32_t at = std::min(i, std::max(points - 1, 0));
        envelopeTimes_[i] = points > 0 && std::isfinite(times[at]) ? std::clamp(times[at], 0.0f, 1.0f) : 0.0f;
        envelopeLevels_[i] = points > 0 && std::isfinite(levels[at]) ? levels[at] : 0.0f;
    }
}

void ImpulseShaper::resample()
{
    resampledRate_ = targetRate_;
    const int64_t frames = source_.empty() ? 0 : int64_t(source_[0].size());
    if (frames == 0 || std::fabs(sourceRate_ - targetRate_) < 1e-6) {
        resampled_ = source_;
        return;
    }
    QV::AB::SampleRateConverter converter;
    const auto channels = uint32_t(source_.size());
    if (!converter.setup(float(sourceRate_), float(targetRate_), channels, 2)) {
        resampled_ = source_;
        // Differs from targetRate_, so the next process() tries the conversion again.
        resampledRate_ = sourceRate_;
        return;
    }
    // Rounded up so the end is not cut: 1000 frames from 44100 to 48000 make 1088.4, hence 1089.
    const int64_t wanted = int64_t(std::ceil(double(frames) * targetRate_ / sourceRate_));
    resampled_.assign(source_.size(), std::vector<float>(size_t(wanted), 0.0f));
    // In pieces, so that the converter's 32-bit counts never overflow; the
    // source is followed by silence until every output is made.
    constexpr int64_t kPiece = 65536;
    std::vector<const float*> in(channels);
    std::vector<float*> out(channels);
    std::vector<float> zeros(size_t(kPiece), 0.0f);
    int64_t read = 0, made = 0;
    // A converter that stops yielding leaves the rest silent.
    while (made < wanted && read < frames + 4 * kPiece + wanted) {
        // For 100000 frames the feeds are 65536 and 34464, then pieces of 65536 zeros while output
        // is still wanted.
        const int64_t n = std::min(kPiece, frames - std::min(read, frames));
        const int64_t feed = n > 0 ? n : kPiece;
        for (uint32_t c = 0; c < channels; ++c)
            in[c] = n > 0 ? source_[c].data() + read : zeros.data();
        const int64_t yield = std::min<int64_t>(converter.outputCount(uint32_t(feed)), wanted - made);
        for (uint32_t c = 0; c < channels; ++c)
            out[c] = resampled_[c].data() + made;
        if (yield > 0)
            converter.process(in.data(), uint32_t(feed), out.data(), uint32_t(yield), channels);
        else
            converter.skip(uint32_t(feed), 0);
        read += feed;
        made += yield;
    }
}

void ImpulseShaper::process()
{
    if (resampled_.empty() || resampledRate_ != targetRate_)
        resample();
    result_ = resampled_;
    const int64_t frames = resultFrames();
    if (frames == 0)
        return;
    const double rate = targetRate_;
    // Measured after resampling but before shaping, so auto gain makes up for filters, part gains,
    // shortening and envelope, not for the rate conversion.
    const double before = energyOf(result_);

    splitInForce_ = split_ >= 0.0f ? split_ : kDefaultSplitMs;
    // 80 ms at 48000 gives frame 3840. An impulse shorter than the split is all early part, and
    // the late part is skipped.
    const int64_t split = std::clamp<int64_t>(int64_t(double(splitInForce_) * 0.001 * rate), 0, frames);
    const int64_t starts[2] = {0, split};
    const int64_t lengths[2] = {split, frames - split};
    int64_t end = frames;
    for (auto& channel : result_) {
        for (int32_t p = 0; p < 2; ++p) {
            const PartSettings& s = parts_[p];
            float* part = channel.data() + starts[p];
            const int64_t length = lengths[p];
            if (length <= 0)
                continue;
            // A low pass at or above this limit is skipped: 19845 at a rate of 44100, 20000 at
            // 48000.
            const double top = std::min(20000.0, 0.45 * rate);
            if (s.lowPass > 0.0f && s.lowPass < top)
                runSection(part, length, s.lowPass, rate, false);
            if (s.highPass > 20.0f && s.highPass < 0.45 * rate)
                runSection(part, length, s.highPass, rate, true);
            // Shortened to ratio x length, the last fifth of what stays fading
            // out on a raised cosine. A part kept whole is not faded: the
            // early part runs on into the late one, and the tail ends as the
            // file does.
            const auto kept = int64_t(double(s.ratio) * double(length));
            // With length 1000 and ratio 0.5, kept is 500 and fade 100: full gain up to sample
            // 400, half at 450, zero from 500 on.
            const int64_t fade = kept < length ? kept / 5 : 0;
            for (int64_t i = 0; i < length; ++i) {
                double g = s.gain;
                if (i >= kept)
                    g = 0.0;
                else if (i >= kept - fade && fade > 0)
                    g *= 0.5 * (1.0 + std::cos(std::numbers::pi * double(i - (kept - fade)) / double(fade)));
                part[i] = float(part[i] * g);
            }
            // Only the late part moves the end. A shortened early part leaves silence up to the
            // split, so the tail keeps its place in time.
            if (p == 1)
                end = split + kept;
        }
    }
    // A split of 0 with a late ratio of 0 would otherwise leave no samples.
    end = std::max<int64_t>(end, 1);
    for (auto& channel : result_)
        channel.resize(size_t(end));

    // Reversed before the envelope: the envelope shapes the impulse in the
    // order it plays, as the panel draws it over the wave.
    if (reverse_)
        for (auto& channel : result_)
            std::reverse(channel.begin(), channel.end());
    if (envelopeOn_) {
        for (auto& channel : result_) {
            const double n = double(channel.size());
            for (size_t i = 0; i < channel.size(); ++i) {
                const double t = n > 1 ? double(i) / (n - 1) : 0.0;
                int32_t k = 0;
                // Finds the last point at or before t, so of points sharing a time the later one
                // counts. With times 0, 0.5, 1 and levels 0, -12, -60, t = 0.75 stops at k = 1, u
                // is 0.5 and the level -36 dB, a factor of about 0.016.
                while (k + 1 < kEnvelopePoints && envelopeTimes_[k + 1] <= t && envelopeTimes_[k + 1] >= envelopeTimes_[k])
                    ++k;
                double db = envelopeLevels_[k];
                if (k + 1 < kEnvelopePoints && envelopeTimes_[k + 1] > envelopeTimes_[k]) {
                    const double u = std::clamp((t - envelopeTimes_[k]) / (envelopeTimes_[k + 1] - envelopeTimes_[k]), 0.0, 1.0);
                    db += u * (envelopeLevels_[k + 1] - envelopeLevels_[k]);
                }
                channel[i] = float(channel[i] * std::pow(10.0, db / 20.0));
            }
        }
    }
    if (autoGain_) {
        const double after = energyOf(result_);
        if (after > 1e-12 && before > 1e-12) {
            // Energy goes with the square of amplitude, hence the root: 4 before and 1 after give
            // a gain of 2. One gain for all channels keeps their balance.
            const auto g = float(std::sqrt(before / after));
            for (auto& channel : result_)
                for (float& v : channel)
                    v *= g;
        }
    }
}

} // namespace QV::DSP

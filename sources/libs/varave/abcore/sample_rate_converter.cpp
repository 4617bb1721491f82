/*
 * Resamples float channels by moving a read position through the input in whole frames plus a
 * fraction. setup picks a mode from the rate ratio: plain copy, a whole factor up or down with
 * fixed filter taps, or a polynomial kernel for other ratios. Processing pushes input into a ring
 * per channel, makes one output for the channels in use, then moves the position; pending and
 * phase carry it from one call to the next. Weights are laid out oldest frame first to match the
 * ring window. Without a successful setup the processing calls do nothing.
 */
#include "varave/abcore/sample_rate_converter.h"

#include "varave/abcore/kaiser_sinc.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace QV::AB {

namespace {

// Pieces, order, then one row per unit of |x|, lowest power first. The kernel is symmetric, so
// half the pieces are stored. A row takes |x| itself, not the distance into its piece: in the
// first kernel the second row at 1 gives 2 - 4 + 2.5 - 0.5 = 0.
constexpr SampleRateConverter::Kernel kKernels[SampleRateConverter::kKernelCount] = {
    { 4, 3, { { 1.0f, 0.0f, -2.5f, 1.5f }, { 2.0f, -4.0f, 2.5f, -0.5f } } },
    { 6, 3,
        { { 1.0f, 0.0f, -2.3333333f, 1.3333334f }, { 2.5f, -4.9166665f, 3.0f, -0.5833333f },
            { -1.5f, 1.75f, -0.6666667f, 0.083333336f } } },
    { 8, 5,
        { { 1.0f, 0.0f, -1.873024f, -0.0835108f, 1.574846f, -0.6183112f },
            { 0.45144168f, 3.104338f, -8.846037f, 7.734081f, -2.8158584f, 0.3720349f },
            { 9.009386f, -21.727526f, 19.6527f, -8.481408f, 1.7671506f, -0.14338401f },
            { -5.9098186f, 10.349684f, -6.880883f, 2.204634f, -0.3435896f, 0.020964433f } } },
};

// The whole-ratio filters: 16 taps per phase, Kaiser window of length 16 and
// shape 8.
constexpr uint32_t kPhaseTaps = 16;
constexpr uint32_t kWindowLength = 16;
constexpr float kWindowShape = 8.0f;

// Tap p of the phase at fraction e between two input frames.
float phaseTap(uint32_t p, float e) noexcept
{
    // p is unsigned, so the cast must come before the subtraction or p < 8 would wrap. At e = 0.5
    // taps 7 and 8 sit at -0.5 and 0.5.
    return kaiserSinc(float(int32_t(p) - 8) + e, kWindowLength, kWindowShape);
}

float horizontalSum(__m128 v) noexcept
{
    const __m128 high = _mm_movehl_ps(v, v);
    const __m128 pair = _mm_add_ps(v, high);
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_shuffle_ps(pair, pair, 0x55)));
}

// Σ a[i] × b[i] over `count` values, count a multiple of 4.
float dot(const float* a, const float* b, uint32_t count) noexcept
{
    __m128 sum = _mm_setzero_ps();
    for (uint32_t i = 0; i < count; i += 4)
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    return horizontalSum(sum);
}

__m128 reversed(__m128 v) noexcept
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// The Taylor coefficients in μ (index k for μ^k) of ρ · P(a + σμ), the
// kernel piece as the tap's argument moves.
void expandPiece(const SampleRateConverter::Kernel& kernel, uint32_t piece, double a, double sigma,
    double rho, double (&out)[6]) noexcept
{
    // Cleared first: the caller passes uninitialised arrays, and a piece outside the kernel must
    // leave a weight of 0.
    for (double& value : out)
        value = 0.0;
    if (piece >= kernel.pieces / 2)
        return;
    // Expands c[i] · (a + σμ)^i by the binomial theorem and gathers the terms in μ^k. A lone
    // square term c2 gives c2·a², 2·c2·a·σ and c2·σ², each times ρ.
    for (int32_t k = 0; k <= kernel.order; ++k) {
        double sum = 0.0;
        double binomial = 1.0; // C(i, k), from i = k upwards
        double power = 1.0; // a^(i - k)
        for (int32_t i = k; i <= kernel.order; ++i) {
            sum += double(kernel.c[piece][i]) * binomial * power;
            binomial = binomial * double(i + 1) / double(i + 1 - k);
            power *= a;
        }
        out[k] = rho * sum * std::pow(sigma, k);
    }
}

} // namespace

double SampleRateConverter::Kernel::piece(uint32_t index, double u) const noexcept
{
    if (index >= pieces / 2)
        return 0.0;
    double value = 0.0;
    for (int32_t i = order; i >= 0; --i)
        value = value * u + double(c[index][i]);
    return value;
}

const SampleRateConverter::Kernel& SampleRateConverter::kernel(int32_t index) noexcept
{
    return kKernels[index >= 0 && index < kKernelCount ? index : 2];
}

SampleRateConverter::SampleRateConverter() noexcept = default;
SampleRateConverter::~SampleRateConverter() = default;
SampleRateConverter::SampleRateConverter(SampleRateConverter&&) noexcept = default;
SampleRateConverter& SampleRateConverter::operator=(SampleRateConverter&&) noexcept = default;

bool SampleRateConverter::setup(float in, float out, uint32_t channels, int32_t kernelIndex)
{
    // Written as !(x > 0) so that NaN is refused along with zero and negatives.
    if (!(in > 0.0f) || !(out > 0.0f) || !std::isfinite(in) || !std::isfinite(out) || channels > kMaxChannels
        || kernelIndex < 0 || kernelIndex >= kKernelCount)
        return false;
    // Both bounds come before build, whose casts of the whole step to int32_t and of the factor to
    // uint32_t would be undefined far beyond them.
    const double whole = std::floor(double(in) / double(out));
    if (whole >= double(std::numeric_limits<int32_t>::max()) || double(out) / double(in) >= 2147483648.0)
        return false;
    if (mode != NotSetUp && in == inRate && out == outRate && channels == configuredChannels)
        return true;

    // Built aside and swapped in, so that a failed allocation keeps the old
    // state whole.
    SampleRateConverter next;
    next.build(in, out, channels, kernelIndex);
    *this = std::move(next);
    return true;
}

void SampleRateConverter::build(float in, float out, uint32_t channels, int32_t kernelIndex)
{
    inRate = in;
    outRate = out;
    configuredChannels = channels;
    ratio = out / in;
    phaseModulus = out;
    // The input advance per output, in/out frames, as whole frames and a rest
    // in units of 1/out.
    const double whole = in >= out ? std::floor(double(in) / double(out)) : 0.0;
    // 48000 to 44100 gives step 1 and rest 3900, so an output moves 1 + 3900/44100 frames. Upwards
    // the step is 0 and the rest is the input rate.
    step = int32_t(whole);
    stepRemainder = float(double(in) - whole * double(out));
    pending = 1;
    phase = 0.0f;

    if (ratio == 1.0f) {
        // Bypass leaves without tables or history, so the processing calls must branch off before
        // touching them.
        mode = Bypass;
        return;
    }
    if (ratio > 1.0f && ratio == std::floor(ratio)) {
        factor = uint32_t(ratio);
        mode = factor == 2 ? UpByTwo : UpInteger;
        // The phase now counts whole sub-steps from 0 to factor - 1 and can select a filter row
        // directly; 24000 to 48000 alternates between 0 and 1.
        phaseModulus = float(factor);
        stepRemainder = 1.0f;
        buildUpFilter();
    } else if (const float inverse = in / out; ratio < 1.0f && inverse == std::floor(inverse)) {
        factor = uint32_t(inverse);
        mode = factor == 2 ? DownByTwo : DownInteger;
        buildDownFilter();
    } else {
        mode = Polyphase;
        buildPolyphase(kernel(kernelIndex));
    }
    // Has to follow the filter builders, which set window_. Two windows per channel hold the
    // doubled ring that push writes; active_ gets its full size here so that processing can fill
    // it by index.
    histories_.assign(size_t(channels) * 2 * window_, 0.0f);
    active_.resize(channels);
}

void SampleRateConverter::buildUpFilter()
{
    window_ = kPhaseTaps;
    historySize = window_ / 4;
    // Row k - 1 holds phase k (the output k/N after the current input frame),
    // tap p (the weight of the input p frames back) at window position 15 - p.
    scratch_.assign(size_t(factor - 1) * kPhaseTaps, 0.0f);
    for (uint32_t k = 1; k < factor; ++k) {
        const float e = float(k) / float(factor);
        for (uint32_t p = 0; p < kPhaseTaps; ++p)
            scratch_[(k - 1) * kPhaseTaps + (kPhaseTaps - 1 - p)] = phaseTap(p, e);
    }
}

void SampleRateConverter::buildDownFilter()
{
    decimationGain = ratio;
    // Output g is made when input N·g is the newest frame and weighs inputs
    // N·g - 1 back to N·g - 16N + 1: the centre tap 1 at N·g - 8N and phase
    // k's tap p at N·g - 8N + N(p - 7) - k. The newest frame itself weighs 0.
    window_ = kPhaseTaps * factor;
    historySize = window_ / 4;
    scratch_.assign(window_, 0.0f);
    // For factor 2 the centre is position 15 and the 16 taps of the one phase land on 0, 2, up to
    // 30, leaving the newest position, 31, at 0. emitDown relies on this placing.
    scratch_[window_ - 1 - 8 * factor] = 1.0f;
    for (uint32_t k = 1; k < factor; ++k) {
        const float e = 1.0f - float(k) / float(factor);
        for (uint32_t p = 0; p < kPhaseTaps; ++p)
            scratch_[window_ - 1 - factor * (kPhaseTaps - 1 - p) - k] = phaseTap(p, e);
    }
}

void SampleRateConverter::buildPolyphase(const Kernel& kern)
{
    order = kern.order;
    phaseScale = 1.0f / phaseModulus;
    const double half = double(kern.pieces / 2);
    // Upwards the kernel keeps its width; downwards it is stretched by 1/ρ so
    // that it cuts at the output's band limit.
    const double rho = ratio > 1.0f ? 1.0 : double(ratio);
    // 48000 to 44100 with 8 pieces spans 8.7 frames and takes 9 taps; the window rounds up to 12,
    // and the 3 oldest places keep weight 0.
    taps = ratio > 1.0f ? kern.pieces
                        : uint32_t(std::ceil(double(kern.pieces) * double(inRate) / double(outRate)));
    historySize = (taps + 3) / 4;
    window_ = historySize * 4;
    // A group serves 4 taps: 4 crossing points, then for each power 4 coefficients for before the
    // crossing and 4 for after. Order 3 gives 36 floats. emitPolyphase walks the same layout, so
    // both must change together.
    const uint32_t stride = 4 + 8 * uint32_t(order + 1);
    coefficients_.assign(size_t(historySize) * stride, 0.0f);
    scratch_.assign(window_, 0.0f);

    for (uint32_t q = 0; q < window_; ++q) {
        float* group = coefficients_.data() + size_t(q / 4) * stride;
        const uint32_t lane = q % 4;
        group[lane] = 2.0f; // never reached: μ < 1
        const uint32_t j = window_ - 1 - q;
        if (j >= taps)
            continue;
        // The tap's argument runs from x0 to x0 + ρ while μ runs from 0 to 1,
        // so it crosses at most one whole number, where |x| enters another
        // piece (or, at 0, the mirrored piece 0).
        const double x0 = rho * double(j) - half;
        const double next = std::floor(x0) + 1.0;
        // With ρ = 0.75 and half = 2, j = 1 runs from -1.25 to -0.5 and meets -1 at μ = 0.25 /
        // 0.75 = 1/3. Meeting a whole number at the very end does not count; 2 marks no crossing.
        const double crossing = next < x0 + rho ? (next - x0) / rho : 2.0;
        const auto expandAround = [&](double mu, double(&out)[6]) {
            const double x = x0 + rho * mu;
            // The kernel is a function of |x|, so left of 0 both start and slope change sign. The
            // piece is picked at the middle of the stretch, where rounding at an end cannot choose
            // its neighbour.
            const double sign = x < 0.0 ? -1.0 : 1.0;
            expandPiece(kern, uint32_t(std::floor(std::fabs(x))), sign * x0, sign * rho, rho, out);
        };
        double first[6];
        double second[6];
        const double firstEnd = std::min(crossing, 1.0);
        expandAround(firstEnd / 2.0, first);
        if (crossing < 1.0) {
            expandAround((crossing + 1.0) / 2.0, second);
            group[lane] = float(crossing);
        } else {
            // Equal halves give the same weight whichever side emitPolyphase selects.
            std::copy(std::begin(first), std::end(first), std::begin(second));
        }
        for (int32_t k = order; k >= 0; --k) {
            float* row = group + 4 + 8 * (order - k);
            row[lane] = float(first[k]);
            row[4 + lane] = float(second[k]);
        }
    }
}

// Returns to the position build starts from, with silent history; the filter tables stay valid.
void SampleRateConverter::reset() noexcept
{
    std::fill(histories_.begin(), histories_.end(), 0.0f);
    ringPosition_ = 0;
    pending = 1;
    phase = 0.0f;
}

float* SampleRateConverter::history(uint32_t channel) noexcept
{
    return histories_.data() + size_t(channel) * 2 * window_;
}

void SampleRateConverter::clearHistory(uint32_t channel) noexcept
{
    std::fill_n(history(channel), 2 * window_, 0.0f);
}

uint32_t SampleRateConverter::outputCount(uint32_t inputFrames) const noexcept
{
    if (mode == NotSetUp)
        return 0;
    const double modulus = phaseModulus;
    const double advance = double(step) * modulus + double(stepRemainder);
    // Output o can be made while pending · modulus + phase + o · advance stays below (inputFrames
    // + 1) · modulus. From a fresh start, 160 frames of 48000 to 44100 give 160 · 44100 / 48000 =
    // 147.
    const double reach = (double(inputFrames) - double(pending) + 1.0) * modulus - double(phase);
    if (!(reach > 0.0) || !(advance > 0.0))
        return 0;
    const double count = std::ceil(reach / advance);
    return count >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(count);
}

// Moves pending and phase as run would, in closed form and without samples. In the 160-frame case
// of outputCount, 147 · 3900 / 44100 = 13 wraps, and 147 + 1 + 13 = 161 frames are wanted, so 1 is
// pending and the phase is 0 again.
void SampleRateConverter::skip(uint32_t inputFrames, uint32_t outputFrames) noexcept
{
    if (mode == NotSetUp || mode == Bypass)
        return;
    const uint32_t made = std::min(outputFrames, outputCount(inputFrames));
    const double modulus = phaseModulus;
    const double advance = double(stepRemainder) * double(made);
    const double wraps = std::floor(advance / modulus);
    double next = double(phase) + advance - wraps * modulus;
    double consumed = double(step) * double(made) + double(pending) + wraps;
    // Rounding can leave next at the modulus; the extra wrap brings it back below.
    if (next >= modulus) {
        next -= modulus;
        consumed += 1.0;
    }
    phase = float(next);
    // Input beyond what the outputs needed is dropped, as a processing call
    // drops it.
    pending = int32_t(std::max(0.0, consumed - double(inputFrames)));
}

void SampleRateConverter::push(uint32_t activeCount, uint32_t frames) noexcept
{
    if (frames == 0)
        return;
    for (uint32_t c = 0; c < activeCount; ++c) {
        Channel& channel = active_[c];
        float* ring = channel.history;
        uint32_t at = ringPosition_;
        for (uint32_t i = 0; i < frames; ++i) {
            const float value = channel.source != nullptr ? channel.source[i] : 0.0f;
            // Written twice, one window apart, so that the window_ floats from ringPosition_ on
            // form one unbroken run, oldest first, and the filter loops need no wrap.
            ring[at] = value;
            ring[at + window_] = value;
            if (++at == window_)
                at = 0;
        }
        if (channel.source != nullptr)
            channel.source += frames;
    }
    ringPosition_ = uint32_t((uint64_t(ringPosition_) + frames) % window_);
}

void SampleRateConverter::emitPolyphase(uint32_t activeCount, uint32_t output) noexcept
{
    // The weights depend on the phase alone, so they are worked out once per output and shared by
    // the channels.
    const __m128 mu = _mm_set1_ps(phase * phaseScale);
    const uint32_t stride = 4 + 8 * uint32_t(order + 1);
    for (uint32_t g = 0; g < historySize; ++g) {
        const float* group = coefficients_.data() + size_t(g) * stride;
        __m128 first = _mm_loadu_ps(group + 4);
        __m128 second = _mm_loadu_ps(group + 8);
        for (int32_t k = 1; k <= order; ++k) {
            const float* row = group + 4 + 8 * k;
            first = _mm_add_ps(_mm_mul_ps(first, mu), _mm_loadu_ps(row));
            second = _mm_add_ps(_mm_mul_ps(second, mu), _mm_loadu_ps(row + 4));
        }
        // Chosen per tap: lanes where μ has reached the crossing take the second polynomial, the
        // others the first.
        const __m128 past = _mm_cmpge_ps(mu, _mm_loadu_ps(group));
        _mm_storeu_ps(
            scratch_.data() + 4 * g, _mm_or_ps(_mm_and_ps(past, second), _mm_andnot_ps(past, first)));
    }
    for (uint32_t c = 0; c < activeCount; ++c)
        active_[c].destination[output] = dot(scratch_.data(), active_[c].history + ringPosition_, window_);
}

void SampleRateConverter::emitUp(uint32_t activeCount, uint32_t output) noexcept
{
    const uint32_t k = uint32_t(phase);
    for (uint32_t c = 0; c < activeCount; ++c) {
        const float* w = active_[c].history + ringPosition_;
        float value;
        if (k == 0) {
            value = w[7]; // the input 8 frames back
        } else if (mode == UpByTwo) {
            // The half-frame phase is symmetric (tap p = tap 15 - p): fold
            // the window and use half the taps.
            const __m128 near = _mm_add_ps(_mm_loadu_ps(w + 8), reversed(_mm_loadu_ps(w + 4)));
            const __m128 far = _mm_add_ps(_mm_loadu_ps(w + 12), reversed(_mm_loadu_ps(w)));
            value = horizontalSum(_mm_add_ps(_mm_mul_ps(near, _mm_loadu_ps(scratch_.data() + 8)),
                _mm_mul_ps(far, _mm_loadu_ps(scratch_.data() + 12))));
        } else {
            value = dot(scratch_.data() + size_t(k - 1) * kPhaseTaps, w, kPhaseTaps);
        }
        active_[c].destination[output] = value;
    }
}

void SampleRateConverter::emitDown(uint32_t activeCount, uint32_t output) noexcept
{
    for (uint32_t c = 0; c < activeCount; ++c) {
        const float* w = active_[c].history + ringPosition_;
        float sum;
        if (mode == DownByTwo) {
            // Taps sit on every second frame, symmetric about the centre at
            // window position 15: fold and use half of them.
            sum = w[15];
            // Position 0 pairs with 30 and 14 with 16; the other odd positions and the newest have
            // weight 0 and are left out.
            for (uint32_t i = 0; i < 16; i += 2)
                sum += scratch_[i] * (w[i] + w[30 - i]);
        } else {
            sum = dot(scratch_.data(), w, window_);
        }
        active_[c].destination[output] = sum * decimationGain;
    }
}

template <class Emit>
void SampleRateConverter::run(
    uint32_t activeCount, uint32_t inputFrames, uint32_t outputFrames, Emit emit) noexcept
{
    uint32_t used = std::min(uint32_t(pending), inputFrames);
    push(activeCount, used);
    pending -= int32_t(used);
    // The output comes before the advance, since the phase belongs to the output being made. From
    // 48000 to 44100, starting at 0, the 12th advance reaches 46800, wraps to 2700 and takes two
    // frames instead of one.
    for (uint32_t o = 0; o < outputFrames; ++o) {
        (this->*emit)(activeCount, o);
        phase += stepRemainder;
        uint32_t needed = uint32_t(step);
        if (phase >= phaseModulus) {
            phase -= phaseModulus;
            ++needed;
        }
        if (needed != 0) {
            // When the input runs out, the shortfall stays in pending for the next call. convert
            // caps outputFrames with outputCount, so this happens on the last output at most.
            const uint32_t take = std::min(needed, inputFrames - used);
            push(activeCount, take);
            used += take;
            pending = int32_t(needed - take);
        }
    }
}

void SampleRateConverter::convert(uint32_t activeCount, uint32_t inputFrames, uint32_t outputFrames) noexcept
{
    const uint32_t made = std::min(outputFrames, outputCount(inputFrames));
    switch (mode) {
    case Polyphase:
        run(activeCount, inputFrames, made, &SampleRateConverter::emitPolyphase);
        break;
    case UpInteger:
    case UpByTwo:
        run(activeCount, inputFrames, made, &SampleRateConverter::emitUp);
        break;
    case DownInteger:
    case DownByTwo:
        run(activeCount, inputFrames, made, &SampleRateConverter::emitDown);
        break;
    default:
        return;
    }
    if (made < outputFrames) {
        for (uint32_t c = 0; c < activeCount; ++c)
            std::fill(active_[c].destination + made, active_[c].destination + outputFrames, 0.0f);
    }
}

void SampleRateConverter::processBlocks(
    const AudioBlockList& source, AudioBlockList& destination, int32_t inputFrames) noexcept
{
    if (mode == NotSetUp)
        return;
    const uint32_t in = inputFrames < 0 ? source.frames : uint32_t(inputFrames);
    const uint32_t out = destination.frames;
    if (in == 0 && out == 0)
        return;

    if (mode == Bypass) {
        const size_t pairs = std::min(source.blocks.size(), destination.blocks.size());
        for (size_t b = 0; b < pairs; ++b) {
            const AudioBlock& from = *source.blocks[b];
            AudioBlock& to = *destination.blocks[b];
            to.copyFrom(from, 0, 0, std::min(from.frames, to.capacity));
        }
        return;
    }

    // position numbers the channels across the blocks and picks the history, so it also counts
    // channels that are passed over; activeCount packs the ones to convert at the front of
    // active_.
    uint32_t activeCount = 0;
    uint32_t position = 0;
    for (size_t b = 0; b < source.blocks.size() && position < configuredChannels; ++b) {
        const AudioBlock& from = *source.blocks[b];
        AudioBlock* to = b < destination.blocks.size() ? destination.blocks[b].get() : nullptr;
        for (uint32_t c = 0; c < from.channelCount && position < configuredChannels; ++c, ++position) {
            float* target = to != nullptr && to->channels != nullptr && c < to->channelCount ? to->channels[c]
                                                                                             : nullptr;
            if (!from.hasData() || from.isChannelSilent(c) || target == nullptr) {
                // An all-zero history reads the same at any ring position, so the channel can sit
                // out while others move the shared position. Its target is not written here.
                clearHistory(position);
                continue;
            }
            to->channelState[c].peakValid = false;
            active_[activeCount++] = { from.channels[c], target, history(position) };
        }
    }
    // With nothing to filter, the position still moves as if the block had been converted, so a
    // channel that starts later is in step.
    if (activeCount == 0)
        skip(in, out);
    else
        convert(activeCount, in, out);
}

// Outside Bypass the channel count from setup decides, so the arrays must hold that many pointers.
// A null source counts as silence but stays active: zeros are pushed and the tail of earlier input
// still comes out.
void SampleRateConverter::process(const float* const* sources, uint32_t inputFrames,
    float* const* destinations, uint32_t outputFrames, uint32_t channels) noexcept
{
    if (mode == NotSetUp)
        return;
    if (mode == Bypass) {
        const uint32_t copied = std::min(inputFrames, outputFrames);
        for (uint32_t c = 0; c < channels; ++c) {
            const float* from = sources != nullptr ? sources[c] : nullptr;
            if (from != nullptr)
                std::memcpy(destinations[c], from, size_t(copied) * sizeof(float));
            else
                std::fill_n(destinations[c], copied, 0.0f);
            std::fill(destinations[c] + copied, destinations[c] + outputFrames, 0.0f);
        }
        return;
    }
    if (configuredChannels == 0) {
        skip(inputFrames, outputFrames);
        return;
    }
    for (uint32_t c = 0; c < configuredChannels; ++c)
        active_[c] = { sources != nullptr ? sources[c] : nullptr, destinations[c], history(c) };
    convert(configuredChannels, inputFrames, outputFrames);
}

} // namespace QV::AB

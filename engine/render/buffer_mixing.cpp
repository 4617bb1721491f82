/*
 * Picks a processor route for each loop and runs the mixing loops on it, then derives a frequency
 * and an RMS envelope with plain scalar code. Three atomic switch states are filled lazily from
 * the processor features, and the mixing loops consult the first two on each call. A loop with an
 * eight-wide form hands its frame index on to the four-wide loop, which hands it on to the scalar
 * tail, so each frame is processed once whatever route runs. mapChannels chooses the channel
 * pairing and passes each pair to one of those loops. RmsEnvelope keeps its last result and its
 * key between calls.
 */
#include "buffer_mixing.h"

#include "engine/render/render_kernels.h"
#include "varave/gp/system_facts.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>
#include <emmintrin.h>
#include <immintrin.h>

namespace {

// -1 unread, 0 off, 1 on.
std::atomic<int>& gVectorPaths = vector_switches::vectorState;
// References to the states the header's inline readers load, so a store made through these names
// is what the render sees on its next call.
std::atomic<int>& gWidePaths = vector_switches::wideState;
std::atomic<int>& gWidestPaths = vector_switches::widestState;

// The processor feature word of the start facts; asked of the processor
// itself where no start gathered them (a program that never started the
// platform library, such as a benchmark, runs the routes the program would).
// The first render may ask, so the fallback is CPUID alone: it reads no file
// and allocates nothing (the compiler's check includes the system's AVX state).
std::uint32_t processorFeatures() noexcept
{
    // A feature word of 0 is taken as not gathered.
    const std::uint32_t gathered = QV::GP::systemFacts().processorFeatures;
    if (gathered != 0)
        return gathered;
    std::uint32_t features = 0;
    if (__builtin_cpu_supports("sse"))
        features |= QV::GP::ProcessorFeature::sse;
    if (__builtin_cpu_supports("avx"))
        features |= QV::GP::ProcessorFeature::avx;
    return features;
}

// Both sources must agree: the AVX bit comes from the feature word, while AVX2 and FMA are asked
// of the processor directly. A missing one turns the wide and the widest routes off.
bool wideRoutesRun() noexcept
{
    const bool avxState = (processorFeatures() & QV::GP::ProcessorFeature::avx) != 0;
    return avxState && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// The compiler's check includes the system's saving of the 512-bit state.
bool widestRoutesRun() noexcept
{
    return wideRoutesRun() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

// The number of leading frames the vector path takes (a multiple of 4), 0
// when it may not run.
int32_t vectorFrames(const float* destination, const float* source, int32_t frames) noexcept
{
    // The aligned loads and stores of the four-wide loops fault on an unaligned address, so a
    // misaligned buffer gives 0 and the scalar loop does the work. Negative counts end here too.
    if (frames < 4 || !vectorPathsEnabled() || !aligned16(destination, source))
        return 0;
    return frames & ~3;
}

// The eight-wide forms of the mixing loops (any alignment): the same
// multiplies and adds lane by lane, so the same bits as the four-wide and
// the portable loops. Each answers the frames it did (a multiple of 8).
__attribute__((target("avx2"))) int32_t addWide(float* destination, const float* source, int32_t frames) noexcept
{
    // The bound is tested before each group, so nothing is read past the buffer: 20 frames give
    // groups at 0 and 8 and the answer 16.
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8)
        _mm256_storeu_ps(destination + i,
                         _mm256_add_ps(_mm256_loadu_ps(destination + i), _mm256_loadu_ps(source + i)));
    return i;
}

// The product and the sum stay two separately rounded steps. A fused multiply-add would round once
// and could differ in the last bit from the other loops.
__attribute__((target("avx2"))) int32_t addScaledWide(float* destination, const float* source, float gain,
                                                      int32_t frames) noexcept
{
    const __m256 g = _mm256_set1_ps(gain);
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8)
        _mm256_storeu_ps(destination + i, _mm256_add_ps(_mm256_loadu_ps(destination + i),
                                                         _mm256_mul_ps(g, _mm256_loadu_ps(source + i))));
    return i;
}

__attribute__((target("avx2"))) int32_t copyScaledWide(float* destination, const float* source, float gain,
                                                       int32_t frames) noexcept
{
    const __m256 g = _mm256_set1_ps(gain);
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8)
        _mm256_storeu_ps(destination + i, _mm256_mul_ps(g, _mm256_loadu_ps(source + i)));
    return i;
}

// Whether the eight-wide forms run for a loop of `frames`.
bool mixWide(int32_t frames) noexcept { return frames >= 8 && vectorPathsEnabled() && wideVectorPathsEnabled(); }

} // namespace

// Stores the three states together, replacing whatever a setter stored before.
void initVectorPaths() noexcept
{
    const bool sse = (processorFeatures() & QV::GP::ProcessorFeature::sse) != 0;
    gVectorPaths.store(sse ? 1 : 0, std::memory_order_relaxed);
    gWidePaths.store(wideRoutesRun() ? 1 : 0, std::memory_order_relaxed);
    gWidestPaths.store(widestRoutesRun() ? 1 : 0, std::memory_order_relaxed);
}

std::atomic<int> vector_switches::vectorState{-1};
std::atomic<int> vector_switches::wideState{-1};
std::atomic<int> vector_switches::widestState{-1};

bool vector_switches::firstVector() noexcept
{
    // Relaxed order is enough: the state guards no other data, and a thread that also finds -1
    // merely does the detection again.
    int v = gVectorPaths.load(std::memory_order_relaxed);
    if (v < 0) {
        initVectorPaths();
        v = gVectorPaths.load(std::memory_order_relaxed);
    }
    return v == 1;
}

// Stores the wish unchecked, unlike the wide and widest setters, which also ask the processor.
void setVectorPathsEnabled(bool enabled) noexcept { gVectorPaths.store(enabled ? 1 : 0, std::memory_order_relaxed); }

bool vector_switches::firstWide() noexcept
{
    int v = gWidePaths.load(std::memory_order_relaxed);
    if (v < 0) {
        v = wideRoutesRun() ? 1 : 0;
        gWidePaths.store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

void setWideVectorPathsEnabled(bool enabled) noexcept
{
    // The processor check is repeated here because a switch turned on without AVX2 would lead to
    // illegal instructions.
    gWidePaths.store(enabled && wideRoutesRun() ? 1 : 0, std::memory_order_relaxed);
}

bool vector_switches::firstWidest() noexcept
{
    int v = gWidestPaths.load(std::memory_order_relaxed);
    if (v < 0) {
        v = widestRoutesRun() ? 1 : 0;
        gWidestPaths.store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

void setWidestVectorPathsEnabled(bool enabled) noexcept
{
    gWidestPaths.store(enabled && widestRoutesRun() ? 1 : 0, std::memory_order_relaxed);
}

void addBuffer(float* destination, const float* source, int32_t frames) noexcept
{
    // With 23 frames in aligned buffers the eight-wide form does 0 to 15, the four-wide loop 16 to
    // 19 and the scalar loop 20 to 22. Unaligned buffers make n 0, so the scalar loop goes on from
    // 16.
    int32_t i = mixWide(frames) ? addWide(destination, source, frames) : 0;
    for (const int32_t n = vectorFrames(destination, source, frames); i < n; i += 4)
        _mm_store_ps(destination + i, _mm_add_ps(_mm_load_ps(destination + i), _mm_load_ps(source + i)));
    for (; i < frames; ++i)
        destination[i] += source[i];
}

void addScaledBuffer(float* destination, const float* source, float gain, int32_t frames) noexcept
{
    int32_t i = mixWide(frames) ? addScaledWide(destination, source, gain, frames) : 0;
    const __m128 g = _mm_set1_ps(gain);
    for (const int32_t n = vectorFrames(destination, source, frames); i < n; i += 4)
        _mm_store_ps(destination + i,
                     _mm_add_ps(_mm_load_ps(destination + i), _mm_mul_ps(g, _mm_load_ps(source + i))));
    for (; i < frames; ++i)
        destination[i] += gain * source[i];
}

void addScaledBuffer(float* destination, const float* source, float gain, float ramp, int32_t frames) noexcept
{
    int32_t i = 0;
    const __m128 g = _mm_set1_ps(gain);
    const __m128 r = _mm_set1_ps(ramp);
    // The arguments run from the highest lane to the lowest, so lane 0 holds 0 and lines up with
    // the first frame loaded.
    const __m128i lane = _mm_set_epi32(3, 2, 1, 0);
    for (const int32_t n = vectorFrames(destination, source, frames); i < n; i += 4) {
        // gain_i = gain + float(i) × ramp, lane by lane, as the portable loop.
        const __m128 index = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(i), lane));
        // With gain 1 and ramp -0.125, the group at i = 4 gets the gains 0.5, 0.375, 0.25 and
        // 0.125.
        const __m128 gi = _mm_add_ps(g, _mm_mul_ps(index, r));
        _mm_store_ps(destination + i, _mm_add_ps(_mm_load_ps(destination + i), _mm_mul_ps(gi, _mm_load_ps(source + i))));
    }
    // The tail keeps counting from the same i, so the ramp goes on where the vector loop left it.
    for (; i < frames; ++i) {
        const float gi = gain + static_cast<float>(i) * ramp;
        destination[i] += gi * source[i];
    }
}

void copyBuffer(float* destination, const float* source, int32_t frames) noexcept
{
    // The frame test must come before the cast: a negative count would become a huge size.
    if (frames > 0 && destination != source)
        std::memmove(destination, source, sizeof(float) * static_cast<size_t>(frames));
}

void copyScaledBuffer(float* destination, const float* source, float gain, int32_t frames) noexcept
{
    int32_t i = mixWide(frames) ? copyScaledWide(destination, source, gain, frames) : 0;
    const __m128 g = _mm_set1_ps(gain);
    for (const int32_t n = vectorFrames(destination, source, frames); i < n; i += 4)
        _mm_store_ps(destination + i, _mm_mul_ps(g, _mm_load_ps(source + i)));
    for (; i < frames; ++i)
        destination[i] = gain * source[i];
}

namespace {

void mapPair(float* destination, const float* source, int32_t frames, float gain, bool replace) noexcept
{
    if (replace) {
        if (gain == 1.0f)
            copyBuffer(destination, source, frames);
        else
            copyScaledBuffer(destination, source, gain, frames);
    } else if (gain == 1.0f) {
        addBuffer(destination, source, frames);
    } else {
        addScaledBuffer(destination, source, gain, frames);
    }
}

} // namespace

void mapChannels(float* const* destinations, int32_t destinationCount, const float* const* sources,
                 int32_t sourceCount, int32_t frames, float gain, bool replace) noexcept
{
    if (!destinations || !sources || destinationCount <= 0 || sourceCount <= 0 || frames <= 0)
        return;
    // Equal widths, one source to many and many sources to one are all
    // cases of these two walks (c mod 1 is 0; c mod S is c when S = D).
    if (sourceCount <= destinationCount) {
        // Each destination is visited once, so replace loses nothing: 2 sources into 4
        // destinations go 0, 1, 0, 1.
        for (int32_t c = 0; c < destinationCount; ++c)
            mapPair(destinations[c], sources[c % sourceCount], frames, gain, replace);
    } else {
        // Destinations repeat here: of 6 sources into 4, sources 4 and 5 land on destinations 0
        // and 1 again, adding to them or, with replace, overwriting them.
        for (int32_t c = 0; c < sourceCount; ++c)
            mapPair(destinations[c % destinationCount], sources[c], frames, gain, replace);
    }
}

// Builds an approximate 2^v from the bits of a float, then maps that power linearly onto the
// frequency range. For x = 0.5, v is about 4.441, the power about 21.72 and the answer about 903
// Hz.
float normalisedToFrequency(float x) noexcept
{
    // Clamped first: the float-to-int step below must not overflow, and NaN
    // fails both comparisons.
    if (!(x > 0.0f))
        x = 0.0f;
    else if (x > 1.0f)
        x = 1.0f;
    const float v = 8.8826065f * x;
    const float f = v - std::floor(v);
    // Scaling by 2^23 puts the whole part of v + 127 into the float's exponent field and the
    // fraction into its mantissa. The term in f bends the straight line between powers of two
    // towards the true curve and is 0 at whole v. The largest value, about 1.14e9, fits an
    // int32_t.
    const float bits = (v + 127.0f - (f - f * f) * 0.33971f) * 8388608.0f;
    const int32_t word = static_cast<int32_t>(bits);
    float power;
    std::memcpy(&power, &word, sizeof power);
    // The approximation overshoots at the top: x = 1 gives a power near 472.9 and y near 1.007, so
    // the upper clamp is what makes the result exactly 20,000.
    float y = (power - 1.0f) * 0.0021335112f;
    if (y < 0.0f)
        y = 0.0f;
    else if (y > 1.0f)
        y = 1.0f;
    return 20.0f + 19980.0f * y;
}

void RmsEnvelope::compute(RmsFrameSource& sample, int32_t window, float cutoff, RmsHighPass* highPass)
{
    // The key holds the sample's address, not its content, and leaves the high-pass out. Changed
    // audio under the same address needs invalidate() first.
    if (sample_ == &sample && window_ == window && cutoff_ == cutoff)
        return;
    sample_ = &sample;
    window_ = window;
    cutoff_ = cutoff;
    const int32_t frames = sample.frameCount() > 0 ? sample.frameCount() : 0;
    envelope_.assign(static_cast<size_t>(frames), 0.0f);
    // The key is already stored, so this all-zero answer is cached as well.
    if (window <= 0 || frames - window < 1)
        return;
    const bool filtering = cutoff > 0.0f && highPass;
    if (filtering)
        highPass->prepare(cutoff, sample.sampleRate());
    // The ring starts as zeros and the divisor is the full window from the start, so the envelope
    // builds up: a first value of 1 with a window of 4 gives sqrt(1 / 4) = 0.5.
    squares_.assign(static_cast<size_t>(window), 0.0f);
    const int32_t channels = sample.channelCount();
    double sum = 0.0;
    int32_t oldest = 0;
    for (int32_t i = 0; i < frames - window; ++i) {
        float value = 0.0f;
        if (channels > 0) {
            float total = 0.0f;
            for (int32_t c = 0; c < channels; ++c) {
                float v = 0.0f;
                if (sample.readFrame(i, c, v))
                    total += v;
            }
            value = total / static_cast<float>(channels);
        }
        if (filtering)
            value = highPass->process(value);
        const float square = value * value;
        // The slot at `oldest` holds the square from `window` frames ago, so one addition and one
        // subtraction slide the window whatever its length. It must be read before the next line
        // overwrites it.
        sum += static_cast<double>(square) - static_cast<double>(squares_[static_cast<size_t>(oldest)]);
        squares_[static_cast<size_t>(oldest)] = square;
        if (++oldest == window)
            oldest = 0;
        // Rounding can leave the running sum slightly below 0, where the square root would be NaN;
        // such a sum, or a NaN one, gives 0.
        envelope_[static_cast<size_t>(i)] = sum >= 0.0 ? static_cast<float>(std::sqrt(sum / window)) : 0.0f;
    }
}

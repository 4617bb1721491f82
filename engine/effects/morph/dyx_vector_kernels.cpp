/*
 * Public kernels are thin wrappers that pass an operation, usually as a packed and a
 * single-element version, to a few shared loop templates. Before going two at a time, a loop asks
 * whether the output is apart from everything it reads; if not, it processes the whole range
 * singly and in order. The window kernels always go singly, because each weight depends on the
 * position that the caller's state record carries from one call to the next.
 */
#include "engine/effects/morph/dyx_vector_kernels.h"

#include <cmath>
#include <cstddef>

#include <emmintrin.h>

namespace {

constexpr double kPi = 3.141592653589793;

// Treats both as half-open byte ranges, so arrays that merely touch, such as bytes 0 to 15 and 16
// to 31, do not overlap. Addresses are compared as integers because ordering pointers into
// unrelated arrays is unspecified.
bool overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes) noexcept
{
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y + bBytes && y < x + aBytes;
}

// True when the packed loop may run: `out` shares no byte with the inputs
// or with the parameter (which a packed loop would read only once).
bool separate(const double* out, size_t n, const void* a, const void* b, const void* parameter,
              size_t parameterBytes) noexcept
{
    const size_t bytes = n * sizeof(double);
    if (overlaps(out, bytes, a, bytes))
        return false;
    // A null b marks an operation with a single input array.
    if (b != nullptr && overlaps(out, bytes, b, bytes))
        return false;
    return parameter == nullptr || !overlaps(out, bytes, parameter, parameterBytes);
}

// Both loops share i: five separate elements go as pairs at 0 and 2, then element 4 alone. With
// overlap i is still 0 at the second loop, which then does everything, so a result written over a
// later input is seen by that later step. The unaligned loads and stores put no demand on the
// arrays' alignment.
template <typename Packed, typename Single>
double* binaryLoop(const double* first, const double* last, const double* b, double* out, Packed packed,
                   Single single) noexcept
{
    const size_t n = size_t(last - first);
    size_t i = 0;
    if (separate(out, n, first, b, nullptr, 0)) {
        for (; i + 2 <= n; i += 2)
            _mm_storeu_pd(out + i, packed(_mm_loadu_pd(first + i), _mm_loadu_pd(b + i)));
    }
    for (; i < n; ++i)
        out[i] = single(first[i], b[i]);
    return out + n;
}

template <typename Packed, typename Single>
double* scalarLoop(const double* first, const double* last, double* out, const DyxScalar& s, Packed packed,
                   Single single) noexcept
{
    const size_t n = size_t(last - first);
    size_t i = 0;
    if (separate(out, n, first, nullptr, &s, sizeof s)) {
        // Reading the factor once is valid here because separate() has also checked that no output
        // element covers it.
        const __m128d v = _mm_set1_pd(s.value);
        for (; i + 2 <= n; i += 2)
            _mm_storeu_pd(out + i, packed(_mm_loadu_pd(first + i), v));
    }
    // One at a time the parameter is read anew for every element, as it may
    // be one of the elements being written.
    for (; i < n; ++i)
        out[i] = single(first[i], s.value);
    return out + n;
}

// Serves floor and log, which SSE2 has no packed instruction for.
template <typename F>
double* unaryLoop(const double* first, const double* last, double* out, F f) noexcept
{
    const size_t n = size_t(last - first);
    for (size_t i = 0; i < n; ++i)
        out[i] = f(first[i]);
    return out + n;
}

// Stops at length instead of wrapping to 0, so a window does not start again when more elements
// follow its end.
void advance(uint32_t& position, uint64_t length) noexcept
{
    if (position < uint32_t(length))
        ++position;
}

template <typename Weight>
double* windowLoop(const double* first, const double* last, double* out, DyxWindowState& state,
                   Weight weight) noexcept
{
    const size_t n = size_t(last - first);
    const double span = double(state.length - 1);
    for (size_t i = 0; i < n; ++i) {
        out[i] = first[i] * weight(2.0 * kPi * double(state.position) / span);
        advance(state.position, state.length);
    }
    return out + n;
}

} // namespace

double* floorElements(const double* first, const double* last, double* out) noexcept
{
    return unaryLoop(first, last, out, [](double x) { return std::floor(x); });
}

double* logElements(const double* first, const double* last, double* out) noexcept
{
    return unaryLoop(first, last, out, [](double x) { return std::log(x); });
}

double* sqrtElements(const double* first, const double* last, double* out) noexcept
{
    const size_t n = size_t(last - first);
    size_t i = 0;
    if (separate(out, n, first, nullptr, nullptr, 0)) {
        for (; i + 2 <= n; i += 2)
            _mm_storeu_pd(out + i, _mm_sqrt_pd(_mm_loadu_pd(first + i)));
    }
    for (; i < n; ++i)
        out[i] = std::sqrt(first[i]);
    return out + n;
}

// Really divides in both versions; multiplying by a reciprocal could round differently.
double* divideByScalar(const double* first, const double* last, double* out, const DyxScalar& divisor) noexcept
{
    return scalarLoop(
        first, last, out, divisor, [](__m128d x, __m128d d) { return _mm_div_pd(x, d); },
        [](double x, double d) { return x / d; });
}

double* multiplyByScalar(const double* first, const double* last, double* out, const DyxScalar& factor) noexcept
{
    return scalarLoop(
        first, last, out, factor, [](__m128d x, __m128d s) { return _mm_mul_pd(x, s); },
        [](double x, double s) { return x * s; });
}

// The exponent is read inside the loop, since out may overlap it and change it on the way.
double* powElements(const double* first, const double* last, double* out, const DyxScalar& exponent) noexcept
{
    const size_t n = size_t(last - first);
    for (size_t i = 0; i < n; ++i)
        out[i] = std::pow(first[i], exponent.value);
    return out + n;
}

uint64_t* offsetIndices(const uint64_t* first, const uint64_t* last, uint64_t* out, const DyxOffset& offset) noexcept
{
    const size_t n = size_t(last - first);
    // A negative offset converts modulo 2^64, so adding it subtracts: index 5 with offset -2 gives
    // 3.
    for (size_t i = 0; i < n; ++i)
        out[i] = first[i] + uint64_t(offset.value);
    return out + n;
}

double* addElements(const double* first, const double* last, const double* b, double* out) noexcept
{
    return binaryLoop(
        first, last, b, out, [](__m128d x, __m128d y) { return _mm_add_pd(x, y); },
        [](double x, double y) { return x + y; });
}

double* subtractElements(const double* first, const double* last, const double* b, double* out) noexcept
{
    return binaryLoop(
        first, last, b, out, [](__m128d x, __m128d y) { return _mm_sub_pd(x, y); },
        [](double x, double y) { return x - y; });
}

double* multiplyElements(const double* first, const double* last, const double* b, double* out) noexcept
{
    return binaryLoop(
        first, last, b, out, [](__m128d x, __m128d y) { return _mm_mul_pd(x, y); },
        [](double x, double y) { return x * y; });
}

double* divideElements(const double* first, const double* last, const double* b, double* out) noexcept
{
    return binaryLoop(
        first, last, b, out, [](__m128d x, __m128d y) { return _mm_div_pd(x, y); },
        [](double x, double y) { return x / y; });
}

double* hammingWindow(const double* first, const double* last, double* out, DyxWindowState& state) noexcept
{
    return windowLoop(first, last, out, state, [](double angle) { return 0.54 - 0.46 * std::cos(angle); });
}

double* hannWindow(const double* first, const double* last, double* out, DyxWindowState& state) noexcept
{
    return windowLoop(first, last, out, state, [](double angle) { return 0.5 * (1.0 - std::cos(angle)); });
}

// Taper must not exceed length, or n - l wraps. With length 8, taper 2 and step pi / 2, the
// weights are 0.5, 1, 1, 1, 1, 1, 1, 0.5: the rise counts from at + 1 and the fall from n - at, so
// the two mirror each other and neither end is 0.
double* taperedCosineWindow(const double* first, const double* last, double* out, DyxTaperState& state) noexcept
{
    const size_t count = size_t(last - first);
    const uint64_t n = state.length;
    const uint64_t l = state.taper;
    for (size_t i = 0; i < count; ++i) {
        const double x = first[i];
        const uint64_t at = state.position;
        double y = 0.0;
        if (at < l)
            y = x * (0.5 - 0.5 * std::cos(double(at + 1) * state.step));
        else if (at < n - l)
            y = x;
        // A separate test, not another else, so that the falling taper replaces the rising one
        // where they overlap.
        if (n - l <= at && at < n)
            y = x * (0.5 - 0.5 * std::cos(double(n - at) * state.step));
        out[i] = y;
        advance(state.position, state.length);
    }
    return out + count;
}

#pragma once
// The element-wise loops of the morph analysis's vector arithmetic: each
// applies one operation to the input range [first, last) and writes the
// results in order from `out`, returning the end of what it wrote (`out`
// itself for an empty range). `out` may be the input itself or overlap it;
// the loops then go one element at a time, otherwise two at a time with
// packed doubles, with the same results either way.
//
// The windows weigh element by element from a position the caller keeps in
// the state record: after each element the position moves on by one but
// never past the window's length, so a window can be applied in pieces
// (three elements, then two, give the same as five at once).
//
// Threads: pure functions over the caller's arrays; no allocation.

#include <cstdint>

// The parameter of the scalar kernels: factor, divisor or exponent.
struct DyxScalar {
    double value;
};

// The parameter of offsetIndices.
struct DyxOffset {
    int64_t value;
};

// Hamming and Hann windows of `length` elements, at element `position`.
struct DyxWindowState {
    uint32_t position;
    uint64_t length;
};

// Tapered-cosine window of `length` elements with tapers of `taper`
// elements at both ends; `step` is the taper's angle per element (pi / taper
// in the analysis).
struct DyxTaperState {
    uint32_t position;
    uint64_t length;
    uint64_t taper;
    double step;
};

// The analysis's taper over `length` elements from position 0: tapers of
// (length + 1) div 4 elements, at pi / taper per element.
inline DyxTaperState analysisTaper(uint64_t length) noexcept
{
    const uint64_t taper = (length + 1) / 4;
    return {0, length, taper, taper != 0 ? 3.141592653589793 / double(taper) : 0.0};
}

double* floorElements(const double* first, const double* last, double* out) noexcept;
double* logElements(const double* first, const double* last, double* out) noexcept;
double* sqrtElements(const double* first, const double* last, double* out) noexcept;
double* divideByScalar(const double* first, const double* last, double* out, const DyxScalar& divisor) noexcept;
double* multiplyByScalar(const double* first, const double* last, double* out, const DyxScalar& factor) noexcept;
double* powElements(const double* first, const double* last, double* out, const DyxScalar& exponent) noexcept;

// out[i] = in[i] + offset on unsigned 64-bit indices (wrapping).
uint64_t* offsetIndices(const uint64_t* first, const uint64_t* last, uint64_t* out, const DyxOffset& offset) noexcept;

// a[i] op b[i] over the length of [first, last); b has at least as many.
double* addElements(const double* first, const double* last, const double* b, double* out) noexcept;
double* subtractElements(const double* first, const double* last, const double* b, double* out) noexcept;
double* multiplyElements(const double* first, const double* last, const double* b, double* out) noexcept;
double* divideElements(const double* first, const double* last, const double* b, double* out) noexcept;

// x * (0.54 - 0.46 cos(2 pi n / (N - 1))).
double* hammingWindow(const double* first, const double* last, double* out, DyxWindowState& state) noexcept;
// x * 0.5 (1 - cos(2 pi n / (N - 1))).
double* hannWindow(const double* first, const double* last, double* out, DyxWindowState& state) noexcept;
// x rising over the first `taper` elements, falling over the last `taper`
// (which wins where the two meet), unchanged between, 0 from N on.
double* taperedCosineWindow(const double* first, const double* last, double* out, DyxTaperState& state) noexcept;

#pragma once
// Small numeric rules shared by the readers, the parameter translation and
// the writer. Each rule is fixed because converted values depend on it: a
// rounding that went the other way would move a parameter by one step.
//
// No operation traps: a conversion to integer of a NaN, an infinity or a
// value outside 32 bits gives -2,147,483,648, and a division by zero gives
// the documented fallback.
//
// Threads: stateless; any thread.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// ---- Conversions, bounds and signs ----

inline uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }
// True when the low byte is not 0.
inline bool ToBool8(int32_t value) { return (value & 0xFF) != 0; }
inline bool IsNonZero(int32_t value) { return ToBool8(value); }
inline bool ToBool(int32_t value) { return value != 0; }
// |value|; the smallest integer stays as it is.
int32_t AbsInt(int32_t value);
// |value|, computed in double precision.
float AbsFloat(float value);
// Truncation toward zero.
int32_t FloatToInt(float value);
int32_t DoubleToInt(double value);
// Nearest integer; an exact half goes toward zero (0.5 → 0, 1.5 → 1,
// -1.5 → -1, 2.51 → 3).
int32_t RoundToInt(float value);
// RoundToInt, then ClampInt.
int32_t RoundClampInt(float value, int32_t lower, int32_t upper);
// Truncation plus 1 when the value exceeds its truncation by 0.01 or more
// (compared in single precision): 2.005 → 2, 2.02 → 3, -2.5 → -2.
int32_t CeilTolerant(float value);
inline int32_t CeilToInt(float value) { return CeilTolerant(value); }
// a - (a mod b), the remainder with the sign of a (-7, 2 → -6); b = 0 gives a.
int32_t RoundDownToMultiple(int32_t a, int32_t b);
// a when b divides it, else a + b - (a mod b) (-1, 2 → 2; 7, 4 → 8); b = 0
// gives a.
int32_t RoundUpToMultiple(int32_t a, int32_t b);
// a / b in single precision, truncated; when b does not divide a, 1 is added
// for a > 0 and subtracted for a <= 0 (7/2 → 4, -7/2 → -4, 6/2 → 3).
// b = 0 is reported and gives 0.
int32_t DivRoundAway(int32_t a, int32_t b);
// The lower bound when the value is below it, else the upper bound when the
// value is above it, else the value. A NaN gives the lower bound.
int32_t ClampInt(int32_t value, int32_t lower, int32_t upper);
// A wider sum or product held to the 32-bit range, for values that come
// from files.
inline int32_t SaturateToInt32(int64_t value)
{
    return value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value));
}
double ClampDouble(double value, double lower, double upper);
// Compared in double precision.
float ClampFloat(float value, float lower, float upper);
// The larger (the first on a tie) or the smaller of two values.
int32_t MaxInt(int32_t a, int32_t b);
float MaxFloat(float a, float b);
int32_t MinInt(int32_t a, int32_t b);
int32_t SignInt(int32_t value);
// 1 above 0, 0 at 0, -1 below 0 and for a NaN.
int32_t SignDouble(double value);
// 0 below 2, the value from 2 to 127, 127 above.
int32_t ClampMidiValue(int32_t value);
// With `inclusive`: lower <= value <= upper; without: lower < value < upper.
bool TypeRangeCheck(int32_t value, int32_t lower, int32_t upper, bool inclusive);
// d + 6c + 768b + 98,304a: the flat index of [a][b][c][d] in a table of
// [any][128][128][6] cells (wrapping in 32 bits).
int32_t FlatIndex4(int32_t a, int32_t b, int32_t c, int32_t d);
// Count - 1 (-1 when empty).
int64_t UBound(const SmartArray<unsigned char>& array);
int64_t UBound(const std::vector<int32_t>& vector);
int64_t UBound(const std::vector<std::u16string>& vector);

// A byte read as a signed number, -128 .. 127.
int32_t SignedByte(uint8_t byte);
// Non-negative values unchanged; -127 .. -1 plus 256; -32,767 .. -128 plus
// 32,768; below that plus 16,777,216 (-200 → 32,568).
int32_t UnsignedFromSigned(int32_t value);

// ---- Tables and arrays ----

// Linear interpolation in a table of `count` ascending x values: the y of
// the first x equal to `x`; else between the first x greater than `x` and
// the one before; ys[0] when `x` lies below the first x; 0 when it lies
// above every x or the table is empty.
double InterpolateTable(const double* xs, int32_t count, const double* ys, double x);
// The same over two lists (as many entries as the shorter one holds).
double InterpolateVector(const std::vector<double>& xs, const std::vector<double>& ys, double x);
inline double InterpolatePoints(const std::vector<double>& xs, const std::vector<double>& ys, double x)
{
    return InterpolateVector(xs, ys, x);
}

// A frequency in Hz from the 256-entry table that rises from 57 to 20,000:
// entry trunc(256 / (steps + 1) × position), computed in single precision
// and limited to 0 .. 255. Steps -1 gives entry 0.
int32_t FrequencyFromStep(int32_t position, int32_t steps);
inline int32_t ScaleToCutoff(int32_t value, int32_t max) { return FrequencyFromStep(value, max); }
inline int32_t CutoffToHz(int32_t value, int32_t max) { return FrequencyFromStep(value, max); }
inline int32_t GetCutoffFreq(int32_t value, int32_t max) { return FrequencyFromStep(value, max); }
inline int32_t ScaleToCutoffTable(int32_t value, int32_t max) { return FrequencyFromStep(value, max); }

// Sorts the first `count` elements: mode 0 ascending, mode 1 descending;
// any other mode sets them all to 0. A null array or a count below 1 does
// nothing.
void SortInts(int32_t* array, int32_t count, int32_t mode);
inline void SortIntArray(int32_t* array, int32_t count, int32_t mode) { SortInts(array, count, mode); }
// The same rule over a whole list.
void SortIntVector(std::vector<int32_t>& vector, int32_t mode);

// Adds `amount` to the little-endian integer of `width` bytes at `index`:
// width 4 wraps in 32 bits, width 2 (signed) clamps to -32,768 .. 32,767,
// width 1 (unsigned) clamps to 0 .. 255; other widths change nothing. A
// field not wholly inside the array is reported and left alone.
void EditValue(SmartArray<unsigned char>& array, int32_t index, int32_t width, int32_t amount);
inline void AddToIntel(SmartArray<unsigned char>& array, int32_t index, int32_t width, int32_t amount)
{
    EditValue(array, index, width, amount);
}

} // namespace morvex

/*
 * Implements the rounding, clamping, table lookup and byte editing rules that converted values
 * depend on. FloatToInt, RoundToInt, CeilTolerant and the quotient in DivRoundAway all end in
 * DoubleToInt, which checks the range before it casts. Sums that could leave 32 bits are formed in
 * 64-bit or unsigned arithmetic. Several comparisons are written negated so that a NaN takes the
 * intended branch, and turning them round would change the result. The only shared data is
 * constant, so no order of calls matters.
 */
#include "sampleimport/support/numeric_helpers.h"

#include "sampleimport/support/assert_failed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <span>

namespace morvex {

namespace {

constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// 256 cutoff frequencies in Hz.
constexpr std::array<int32_t, 256> kFrequencyTable = {
    57,    59,    61,    63,    65,    67,    69,    71,    73,    75,    77,    79,    81,    83,    85,
    87,    89,    91,    93,    96,    99,    102,   105,   108,   111,   114,   117,   120,   123,   126,
    129,   132,   135,   138,   142,   146,   150,   154,   158,   162,   166,   170,   174,   178,   182,
    186,   191,   196,   201,   206,   211,   216,   221,   226,   231,   237,   243,   249,   255,   261,
    267,   273,   280,   287,   294,   301,   308,   315,   322,   330,   338,   346,   354,   362,   370,
    379,   388,   397,   406,   415,   425,   435,   445,   455,   466,   477,   488,   499,   510,   522,
    534,   546,   558,   571,   584,   597,   611,   625,   639,   654,   669,   684,   700,   716,   732,
    749,   766,   783,   801,   819,   837,   856,   875,   895,   915,   936,   957,   979,   1001,  1023,
    1046,  1069,  1093,  1117,  1142,  1168,  1194,  1221,  1248,  1276,  1305,  1334,  1364,  1394,  1425,
    1457,  1489,  1522,  1556,  1591,  1626,  1662,  1699,  1737,  1776,  1815,  1855,  1896,  1938,  1981,
    2025,  2070,  2116,  2163,  2211,  2260,  2310,  2361,  2413,  2467,  2522,  2578,  2635,  2693,  2753,
    2814,  2876,  2940,  3005,  3071,  3139,  3208,  3279,  3352,  3426,  3502,  3579,  3658,  3739,  3822,
    3906,  3992,  4080,  4170,  4262,  4356,  4452,  4550,  4650,  4753,  4858,  4965,  5075,  5187,  5301,
    5418,  5537,  5659,  5784,  5912,  6042,  6175,  6311,  6450,  6592,  6737,  6885,  7037,  7192,  7350,
    7512,  7677,  7846,  8019,  8196,  8376,  8560,  8748,  8941,  9138,  9339,  9545,  9755,  9970,  10189,
    10413, 10642, 10876, 11115, 11360, 11610, 11865, 12126, 12393, 12666, 12945, 13230, 13521, 13818, 14122,
    14433, 14750, 15074, 15405, 15744, 16090, 16444, 16806, 17176, 17554, 17940, 18334, 18737, 19149, 19570,
    20000,
};

// a mod b with the sign of a; 0 for b = 0 and for b = -1 (where the
// hardware division would trap on the smallest integer).
int32_t remainderOf(int32_t a, int32_t b) { return b == 0 || b == -1 ? 0 : a % b; }

void sortByMode(std::span<int32_t> values, int32_t mode)
{
    if (mode == 0)
        std::sort(values.begin(), values.end());
    else if (mode == 1)
        std::sort(values.begin(), values.end(), std::greater<int32_t>());
    else
        std::fill(values.begin(), values.end(), 0);
}

// The size is made signed before the subtraction, so an empty list gives -1 and not a huge
// unsigned number.
template <typename Vector>
int64_t lastIndex(const Vector& v) { return static_cast<int64_t>(v.size()) - 1; }

} // namespace

int32_t AbsInt(int32_t value)
{
    // Negating in unsigned arithmetic avoids signed overflow: for the smallest integer, 0 minus
    // 2,147,483,648 wraps to the same bit pattern.
    return value < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value;
}

float AbsFloat(float value) { return static_cast<float>(std::fabs(static_cast<double>(value))); }

int32_t DoubleToInt(double value)
{
    // The bounds are open and one step outside the integer range, because truncation still brings
    // -2147483648.5 or 2147483647.9 inside. A NaN fails both comparisons, so the negation sends it
    // to the fallback instead of into an undefined cast.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return kIntMin;
    return static_cast<int32_t>(value);
}

int32_t FloatToInt(float value) { return DoubleToInt(value); }

int32_t RoundToInt(float value)
{
    const float whole = std::trunc(value);
    const float fraction = value - whole;
    double rounded = whole;
    // The fraction is compared instead of adding 0.5 and truncating, since in single precision
    // 0.49999997 + 0.5 rounds up to 1. For a NaN or an infinity the fraction is a NaN, neither
    // branch runs, and DoubleToInt receives the unchanged value.
    if (fraction > 0.5f)
        rounded += 1.0;
    else if (fraction < -0.5f)
        rounded -= 1.0;
    return DoubleToInt(rounded);
}

int32_t RoundClampInt(float value, int32_t lower, int32_t upper)
{
    return ClampInt(RoundToInt(value), lower, upper);
}

int32_t CeilTolerant(float value)
{
    const float whole = std::trunc(value);
    // A negative value has a difference of 0 or less and is only truncated, which is already its
    // ceiling. The 1 is added in double precision because a large float could not hold the sum
    // exactly.
    return DoubleToInt(value - whole >= 0.01f ? double { whole } + 1.0 : double { whole });
}

int32_t RoundDownToMultiple(int32_t a, int32_t b) { return a - remainderOf(a, b); }

int32_t RoundUpToMultiple(int32_t a, int32_t b)
{
    const int32_t rest = remainderOf(a, b);
    if (rest == 0)
        return a;
    return static_cast<int32_t>(int64_t { a } + b - rest);
}

int32_t DivRoundAway(int32_t a, int32_t b)
{
    if (b == 0) {
        AssertFailed("ArrayWork", "DivRoundAway", __LINE__);
        return 0;
    }
    // The float division loses digits once an operand exceeds 24 bits, while the remainder below
    // is exact; integer division would give other results for such values. It would also overflow
    // for the smallest integer divided by -1. With -7 and 2 the quotient -3.5 truncates to -3 and
    // the remainder moves it to -4.
    const int32_t quotient = FloatToInt(static_cast<float>(a) / static_cast<float>(b));
    if (remainderOf(a, b) == 0)
        return quotient;
    return static_cast<int32_t>(int64_t { quotient } + (a > 0 ? 1 : -1));
}

int32_t ClampInt(int32_t value, int32_t lower, int32_t upper)
{
    if (value < lower)
        return lower;
    if (value > upper)
        return upper;
    return value;
}

double ClampDouble(double value, double lower, double upper)
{
    // Negated so that a NaN, for which every ordered comparison is false, returns the lower bound.
    // ClampFloat gets the same behaviour by going through here.
    if (!(value >= lower))
        return lower;
    if (value > upper)
        return upper;
    return value;
}

float ClampFloat(float value, float lower, float upper)
{
    return static_cast<float>(ClampDouble(value, lower, upper));
}

int32_t MaxInt(int32_t a, int32_t b) { return a >= b ? a : b; }

// A comparison with a NaN is false, so b is returned whenever either argument is one: a NaN in a
// is dropped, a NaN in b is passed on. Swapping the arguments changes that.
float MaxFloat(float a, float b) { return a >= b ? a : b; }

int32_t MinInt(int32_t a, int32_t b) { return a <= b ? a : b; }

int32_t SignInt(int32_t value) { return value > 0 ? 1 : value < 0 ? -1 : 0; }

int32_t SignDouble(double value) { return value > 0.0 ? 1 : value == 0.0 ? 0 : -1; }

int32_t ClampMidiValue(int32_t value)
{
    if (value < 2)
        return 0;
    return value > 127 ? 127 : value;
}

bool TypeRangeCheck(int32_t value, int32_t lower, int32_t upper, bool inclusive)
{
    return inclusive ? lower <= value && value <= upper : lower < value && value < upper;
}

int32_t FlatIndex4(int32_t a, int32_t b, int32_t c, int32_t d)
{
    // Each factor is the cell count of the dimensions to its right: 6, then 128 × 6, then 128 ×
    // 768. Indices 1, 2, 3, 4 give 98,304 + 1,536 + 18 + 4 = 99,862. The indices are not checked
    // against their dimensions.
    return static_cast<int32_t>(int64_t { d } + 6 * int64_t { c } + 768 * int64_t { b } + 98304 * int64_t { a });
}

int64_t UBound(const SmartArray<unsigned char>& array) { return array.LastIndex(); }

int64_t UBound(const std::vector<int32_t>& vector) { return lastIndex(vector); }

int64_t UBound(const std::vector<std::u16string>& vector) { return lastIndex(vector); }

int32_t SignedByte(uint8_t byte) { return static_cast<int8_t>(byte); }

int32_t UnsignedFromSigned(int32_t value)
{
    if (value >= 0)
        return value;
    if (value >= -127)
        return value + 256;
    if (value >= -32767)
        return value + 32768;
    return value + 16777216;
}

double InterpolateTable(const double* xs, int32_t count, const double* ys, double x)
{
    if (!xs || !ys)
        return 0.0;
    for (int32_t i = 0; i < count; ++i) {
        if (x == xs[i])
            return ys[i];
        // Negated so that a NaN leaves at the first entry with ys[0]. For later entries x lies
        // strictly between xs[i - 1] and xs[i] here, so the divisor below cannot be 0. With xs 0,
        // 10 and ys 0, 100, an x of 4 stops at i = 1 and gives 0 + 100 / 10 × 4 = 40.
        if (!(x > xs[i])) {
            // Below the first entry there is nothing to the left to lean on.
            if (i == 0)
                return ys[0];
            return ys[i - 1] + (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]) * (x - xs[i - 1]);
        }
    }
    return 0.0;
}

double InterpolateVector(const std::vector<double>& xs, const std::vector<double>& ys, double x)
{
    const std::size_t count = std::min(xs.size(), ys.size());
    // The count is limited before the cast so that it cannot turn negative. For empty lists it is
    // 0, and the result is 0 whether or not data() is null.
    return InterpolateTable(xs.data(), static_cast<int32_t>(std::min<std::size_t>(count, INT32_MAX)), ys.data(),
                            x);
}

int32_t FrequencyFromStep(int32_t position, int32_t steps)
{
    // Widened first, because steps + 1 would overflow at the largest integer.
    const int64_t divisor = int64_t { steps } + 1;
    if (divisor == 0)
        return kFrequencyTable[0];
    // In single precision on purpose: the stored values follow its rounding.
    const float index = 256.0f / static_cast<float>(divisor) * static_cast<float>(position);
    // Both limits are tested before the cast, which would otherwise index outside the table; a
    // negative index comes from a negative position or divisor. With 127 steps, position 64 gives
    // 256 / 128 × 64 = 128, which is 1,248 Hz, and position 127 gives entry 254, so the last entry
    // is not reached.
    if (!(index >= 0.0f))
        return kFrequencyTable[0];
    if (index >= 255.0f)
        return kFrequencyTable[255];
    return kFrequencyTable[static_cast<std::size_t>(index)];
}

void SortInts(int32_t* array, int32_t count, int32_t mode)
{
    if (!array || count < 1)
        return;
    sortByMode(std::span<int32_t>(array, static_cast<std::size_t>(count)), mode);
}

void SortIntVector(std::vector<int32_t>& vector, int32_t mode) { sortByMode(vector, mode); }

void EditValue(SmartArray<unsigned char>& array, int32_t index, int32_t width, int32_t amount)
{
    // The sum is 64-bit so that a large index cannot overflow past the check. The check comes
    // before the width is looked at, so an unsupported width that runs off the end is reported
    // too.
    if (index < 0 || width < 0 || int64_t { index } + width > static_cast<int64_t>(array.size())) {
        AssertFailed("ByteWork", "EditValue", __LINE__);
        return;
    }
    unsigned char* p = array.data() + index;
    if (width == 4) {
        // Built byte by byte, so neither the alignment of index nor the byte order of the host
        // matters. The unsigned addition makes the wrap well defined for negative amounts as well.
        uint32_t v = uint32_t { p[0] } | uint32_t { p[1] } << 8 | uint32_t { p[2] } << 16 | uint32_t { p[3] } << 24;
        v += static_cast<uint32_t>(amount);
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<unsigned char>(v >> (8 * i));
    } else if (width == 2) {
        // The cast to 16 bits restores the sign: bytes FE FF are -2, and adding 5 stores 03 00.
        // The 64-bit type lets any amount be added before the clamp.
        const int64_t v = static_cast<int16_t>(p[0] | p[1] << 8);
        const auto sum = static_cast<int16_t>(std::clamp<int64_t>(v + amount, -32768, 32767));
        p[0] = static_cast<unsigned char>(sum & 0xFF);
        p[1] = static_cast<unsigned char>((sum >> 8) & 0xFF);
    } else if (width == 1) {
        p[0] = static_cast<unsigned char>(std::clamp<int64_t>(int64_t { p[0] } + amount, 0, 255));
    }
}

} // namespace morvex

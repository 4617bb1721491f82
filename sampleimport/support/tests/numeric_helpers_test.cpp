/*
 * Pins the edge results of the small arithmetic helpers: rounding, conversion, division, clamping,
 * interpolation, cutoff frequencies, sorting and in-place edits of little-endian values, and then
 * the walk over a chain of tagged segments. Much of it covers input that plain C++ leaves
 * undefined or surprising, such as NaN, the smallest integer, a zero divisor or crossed bounds.
 * Where a helper reports bad input, an AssertRecorder made just before the calls counts the
 * reports by function name.
 */
#include "sampleimport/support/kurzweil_segments.h"
#include "sampleimport/support/numeric_helpers.h"

#include "assert_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvex {
namespace {

// This value has no positive counterpart in 32 bits, so negating it or dividing it by -1
// overflows.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

TEST(NumericHelpers, RoundingAndConversion)
{
    // Halves go toward zero: 2.5 gives 2 and -2.5 gives -2. The 1.5 case rules out rounding to the
    // even neighbour, which would give 2.
    EXPECT_EQ(RoundToInt(2.5f), 2);
    EXPECT_EQ(RoundToInt(2.51f), 3);
    EXPECT_EQ(RoundToInt(-2.5f), -2);
    EXPECT_EQ(RoundToInt(-2.51f), -3);
    EXPECT_EQ(RoundToInt(0.5f), 0);
    EXPECT_EQ(RoundToInt(1.5f), 1);
    EXPECT_EQ(RoundClampInt(-1.2f, -10, 10), -1);
    // Rounding gives 13, and the upper bound then brings it to 10.
    EXPECT_EQ(RoundClampInt(12.7f, -10, 10), 10);
    // A small excess over a whole number is forgiven: 2.005 stays 2, while 2.02 already goes up to
    // 3.
    EXPECT_EQ(CeilTolerant(2.005f), 2);
    EXPECT_EQ(CeilTolerant(2.02f), 3);
    EXPECT_EQ(CeilToInt(-2.5f), -2);
    EXPECT_EQ(FloatToInt(-7.9f), -7);
    // The value lies above the largest integer but truncates to it, so a range check must still
    // let it through.
    EXPECT_EQ(DoubleToInt(2147483647.9), 2147483647);

    // Nothing that cannot be an integer traps: it becomes the smallest one.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : { nan, inf, -inf, 3e9f, -3e9f }) {
        EXPECT_EQ(FloatToInt(bad), kIntMin);
        EXPECT_EQ(DoubleToInt(bad), kIntMin);
        EXPECT_EQ(RoundToInt(bad), kIntMin);
        EXPECT_EQ(CeilTolerant(bad), kIntMin);
    }
    // NaN ends at the lower bound, the same result as clamping the smallest integer that
    // RoundToInt gives for it.
    EXPECT_EQ(RoundClampInt(nan, -10, 10), -10);
    EXPECT_EQ(AbsInt(kIntMin), kIntMin);
    EXPECT_EQ(AbsInt(-3), 3);
    EXPECT_EQ(AbsFloat(-0.5f), 0.5f);
    EXPECT_EQ(LowByte(0x1234), 0x34);
    EXPECT_TRUE(ToBool8(0x0101));
    // The low byte of 0x0100 is zero, and IsNonZero looks no further. ToBool, on the next line,
    // counts the higher bits too.
    EXPECT_FALSE(IsNonZero(0x0100));
    EXPECT_TRUE(ToBool(0x0100));
    EXPECT_EQ(SignedByte(0xFF), -1);
    // The amount added depends on the size of the negative value: 32768 for -200, 256 for -1 and
    // 16777216 for -40000. Values from zero up stay as they are.
    EXPECT_EQ(UnsignedFromSigned(-200), 32568);
    EXPECT_EQ(UnsignedFromSigned(-1), 255);
    EXPECT_EQ(UnsignedFromSigned(-40000), 16777216 - 40000);
    EXPECT_EQ(UnsignedFromSigned(5), 5);
}

TEST(NumericHelpers, DivisionAndMultiples)
{
    EXPECT_EQ(DivRoundAway(7, 2), 4);
    EXPECT_EQ(DivRoundAway(-7, 2), -4);
    EXPECT_EQ(DivRoundAway(6, 2), 3);
    // The true quotient, 2147483648, does not fit, and the plain C++ division is undefined; the
    // expected result is the dividend itself.
    EXPECT_EQ(DivRoundAway(kIntMin, -1), kIntMin);
    // Down means toward zero here: -7 becomes -6, not -8.
    EXPECT_EQ(RoundDownToMultiple(-7, 2), -6);
    EXPECT_EQ(RoundDownToMultiple(5, 2), 4);
    EXPECT_EQ(RoundDownToMultiple(-1, 2), 0);
    EXPECT_EQ(RoundUpToMultiple(7, 4), 8);
    // Truncating division takes -1 to 0, and since a remainder is left, one whole multiple is
    // added: 2.
    EXPECT_EQ(RoundUpToMultiple(-1, 2), 2);
    EXPECT_EQ(RoundUpToMultiple(3, 2), 4);
    EXPECT_EQ(RoundUpToMultiple(8, 4), 8);
    EXPECT_EQ(RoundDownToMultiple(kIntMin, -1), kIntMin);

    // With a divisor of zero, DivRoundAway reports and gives 0, while the two multiple helpers
    // hand the value back without a report. The last count takes in every function name, so it
    // would show a report from them.
    test::AssertRecorder recorder;
    EXPECT_EQ(DivRoundAway(5, 0), 0);
    EXPECT_EQ(recorder.count("DivRoundAway"), 1u);
    EXPECT_EQ(RoundDownToMultiple(-7, 0), -7);
    EXPECT_EQ(RoundUpToMultiple(7, 0), 7);
    EXPECT_EQ(recorder.count(), 1u);
}

TEST(NumericHelpers, BoundsAndSigns)
{
    EXPECT_EQ(ClampMidiValue(1), 0);
    EXPECT_EQ(ClampMidiValue(2), 2);
    EXPECT_EQ(ClampMidiValue(200), 127);
    // With a value equal to the lower bound, the last argument decides: true counts the bound as
    // inside, false does not.
    EXPECT_TRUE(TypeRangeCheck(5, 5, 10, true));
    EXPECT_FALSE(TypeRangeCheck(5, 5, 10, false));
    EXPECT_TRUE(TypeRangeCheck(6, 5, 10, false));
    EXPECT_EQ(ClampInt(5, 0, 3), 3);
    EXPECT_EQ(ClampInt(5, 7, 3), 7) << "the lower bound is tested first";
    // NaN compares false with both bounds, yet the result must be a usable number: the lower
    // bound.
    EXPECT_EQ(ClampFloat(std::nanf(""), -1.0f, 1.0f), -1.0f);
    EXPECT_EQ(ClampDouble(2.5, -1.0, 1.0), 1.0);
    EXPECT_EQ(MaxInt(3, 3), 3);
    EXPECT_EQ(MinInt(-3, 3), -3);
    EXPECT_EQ(MaxFloat(-0.0f, 0.0f), -0.0f);
    // The comparison above cannot tell the two zeros apart, because -0 equals +0; the sign bit
    // can.
    EXPECT_TRUE(std::signbit(MaxFloat(-0.0f, 0.0f))) << "the first on a tie";
    EXPECT_EQ(SignInt(-9), -1);
    EXPECT_EQ(SignDouble(std::nan("")), -1);
    EXPECT_EQ(SignDouble(0.0), 0);
    EXPECT_EQ(FlatIndex4(1, 2, 3, 4), 4 + 18 + 1536 + 98304);
    EXPECT_EQ(UBound(ByteArray()), -1);
    EXPECT_EQ(UBound(std::vector<std::u16string> { u"a", u"b" }), 1);
}

TEST(NumericHelpers, Interpolation)
{
    const double xs[] = { 0, 10, 20 };
    const double ys[] = { 0, 100, 400 };
    // Halfway between x = 10 and x = 20, the result is 100 + 0.5 × 300 = 250.
    EXPECT_DOUBLE_EQ(InterpolateTable(xs, 3, ys, 15), 250.0);
    EXPECT_DOUBLE_EQ(InterpolateTable(xs, 3, ys, 20), 400.0);
    // Beyond the last x the result is 0, not the last y; below the first x it is the first y.
    EXPECT_DOUBLE_EQ(InterpolateTable(xs, 3, ys, 25), 0.0);
    EXPECT_DOUBLE_EQ(InterpolateTable(xs, 3, ys, 5), 50.0);
    EXPECT_DOUBLE_EQ(InterpolateTable(xs + 1, 2, ys + 1, 5), 100.0) << "below the first x: its y";
    EXPECT_DOUBLE_EQ(InterpolateTable(xs, 0, ys, 5), 0.0);
    // The third x has no y, so the table ends at x = 10 and 15 lies beyond it.
    EXPECT_DOUBLE_EQ(InterpolatePoints({ 0, 10, 20 }, { 0, 100 }, 15), 0.0) << "only the pairs both lists hold";
    EXPECT_DOUBLE_EQ(InterpolateVector({ 0, 10, 20 }, { 0, 100, 400 }, 10), 100.0);
}

TEST(NumericHelpers, FrequencyTable)
{
    // Expected frequency for each of the 256 steps. Coarser scales are mapped onto the same table,
    // so one changed entry can alter results for several scales.
    const int32_t expected[256] = {
        57, 59, 61, 63, 65, 67, 69, 71, 73, 75, 77, 79, 81, 83, 85, 87, 89, 91, 93, 96, 99, 102, 105, 108, 111, 114,
        117, 120, 123, 126, 129, 132, 135, 138, 142, 146, 150, 154, 158, 162, 166, 170, 174, 178, 182, 186, 191, 196,
        201, 206, 211, 216, 221, 226, 231, 237, 243, 249, 255, 261, 267, 273, 280, 287, 294, 301, 308, 315, 322, 330,
        338, 346, 354, 362, 370, 379, 388, 397, 406, 415, 425, 435, 445, 455, 466, 477, 488, 499, 510, 522, 534, 546,
        558, 571, 584, 597, 611, 625, 639, 654, 669, 684, 700, 716, 732, 749, 766, 783, 801, 819, 837, 856, 875, 895,
        915, 936, 957, 979, 1001, 1023, 1046, 1069, 1093, 1117, 1142, 1168, 1194, 1221, 1248, 1276, 1305, 1334, 1364,
        1394, 1425, 1457, 1489, 1522, 1556, 1591, 1626, 1662, 1699, 1737, 1776, 1815, 1855, 1896, 1938, 1981, 2025,
        2070, 2116, 2163, 2211, 2260, 2310, 2361, 2413, 2467, 2522, 2578, 2635, 2693, 2753, 2814, 2876, 2940, 3005,
        3071, 3139, 3208, 3279, 3352, 3426, 3502, 3579, 3658, 3739, 3822, 3906, 3992, 4080, 4170, 4262, 4356, 4452,
        4550, 4650, 4753, 4858, 4965, 5075, 5187, 5301, 5418, 5537, 5659, 5784, 5912, 6042, 6175, 6311, 6450, 6592,
        6737, 6885, 7037, 7192, 7350, 7512, 7677, 7846, 8019, 8196, 8376, 8560, 8748, 8941, 9138, 9339, 9545, 9755,
        9970, 10189, 10413, 10642, 10876, 11115, 11360, 11610, 11865, 12126, 12393, 12666, 12945, 13230, 13521, 13818,
        14122, 14433, 14750, 15074, 15405, 15744, 16090, 16444, 16806, 17176, 17554, 17940, 18334, 18737, 19149, 19570,
        20000,
    };
    for (int32_t i = 0; i < 256; ++i)
        EXPECT_EQ(FrequencyFromStep(i, 255), expected[i]) << i;
    EXPECT_EQ(FrequencyFromStep(0, 127), 57);
    // Step 127 of 127 scales to index 256 / 128 × 127 = 254, the last entry but one. A coarser
    // scale thus stops short of 20000.
    EXPECT_EQ(FrequencyFromStep(127, 127), 19570);
    EXPECT_EQ(CutoffToHz(255, 255), 20000);
    EXPECT_EQ(ScaleToCutoff(-5, 127), 57);
    EXPECT_EQ(GetCutoffFreq(1000, 127), 20000);
    // The scale divides by the maximum plus one, which is zero for -1.
    EXPECT_EQ(ScaleToCutoffTable(3, -1), 57) << "no division by zero";
    // 256 / 100 × 50 is 127.99999... in double precision but 128 in single.
    EXPECT_EQ(FrequencyFromStep(50, 99), expected[128]);
}

TEST(NumericHelpers, SortAndEdit)
{
    // The last argument picks the order: 0 sorts upwards, 1 downwards, and 2 leaves zeros in place
    // of the values.
    int32_t values[] = { 3, 1, 2 };
    SortInts(values, 3, 0);
    EXPECT_EQ((std::vector<int32_t>(values, values + 3)), (std::vector<int32_t> { 1, 2, 3 }));
    SortIntArray(values, 3, 1);
    EXPECT_EQ((std::vector<int32_t>(values, values + 3)), (std::vector<int32_t> { 3, 2, 1 }));
    SortInts(values, 3, 2);
    EXPECT_EQ((std::vector<int32_t>(values, values + 3)), (std::vector<int32_t> { 0, 0, 0 }));
    // A comparison by subtraction would overflow on 5 minus the smallest integer; this list shows
    // that the order still holds.
    std::vector<int32_t> list { 5, kIntMin, 7 };
    SortIntVector(list, 0);
    EXPECT_EQ(list, (std::vector<int32_t> { kIntMin, 5, 7 }));

    ByteArray a;
    a.SetSize(8);
    a[0] = 0x00;
    a[1] = 0x7D; // 32,000
    a[2] = 10;
    a[4] = 0xFF;
    a[5] = 0xFF;
    a[6] = 0xFF;
    a[7] = 0x7F;
    // 32,000 + 1,000 would be 33,000, so the two-byte value stops at 32767.
    EditValue(a, 0, 2, 1000);
    EXPECT_EQ(a[0] | a[1] << 8, 32767);
    EditValue(a, 2, 1, -20);
    EXPECT_EQ(a[2], 0);
    // The four bytes hold 0x7FFFFFFF; adding 1 carries into the top byte and gives 0x80000000,
    // with no upper limit applied.
    AddToIntel(a, 4, 4, 1);
    EXPECT_EQ(a[7], 0x80) << "width 4 wraps";
    test::AssertRecorder recorder;
    // Width 4 at offset 6 would reach byte 9 of an 8-byte array, and offset -1 lies before it.
    // Both edits are refused and reported; the checks below show that bytes 6 and 7 kept their
    // values.
    EditValue(a, 6, 4, 1);
    EditValue(a, -1, 1, 1);
    EXPECT_EQ(recorder.count("EditValue"), 2u);
    EditValue(a, 7, 1, 1);
    EXPECT_EQ(a[7], 0x81);
    EXPECT_EQ(a[6], 0x00);
}

TEST(KurzweilSegments, Walk)
{
    // The first byte of a segment is its tag, and the tag fixes the length, so the walk goes 0,
    // 16, 24, 40 and ends at the zero tag.
    ByteArray a;
    a.SetSize(48);
    a[0] = 8;  // 16 bytes
    a[16] = 16; // 8 bytes
    a[24] = 32; // 16 bytes
    a[40] = 0;
    EXPECT_EQ(FindKurzweilSegment(a, 0, 32), 24);
    EXPECT_EQ(FindKurzweilSegment(a, 0, 16), 16);
    // An offset of 0 stands for not found, here because tag 64 does not occur in the chain.
    EXPECT_EQ(FindKurzweilSegment(a, 0, 64), 0);
    EXPECT_EQ(FindKurzweilSegment(a, 0, 8), 0) << "the start segment itself is never found";
    a[24] = 7; // not walkable
    EXPECT_EQ(FindKurzweilSegment(a, 0, 0x20), 0);
    // 24 + 32 is 56, past the 48 bytes of the array.
    a[24] = 120;                                  // 32 bytes: the walk runs off the end
    EXPECT_EQ(FindKurzweilSegment(a, 0, 33), 0);

    // Puts back the tag changed above, so that the chain can be walked again for the index.
    a[24] = 32;
    KurzweilSegmentIndex index;
    IndexKurzweilSegments(index, a, 0);
    EXPECT_EQ(index.start, 0);
    EXPECT_EQ(index.envelopeControl, 24);
    EXPECT_EQ(index.segment16, 16);
    EXPECT_EQ(index.layerParameters, 0);
    EXPECT_EQ(KurzweilSegmentLength(64), 32);
    EXPECT_EQ(KurzweilSegmentLength(19), 4);
    EXPECT_EQ(KurzweilSegmentLength(0), 0);
}

} // namespace
} // namespace morvex

/*
 * Checks the 256-point shaping curves of the amplifier stages and the lookup tables made from
 * them. A stage curve holds absolute values in double precision; PrepareTable turns it into float
 * segments of value and slope around a resting point, and stageLookup reads those with a drive and
 * the previous output. That makes preparation a precondition of any stage lookup, also through the
 * four-lane form. The global curves follow a simpler path: their tables hold absolute values and
 * are read by index, without a bias. The tests go the same way, from the curves over the tables to
 * the lookups.
 */
#include "engine/effects/amps/wave_shaping_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace QV::DSP;

namespace {

// Expected facts about one curve. The shape is used as a factor: multiplied by it, a step in the
// right direction is never negative, so one comparison serves rising and falling curves. For a
// falling step from 0.8491 to 0.8454, -0.0037 * -1 gives 0.0037.
struct CurveFacts {
    StageCurve curve;
    double points[9]; // at 0, 32, ..., 224 and 255
    int shape;        // -1 falls, +1 rises
};

// The listed points of every stage curve and the direction it runs.
const CurveFacts kCurveFacts[] = {
    {StageCurve::AC30IntoA1a, {0.8491, 0.8454, 0.8263, 0.7546, 0.6360, 0.4984, 0.3547, 0.2773, 0.2602}, -1},
    {StageCurve::AC30A1atoK2a, {0.7128, 0.7123, 0.6985, 0.6351, 0.5320, 0.4232, 0.3830, 0.3662, 0.3610}, -1},
    {StageCurve::AC30MixtoA5B, {0.7997, 0.7993, 0.7968, 0.7658, 0.7170, 0.6679, 0.6236, 0.6057, 0.6017}, -1},
    {StageCurve::AC30MixtoA5A, {0.6035, 0.6055, 0.6225, 0.6668, 0.7166, 0.7657, 0.7965, 0.8000, 0.8011}, +1},
    {StageCurve::AC30G89toI89, {0.0000, 0.0074, 0.0461, 0.1225, 0.2367, 0.3887, 0.5740, 0.7434, 0.8000}, +1},
    {StageCurve::HotSoloStage2, {0.9322, 0.9310, 0.9300, 0.9286, 0.8632, 0.4783, 0.3689, 0.3545, 0.3466}, -1},
    {StageCurve::HotSoloStage4, {0.9626, 0.9623, 0.9621, 0.9620, 0.9457, 0.9044, 0.8529, 0.8001, 0.7487}, -1},
    {StageCurve::HotSoloSplitter2, {0.4903, 0.5040, 0.5674, 0.6438, 0.7194, 0.7919, 0.8512, 0.8760, 0.8783}, +1},
    {StageCurve::JCM800PowerTube, {0.0000, 0.0021, 0.0148, 0.0549, 0.1409, 0.2778, 0.4487, 0.6459, 0.8782}, +1},
    {StageCurve::Zaz51Stage2Lead, {0.8978, 0.8914, 0.8359, 0.7133, 0.5563, 0.4752, 0.4464, 0.4325, 0.4251}, -1},
    {StageCurve::Zaz51Stage6, {0.8766, 0.8205, 0.7167, 0.6104, 0.5089, 0.4386, 0.4205, 0.4193, 0.4187}, -1},
    {StageCurve::Zaz51Splitter2, {0.4489, 0.4491, 0.4502, 0.5094, 0.6293, 0.7502, 0.8483, 0.8677, 0.8680}, +1},
};

// The last gap is 31 instead of 32, because the 256 points end at index 255.
constexpr int kListed[9] = {0, 32, 64, 96, 128, 160, 192, 224, 255};

void expectThroughAndMonotonic(const ShapingCurve& c, const double (&points)[9], int shape, const char* name)
{
    // Compared without tolerance: the curve must contain the listed decimals themselves at these
    // indices, not values near them.
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(c[size_t(kListed[k])], points[k]) << name << " point " << kListed[k];
    // Stops at 254 because it reads the point after. Equal neighbours pass, so flat stretches are
    // allowed.
    for (int i = 0; i < 255; ++i)
        EXPECT_GE((c[size_t(i + 1)] - c[size_t(i)]) * shape, 0.0) << name << " at " << i;
}

} // namespace

TEST(WaveShapingTables, CurvesPassThroughTheirPointsAndRunOneWay)
{
    for (const CurveFacts& f : kCurveFacts)
        expectThroughAndMonotonic(stageCurve(f.curve), f.points, f.shape, "stage");
    // Every curve is monotonic: the falling ones start above where they end.
    for (int32_t c = 0; c < int32_t(StageCurve::Count); ++c) {
        const ShapingCurve& curve = stageCurve(StageCurve(c));
        const int shape = curve[255] > curve[0] ? 1 : -1;
        for (int i = 0; i < 255; ++i)
            ASSERT_GE((curve[size_t(i + 1)] - curve[size_t(i)]) * shape, 0.0) << c << " at " << i;
    }
    // The two second Zaz51 stages part only in their last four points; the
    // third stages share one curve.
    const ShapingCurve& rhythm = stageCurve(StageCurve::Zaz51Stage2Rhythm);
    const ShapingCurve& lead = stageCurve(StageCurve::Zaz51Stage2Lead);
    for (int i = 0; i < 252; ++i)
        ASSERT_EQ(rhythm[size_t(i)], lead[size_t(i)]) << i;
    EXPECT_NE(rhythm[255], lead[255]);
    EXPECT_EQ(stageCurve(StageCurve::Zaz51Stage3Rhythm), stageCurve(StageCurve::Zaz51Stage3Lead));
}

TEST(WaveShapingTables, GlobalTablesHoldAbsoluteValuesAndSlopes)
{
    const ShapingCurve& clip = globalShapingCurve(GlobalShaping::Overdrive);
    // Index 128 is the centre, with 128 points below it but 127 above. The ends, -0.666 and 0.649,
    // add up to -0.017.
    EXPECT_EQ(clip[128], 0.0) << "the soft clip rests at 0";
    EXPECT_NEAR(clip[0], -0.666, 1e-9);
    EXPECT_NEAR(clip[255], 0.649, 1e-9);
    EXPECT_LT(clip[255] + clip[0], 0.0) << "slightly asymmetric";
    struct Range {
        GlobalShaping which;
        double first, last;
    };
    // The two inverter curves run in opposite directions, one from 0.92 down to 0.35 and the other
    // from 0.33 up to 0.90.
    for (const Range& r : {Range{GlobalShaping::TwangOutput, 0.041, 0.759}, Range{GlobalShaping::TwangPreamp, 0.90, 0.46},
             Range{GlobalShaping::TwangInverterA, 0.92, 0.35}, Range{GlobalShaping::TwangInverterB, 0.33, 0.90}}) {
        const ShapingCurve& c = globalShapingCurve(r.which);
        EXPECT_DOUBLE_EQ(c[0], r.first);
        EXPECT_DOUBLE_EQ(c[255], r.last);
    }
    const ShapingSegment* table = globalShapingTable(GlobalShaping::TwangOutput);
    const ShapingCurve& curve = globalShapingCurve(GlobalShaping::TwangOutput);
    EXPECT_EQ(table[10].value, float(curve[10]));
    // The difference is taken in double and then narrowed. Subtracting two values already narrowed
    // to float could round differently and break this exact comparison.
    EXPECT_EQ(table[10].slope, float(curve[11] - curve[10]));
    // The last entry has no point after it, so it repeats the slope of the step before, from 254
    // to 255.
    EXPECT_EQ(table[255].slope, float(curve[255] - curve[254]));
    EXPECT_FLOAT_EQ(globalLookup(table, 10.5f, 0.0f), float(curve[10]) + 0.5f * float(curve[11] - curve[10]));
    // Global lookups hold the end values, while the stage lookups tested further down go on along
    // the last slope.
    EXPECT_EQ(globalLookup(table, 1e9f, 0.0f), table[255].value) << "held at the top entry";
    EXPECT_EQ(globalLookup(table, -1e9f, 0.0f), table[0].value);
    // An index that isn't a number is replaced by the third argument, here 3, which lands exactly
    // on an entry.
    EXPECT_EQ(globalLookup(table, std::numeric_limits<float>::quiet_NaN(), 3.0f), table[3].value);
}

TEST(WaveShapingTables, PreparationFindsTheOperatingPoint)
{
    // Without the search a zero drive reads the absolute curve at the bias.
    ACBOX::WaveShapingTables::AC30G89toI89 power;
    PrepareTable(power, false, 0.461f, 26.6f, 0.0f, true);
    EXPECT_EQ(power.operatingValue, 0.0f);
    // Scaled to table units: a drive of 1 would move 26.6 * 256 = 6809.6 entries, so useful drives
    // are small fractions.
    EXPECT_EQ(power.inputScale, 26.6f * 256.0f);
    const double* curve = power.curve();
    // The bias falls at 0.461 * 256 = 118.016, so the expected value lies between points 118 and
    // 119, with a weight of 0.016 on the second.
    const double at = 0.461 * 256;
    const double expected = curve[int(at)] + (at - int(at)) * (curve[int(at) + 1] - curve[int(at)]);
    EXPECT_NEAR(stageLookup(power, 0.0f, 0.0f), expected, 1e-6);
    EXPECT_GT(stageLookup(power, 0.0f, 0.0f), 0.05f);

    // With feedback kept out of the search the stage rests at bias × 256,
    // with it at bias × 256 - s + s o.
    ACBOX::WaveShapingTables::AC30IntoA1a a, b;
    PrepareTable(a, true, 0.81f, 64.6f, 0.011272727f, false);
    // The rest position is 0.81 * 256 = 207.36, stored as a whole index plus a fraction. Only
    // their sum is compared, because the split may round either way.
    EXPECT_FLOAT_EQ(float(a.biasIndex) + a.biasFraction, 0.81f * 256.0f);
    EXPECT_EQ(a.feedbackScale, 64.6f * 256.0f * 0.011272727f) << "stored whether or not it took part";
    PrepareTable(b, true, 0.81f, 64.6f, 0.011272727f, true);
    const float s = 64.6f * 256.0f * 0.011272727f;
    // Here s is about 186.42, so the rest position is 20.94 + 186.42 * o for an operating value o.
    // This line rises while the curve falls, so they cross once, between points 128 (0.6360) and
    // 160 (0.4984): at 128 the line needs 0.574, still below the curve, and at 160 it needs 0.746,
    // already above it.
    EXPECT_FLOAT_EQ(float(b.biasIndex) + b.biasFraction, 0.81f * 256.0f - s + s * b.operatingValue);
    EXPECT_GE(b.biasFraction, -0.5f);
    EXPECT_LT(b.biasFraction, 0.5f);
    // The operating point is where the curve meets the feedback line.
    const double rest = double(b.biasIndex) + b.biasFraction;
    const double* c = b.curve();
    // The index is taken anew from the sum, as the stored one may have been rounded up with a
    // negative fraction. Truncating gives the point below and a weight from 0 to 1.
    const int i = int(rest);
    EXPECT_NEAR(c[i] + (rest - i) * (c[i + 1] - c[i]), b.operatingValue, 1e-5);

    // Both prepared stages add nothing at rest, exactly.
    for (const TableBase* t : {static_cast<const TableBase*>(&a), static_cast<const TableBase*>(&b)})
        EXPECT_EQ(stageLookup(*t, 0.0f, 0.0f), 0.0f);

    // Preparing twice gives the same fields.
    ACBOX::WaveShapingTables::AC30IntoA1a again;
    PrepareTable(again, true, 0.81f, 64.6f, 0.011272727f, true);
    // The second call gets a table that already carries a result. If the search started from those
    // fields, or the operating value were subtracted twice, it would differ from b, which was
    // prepared once.
    PrepareTable(again, true, 0.81f, 64.6f, 0.011272727f, true);
    EXPECT_EQ(again.biasIndex, b.biasIndex);
    EXPECT_EQ(again.biasFraction, b.biasFraction);
    EXPECT_EQ(again.operatingValue, b.operatingValue);
    EXPECT_EQ(again.feedbackScale, b.feedbackScale);
    for (int k = 0; k < kCurvePoints; ++k) {
        ASSERT_EQ(again.segments[k].value, b.segments[k].value) << k;
        ASSERT_EQ(again.segments[k].slope, b.segments[k].slope) << k;
    }
}

TEST(WaveShapingTables, LookupExtendsLinearlyAndToleratesBadDrives)
{
    HOTSOLO::WaveShapingTables::HotSoloStage3 t;
    PrepareTable(t, true, 0.386f, 66.06934f, 0.0f, false);
    const float bias = float(t.biasIndex);
    // A drive that lands 100 table units past point 255: the last value
    // plus the last slope times the distance past it.
    const float top = (355.0f - bias - t.biasFraction) / t.inputScale;
    // The position is computed again from the rounded drive, in the same float steps, instead of
    // using the ideal distance of 100. Positions count from the bias index, so point 255 lies at
    // 255 - bias.
    const float idxTop = top * t.inputScale + t.biasFraction;
    EXPECT_FLOAT_EQ(stageLookup(t, top, 0.0f),
        t.segments[255].value + t.segments[255].slope * (idxTop - (255.0f - bias)));
    EXPECT_LT(stageLookup(t, top, 0.0f), t.segments[255].value) << "a falling curve keeps falling";
    const float bottom = (-50.0f - bias - t.biasFraction) / t.inputScale;
    const float idxBottom = bottom * t.inputScale + t.biasFraction;
    EXPECT_FLOAT_EQ(stageLookup(t, bottom, 0.0f), t.segments[0].value + t.segments[0].slope * (idxBottom + bias));
    EXPECT_GT(stageLookup(t, bottom, 0.0f), t.segments[0].value);

    // A non-finite drive reads the resting point.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
             -std::numeric_limits<float>::infinity()})
        EXPECT_EQ(stageLookup(t, bad, 0.0f), 0.0f) << bad;

    // The four-lane form is the same lookup, lane by lane; a stage whose rest
    // lies past the table's end (HotSolo stage 4) rides its last segment.
    HOTSOLO::WaveShapingTables::HotSoloStage4 far;
    // The bias falls at 2.29 * 256 = 586.24, more than 331 entries past the last point. The rest
    // value is then itself extrapolated, and a zero drive still has to give exactly 0.
    PrepareTable(far, true, 2.29f, 1.0f, 0.0f, false);
    EXPECT_GT(far.biasIndex, 255);
    StageLanes lanes;
    // The tables must be prepared before they are set into lanes. Two different stages alternate,
    // so lanes that shared a bias or a scale would fail, and the bad drive in the last lane must
    // not spread to the others.
    lanes.setLane(0, t);
    lanes.setLane(1, far);
    lanes.setLane(2, t);
    lanes.setLane(3, far);
    const float drive[4] = {top, 0.0f, 0.001f, std::numeric_limits<float>::quiet_NaN()};
    const float previous[4] = {};
    float out[4];
    lanes.lookup(drive, previous, out);
    EXPECT_EQ(out[0], stageLookup(t, top, 0.0f));
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], stageLookup(t, 0.001f, 0.0f));
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_LT(out[2], 0.0f) << "a falling stage answers a positive drive downwards";
}

#include "engine/effects/amps/wave_shaping_tables.h"

#include <algorithm>
#include <vector>

namespace QV::DSP {
namespace {

// Each stage curve is fixed by its values at every 32nd point and at point
// 255; the points between follow a monotone cubic (Fritsch-Carlson) through
// them, so every curve is smooth, passes through its knots exactly and
// rises or falls wherever its knots do.
constexpr int32_t kKnots = 9;
constexpr double kKnotPoints[kKnots] = {0, 32, 64, 96, 128, 160, 192, 224, 255};

constexpr double kStageKnots[static_cast<int32_t>(StageCurve::Count)][kKnots] = {
    {0.8491, 0.8454, 0.8263, 0.7546, 0.6360, 0.4984, 0.3547, 0.2773, 0.2602}, // AC30IntoA1a
    {0.7128, 0.7123, 0.6985, 0.6351, 0.5320, 0.4232, 0.3830, 0.3662, 0.3610}, // AC30A1atoK2a
    {0.7997, 0.7993, 0.7968, 0.7658, 0.7170, 0.6679, 0.6236, 0.6057, 0.6017}, // AC30MixtoA5B
    {0.6035, 0.6055, 0.6225, 0.6668, 0.7166, 0.7657, 0.7965, 0.8000, 0.8011}, // AC30MixtoA5A
    {0.0000, 0.0074, 0.0461, 0.1225, 0.2367, 0.3887, 0.5740, 0.7434, 0.8000}, // AC30G89toI89
    {0.7819, 0.7441, 0.6856, 0.6071, 0.5114, 0.4020, 0.3056, 0.2663, 0.2514}, // HotSoloStage1
    {0.9322, 0.9310, 0.9300, 0.9286, 0.8632, 0.4783, 0.3689, 0.3545, 0.3466}, // HotSoloStage2
    {0.9087, 0.9061, 0.8314, 0.6462, 0.3987, 0.3389, 0.3282, 0.3213, 0.3161}, // HotSoloStage3
    {0.9626, 0.9623, 0.9621, 0.9620, 0.9457, 0.9044, 0.8529, 0.8001, 0.7487}, // HotSoloStage4
    {0.8270, 0.8265, 0.8136, 0.6517, 0.3412, 0.2281, 0.2032, 0.1918, 0.1858}, // HotSoloStage5
    {0.7793, 0.7631, 0.7451, 0.7245, 0.7010, 0.6752, 0.6472, 0.6175, 0.5894}, // HotSoloStage7
    {0.8974, 0.8933, 0.8447, 0.7756, 0.7034, 0.6323, 0.5675, 0.5204, 0.5025}, // HotSoloSplitter1
    {0.4903, 0.5040, 0.5674, 0.6438, 0.7194, 0.7919, 0.8512, 0.8760, 0.8783}, // HotSoloSplitter2
    {0.0000, 0.0013, 0.0117, 0.0447, 0.1069, 0.2020, 0.3338, 0.4967, 0.6819}, // HotSoloPowerTube
    {0.9559, 0.9550, 0.9528, 0.9317, 0.8737, 0.7852, 0.6734, 0.5438, 0.3840}, // JCM800BoostStage
    {0.9429, 0.9402, 0.8888, 0.8096, 0.7256, 0.6396, 0.5525, 0.4653, 0.3817}, // JCM800Stage1
    {0.7739, 0.7729, 0.7646, 0.7414, 0.7022, 0.6362, 0.5444, 0.4434, 0.3323}, // JCM800Stage2
    {0.4868, 0.4874, 0.4922, 0.5342, 0.6223, 0.7212, 0.8067, 0.8467, 0.8493}, // JCM800SplitterP
    {0.9120, 0.9053, 0.8230, 0.6983, 0.5941, 0.5373, 0.5129, 0.4927, 0.4768}, // JCM800SplitterN
    {0.0000, 0.0021, 0.0148, 0.0549, 0.1409, 0.2778, 0.4487, 0.6459, 0.8782}, // JCM800PowerTube
    {0.8552, 0.8541, 0.8443, 0.7905, 0.6783, 0.5254, 0.3770, 0.3221, 0.2953}, // Zaz51Stage1
    {0.8978, 0.8914, 0.8359, 0.7133, 0.5563, 0.4752, 0.4464, 0.4325, 0.4255}, // Zaz51Stage2Rhythm
    {0.8978, 0.8914, 0.8359, 0.7133, 0.5563, 0.4752, 0.4464, 0.4325, 0.4251}, // Zaz51Stage2Lead
    {0.9212, 0.9210, 0.9158, 0.8944, 0.8662, 0.8303, 0.7918, 0.7527, 0.7185}, // Zaz51Stage3Rhythm
    {0.9212, 0.9210, 0.9158, 0.8944, 0.8662, 0.8303, 0.7918, 0.7527, 0.7185}, // Zaz51Stage3Lead
    {0.8380, 0.8368, 0.8357, 0.8304, 0.7449, 0.5377, 0.3527, 0.3256, 0.3143}, // Zaz51Stage4
    {0.8333, 0.8172, 0.7306, 0.6046, 0.4633, 0.3287, 0.2785, 0.2589, 0.2476}, // Zaz51Stage5
    {0.8766, 0.8205, 0.7167, 0.6104, 0.5089, 0.4386, 0.4205, 0.4193, 0.4187}, // Zaz51Stage6
    {0.9318, 0.9317, 0.9205, 0.8520, 0.7698, 0.6868, 0.6032, 0.5187, 0.4422}, // Zaz51Stage8
    {0.8965, 0.8963, 0.8939, 0.7614, 0.5821, 0.4926, 0.4649, 0.4478, 0.4386}, // Zaz51Splitter1
    {0.4489, 0.4491, 0.4502, 0.5094, 0.6293, 0.7502, 0.8483, 0.8677, 0.8680}, // Zaz51Splitter2
    {0.0000, 0.0019, 0.0198, 0.0689, 0.1581, 0.2972, 0.4849, 0.7076, 0.9380}, // Zaz51PowerTube
};

// A monotone cubic through (x[k], y[k]), k < n, sampled at 0 .. 255.
ShapingCurve monotoneCurve(const double* x, const double* y, int32_t n)
{
    std::vector<double> secant(static_cast<size_t>(n - 1));
    std::vector<double> tangent(static_cast<size_t>(n));
    for (int32_t k = 0; k + 1 < n; ++k)
        secant[size_t(k)] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
    tangent[0] = secant[0];
    tangent[size_t(n - 1)] = secant[size_t(n - 2)];
    for (int32_t k = 1; k + 1 < n; ++k) {
        const double a = secant[size_t(k - 1)], b = secant[size_t(k)];
        // A weighted harmonic mean keeps each piece monotone; a turning or
        // flat knot gets a level tangent.
        if (a * b <= 0.0) {
            tangent[size_t(k)] = 0.0;
        } else {
            const double ha = x[k] - x[k - 1], hb = x[k + 1] - x[k];
            const double wa = 2.0 * hb + ha, wb = hb + 2.0 * ha;
            tangent[size_t(k)] = (wa + wb) / (wa / a + wb / b);
        }
    }
    ShapingCurve curve{};
    int32_t k = 0;
    for (int32_t i = 0; i < kCurvePoints; ++i) {
        const double p = i;
        while (k + 2 < n && p > x[k + 1])
            ++k;
        const double h = x[k + 1] - x[k];
        const double t = (p - x[k]) / h;
        const double t2 = t * t, t3 = t2 * t;
        curve[size_t(i)] = (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h * tangent[size_t(k)]
            + (-2 * t3 + 3 * t2) * y[k + 1] + (t3 - t2) * h * tangent[size_t(k + 1)];
        if (p == x[k + 1])
            curve[size_t(i)] = y[k + 1];
        if (p == x[k])
            curve[size_t(i)] = y[k];
    }
    return curve;
}

struct StageCurves {
    std::array<ShapingCurve, static_cast<size_t>(StageCurve::Count)> curves;

    StageCurves()
    {
        for (size_t c = 0; c < curves.size(); ++c)
            curves[c] = monotoneCurve(kKnotPoints, kStageKnots[c], kKnots);
        // The two second stages of the Zaz51 differ only in their last four
        // points: the lead curve is the rhythm curve bent down to its own
        // end value over points 252 .. 255.
        const auto rhythm = curves[size_t(StageCurve::Zaz51Stage2Rhythm)];
        auto& lead = curves[size_t(StageCurve::Zaz51Stage2Lead)];
        lead = rhythm;
        const double endShift = kStageKnots[size_t(StageCurve::Zaz51Stage2Lead)][kKnots - 1] - rhythm[255];
        for (int32_t k = 1; k <= 3; ++k)
            lead[size_t(252 + k)] = rhythm[size_t(252 + k)] + endShift * k / 3.0;
        lead[255] = kStageKnots[size_t(StageCurve::Zaz51Stage2Lead)][kKnots - 1];
    }
};

const StageCurves& stageCurves()
{
    static const StageCurves made;
    return made;
}

// The overdrive's soft clip: c tanh(x / w) - d tanh²(x / w) around index
// 128, slightly asymmetric, from about -0.666 (point 0) to about +0.649
// (point 255), exactly 0 at the bias.
ShapingCurve overdriveCurve()
{
    ShapingCurve curve{};
    constexpr double w = 40.0;
    const double low = std::tanh(-128.0 / w), high = std::tanh(127.0 / w);
    // Solve c low - d low² = -0.666 and c high - d high² = 0.649.
    const double det = -low * high * high + high * low * low;
    const double c = (-0.666 * -high * high - (-low * low) * 0.649) / det;
    const double d = (low * 0.649 - high * -0.666) / det;
    for (int32_t i = 0; i < kCurvePoints; ++i) {
        const double t = std::tanh((i - 128) / w);
        curve[size_t(i)] = c * t - d * t * t;
    }
    curve[128] = 0.0;
    return curve;
}

// The twang amplifier's valves. Each passes through the point its circuit
// rests at (the operating point the amplifier's reset writes), so that it
// powers up without a thump.
constexpr double kTwangOutputX[] = {0, 60, 117.37, 170, 215, 255};
constexpr double kTwangOutputY[] = {0.041, 0.065, 0.1277, 0.30, 0.55, 0.759};
constexpr double kTwangPreampX[] = {0, 64, 100, 139.13, 180, 220, 255};
constexpr double kTwangPreampY[] = {0.90, 0.86, 0.78, 0.6803, 0.56, 0.49, 0.46};
constexpr double kTwangInverterAX[] = {0, 64, 100, 136.704, 180, 220, 255};
constexpr double kTwangInverterAY[] = {0.92, 0.86, 0.72, 0.55891, 0.42, 0.37, 0.35};
constexpr double kTwangInverterBX[] = {0, 60, 111.104, 160, 210, 255};
constexpr double kTwangInverterBY[] = {0.33, 0.40, 0.53077, 0.70, 0.85, 0.90};

struct GlobalShapingTables {
    static constexpr int32_t kCount = 5;
    ShapingCurve curves[kCount];
    ShapingSegment segments[kCount][kCurvePoints];

    static int32_t slot(GlobalShaping which) noexcept
    {
        switch (which) {
        case GlobalShaping::Overdrive: return 0;
        case GlobalShaping::TwangOutput: return 1;
        case GlobalShaping::TwangPreamp: return 2;
        case GlobalShaping::TwangInverterA: return 3;
        case GlobalShaping::TwangInverterB: return 4;
        }
        return 0;
    }

    GlobalShapingTables()
    {
        curves[0] = overdriveCurve();
        curves[1] = monotoneCurve(kTwangOutputX, kTwangOutputY, 6);
        curves[2] = monotoneCurve(kTwangPreampX, kTwangPreampY, 7);
        curves[3] = monotoneCurve(kTwangInverterAX, kTwangInverterAY, 7);
        curves[4] = monotoneCurve(kTwangInverterBX, kTwangInverterBY, 6);
        // No operating point: value i = curve[i], slope to the next point
        // (the last repeats the one before).
        for (int32_t t = 0; t < kCount; ++t)
            for (int32_t i = 0; i < kCurvePoints; ++i) {
                const double* c = curves[t].data();
                segments[t][i].value = static_cast<float>(c[i]);
                segments[t][i].slope = static_cast<float>(i < 255 ? c[i + 1] - c[i] : c[255] - c[254]);
            }
    }
};

const GlobalShapingTables& globalTables()
{
    static const GlobalShapingTables made;
    return made;
}

} // namespace

const ShapingCurve& stageCurve(StageCurve which) noexcept
{
    return stageCurves().curves[static_cast<size_t>(which)];
}

const ShapingCurve& globalShapingCurve(GlobalShaping which) noexcept
{
    return globalTables().curves[GlobalShapingTables::slot(which)];
}

const ShapingSegment* globalShapingTable(GlobalShaping which) noexcept
{
    return globalTables().segments[GlobalShapingTables::slot(which)];
}

void PrepareTable(TableBase& table, bool search, float bias, float gain, float feedback,
    bool feedbackInSearch) noexcept
{
    const double* curve = table.curve();
    const float g = gain * 256.0f;
    table.inputScale = g;
    const float s = feedbackInSearch ? g * feedback : 0.0f;
    table.feedbackScale = s;
    const float l = bias * 256.0f - s;
    double o = 0.0;
    if (search) {
        // Walk to the segment where the segment's line meets the feedback
        // line x = s o + l; each pass moves one segment toward it and the
        // walk stops at the table's ends.
        for (;;) {
            const double x = double(s) * o + double(l);
            const int32_t t = std::clamp(static_cast<int32_t>(std::clamp(x, -1.0, 256.0)), 0, 255);
            const double v = curve[t];
            const double w = t < 255 ? curve[t + 1] - v : v - curve[254];
            const double u = (double(s) * v + double(l) - t) / (1.0 - double(s) * w);
            o = w * u + v;
            if (!((u < 0.0 && t != 0) || (u >= 1.0 && t != 255)))
                break;
        }
    }
    table.operatingValue = static_cast<float>(o);
    table.feedbackScale = g * feedback;
    const float rest = l + s * static_cast<float>(o);
    table.biasIndex = static_cast<int32_t>(rest + 0.5f);
    table.biasFraction = rest - static_cast<float>(table.biasIndex);
    for (int32_t i = 0; i < kCurvePoints; ++i) {
        table.segments[i].value = static_cast<float>(curve[i] - o);
        table.segments[i].slope = static_cast<float>(i < 255 ? curve[i + 1] - curve[i] : curve[255] - curve[254]);
    }
    if (search) {
        // The segment the rest index falls in gets the value that makes the
        // lookup's own float arithmetic answer exactly 0 at rest, so that
        // silence in gives silence out.
        const float b = static_cast<float>(table.biasIndex);
        const float c = std::fmin(std::fmax(table.biasFraction, -b), 255.0f - b);
        const int32_t i = static_cast<int32_t>(c + b);
        const float t = table.biasFraction - static_cast<float>(i - table.biasIndex);
        table.segments[i].value = -(table.segments[i].slope * t);
    }
}

} // namespace QV::DSP

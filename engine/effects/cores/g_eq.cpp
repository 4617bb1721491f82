/*
 * Turns normalised parameters into filter coefficients and runs the chosen second-order sections
 * in series on each channel. A value passes through apply, which stores it in the active model's
 * map and calls the design method of its band; that method designs channel 0's section, notes the
 * design in designs_ and copies the coefficients to the other channels with spread. With smoothing
 * on, the gliding parameters go to the ramp instead, and process applies them frame by frame. The
 * sections hold the sample rate that the designs read, so setup must come before the coefficients
 * mean anything.
 */
#include "engine/effects/cores/g_eq.h"

#include "engine/effects/cores/core_support.h"

#include <boost/math/special_functions/asinh.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace QV::DSP::CSL {

namespace {

using Points = std::array<double, 11>;

// The parameters that glide, in ramp lane order.
constexpr int32_t kRamped[12] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13};

// Lanes and parameter numbers part after the first two: parameter 3 is lane 2, and 12 is lane 10.
// The switches 2, 11, 14 and 15 have no lane and give -1, which makes setParameter apply them at
// once.
int32_t rampLane(int32_t index) noexcept
{
    for (int32_t i = 0; i < 12; ++i)
        if (kRamped[i] == index)
            return i;
    return -1;
}

// --- The parameter maps ------------------------------------------------------

struct MapSpec {
    int32_t index;
    // The knots for model 0; b holds those for model 1. They sit at the normalised positions 0,
    // 0.1, ..., 1.
    Points a;
    Points b;
    double minimum;
    double maximum;
    bool logarithmic;
};

// The two models differ only in the rows for parameters 3 and 6, the gains of the two middle
// bands. The rows need not rise: row 13 runs from 31000 down to 3300, so turning that parameter up
// lowers the frequency. The four switches have no row.
const MapSpec kMapSpecs[] = {
    {0, {-20.5, -18, -11, -6, -2, 0, 2, 6, 11, 18, 20.5}, {-20.5, -18, -11, -6, -2, 0, 2, 6, 11, 18, 20.5}, -20, 20, false},
    {1, {1539, 1710, 2400, 3980, 5460, 6820, 9160, 13100, 17813, 21000, 21800},
        {1539, 1710, 2400, 3980, 5460, 6820, 9160, 13100, 17813, 21000, 21800}, 1500, 22000, true},
    {3, {-20, -17.5, -11, -6, -2, 0, 2, 6, 11, 17.5, 20}, {-20, -16.8, -9, -4.5, -1.8, 0, 1.8, 4.5, 9, 16.8, 20}, -20, 20, false},
    {4, {692.48, 730.72, 1022.48, 1614.67, 2112.54, 2619.29, 3291.53, 4544.29, 5634.35, 6444.74, 6892.65},
        {692.48, 730.72, 1022.48, 1614.67, 2112.54, 2619.29, 3291.53, 4544.29, 5634.35, 6444.74, 6892.65}, 600, 7000, true},
    {5, {0.65, 0.62, 0.58, 0.5, 0.45, 0.4, 0.37, 0.31, 0.26, 0.22, 0.22}, {0.65, 0.62, 0.58, 0.5, 0.45, 0.4, 0.37, 0.31, 0.26, 0.22, 0.22}, 0.7, 2.5, false},
    {6, {-21.5, -18, -11, -6, -2, 0, 2, 6, 11, 18, 21.5}, {-21.5, -18, -9.2, -5, -1.8, 0, 1.8, 5, 9.2, 18, 21.5}, -20, 20, false},
    {7, {223, 239, 323, 494, 668, 809, 1050, 1479, 1841, 2083, 2200}, {223, 239, 323, 494, 668, 809, 1050, 1479, 1841, 2083, 2200}, 200, 2000, true},
    {8, {0.65, 0.62, 0.58, 0.5, 0.45, 0.4, 0.37, 0.3, 0.25, 0.21, 0.2}, {0.65, 0.62, 0.58, 0.5, 0.45, 0.4, 0.37, 0.3, 0.25, 0.21, 0.2}, 0.7, 2.5, false},
    {9, {-19.5, -16, -10, -5.3, -2, 0, 2, 5.3, 10, 16, 19.5}, {-19.5, -16, -10, -5.3, -2, 0, 2, 5.3, 10, 16, 19.5}, -20, 20, false},
    {10, {40.43, 44.64, 63.44, 101.36, 140.21, 183.73, 245.15, 351.55, 513.3, 614.68, 697.34},
         {40.43, 44.64, 63.44, 101.36, 140.21, 183.73, 245.15, 351.55, 513.3, 614.68, 697.34}, 40, 600, true},
    {12, {14.5, 16, 23, 38, 57, 74, 100, 162, 280, 380, 460}, {14.5, 16, 23, 38, 57, 74, 100, 162, 280, 380, 460}, 30, 600, true},
    {13, {31000, 29000, 25200, 19400, 15500, 12300, 10500, 8100, 4800, 3450, 3300},
         {31000, 29000, 25200, 19400, 15500, 12300, 10500, 8100, 4800, 3450, 3300}, 50000, 3000, true},
};

// --- The correction splines --------------------------------------------------

// A natural cubic spline over the grid 0, 0.1, ..., 1, built once.
class Curve {
public:
    explicit Curve(const Points& y) { map_.build(y); }
    // The clamp keeps the argument on the grid, since a cubic running on past its end knots can
    // leave the table's range quickly.
    double operator()(double t) const noexcept { return map_.spline(std::clamp(t, 0.0, 1.0)); }

private:
    ParameterMap map_;
};

// Each curve takes a normalised parameter, not a mapped one. Some give a factor for a mapped
// value, others a frequency in Hz or a gain in dB directly. An array of two is indexed by model.
// The position used for a lookup is chosen in the design methods, so a table and its caller have
// to change together.
struct Curves {
    // High band.
    Curve bellFreq{{1, 0.9895, 0.9791, 0.9791, 0.9791, 0.9791, 0.9791, 0.9791, 0.9791, 0.9895, 1}};
    Curve bellGain{{1, 0.9742, 1.0209, 1.1408, 1.131, 1.15, 1.1281, 1.1495, 1.1301, 1.1281, 0.9981}};
    Curve bellQ{{1, 0.9167, 0.6667, 0.5833, 0.5417, 0.5417, 0.5417, 0.5833, 0.6667, 0.9167, 1}};
    Curve bellQLow{{1, 1, 1, 1.0833, 1.0833, 1, 0.9167, 0.6666, 0.3333, 0.05, 0.0001}};
    Curve bellQHigh{{1, 1, 1, 1.1667, 1.1667, 1.1667, 1.1667, 1.1667, 1.1667, 1.1667, 1.1667}};
    Curve shelfFreqA{{950, 1050, 1450, 2350, 3000, 3600, 4400, 5900, 7200, 8200, 8800}};
    Curve shelfFreqScaleA{{1, 0.8889, 0.6667, 0.5833, 0.5833, 0.5833, 0.5833, 0.5833, 0.6667, 0.8889, 1}};
    Curve shelfGain{{-20, -18, -11, -6, -2, 0, 2, 6, 11, 18, 20}};
    Curve companionFreq{{200, 220, 300, 500, 630, 760, 940, 1250, 1600, 1800, 1900}};
    Curve companionGain{{2.9, 2.7, 2.2, 1.4, 0.5, 0, -0.5, -1.4, -2.2, -2.7, -2.9}};
    Curve shelfFreqB{{490, 550, 740, 1180, 1520, 1830, 2270, 3000, 3750, 4300, 4500}};
    Curve shelfFreqScaleB{{1, 0.8852, 0.6831, 0.6284, 0.6284, 0.6284, 0.6284, 0.6284, 0.6831, 0.8852, 1}};
    // High-mid.
    Curve hmGainByFreq{{1, 0.9895, 0.991, 1.0155, 1.008, 1.0165, 1.008, 1.0165, 1.0241, 1.0221, 1.0251}};
    Curve hmGainByQ{{1, 0.9995, 1.001, 0.998, 0.9935, 0.9945, 0.993, 0.997, 1.0095, 1.0276, 1.0296}};
    Curve hmQLow{{0.42, 0.4, 0.36, 0.31, 0.28, 0.24, 0.21, 0.17, 0.13, 0.1, 0.1}};
    Curve hmFreq[2] = {Curve{{1, 0.9942, 0.9866, 0.9735, 0.9477, 0.9477, 0.9477, 0.9735, 0.9866, 0.9942, 1}},
                       Curve{{1, 1, 0.9795, 0.9898, 0.9898, 0.9898, 0.9898, 0.9898, 0.9795, 1, 1}}};
    Curve hmQ[2] = {Curve{{1, 0.8615, 0.6615, 0.5846, 0.5846, 0.5846, 0.5846, 0.5846, 0.6615, 0.8615, 1}},
                    Curve{{1, 1.0462, 1.1385, 1.1538, 1.1538, 1.1538, 1.1538, 1.1538, 1.1385, 1.0462, 1}}};
    // Low-mid.
    Curve lmGainByFreq{{1, 0.9967, 0.979, 0.9473, 0.945, 0.9464, 0.9487, 0.9427, 0.9562, 0.9539, 0.9534}};
    Curve lmGainByQ{{1, 0.9995, 0.9963, 0.9921, 0.986, 0.9855, 0.9828, 0.993, 0.9967, 1.0163, 1.0177}};
    Curve lmFreq[2] = {Curve{{1, 0.985, 0.9703, 0.9415, 0.9275, 0.9275, 0.9275, 0.9415, 0.9703, 0.985, 1}},
                       Curve{{1, 0.9836, 0.9819, 0.9683, 0.9683, 0.9683, 0.9683, 0.9683, 0.9819, 0.9836, 1}}};
    Curve lmQ[2] = {Curve{{1, 0.8615, 0.6615, 0.5846, 0.5846, 0.5846, 0.5846, 0.5846, 0.6615, 0.8615, 1}},
                    Curve{{1, 1, 1.0769, 1.0769, 1.0769, 1.0769, 1.0769, 1.0769, 1.0769, 1, 1}}};
    // Low band.
    Curve lowBellGain{{1, 1.0123, 1.0056, 0.9642, 0.9795, 0.9565, 0.9468, 0.9714, 0.9744, 0.9811, 0.9693}};
    Curve lowBellFreq{{1, 0.8708, 0.7491, 0.6981, 0.6962, 0.6955, 0.6962, 0.6981, 0.7491, 0.8708, 1}};
    Curve lowBellQ[2] = {Curve{{1, 0.8796, 0.713, 0.6296, 0.6296, 0.6296, 0.6296, 0.6296, 0.713, 0.8796, 1}},
                         Curve{{1, 0.8056, 0.6481, 0.6019, 0.6019, 0.6019, 0.6019, 0.6019, 0.6481, 0.8056, 1}}};
    Curve lowShelfScale[2] = {Curve{{1, 1.1207, 1.2241, 1.2931, 1.2931, 1.2931, 1.2931, 1.2931, 1.2241, 1.1207, 1}},
                              Curve{{1, 1.0577, 1.1859, 1.1859, 1.1859, 1.1859, 1.1859, 1.1859, 1.1859, 1.0577, 1}}};
    Curve lowShelfFreq[2] = {Curve{{90, 100, 125, 184, 240, 290, 380, 500, 650, 730, 780}},
                             Curve{{98, 105, 130, 187, 260, 312, 420, 610, 820, 1000, 1100}}};
    Curve lowShelfGain{{-20, -15.8, -11, -6.5, -2.6, 0, 2.6, 6.5, 11, 15.8, 20}};
    Curve lowShelfGainScale[2] = {Curve{{0.895, 0.91, 0.925, 0.965, 0.985, 1, 1.02, 1.03, 1.035, 1.035, 1.04}},
                                  Curve{{0.8066, 0.8287, 0.884, 0.9448, 0.9834, 1, 1.011, 1.0387, 1.0497, 1.0497, 1.0497}}};
    Curve low7Freq{{750, 800, 900, 1150, 1400, 1500, 1700, 2200, 2700, 2900, 3000}};
    Curve low7Gain{{2.2, 1.9, 1.4, 0.8, 0.4, 0, -0.4, -0.8, -1.4, -1.9, -2.2}};
    Curve low7GainScale{{0.3636, 0.4091, 0.5, 0.7273, 0.8636, 1, 1.2273, 1.3182, 1.5, 1.5, 1.5455}};
    Curve low8Freq{{30, 30, 30, 42, 57, 68, 85, 130, 160, 180, 200}};
    Curve low8Gain{{-2.4, -1.4, -0.7, -0.3, 0, 0, 0, 0.3, 0.7, 1.4, 2.4}};
    Curve low8GainScale{{0.125, 0.2083, 0.5833, 0.7917, 0.9583, 1, 0.9167, 1.0417, 1.0417, 0.9583, 0.9167}};
    // High-pass bandwidth.
    Curve highPassWidth{{1.5, 1.5, 1.45, 1.4, 1.5, 1.5, 1.5, 1.6, 1.55, 1.5, 1.4}};
    // Low-pass, by rate band: shelf frequency, gain, slope; second section.
    struct LowPassBand {
        // gainOrWidth is the dB gain of a peak in the first two rate bands and the width in
        // octaves of a low-pass in the last two, where q is not read.
        Curve shelfFreq, shelfGain, shelfSlope, freq, gainOrWidth, q;
    };
    LowPassBand lowPass[4] = {
        {Curve{{20000, 19000, 17000, 15200, 15000, 14000, 13600, 11000, 9300, 7900, 7700}},
         Curve{{-1.1, -1.3, -2, -6, -9, -12, -15, -18, -27, -34, -35}},
         Curve{{0.17, 0.3, 0.5, 0.62, 0.7, 0.75, 0.75, 0.9, 0.95, 1, 1}},
         Curve{{19000, 19000, 19000, 19000, 19000, 19000, 19000, 15500, 15500, 15500, 15500}},
         Curve{{0, 0, 0.3, 2.5, 3, 3, 3, 4, 4, 6, 6}},
         Curve{{0.38, 0.38, 0.38, 0.32, 0.38, 0.33, 0.33, 0.5, 0.5, 0.4, 0.4}}},
        {Curve{{20000, 19000, 18000, 15200, 15000, 14200, 13600, 12000, 9800, 8700, 8600}},
         Curve{{-1.1, -1.3, -2.4, -6, -10, -13, -16, -21, -29, -37, -39}},
         Curve{{0.4, 0.4, 0.45, 0.55, 0.7, 0.75, 0.8, 0.85, 0.95, 1, 1}},
         Curve{{19000, 19000, 19000, 19000, 19000, 19000, 19000, 18000, 18000, 18000, 18000}},
         Curve{{0, 0, 0.3, 2, 3, 3, 3.5, 4.2, 4.5, 6.8, 7.5}},
         Curve{{0.38, 0.38, 0.38, 0.33, 0.38, 0.38, 0.38, 0.38, 0.38, 0.38, 0.38}}},
        {Curve{{38600, 38600, 38600, 38600, 38600, 38600, 38600, 38600, 38600, 38600, 38600}},
         Curve{{16, 18, 18, 26, 26, 28, 28, 30, 30, 30, 30}},
         Curve{{1.05, 0.95, 0.9, 0.75, 0.75, 0.7, 0.7, 0.7, 0.7, 0.7, 0.75}},
         Curve{{31000, 29000, 27000, 19400, 16000, 12300, 10500, 7900, 4800, 3450, 3300}},
         Curve{{0.9, 1.05, 1.2, 1.62, 1.8, 1.85, 1.9, 1.9, 1.9, 1.9, 1.95}},
         Curve{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {Curve{{75000, 75000, 75000, 75000, 75000, 75000, 75000, 75000, 75000, 75000, 75000}},
         Curve{{26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26}},
         Curve{{0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7}},
         Curve{{31000, 29000, 25200, 19400, 15500, 12300, 10500, 8100, 4800, 3450, 3300}},
         Curve{{1.7, 1.75, 1.8, 1.85, 1.9, 1.9, 1.9, 1.9, 1.9, 1.9, 1.95}},
         Curve{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
    };
};

// Built by the static initialiser, read only afterwards.
const Curves gCurves;

constexpr double kPi = 3.14159265358979323846;
constexpr double kEpsilon = 2.220446049250313e-16; // 2^-52

double omega(double f, double rate) noexcept { return 2.0 * kPi * f / rate; }

// Passes the signal unchanged. The history and the sample rate stay as they are.
void setIdentity(G_EQ::Section& s) noexcept
{
    s.b0 = 1.0;
    s.b1 = s.b2 = s.a1 = s.a2 = 0.0;
}

void normalise(G_EQ::Section& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // Dividing by a0 here lets process leave it out. The negated test also catches a NaN in a0,
    // and since one NaN or infinity spoils the whole sum, a single check covers the six values. A
    // failed design thus becomes a pass-through rather than putting NaN into the filter history,
    // where it would stay.
    if (!(std::fabs(a0) > 0.0) || !std::isfinite(b0 + b1 + b2 + a0 + a1 + a2)) {
        setIdentity(s);
        return;
    }
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
}

double shelfBeta(double a, double s, double slope) noexcept
{
    // This is the usual 2 * sqrt(A) * alpha term of a shelf with a slope, rearranged. For slopes
    // up to 1 the bracket cannot be negative, because a * a + 1 is at least (a - 1) squared; a
    // slope above 1 with a large gain could make it so, and the max then keeps the root real.
    return s * std::sqrt(std::max(0.0, (a * a + 1.0) / slope - (a - 1.0) * (a - 1.0)));
}

// The part both peaks share (Orfanidis, reference gain 1, band-edge gain
// the geometric mean).
void peakCommon(G_EQ::Section& s, double w, double delta, double g2, double b2) noexcept
{
    const double p = kPi;
    const double e = w * w - p * p;
    // g2 and b2 are squared gains. They equal each other, and 1, only at zero gain, which would
    // divide by zero here and in w2; peak turns that case into identity before it calls.
    const double f = 1.0 / std::fabs(g2 - b2);
    const double gb = std::fabs(b2 - 1.0);
    const double pd = gb * p * p * delta * delta * f;
    // The gain that the analogue peak would have at the Nyquist frequency, where w is pi. Matching
    // it keeps the upper side of a high peak from being squeezed down to gain 1 there, as a plain
    // bilinear design would do.
    const double g1 = std::sqrt((g2 * pd + e * e) / (pd + e * e));
    const double tanHalf = std::tan(w * 0.5);
    const double w2 = std::sqrt(std::fabs(g2 - g1 * g1) / std::fabs(g2 - 1.0)) * tanHalf * tanHalf;
    const double c = (std::fabs(g2 - g1) - std::sqrt(std::fabs(g2 - g1 * g1) * std::fabs(g2 - 1.0))) * 2.0 * w2;
    const double j = std::fabs(b2 - g1 * g1);
    double d = (std::sqrt(gb / j) * w2 + 1.0) * std::tan(delta * 0.5);
    // d changes its meaning here: up to now it is the prewarped bandwidth, from here on the second
    // of the two terms that, with c, give the numerator and denominator widths.
    d = d * j * d - 2.0 * w2 * (std::fabs(b2 - g1) - std::sqrt(j * gb));
    // Rounding can take these sums slightly below zero, so both roots are guarded.
    const double fa = std::sqrt(std::max(0.0, (c + d) * f));
    const double fb = std::sqrt(std::max(0.0, (b2 * c + g2 * d) * f));
    normalise(s, w2 + g1 + fb, -2.0 * (g1 - w2), w2 + g1 - fb, w2 + 1.0 + fa, -2.0 * (1.0 - w2), w2 + 1.0 - fa);
}

} // namespace

// --- Designs -----------------------------------------------------------------

void G_EQ::highShelf(Section& s, double f, double g, double slope) noexcept
{
    if (f == 0.0)
        return setIdentity(s);
    const double w = omega(f, s.sampleRate);
    // The square root of the linear gain: 20 dB gives a = 3.162, and the shelf settles at a * a =
    // 10. At 0 dB a is 1, the numerator equals the denominator and the section is flat without a
    // special case.
    const double a = std::pow(10.0, g * 0.025);
    const double c = std::cos(w);
    const double beta = shelfBeta(a, std::sin(w), slope);
    normalise(s, a * ((a + 1.0) + (a - 1.0) * c + beta), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
              a * ((a + 1.0) + (a - 1.0) * c - beta), (a + 1.0) - (a - 1.0) * c + beta,
              2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - beta);
}

void G_EQ::lowShelf(Section& s, double f, double g, double slope) noexcept
{
    if (f == 0.0)
        return setIdentity(s);
    const double w = omega(f, s.sampleRate);
    const double a = std::pow(10.0, g * 0.025);
    const double c = std::cos(w);
    const double beta = shelfBeta(a, std::sin(w), slope);
    // The high shelf's formulas with the sign of the cosine terms turned, which moves the gain to
    // the low end.
    normalise(s, a * ((a + 1.0) - (a - 1.0) * c + beta), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
              a * ((a + 1.0) - (a - 1.0) * c - beta), (a + 1.0) + (a - 1.0) * c + beta,
              -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - beta);
}

void G_EQ::highPass2(Section& s, double f, double octaves) noexcept
{
    if (f == 0.0)
        return setIdentity(s);
    const double w = omega(f, s.sampleRate);
    const double c = std::cos(w);
    const double sn = std::sin(w);
    // 0.34657 is ln 2 / 2, which converts a width in octaves; w / sn makes up for the squeezing of
    // the frequency axis towards Nyquist. At low frequencies 1.5 octaves give alpha = 0.544 * sn,
    // the same as a Q of about 0.92.
    const double alpha = sn * std::sinh(0.34657359027997264 * octaves * w / sn);
    // The three numerator terms add up to zero, so a constant input is removed completely.
    normalise(s, (1.0 + c) * 0.5, -(1.0 + c), (1.0 + c) * 0.5, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void G_EQ::lowPass2(Section& s, double f, double octaves) noexcept
{
    if (f == 0.0)
        return setIdentity(s);
    const double w = omega(f, s.sampleRate);
    const double c = std::cos(w);
    const double sn = std::sin(w);
    const double alpha = sn * std::sinh(0.34657359027997264 * octaves * w / sn);
    // The numerator adds up to 2 * (1 - c), and so does the denominator, so the gain at zero
    // frequency is 1.
    normalise(s, (1.0 - c) * 0.5, 1.0 - c, (1.0 - c) * 0.5, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void G_EQ::highPass1(Section& s, double f) noexcept
{
    if (f == 0.0)
        return setIdentity(s);
    const double k = std::tan(kPi * f / s.sampleRate);
    // Already divided by 1 + k, so normalise is not needed. b0 + b1 = 0 blocks a constant input,
    // and the gain at Nyquist is 1.
    s.b0 = 1.0 / (1.0 + k);
    s.b1 = -s.b0;
    s.b2 = 0.0;
    s.a1 = (k - 1.0) / (k + 1.0);
    s.a2 = 0.0;
}

void G_EQ::peak(Section& s, double f, double g, double q, bool warped) noexcept
{
    // peakCommon cannot handle zero gain, so a flat band ends here as a pass-through. The negated
    // test also turns away a NaN q.
    if (f <= kEpsilon || std::fabs(g) <= kEpsilon || !(q > 0.0))
        return setIdentity(s);
    const double w = omega(f, s.sampleRate);
    const double g2 = std::pow(std::pow(10.0, g * 0.05), 2.0);
    // Half the gain in dB, squared: for 6 dB, g2 is 3.98 and b2 is 1.995. The bandwidth is
    // therefore measured where the peak reaches half its dB height.
    const double b2 = std::pow(std::pow(10.0, g * 0.025), 2.0);
    double delta;
    if (warped) {
        const double t = boost::math::asinh(1.0 / (2.0 * q));
        const double tanHalf = std::tan(w * 0.5);
        const double v = std::pow(2.0, 2.0 * t);
        double a = std::pow(2.0, t * w / std::sin(w));
        // Looks for the a at which band edges with half-angle tangents a * tanHalf and tanHalf / a
        // have frequencies in the ratio v. Each pass takes the upper edge, divides its angle by v
        // to get the lower one and reads a new a from that. The count is fixed, so the cost does
        // not depend on the input.
        for (int32_t i = 0; i < 6; ++i)
            a = tanHalf / std::tan(std::atan(a * tanHalf) / v);
        // The distance between those two edges in radians, by the tangent difference formula;
        // sinh(log(a)) is (a - 1 / a) / 2.
        delta = 2.0 * std::atan(std::sinh(std::log(a)) * std::sin(w));
    } else {
        const double b = 1.0 / (2.0 * q);
        const double t = std::log(b + std::sqrt(b * b + 1.0));
        // t is asinh(1 / (2q)), so at low frequencies delta comes to w / q: a q of 0.5 gives 2 *
        // w. Towards Nyquist sin(w) / w shrinks and the band gets narrower.
        delta = 2.0 * w * std::sinh(t * std::sin(w) / w);
    }
    peakCommon(s, w, delta, g2, b2);
}

// --- The core ----------------------------------------------------------------

G_EQ::G_EQ(bool smoothing) noexcept
    : smoothing_(smoothing)
{
    inputChannels = 0;
    outputChannels = 0;
    // maps_ holds two sets of 16, model 0 from entry 0 and model 1 from entry 16. Mapped
    // parameters start at the centre and the switches at 0.
    for (int32_t model = 0; model < 2; ++model) {
        for (int32_t i = 0; i < 16; ++i)
            maps_[model * 16 + i].value = 0.0;
        for (const MapSpec& spec : kMapSpecs) {
            ParameterMap& map = maps_[model * 16 + spec.index];
            map.build(model == 0 ? spec.a : spec.b);
            map.minimum = spec.minimum;
            map.maximum = spec.maximum;
            map.logarithmic = spec.logarithmic;
            map.useSpline = true;
            map.value = 0.5;
        }
    }
}

double G_EQ::n(int32_t k) const noexcept { return maps_[k + (modelB_ ? 16 : 0)].value; }

// The mapped value of parameter k in the active model, while n gives its normalised position. The
// designs take m for the quantity itself and n for looking up corrections.
double G_EQ::m(int32_t k) const noexcept { return maps_[k + (modelB_ ? 16 : 0)].toValue(); }

bool G_EQ::initialize()
{
    recomputeAll = false;
    modelB_ = false;
    inactive = true;
    ramp.clear();
    return true;
}

bool G_EQ::setup(float sampleRate, int32_t blockSize)
{
    // The rate goes in first, because the designs that follow read it from the sections.
    for (auto& channels : sections_)
        for (Section& s : channels)
            s.sampleRate = sampleRate;
    // One parameter per band is enough, as apply redesigns the whole band. Writing back n(k)
    // leaves the stored values unchanged.
    for (int32_t k : {1, 4, 7, 10, 13, 12})
        apply(k, n(k));
    const int32_t block = std::max(blockSize, 1);
    // The glide lasts about 20 ms, counted in blocks: 48000 Hz with blocks of 512 gives 1.875,
    // plus 0.5, cut to 2 blocks. It is at least one block, and a block size of 0 counts as 1.
    ramp.setLength(std::max(1, int32_t(sampleRate / float(block) * 0.02f + 0.5f)), block);
    if (smoothing_) {
        snapGlide(ramp);
        redesignFromRamp();
    }
    return true;
}

void G_EQ::resetState()
{
    if (smoothing_) {
        snapGlide(ramp);
        redesignFromRamp();
    }
    clearHistory(0, kSections - 1);
}

void G_EQ::clearHistory(int32_t first, int32_t last) noexcept
{
    for (int32_t s = first; s <= last; ++s)
        for (Section& r : sections_[s])
            r.x1 = r.x2 = r.y1 = r.y2 = 0.0;
}

// Only the coefficients are copied; each channel keeps its own history, so it filters its own
// signal without a break. A design method that leaves this out changes channel 0 alone.
void G_EQ::spread(int32_t s) noexcept
{
    const Section& first = sections_[s][0];
    for (int32_t c = 1; c < kChannels; ++c) {
        Section& r = sections_[s][c];
        r.b0 = first.b0;
        r.b1 = first.b1;
        r.b2 = first.b2;
        r.a1 = first.a1;
        r.a2 = first.a2;
    }
}

void G_EQ::identity(int32_t s) noexcept
{
    setIdentity(sections_[s][0]);
    designs_[s] = DesignRecord();
    spread(s);
}

int32_t G_EQ::setParameter(int32_t index, float value)
{
    if (index == kModelParameter) {
        apply(index, unitInterval(value));
        return 0;
    }
    if (index < 0 || index >= kParameterCount)
        return 0;
    const float v = unitInterval(value);
    const int32_t laneIndex = rampLane(index);
    // Only the target is set here. The map receives the value as process applies the glide, so
    // getParameter reports the gliding value until the ramp arrives.
    if (smoothing_ && laneIndex >= 0) {
        glideLane(ramp.target, laneIndex) = v;
        ramp.start();
    }
    apply(index, v);
    return 0;
}

float G_EQ::getParameter(int32_t index) const
{
    if (index < 0 || index >= kParameterCount)
        return -1.0f;
    const ParameterMap& map = maps_[index + (modelB_ ? 16 : 0)];
    return float(map.linear(map.value));
}

void G_EQ::apply(int32_t index, double v) noexcept
{
    if (index == kModelParameter) {
        const bool before = modelB_;
        modelB_ = v > 0.5;
        if (modelB_ != before) {
            const int32_t from = before ? 16 : 0;
            // The settings move with the switch: the 16 normalised values of the model being left
            // are applied again with modelB_ already changed, so they are stored in the new
            // model's maps and the bands are designed from its curves.
            double values[16];
            for (int32_t i = 0; i < 16; ++i)
                values[i] = maps_[from + i].value;
            for (int32_t i = 0; i < 16; ++i)
                apply(i, values[i]);
        }
        return;
    }
    // Stored before the switch below, since the design methods read the value back through n and
    // m.
    maps_[index + (modelB_ ? 16 : 0)].value = v;
    switch (index) {
    case 2: {
        const bool bell = v > 0.5;
        // Bell and shelf use different sections, and the ones taking over may hold history from
        // much earlier. The test matters because redesignFromRamp applies the current state again,
        // and clearing then would cause a break in the sound.
        if (bell != highBell)
            clearHistory(0, 2);
        highBell = bell;
        designHigh();
        break;
    }
    case 0:
    case 1:
        designHigh();
        break;
    case 3:
    case 4:
    case 5:
        designHighMid();
        break;
    case 6:
    case 7:
    case 8:
        designLowMid();
        break;
    case 11: {
        const bool bell = v > 0.5;
        if (bell != lowBell)
            clearHistory(5, 8);
        lowBell = bell;
        designLow();
        break;
    }
    case 9:
    case 10:
        designLow();
        break;
    case 12:
        designHighPass();
        break;
    case 13:
        designLowPass();
        break;
    case 14:
        highPassOn = v > 0.5;
        // Cleared on each write of the switch, whether or not it changes.
        clearHistory(9, 10);
        break;
    default:
        lowPassOn = v > 0.5;
        clearHistory(11, 12);
        break;
    }
}

void G_EQ::designHigh() noexcept
{
    const int32_t model = modelB_ ? 1 : 0;
    if (highBell) {
        const double q = (rate() < 60000.0 ? gCurves.bellQLow : gCurves.bellQHigh)(n(1));
        const double f = gCurves.bellFreq(n(0)) * m(1);
        const double g = gCurves.bellGain(n(1)) * m(0);
        // The high bell uses section 0; the shelf path below uses section 1, and model 0 adds
        // section 2.
        const double width = gCurves.bellQ(n(0)) * q * 1.2;
        peak(sections_[0][0], f, g, width, false);
        designs_[0] = {Design::peak, f, g, width};
        spread(0);
        return;
    }
    // The gain position also shifts the shelf frequency. With both positions at 0.5, model 0 gives
    // 3600 * 0.5833, about 2100 Hz, while at either end of the gain range the factor is 1.
    const double f = model == 0 ? gCurves.shelfFreqA(n(1)) * gCurves.shelfFreqScaleA(n(0))
                                : gCurves.shelfFreqB(n(1)) * gCurves.shelfFreqScaleB(n(0));
    const double g = gCurves.shelfGain(n(0));
    const double slope = model == 0 ? 0.55 : 0.49;
    highShelf(sections_[1][0], f, g, slope);
    designs_[1] = {Design::highShelf, f, g, slope};
    spread(1);
    if (model == 0) {
        const double pf = gCurves.companionFreq(n(1));
        // The companion works against the shelf at a lower frequency: at the bottom of the range
        // the shelf is at -20 dB and this peak at +2.9 dB. At the centre it is 0 dB and becomes a
        // pass-through.
        const double pg = gCurves.companionGain(n(0));
        peak(sections_[2][0], pf, pg, 0.7, false);
        designs_[2] = {Design::peak, pf, pg, 0.7};
        spread(2);
    }
}

void G_EQ::designHighMid() noexcept
{
    const int32_t model = modelB_ ? 1 : 0;
    const double f = gCurves.hmFreq[model](n(3)) * m(4);
    // The corrections multiply a gain in dB, so 0 dB stays 0 and the band stays flat whatever its
    // frequency and q.
    const double g = gCurves.hmGainByFreq(n(4)) * m(3) * gCurves.hmGainByQ(n(5));
    const double w = gCurves.hmQ[model](n(3));
    const bool warped = rate() < 60000.0;
    // The two rate ranges take q from different sources: below 60000 Hz from hmQLow, otherwise
    // from the map of parameter 5. With positions 3 and 5 at 0.5, model 0 at a low rate gets
    // 0.5846 * 0.24, about 0.14.
    const double q = warped ? w * gCurves.hmQLow(n(5)) : w * m(5);
    peak(sections_[3][0], f, g, q, warped);
    designs_[3] = {warped ? Design::warpedPeak : Design::peak, f, g, q};
    spread(3);
}

void G_EQ::designLowMid() noexcept
{
    const int32_t model = modelB_ ? 1 : 0;
    const double f = gCurves.lmFreq[model](n(6)) * m(7);
    const double g = gCurves.lmGainByFreq(n(7)) * m(6) * gCurves.lmGainByQ(n(8));
    const double q = gCurves.lmQ[model](n(6)) * m(8);
    peak(sections_[4][0], f, g, q, false);
    designs_[4] = {Design::peak, f, g, q};
    spread(4);
}

void G_EQ::designLow() noexcept
{
    const int32_t model = modelB_ ? 1 : 0;
    if (lowBell) {
        const double q = gCurves.lowBellQ[model](n(9)) * 1.08;
        const double g = gCurves.lowBellGain(n(10)) * m(9);
        // The frequency correction fades in with the frequency position, at half strength at most.
        // With n(9) at 0.5 the curve gives 0.6955: no shift at n(10) = 0, and a factor of 1 -
        // 0.3045 * 0.5 = 0.848 at n(10) = 1.
        const double f = (1.0 - (1.0 - gCurves.lowBellFreq(n(9))) * 0.5 * n(10)) * m(10);
        peak(sections_[5][0], f, g, q, false);
        designs_[5] = {Design::peak, f, g, q};
        spread(5);
        return;
    }
    const double f = gCurves.lowShelfScale[model](n(9)) * gCurves.lowShelfFreq[model](n(10));
    const double g = gCurves.lowShelfGain(n(9)) * gCurves.lowShelfGainScale[model](n(10));
    const double slope = model == 0 ? 0.5 : 0.49;
    lowShelf(sections_[6][0], f, g, slope);
    designs_[6] = {Design::lowShelf, f, g, slope};
    spread(6);
    // In model 0 two wide peaks shape the shelf: section 7 has the opposite sign to it, section 8
    // the same sign. Model 1 leaves both sections as they were, which is harmless because
    // processingOrder skips them.
    if (model == 0) {
        const double f7 = gCurves.low7Freq(n(10));
        const double g7 = gCurves.low7Gain(n(9)) * gCurves.low7GainScale(n(10));
        peak(sections_[7][0], f7, g7, 0.5, false);
        designs_[7] = {Design::peak, f7, g7, 0.5};
        spread(7);
        const double f8 = gCurves.low8Freq(n(10));
        const double g8 = gCurves.low8Gain(n(9)) * gCurves.low8GainScale(n(10));
        peak(sections_[8][0], f8, g8, 0.5, false);
        designs_[8] = {Design::peak, f8, g8, 0.5};
        spread(8);
    }
}

void G_EQ::designHighPass() noexcept
{
    const double f = m(12);
    const double width = gCurves.highPassWidth(n(12));
    highPass2(sections_[9][0], f, width);
    designs_[9] = {Design::highPass2, f, 0.0, width};
    spread(9);
    // The first-order section shares the frequency of the second-order one, so the two in series
    // make a third-order high-pass.
    highPass1(sections_[10][0], f);
    designs_[10] = {Design::highPass1, f, 0.0, 0.0};
    spread(10);
}

void G_EQ::designLowPass() noexcept
{
    const double fs = rate();
    // 44100 Hz falls in band 0, 48000 in 1, 96000 in 2 and 192000 in 3.
    const int32_t band = fs < 46000.0 ? 0 : fs < 60000.0 ? 1 : fs < 120000.0 ? 2 : 3;
    const Curves::LowPassBand& b = gCurves.lowPass[band];
    const double t = n(13);
    const double sf = b.shelfFreq(t), sg = b.shelfGain(t), ss = b.shelfSlope(t);
    highShelf(sections_[11][0], sf, sg, ss);
    designs_[11] = {Design::highShelf, sf, sg, ss};
    spread(11);
    const double f = b.freq(t);
    // In bands 0 and 1 the shelf above cuts by up to 35 or 39 dB and does the low-pass work
    // itself, with a peak to shape the corner. In bands 2 and 3 the shelf boosts at a fixed high
    // frequency and this section is the real low-pass.
    if (band < 2) {
        const double g = b.gainOrWidth(t), q = b.q(t);
        peak(sections_[12][0], f, g, q, false);
        designs_[12] = {Design::peak, f, g, q};
    } else {
        const double width = b.gainOrWidth(t);
        lowPass2(sections_[12][0], f, width);
        designs_[12] = {Design::lowPass2, f, 0.0, width};
    }
    spread(12);
}

void G_EQ::redesignFromRamp() noexcept
{
    for (int32_t k : {12, 13, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10})
        apply(k, glideLane(ramp.current, rampLane(k)));
    // Applied with their present state, these switches clear no history but bring the maps into
    // line with the flags, which copyParametersFrom sets directly.
    apply(11, lowBell ? 1.0 : 0.0);
    apply(2, highBell ? 1.0 : 0.0);
}

void G_EQ::advanceControlBlock()
{
    if (!smoothing_)
        return;
    const int32_t before = ramp.state;
    ramp.step();
    // The redesign is only requested here; process carries it out on its next frame, after
    // advancing the ramp.
    if (ramp.state == VectorGlide<3>::kStarted
        || (before == VectorGlide<3>::kTargetsChanged && ramp.state == VectorGlide<3>::kEnded))
        recomputeAll = true;
}

void G_EQ::copyParametersFrom(const IDSPCore4Zantrel& source)
{
    const auto* other = dynamic_cast<const G_EQ*>(&source);
    if (!other)
        return;
    modelB_ = other->modelB_;
    highBell = other->highBell;
    lowBell = other->lowBell;
    highPassOn = other->highPassOn;
    lowPassOn = other->lowPassOn;
    if (smoothing_) {
        for (int32_t v = 0; v < 3; ++v)
            ramp.target[v] = other->ramp.target[v];
        ramp.start();
        // An active core leaves the redesign to process and glides to the new targets. An inactive
        // one has no sound to protect, so it jumps there at once.
        if (!inactive) {
            recomputeAll = true;
        } else {
            snapGlide(ramp);
            redesignFromRamp();
        }
        return;
    }
    // Without smoothing the finished coefficients are taken over, while history and sample rate
    // stay. They are valid only for the rate at which the source designed them.
    for (int32_t s = 0; s < kSections; ++s)
        for (int32_t c = 0; c < kChannels; ++c) {
            Section& to = sections_[s][c];
            const Section& from = other->sections_[s][c];
            to.b0 = from.b0;
            to.b1 = from.b1;
            to.b2 = from.b2;
            to.a1 = from.a1;
            to.a2 = from.a2;
        }
    for (int32_t s = 0; s < kSections; ++s)
        designs_[s] = other->designs_[s];
}

namespace {

// The sections that process a channel, in order; answers their count.
int32_t processingOrder(bool highPassOn, bool lowPassOn, bool highBell, bool lowBell, bool modelB, int32_t* out) noexcept
{
    // The high-pass and low-pass pairs come first, then the bands from high to low. With both
    // filters on, both shelves and model 0 the order is 9, 10, 11, 12, 1, 2, 3, 4, 6, 7, 8, which
    // is the longest case with 11 entries; both bells with the filters off give just 0, 3, 4, 5.
    int32_t count = 0;
    if (highPassOn) {
        out[count++] = 9;
        out[count++] = 10;
    }
    if (lowPassOn) {
        out[count++] = 11;
        out[count++] = 12;
    }
    if (highBell) {
        out[count++] = 0;
    } else {
        out[count++] = 1;
        if (!modelB)
            out[count++] = 2;
    }
    out[count++] = 3;
    out[count++] = 4;
    if (lowBell) {
        out[count++] = 5;
    } else {
        out[count++] = 6;
        if (!modelB) {
            out[count++] = 7;
            out[count++] = 8;
        }
    }
    return count;
}

} // namespace

void G_EQ::activeSections(int32_t channel, double* out, int32_t& count) const noexcept
{
    int32_t order[kSections];
    const int32_t n = processingOrder(highPassOn, lowPassOn, highBell, lowBell, modelB_, order);
    const int32_t c = std::clamp(channel, 0, kChannels - 1);
    for (int32_t i = 0; i < n; ++i) {
        const Section& s = sections_[order[i]][c];
        const double values[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
        // Five numbers per section in processing order, so out needs room for 5 * count values, up
        // to 55.
        std::copy(std::begin(values), std::end(values), out + 5 * i);
    }
    count = n;
}

void G_EQ::process(float* const* inputs, float* const* outputs, int32_t frames, void*, int32_t)
{
    const int32_t channels = std::clamp(std::min(inputChannels, outputChannels), 0, kChannels);
    int32_t order[kSections];
    int32_t count = processingOrder(highPassOn, lowPassOn, highBell, lowBell, modelB_, order);
    for (int32_t f = 0; f < frames; ++f) {
        if (smoothing_) {
            ramp.advance();
            if (recomputeAll) {
                redesignFromRamp();
                recomputeAll = false;
            } else if (ramp.gliding) {
                for (int32_t i = 0; i < 12; ++i)
                    if (glideLane(ramp.increment, i) != 0.0f)
                        apply(kRamped[i], glideLane(ramp.current, i));
            }
            count = processingOrder(highPassOn, lowPassOn, highBell, lowBell, modelB_, order);
        }
        for (int32_t c = 0; c < channels; ++c) {
            double x = inputs[c] ? double(inputs[c][f]) : 0.0;
            for (int32_t i = 0; i < count; ++i) {
                Section& s = sections_[order[i]][c];
                // a1 and a2 are subtracted, which is the sign normalise and highPass1 store them
                // with. The older samples must be shifted before the newer ones are overwritten,
                // so x2 and y2 are set first.
                const double y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
                s.x2 = s.x1;
                s.x1 = x;
                s.y2 = s.y1;
                s.y1 = y;
                // The output becomes the input of the next section in the chain.
                x = y;
            }
            // A channel without an output buffer is still filtered, so its history keeps up with
            // the signal.
            if (outputs[c])
                outputs[c][f] = float(x);
        }
    }
}

} // namespace QV::DSP::CSL

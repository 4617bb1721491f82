/*
 * Designs a fixed set of speaker models as pole/zero records and plays one of them as a cascade of
 * biquads with two short ambience lines. The model tables are built once and then only read.
 * setControls turns a choice into filter coefficients plus gain and tone targets, and
 * copyParameters carries these from a twin object to the playing one. process then glides gains
 * and tone towards their targets, runs the filters and delay lines in pieces, applies the fade
 * state machine over the whole block and writes the output. rateSetup must have sized the delay
 * lines before the ambience can sound.
 */
#include "engine/effects/cabinet.h"

#include "engine/effects/dsp/control_conversions.h"
#include "engine/render/render_context.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace QV::DSP {

// The row number is the choice value, so reordering rows changes what a stored choice plays. Body,
// microphone and position index the model grid: the first row gives 3 × 25 + 4 × 5 + 0 = cell 95.
const CabinetChoice kCabinetChoiceTable[kCabinetChoices] = {
    {3, 4, 0, 0, "2x12", "Tweed Green", "(On Axis)"},
    {5, 4, 0, 1, "2x12", "Brit 60s", "(On Axis)"},
    {6, 4, 0, 2, "2x12", "Chief V-30", "(On Axis)"},
    {6, 4, 4, 2, "2x12", "Chief V-30", "(Back)"},
    {9, 4, 0, 3, "4x10", "Tweed Alnico", "(On Axis)"},
    {9, 4, 3, 3, "4x10", "Tweed Alnico", "(Far)"},
    {13, 4, 0, 4, "4x12", "UK 70s", "(On Axis)"},
    {13, 4, 3, 4, "4x12", "UK 70s", "(Far)"},
    {18, 4, 0, 5, "4x10", "Bass-WR", "(On Axis)"},
    {18, 4, 4, 5, "4x10", "Bass-WR", "(Horn)"},
    {8, 1, 0, 6, "Closed", "Leslie 122", "(On Axis)"},
};

namespace {

// --- Our own cabinet models ------------------------------------------------
//
// No measured responses exist for this build, so every record is designed
// here from a few traits of its speaker body, microphone and position, in
// the record layout the runtime reads. Each model is a plausible close-miked
// guitar speaker:
//   section 0      a second-order high-pass (Butterworth) at 0.6 × the
//                  cone resonance: the closed box's low end;
//   section 1      the cone resonance, a peak of Q 3 over Q 0.8 (~ +11 dB);
//   section 2      the presence peak of the cone and the microphone;
//   section 3      a shallow dip where the cone starts to break up;
//   sections 4-11  a 16th-order Butterworth low-pass at the roll-off corner
//                  (5-6 kHz for guitar bodies) with notches (zeros on the
//                  imaginary axis) at 2 to 11 times the corner: the steep
//                  fall above the corner;
//   section 12     the microphone's proximity shelf below 200 Hz;
//   section 13     an off-axis high shelf (-2 dB per position step);
//   section 14     a room dip for the far position;
//   section 15     the back of an open cabinet (a second low-pass at
//                  2.5 kHz) or the horn of the bass cabinet (+5 dB at
//                  3.5 kHz);
//   section 16     the boxy honk of the rotating-speaker cabinet (800 Hz);
//   sections 17-21 small cone ripples of ±1.5 dB between 1 and 5 kHz;
//   section 22     left flat (zeros equal to poles).
// The model gain puts the response at 1 kHz at 0 dB; its sign undoes the
// polarity the runtime gives the body and microphone, so every model plays
// in phase.
constexpr double kProximityCornerHz = 200.0;
constexpr double kOffAxisCornerHz = 3000.0;
constexpr double kBackCornerHz = 2500.0;
constexpr double kHornHz = 3500.0;
constexpr double kHonkHz = 800.0;
// Multiples of the roll-off corner, one per low-pass section: with a corner of 5200 Hz the notches
// run from 10400 Hz to 57200 Hz. Those above half the sample rate still land below it, because the
// bilinear map compresses the whole axis.
constexpr double kNotchRatios[8] = {2.0, 2.4, 3.0, 3.8, 4.8, 6.0, 8.0, 11.0};
constexpr double kRippleHz[5] = {1100.0, 1700.0, 2600.0, 3900.0, 4600.0};

using Complex = std::complex<double>;

// The few numbers that differ from body to body. designModel derives the sections that depend on
// them and takes the rest from constants.
struct Traits {
    double resonanceHz;
    double cornerHz;
    double presenceHz;
    double presenceDb;
    double dipHz;
};

bool isBassBody(int32_t body) noexcept { return body >= 18 && body <= 20; }

Traits traitsOf(int32_t body, int32_t microphone, int32_t position) noexcept
{
    Traits t{};
    // The remainders spread the bodies over a small range without a table: body 13 gets 75 + 6 × 5
    // = 105 Hz, and bass body 18 gets 55 Hz.
    t.resonanceHz = isBassBody(body) ? 55.0 + 3.0 * (body - 18) : 75.0 + 6.0 * (body % 8);
    t.cornerHz = isBassBody(body) ? 4000.0 : 5200.0 + 150.0 * (body % 6);
    if (body == 8)
        t.cornerHz = 3800.0; // the rotating-speaker cabinet's closed drum
    t.presenceHz = 2200.0 + 200.0 * (body % 5);
    // Can fall below zero once the off-axis cut is taken: microphone 0 at position 3 gives 2.0 -
    // 4.5 = -2.5 dB. designModel therefore applies its own floor of 0.5 dB.
    t.presenceDb = 2.0 + 0.8 * microphone;
    t.dipHz = 600.0 + 40.0 * (body % 5);
    // Off axis: a lower corner and less presence.
    if (position >= 1 && position <= 3) {
        // Body 13 at position 3 drops from 5350 Hz to 5350 × 0.76 = 4066 Hz. Position 4 keeps the
        // on-axis values, since its colour comes from section 15.
        t.cornerHz *= 1.0 - 0.08 * position;
        t.presenceDb -= 1.5 * position;
    }
    return t;
}

CabinetSectionRecord flat(double hz) noexcept
{
    // Zeros and poles coincide and cancel, so the response is exactly 1 whatever hz is; the
    // frequency only has to be a valid root.
    const float r = static_cast<float>(-hz);
    return {r, 0.0f, r, 0.0f, r, 0.0f, r, 0.0f};
}

// A complex pair of frequency hz and quality q: -hz / 2q ± i hz √(1 - 1/4q²).
void pairOf(double hz, double q, float& re1, float& im1, float& re2, float& im2) noexcept
{
    const double re = -hz / (2.0 * q);
    // The clamp keeps the square root real for q below 0.5, where the exact roots would no longer
    // be a complex pair. At q = √0.5 both parts come to 0.707 × hz, the Butterworth pair.
    const double im = hz * std::sqrt(std::max(0.0, 1.0 - 1.0 / (4.0 * q * q)));
    re1 = re2 = static_cast<float>(re);
    im1 = static_cast<float>(im);
    im2 = static_cast<float>(-im);
}

// A resonance at hz: zeros of quality zeroQ over poles of quality poleQ,
// a peak of about poleQ / zeroQ there (a dip when zeroQ is the larger).
CabinetSectionRecord resonance(double hz, double zeroQ, double poleQ) noexcept
{
    CabinetSectionRecord s{};
    pairOf(hz, zeroQ, s.zero1Re, s.zero1Im, s.zero2Re, s.zero2Im);
    pairOf(hz, poleQ, s.pole1Re, s.pole1Im, s.pole2Re, s.pole2Im);
    return s;
}

// A first-order shelf in one half of a section: DC gain dcGain relative to
// high frequencies, turning at hz; the other half flat.
CabinetSectionRecord shelfOf(double hz, double dcGain) noexcept
{
    CabinetSectionRecord s = flat(1000.0);
    // At DC the gain is zero over pole, which is dcGain, and far above hz it tends to 1. The
    // square roots centre the turn on hz: 200 Hz with a gain of 1.202 (1.6 dB) puts the zero at
    // 219 Hz and the pole at 182 Hz.
    s.zero1Re = static_cast<float>(-hz * std::sqrt(dcGain));
    s.pole1Re = static_cast<float>(-hz / std::sqrt(dcGain));
    return s;
}

Complex sectionResponse(const CabinetSectionRecord& s, double hz) noexcept
{
    // Evaluates the section on the imaginary axis. Roots and frequency are both in Hz, and with
    // two zeros over two poles the missing factors of 2π cancel.
    const Complex jf(0.0, hz);
    const Complex num = (jf - Complex(s.zero1Re, s.zero1Im)) * (jf - Complex(s.zero2Re, s.zero2Im));
    const Complex den = (jf - Complex(s.pole1Re, s.pole1Im)) * (jf - Complex(s.pole2Re, s.pole2Im));
    return num / den;
}

// The polarity the runtime gives a body and microphone (negated twice is
// kept).
bool runtimeNegates(int32_t body, int32_t microphone) noexcept
{
    // Must stay in step with the two sign tests in setControls; a rule changed in one place alone
    // would flip the polarity of the affected models. Body 9 with microphone 4 meets both rules
    // and so ends up not negated.
    bool negate = body < 15 && body != 8 && microphone == 4;
    if (body == 9 || (body >= 21 && body <= 24))
        negate = !negate;
    return negate;
}

CabinetModelRecord designModel(int32_t body, int32_t microphone, int32_t position) noexcept
{
    const Traits t = traitsOf(body, microphone, position);
    CabinetModelRecord m{};
    const double hp = 0.6 * t.resonanceHz;
    // Both zeros at the origin block DC, which with the Butterworth poles below makes the
    // second-order high-pass.
    m.sections[0] = {0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0};
    pairOf(hp, std::sqrt(0.5), m.sections[0].pole1Re, m.sections[0].pole1Im, m.sections[0].pole2Re,
        m.sections[0].pole2Im);
    m.sections[1] = resonance(t.resonanceHz, 0.8, 3.0);
    // The peak height is the pole quality over the zero quality, so scaling 0.9 by the decibel
    // ratio gives the wanted boost. The floor of 0.5 dB keeps this a slight peak even where the
    // off-axis cut exceeds the presence.
    m.sections[2] = resonance(t.presenceHz, 0.9, 0.9 * std::pow(10.0, std::max(0.5, t.presenceDb) / 20.0));
    m.sections[3] = resonance(t.dipHz, 1.4, 1.0);
    for (int32_t k = 0; k < 8; ++k) {
        CabinetSectionRecord& s = m.sections[4 + k];
        // Angles measured from the imaginary axis place 16 poles evenly on a half circle of radius
        // cornerHz. k = 0 gives 5.6°, a sharp pair of quality about 5.1; k = 7 gives 84.4°, nearly
        // on the real axis.
        const double angle = std::numbers::pi * (2.0 * k + 1.0) / 32.0;
        s.pole1Re = s.pole2Re = static_cast<float>(-t.cornerHz * std::sin(angle));
        s.pole1Im = static_cast<float>(t.cornerHz * std::cos(angle));
        s.pole2Im = -s.pole1Im;
        s.zero1Re = s.zero2Re = 0.0f;
        // A zero at ratio times the corner gives the section a DC gain of the ratio squared. Over
        // the eight sections that multiplies to about 1.9e10, which the model gain computed at the
        // end divides out again.
        s.zero1Im = static_cast<float>(t.cornerHz * kNotchRatios[k]);
        s.zero2Im = -s.zero1Im;
    }
    // Microphone 0 gets a 1.6 dB bass lift and microphone 4 gets 0 dB, where the shelf's zero and
    // pole coincide and the section is flat.
    const double proximity = std::pow(10.0, (0.4 * (4 - microphone)) / 20.0);
    m.sections[12] = shelfOf(kProximityCornerHz, proximity);
    // The shelf is stated as DC gain over treble, so position 3 raises the lows by 6 dB relative
    // to the highs. The normalisation at 1 kHz then makes this mostly a treble loss.
    m.sections[13] = position >= 1 && position <= 3
        ? shelfOf(kOffAxisCornerHz, std::pow(10.0, 2.0 * position / 20.0))
        : flat(kOffAxisCornerHz);
    if (position == 3) {
        // Here the zero quality is the larger, so this is a dip: 1.5 / 3.75 = 0.4, about -8 dB.
        m.sections[14] = resonance(350.0 + 10.0 * (body % 4), 3.75, 1.5);
    } else {
        m.sections[14] = flat(350.0);
    }
    if (position == 4 && isBassBody(body)) {
        m.sections[15] = resonance(kHornHz, 1.2, 1.2 * std::pow(10.0, 5.0 / 20.0));
    } else if (position == 4) {
        // A low-pass pair with its zeros at ±8 kHz on the axis, which adds a notch there instead
        // of a plain second-order fall.
        CabinetSectionRecord& s = m.sections[15];
        pairOf(kBackCornerHz, std::sqrt(0.5), s.pole1Re, s.pole1Im, s.pole2Re, s.pole2Im);
        s.zero1Re = s.zero2Re = 0.0f;
        s.zero1Im = 8000.0f;
        s.zero2Im = -8000.0f;
    } else {
        m.sections[15] = flat(kHornHz);
    }
    m.sections[16] = body == 8 ? resonance(kHonkHz, 1.0, std::pow(10.0, 4.0 / 20.0)) : flat(kHonkHz);
    for (int32_t k = 0; k < 5; ++k) {
        // Detunes each ripple by -6 to +6 % in steps of 3 %, so that neighbouring models do not
        // share the same comb. Body 3 with microphone 4 leaves the first at 1100 Hz and moves the
        // second to 1700 × 1.03 = 1751 Hz.
        const double hz = kRippleHz[k] * (1.0 + 0.03 * ((body + microphone + k) % 5 - 2));
        const double ratio = std::pow(10.0, 1.5 / 20.0);
        // Peaks and dips alternate along k, and the parity of the body decides which comes first.
        // Swapping the two qualities inverts the ripple.
        m.sections[17 + k] = (k + body) % 2 == 0 ? resonance(hz, 4.0, 4.0 * ratio) : resonance(hz, 4.0 * ratio, 4.0);
    }
    m.sections[22] = flat(5000.0);

    // Multiplies the responses of all 23 sections at 1 kHz. This has to come after the last
    // section is set, because any later change to a section would move the level away from 0 dB.
    Complex at1k(1.0, 0.0);
    for (const CabinetSectionRecord& s : m.sections)
        at1k *= sectionResponse(s, 1000.0);
    const double level = std::abs(at1k);
    const double sign = runtimeNegates(body, microphone) ? -1.0 : 1.0;
    m.gain = static_cast<float>(sign / level);
    return m;
}

// Bodies whose back (position 4) is one model for every microphone; the
// others repeat position 3 there. Bodies 21 to 24 depend on the position
// only.
bool hasBackModel(int32_t body) noexcept { return body <= 6 || (body >= 8 && body <= 13) || body == 18; }

// Holds one record per distinct model and a grid that lets several cells share a record. Bodies 0
// to 20 give 21 × 20 = 420 records, the 14 back models bring that to 434, and bodies 21 to 24 add
// 4 × 5 = 20: 454, the value of kCabinetModels.
struct ModelTables {
    std::array<CabinetModelRecord, kCabinetModels> records{};
    std::array<int32_t, kCabinetBodies * kCabinetMicrophones * kCabinetPositions> grid{};

    ModelTables() noexcept
    {
        int32_t next = 0;
        // The same layout that setControls uses to look up a model; both sides have to change
        // together.
        auto cell = [this](int32_t e, int32_t f, int32_t p) -> int32_t& {
            return grid[size_t(e * 25 + f * 5 + p)];
        };
        // Appends a record and answers its index. There is no bounds check, so a change to the
        // loops or to hasBackModel needs kCabinetModels adjusted to match.
        auto add = [&](int32_t e, int32_t f, int32_t p) {
            records[size_t(next)] = designModel(e, f, p);
            return next++;
        };
        for (int32_t e = 0; e < kCabinetBodies; ++e) {
            if (e >= 21) {
                for (int32_t p = 0; p < kCabinetPositions; ++p) {
                    const int32_t k = add(e, 4, p);
                    for (int32_t f = 0; f < kCabinetMicrophones; ++f)
                        cell(e, f, p) = k;
                }
                continue;
            }
            for (int32_t p = 0; p < 4; ++p)
                for (int32_t f = 0; f < kCabinetMicrophones; ++f)
                    cell(e, f, p) = add(e, f, p);
            // Runs after the loop above because the bodies without a back model copy their
            // position 3 cells, which must already be filled.
            const int32_t back = hasBackModel(e) ? add(e, 4, 4) : -1;
            for (int32_t f = 0; f < kCabinetMicrophones; ++f)
                cell(e, f, 4) = back >= 0 ? back : cell(e, f, 3);
        }
    }
};

const ModelTables& modelTables() noexcept
{
    // A function-local static is constructed on the first call, under the language's own guard
    // against concurrent construction. The first caller bears the cost of designing every model.
    static const ModelTables tables;
    return tables;
}

// Smith's complex division a / b; false when b is 0.
bool smithDivide(Complex a, Complex b, Complex& out) noexcept
{
    const double c = b.real(), d = b.imag();
    if (c == 0.0 && d == 0.0)
        return false;
    // Dividing the smaller part of b by the larger keeps the ratio at or below 1 in magnitude.
    // Neither part is squared, so large or tiny divisors do not overflow or underflow as they
    // would in the textbook formula.
    if (std::abs(c) >= std::abs(d)) {
        const double r = d / c, den = c + d * r;
        out = Complex((a.real() + a.imag() * r) / den, (a.imag() - a.real() * r) / den);
    } else {
        const double r = c / d, den = c * r + d;
        out = Complex((a.real() * r + a.imag()) / den, (a.imag() * r - a.real()) / den);
    }
    return true;
}

} // namespace

// The pointers reach into static storage, so callers may keep them and do not own them.
const CabinetModelRecord* cabinetModels() noexcept { return modelTables().records.data(); }
const int32_t* cabinetModelGrid() noexcept { return modelTables().grid.data(); }

float designCabinetSection(const CabinetSectionRecord& record, double j, CabinetBiquad& out) noexcept
{
    auto pole = [j](float re, float im) {
        double r = std::abs(static_cast<double>(re));
        r = -r;
        // The floor scales with J: at 48 kHz and size factor 1, J is 15279 and poles stay at least
        // 4.6 Hz left of the axis. Only the real part moves. A pole at exactly 0 + 0i is exempt
        // and stays at the origin.
        if (r > -0.0003 * j && !(re == 0.0f && im == 0.0f))
            r = -0.0003 * j;
        return Complex(r, im);
    };
    const Complex z1(record.zero1Re, record.zero1Im), z2(record.zero2Re, record.zero2Im);
    const Complex p1 = pole(record.pole1Re, record.pole1Im), p2 = pole(record.pole2Re, record.pole2Im);
    const Complex J(j, 0.0);
    // The bilinear map without prewarping. A root at 0 goes to z = 1 (DC) and one at i × J goes to
    // z = i, a quarter of the sample rate: at 48 kHz a root at 15279 Hz therefore sounds at 12000
    // Hz.
    auto map = [&J](Complex r) { return (J + r) / (J - r); };
    const Complex mz1 = map(z1), mz2 = map(z2), mp1 = map(p1), mp2 = map(p2);
    // Taking only real parts relies on each pair being conjugate or both real, as the records are.
    // The sum and the product of the two roots are then real already.
    out.b1 = static_cast<float>(-(mz1.real() + mz2.real()));
    out.b2 = static_cast<float>(mz1.real() * mz2.real() - mz1.imag() * mz2.imag());
    out.minusA1 = static_cast<float>(mp1.real() + mp2.real());
    out.minusA2 = static_cast<float>(-(mp1.real() * mp2.real() - mp1.imag() * mp2.imag()));
    Complex ratio;
    // With b0 fixed at 1, the section's leading factor is left over; it goes back to the caller to
    // be folded into the overall gain.
    if (!smithDivide((J - z1) * (J - z2), (J - p1) * (J - p2), ratio))
        return 1.0f;
    return static_cast<float>(ratio.real());
}

} // namespace QV::DSP

using namespace QV::DSP;

BEffectCabinet::BEffectCabinet() noexcept
{
    // The model tables are made here, on a control thread, so that the
    // render thread's deferred control setter only reads them.
    (void)cabinetModels();
}

void BEffectCabinet::setSampleRate(float rate) noexcept
{
    BEffectBase::setSampleRate(rate);
    // No valid model, size or choice has these values, so the first copy from a twin that has been
    // given controls counts as a change.
    modelIndex = -1;
    sizeFactor = -1.0f;
    choice = -1;
    // Zero coefficients make each section pass its input through, as b0 is fixed at 1. Until
    // targets arrive the zeroed gains keep the effect silent.
    std::fill(&coefficients[0][0][0], &coefficients[0][0][0] + 4 * kVectors * 4, 0.0f);
    clearStates();
    for (int32_t l = 0; l < 4; ++l) {
        gainNow[l] = gainStep[l] = gainTarget[l] = 0.0f;
        toneStep[l] = 0.0f;
        toneNow[l] = toneTarget[l];
    }
    fadeState = kFadeIdle;
    silenceCountdown = 0;
    cabinetRinging = 0;
    recomputePending = 0;
    firstCopy = 0;
    glideCountdown = 0;
    rateSetup(rate);
}

void BEffectCabinet::updateSampleRate(float rate) noexcept
{
    // Only the rate and what rateSetup derives from it change here; gains, fades and filter states
    // carry on.
    sampleRate = rate;
    rateSetup(rate);
}

void BEffectCabinet::rateSetup(float rate) noexcept
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // rates.
    if (!(rate > 0.0f))
        return;
    angularStep = 6.283f / rate;
    // Counted in control steps of 32 frames: 48 kHz gives 75 steps, or 2400 frames, which is 50
    // ms. glideFactor is the matching share of the distance for each single frame.
    glideLength = std::max(1, static_cast<int32_t>(rate * 0.0015625f + 0.5f));
    glideFactor = 1.0f / static_cast<float>(32 * glideLength);
    // Room for the longest tap, 0.015 s × 1.17^7 = 45 ms. At 48 kHz that is 2160.9 frames, so the
    // line becomes 4096; the length must be a power of two because positions wrap by masking with
    // lineMask.
    const double wanted = 0.0450186 * static_cast<double>(rate);
    int32_t n = 1;
    while (static_cast<double>(n) <= wanted && n < (1 << 24))
        n <<= 1;
    // The second test also tries the allocation again when an earlier one failed or the storage
    // was released.
    if (n != lineFrames || !block.isAllocated()) {
        lineFrames = n;
        lineMask = n - 1;
        layoutStorage();
    }
    const float d = 0.015f * rate;
    float factor = 1.0f;
    for (int32_t k = 0; k < kTaps; ++k) {
        // Taps 0 .. 3 read the first line at 1.17^(0, 2, 4, 6), taps 4 .. 7
        // the second at 1.17^(1, 3, 5, 7).
        const int32_t slot = (k % 2 == 0) ? k / 2 : 4 + k / 2;
        // At 48 kHz the first line's taps start at 720 and 985 frames. Interleaving the powers
        // gives the two lines different delays, so their echoes do not coincide.
        taps[slot] = static_cast<int32_t>(d * factor);
        factor *= 1.17f;
    }
    // Capped at 1 because a larger one-pole coefficient would step past its input at low sample
    // rates.
    cP = std::min(1.0f, 6.283f * exp2PitchHz(60.0f) / rate);
    cR = std::min(1.0f, 6.283f * exp2PitchHz(85.0f) / rate);
}

int32_t BEffectCabinet::storageChannels() const noexcept
{
    const int32_t c = std::clamp(inputChannelCount, 0, kMaxChannels);
    // Rounds up to even, 1 to 2 and 3 to 4, since each pair owns two lines even when its second
    // channel is absent.
    return (c + 1) & ~1;
}

uint32_t BEffectCabinet::storageBytes() const noexcept
{
    return static_cast<uint32_t>(storageChannels()) * static_cast<uint32_t>(lineFrames) * sizeof(float);
}

void BEffectCabinet::layoutStorage() noexcept
{
    if (block.isAllocated())
        block.free();
    // Cleared before allocating, so that a failed or empty allocation leaves null lines. runPiece
    // tests for these and then plays the direct sound alone.
    for (Pair& p : pairs)
        p.lineA = p.lineB = nullptr;
    builtChannels = storageChannels();
    const uint32_t bytes = storageBytes();
    if (bytes == 0 || block.alloc(bytes, true) != kHeapOk)
        return;
    float* base = static_cast<float*>(block.data());
    for (int32_t p = 0; p < builtChannels / 2; ++p) {
        // The block holds the lines end to end, two per pair. The pairs only point into it, so the
        // pointers die with the block.
        pairs[p].lineA = base + size_t(2 * p) * size_t(lineFrames);
        pairs[p].lineB = base + size_t(2 * p + 1) * size_t(lineFrames);
    }
}

void BEffectCabinet::releaseStorage() noexcept
{
    if (block.isAllocated())
        block.free();
    for (Pair& p : pairs)
        p.lineA = p.lineB = nullptr;
}

void BEffectCabinet::rebindStorage(BPoolMem* pool) noexcept
{
    block.setPool(pool);
    layoutStorage();
}

void BEffectCabinet::setChannelCount(int32_t channels) noexcept
{
    BEffectBase::setChannelCount(channels);
    // Waits until a rate has set the line length, and only grows: fewer channels keep the larger
    // block, which spares an allocation and the ambience in it.
    if (lineFrames > 0 && (!block.isAllocated() || storageChannels() > builtChannels))
        layoutStorage();
}

void BEffectCabinet::setInputChannelCount(int32_t channels) noexcept
{
    BEffectBase::setInputChannelCount(channels);
    if (lineFrames > 0 && (!block.isAllocated() || storageChannels() > builtChannels))
        layoutStorage();
}

void BEffectCabinet::clearStates() noexcept
{
    for (Pair& p : pairs) {
        float* a = p.lineA;
        float* b = p.lineB;
        // Assigning a fresh Pair zeroes the filter and pipeline states but would also drop the
        // line pointers, hence the copies taken above and put back below.
        p = Pair();
        p.lineA = a;
        p.lineB = b;
        if (a && b && lineFrames > 0) {
            std::fill(a, a + lineFrames, 0.0f);
            std::fill(b, b + lineFrames, 0.0f);
        }
    }
    writeIndex = 0;
    std::fill(std::begin(tapPeak), std::end(tapPeak), 0.0f);
}

void BEffectCabinet::reset() noexcept
{
    BEffectBase::reset();
    // Nothing is sounding after a reset, so the next copyParameters may take a new size without a
    // fade-out first. A changed choice still goes through the fade.
    firstCopy = 1;
    clearStates();
    recomputePending = 1;
}

void BEffectCabinet::setActive(bool active) noexcept
{
    BEffectBase::setActive(active);
    // Keeps isSounding true until process has run and measured the taps for itself.
    if (active)
        cabinetRinging = 1;
}

bool BEffectCabinet::isSounding() const noexcept { return BEffectBase::isSounding() || cabinetRinging != 0; }

void BEffectCabinet::setControls(float sizeValue, float airValue, float trebleValue, float bassValue,
    int32_t choiceValue) noexcept
{
    size = sizeValue;
    air = airValue;
    treble = trebleValue;
    bass = bassValue;
    parametersChanged = 1;
    const float g = exp2Lookup(61.74878f * sizeValue + 1169.1256f);
    const float gb = exp2Lookup((0.5f * bassValue + 0.5f) * 298.9735f + 1050.5132f);
    const float gt = exp2Lookup((0.5f * trebleValue + 0.5f) * 298.9735f + 1050.5132f);

    // The tone section: a first-order high shelf at 1975.5 Hz times a
    // first-order low shelf at 349.23 Hz, by the bilinear map of each real
    // root (no prewarping).
    const double u = static_cast<double>(sampleRate) * 0.31830987;
    auto m = [u](double r) { return (u + r) / (u - r); };
    // With gt = 4 the zero falls at 988 Hz and the pole at 3951 Hz. That alone gives 1/4 at DC and
    // 1 at the top; the factor gt in toneGain turns it into 1 at DC and 4 at the top.
    const double rz1 = -1975.5 / std::sqrt(double(gt)), rp1 = -1975.5 * std::sqrt(double(gt));
    const double rz2 = -349.23 * std::sqrt(double(gb)), rp2 = -349.23 / std::sqrt(double(gb));
    toneTarget[kB1] = static_cast<float>(-(m(rz1) + m(rz2)));
    toneTarget[kB2] = static_cast<float>(m(rz1) * m(rz2));
    toneTarget[kMinusA1] = static_cast<float>(m(rp1) + m(rp2));
    toneTarget[kMinusA2] = static_cast<float>(-m(rp1) * m(rp2));
    const double toneGain = double(gt) * (u - rz1) * (u - rz2) / ((u - rp1) * (u - rp2));

    const int32_t c = std::clamp(choiceValue, int32_t(0), kCabinetChoices - 1);
    const CabinetChoice& row = kCabinetChoiceTable[c];
    const int32_t k = cabinetModelGrid()[row.body * 25 + row.microphone * 5 + row.position];
    modelIndex = k;
    sizeFactor = g;
    choice = c;

    const CabinetModelRecord& record = cabinetModels()[k];
    float h = record.gain;
    // Undoes the sign that designModel put into the record's gain through runtimeNegates.
    if (row.body < 15 && row.body != 8 && row.microphone == 4)
        h = -h;
    if (row.body == 9 || (row.body >= 21 && row.body <= 24))
        h = -h;
    // A larger g raises J, which moves every mapped root to a lower frequency by the same factor
    // before the bilinear warping.
    const double j = double(g) * double(sampleRate) / std::numbers::pi;
    for (int32_t i = 0; i < kCabinetSections; ++i) {
        CabinetBiquad q{};
        h *= designCabinetSection(record.sections[i], j, q);
        // Section 5 goes to vector 2, lanes 2 and 3; section 22 goes to vector 11, lanes 0 and 1.
        // The remaining slot, vector 11 lanes 2 and 3, is filled with the tone section by
        // runPiece.
        const int32_t v = i / 2, lane = (i % 2) * 2;
        const float values[4] = {q.b1, q.b2, q.minusA1, q.minusA2};
        for (int32_t kind = 0; kind < 4; ++kind)
            coefficients[kind][v][lane] = coefficients[kind][v][lane + 1] = values[kind];
    }
    // Gathers the model gain and the leading factors of all sections in one place, so the filter
    // loop needs no multiplication by b0.
    const float direct = static_cast<float>(double(h) * toneGain);
    gainTarget[0] = gainTarget[1] = direct;
    // The sends follow the direct gain, so Air sets a proportion. At Air 1 the first line gets 0.7
    // of the direct level and the second 0.3, which sets the ambience off centre.
    gainTarget[2] = direct * airValue * 0.7f;
    gainTarget[3] = direct * airValue * 0.3f;
    recomputePending = 1;
}

void BEffectCabinet::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    auto* twin = dynamic_cast<BEffectCabinet*>(&source);
    if (!twin)
        return;
    std::copy(std::begin(twin->gainTarget), std::end(twin->gainTarget), gainTarget);
    std::copy(std::begin(twin->toneTarget), std::end(twin->toneTarget), toneTarget);
    recomputePending = 1;
    if (twin->modelIndex != modelIndex || twin->sizeFactor != sizeFactor) {
        // A fade-out already under way is left to finish, and a change during the silence starts
        // the 75 ms again, so quick successive changes merge into one gap.
        if ((fadeState == kFadeIdle || fadeState == kFadeIn) && !firstCopy)
            fadeState = kFadeOut;
        else if (fadeState == kFadeSilence)
            silenceCountdown = static_cast<int32_t>(0.075f * sampleRate);
    }
    firstCopy = 0;
    // While a choice is pending, each further copy lands here and overwrites the request, so the
    // newest controls win. Model and coefficients stay as they are until runFade applies the
    // request.
    if (twin->choice != choice || fadeState == kFadeOutThenApply) {
        requested[0] = twin->size;
        requested[1] = twin->air;
        requested[2] = twin->treble;
        requested[3] = twin->bass;
        requestedChoice = twin->choice;
        fadeState = kFadeOutThenApply;
        return;
    }
    // With the choice unchanged, the finished coefficients are copied without any design work. The
    // tone slot comes along too but is rewritten for each frame in runPiece.
    std::copy(&twin->coefficients[0][0][0], &twin->coefficients[0][0][0] + 4 * kVectors * 4,
        &coefficients[0][0][0]);
    modelIndex = twin->modelIndex;
    sizeFactor = twin->sizeFactor;
    choice = twin->choice;
}

void BEffectCabinet::glideStep() noexcept
{
    auto all = [this](auto&& f) {
        for (int32_t l = 0; l < 4; ++l) {
            f(gainNow[l], gainStep[l], gainTarget[l]);
            f(toneNow[l], toneStep[l], toneTarget[l]);
        }
    };
    if (recomputePending) {
        bool moving = false;
        all([this, &moving](float& now, float& step, float target) {
            // A step per frame, added in runPiece. Differences too small to matter snap to the
            // target at once, so a settled value does not restart a glide.
            step = (target - now) * glideFactor;
            if (double(step) * double(step) < 1e-25) {
                step = 0.0f;
                now = target;
            } else {
                moving = true;
            }
        });
        // The return below leaves the countdown for the next control step, so the ramp gets its
        // full glideLength steps. With nothing moving, a count of 1 ends it on the next call.
        glideCountdown = moving ? glideLength : 1;
        recomputePending = 0;
        return;
    }
    if (glideCountdown > 0 && --glideCountdown == 0)
        all([](float& now, float& step, float target) {
            // Setting the exact target removes the rounding error gathered over the many small
            // additions.
            step = 0.0f;
            now = target;
        });
}

void BEffectCabinet::process(BRenderContext& context, bool replace) noexcept
{
    // runPiece only raises these peaks, so they start at zero for each block; otherwise the
    // ringing flag could never drop.
    std::fill(std::begin(tapPeak), std::end(tapPeak), 0.0f);
    runAtControlRate(
        frameCount, [this](int32_t) { glideStep(); },
        [this, &context](int32_t offset, int32_t n) { runPiece(context, offset, n); });
    // Runs after the whole block is filtered, so a choice applied here changes the coefficients
    // between blocks and never in the middle of one.
    runFade(context, frameCount);
    writeOutput(context, frameCount, replace, false);
    const bool ringing = tapPeak[0] >= kTailFloor || tapPeak[1] >= kTailFloor || tapPeak[2] >= kTailFloor
        || tapPeak[3] >= kTailFloor;
    cabinetRinging = ringing ? 1 : 0;
}

void BEffectCabinet::runPiece(BRenderContext& context, int32_t offset, int32_t n) noexcept
{
    const int32_t channels = std::clamp(inputChannelCount, 0, kMaxChannels);
    const float c1 = 0.5336501f, c2 = -0.73051363f, c3 = -0.38983867f;
    // The shared position is stored only after the last pair; each pair has to start from the same
    // writeIndex to keep its lines aligned with the others.
    int32_t endIndex = writeIndex;
    // Every pair sees the same ramp: all but the last work on copies.
    for (int32_t first = 0; first < channels; first += 2) {
        Pair& pair = pairs[first / 2];
        const bool lone = first + 1 >= channels;
        const float* inL = inputs[first];
        const float* inR = lone ? inL : inputs[first + 1];
        float* outL = context.scratch[first];
        float* outR = lone ? nullptr : context.scratch[first + 1];
        const bool last = first + 2 >= channels;
        float gain[4], gStep[4], tone[4], tStep[4];
        std::copy(std::begin(gainNow), std::end(gainNow), gain);
        std::copy(std::begin(gainStep), std::end(gainStep), gStep);
        std::copy(std::begin(toneNow), std::end(toneNow), tone);
        std::copy(std::begin(toneStep), std::end(toneStep), tStep);
        int32_t w = writeIndex;
        float* A = pair.lineA;
        float* B = pair.lineB;
        for (int32_t f = 0; f < n; ++f) {
            for (int32_t l = 0; l < 4; ++l) {
                gain[l] += gStep[l];
                tone[l] += tStep[l];
            }
            // The ramp lives in the shared coefficient table. Each pair writes it afresh from its
            // own copy, so all pairs hear the same tone at the same frame.
            for (int32_t kind = 0; kind < 4; ++kind)
                coefficients[kind][kVectors - 1][2] = coefficients[kind][kVectors - 1][3] = tone[kind];
            const float l0 = inL ? inL[offset + f] : 0.0f;
            const float r0 = inR ? inR[offset + f] : 0.0f;
            // A NaN or infinity would stay in the recursive states for good, so it becomes silence
            // here. Lanes 2 and 3 take what lanes 0 and 1 produced on the previous frame, which
            // delays the direct sound by one frame.
            float x[4] = {std::isfinite(l0) ? l0 : 0.0f, std::isfinite(r0) ? r0 : 0.0f, pair.pipeline[0],
                pair.pipeline[1]};
            // From the last vector down to the first, so the tone section comes first in the odd
            // lanes and section 0 last in the even ones. States belong to this order.
            for (int32_t v = kVectors - 1; v >= 0; --v) {
                const float* b1 = coefficients[kB1][v];
                const float* b2 = coefficients[kB2][v];
                const float* a1 = coefficients[kMinusA1][v];
                const float* a2 = coefficients[kMinusA2][v];
                float* s1 = pair.s1[v];
                float* s2 = pair.s2[v];
                for (int32_t l = 0; l < 4; ++l) {
                    // Transposed direct form II with b0 = 1 and the feedback coefficients already
                    // negated, hence only additions. s1 has to be updated before s2, because it
                    // needs the s2 of the previous frame.
                    const float y = x[l] + s1[l];
                    s1[l] = b1[l] * x[l] + a1[l] * y + s2[l];
                    s2[l] = b2[l] * x[l] + a2[l] * y;
                    x[l] = y;
                }
            }
            std::copy(x, x + 4, pair.pipeline);
            const float J[4] = {x[2] * gain[0], x[3] * gain[1], x[2] * gain[2], x[3] * gain[3]};
            float I[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            if (A && B) {
                // The write position moves downwards, so a larger offset reads older sound. Taps
                // are read before this frame is written, and the mask wraps the index.
                auto at = [this, w](int32_t tap) { return (w + taps[tap]) & lineMask; };
                I[0] = A[at(0)] + c1 * A[at(2)];
                I[1] = B[at(4)] + c1 * B[at(6)];
                I[2] = c2 * A[at(1)] + c3 * A[at(3)];
                I[3] = c2 * B[at(5)] + c3 * B[at(7)];
                const float S = I[0] + I[1] + I[2] + I[3];
                // The tap weights add up to at most 5.31 in magnitude, so 0.16 returns no more
                // than about 0.85 of the lines' level ahead of the filters. This margin below 1 is
                // what lets the ambience die away; a larger factor eats into it.
                const float X[2] = {0.16f * S + J[2], 0.16f * S + J[3]};
                w = (w - 1) & lineMask;
                for (int32_t line = 0; line < 2; ++line) {
                    // Subtracting the slow follower P removes the lows, and R then smooths off the
                    // highs, so each pass round the loop narrows the band of the echoes.
                    const float y = X[line] - pair.P[line];
                    pair.P[line] += cP * y;
                    pair.R[line] += cR * (y - pair.R[line]);
                }
                A[w] = pair.R[0];
                B[w] = pair.R[1];
                for (int32_t l = 0; l < 4; ++l)
                    tapPeak[l] = std::max(tapPeak[l], std::fabs(I[l]));
            }
            const float left = I[0] + I[2] + J[0];
            const float right = I[1] + I[3] + J[1];
            // A channel without a partner was fed to both lanes, so the direct part is the same on
            // either side; the ambience it gets is that of the second line.
            if (lone) {
                if (outL)
                    outL[offset + f] = right;
            } else {
                if (outL)
                    outL[offset + f] = left;
                if (outR)
                    outR[offset + f] = right;
            }
        }
        endIndex = w;
        // Only the last pair stores the advanced ramp. Storing it sooner would make the following
        // pairs start where the ramp ended.
        if (last) {
            std::copy(gain, gain + 4, gainNow);
            std::copy(tone, tone + 4, toneNow);
        }
    }
    writeIndex = endIndex;
}

void BEffectCabinet::runFade(BRenderContext& context, int32_t n) noexcept
{
    if (fadeState == kFadeIdle || n <= 0)
        return;
    const int32_t channels = std::clamp(outputChannelCount, 0, kMaxChannels);
    // At most 40 ms, 1920 frames at 48 kHz, and never longer than the block, so a ramp always
    // completes within one call and no fade position has to be kept. A 512-frame block fades over
    // 512 frames.
    const int32_t e = std::max(1, std::min(n, static_cast<int32_t>(0.04f * sampleRate)));
    const float step = 1.0f / static_cast<float>(e);
    for (int32_t c = 0; c < channels; ++c) {
        float* out = context.scratch[c];
        if (!out)
            continue;
        if (fadeState == kFadeSilence) {
            std::fill(out, out + n, 0.0f);
            continue;
        }
        const bool falling = fadeState != kFadeIn;
        float g = falling ? 1.0f : 0.0f;
        for (int32_t f = 0; f < n; ++f) {
            // The gain is applied before it steps, so a fall starts from full level and a rise
            // from zero. Frames after the ramp keep its end value.
            out[f] *= g;
            g = falling ? std::max(0.0f, g - step) : std::min(1.0f, g + step);
        }
    }
    switch (fadeState) {
    case kFadeOut:
        fadeState = kFadeSilence;
        silenceCountdown = static_cast<int32_t>(0.075f * sampleRate);
        break;
    case kFadeOutThenApply:
        // The output has just reached zero, so the new coefficients can replace the old ones
        // unheard. The silence that follows gives the filters, which keep running, time to settle.
        setControls(requested[0], requested[1], requested[2], requested[3], requestedChoice);
        fadeState = kFadeSilence;
        silenceCountdown = static_cast<int32_t>(0.075f * sampleRate);
        break;
    case kFadeSilence:
        // Counted in whole blocks, so the silence rounds up: 3600 frames at 48 kHz with blocks of
        // 512 take 8 blocks.
        silenceCountdown -= n;
        if (silenceCountdown <= 0)
            fadeState = kFadeIn;
        break;
    default:
        // Reached after a fade-in, which completes within its one block.
        fadeState = kFadeIdle;
        break;
    }
}

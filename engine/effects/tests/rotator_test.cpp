// The rotator and the state-variable coefficient table: the speed switch,
// the rotors' acceleration traces, the balance between horn and drum, the
// wet blend, the output channels, and the table's entries and stability.
#include "effect_test_rig.h"

#include "engine/effects/dsp/svf_coefficients.h"
#include "engine/effects/effect_spatial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using namespace fxtest;
using Rotator = Effects;

void prepareRotator(BEffectRotator& r, float speed = 0.0f, float balance = 0.5f, float accelTreble = 0.3f,
             float accelBass = 0.2f, float distance = 0.3f, float wet = 1.0f)
{
    r.setSampleRate(44100.0f);
    r.setRotatorParameters(speed, balance, accelTreble, accelBass, distance, wet);
}

TEST_F(Rotator, SpeedAboveOneHalfIsFast)
{
    BEffectRotator r;
    prepareRotator(r, 0.5f);
    EXPECT_EQ(r.fast, 0);
    EXPECT_EQ(r.hornTarget, 0.792f);
    EXPECT_EQ(r.drumTarget, 0.648f);
    r.setRotatorParameters(0.51f, 0.5f, 0.3f, 0.2f, 0.3f, 1.0f);
    EXPECT_EQ(r.fast, 1);
    EXPECT_EQ(r.hornTarget, 6.102f);
    EXPECT_EQ(r.drumTarget, 6.698f);
    r.setRotatorParameters(1.0f, 0.5f, 1.0f, 0.0f, 0.3f, 1.0f);
    EXPECT_NEAR(r.hornAcceleration, 0.4664f, 2e-4f) << "46.6 % of the way per tick";
    EXPECT_NEAR(r.drumAcceleration, 0.000431f, 2e-6f);
    r.setRotatorParameters(1.0f, 0.5f, -40.0f, 7.0f, 0.3f, 1.0f);
    EXPECT_LE(r.hornAcceleration, 1.0f) << "settings outside 0 .. 1 cannot run the rotors away";
    EXPECT_LE(r.drumAcceleration, 1.0f);

    // The running object takes a fast twin's targets at once and keeps its
    // rotors' speeds and positions: they glide.
    BEffectRotator running;
    prepareRotator(running, 0.0f);
    running.hornSpeed = 0.5f;
    running.drumPhase = 17.0f;
    running.copyParameters(r);
    EXPECT_EQ(running.fast, 1);
    EXPECT_EQ(running.hornTarget, 6.102f);
    EXPECT_EQ(running.drumTarget, 6.698f);
    EXPECT_EQ(running.hornSpeed, 0.5f);
    EXPECT_EQ(running.drumPhase, 17.0f);
    EXPECT_EQ(running.changed, 1);
}

// Seconds until `speed` (read after each block of `frames`) stays within 1 %
// of the step from `from` to `to`.
template <class Speed>
double secondsToSettle(BEffectRotator& r, Rig& rig, int32_t frames, float from, float to, double limit, Speed speed)
{
    std::vector<float> silence(size_t(frames), 0.0f);
    r.setChannelCount(1);
    for (int64_t done = 0; double(done) / 44100.0 < limit; done += frames) {
        r.setInput(silence.data(), 0);
        r.setFrameCount(frames);
        r.routeInputsToOutputs();
        r.setActive(false);
        r.process(rig.context, true);
        if (std::fabs(speed() - to) <= 0.01f * std::fabs(to - from))
            return double(done + frames) / 44100.0;
    }
    return -1.0;
}

TEST_F(Rotator, TheHornTakesAbout67MillisecondsAndTheDrumAbout97Seconds)
{
    Rig rig;
    BEffectRotator r;
    prepareRotator(r, 0.0f, 0.5f, 1.0f, 0.0f);
    r.hornSpeed = r.hornSlow;
    r.setRotatorParameters(1.0f, 0.5f, 1.0f, 0.0f, 0.3f, 1.0f);
    const double horn = secondsToSettle(r, rig, 32, 0.792f, 6.102f, 1.0, [&] { return r.hornSpeed; });
    EXPECT_GT(horn, 0.055);
    EXPECT_LT(horn, 0.080);

    BEffectRotator d;
    prepareRotator(d, 1.0f, 0.5f, 1.0f, 0.0f);
    d.drumSpeed = d.drumFast;
    d.setRotatorParameters(0.0f, 0.5f, 1.0f, 0.0f, 0.3f, 1.0f);
    const double drum = secondsToSettle(d, rig, 1024, 6.698f, 0.648f, 120.0, [&] { return d.drumSpeed; });
    EXPECT_GT(drum, 92.0);
    EXPECT_LT(drum, 102.0);
}

double energy(const std::vector<float>& v, size_t from)
{
    double e = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        e += double(v[i]) * double(v[i]);
    return e;
}

// The stereo output of `balance` for a sine of `hz`, after the levels settled.
Signal rotate(float balance, float hz)
{
    Rig rig;
    BEffectRotator r;
    prepareRotator(r, 1.0f, balance);
    Signal s = constant(2, 22050, 0.0f);
    for (size_t i = 0; i < s[0].size(); ++i)
        s[0][i] = s[1][i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * hz * float(i) / 44100.0f);
    runInPlace(r, rig, s, 512);
    if (balance == 1.0f) {
        for (float v : r.drumLevels.value)
            EXPECT_EQ(v, 0.0f) << "balance 1: no drum";
    }
    if (balance == 0.0f) {
        for (float v : r.hornLevels.value)
            EXPECT_EQ(v, 0.0f) << "balance 0: no horn";
    }
    return s;
}

TEST_F(Rotator, BalanceOneIsTheHornAloneAndZeroTheDrumAlone)
{
    const Signal hornLow = rotate(1.0f, 100.0f), drumLow = rotate(0.0f, 100.0f);
    const Signal hornHigh = rotate(1.0f, 5000.0f), drumHigh = rotate(0.0f, 5000.0f);
    // The crossover gives the drum the lows and the horn the highs.
    EXPECT_GT(energy(drumLow[0], 4410), 20.0 * energy(hornLow[0], 4410));
    EXPECT_GT(energy(hornHigh[1], 4410), 20.0 * energy(drumHigh[1], 4410));
}

TEST_F(Rotator, WetZeroPassesInputsZeroAndOne)
{
    Rig rig;
    BEffectRotator r;
    prepareRotator(r, 1.0f, 0.5f, 0.3f, 0.2f, 0.3f, 0.0f);
    r.reset();
    Signal s = noise(4, 4096, 0.8f);
    const Signal in = s;
    runInPlace(r, rig, s, 512);
    EXPECT_EQ(s[0], in[0]);
    EXPECT_EQ(s[1], in[1]);
    EXPECT_EQ(s[2], std::vector<float>(4096, 0.0f)) << "channels from 2 on are silent";
    EXPECT_EQ(s[3], std::vector<float>(4096, 0.0f));
}

TEST_F(Rotator, OneInputChannelWritesOnlyOutputZero)
{
    Rig rig;
    BEffectRotator r;
    prepareRotator(r, 1.0f);
    std::vector<float> in = noise(1, 512, 0.5f)[0], out(512, 0.0f), other(512, 9.0f);
    r.setChannelCount(1);
    r.setInput(in.data(), 0);
    r.setOutput(out.data(), 0);
    r.setOutput(other.data(), 1);
    r.setFrameCount(512);
    r.setActive(true);
    r.process(rig.context, true);
    EXPECT_EQ(other, std::vector<float>(512, 9.0f));
    EXPECT_NE(out, std::vector<float>(512, 0.0f));
}

TEST_F(Rotator, DistanceOneLeavesNoAmplitudeModulation)
{
    Rig rig;
    BEffectRotator r;
    prepareRotator(r, 1.0f, 0.5f, 0.3f, 0.2f, 1.0f);
    Signal s = noise(2, 8192, 0.5f);
    runInPlace(r, rig, s, 512);
    EXPECT_EQ(r.modulationShare, 0.0f);
    for (int32_t k = 0; k < BEffectRotator::kLanes; ++k) {
        EXPECT_EQ(r.hornDepths.value[k], 0.0f);
        EXPECT_EQ(r.drumDepths.value[k], 0.0f);
    }
    EXPECT_NEAR(r.hornLevels.value[0], 0.5f * 0.5f * 1.26532f, 1e-3f) << "the levels stay";
}

TEST(SvfCoefficients, EntriesAndTheRotatorsFilters)
{
    for (int c = 0; c <= 10; ++c) {
        const QV::DSP::SvfCoefficients e = QV::DSP::svfCoefficientEntry(0, c);
        EXPECT_NEAR(e.f, 2.0 * std::sin(std::numbers::pi * c / 20.0), 1e-6) << "undamped: the plain coefficient";
        EXPECT_EQ(e.q, 0.0f);
        EXPECT_FLOAT_EQ(QV::DSP::svfCoefficientEntry(c, 0).q, float(c) / 10.0f) << "the damping at 0 Hz";
    }
    // At low frequencies the table agrees with f = 2 sin(pi fc / rate), q = d
    // (to the few per cent a grid of tenths of the Nyquist frequency gives).
    const QV::DSP::SvfCoefficients split = QV::DSP::svfCoefficientLookup(79.0f, 0.5f, 44100.0f);
    EXPECT_NEAR(split.f, 2.0 * std::sin(std::numbers::pi * 783.99 / 44100.0), 0.006);
    EXPECT_NEAR(split.q, 0.5f, 0.01f);
    const QV::DSP::SvfCoefficients top = QV::DSP::svfCoefficientLookup(200.0f, 3.0f, 44100.0f);
    EXPECT_EQ(top.f, QV::DSP::svfCoefficientEntry(10, 10).f) << "the last row and column";

    // Every coefficient pair on and between the grid points is stable: the
    // poles of z² - (2 - fq - f²) z + (1 - fq) lie on or inside the circle.
    for (float d = 0.0f; d <= 1.0f; d += 0.05f)
        for (float note = 0.0f; note < 140.0f; note += 1.0f) {
            const QV::DSP::SvfCoefficients k = QV::DSP::svfCoefficientLookup(note, d, 44100.0f);
            const std::complex<double> b = -(2.0 - double(k.f) * k.q - double(k.f) * k.f);
            const std::complex<double> root = std::sqrt(b * b - 4.0 * (1.0 - double(k.f) * k.q));
            ASSERT_LE(std::abs((-b + root) / 2.0), 1.0 + 1e-6) << d << " " << note;
            ASSERT_LE(std::abs((-b - root) / 2.0), 1.0 + 1e-6) << d << " " << note;
        }
}

} // namespace

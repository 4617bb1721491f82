// The cabinet: choices and their records, the size factor, the tone
// section, the 23-section cascade against scipy's sosfreqz, the ambience
// lines and the tail, the fade of a choice or size change, and what every
// effect must do with silence and loud noise.
#include "circuit_test_support.h"
#include "effect_test_rig.h"

#include "engine/effects/cabinet.h"
#include "engine/model/object_services.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <tuple>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace fxtest;
using circuittest::peakOf;
using Cabinet = Effects;

// The storage of the delay lines follows from both settings: the rate gives the length of a line
// and the channel count the number of lines.
std::unique_ptr<BEffectCabinet> makeCabinet(float rate, int32_t channels = 2)
{
    auto cab = std::make_unique<BEffectCabinet>();
    cab->setSampleRate(rate);
    cab->setChannelCount(channels);
    return cab;
}

// 17 significant digits bring a double back unchanged. With the six decimals of std::to_string,
// poles close to the unit circle would move and scipy would be given another filter.
std::string num(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The 23 sections of a cabinet as a scipy sos array.
std::string sosOf(const BEffectCabinet& cab)
{
    std::string out = "sos = np.array([";
    for (int32_t i = 0; i < QV::DSP::kCabinetSections; ++i) {
        const int32_t v = i / 2, lane = (i % 2) * 2;
        const auto& k = cab.coefficients;
        out += "[1," + num(k[0][v][lane]) + "," + num(k[1][v][lane]) + ",1," + num(-k[2][v][lane]) + ","
            + num(-k[3][v][lane]) + "],";
    }
    return out + "])\n";
}

// Runs silence until the gains and the tone have glided to their targets.
void settle(BEffectCabinet& cab, Rig& rig, int32_t channels)
{
    Signal s = constant(channels, 32 * (cab.glideLength + 2), 0.0f);
    runInPlace(cab, rig, s, 256);
}

TEST_F(Cabinet, TheModelGridHoldsEveryRecordAndChoicesClamp)
{
    const int32_t* grid = QV::DSP::cabinetModelGrid();
    // The grid is 25 bodies by 5 microphones by 5 positions. As many different values as there are
    // models, the smallest 0 and the largest one less than the count, together mean that each
    // record is used and no index points past the end.
    std::set<int32_t> used(grid, grid + 625);
    EXPECT_EQ(used.size(), size_t(QV::DSP::kCabinetModels));
    EXPECT_EQ(*used.begin(), 0);
    EXPECT_EQ(*used.rbegin(), QV::DSP::kCabinetModels - 1);
    // Bodies 21 to 24 depend on the position only.
    for (int32_t p = 0; p < 5; ++p)
        for (int32_t f = 1; f < 5; ++f)
            EXPECT_EQ(grid[22 * 25 + f * 5 + p], grid[22 * 25 + p]);

    auto cab = makeCabinet(44100.0f);
    // Choices outside 0 to 10 take the nearest end. The index is then computed again from the
    // table row, which checks the body, microphone, position order of the grid.
    for (const auto& [asked, plays] : {std::pair{-3, 0}, std::pair{42, 10}, std::pair{5, 5}}) {
        cab->setControls(0.5f, 0.3f, 0.0f, 0.0f, asked);
        EXPECT_EQ(cab->choice, plays) << asked;
        const QV::DSP::CabinetChoice& row = QV::DSP::kCabinetChoiceTable[plays];
        EXPECT_EQ(cab->modelIndex, grid[row.body * 25 + row.microphone * 5 + row.position]) << asked;
    }
}

TEST_F(Cabinet, TheRateSetsTheLinesAndTapsAndChannelsSetTheStorage)
{
    auto cab = makeCabinet(48000.0f);
    // The last tap, 45 ms, sets the length of the line: 2160 frames at 48000 Hz do not fit into
    // 2048, so it takes 4096, while at 44100 Hz the tap lies near 1985 and 2048 are enough. The
    // first tap, 720 frames, is 15 ms.
    EXPECT_EQ(cab->lineFrames, 4096);
    EXPECT_EQ(cab->taps[0], 720);
    EXPECT_EQ(cab->taps[7], 2160);
    EXPECT_EQ(cab->glideLength, 75) << "50 ms of 32-frame steps";
    EXPECT_EQ(cab->block.size(), 2u * 4096u * sizeof(float));
    // Three channels take four lines. The change has to resize the block at once, as does the
    // change of rate further down.
    cab->setChannelCount(3);
    EXPECT_EQ(cab->storageBytes(), 4u * 4096u * sizeof(float)) << "rounded up to a pair";
    EXPECT_EQ(cab->block.size(), cab->storageBytes());
    cab->setSampleRate(44100.0f);
    EXPECT_EQ(cab->lineFrames, 2048);
    EXPECT_EQ(cab->block.size(), 4u * 2048u * sizeof(float));
    // Giving the storage back keeps the rate and the channel count, so binding it again has to
    // yield the same size without either being set anew.
    cab->releaseStorage();
    EXPECT_FALSE(cab->block.isAllocated());
    cab->rebindStorage(cab->block.pool());
    EXPECT_EQ(cab->block.size(), 4u * 2048u * sizeof(float));
}

TEST_F(Cabinet, SizeSetsTheFactorThatDividesEveryRoot)
{
    auto cab = makeCabinet(44100.0f);
    // The three points fit 0.7^(1 - 2 * size): 0.7 at 0, 1 in the middle and about 1.4286 at 1, so
    // equal steps of the control change the size by equal ratios.
    for (const auto& [sizeValue, g] : {std::pair{0.5f, 1.0f}, std::pair{0.0f, 0.7f}, std::pair{1.0f, 1.0f / 0.7f}}) {
        cab->setControls(sizeValue, 0.3f, 0.0f, 0.0f, 2);
        EXPECT_NEAR(cab->sizeFactor, g, 2e-4f) << sizeValue;
    }
}

TEST_F(Cabinet, FlatToneIsAUnitImpulseAndTheShelvesReachFifteenDecibels)
{
    auto cab = makeCabinet(44100.0f);
    cab->setControls(0.5f, 0.0f, 0.0f, 0.0f, 0);
    // A pointer into the cabinet, not a copy: after each setControls below it shows the new
    // coefficients.
    const float* t = cab->toneTarget;
    float s1 = 0.0f, s2 = 0.0f;
    // Runs the tone section by hand, with t[0] and t[1] as feedforward and t[2] and t[3] as
    // feedback, already negated. When flat, the two halves cancel: the first impulse gives s1 =
    // t[0] + t[2] = 0, and nothing follows it.
    for (int32_t n = 0; n < 64; ++n) {
        const float x = n == 0 ? 1.0f : 0.0f;
        const float y = x + s1;
        s1 = t[0] * x + t[2] * y + s2;
        s2 = t[1] * x + t[3] * y;
        EXPECT_NEAR(y, n == 0 ? 1.0f : 0.0f, 1e-6f) << n;
    }
    // The shelves at their ends, with the tone gain folded into the
    // direct gain: the level near DC follows Bass, near Nyquist Treble.
    std::string script = "import numpy as np\nfrom scipy import signal\n";
    // Read while the tone is flat, before the loop changes the target. Dividing a later target by
    // it leaves the tone's own gain, free of the model's gain.
    const float base = cab->gainTarget[0];
    // Each pass prints two levels, at 5 Hz and at 20000 Hz, so the script returns four numbers.
    // The treble figures get a wider tolerance, since 20 kHz is still short of Nyquist, where the
    // shelf reaches its end.
    for (const auto& [trebleValue, bassValue] : {std::pair{1.0f, -1.0f}, std::pair{-1.0f, 1.0f}}) {
        cab->setControls(0.5f, 0.0f, trebleValue, bassValue, 0);
        const float k = cab->gainTarget[0] / base;
        script += "w, h = signal.freqz([1," + num(t[0]) + "," + num(t[1]) + "], [1," + num(-t[2]) + "," + num(-t[3])
            + "], worN=[2*np.pi*5/44100, 2*np.pi*20000/44100])\n" + "print(*(20*np.log10(np.abs(h*" + num(k)
            + "))))\n";
    }
    const std::vector<double> db = voicestest::pythonNumbers(script);
    ASSERT_EQ(db.size(), 4u);
    EXPECT_NEAR(db[0], -15.0, 0.3) << "bass -1 near DC";
    EXPECT_NEAR(db[1], 15.0, 1.0) << "treble +1 near Nyquist";
    EXPECT_NEAR(db[2], 15.0, 0.3) << "bass +1 near DC";
    EXPECT_NEAR(db[3], -15.0, 1.0) << "treble -1 near Nyquist";
}

// The impulse response of every choice, measured at frequencies between
// 60 Hz and 15 kHz (below, the float sections' own rounding near z = 1
// reaches 0.02 dB), against scipy's sosfreqz of the same 23 sections times
// the model gain; and the lowest resonance of a large and a small size.
TEST_F(Cabinet, EveryChoicesCascadeMatchesSosfreqz)
{
    constexpr float kRate = 44100.0f;
    constexpr int32_t kFrames = 16384;
    std::vector<double> hz;
    // Steps of 12 percent give 49 frequencies between 60 Hz and 15 kHz.
    for (double f = 60.0; f < 15000.0; f *= 1.12)
        hz.push_back(f);
    std::string script = "import numpy as np\nfrom scipy import signal\nhz = np.array([";
    for (double f : hz)
        script += num(f) + ",";
    script += "])\n";
    std::vector<double> measured;
    Rig rig;
    for (int32_t c = 0; c < QV::DSP::kCabinetChoices; ++c) {
        auto cab = makeCabinet(kRate);
        // The second control is 0, which keeps the ambience out: the impulse response is that of
        // the cascade and the direct gain alone. Size 0.5 gives a factor of 1, and the flat tone
        // changes nothing.
        cab->setControls(0.5f, 0.0f, 0.0f, 0.0f, c);
        settle(*cab, rig, 2);
        Signal s = constant(2, kFrames, 0.0f);
        s[0][0] = s[1][0] = 1.0f;
        runInPlace(*cab, rig, s, 512);
        for (double f : hz) {
            // The DFT at f, the phasor advanced by rotation.
            const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * f / kRate);
            std::complex<double> phasor = 1.0, sum = 0.0;
            for (int32_t n = 0; n < kFrames; ++n) {
                // The right output is measured, so the script scales its curve with gainTarget[1],
                // the gain of that side.
                sum += double(s[1][size_t(n)]) * phasor;
                phasor *= turn;
            }
            measured.push_back(20.0 * std::log10(std::abs(sum)));
        }
        script += sosOf(*cab) + "w, h = signal.sosfreqz(sos, worN=hz, fs=44100)\n";
        script += "print(*(20*np.log10(np.abs(h*" + num(cab->gainTarget[1]) + "))))\n";
    }
    // The lowest peak of choice 0 at sizes 1 and 0.5.
    for (float sizeValue : {1.0f, 0.5f}) {
        auto cab = makeCabinet(kRate);
        cab->setControls(sizeValue, 0.0f, 0.0f, 0.0f, 0);
        // 2801 points from 20 to 300 Hz are 0.1 Hz apart. Nothing is rendered here: the
        // coefficients are complete as soon as setControls returns.
        script += sosOf(*cab) + "f = np.linspace(20, 300, 2801)\nw, h = signal.sosfreqz(sos, worN=f, fs=44100)\n"
                  "print(f[np.argmax(np.abs(h))])\n";
    }
    const std::vector<double> expected = voicestest::pythonNumbers(script);
    ASSERT_EQ(expected.size(), measured.size() + 2);
    for (int32_t c = 0; c < QV::DSP::kCabinetChoices; ++c) {
        double peak = -1e9;
        for (size_t i = 0; i < hz.size(); ++i)
            peak = std::max(peak, expected[size_t(c) * hz.size() + i]);
        for (size_t i = 0; i < hz.size(); ++i) {
            const size_t at = size_t(c) * hz.size() + i;
            // Points more than 40 dB below the choice's peak are not compared. Down there 0.01 dB
            // is about a hundred-thousandth of the peak, and float rounding counts for too much.
            if (expected[at] > peak - 40.0) {
                EXPECT_NEAR(measured[at], expected[at], 0.01) << "choice " << c << " at " << hz[i] << " Hz";
            }
        }
    }
    const double large = expected[measured.size()], normal = expected[measured.size() + 1];
    // Size 1 divides the roots by 1 / 0.7, which puts the resonance at 0.7 times its frequency at
    // size 0.5.
    EXPECT_NEAR(large / normal, 0.7, 0.03) << "a larger cabinet lowers its resonance";
}

TEST_F(Cabinet, MonoInputPlaysTheRightHandResult)
{
    Rig rig;
    auto mono = makeCabinet(44100.0f, 1);
    auto stereo = makeCabinet(44100.0f, 2);
    for (BEffectCabinet* cab : {mono.get(), stereo.get()})
        cab->setControls(0.6f, 1.0f, 0.3f, -0.2f, 4);
    Signal one = noise(1, 8192, 0.3f, 11);
    // Copied before the mono cabinet runs, because the rendering overwrites `one`.
    Signal two = {one[0], one[0]};
    runInPlace(*mono, rig, one, 256);
    runInPlace(*stereo, rig, two, 256);
    EXPECT_EQ(one[0], two[1]);
    EXPECT_NE(two[0], two[1]) << "the sends differ: 0.7 left, 0.3 right";
}

TEST_F(Cabinet, TheTailFlagDropsOnceTheTapsFallBelowTheFloor)
{
    Rig rig;
    auto cab = makeCabinet(44100.0f);
    cab->setControls(0.5f, 1.0f, 0.0f, 0.0f, 1);
    Signal s = noise(2, 4096, 0.5f, 5);
    runInPlace(*cab, rig, s, 256);
    EXPECT_TRUE(cab->isSounding());
    // Takes the ambience away while the lines are still full of noise. The flag has to follow what
    // the taps still hold, not the control.
    cab->setControls(0.5f, 0.0f, 0.0f, 0.0f, 1);
    bool dropped = false;
    float lastPeak = 1.0f;
    // Up to 102400 frames, about 2.3 seconds, so a flag that never drops ends in a failed check
    // and not in an endless loop. The peak of the block before is kept to show that it was still
    // at or above the floor.
    for (int32_t block = 0; block < 400 && !dropped; ++block) {
        Signal quiet = constant(2, 256, 0.0f);
        runInPlace(*cab, rig, quiet, 256, false);
        const float peak = *std::max_element(std::begin(cab->tapPeak), std::end(cab->tapPeak));
        if (cab->cabinetRinging == 0) {
            dropped = true;
            EXPECT_LT(peak, BEffectCabinet::kTailFloor);
            EXPECT_GE(lastPeak, BEffectCabinet::kTailFloor) << "not before the taps fell";
        }
        lastPeak = peak;
    }
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(cab->isSounding());
}

TEST_F(Cabinet, AChoiceOrSizeChangeFadesOutAndInWithoutAllocating)
{
    Rig rig;
    auto running = makeCabinet(44100.0f);
    auto prepared = makeCabinet(44100.0f);
    prepared->reset();
    // Plays the part of the object that receives new settings first; the sounding cabinet then
    // takes them over through copyParameters and hides the jump behind a fade.
    prepared->setControls(0.5f, 0.3f, 0.0f, 0.0f, 2);
    running->copyParameters(*prepared); // the first copy applies through the fade
    EXPECT_EQ(running->fadeState, BEffectCabinet::kFadeOutThenApply);
    Signal warm = noise(2, 44100, 0.3f, 3);
    runInPlace(*running, rig, warm, 512);
    EXPECT_EQ(running->choice, 2);
    EXPECT_EQ(running->fadeState, BEffectCabinet::kFadeIdle);
    EXPECT_GT(peakOf(warm[0], 22050), 0.0f);

    // The first pass changes the choice, the second keeps choice 7 and changes just the size, and
    // the two enter the fade through different states.
    for (const auto& [sizeValue, choiceValue, entered] :
        {std::tuple{0.5f, 7, int(BEffectCabinet::kFadeOutThenApply)}, std::tuple{0.9f, 7, int(BEffectCabinet::kFadeOut)}}) {
        prepared->setControls(sizeValue, 0.3f, 0.0f, 0.0f, choiceValue);
        Signal s = noise(2, 512 * 20, 0.3f, 9);
        // Created before copyParameters, so taking over the settings must not allocate either.
        zt::CountAllocations counter;
        running->copyParameters(*prepared);
        EXPECT_EQ(running->fadeState, entered);
        runInPlace(*running, rig, s, 512);
        EXPECT_EQ(counter.count(), 0);
        // Block 0 fades out (ends silent), blocks 1 .. 6 (75 ms) are
        // silent, block 7 fades in, and then the new cabinet plays.
        EXPECT_LT(std::fabs(s[0][511]), 0.01f);
        for (int32_t b = 1; b < 7; ++b)
            EXPECT_EQ(peakOf(std::vector<float>(s[0].begin() + b * 512, s[0].begin() + b * 512 + 512)), 0.0f) << b;
        EXPECT_GT(peakOf(s[0], 512 * 9), 0.0f);
        EXPECT_EQ(running->choice, choiceValue);
        EXPECT_EQ(running->fadeState, BEffectCabinet::kFadeIdle);
    }
    // With a tolerance of 0 this demands equality: the size factor is taken over as it is.
    EXPECT_NEAR(running->sizeFactor, prepared->sizeFactor, 0.0f);
}

TEST_F(Cabinet, SilenceStaysExactZeroAndLoudNoiseStaysNormal)
{
    Rig rig;
    for (float v : {0.0f, 1.0f}) {
        for (int32_t c : {0, 10}) {
            auto cab = makeCabinet(44100.0f);
            // The treble and bass values are opposite ends: -1 and 1 at v = 0, 1 and -1 at v = 1.
            // Choices 0 and 10 are the first and last.
            cab->setControls(v, v, 2.0f * v - 1.0f, 1.0f - 2.0f * v, c);
            Signal s = constant(2, 8192, 0.0f);
            runInPlace(*cab, rig, s, 300);
            EXPECT_EQ(peakOf(s[0]) + peakOf(s[1]), 0.0f) << v << " " << c;
        }
    }
    DenormalsOn denormals;
    for (float rate : {44100.0f, 96000.0f, 192000.0f})
        for (float v : {0.0f, 1.0f}) {
            auto cab = makeCabinet(rate);
            cab->setControls(v, 1.0f, 2.0f * v - 1.0f, 2.0f * v - 1.0f, v > 0.5f ? 10 : 0);
            Signal s = noise(2, 16384, 8.0f, 2);
            // An infinity let into the delay lines would come back at each tap. At 192000 Hz the
            // last tap lies 8640 frames back, within the 16384 rendered here, so it would show in
            // the count at that rate too.
            s[1][77] = std::numeric_limits<float>::infinity();
            runInPlace(*cab, rig, s, 512);
            EXPECT_EQ(countAbnormal(s), 0) << rate << " " << v;
            EXPECT_GT(peakOf(s[0]), 0.0f);
        }
}

TEST_F(Cabinet, ADivisorOfZeroLeavesTheSectionGainAtOne)
{
    // A pole at the origin (kept there) and J = 0: the gain's divisor is 0.
    const QV::DSP::CabinetSectionRecord record{-100.0f, 20.0f, -100.0f, -20.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    QV::DSP::CabinetBiquad q{};
    // With J = 0 and the pole at 0 there is nothing to divide by; the gain has to fall back to 1,
    // as an infinite one would spoil the product over all sections.
    EXPECT_EQ(QV::DSP::designCabinetSection(record, 0.0, q), 1.0f);
    // A right-half-plane pole is mirrored, and one too near the axis is
    // moved to 0.0003 J.
    const QV::DSP::CabinetSectionRecord mirrored{0, 0, 0, 0, 50.0f, 10.0f, 1e-3f, -10.0f};
    // J is the rate over pi, which is the usual 2 * rate of the bilinear transform divided by 2
    // pi, so the roots are in hertz. It comes to about 14037, and the smallest distance from the
    // axis, 0.0003 J, to about 4.2.
    const double j = 44100.0 / std::numbers::pi;
    EXPECT_TRUE(std::isfinite(QV::DSP::designCabinetSection(mirrored, j, q)));
    // The expected poles are put through z = (J + p) / (J - p) by hand: 50 + 10i is taken as -50 +
    // 10i, and 0.001 - 10i as -4.2 - 10i. The stored coefficients are the sum of both and the
    // negated product, real parts only, since these two are no conjugate pair.
    const std::complex<double> p1 = (j + std::complex<double>(-50.0, 10.0)) / (j - std::complex<double>(-50.0, 10.0));
    const std::complex<double> p2
        = (j + std::complex<double>(-0.0003 * j, -10.0)) / (j - std::complex<double>(-0.0003 * j, -10.0));
    EXPECT_NEAR(q.minusA1, float((p1 + p2).real()), 1e-6f);
    EXPECT_NEAR(q.minusA2, float(-(p1 * p2).real()), 1e-6f);
}

TEST_F(Cabinet, TheEngineAppliesTheCabinetBlock)
{
    BEffectServices services;
    BSoundObjSlot slot;
    ASSERT_TRUE(services.createEffect(slot, 0x40000 | BParFX::kCabinet << 8, BEffectOwner::group, 2));
    auto* cab = dynamic_cast<BEffectCabinet*>(slot.object);
    ASSERT_TRUE(cab);
    // Set before the block is applied, so that the coefficients are designed for this rate.
    cab->setSampleRate(44100.0f);
    BParFX block;
    block.type = BParFX::kCabinet;
    block.cabinet.size = 0.0f;
    block.cabinet.air = 0.0f;
    block.cabinet.cabinetType = 9;
    services.applyBlock(*cab, block);
    EXPECT_EQ(cab->choice, 9);
    EXPECT_NEAR(cab->sizeFactor, 0.7f, 2e-4f);
    // Air at 0 must switch the ambience gain off entirely, while the direct gain stays.
    EXPECT_EQ(cab->gainTarget[2], 0.0f);
    EXPECT_NE(cab->gainTarget[0], 0.0f);
}

} // namespace

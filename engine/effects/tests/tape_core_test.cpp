// The tape saturation core and its effect: oversampling factors by rate,
// the gain glide in control blocks, channels run in pairs, the quality
// switch taking effect at the next call, the waveshaper's static curve,
// the images of a 15 kHz tone after the core's upsampler and its
// harmonics through the whole oversampled path (numpy's FFT).
#include "engine/effects/cores/tape.h"
#include "engine/effects/effect_core_effects.h"
#include "engine/effects/tests/effect_test_rig.h"
#include "engine/model/object_services.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using QV::ZANTRELFX::Tape;
using TapeCore = fxtest::Effects;

// A core set up at `rate` for `channels` channels, as the wrapper sets it
// up (blocks of 32), active.
std::unique_ptr<Tape> tapeAt(float rate, int32_t channels = 2)
{
    auto tape = std::make_unique<Tape>();
    tape->initialize();
    tape->setup(rate, 32);
    tape->resetState();
    tape->setInputChannelCount(channels);
    tape->setOutputChannelCount(channels);
    tape->activate();
    return tape;
}

// Runs `signal` through the core in place, 32 frames and one control
// block at a time.
void runTape(Tape& tape, fxtest::Signal& signal)
{
    const int32_t frames = int32_t(signal[0].size());
    std::vector<float*> channels(signal.size());
    for (int32_t done = 0; done < frames; done += 32) {
        for (size_t c = 0; c < signal.size(); ++c)
            channels[c] = signal[c].data() + done;
        tape.process(channels.data(), channels.data(), std::min(32, frames - done), nullptr, 0);
        tape.advanceControlBlock();
    }
}

TEST_F(TapeCore, OversamplingFactorsFollowTheRate)
{
    struct Case {
        float rate;
        int32_t normal, high;
    };
    for (const Case& k : {Case{44100.0f, 2, 4}, Case{48000.0f, 2, 4}, Case{96000.0f, 1, 2}, Case{192000.0f, 1, 2}}) {
        auto tape = tapeAt(k.rate);
        EXPECT_EQ(tape->normalFactor(), k.normal) << k.rate;
        EXPECT_EQ(tape->highQualityFactor(), k.high) << k.rate;
        EXPECT_EQ(tape->factorInForce(), k.normal) << k.rate;
        EXPECT_EQ(tape->getLatency(), k.normal > 1 ? 16 : 0) << "the resamplers' delay " << k.rate;
    }
    // At 96 kHz the normal mode copies through the resamplers: a quiet,
    // slow signal then meets only the filters, with no resampler delay.
    for (const auto& [rate, delay] : {std::pair{96000.0f, 0}, std::pair{44100.0f, 16}}) {
        auto tape = tapeAt(rate);
        fxtest::Signal s = fxtest::constant(2, 64, 0.0f);
        s[0][0] = 1e-4f;
        runTape(*tape, s);
        EXPECT_EQ(s[0][0] != 0.0f, delay == 0) << rate;
        // The impulse's response peaks just after the resamplers' delay
        // (the differentiator moves it by a frame or two).
        int32_t peak = 0;
        for (int32_t i = 1; i < 64; ++i)
            if (std::fabs(s[0][size_t(i)]) > std::fabs(s[0][size_t(peak)]))
                peak = i;
        EXPECT_GE(peak, delay) << rate;
        EXPECT_LE(peak, delay + 6) << rate;
    }
}

TEST_F(TapeCore, GainRampsOverWholeControlBlocksAndTheModeChangesAtTheNextCall)
{
    auto tape = tapeAt(44100.0f);
    fxtest::Signal s = fxtest::constant(2, 32, 0.0f);
    tape->setParameter(0, 0.5f);
    const float target = tape->driveTarget();
    EXPECT_NEAR(target, 300.0f * std::pow(10.0f, 24.0f / 20.0f), 0.5f);
    tape->advanceControlBlock(); // the ramp starts
    int32_t blocks = 0;
    while (tape->driveRamp().current[0] != target && blocks < 100) {
        runTape(*tape, s);
        ++blocks;
    }
    EXPECT_EQ(blocks, 41) << "round(0.03 x 44100 / 32) control blocks";

    tape->setParameter(3, 1.0f);
    EXPECT_EQ(tape->getParameter(3), 0.0f) << "the request waits for the next call";
    EXPECT_EQ(tape->factorInForce(), 2);
    runTape(*tape, s);
    EXPECT_EQ(tape->getParameter(3), 1.0f);
    EXPECT_EQ(tape->factorInForce(), 4);
    EXPECT_EQ(tape->getParameter(0), 24.0f);
    EXPECT_EQ(tape->getParameter(1), 0.0f);
    EXPECT_EQ(tape->getParameter(2), 1.0f);
    EXPECT_EQ(tape->getParameter(4), -1.0f);
}

TEST_F(TapeCore, FiveChannelsRunAsPairsAndTheOddOneWithItself)
{
    const fxtest::Signal in = fxtest::noise(5, 2048, 0.6f, 3);
    auto five = tapeAt(44100.0f, 5);
    auto pairs = tapeAt(44100.0f, 2);
    auto odd = tapeAt(44100.0f, 2);
    for (Tape* t : {five.get(), pairs.get(), odd.get()})
        t->setParameter(0, 0.6f);
    fxtest::Signal all = in, front = {in[0], in[1]}, last = {in[4], in[4]};
    runTape(*five, all);
    runTape(*pairs, front);
    runTape(*odd, last);
    EXPECT_EQ(all[0], front[0]);
    EXPECT_EQ(all[1], front[1]);
    EXPECT_EQ(all[4], last[0]);
    EXPECT_NE(all[2], all[3]);
}

TEST_F(TapeCore, TheWaveshaperIsMonotonicOddAndSaturatesAtTheTableEnd)
{
    const double* table = Tape::shapingTable();
    EXPECT_EQ(table[0], 0.0);
    EXPECT_NEAR(table[1], 1.0 / 1395.189, 1e-9);
    const std::pair<int32_t, double> rows[] = {{256, 0.18083242138874}, {1024, 0.626588345676127},
                                               {2048, 0.952132164465502}, {3840, 0.999946971874852}};
    for (const auto& [i, v] : rows)
        EXPECT_NEAR(table[i], v, 1e-12) << i;
    for (int32_t i = 4095; i < Tape::kTableSize; ++i)
        EXPECT_EQ(table[i], 1.0);
    for (int32_t i = 1; i < Tape::kTableSize; ++i)
        ASSERT_GE(table[i], table[i - 1]) << i;

    // The static curve of a slow sweep at 0 dB and 48 dB of drive.
    for (double drive : {300.0, 75357.0}) {
        double previous = -1e9;
        for (int32_t k = -20000; k <= 20000; ++k) {
            const double x = k / 20000.0;
            const double y = Tape::shape(x, drive);
            EXPECT_GE(y, previous - 1e-12) << drive << " " << x;
            EXPECT_NEAR(y, -Tape::shape(-x, drive), 1e-4) << drive << " " << x;
            previous = y;
        }
        const double end = 1395.18921 / drive;
        EXPECT_DOUBLE_EQ(Tape::shape(4095.5 / drive, drive), end);
        EXPECT_DOUBLE_EQ(Tape::shape(-20.0, drive), -end) << "beyond the table it holds its end";
    }
    EXPECT_NEAR(Tape::shape(1e-4, 300.0), 1e-4, 1e-8) << "unity gain for small signals";
}

// The core's upsampler, in both modes: the images of a 15 kHz tone above
// the base rate's Nyquist frequency stay 60 dB below it.
TEST_F(TapeCore, OversamplingLeavesTheImagesOfAHighToneFarBelowIt)
{
    for (bool high : {false, true}) {
        auto tape = tapeAt(44100.0f);
        tape->setParameter(3, high ? 1.0f : 0.0f);
        fxtest::Signal s = fxtest::constant(2, 32, 0.0f);
        runTape(*tape, s);
        QV::DSP::PolyphaseResampler up = tape->upsampler();
        const int32_t factor = tape->factorInForce();
        ASSERT_EQ(up.factor(), factor);
        std::vector<float> tone(8192), over(size_t(8192 * factor));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(0.5 * std::sin(2.0 * M_PI * 15000.0 * double(i) / 44100.0));
        const float* in = tone.data();
        float* out = over.data();
        ASSERT_EQ(up.run(&in, 8192, &out, 8192 * factor, 1, 0), 8192 * factor);
        const std::vector<float> settled(over.begin() + 1024, over.begin() + 1024 + 4096 * factor);
        const std::vector<double> db = voicestest::pythonNumbers(
            "import numpy as np\n"
            "x = np.array([" + fxtest::pythonList(settled) + "])\n"
            "X = np.abs(np.fft.rfft(x * np.blackman(len(x))))\n"
            "f = np.fft.rfftfreq(len(x), 1 / " + std::to_string(44100 * factor) + ".0)\n"
            "peak = X[np.abs(f - 15000) < 40].max()\n"
            "print(20 * np.log10(X[f > 22050].max() / peak))\n");
        ASSERT_EQ(db.size(), 1u);
        EXPECT_LT(db[0], -60.0) << factor;
    }
}

// Driven into the curve, a 15 kHz tone makes harmonics far above the base
// rate's Nyquist frequency; oversampled, they stay out of the band instead
// of folding back into it.
TEST_F(TapeCore, HarmonicsOfAHighToneDoNotFoldBack)
{
  for (bool high : {false, true}) {
    auto tape = tapeAt(44100.0f);
    tape->setParameter(0, 0.5f);
    tape->setParameter(3, high ? 1.0f : 0.0f);
    tape->resetState();
    constexpr int32_t kFrames = 16384;
    fxtest::Signal s = fxtest::constant(2, kFrames, 0.0f);
    for (int32_t i = 0; i < kFrames; ++i)
        s[0][size_t(i)] = s[1][size_t(i)] = float(0.003 * std::sin(2.0 * M_PI * 15000.0 * i / 44100.0));
    runTape(*tape, s);
    const std::vector<float> tail(s[0].begin() + 8192, s[0].end());
    const std::vector<double> db = voicestest::pythonNumbers(
        "import numpy as np\n"
        "x = np.array([" + fxtest::pythonList(tail) + "])\n"
        "X = np.abs(np.fft.rfft(x * np.blackman(len(x))))\n"
        "f = np.fft.rfftfreq(len(x), 1 / 44100.0)\n"
        "peak = X[np.abs(f - 15000) < 30].max()\n"
        "rest = X[(np.abs(f - 15000) > 60) & (f > 200)].max()\n"
        "print(20 * np.log10(rest / peak))\n");
    ASSERT_EQ(db.size(), 1u);
    EXPECT_LT(db[0], -60.0) << high;
  }
}

TEST_F(TapeCore, TheEngineBuildsTheTapeEffectAndAppliesItsBlock)
{
    BEffectServices services;
    BSoundObjSlot slot;
    ASSERT_TRUE(services.createEffect(slot, 0x40000 | BParFX::kTape << 8, BEffectOwner::group, 2));
    auto* tape = dynamic_cast<BEffectTape*>(slot.object);
    ASSERT_NE(tape, nullptr);
    tape->setSampleRate(44100.0f);
    BParFX block;
    block.type = BParFX::kTape;
    block.tape.gain = 0.25f; // 12 dB of the 48
    block.tape.warmth = 0.75f;
    block.tape.hfRollOff = 0.5f;
    block.tape.switch1 = true;
    services.applyBlock(*tape, block);
    EXPECT_FLOAT_EQ(tape->core.getParameter(0), 12.0f);
    EXPECT_FLOAT_EQ(tape->core.getParameter(1), 1.5f);
    EXPECT_FLOAT_EQ(tape->core.getParameter(2), 0.5f);
    EXPECT_EQ(tape->latency(), 16);
    fxtest::Rig rig;
    fxtest::Signal s = fxtest::noise(2, 4096, 0.5f);
    fxtest::runInPlace(*tape, rig, s, 100);
    EXPECT_EQ(tape->core.getParameter(3), 1.0f) << "high quality after the first block";
    EXPECT_EQ(tape->latency(), 16);
    EXPECT_EQ(fxtest::countAbnormal(s), 0);
}

} // namespace

// The polyphase resampler: the copy mode, a sine up and down again by 2 and
// by 4 (its delay and gain), the images of the upsampler (numpy's FFT), a
// stream cut into calls of any size, the modes and latencies its ratios
// choose, and configure's keeping or clearing of the signal memory.
#include "engine/effects/dsp/polyphase_resampler.h"
#include "engine/voices/tests/python_oracle.h"

#include "allocation_counter.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <vector>

namespace {

using QV::DSP::PolyphaseResampler;

// Feeds sines, bursts and silence through the resampler and compares the output with a delayed
// input, with a spectrum computed in Python, or with a second resampler. configure takes the input
// rate, the ratio out / in as two integers and the channel count; run then takes arrays of channel
// pointers with the frame counts of both sides and returns the frames written. Signal memory lives
// in the object between runs, so tests that need a clean start make a new object, while the last
// test checks what clears that memory.
std::vector<float> sine(double hz, double rate, int32_t frames, double amplitude = 0.5)
{
    std::vector<float> s(size_t(frames), 0.0f);
    for (int32_t i = 0; i < frames; ++i)
        s[size_t(i)] = float(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    return s;
}

// One channel through `r` in a single call.
std::vector<float> through(PolyphaseResampler& r, const std::vector<float>& in, int32_t outFrames)
{
    // A frame that run failed to write would keep -9, far outside the sines of amplitude 0.5 used
    // here.
    std::vector<float> out(size_t(outFrames), -9.0f);
    const float* i = in.data();
    float* o = out.data();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. With one channel, the address of a single pointer serves as the
    // pointer array.
    EXPECT_EQ(r.run(&i, int32_t(in.size()), &o, outFrames, 1, 0), outFrames);
    return out;
}

TEST(PolyphaseResampler, EqualRatesCopyBitForBit)
{
    PolyphaseResampler r;
    ASSERT_TRUE(r.configure(48000.0f, 3, 3, 2));
    EXPECT_EQ(r.mode(), PolyphaseResampler::kCopy);
    // The second channel holds a constant, so swapped or mixed channels would show.
    std::vector<float> in = sine(997.0, 48000.0, 100), other(100, 0.25f);
    std::vector<float> a(100), b(100);
    const float* ins[] = { in.data(), other.data() };
    float* outs[] = { a.data(), b.data() };
    EXPECT_EQ(r.run(ins, 100, outs, 100, 2, 0), 100);
    EXPECT_EQ(a, in);
    EXPECT_EQ(b, other);
}

TEST(PolyphaseResampler, RatiosChooseTheModeFactorAndLatency)
{
    // The ratio a / b is output over input. The latencies are all 8 frames at the lower of the two
    // rates: 8 input frames going up, but 16 or 32 input frames going down by 2 or 4. The case 6 /
    // 3 has to reduce to 2 / 1.
    struct Case {
        int32_t a, b;
        PolyphaseResampler::Mode mode;
        int32_t factor;
        double latency; // seconds at 48 kHz in
    } cases[] = {
        { 2, 1, PolyphaseResampler::kUp2, 2, 8 / 48000.0 },
        { 4, 1, PolyphaseResampler::kUp, 4, 8 / 48000.0 },
        { 1, 2, PolyphaseResampler::kDown2, 2, 16 / 48000.0 },
        { 1, 4, PolyphaseResampler::kDown, 4, 32 / 48000.0 },
        { 6, 3, PolyphaseResampler::kUp2, 2, 8 / 48000.0 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a << "/" << k.b);
        PolyphaseResampler r;
        ASSERT_TRUE(r.configure(48000.0f, k.a, k.b, 2));
        EXPECT_EQ(r.mode(), k.mode);
        EXPECT_EQ(r.factor(), k.factor);
        EXPECT_DOUBLE_EQ(r.latencySeconds(), k.latency);
        EXPECT_FLOAT_EQ(r.outputRate(), 48000.0f * k.a / k.b);
        // The decimator's gain is 1 / factor when going down, 0.5 or 0.25, and 1 when going up.
        EXPECT_FLOAT_EQ(r.decimatorGain(), k.a > k.b ? 1.0f : 1.0f / k.factor);
    }
    PolyphaseResampler r;
    EXPECT_FALSE(r.configure(48000.0f, 3, 2, 2)) << "not an integer factor";
    EXPECT_FALSE(r.configure(48000.0f, 16, 1, 2)) << "beyond 8";
    EXPECT_FALSE(r.configure(48000.0f, 2, 1, 17));
    float x = 1.0f, y = 0.0f;
    const float* in = &x;
    float* out = &y;
    // This object has seen nothing but refused settings so far, so run must write no frames and
    // report 0.
    EXPECT_EQ(r.run(&in, 1, &out, 2, 1, 0), 0) << "unconfigured: nothing";
    // Zero channels are accepted by configure, yet run still gives 0 frames even when it is asked
    // for one channel.
    ASSERT_TRUE(r.configure(48000.0f, 2, 1, 0));
    EXPECT_EQ(r.run(&in, 1, &out, 2, 1, 0), 0) << "no channels: nothing";
}

TEST(PolyphaseResampler, UpThenDownReturnsTheSineSixteenBaseFramesLate)
{
    const double rate = 44100.0;
    const int32_t frames = 4096;
    const std::vector<float> in = sine(1000.0, rate, frames);
    for (int32_t factor : { 2, 4 }) {
        SCOPED_TRACE(factor);
        PolyphaseResampler up, down;
        ASSERT_TRUE(up.configure(float(rate), factor, 1, 1));
        // The second resampler's input rate is the first one's output rate, and its ratio is the
        // inverse.
        ASSERT_TRUE(down.configure(float(rate * factor), 1, factor, 1));
        const std::vector<float> high = through(up, in, frames * factor);
        const std::vector<float> back = through(down, high, frames);
        double error = 0.0, power = 0.0, reference = 0.0;
        // The first 256 frames are skipped to leave the filters' start out of the measurement; it
        // also keeps i - 16 in range. The shift of 16 is 8 base frames on the way up plus 8 on the
        // way down.
        for (int32_t i = 256; i < frames; ++i) {
            error = std::max(error, std::fabs(double(back[size_t(i)]) - in[size_t(i - 16)]));
            power += double(back[size_t(i)]) * back[size_t(i)];
            reference += double(in[size_t(i - 16)]) * in[size_t(i - 16)];
        }
        EXPECT_LT(error, 1e-3);
        // 0.01 dB allows a power error of about 0.23 %, which catches a small gain error that the
        // peak test could let through.
        EXPECT_NEAR(10.0 * std::log10(power / reference), 0.0, 0.01) << "gain in dB";
        // Looks at the output frames that fall on input frames. Until the delay of 8 has passed
        // they come from the cleared history and must be exactly 0.
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(high[size_t(i * factor)], 0.0f) << "8 input frames of delay upsampling";
    }
}

TEST(PolyphaseResampler, TheUpsamplersImagesLieAtLeast80DecibelsDown)
{
    zt::TempDir dir;
    const double rate = 44100.0;
    const int32_t frames = 8192;
    std::string script = "import numpy as np\n"
                         "from numpy.fft import rfft\n";
    for (int32_t factor : { 2, 4 }) {
        PolyphaseResampler up;
        ASSERT_TRUE(up.configure(float(rate), factor, 1, 1));
        const std::vector<float> high = through(up, sine(1000.0, rate, frames), frames * factor);
        const std::string file = (dir / ("up" + std::to_string(factor) + ".f32")).string();
        // Leaves out the first 1024 input frames, and so the onset. The stream is a temporary,
        // closed at the end of this statement, so the file is complete before Python reads it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(high.data() + 1024 * factor),
                std::streamsize((high.size() - 1024 * size_t(factor)) * sizeof(float)));
        // The 7168 frames kept hold 162.5 periods of 1 kHz, not a whole number, so the Blackman
        // window is needed to keep leakage from hiding the images. Above 22050 Hz the first image
        // is at 44100 - 1000 = 43100 Hz.
        script += "x = np.fromfile('" + file
            + "', dtype='<f4').astype(np.float64)\n"
              "w = np.blackman(len(x))\n"
              "m = np.abs(rfft(x * w))\n"
              "f = np.arange(len(m)) * "
            + std::to_string(rate * factor)
            + " / len(x)\n"
              "peak = m[np.abs(f - 1000) < 200].max()\n"
              "images = m[f > 22050].max()\n"
              "print(20 * np.log10(images / peak))\n";
    }
    // Both factors share one Python process, which prints one number per factor in loop order.
    const std::vector<double> db = voicestest::pythonNumbers(script);
    ASSERT_EQ(db.size(), 2u);
    EXPECT_LT(db[0], -80.0) << "by 2";
    EXPECT_LT(db[1], -80.0) << "by 4";
}

TEST(PolyphaseResampler, CallsOfAnySizeGiveTheStreamOfOneCall)
{
    for (int32_t mode : { PolyphaseResampler::kUp2, PolyphaseResampler::kUp, PolyphaseResampler::kDown2,
             PolyphaseResampler::kDown }) {
        SCOPED_TRACE(mode);
        const bool upward = mode == PolyphaseResampler::kUp2 || mode == PolyphaseResampler::kUp;
        const int32_t factor = mode == PolyphaseResampler::kUp2 || mode == PolyphaseResampler::kDown2 ? 2 : 4;
        const int32_t baseFrames = 3000;
        // Lengths are counted in frames of the lower rate and scaled for each side: going down by
        // 4, n base frames are 4n in and n out.
        const int32_t inFactor = upward ? 1 : factor, outFactor = upward ? factor : 1;
        std::vector<float> left = sine(1234.0, 44100.0 * inFactor, baseFrames * inFactor);
        std::vector<float> right = sine(321.0, 44100.0 * inFactor, baseFrames * inFactor, 0.9);
        PolyphaseResampler once, pieces;
        ASSERT_TRUE(once.configure(44100.0f, upward ? factor : 1, upward ? 1 : factor, 2));
        ASSERT_TRUE(pieces.configure(44100.0f, upward ? factor : 1, upward ? 1 : factor, 2));
        ASSERT_EQ(once.mode(), mode);

        std::vector<float> a(size_t(baseFrames * outFactor)), b(a.size());
        std::vector<float> c(a.size()), d(a.size());
        const float* ins[] = { left.data(), right.data() };
        float* outs[] = { a.data(), b.data() };
        ASSERT_EQ(
            once.run(ins, baseFrames * inFactor, outs, baseFrames * outFactor, 2, 0), baseFrames * outFactor);

        // The fixed seed repeats the same cuts in every run. Pieces are 1 to 64 base frames, the
        // last one trimmed to what is left.
        std::mt19937 random(7);
        int32_t done = 0;
        while (done < baseFrames) {
            const int32_t n = std::min(int32_t(random() % 64) + 1, baseFrames - done);
            const float* in2[] = { left.data() + done * inFactor, right.data() + done * inFactor };
            float* out2[] = { c.data() + done * outFactor, d.data() + done * outFactor };
            zt::CountAllocations allocations;
            ASSERT_EQ(pieces.run(in2, n * inFactor, out2, n * outFactor, 2, 0), n * outFactor);
            ASSERT_EQ(allocations.count(), 0);
            done += n;
        }
        // Equality is bit for bit, so the filter history has to carry across the cuts without any
        // rounding difference.
        EXPECT_EQ(c, a);
        EXPECT_EQ(d, b);
    }
}

TEST(PolyphaseResampler, ConfigureKeepsTheSignalUnlessSomethingChanged)
{
    PolyphaseResampler r;
    ASSERT_TRUE(r.configure(44100.0f, 2, 1, 2));
    // Each buffer of 32 serves two channels, 16 output frames apiece for 8 input frames.
    std::vector<float> burst(16, 1.0f), out(32);
    const float* in[] = { burst.data(), burst.data() };
    float* outs[] = { out.data(), out.data() + 16 };
    r.run(in, 8, outs, 16, 2, 0);
    std::vector<float> zeros(16, 0.0f), tail(32, 0.0f);
    const float* quiet[] = { zeros.data(), zeros.data() };
    float* tails[] = { tail.data(), tail.data() + 16 };

    ASSERT_TRUE(r.configure(44100.0f, 2, 1, 2)); // unchanged: the burst is still in the history
    r.run(quiet, 8, tails, 16, 2, 0);
    // With 8 input frames of delay, the burst's first frame comes out just as the second call
    // begins, although that call's input is silent.
    EXPECT_NE(tail[0], 0.0f);

    ASSERT_TRUE(r.configure(44100.0f, 2, 1, 2));
    ASSERT_TRUE(r.configure(44100.0f, 2, 1, 1)); // another channel count: cleared
    r.run(quiet, 8, tails, 16, 1, 0);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(tail[size_t(i)], 0.0f);

    // Refills the history with the burst, so that the silence afterwards is owed to resetState and
    // not to the clearing above.
    r.run(in, 8, outs, 16, 1, 0);
    r.resetState();
    r.run(quiet, 8, tails, 16, 1, 0);
    EXPECT_EQ(tail[5], 0.0f) << "resetState clears the history";
}

} // namespace

/*
 * Checks the sample rate converter's set-up, its kernels, its output against numpy and its state
 * between calls. Most tests ask outputCount how many frames a given input yields, size the output
 * by it and then process. That order matters, because processing advances the phase and the
 * pending count on which the answer depends. The numpy tests write signals and results to a
 * temporary folder and parse the figures a script prints. The state tests compare two converters
 * exactly, one of them driven in a simpler way.
 */
#include "varave/abcore/kaiser_sinc.h"
#include "varave/abcore/sample_rate_converter.h"

#include "testsupport/allocation_counter.h"

#include "numpy_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QV::AB::AudioBlock;
using QV::AB::AudioBlockList;
using QV::AB::SampleRateConverter;

// The seed fixes the sequence, so a failing run can be repeated and two calls with equal arguments
// give equal signals.
std::vector<float> noise(size_t count, float amplitude, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    std::vector<float> out(count);
    for (float& v : out)
        v = value(rng);
    return out;
}

// A list of `blocks` blocks of `channels` owned channels, `frames` long.
void makeList(AudioBlockList& list, uint32_t blocks, uint32_t channels, uint32_t frames)
{
    list.clear();
    for (uint32_t b = 0; b < blocks; ++b) {
        list.blocks.push_back(std::make_unique<AudioBlock>());
        list.blocks.back()->allocate(channels, frames);
    }
    list.resize(frames);
}

// Runs one mono converter over `input` in one call per entry of `calls`
// (input frames; the outputs are what the rule gives) and returns the
// concatenated output.
std::vector<float> convertMono(
    SampleRateConverter& converter, const std::vector<float>& input, const std::vector<uint32_t>& calls)
{
    // The entries of calls must not add up to more than the input holds, since the read position
    // is not checked.
    std::vector<float> out;
    size_t at = 0;
    for (uint32_t frames : calls) {
        // Asked before process, because the call moves the state the count is taken from.
        const uint32_t made = converter.outputCount(frames);
        const size_t start = out.size();
        // Growing the vector can move its storage, so the target pointer is taken only afterwards.
        out.resize(start + made);
        const float* source = input.data() + at;
        float* target = out.data() + start;
        converter.process(&source, frames, &target, made, 1);
        at += frames;
    }
    return out;
}

// A ratio that is whole in either direction gets a mode of its own, with separate ones for a
// factor of two; the rest goes to the polyphase mode.
TEST(SampleRateConverter, SetUpPicksTheModeAndTheStep)
{
    struct Case {
        float in, out;
        int32_t mode;
        uint32_t factor, taps;
        // Whole input frames to advance per output; the remainder carries the rest. For 48000 to
        // 44100 that is 1 and 3900, for 44100 to 48000 it is 0 and 44100, both remainders in units
        // of the output rate.
        int32_t step;
        float remainder;
        // The first output sits on the first input frame, so the count rounds up: 512 * 48000 /
        // 44100 = 557.3 gives 558.
        uint32_t from512; // outputs of 512 input frames from the set-up state
    };
    // Taps are set for the polyphase mode alone. Going down, the kernel is stretched by the rate
    // ratio: 8 * 48000 / 44100 = 8.7, hence 9 taps instead of 8.
    const Case cases[] = {
        { 48000, 48000, SampleRateConverter::Bypass, 0, 0, 1, 0, 512 },
        { 48000, 96000, SampleRateConverter::UpByTwo, 2, 0, 0, 1, 1024 },
        { 44100, 176400, SampleRateConverter::UpInteger, 4, 0, 0, 1, 2048 },
        { 96000, 48000, SampleRateConverter::DownByTwo, 2, 0, 2, 0, 256 },
        { 192000, 48000, SampleRateConverter::DownInteger, 4, 0, 4, 0, 128 },
        { 44100, 48000, SampleRateConverter::Polyphase, 0, 8, 0, 44100, 558 },
        { 48000, 44100, SampleRateConverter::Polyphase, 0, 9, 1, 3900, 471 },
        { 32000, 44100, SampleRateConverter::Polyphase, 0, 8, 0, 32000, 706 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.in)) + " -> " + std::to_string(int(c.out)));
        SampleRateConverter converter;
        ASSERT_TRUE(converter.setup(c.in, c.out, 2, 2));
        EXPECT_EQ(converter.mode, c.mode);
        EXPECT_EQ(converter.factor, c.factor);
        EXPECT_EQ(converter.taps, c.taps);
        EXPECT_EQ(converter.step, c.step);
        EXPECT_EQ(converter.stepRemainder, c.remainder);
        // One input frame has to arrive before the first output, which is also why zero input
        // frames yield zero outputs below.
        EXPECT_EQ(converter.pending, 1);
        EXPECT_EQ(converter.phase, 0.0f);
        EXPECT_EQ(converter.outputCount(512), c.from512);
        EXPECT_EQ(converter.outputCount(0), 0u);
    }

    // Refused set-ups change nothing.
    SampleRateConverter converter;
    // Set up with valid values first, so that a refused call has a state it could damage.
    ASSERT_TRUE(converter.setup(44100, 48000, 2, 2));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Refused {
        float in, out;
        uint32_t channels;
        int32_t kernel;
    };
    // Each entry breaks one rule: a rate that is zero, negative, NaN or infinite, 513 channels, or
    // a kernel index outside 0 to 2.
    for (const Refused& r : { Refused { 0, 48000, 2, 2 }, Refused { 44100, -1, 2, 2 },
             Refused { nan, 48000, 2, 2 }, Refused { 44100, inf, 2, 2 }, Refused { 44100, 96000, 513, 2 },
             Refused { 44100, 96000, 2, 3 }, Refused { 44100, 96000, 2, -1 } }) {
        EXPECT_FALSE(converter.setup(r.in, r.out, r.channels, r.kernel));
        EXPECT_EQ(converter.mode, SampleRateConverter::Polyphase);
        EXPECT_EQ(converter.outRate, 48000.0f);
        EXPECT_EQ(converter.configuredChannels, 2u);
    }
    // 512 channels is the highest count accepted. Kernel 0 has 4 pieces, which gives 4 taps here
    // as the output rate is the higher one.
    EXPECT_TRUE(converter.setup(44100, 96000, 512, 0));
    EXPECT_EQ(converter.taps, 4u);

    // A converter that was not set up reports no output, so a caller that sizes its buffers by the
    // count asks for nothing.
    SampleRateConverter idle;
    EXPECT_EQ(idle.mode, SampleRateConverter::NotSetUp);
    EXPECT_EQ(idle.outputCount(512), 0u);
}

// piece(i, x) evaluates polynomial i at x, where x is the distance from the centre and not from
// the start of the piece. The zeros at whole numbers let an unstretched kernel return the input
// sample itself at phase 0.
TEST(SampleRateConverter, KernelsAreOneAtZeroAndZeroAtOtherWholeNumbers)
{
    for (int32_t k = 0; k < SampleRateConverter::kKernelCount; ++k) {
        SCOPED_TRACE("kernel " + std::to_string(k));
        const auto& kernel = SampleRateConverter::kernel(k);
        EXPECT_EQ(kernel.piece(0, 0.0), 1.0);
        // At the last n the upper piece already lies beyond the support. The coefficients are
        // single precision, hence a tolerance and not equality. In the table of the numpy script
        // below, the first row at x = 1 gives 1 - 1.873024 - 0.0835108 + 1.574846 - 0.6183112 = 0.
        for (uint32_t n = 1; n <= kernel.pieces / 2; ++n) {
            // From below (the piece that ends at n) and from above.
            EXPECT_NEAR(kernel.piece(n - 1, double(n)), 0.0, 2e-5) << n;
            EXPECT_NEAR(kernel.piece(n, double(n)), 0.0, 2e-5) << n;
        }
        // Continuous inside: each piece meets the next within the tolerance
        // of the single-precision coefficients (checked above at the joins),
        // and a piece beyond the support is 0.
        EXPECT_EQ(kernel.piece(kernel.pieces / 2, 0.5), 0.0);
    }
    EXPECT_EQ(SampleRateConverter::kernel(0).pieces, 4u);
    EXPECT_EQ(SampleRateConverter::kernel(1).pieces, 6u);
    EXPECT_EQ(SampleRateConverter::kernel(2).order, 5);
}

TEST(SampleRateConverter, KaiserSincMatchesScipy)
{
    std::ostringstream values;
    // Nine significant digits are enough to write a float and read the same value back.
    values.precision(9);
    std::vector<float> args;
    // Steps of 0.07 from -7.99 stay inside the window, whose half width is 16 / 2 = 8. Outside it
    // the script's square root would be of a negative number.
    for (int i = -799; i <= 799; i += 7)
        args.push_back(float(i) / 100.0f);
    // The steps above miss 0, where the sinc quotient is 0 / 0 and the code needs its own answer.
    args.push_back(0.0f);
    args.push_back(0.5f);
    args.push_back(-7.5f);
    for (float a : args)
        values << a << ' ' << QV::AB::kaiserSinc(a, 16, 8.0f) << '\n';
    zt::TempDir dir;
    zt::writeFile(dir / "values.txt", values.str());
    const std::string out = abtest::runNumpy(dir, R"(
import sys, numpy as np
from scipy.special import i0
rows = np.loadtxt(sys.argv[1] + '/values.txt')
a, got = rows[:, 0], rows[:, 1]
with np.errstate(invalid='ignore', divide='ignore'):
    want = np.where(a == 0, 1.0, np.sinc(a) * i0(8 * np.sqrt(1 - (2 * a / 16) ** 2)) / i0(8))
print(len(a), float(np.max(np.abs(got - want))))
)");
    // The starting values make a failed script fail here too: with an empty answer the count stays
    // 0 and the error stays 1.0.
    std::istringstream in(out);
    size_t count = 0;
    double worst = 1.0;
    in >> count >> worst;
    EXPECT_EQ(count, args.size());
    EXPECT_LT(worst, 1e-6);

    EXPECT_EQ(QV::AB::kaiserSinc(0.0f, 16, 8.0f), 1.0f);
    // Past the half width of 8 the result has to be exactly 0, not a value computed from an
    // invalid square root.
    EXPECT_EQ(QV::AB::kaiserSinc(9.0f, 16, 8.0f), 0.0f); // outside the window
    EXPECT_NEAR(QV::AB::besselI0(0.0), 1.0, 1e-12);
}

// Every mode against a direct numpy form of its formulas, over noise fed in
// calls of random sizes: some calls give random input and take what the rule
// yields, others ask a random output count and give just the input it needs,
// so calls end inside groups and resume there.
TEST(SampleRateConverter, ModesMatchNumpyDirectForms)
{
    // The name is also the stem of the two signal files and the key in the manifest, so it must be
    // unique and free of spaces.
    struct Case {
        const char* name;
        float in, out;
    };
    const Case cases[] = {
        { "up2", 48000, 96000 },
        { "up4", 44100, 176400 },
        { "up3", 32000, 96000 },
        { "down2", 96000, 48000 },
        { "down4", 192000, 48000 },
        { "down3", 144000, 48000 },
        { "poly_up", 44100, 48000 },
        { "poly_down", 48000, 44100 },
    };
    constexpr uint32_t kChannels = 2;
    constexpr uint32_t kFrames = 6000;
    zt::TempDir dir;
    std::ostringstream manifest;
    std::mt19937 rng(37);
    for (const Case& c : cases) {
        SampleRateConverter converter;
        ASSERT_TRUE(converter.setup(c.in, c.out, kChannels, 2));
        // Kept under 0.5 in magnitude; the oracle's answers need no more.
        const auto input = noise(size_t(kFrames) * kChannels, 0.45f, rng());
        // Channels are collected separately because their output grows call by call; they are
        // joined only once the total length is known.
        std::vector<std::vector<float>> output(kChannels);
        uint32_t at = 0;
        while (at < kFrames) {
            const uint32_t left = kFrames - at;
            uint32_t frames;
            uint32_t made;
            // Half of the calls are led by the input. A draw of 0 frames is possible, so empty
            // calls are covered as well.
            if (rng() % 2 == 0) {
                frames = std::min<uint32_t>(rng() % 400, left);
                made = converter.outputCount(frames);
            } else {
                // The other calls are led by the output. The loop finds the fewest input frames
                // that yield at least the wanted count, trying one more frame at a time.
                made = 1 + rng() % 500;
                frames = 0;
                while (frames < left && converter.outputCount(frames) < made)
                    ++frames;
                // Near the end the remaining input may not yield the wanted count. Otherwise the
                // wanted count can be below what the frames yield: a fresh converter with factor 4
                // asked for 5 outputs takes 2 frames, good for 8, and the other 3 are left to
                // later calls.
                made = std::min(made, converter.outputCount(frames));
            }
            const float* sources[kChannels];
            float* targets[kChannels];
            // The input holds one channel after the other, so channel ch starts at ch * 6000. The
            // target is the last made values of its vector, taken after the resize that may have
            // moved them.
            for (uint32_t ch = 0; ch < kChannels; ++ch) {
                sources[ch] = input.data() + size_t(ch) * kFrames + at;
                output[ch].resize(output[ch].size() + made);
                targets[ch] = output[ch].data() + output[ch].size() - made;
            }
            converter.process(sources, frames, targets, made, kChannels);
            at += frames;
        }
        // One channel after the other again, which is the shape the script restores with
        // reshape(ch, count).
        std::vector<float> joined;
        for (const auto& channel : output)
            joined.insert(joined.end(), channel.begin(), channel.end());
        abtest::writeFloats(dir / (std::string(c.name) + ".in"), input);
        abtest::writeFloats(dir / (std::string(c.name) + ".out"), joined);
        // The output length is written too: the last call can leave outputs unmade, so the script
        // must not derive it from the rates.
        manifest << c.name << ' ' << int(c.in) << ' ' << int(c.out) << ' ' << kChannels << ' ' << kFrames
                 << ' ' << output[0].size() << '\n';
    }
    zt::writeFile(dir / "manifest.txt", manifest.str());

    // The integer modes are Kaiser sinc sums with a delay of eight frames at the lower rate; going
    // up, each first output of a group is a plain copy of the input eight frames back. In the
    // polyphase form, output 2 of 44100 to 48000 lies at 88200 / 48000, so the newest input is 1
    // and mu is 40200 / 48000 = 0.8375. A stretched kernel can change pieces inside a tap: for
    // 48000 to 44100, tap 1 starts at -3.08125 and passes -3 at mu = 0.088.
    const std::string out = abtest::runNumpy(dir, R"(
import sys, math, numpy as np
from scipy.special import i0
d = sys.argv[1]
def ks(a):
    a = np.asarray(a, dtype=np.float64)
    with np.errstate(invalid='ignore', divide='ignore'):
        w = i0(8 * np.sqrt(np.maximum(0.0, 1 - (2 * a / 16) ** 2))) / i0(8)
        return np.where(a == 0, 1.0, np.sinc(a) * w)
K2 = np.array([
    [1, 0, -1.873024, -0.0835108, 1.574846, -0.6183112],
    [0.45144168, 3.104338, -8.846037, 7.734081, -2.8158584, 0.3720349],
    [9.009386, -21.727526, 19.6527, -8.481408, 1.7671506, -0.14338401],
    [-5.9098186, 10.349684, -6.880883, 2.204634, -0.3435896, 0.020964433]], dtype=np.float32).astype(np.float64)
K2 = np.vstack([K2, np.zeros(6)])  # beyond the support
def up(x, n, count):
    xp = np.concatenate([np.zeros(16), x])
    m = np.arange(len(x))
    y = np.empty(len(x) * n)
    y[0::n] = xp[16 + m - 8]
    for k in range(1, n):
        h = ks(np.arange(16) - 8 + k / n)
        y[k::n] = sum(h[p] * xp[16 + m - p] for p in range(16))
    return y[:count]
def down(x, n, count):
    xp = np.concatenate([np.zeros(16 * n), x, np.zeros(n)])
    g = np.arange(count)
    return sum(ks(t / n) * xp[16 * n + n * g - 8 * n + t] for t in range(-8 * n + 1, 8 * n)) / n
def poly(x, fin, fout, count):
    # y = sum_j h_j(mu) x(newest - j), h_j(mu) = rho W(rho (j + mu) - 4),
    # with the piece a tap has entered when mu is not below its crossing.
    ratio = np.float32(fout) / np.float32(fin)
    rho = 1.0 if ratio > 1 else float(ratio)
    taps = 8 if ratio > 1 else math.ceil(8 * fin / fout)
    xp = np.concatenate([np.zeros(taps), x])
    o = np.arange(count, dtype=np.int64)
    newest, ph = np.divmod(o * fin, fout)
    mu = (ph.astype(np.float32) * (np.float32(1) / np.float32(fout))).astype(np.float64)
    y = np.zeros(count)
    for j in range(taps):
        x0 = rho * j - 4
        nxt = math.floor(x0) + 1
        cross = (nxt - x0) / rho if nxt < x0 + rho else 2.0
        mid = np.where(mu >= np.float32(cross), (cross + 1) / 2, min(cross, 1.0) / 2)
        xm = x0 + rho * mid
        p = np.minimum(np.floor(np.abs(xm)).astype(int), 4)
        u = np.where(xm < 0, -1.0, 1.0) * (x0 + rho * mu)
        w = sum(K2[p, i] * u ** i for i in range(6))
        y += rho * w * xp[taps + newest - j]
    return y
for line in open(d + '/manifest.txt'):
    name, fin, fout, ch, frames, count = line.split()
    fin, fout, ch, frames, count = int(fin), int(fout), int(ch), int(frames), int(count)
    x = np.fromfile(d + '/' + name + '.in', dtype='<f4').astype(np.float64).reshape(ch, frames)
    y = np.fromfile(d + '/' + name + '.out', dtype='<f4').astype(np.float64).reshape(ch, count)
    worst = 0.0
    for c in range(ch):
        if fout % fin == 0:
            want = up(x[c], fout // fin, count)
        elif fin % fout == 0:
            want = down(x[c], fin // fout, count)
        else:
            want = poly(x[c], fin, fout, count)
        worst = max(worst, float(np.max(np.abs(y[c] - want))))
    print(name, count, worst)
)");
    std::istringstream lines(out);
    std::string name;
    size_t count = 0;
    double worst = 0.0;
    size_t seen = 0;
    // Compares one line per case. The count check makes sure that the error was measured over a
    // long stretch and not over a few samples.
    while (lines >> name >> count >> worst) {
        ++seen;
        EXPECT_GT(count, 1000u) << name;
        EXPECT_LT(worst, 1e-5) << name;
    }
    // Needed because an empty answer would skip the loop and pass without a single comparison.
    EXPECT_EQ(seen, std::size(cases));
}

// Doubling the rate of a 1000 Hz tone leaves a mirror image at 48000 - 1000 = 47000 Hz, which the
// filter has to suppress.
TEST(SampleRateConverter, UpByTwoPutsTheImageFarDown)
{
    SampleRateConverter converter;
    ASSERT_TRUE(converter.setup(48000, 96000, 1, 2));
    std::vector<float> sine(48000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
    // One second of signal in 100 calls of 480 frames, so a fault at the joins would also show up
    // in the spectrum.
    const auto out = convertMono(converter, sine, std::vector<uint32_t>(sine.size() / 480, 480));
    ASSERT_EQ(out.size(), 96000u);
    zt::TempDir dir;
    abtest::writeFloats(dir / "up.f32", out);
    // Skipping 4800 outputs leaves out the start, where the filter still sees the silence before
    // the signal. The bins are 96000 / 65536 = 1.46 Hz wide, which explains the tolerance of 2 Hz
    // on the peak below.
    const std::string answer = abtest::runNumpy(dir, R"(
import sys, numpy as np
y = np.fromfile(sys.argv[1] + '/up.f32', dtype='<f4').astype(np.float64)[4800:4800 + 65536]
spectrum = np.abs(np.fft.rfft(y * np.blackman(len(y))))
hz = np.fft.rfftfreq(len(y), 1 / 96000)
def level(f):
    band = (hz > f - 60) & (hz < f + 60)
    return float(spectrum[band].max())
print(20 * np.log10(level(47000) / level(1000)), hz[np.argmax(spectrum)])
)");
    // With no answer the image level stays 0 dB and the check against -80 fails, as it should.
    std::istringstream in(answer);
    double imageDb = 0.0;
    double peakHz = 0.0;
    in >> imageDb >> peakHz;
    EXPECT_LT(imageDb, -80.0);
    EXPECT_NEAR(peakHz, 1000.0, 2.0);
}

TEST(SampleRateConverter, BypassCopies)
{
    SampleRateConverter converter;
    // Set up for 3 channels while the lists hold 2 * 2 = 4; in bypass all four still have to
    // arrive.
    ASSERT_TRUE(converter.setup(48000, 48000, 3, 2));
    AudioBlockList source, target;
    makeList(source, 2, 2, 64);
    makeList(target, 2, 2, 64);
    // Block, channel and frame can be read off each value, as the frame stays below 100, so a
    // swapped channel or a shifted copy cannot go unnoticed.
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < 64; ++i)
                source.blocks[b]->channels[c][i] = float(b * 1000 + c * 100 + i);
    // With -1 as the frame count the whole length of the blocks, 64 frames, has to be converted.
    converter.processBlocks(source, target, -1);
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < 64; ++i)
                ASSERT_EQ(target.blocks[b]->channels[c][i], float(b * 1000 + c * 100 + i));

    // Plain arrays: inputFrames samples of each given channel; more output
    // than input is zero-filled.
    std::vector<float> in(10, 3.0f), out(12, 9.0f);
    const float* src = in.data();
    float* dst = out.data();
    converter.process(&src, 10, &dst, 12, 1);
    EXPECT_EQ(out, std::vector<float>({ 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 0 }));
}

// Splits one signal across two calls, with a repeated set-up in between, and expects the same
// samples as without it.
TEST(SampleRateConverter, SetupWithTheSameRatesKeepsTheHistory)
{
    const auto input = noise(2000, 1.0f, 1);
    SampleRateConverter reference;
    ASSERT_TRUE(reference.setup(44100, 48000, 1, 2));
    const auto whole = convertMono(reference, input, { 1000, 1000 });

    SampleRateConverter converter;
    ASSERT_TRUE(converter.setup(44100, 48000, 1, 2));
    auto first = convertMono(converter, std::vector<float>(input.begin(), input.begin() + 1000), { 1000 });
    // All four arguments equal the earlier ones, so the call must succeed and keep history, phase
    // and pending count.
    ASSERT_TRUE(converter.setup(44100, 48000, 1, 2));
    const auto second
        = convertMono(converter, std::vector<float>(input.begin() + 1000, input.end()), { 1000 });
    first.insert(first.end(), second.begin(), second.end());
    // Exact equality is possible because both converters run the same arithmetic on the same call
    // sizes.
    EXPECT_EQ(first, whole);

    // Another channel count rebuilds: the next output starts from silence,
    // exactly as a fresh converter's.
    ASSERT_TRUE(converter.setup(44100, 48000, 2, 2));
    EXPECT_EQ(converter.pending, 1);
    EXPECT_EQ(converter.phase, 0.0f);
    SampleRateConverter fresh;
    ASSERT_TRUE(fresh.setup(44100, 48000, 2, 2));
    const std::vector<float> burst(300, 0.25f);
    const float* sources[2] = { burst.data(), burst.data() };
    // 300 frames yield 300 * 48000 / 44100 = 326.5, so 327 outputs. The rest of each array stays 0
    // on both sides, so whole vectors can be compared.
    std::vector<float> a(400), b(400), c(400), d(400);
    float* rebuilt[2] = { a.data(), b.data() };
    float* made[2] = { c.data(), d.data() };
    // One count serves both converters, and also the calls after reset, since each of them starts
    // from the set-up state.
    const uint32_t count = converter.outputCount(300);
    converter.process(sources, 300, rebuilt, count, 2);
    fresh.process(sources, 300, made, count, 2);
    // Compares the first channel; the check after reset compares the second, so both are covered.
    EXPECT_EQ(a, c);

    // reset does the same without a rebuild.
    converter.reset();
    fresh.reset();
    converter.process(sources, 300, rebuilt, count, 2);
    fresh.process(sources, 300, made, count, 2);
    EXPECT_EQ(b, d);
}

// A silent source channel leaves its destination alone and starts again from
// silence; with every channel silent the state advances as a processing
// converter's does. Run on every converting mode.
TEST(SampleRateConverter, SilentChannelsAndSkip)
{
    const std::pair<float, float> rates[] = { { 44100, 48000 }, { 48000, 44100 }, { 48000, 96000 },
        { 44100, 176400 }, { 96000, 48000 }, { 192000, 48000 } };
    for (const auto& [in, out] : rates) {
        SCOPED_TRACE(std::to_string(int(in)) + " -> " + std::to_string(int(out)));
        // Two pairs: processing and skipping run side by side in the first part, converter and
        // fresh are compared in the second.
        SampleRateConverter converter, fresh, processing, skipping;
        for (auto* c : { &converter, &fresh, &processing, &skipping })
            ASSERT_TRUE(c->setup(in, out, 2, 2));
        AudioBlockList source, target, silent;
        makeList(source, 2, 1, 300);
        makeList(target, 2, 1, 0);
        makeList(silent, 2, 1, 300);
        const auto signal = noise(300, 1.0f, 5);
        // The silent list holds the same noise as the source, so silence comes from the flags
        // alone and reading the samples by mistake would show.
        for (auto* list : { &source, &silent })
            for (auto& block : list->blocks)
                std::copy(signal.begin(), signal.end(), block->channels[0]);
        // Marks silence in both available ways, by channel in one block and for the whole block in
        // the other.
        silent.blocks[0]->setChannelSilent(0, true);
        silent.blocks[1]->allSilent = true;

        std::mt19937 rng(9);
        for (int call = 0; call < 12; ++call) {
            const uint32_t frames = 1 + rng() % 299;
            const uint32_t made = processing.outputCount(frames);
            // Must hold before each call, as both converters write to a target sized by this one
            // count.
            ASSERT_EQ(skipping.outputCount(frames), made);
            target.resize(made + 1);
            target.moveStart(0, made, true);
            processing.processBlocks(source, target, int32_t(frames));
            skipping.processBlocks(silent, target, int32_t(frames));
            // Compared without tolerance: any drift in the phase would change later output counts
            // and shift the sound when it returns.
            EXPECT_EQ(skipping.phase, processing.phase) << call;
            EXPECT_EQ(skipping.pending, processing.pending) << call;
        }

        // Block 1 goes silent for two calls: its destination keeps its
        // samples; when it comes back it converts as a fresh converter does.
        const uint32_t frames = 200;
        // Fills the destination with 7.0 before converting, so samples the call leaves alone can
        // be told from written ones. The count is taken first, from the state that this call
        // starts with.
        auto run = [&](SampleRateConverter& c, AudioBlockList& from) {
            const uint32_t made = c.outputCount(frames);
            target.resize(made);
            for (auto& block : target.blocks)
                std::fill_n(block->channels[0], made, 7.0f);
            c.processBlocks(from, target, int32_t(frames));
            return made;
        };
        // Gives block 1 a history of real signal, which the silent calls that follow have to
        // discard.
        run(converter, source);
        // Only block 1 goes silent; block 0 keeps sounding, so the converter must handle the two
        // differently within one call.
        source.blocks[1]->setChannelSilent(0, true);
        for (int i = 0; i < 2; ++i) {
            const uint32_t made = run(converter, source);
            for (uint32_t f = 0; f < made; ++f)
                ASSERT_EQ(target.blocks[1]->channels[0][f], 7.0f);
        }
        source.blocks[1]->setChannelSilent(0, false);
        const uint32_t made = run(converter, source);
        // Copied out at once, because the runs of the fresh converter reuse the same target.
        const std::vector<float> resumed(target.blocks[1]->channels[0], target.blocks[1]->channels[0] + made);
        // The fresh converter gets to the same phase by skipping silently.
        for (int i = 0; i < 3; ++i)
            run(fresh, silent);
        // Three silent calls match the one sounding and two silent calls of the other converter,
        // so both stand at the same phase and yield the same count.
        ASSERT_EQ(fresh.outputCount(frames), made);
        run(fresh, source);
        const std::vector<float> expected(
            target.blocks[1]->channels[0], target.blocks[1]->channels[0] + made);
        // Equality shows that nothing of the first sounding call is left in block 1's history.
        EXPECT_EQ(resumed, expected);
    }
}

TEST(SampleRateConverter, ChannelsWithoutBuffersAndOverlongRequests)
{
    // A channel without a buffer reads as silence however long the call (far
    // beyond any shared buffer of zeros).
    SampleRateConverter converter;
    ASSERT_TRUE(converter.setup(44100, 48000, 1, 2));
    // 20000 input frames in a single call, where the other tests give at most a few thousand.
    const uint32_t frames = 20000;
    const uint32_t made = converter.outputCount(frames);
    std::vector<float> out(made, 5.0f);
    const float* none = nullptr;
    float* target = out.data();
    // A null source is converted, not skipped: the 5.0 values have to be overwritten with zeros,
    // unlike a channel flagged silent, whose destination is kept.
    converter.process(&none, frames, &target, made, 1);
    EXPECT_EQ(out, std::vector<float>(made, 0.0f));

    // Asking for more than the rule gives: the extra outputs are zeros and
    // the state is what the rule's count leaves.
    for (const auto& [in, rate] :
        { std::pair { 48000.0f, 44100.0f }, { 48000.0f, 96000.0f }, { 96000.0f, 48000.0f } }) {
        SampleRateConverter greedy, exact;
        ASSERT_TRUE(greedy.setup(in, rate, 1, 2));
        ASSERT_TRUE(exact.setup(in, rate, 1, 2));
        const auto input = noise(100, 1.0f, 3);
        const uint32_t rule = exact.outputCount(100);
        // The 9.0 marks the extra places, so the zeros expected there must have been written by
        // the call.
        std::vector<float> a(rule + 10, 9.0f), b(rule);
        const float* src = input.data();
        float* pa = a.data();
        float* pb = b.data();
        // For 48000 to 44100, 100 frames give 91.9, so 92 outputs; the request is for 102, and the
        // last 10 have no input behind them.
        greedy.process(&src, 100, &pa, rule + 10, 1);
        exact.process(&src, 100, &pb, rule, 1);
        EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin()));
        EXPECT_EQ(std::vector<float>(a.begin() + rule, a.end()), std::vector<float>(10, 0.0f));
        // A greedy request must not push the position further than the input allows, or the next
        // call would start at the wrong place.
        EXPECT_EQ(greedy.phase, exact.phase);
        EXPECT_EQ(greedy.pending, exact.pending);
    }
}

// Covers the bypass and each converting mode, since each has its own path that could allocate.
TEST(SampleRateConverter, ProcessingAllocatesNothing)
{
    const std::pair<float, float> rates[] = { { 48000, 48000 }, { 44100, 48000 }, { 48000, 44100 },
        { 48000, 96000 }, { 44100, 176400 }, { 96000, 48000 }, { 192000, 48000 } };
    for (const auto& [in, out] : rates) {
        SampleRateConverter converter;
        ASSERT_TRUE(converter.setup(in, out, 4, 2));
        AudioBlockList source, target;
        makeList(source, 2, 2, 512);
        // 2048 is the largest output here, 512 frames times 4, so the target fits all the rates.
        makeList(target, 2, 2, 2048);
        target.moveStart(0, converter.outputCount(512), true);
        // One silent channel among sounding ones, so the path that leaves a destination alone is
        // counted too.
        source.blocks[1]->setChannelSilent(1, true);
        // Declared after the set-up and the lists, whose allocations are allowed; only the two
        // calls below are counted.
        zt::CountAllocations count;
        converter.processBlocks(source, target, -1);
        // The count is taken anew, because processBlocks has just moved the state.
        converter.skip(512, converter.outputCount(512));
        EXPECT_EQ(count.count(), 0) << in << " -> " << out;
    }
}

} // namespace

// The shared buffer routines: channel mapping, scaled adds on both paths,
// the frequency curve, the versatile filter's output normalisation and the
// RMS envelope, checked against python3 doing the same float steps.

#include "engine/filters/filter_special.h"
#include "engine/render/buffer_mixing.h"
#include "float_buffer_test_support.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using floattest::Buffer;
using floattest::kF32;
using floattest::pythonFloats;
using floattest::VectorSwitch;

// Powers of two and halves of this size are exact in a float, so the sums can be compared for
// equality, and a wrong source shows up as a wrong set of bits.
TEST(BufferMixing, MapChannelsFollowsTheWidthRules)
{
    // Source k holds 2^k at every frame, so each destination's sum names the
    // sources it took. Destinations start at 1000 to tell add from replace.
    struct Case {
        int32_t sources, destinations;
        float gain;
        bool replace;
        std::vector<float> expected; // per destination, frame value
    };
    // With fewer destinations than sources, the sources wrap round. In 4 to 3, destination 0 takes
    // source 0 and then source 3; replacing keeps the latter, 8 × 2 = 16. With fewer sources, the
    // destinations wrap instead, so in 2 to 6 destination 4 takes source 0 again.
    const Case cases[] = {
        {2, 6, 1.0f, false, {1001, 1002, 1001, 1002, 1001, 1002}},
        {6, 2, 1.0f, false, {1000 + 1 + 4 + 16, 1000 + 2 + 8 + 32}},
        {3, 3, 0.5f, false, {1000.5f, 1001, 1002}},
        {1, 3, 1.0f, true, {1, 1, 1}},
        {3, 1, 1.0f, true, {4}},     // replace into one: the last source remains
        {3, 1, 1.0f, false, {1007}}, // add into one: all of them
        {4, 3, 2.0f, true, {16, 4, 8}},
        {2, 3, 0.5f, true, {0.5f, 1, 0.5f}},
    };
    // Thirteen is 8 + 4 + 1, so a loop that works in blocks of four or eight has frames left over.
    constexpr int32_t kFrames = 13;
    for (const Case& c : cases) {
        std::vector<std::vector<float>> src(c.sources), dst(c.destinations);
        std::vector<const float*> srcPtr;
        std::vector<float*> dstPtr;
        for (int32_t k = 0; k < c.sources; ++k) {
            src[k].assign(kFrames, float(1 << k));
            srcPtr.push_back(src[k].data());
        }
        for (int32_t k = 0; k < c.destinations; ++k) {
            dst[k].assign(kFrames, 1000.0f);
            dstPtr.push_back(dst[k].data());
        }
        // Source and destination buffers are built anew for each case, so an add starts from 1000
        // and not from the result of the case before.
        mapChannels(dstPtr.data(), c.destinations, srcPtr.data(), c.sources, kFrames, c.gain, c.replace);
        for (int32_t k = 0; k < c.destinations; ++k)
            for (int32_t i = 0; i < kFrames; ++i)
                ASSERT_EQ(dst[k][i], c.expected[k]) << c.sources << " -> " << c.destinations << " dest " << k
                                                    << " frame " << i;
    }

    // An empty set on either side does nothing (no division by zero).
    std::vector<float> one(4, 3.0f), out(4, 7.0f);
    const float* s[] = {one.data()};
    float* d[] = {out.data()};
    // Replace is on in both calls, so a routine that cleared its destinations before looking at
    // the counts would lose the 7s.
    mapChannels(d, 1, s, 0, 4, 1.0f, true);
    mapChannels(d, 0, s, 1, 4, 1.0f, true);
    EXPECT_EQ(out, std::vector<float>(4, 7.0f));
}

TEST(BufferMixing, RampedAddIsTheSameOnBothPathsAlignedOrNot)
{
    VectorSwitch keep;
    // The short case: gain 0.5, ramp 0.1 over 6 frames of ones.
    for (const bool vector : {true, false}) {
        setVectorPathsEnabled(vector);
        for (const size_t offset : {size_t(0), size_t(1)}) {
            // The expected values rest on d starting at zero: frame i becomes 0 + 1 × (0.5 + 0.1 ×
            // i), which gives 1.0 at frame 5. The comparison has a tolerance because 0.1 has no
            // exact float.
            Buffer d(6), s(6);
            std::fill(s.at(offset), s.at(offset) + 6, 1.0f);
            addScaledBuffer(d.at(offset), s.at(offset), 0.5f, 0.1f, 6);
            const float expected[] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(d.at(offset)[i], expected[i], 1e-6f) << "vector " << vector << " offset " << offset;
        }
    }

    // A longer block of arbitrary data: every routine gives the same bits on
    // the vector path (aligned) as on the portable one, tail included.
    constexpr int32_t kFrames = 67;
    Buffer src(kFrames);
    for (int32_t i = 0; i < kFrames; ++i)
        src.at(0)[i] = std::sin(0.37f * float(i)) * 0.8f + 0.01f * float(i);
    // Runs the four routines one after another on fresh buffers and returns their outputs end to
    // end, 66 values per routine. Both switches stay as the call set them.
    auto run = [&](bool vector, bool wide, size_t offset) {
        setVectorPathsEnabled(vector);
        setWideVectorPathsEnabled(wide);
        std::vector<float> results;
        for (int routine = 0; routine < 4; ++routine) {
            Buffer d(kFrames);
            Buffer s(kFrames);
            // One frame fewer than kFrames is used so that a start at offset 1 still ends within
            // kFrames elements. The 66 frames also leave a tail of two after blocks of four (16 ×
            // 4) and of eight (8 × 8).
            std::copy(src.at(0), src.at(0) + kFrames - 1, s.at(offset));
            for (int32_t i = 0; i < kFrames - 1; ++i)
                d.at(offset)[i] = 0.25f - 0.003f * float(i);
            float* dp = d.at(offset);
            const float* sp = s.at(offset);
            switch (routine) {
            case 0: addBuffer(dp, sp, kFrames - 1); break;
            case 1: addScaledBuffer(dp, sp, 0.731f, kFrames - 1); break;
            case 2: addScaledBuffer(dp, sp, 0.05f, 0.0137f, kFrames - 1); break;
            case 3: copyScaledBuffer(dp, sp, -1.7f, kFrames - 1); break;
            }
            results.insert(results.end(), dp, dp + kFrames - 1);
        }
        return results;
    };
    // The eight-wide forms too, where the processor has them (the switch
    // stays off elsewhere, and those cases repeat the four-wide ones).
    const bool savedWide = wideVectorPathsEnabled();
    // The reference has both switches off and offset 0. It must come after savedWide is read,
    // because run overwrites the wide switch.
    const std::vector<float> portable = run(false, false, 0);
    struct Route {
        bool vector;
        bool wide;
        size_t offset;
    };
    // The portable path at offset 1 is included to show that the offset by itself changes no bits.
    // The wide switch is tried only together with the vector switch.
    for (const Route& r : {Route{true, false, 0}, Route{true, false, 1}, Route{false, false, 1}, Route{true, true, 0},
                           Route{true, true, 1}}) {
        const std::vector<float> other = run(r.vector, r.wide, r.offset);
        ASSERT_EQ(other.size(), portable.size());
        // Comparing bytes is stricter than comparing floats: it tells -0 from 0, which == treats
        // as equal.
        for (size_t i = 0; i < portable.size(); ++i)
            ASSERT_EQ(std::memcmp(&other[i], &portable[i], sizeof(float)), 0)
                << "vector " << r.vector << " wide " << r.wide << " offset " << r.offset << " at " << i;
    }
    setWideVectorPathsEnabled(savedWide);
    // The ramp's gain is computed from the index: frame 65 of routine 2 has
    // exactly gain + 65 × ramp, as a float.
    const float g65 = 0.05f + 65.0f * 0.0137f;
    // Routine 2 starts at 2 × 66 = 132, so this is element 197, the routine's last frame. It lies
    // in the tail, where a gain built up by repeated addition could have drifted by rounding from
    // one computed as 0.05 + 65 × 0.0137.
    EXPECT_EQ(portable[2 * (kFrames - 1) + 65], (0.25f - 0.003f * 65.0f) + g65 * src.at(0)[65]);
}

TEST(BufferMixing, MixingAllocatesNothing)
{
    VectorSwitch keep;
    // The buffers are made before the counter exists, so their own memory is not counted.
    Buffer a(64), b(64), c(64);
    float* d[] = {a.at(0), b.at(0)};
    const float* s[] = {c.at(0)};
    for (const bool vector : {true, false}) {
        setVectorPathsEnabled(vector);
        zt::CountAllocations count;
        // One source into two destinations, first as a scaled add and then as a replace at gain 1,
        // so both modes of mapChannels are covered on both settings of the vector switch.
        mapChannels(d, 2, s, 1, 64, 0.5f, false);
        mapChannels(d, 2, s, 1, 64, 1.0f, true);
        addScaledBuffer(a.at(0), c.at(0), 0.5f, 0.01f, 64);
        EXPECT_EQ(count.count(), 0);
    }
}

// The script rounds to a 32-bit float after each arithmetic step, in the same order as the routine
// under test. That is why the results are compared for equality; reordering the arithmetic on
// either side can change the last bit.
TEST(BufferMixing, FrequencyCurveMatchesPythonFloatSteps)
{
    const float xs[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.73f, 0.999f, 1.0f};
    std::string script = std::string(kF32) +
                         "def freq(x):\n"
                         "    v = f32(f32(8.8826065) * x)\n"
                         "    f = f32(v - math.floor(v))\n"
                         "    t = f32(f32(f - f32(f * f)) * f32(0.33971))\n"
                         "    bits = f32(f32(f32(v + 127.0) - t) * 8388608.0)\n"
                         "    p = struct.unpack('<f', struct.pack('<i', int(bits)))[0]\n"
                         "    y = min(max(f32(f32(p - 1.0) * f32(0.0021335112)), 0.0), 1.0)\n"
                         "    return f32(20.0 + f32(19980.0 * y))\n"
                         "print(' '.join(hexf(freq(f32(x))) for x in [";
    // to_string writes six decimals, which is enough for these inputs: 0.1f becomes 0.100000, and
    // f32 in the script turns that back into the same float. An input with more significant
    // decimals would reach the script altered.
    for (float x : xs)
        script += std::to_string(double(x)) + ",";
    script += "]))\n";
    const std::vector<float> expected = pythonFloats(script);
    ASSERT_EQ(expected.size(), std::size(xs));
    for (size_t i = 0; i < std::size(xs); ++i)
        EXPECT_EQ(normalisedToFrequency(xs[i]), expected[i]) << "x = " << xs[i];
    // A fixed value that does not come from the script, so an error made alike in both places
    // would still show. Here v is about 4.44, 2 to that power about 21.7, and 20 + 19980 × 20.7 ×
    // 0.0021335 about 903.
    EXPECT_NEAR(normalisedToFrequency(0.5f), 903.3f, 0.5f);

    // Out of range and NaN clamp before the bit step.
    struct Edge {
        float x, hz;
    };
    // NaN must land on the lower end. Without the clamp, 1e30 would give a number far beyond the
    // 32-bit integer range in the bit step, and converting that is undefined in C++.
    for (const Edge& e : {Edge{0.0f, 20.0f}, Edge{-1.0f, 20.0f}, Edge{std::numeric_limits<float>::quiet_NaN(), 20.0f},
                          Edge{-1e30f, 20.0f}, Edge{1.0f, 20000.0f}, Edge{1.5f, 20000.0f}, Edge{1e30f, 20000.0f}})
        EXPECT_EQ(normalisedToFrequency(e.x), e.hz) << "x = " << e.x;
}

TEST(BufferMixing, VersatileNormalisationMatchesPython)
{
    struct Row {
        float a, b, c, gA, gB, gC;
    };
    // In the first row the gains sum to 4 and the divisors are 55, 25 and 295. The cross terms add
    // -0.0091, -0.01 and 0.0017, so the result is 3 / 3.9826, about 0.753. In the second row the
    // cross terms vanish and the result is exactly 1.
    const Row rows[] = {{100, 1000, 5000, 2, 0.5f, 1.5f},
                        {440, 440, 440, 1, 1, 1},
                        {80, 2500, 12000, 0.25f, 4, 0.8f},
                        {300, 200, 100, 3, 0.1f, 2},
                        // A higher section below a lower one: each ratio is
                        // taken as at least 1 (6b/a = 5 and a negative
                        // divisor before).
                        {6, 5, 100, 20, 0.69f, 20},
                        {1.392f, 0.7352f, 0.7352f, 20, 0.69f, 0.69f}};
    std::string script = std::string(kF32) +
                         "def norm(a, b, c, gA, gB, gC):\n"
                         "    dab = f32(max(f32(f32(6.0 * b) / a), 6.0) - 5.0)\n"
                         "    dbc = f32(max(f32(f32(6.0 * c) / b), 6.0) - 5.0)\n"
                         "    dac = f32(max(f32(f32(6.0 * c) / a), 6.0) - 5.0)\n"
                         "    s = f32(f32(gA + gB) + gC)\n"
                         "    s = f32(s + f32(f32(f32(gA - 1) * f32(gB - 1)) / dab))\n"
                         "    s = f32(s + f32(f32(f32(gC - 1) * f32(gB - 1)) / dbc))\n"
                         "    s = f32(s + f32(f32(f32(gC - 1) * f32(gA - 1)) / dac))\n"
                         "    return f32(3.0 / s)\n"
                         "rows = [";
    for (const Row& r : rows)
        script += "(" + std::to_string(r.a) + "," + std::to_string(r.b) + "," + std::to_string(r.c) + "," +
                  std::to_string(r.gA) + "," + std::to_string(r.gB) + "," + std::to_string(r.gC) + "),";
    script += "]\nprint(' '.join(hexf(norm(*[f32(v) for v in r])) for r in rows))\n";
    const std::vector<float> expected = pythonFloats(script);
    ASSERT_EQ(expected.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        BFilterVersatile filter;
        const Row& r = rows[i];
        // Three values are read starting at a, and below three starting at gA, so the order of the
        // fields in Row matters: moving one would feed the wrong coefficient or gain.
        std::copy_n(&r.a, 3, filter.sectionCoefficient);
        std::copy_n(&r.gA, 3, filter.sectionGain);
        filter.updateOutputNormalisation();
        EXPECT_EQ(filter.compensationGain, expected[i]) << "row " << i;
    }

    // A sum that is not positive or a zero coefficient keeps the previous
    // gain.
    for (const Row& r : {Row{100, 1000, 5000, 1, 1, -2}, Row{0, 1000, 5000, 2, 2, 2}}) {
        BFilterVersatile filter;
        // A preset value shows whether the update wrote anything. With gains 1, 1 and -2 the cross
        // terms are zero and the sum is 0, which would otherwise be a divisor; in the other row
        // the coefficient a is the zero divisor.
        filter.compensationGain = 0.75f;
        std::copy_n(&r.a, 3, filter.sectionCoefficient);
        std::copy_n(&r.gA, 3, filter.sectionGain);
        filter.updateOutputNormalisation();
        EXPECT_EQ(filter.compensationGain, 0.75f) << r.a << " " << r.b << " " << r.gC;
    }
}

// A stereo sample held in memory; channel `unreadable` cannot be read.
class MemorySample final : public RmsFrameSource {
public:
    // The default of -1 matches no channel, so both can be read.
    MemorySample(int32_t frames, int32_t unreadable = -1) : frames_(frames), unreadable_(unreadable)
    {
        // Values are interleaved, two per frame, so channel c of frame i is at 2 × i + c. The two
        // channels differ, which makes a mean over the wrong pair visible.
        for (int32_t i = 0; i < frames; ++i) {
            data_.push_back(0.6f * std::sin(0.05f * float(i)) + 0.1f);
            data_.push_back(0.3f * std::cos(0.013f * float(i * i % 977)));
        }
    }
    int32_t frameCount() const override { return frames_; }
    int32_t channelCount() const override { return 2; }
    double sampleRate() const override { return 48000.0; }
    bool readFrame(int32_t frame, int32_t channel, float& value) override
    {
        // Counted before the refusal below, so a failed read counts as well. The tests use the
        // count to tell whether compute touched the sample.
        ++reads;
        if (channel == unreadable_)
            return false;
        value = data_[size_t(frame) * 2 + size_t(channel)];
        return true;
    }
    const std::vector<float>& data() const { return data_; }
    int64_t reads = 0;

private:
    int32_t frames_;
    int32_t unreadable_;
    std::vector<float> data_;
};

// Doubles its input; records how it was prepared.
class DoublingHighPass final : public RmsHighPass {
public:
    void prepare(float cutoffHz, double rate) override
    {
        cutoff = cutoffHz;
        this->rate = rate;
    }
    // Doubling stands in for filtering because RMS scales with its input: the expected envelope is
    // then simply twice the unfiltered one.
    float process(float value) override { return 2.0f * value; }
    float cutoff = 0.0f;
    double rate = 0.0;
};

TEST(BufferMixing, RmsEnvelopeIsATrailingWindowOfTheChannelMean)
{
    constexpr int32_t kFrames = 400, kWindow = 32;
    MemorySample sample(kFrames);
    zt::TempDir dir;
    {
        // The samples go to the script as raw 4-byte floats, which keeps their exact bits. The
        // script unpacks them as little-endian, so the test needs a little-endian machine.
        std::vector<uint8_t> bytes(sample.data().size() * 4);
        std::memcpy(bytes.data(), sample.data().data(), bytes.size());
        zt::writeFile(dir / "samples.f32", bytes);
    }
    // Near the start the slice is shorter than the window but the sum is still divided by W, as if
    // silence came before: frame 0 gives sqrt(mean² / 32). The last W frames, 368 to 399, are
    // expected to be 0.
    const std::string script = std::string(kF32) + "data = open('" + (dir / "samples.f32").string() +
                               "', 'rb').read()\n"
                               "v = struct.unpack('<%df' % (len(data) // 4), data)\n"
                               "F, W = " + std::to_string(kFrames) + ", " + std::to_string(kWindow) + "\n"
                               "mean = [(v[2*i] + v[2*i+1]) / 2 for i in range(F)]\n"
                               "out = []\n"
                               "for i in range(F):\n"
                               "    if i < F - W:\n"
                               "        w = mean[max(0, i - W + 1):i + 1]\n"
                               "        out.append(math.sqrt(sum(x * x for x in w) / W))\n"
                               "    else:\n"
                               "        out.append(0.0)\n"
                               "print(' '.join(hexf(x) for x in out))\n";
    const std::vector<float> expected = pythonFloats(script);
    ASSERT_EQ(expected.size(), size_t(kFrames));

    RmsEnvelope envelope;
    envelope.compute(sample, kWindow, 0.0f, nullptr);
    ASSERT_EQ(envelope.values().size(), size_t(kFrames));
    // The script sums in double precision, hence a tolerance here where the earlier script tests
    // ask for equality.
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_NEAR(envelope.values()[i], expected[i], 1e-5f) << "frame " << i;

    // The same sample, window and cutoff: nothing read again.
    const int64_t reads = sample.reads;
    envelope.compute(sample, kWindow, 0.0f, nullptr);
    EXPECT_EQ(sample.reads, reads);

    // With a cutoff the mean passes the high-pass first (here: doubled).
    DoublingHighPass highPass;
    // Sample and window are unchanged, so the new cutoff alone has to trigger the computation; a
    // result kept from before would not be doubled.
    envelope.compute(sample, kWindow, 150.0f, &highPass);
    EXPECT_EQ(highPass.cutoff, 150.0f);
    EXPECT_EQ(highPass.rate, 48000.0);
    // Stops at frame 368, where the zero tail begins. The tolerance doubles along with the values.
    for (int32_t i = 0; i < kFrames - kWindow; ++i)
        ASSERT_NEAR(envelope.values()[i], 2.0f * expected[i], 2e-5f) << "frame " << i;

    // An unreadable channel counts as 0 in the mean.
    MemorySample half(kFrames, 1);
    // A window of one frame makes the RMS the magnitude of that frame's mean. Element 20 is
    // channel 0 of frame 10, and with the other channel counted as 0 the mean is half of it.
    envelope.compute(half, 1, 0.0f, nullptr);
    EXPECT_NEAR(envelope.values()[10], std::fabs(half.data()[20]) / 2.0f, 1e-6f);
}

TEST(BufferMixing, RmsEnvelopeWithTooLongOrNoWindowComputesNothing)
{
    // With 99 frames, a window of 99 already leaves no frame before the zero tail, since 99 - 99 =
    // 0. So the limit is a window shorter than the sample, and zero or negative windows are
    // treated the same way.
    for (const int32_t window : {100, 99, 0, -5}) {
        MemorySample sample(99);
        RmsEnvelope envelope;
        envelope.compute(sample, window, 0.0f, nullptr);
        EXPECT_EQ(sample.reads, 0) << "window " << window;
        // The envelope still gets one value per frame, so a caller can index it by frame without
        // checking the window first.
        EXPECT_EQ(envelope.values(), std::vector<float>(99, 0.0f)) << "window " << window;
    }
}

} // namespace

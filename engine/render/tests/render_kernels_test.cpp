// The render kernels: unity gain untouched, the balance law's ends, the
// smoothed mix against python3 doing the same float steps, tail clearing,
// and the vector forms agreeing with the portable ones for every length up
// to a block and every alignment.
#include "engine/render/render_kernels.h"

#include "engine/render/buffer_kernels.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/gain_stages.h"
#include "float_buffer_test_support.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using floattest::Buffer;
using floattest::kF32;
using floattest::pythonFloats;
using floattest::VectorSwitch;

void fillSignal(float* p, int32_t n, float phase = 0.0f)
{
    for (int32_t i = 0; i < n; ++i)
        p[i] = std::sin(0.113f * float(i) + phase) * 0.9f + 0.001f * float(i % 7);
}

bool sameBits(const float* a, const float* b, int32_t n)
{
    return std::memcmp(a, b, size_t(n) * sizeof(float)) == 0;
}

} // namespace

TEST(RenderKernels, UnityGainWithoutStepLeavesTheBufferAndNearUnityScales)
{
    VectorSwitch keep;
    for (const bool vector : {false, true}) {
        setVectorPathsEnabled(vector);
        Buffer b(64);
        fillSignal(b.at(1), 37);
        const std::vector<float> before(b.at(1), b.at(1) + 37);

        ApplyGainRamp(b.at(1), 1.00000f, nullptr, 37);
        EXPECT_TRUE(sameBits(b.at(1), before.data(), 37)) << "vector " << vector;
        ApplyGainRamp(b.at(1), 1.000009f, nullptr, 37);
        EXPECT_TRUE(sameBits(b.at(1), before.data(), 37)) << "within 1e-5 of unity counts as unity";

        ApplyGainRamp(b.at(1), 1.00002f, nullptr, 37);
        for (int32_t i = 0; i < 37; ++i)
            ASSERT_EQ(b.at(1)[i], 1.00002f * before[size_t(i)]) << "vector " << vector << " frame " << i;

        // A zero step still counts as a ramp: unity gain is applied, not skipped
        // (the same bits, since 1 × x = x), and a real step ramps from g.
        const float step = 0.25f;
        std::vector<float> ones(9, 1.0f);
        ApplyGainRamp(ones.data(), 0.0f, &step, 9);
        for (int32_t i = 0; i < 9; ++i)
            EXPECT_EQ(ones[size_t(i)], 0.25f * float(i)) << "vector " << vector;
    }
}

TEST(RenderKernels, BalanceLawSilencesTheFarSideAndClampsModulation)
{
    VectorSwitch keep;
    constexpr int32_t kN = 11; // two groups of four and a scalar rest
    struct Case {
        float pan;
        float modulation; // NaN: no modulation buffer
        int32_t frame;    // the one frame the modulation is set on (others 0)
        float left, right;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, none, 0, 1.0f, 1.0f},    {1.0f, none, 0, 0.0f, 1.0f},   {-1.0f, none, 0, 1.0f, 0.0f},
        {0.5f, none, 0, 0.5f, 1.0f},    {-0.25f, none, 0, 1.0f, 0.75f}, {0.5f, 0.8f, 9, 0.0f, 1.0f},
        {0.5f, 0.8f, 2, 0.0f, 1.0f},    {-0.5f, -0.8f, 5, 1.0f, 0.0f}, {0.0f, 5.0f, 3, 0.0f, 1.0f},
    };
    for (const bool vector : {false, true}) {
        setVectorPathsEnabled(vector);
        for (const Case& c : cases) {
            std::vector<float> left(kN, 2.0f), right(kN, 2.0f), mod(kN, 0.0f);
            const bool modulated = !std::isnan(c.modulation);
            if (modulated)
                mod[size_t(c.frame)] = c.modulation;
            ApplyBalanceGain(left.data(), modulated ? mod.data() : nullptr, c.pan, 0, kN);
            ApplyBalanceGain(right.data(), modulated ? mod.data() : nullptr, c.pan, 1, kN);
            for (int32_t i = 0; i < kN; ++i) {
                // Unmodulated frames follow the pan alone.
                const bool hit = !modulated || i == c.frame;
                const float l = hit ? c.left : 1.0f - std::clamp(c.pan, 0.0f, 1.0f);
                const float r = hit ? c.right : std::clamp(c.pan + 1.0f, 0.0f, 1.0f);
                ASSERT_EQ(left[size_t(i)], 2.0f * l) << "pan " << c.pan << " frame " << i << " vector " << vector;
                ASSERT_EQ(right[size_t(i)], 2.0f * r) << "pan " << c.pan << " frame " << i << " vector " << vector;
            }
        }
    }
}

// The output stages' constant volume and balance in one pass give the bits
// of the volume's own pass followed by ApplyBalanceGain: pans inside, at
// and past both ends, -0 and a non-number; a gain of -0 and one above 1; a
// signal holding -0, a subnormal, an infinity and a non-number; lengths
// around the groups of four and eight, at every alignment, on each route,
// in place and from another buffer. Through the stage itself the same holds while both gains stand still,
// and neither stored value moves.
TEST(RenderKernels, GainAndBalanceInOnePassGiveTheBitsOfTheGainThenTheBalance)
{
    VectorSwitch keep;
    const bool wideBefore = wideVectorPathsEnabled();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float pans[] = {0.0f, -0.35f, 0.8f, 1.0f, -1.0f, 1.7f, -2.5f, -0.0f, nan};
    const float gains[] = {0.8f, -0.0f, 3.25f};
    Buffer src(540), got(540), want(540);
    fillSignal(src.at(0), 540);
    src.at(0)[5] = -0.0f;
    src.at(0)[9] = 1e-40f;
    src.at(0)[12] = std::numeric_limits<float>::infinity();
    src.at(0)[17] = nan;
    for (const auto& [vector, wide] : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
        setVectorPathsEnabled(vector);
        setWideVectorPathsEnabled(wide && wideBefore);
        for (const float pan : pans)
        for (const float gain : gains)
        for (const int32_t side : {0, 1})
        for (const int32_t n : {1, 3, 4, 7, 8, 13, 31, 512, 515})
        for (size_t offset = 0; offset < 3; ++offset) {
            std::memcpy(got.at(offset), src.at(0), size_t(n) * sizeof(float));
            std::memcpy(want.at(offset), src.at(0), size_t(n) * sizeof(float));
            float* w = want.at(offset);
            for (int32_t i = 0; i < n; ++i)
                w[i] *= gain;
            ApplyBalanceGain(w, nullptr, pan, side, n);
            const float peak = ApplyGainAndBalance(got.at(offset), got.at(offset), gain, pan, side, n);
            ASSERT_TRUE(sameBits(got.at(offset), w, n)) << "pan " << pan << " gain " << gain << " side " << side
                                                        << " n " << n << " offset " << offset << " vector " << vector
                                                        << " wide " << wide;
            ASSERT_TRUE(sameBits(&peak, std::vector<float>{peakMagnitude(w, n)}.data(), 1))
                << "peak: pan " << pan << " gain " << gain << " side " << side << " n " << n << " vector " << vector;
            // From another buffer: the copy's bits with the products on the
            // way, the source left as it was.
            std::fill_n(got.at(offset), n + 4, 7.0f);
            const float* from = src.at((offset + 1) % 3);
            const float peakFrom = ApplyGainAndBalance(got.at(offset), from, gain, pan, side, n);
            std::memcpy(want.at(offset), from, size_t(n) * sizeof(float));
            for (int32_t i = 0; i < n; ++i)
                w[i] *= gain;
            ApplyBalanceGain(w, nullptr, pan, side, n);
            ASSERT_TRUE(sameBits(got.at(offset), w, n)) << "from a source: pan " << pan << " gain " << gain
                                                        << " side " << side << " n " << n << " offset " << offset
                                                        << " vector " << vector << " wide " << wide;
            ASSERT_EQ(got.at(offset)[n], 7.0f) << "writes only its n frames";
            ASSERT_TRUE(sameBits(&peakFrom, std::vector<float>{peakMagnitude(w, n)}.data(), 1))
                << "peak from a source: pan " << pan << " gain " << gain << " side " << side << " n " << n
                << " vector " << vector << " wide " << wide;
            // The same pass into a third buffer as well (or nowhere): the
            // bits of copying or adding what it stored there afterwards;
            // asked for, the largest magnitude it read, the source's peak.
            const float sourcePeakWant = peakMagnitude(from, n);
            for (const int32_t into : {0, 1, 2})
            for (const bool takeSource : {false, true}) {
                const bool replace = into == 0;
                std::vector<float> mix(size_t(n) + 5, 7.0f), mixWant(size_t(n) + 5, 7.0f);
                std::memcpy(mix.data() + offset, src.at(2), size_t(n) * sizeof(float));
                std::memcpy(mixWant.data() + offset, src.at(2), size_t(n) * sizeof(float));
                if (into < 2)
                    (replace ? copyBuffer : addBuffer)(mixWant.data() + offset, w, n);
                std::fill_n(got.at(offset), n + 4, 7.0f);
                float sourcePeak = -1.0f;
                const float peakMixed =
                    ApplyGainAndBalanceMixed(got.at(offset), from, gain, pan, side, n,
                                             into < 2 ? mix.data() + offset : nullptr, replace,
                                             takeSource ? &sourcePeak : nullptr);
                const std::string where = (testing::Message() << (into == 2 ? "nowhere" : replace ? "over" : "added")
                                                              << " source peak " << takeSource << ": pan " << pan
                                                              << " gain " << gain << " side " << side << " n " << n
                                                              << " offset " << offset << " vector " << vector
                                                              << " wide " << wide)
                                              .GetString();
                ASSERT_TRUE(sameBits(got.at(offset), w, n)) << where;
                ASSERT_EQ(got.at(offset)[n], 7.0f) << where;
                ASSERT_TRUE(sameBits(mix.data(), mixWant.data(), n + 5)) << where;
                ASSERT_TRUE(sameBits(&peakMixed, &peakFrom, 1)) << where;
                if (takeSource)
                    ASSERT_TRUE(sameBits(&sourcePeak, &sourcePeakWant, 1)) << where;
                else
                    ASSERT_EQ(sourcePeak, -1.0f) << where;
            }
            // In place, the source's peak is that of the frames before the
            // pass.
            std::memcpy(got.at(offset), from, size_t(n) * sizeof(float));
            float sourcePeak = -1.0f;
            ApplyGainAndBalanceMixed(got.at(offset), got.at(offset), gain, pan, side, n, nullptr, false, &sourcePeak);
            ASSERT_TRUE(sameBits(got.at(offset), w, n)) << "in place: pan " << pan << " n " << n;
            ASSERT_TRUE(sameBits(&sourcePeak, &sourcePeakWant, 1)) << "in place: pan " << pan << " gain " << gain
                                                                   << " n " << n << " vector " << vector;
        }

        // The slot stage at its targets: the one pass, the stored values kept.
        constexpr int32_t kFrames = 300;
        Buffer left(kFrames), right(kFrames), ramp(kFrames);
        std::memcpy(left.at(0), src.at(0), kFrames * sizeof(float));
        std::memcpy(right.at(0), src.at(20), kFrames * sizeof(float));
        std::vector<float> wantLeft(src.at(0), src.at(0) + kFrames), wantRight(src.at(20), src.at(20) + kFrames);
        for (int32_t i = 0; i < kFrames; ++i) {
            wantLeft[size_t(i)] *= 0.6f;
            wantRight[size_t(i)] *= 0.6f;
        }
        ApplyBalanceGain(wantLeft.data(), nullptr, 0.25f, 0, kFrames);
        ApplyBalanceGain(wantRight.data(), nullptr, 0.25f, 1, kFrames);
        float volume = 0.6f, pan = 0.25f;
        float* channels[2] = {left.at(0), right.at(0)};
        applyVolumeAndPanStages(channels, 2, kFrames, volume, 0.6f, kSlotStageCoefficient, pan, 0.25f, 48000.0f,
                                ramp.at(0));
        EXPECT_TRUE(sameBits(left.at(0), wantLeft.data(), kFrames)) << "vector " << vector;
        EXPECT_TRUE(sameBits(right.at(0), wantRight.data(), kFrames)) << "vector " << vector;
        EXPECT_EQ(volume, 0.6f);
        EXPECT_EQ(pan, 0.25f);
    }
    setWideVectorPathsEnabled(wideBefore);
}

TEST(RenderKernels, SmoothedMixFollowsTheOneOver1800StepAndKeepsANearGain)
{
    constexpr int32_t kN = 1024;
    std::vector<float> x(kN, 1.0f), o(kN, 0.0f);
    float g = 0.0f;
    MixWithSmoothedGain(o.data(), x.data(), &g, 1.0f, nullptr, kN, true);
    EXPECT_NEAR(g, 1.0 - std::pow(1.0 - 1.0 / 1800.0, 1024.0), 1e-4);
    EXPECT_NEAR(g, 0.434f, 5e-4f);

    // The same float steps in python3 give the same bits, frame by frame.
    const std::vector<float> expected = pythonFloats(
        std::string(kF32) + "g = 0.0\n"
                            "out = []\n"
                            "for i in range(1024):\n"
                            "    out.append(hexf(f32(0.0 + f32(1.0 * g))))\n"
                            "    g = f32(g + f32(f32(f32(1.0 - g) * f32(0.00055555557)) + f32(1e-28)))\n"
                            "out.append(hexf(g))\n"
                            "print(' '.join(out))\n");
    ASSERT_EQ(expected.size(), size_t(kN + 1));
    for (int32_t i = 0; i < kN; ++i)
        ASSERT_EQ(o[size_t(i)], expected[size_t(i)]) << "frame " << i;
    EXPECT_EQ(g, expected[kN]);

    // Within 0.1 % of the target: the stored gain is used and kept, on both
    // the grouped and the frame-by-frame stretch, adding to what is there.
    VectorSwitch keep;
    for (const bool vector : {false, true}) {
        setVectorPathsEnabled(vector);
        const float target = 0.6f;
        float near = 0.9995f * target;
        const float stored = near;
        std::vector<float> in(13), mod(13), out(13, 0.5f);
        fillSignal(in.data(), 13);
        for (int32_t i = 0; i < 13; ++i)
            mod[size_t(i)] = 0.1f * float(i);
        MixWithSmoothedGain(out.data(), in.data(), &near, target, mod.data(), 13, false);
        EXPECT_EQ(near, stored);
        for (int32_t i = 0; i < 13; ++i)
            ASSERT_EQ(out[size_t(i)], 0.5f + in[size_t(i)] * mod[size_t(i)] * stored) << "frame " << i;
    }

    // A non-number state smooths (and stays a non-number: nothing hides it).
    float bad = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> y(4, 1.0f), z(4, 0.0f);
    MixWithSmoothedGain(z.data(), y.data(), &bad, 1.0f, nullptr, 4, true);
    EXPECT_TRUE(std::isnan(bad));
    // Target and state both 0: no smoothing, nothing divided by zero.
    float zero = 0.0f;
    MixWithSmoothedGain(z.data(), y.data(), &zero, 0.0f, nullptr, 4, true);
    EXPECT_EQ(zero, 0.0f);
    EXPECT_EQ(z, std::vector<float>(4, 0.0f));
}

TEST(RenderKernels, ClearChannelTailsClearsOnlyTheRangeAndNothingForAnEmptyOrNegativeOne)
{
    VectorSwitch keep;
    struct Case {
        int32_t from, to;
        int32_t clearedFrom, clearedTo; // the frames expected to be zero
    } const cases[] = {
        {5, 5, 0, 0},       {-1, 40, 0, 0}, {9, 3, 0, 0}, {3, 7, 3, 7}, // 16 bytes: plain clear
        {1, 100, 1, 100},                                              // vector clear when on
        {0, 128, 0, 128},
    };
    for (const bool vector : {false, true}) {
        setVectorPathsEnabled(vector);
        for (const Case& c : cases) {
            std::vector<float> a(128, 1.0f), b(128, 1.0f), untouched(128, 1.0f);
            float* channels[] = {a.data(), b.data(), untouched.data()};
            ClearChannelTails(channels, 2, c.from, c.to);
            for (int32_t i = 0; i < 128; ++i) {
                const float want = i >= c.clearedFrom && i < c.clearedTo ? 0.0f : 1.0f;
                ASSERT_EQ(a[size_t(i)], want) << c.from << ".." << c.to << " frame " << i;
                ASSERT_EQ(b[size_t(i)], want) << c.from << ".." << c.to << " frame " << i;
                ASSERT_EQ(untouched[size_t(i)], 1.0f) << "only the first c channels";
            }
        }
    }
}

TEST(RenderKernels, VectorFormsAgreeWithTheScalarOnesForEveryLengthAndAlignment)
{
    VectorSwitch keep;
    constexpr int32_t kMax = 1024;
    Buffer src(kMax + 4), mod(kMax + 4);
    fillSignal(src.at(0), kMax + 4);
    fillSignal(mod.at(0), kMax + 4, 1.3f);
    const float step = 1.0f / 2048.0f;
    const float negativeStep = -3.7e-4f;

    // Each kernel runs on a fresh copy of the signal at offset `offset`.
    Buffer b(kMax + 4), o(kMax + 4);
    auto run = [&](int kernel, bool vector, int32_t n, size_t offset, std::vector<float>& result, float& state) {
        setVectorPathsEnabled(vector);
        std::memcpy(b.at(offset), src.at(offset), size_t(n) * sizeof(float));
        std::memcpy(o.at(offset), mod.at(0), size_t(n) * sizeof(float));
        state = 0.7f;
        switch (kernel) {
        case 0: ApplyGainRamp(b.at(offset), 0.8f, nullptr, n); break;
        case 1: ApplyGainRamp(b.at(offset), 0.2f, &step, n); break;
        case 2: ApplyGainRamp(b.at(offset), 1.0f, &negativeStep, n); break;
        case 3: CopyWithGainRamp(o.at(offset), b.at(offset), 0.8f, nullptr, n); break;
        case 4: CopyWithGainRamp(o.at(offset), b.at(offset), 0.2f, &step, n); break;
        case 5: ApplyBalanceGain(b.at(offset), mod.at(offset), 0.1f, 0, n); break;
        case 6: ApplyBalanceGain(b.at(offset), mod.at(offset), -0.3f, 1, n); break;
        case 7: MixWithSmoothedGain(o.at(offset), b.at(offset), &state, 0.7f, mod.at(offset), n, false); break;
        case 8: MixWithSmoothedGain(o.at(offset), b.at(offset), &state, 0.7f, nullptr, n, true); break;
        // A gain of -0: the first frame keeps the sign, the ramp's zero
        // steps turn the later frames' gain into +0.
        case 9: ApplyGainRamp(b.at(offset), -0.0f, nullptr, n); break;
        }
        const bool intoO = kernel == 3 || kernel == 4 || kernel == 7 || kernel == 8;
        const float* out = intoO ? o.at(offset) : b.at(offset);
        result.assign(out, out + n);
    };
    const bool ramped[] = {false, true, true, false, true, false, false, false, false, false};
    for (int kernel = 0; kernel < 10; ++kernel)
        for (size_t offset = 0; offset < 4; ++offset)
            for (int32_t n = 1; n <= kMax; ++n) {
                std::vector<float> scalar, vector;
                float scalarState = 0.0f, vectorState = 0.0f;
                run(kernel, false, n, offset, scalar, scalarState);
                run(kernel, true, n, offset, vector, vectorState);
                ASSERT_EQ(scalarState, vectorState);
                if (!ramped[kernel]) {
                    ASSERT_TRUE(sameBits(scalar.data(), vector.data(), n))
                        << "kernel " << kernel << " n " << n << " offset " << offset;
                    continue;
                }
                // Both forms build the gain of frame i from running sums
                // whose every add rounds by at most half an ulp of a gain
                // below 1 (2^-24), so they may drift apart by that much per
                // frame; a misplaced lane would be off by a whole step.
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_NEAR(vector[size_t(i)], scalar[size_t(i)], 1e-6f + float(i) * 2.0f * 0x1p-24f)
                        << "kernel " << kernel << " n " << n << " offset " << offset << " frame " << i;
            }
}

TEST(RenderKernels, KernelsAllocateNothing)
{
    VectorSwitch keep;
    Buffer a(1024), b(1024), m(1024);
    fillSignal(a.at(0), 1024);
    const float step = 1e-4f;
    float state = 0.0f;
    float* channels[] = {a.at(0), b.at(0)};
    for (const bool vector : {false, true}) {
        setVectorPathsEnabled(vector);
        zt::CountAllocations counter;
        ApplyGainRamp(a.at(0), 0.5f, &step, 1024);
        CopyWithGainRamp(b.at(1), a.at(0), 0.5f, nullptr, 1000);
        ApplyBalanceGain(a.at(0), m.at(0), 0.2f, 0, 1024);
        MixWithSmoothedGain(b.at(0), a.at(0), &state, 1.0f, m.at(0), 1024, false);
        MixWithSmoothedGain(b.at(0), a.at(0), &state, state, nullptr, 1024, false);
        ClearChannelTails(channels, 2, 100, 1024);
        EXPECT_EQ(counter.count(), 0) << "vector " << vector;
    }
}

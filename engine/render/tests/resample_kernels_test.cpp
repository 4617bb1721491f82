// The cubic resamplers, the position-only advance, the element-wise buffer
// kernels and the render's gain ramp against the cases of their contracts.
#include "engine/render/buffer_kernels.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/render_kernels.h"
#include "engine/render/resample_kernels.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A straight line y = 0.5 i + 1 with a frame before and two after every
// position read.
std::vector<float> line(int32_t n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[size_t(i)] = 0.5f * float(i) + 1.0f;
    return v;
}

class VectorPathsScope {
public:
    explicit VectorPathsScope(bool on) : saved_(vectorPathsEnabled()) { setVectorPathsEnabled(on); }
    ~VectorPathsScope() { setVectorPathsEnabled(saved_); }

private:
    bool saved_;
};

} // namespace

TEST(ResampleKernels, TheCubicValueAtItsCases)
{
    // Fraction 0 gives y0 exactly; on a straight line fraction 0.5 gives
    // the midpoint; a step of 1 reproduces the input.
    const std::vector<float> input = {3.0f, -2.0f, 7.0f, 11.0f, 5.0f, 0.25f, 8.0f, -1.0f};
    for (bool vectorForm : {false, true}) {
        float out[4];
        PlayPosition state{2, 0.0f};
        int32_t count = 4;
        EXPECT_EQ(resampleCubic(input.data(), out, 1.0f, state, 6, count, vectorForm), 4);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(state.frame, 6);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], input[size_t(2 + i)]) << i;
        const std::vector<float> l = line(10);
        PlayPosition half{3, 0.5f};
        count = 1;
        resampleCubic(l.data(), out, 1.0f, half, 8, count, vectorForm);
        EXPECT_FLOAT_EQ(out[0], (l[3] + l[4]) / 2.0f);
    }
    // The four-channel kernels compute each channel the same way.
    std::vector<float> frames(4 * 10);
    for (int i = 0; i < 10; ++i)
        for (int c = 0; c < 4; ++c)
            frames[size_t(4 * i + c)] = float(c + 1) * (0.5f * float(i) + 1.0f);
    for (bool vectorForm : {false, true}) {
        float out[4 * 2];
        PlayPosition state{3, 0.5f};
        int32_t count = 2;
        EXPECT_EQ(resampleCubic4(frames.data(), out, 1.0f, state, 8, count, vectorForm), 2);
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(out[c], float(c + 1) * (0.5f * 3.5f + 1.0f));
            EXPECT_FLOAT_EQ(out[4 + c], float(c + 1) * (0.5f * 4.5f + 1.0f));
        }
    }
}

TEST(ResampleKernels, TheVectorFormGivesTheOneOutputFormsBits)
{
    // An unaligned output and a count of 10 (three head outputs, one group
    // of four, three tail outputs), constant and modulated steps, and the
    // end reached inside a group.
    std::vector<float> input(200);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.37f * float(i)) + 0.1f * float(i % 7);
    float steps[64];
    for (int i = 0; i < 64; ++i)
        steps[i] = 0.8f + 0.01f * float(i);
    alignas(16) float storage[2][80];
    for (const auto& [step, end, modulated] :
         {std::tuple{1.37f, 150, false}, std::tuple{0.73f, 150, true}, std::tuple{2.5f, 20, false}}) {
        PlayPosition states[2] = {{5, 0.25f}, {5, 0.25f}};
        int32_t counts[2] = {10, 10};
        int32_t produced[2];
        for (int form = 0; form < 2; ++form) {
            float* out = storage[form] + 1; // off the 16-byte boundary
            produced[form] = modulated
                                 ? resampleCubicModulated(input.data(), out, step, steps, states[form], end,
                                                          counts[form], form == 1)
                                 : resampleCubic(input.data(), out, step, states[form], end, counts[form], form == 1);
        }
        ASSERT_EQ(produced[0], produced[1]);
        EXPECT_EQ(counts[0], counts[1]);
        EXPECT_EQ(states[0].frame, states[1].frame);
        EXPECT_EQ(states[0].fraction, states[1].fraction);
        for (int i = 0; i < produced[0]; ++i)
            EXPECT_EQ(storage[0][1 + i], storage[1][1 + i]) << "step " << step << " output " << i;
        if (end == 20) {
            EXPECT_LT(produced[0], 10) << "the end stops it";
        }
    }
}

TEST(ResampleKernels, TheAdvanceStopsAtTheEnd)
{
    PlayPosition state{90, 0.5f};
    int32_t count = 10;
    advanceResamplePosition(2.0f, state, 100, count);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(state.frame, 100);
    EXPECT_EQ(state.fraction, 0.5f);

    state = {10, 0.25f};
    count = 4;
    advanceResamplePosition(1.5f, state, 100, count);
    EXPECT_EQ(count, 0) << "the end is not reached";
    EXPECT_EQ(state.frame, 16);
    EXPECT_EQ(state.fraction, 0.25f);

    state = {10, 0.0f};
    count = 7;
    advanceResamplePosition(std::numeric_limits<float>::quiet_NaN(), state, 100, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(state.frame, 10) << "a step that is not a number does not move";
}

TEST(BufferKernels, ExpClampMultiplyAndTheGainRamp)
{
    for (bool vector : {false, true}) {
        VectorPathsScope mode(vector);
        // exp2: exact at the integers, about 1.414 at 0.5, the same bits in
        // both forms (nine values: two groups of four and one more).
        alignas(16) float values[9] = {0.0f, 1.0f, -1.0f, 0.5f, 10.0f, -3.25f, 200.0f, -200.0f, 0.0f};
        values[8] = std::numeric_limits<float>::quiet_NaN();
        exp2InPlace(values, 9);
        EXPECT_EQ(values[0], 1.0f);
        EXPECT_EQ(values[1], 2.0f);
        EXPECT_EQ(values[2], 0.5f);
        EXPECT_NEAR(values[3], 1.414f, 0.003f);
        EXPECT_EQ(values[4], 1024.0f);
        EXPECT_NEAR(values[5], std::exp2(-3.25f), 0.002f);
        EXPECT_TRUE(std::isfinite(values[6]) && values[7] > 0.0f) << "held to the range of a float";
        EXPECT_EQ(values[8], values[7]) << "not a number takes the low end";
        static float scalarBits[5];
        for (int i = 0; i < 5; ++i) {
            if (!vector) {
                scalarBits[i] = values[3 + i];
            } else {
                EXPECT_EQ(values[3 + i], scalarBits[i]) << i;
            }
        }

        // Negative to zero, aligned and one element off.
        alignas(16) float signs[10] = {-1.0f, 2.0f, -0.0f, -3.0f, 4.0f, -5.0f, 0.5f, -0.25f, 1.0f, -2.0f};
        clampNegativeToZero(signs + 1, 9);
        EXPECT_EQ(signs[0], -1.0f) << "outside the range";
        for (int i = 1; i < 10; ++i)
            EXPECT_GE(signs[i], 0.0f) << i;
        EXPECT_EQ(signs[4], 4.0f);
        clampNegativeToZero(signs, 8);
        EXPECT_EQ(signs[0], 0.0f);

        alignas(16) float a[7] = {1, 2, 3, 4, 5, 6, 7};
        alignas(16) const float b[7] = {2, 2, 0.5f, -1, 0, 1, 3};
        multiplyBuffers(a, b, 7);
        EXPECT_EQ(a[0], 2.0f);
        EXPECT_EQ(a[3], -4.0f);
        EXPECT_EQ(a[6], 21.0f);
    }
    // The render's gain ramp from 0 towards 1 over one 32-frame segment:
    // 0, 1/32 .. 31/32.
    alignas(16) float ones[32];
    std::fill(std::begin(ones), std::end(ones), 1.0f);
    const float step = 1.0f / 32.0f;
    ApplyGainRamp(ones, 0.0f, &step, 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ(ones[i], float(i) / 32.0f) << i;

    // A kernel's state block of voice v in region k.
    alignas(16) float area[3 * 3200 + 2 * 128 + 8];
    EXPECT_EQ(filterStateBlock(area, 0, 1), area + 3200);
    EXPECT_EQ(filterStateBlock(area + 1, 2, 3), area + 4 + 2 * 128 + 3 * 3200) << "from the next 16-byte boundary";
}

// The peak magnitude the meters take gives the serial std::fmax loop's bits
// on every route: lengths around the eight- and sixteen-wide steps, a value
// that is not a number (first, inside, last), -0, infinities, the peak in
// every position.
TEST(BufferKernels, PeakMagnitudeEqualsTheSerialFmaxLoop)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const bool vectorBefore = vectorPathsEnabled();
    const bool wideBefore = wideVectorPathsEnabled();
    for (const auto& [vector, wide] : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}})
        for (int32_t n = 0; n <= 70; ++n)
            for (int32_t variant = 0; variant < 6; ++variant) {
                setVectorPathsEnabled(vector);
                setWideVectorPathsEnabled(wide && wideBefore);
                std::vector<float> x(static_cast<size_t>(n));
                for (int32_t i = 0; i < n; ++i)
                    x[size_t(i)] = float((i * 37 + variant * 11) % 23 - 11) * 0.083f;
                if (n > 0) {
                    if (variant == 1)
                        x[0] = nan;
                    if (variant == 2)
                        x[size_t(n / 2)] = nan;
                    if (variant == 3)
                        x[size_t(n - 1)] = -inf;
                    if (variant == 4)
                        std::fill(x.begin(), x.end(), -0.0f);
                    if (variant == 5)
                        x[size_t((n * 5) / 7)] = -7.5f;
                }
                float expected = 0.0f;
                for (const float v : x)
                    expected = std::fmax(expected, std::fabs(v));
                const float peak = peakMagnitude(x.data(), n);
                EXPECT_EQ(std::bit_cast<uint32_t>(peak), std::bit_cast<uint32_t>(expected))
                    << "n " << n << " variant " << variant << (vector ? " vector" : " portable")
                    << (wide ? " wide" : "");
            }
    setVectorPathsEnabled(vectorBefore);
    setWideVectorPathsEnabled(wideBefore);
}

TEST(BufferKernels, TheKernelsAllocateNothing)
{
    std::vector<float> input(100, 0.5f), output(64), steps(64, 1.0f);
    zt::CountAllocations count;
    PlayPosition state{1, 0.0f};
    int32_t wanted = 20;
    resampleCubic(input.data(), output.data(), 1.3f, state, 90, wanted, true);
    wanted = 10;
    resampleCubic4Modulated(input.data(), output.data(), 1.1f, steps.data(), state = {1, 0.0f}, 20, wanted, true);
    exp2InPlace(output.data(), 64);
    clampNegativeToZero(output.data(), 64);
    multiplyBuffers(output.data(), input.data(), 64);
    EXPECT_GT(peakMagnitude(output.data(), 64), 0.0f);
    EXPECT_EQ(count.count(), 0);
}

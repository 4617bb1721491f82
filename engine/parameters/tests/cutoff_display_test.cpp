/*
 * Checks the cutoff conversions in two steps: each family's function against the pitch formula,
 * then the lookup by filter type against those functions, including the types it must refuse.
 */
#include "engine/parameters/cutoff_display.h"

#include "engine/parameters/filter_value_conversions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// MIDI pitch p in Hz: 440 * 2^((p - 69) / 12).
float pitchHz(float pitch) { return 440.0f * std::exp2((pitch - 69.0f) / 12.0f); }

TEST(CutoffDisplay, ForwardersUseTheirFamilysRange)
{
    // Each family's cutoff at v: the MIDI pitch v * range + offset in Hz.
    const struct {
        float (*forwarder)(float) noexcept;
        float range, offset;
    } families[] = {
        {cutoffHzSVA, 115.0f, 20.0f}, {cutoffHzSV1, 115.0f, 20.0f}, {cutoffHzSV2, 115.0f, 20.0f},
        {cutoffHzSV4, 115.0f, 20.0f}, {cutoffHzSV6, 115.0f, 20.0f}, {cutoffHzMultiSV, 180.0f, -20.0f},
        {cutoffHzSVB, 125.0f, 20.0f}, {cutoffHzDJ, 145.0f, 0.0f},    {cutoffHzLP, 159.817f, -20.0f},
        {cutoffHzHP, 159.817f, -20.0f},
    };
    for (const auto& f : families) {
        for (float v : {0.25f, 0.5f}) {
            // With v = 0.5, range 180 and offset -20 the pitch is 70, about 466 Hz. The tolerance
            // is one per cent of the expected value, so it scales with the frequency.
            const float expected = pitchHz(v * f.range + f.offset);
            EXPECT_NEAR(f.forwarder(v), expected, expected * 0.01f) << f.range << " " << f.offset << " " << v;
        }
    }
}

TEST(CutoffDisplay, ByFilterType)
{
    // -7 is no possible cutoff, so it shows whether the call wrote to hz: accepted types overwrite
    // it, some with 0, and refused types must leave it alone.
    float hz = -7.0f;
    EXPECT_TRUE(cutoffHzByFilterType(14, 0.5f, hz));
    EXPECT_FLOAT_EQ(hz, 50.0f);
    for (int32_t type : {66, 67, 82}) {
        hz = -7.0f;
        EXPECT_TRUE(cutoffHzByFilterType(type, 0.5f, hz)) << type;
        EXPECT_EQ(hz, 0.0f);
    }
    EXPECT_TRUE(cutoffHzByFilterType(22, 0.5f, hz));
    EXPECT_FLOAT_EQ(hz, cutoffHzSVA(0.5f));
    EXPECT_TRUE(cutoffHzByFilterType(63, 0.5f, hz));
    EXPECT_FLOAT_EQ(hz, cutoffHzSVB(0.5f));
    EXPECT_TRUE(cutoffHzByFilterType(78, 0.3f, hz));
    EXPECT_FLOAT_EQ(hz, cutoffHzDJ(0.3f));
    // Types whose filter object knows the frequency.
    for (int32_t type : {2, 12, 16, 17, 19, 21, 34, 43, 83, 0, -1}) {
        hz = -7.0f;
        EXPECT_FALSE(cutoffHzByFilterType(type, 0.5f, hz)) << type;
        EXPECT_EQ(hz, -7.0f);
    }
}

} // namespace

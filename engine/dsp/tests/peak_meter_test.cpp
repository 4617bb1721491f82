#include "engine/dsp/peak_meter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

BPeakMeter heldAt(float peak)
{
    BPeakMeter m;
    m.heldPeak = peak;
    return m;
}

TEST(PeakMeter, ResetClearsEverythingAndMarksTheRingCleared)
{
    BPeakMeter m;
    EXPECT_EQ(m.ringCleared, 1);
    EXPECT_EQ(m.peakTaken, 0);
    EXPECT_EQ(m.writeIndex, 0u);
    for (float level : m.levels)
        EXPECT_EQ(level, 0.0f);
}

TEST(PeakMeter, UpdateRaisesTheCurrentEntryByAbsoluteSamplesTimesGain)
{
    BPeakMeter m;
    const std::vector<float> samples{0.1f, -0.8f, 0.4f};
    m.update(samples.data(), 3, 3, 0.5f, false);
    EXPECT_EQ(m.ringCleared, 0);
    EXPECT_FLOAT_EQ(m.levels[0], 0.4f);
    EXPECT_EQ(m.writeIndex, 0u);
    m.update(samples.data(), 3, 3, 1.0f, true);
    EXPECT_FLOAT_EQ(m.levels[0], 0.8f);
    EXPECT_EQ(m.writeIndex, 1u);
    EXPECT_EQ(m.levels[1], 0.0f);
}

TEST(PeakMeter, TheHeldPeakComesFromAsManyEntriesBackAsTheBlockHasKilosamples)
{
    // 100 frames look one entry back, 4,096 frames four.
    for (const auto& [frames, behind] : {std::pair{100, 1}, std::pair{4096, 4}}) {
        BPeakMeter m;
        m.writeIndex = 6;
        m.levels[6 - behind] = 0.7f;
        m.levels[6 - behind + 1] = 0.9f; // a nearer entry is not looked at
        m.peakTaken = 1;
        m.update(nullptr, 0, frames, 1.0f, false);
        EXPECT_FLOAT_EQ(m.heldPeak, 0.7f) << frames;
        EXPECT_EQ(m.peakTaken, 0);
    }
    // The ring wraps: from entry 0 one back is entry 31.
    BPeakMeter wrapped;
    wrapped.levels[31] = 0.3f;
    wrapped.update(nullptr, 0, 10, 1.0f, false);
    EXPECT_FLOAT_EQ(wrapped.heldPeak, 0.3f);
}

TEST(PeakMeter, AnEmptyUpdateWithAdvanceOnlyMovesOnToAClearedEntry)
{
    BPeakMeter m;
    m.writeIndex = 31;
    m.levels[0] = 0.5f;
    m.update(nullptr, 0, 0, 1.0f, true);
    EXPECT_EQ(m.writeIndex, 0u);
    EXPECT_EQ(m.levels[0], 0.0f);
}

TEST(PeakMeter, TheDisplayShowsAHeldPeakOnceThenLetsItFall)
{
    BPeakMeter m = heldAt(0.5f);
    EXPECT_NEAR(m.readDisplayLevel(), 0.888889f, 1e-6f);
    EXPECT_NEAR(m.readDisplayLevel(), 0.888889f, 1e-6f); // the display level, now 0.49
    BPeakMeter at049 = heldAt(0.49f);
    BPeakMeter at048 = heldAt(0.48f);
    EXPECT_FLOAT_EQ(m.readDisplayLevel(), at049.readDisplayLevel());
    EXPECT_FLOAT_EQ(m.readDisplayLevel(), at048.readDisplayLevel());
}

TEST(PeakMeter, TheDisplayScaleUsesTheFastLogarithm)
{
    struct Case {
        float held;
        float shown;
    };
    for (const Case& c : {Case{1.0f, 1.0f}, Case{4.0f, 1.0f}, Case{0.25f, 0.777778f}, Case{0.75f, 0.954072f},
                          Case{0.0019f, 0.0f}, Case{0.0f, 0.0f}}) {
        BPeakMeter m = heldAt(c.held);
        EXPECT_NEAR(m.readDisplayLevel(), c.shown, 1e-6f) << c.held;
    }
}

} // namespace

TEST(PeakMeter, TheLargestMagnitudeOfALongBlockWinsWhereverItLies)
{
    // Blocks long enough for the eight-wide loop, the largest sample in every
    // lane of it and in the tail; samples that are not numbers are passed
    // over; a negative gain leaves a cleared entry at 0 (every product is
    // below it); an entry already above the block stays.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32_t count : {16, 21, 64, 1000}) {
        for (int32_t at = 0; at < count; ++at) {
            std::vector<float> samples(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i)
                samples[size_t(i)] = (i % 5 == 3) ? nan : 0.001f * float(i % 97) * (i % 2 ? -1.0f : 1.0f);
            samples[size_t(at)] = at % 2 ? -0.75f : 0.75f;
            BPeakMeter m;
            m.update(samples.data(), count, count, 0.5f, false);
            ASSERT_EQ(m.levels[0], 0.375f) << count << " frames, peak at " << at;
            BPeakMeter inverted;
            inverted.update(samples.data(), count, count, -2.0f, false);
            ASSERT_EQ(inverted.levels[0], 0.0f) << count << " frames, peak at " << at;
            BPeakMeter above;
            above.levels[0] = 0.5f;
            above.update(samples.data(), count, count, 0.5f, false);
            ASSERT_EQ(above.levels[0], 0.5f) << count << " frames, peak at " << at;
        }
    }
    // Every sample not a number: the entry keeps its level.
    std::vector<float> nans(40, nan);
    BPeakMeter m;
    m.levels[0] = 0.125f;
    m.update(nans.data(), 40, 40, 1.0f, false);
    EXPECT_EQ(m.levels[0], 0.125f);
}

/*
 * Checks a peak meter whose update call writes block levels into a ring and picks a held peak from
 * earlier entries, while readDisplayLevel turns that peak into a falling value on a scale from 0
 * to 1. The tests set the public fields directly, so ring position, held peak and decay can each
 * be examined without running a stream of blocks.
 */
#include "engine/base/peak_meter.h"

#include <gtest/gtest.h>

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
    // The largest magnitude is 0.8, taken from the negative sample, and 0.8 * 0.5 gives 0.4.
    // Without the advance flag the write index stays, so the next call works on the same entry.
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
        // From index 6 the two cases read entries 5 and 2.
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
    // The third read matches a fresh peak of 0.49 and the fourth one of 0.48, so the level falls
    // by 0.01 a read.
    EXPECT_FLOAT_EQ(m.readDisplayLevel(), at049.readDisplayLevel());
    EXPECT_FLOAT_EQ(m.readDisplayLevel(), at048.readDisplayLevel());
}

TEST(PeakMeter, TheDisplayScaleUsesTheFastLogarithm)
{
    struct Case {
        float held;
        float shown;
    };
    // Each halving takes one ninth off: 0.25 is two halvings below 1 and shows 7/9. An exact
    // logarithm would give about 0.953885 for 0.75, which the tolerance tells apart from 0.954072.
    for (const Case& c : {Case{1.0f, 1.0f}, Case{4.0f, 1.0f}, Case{0.25f, 0.777778f}, Case{0.75f, 0.954072f},
                          Case{0.0019f, 0.0f}, Case{0.0f, 0.0f}}) {
        BPeakMeter m = heldAt(c.held);
        EXPECT_NEAR(m.readDisplayLevel(), c.shown, 1e-6f) << c.held;
    }
}

} // namespace

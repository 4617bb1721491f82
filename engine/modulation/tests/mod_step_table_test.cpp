/*
 * Checks how a target's curve becomes a table of 128 step values with marked steps, and when that
 * table is built anew or chosen over the curve. The tests make a row from a few curve points, hand
 * it to buildTable or convertCurveToTable, then read back the values, the marks and the mode. Step
 * i stands for x = i / 128, so the last step lies at 127 / 128 and not at 1.
 */
#include "engine/modulation/mod_step_table.h"
#include "engine/modulation/shaping_curve.h"
#include "engine/serialisation/blocks/mod_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

namespace {

BModTarget targetWithCurve(std::initializer_list<BModCurve::Point> points)
{
    BModTarget row;
    row.curve = std::make_unique<BModCurve>();
    row.curve->active = true;
    for (const BModCurve::Point& p : points)
        row.curve->points[row.curve->count++] = p;
    return row;
}

std::vector<int> markedSteps(const BModTable& table)
{
    std::vector<int> steps;
    for (int i = 0; i < BModTable::kSteps; ++i)
        if (table.isMarked(i))
            steps.push_back(i);
    return steps;
}

TEST(ModStepTable, FlatCurveMarksOnlyTheEnds)
{
    BModTarget row = targetWithCurve({{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}});
    ASSERT_TRUE(BModTableHolder::buildTable(row));
    ASSERT_NE(row.table, nullptr);
    EXPECT_EQ(markedSteps(*row.table), (std::vector<int>{0, 127}));
    EXPECT_FALSE(row.tableMode) << "building the table does not select it";
    EXPECT_FLOAT_EQ(row.table->values[64], 0.5f);
}

// Segment changes mark both sides; a bent segment marks all of its steps,
// as does a curvature that is not a number; a bend at the threshold is flat.
TEST(ModStepTable, MarksAtSegmentChangesAndBentSegments)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float middleBend;
        std::vector<int> expected;
    };
    std::vector<int> bentMiddle{0};
    for (int i = 31; i <= 64; ++i) // x = 0.25 .. 0.5 is step 32 .. 63 plus the two sides
        bentMiddle.push_back(i);
    bentMiddle.push_back(127);
    const Case cases[] = {
        {"flat middle", 0.0f, {0, 31, 32, 63, 64, 127}},
        {"bend at the threshold", 0.001f, {0, 31, 32, 63, 64, 127}},
        {"bent middle", 0.4f, bentMiddle},
        {"bend below zero", -0.4f, bentMiddle},
        {"bend not a number", nan, bentMiddle},
    };
    for (const Case& c : cases) {
        // The bend sits in the point at 0.25 and shapes the segment that starts there, up to 0.5;
        // the outer segments stay straight. That is why the bent marks run from 31 to 64 without a
        // gap.
        BModTarget row = targetWithCurve(
            {{0.0f, 0.0f, 0.0f}, {0.25f, 0.2f, c.middleBend}, {0.5f, 0.9f, 0.0f}, {1.0f, 1.0f, 0.0f}});
        ASSERT_TRUE(BModTableHolder::buildTable(row)) << c.what;
        EXPECT_EQ(markedSteps(*row.table), c.expected) << c.what;
    }
}

TEST(ModStepTable, ValuesAreTheCurveAtEachStep)
{
    BModTarget row = targetWithCurve(
        {{0.0f, 1.0f, -0.7f}, {0.3f, 0.1f, 0.0f}, {0.6f, 0.4f, 0.5f}, {1.0f, 0.0f, 0.2f}});
    ASSERT_TRUE(BModTableHolder::buildTable(row));
    float cache[2] = {-1000.0f, 1.0f};
    // Compared for exact equality, without a tolerance: the table must hold just what the curve
    // evaluator answers at x = i / 128.
    for (int i = 0; i < BModTable::kSteps; ++i)
        EXPECT_EQ(row.table->values[i], evaluateCurvedSegmentCurve(*row.curve, float(i) / 128.0f, cache))
            << "step " << i;
}

TEST(ModStepTable, ValidTableIsNotRebuiltUntilTheCurveChanges)
{
    BModTarget row = targetWithCurve({{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}});
    BModTarget bare;
    EXPECT_FALSE(BModTableHolder::buildTable(bare)) << "no curve";
    EXPECT_EQ(bare.table, nullptr);
    ASSERT_TRUE(BModTableHolder::buildTable(row));
    row.table->values[10] = -0.25f; // an edit of the table itself
    // False here means that nothing was built: the table still counts as valid, so the hand edit
    // of step 10 outlives the call.
    EXPECT_FALSE(BModTableHolder::buildTable(row));
    EXPECT_EQ(row.table->values[10], -0.25f);

    BModCurve* curve = row.useCurve(); // the caller may now move points
    curve->points[1].y = 0.5f;
    // Asking for the curve through useCurve() made the table stale, so this build runs. The line
    // now climbs to 0.5, and the last step reads 0.5 × 127 / 128, about 0.496.
    ASSERT_TRUE(BModTableHolder::buildTable(row));
    EXPECT_FLOAT_EQ(row.table->values[127], 0.5f * 127.0f / 128.0f);
}

TEST(ModStepTable, ConvertSelectsTheTableOnlyFromCurveMode)
{
    BModTarget row = targetWithCurve({{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
    convertCurveToTable(row);
    ASSERT_TRUE(row.tableMode);
    ASSERT_NE(row.table, nullptr);
    // Step 32 is x = 0.25, and the line falls from 1 to 0, hence 1 - 0.25.
    EXPECT_FLOAT_EQ(row.table->values[32], 0.75f);

    // In table mode: nothing changes, even with a curve that moved.
    row.curve->points[0].y = 0.0f;
    // With the flag cleared, table mode alone keeps the old values; a rebuild from the moved curve
    // would give 0 at step 32.
    row.stepTableValid = false;
    convertCurveToTable(row);
    EXPECT_FLOAT_EQ(row.table->values[32], 0.75f);

    // No curve: no table appears and the mode stays.
    BModTarget bare;
    convertCurveToTable(bare);
    EXPECT_FALSE(bare.tableMode);
    EXPECT_EQ(bare.table, nullptr);
}

} // namespace

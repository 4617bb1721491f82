/*
 * Checks how modulation values pass from a rendering side, which writes a cell and then publishes,
 * to a display side, which takes the value until its count runs out. The first two tests play both
 * sides on one thread. The last runs them at the same time and counts the allocations made while
 * writing and publishing.
 */
#include "engine/parameters/modulation_display_table.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

TEST(ModulationDisplayTable, AFreshCellCountsDownAndIsSpent)
{
    auto table = std::make_unique<BModulationDisplayTable>();
    const int32_t cell = BModulationDisplayTable::cellOf(6, 3);
    // The second argument is the low part of the index, 16 to a row, so this is cell 99.
    ASSERT_EQ(cell, 6 * 16 + 3);
    float value = -1.0f;
    EXPECT_FALSE(table->takeDisplayValue(cell, value)) << "never written";

    table->write(cell, 0.25f, 3);
    EXPECT_FALSE(table->takeDisplayValue(cell, value)) << "not published yet";
    table->publish();
    // Count 3: two readings show the value, the third finds it spent.
    EXPECT_TRUE(table->takeDisplayValue(cell, value));
    EXPECT_EQ(value, 0.25f);
    EXPECT_TRUE(table->takeDisplayValue(cell, value));
    EXPECT_FALSE(table->takeDisplayValue(cell, value));
    EXPECT_FALSE(table->takeDisplayValue(cell, value));

    // The render's count was cleared: a second publish copies nothing.
    table->publish();
    EXPECT_FALSE(table->takeDisplayValue(cell, value));
    // A fresh value shows again.
    table->write(cell, -0.5f, 2);
    table->publish();
    EXPECT_TRUE(table->takeDisplayValue(cell, value));
    EXPECT_EQ(value, -0.5f);
}

TEST(ModulationDisplayTable, CellsOutsideTheTable)
{
    auto table = std::make_unique<BModulationDisplayTable>();
    for (auto [d, s] : {std::pair{219, 0}, std::pair{-1, 0}, std::pair{0, 16}, std::pair{5, -1}})
        EXPECT_EQ(BModulationDisplayTable::cellOf(d, s), -1) << d << " " << s;
    // 218 * 16 + 15 = 3503 is the last index, so the table holds 219 * 16 = 3504 cells.
    EXPECT_EQ(BModulationDisplayTable::cellOf(218, 15), BModulationDisplayTable::kCells - 1);
    // One past the end and the -1 that cellOf gives for a bad pair must both be accepted and
    // dropped, so callers can pass its result on unchecked.
    table->write(BModulationDisplayTable::kCells, 1.0f, 5);
    table->write(-1, 1.0f, 5);
    table->publish();
    float value = 0.0f;
    EXPECT_FALSE(table->takeDisplayValue(BModulationDisplayTable::kCells, value));
    EXPECT_FALSE(table->takeDisplayValue(-1, value));
}

TEST(ModulationDisplayTable, TheAudioSideAllocatesNothingWhileTheDisplayReads)
{
    auto table = std::make_unique<BModulationDisplayTable>();
    const int32_t cell = BModulationDisplayTable::cellOf(2, 0);
    std::atomic<bool> done{false};
    std::atomic<int64_t> allocations{-1};
    std::thread audio([&] {
        zt::CountAllocations counter;
        for (int i = 0; i < 20000; ++i) {
            table->write(cell, float(i % 7), int16_t(1 + i % 7));
            table->publish();
        }
        allocations = counter.count();
        // Set last, so the reading loop keeps competing with the writer until the count is stored.
        done = true;
    });
    while (!done) {
        float value = 0.0f;
        table->takeDisplayValue(cell, value);
    }
    audio.join();
    EXPECT_EQ(allocations.load(), 0);
    // After the race the cell still counts a fresh value down.
    float value = -1.0f;
    // Whatever count the race left behind, publishing replaces it: 2 gives one reading, then
    // nothing.
    table->write(cell, 3.0f, 2);
    table->publish();
    EXPECT_TRUE(table->takeDisplayValue(cell, value));
    EXPECT_EQ(value, 3.0f);
    EXPECT_FALSE(table->takeDisplayValue(cell, value));
}

} // namespace

// The filter-type families of a filter block, the comparison of two send
// level blocks, and the table a modulation target makes when one is first
// asked for.
#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/blocks/par_fx_filter.h"
#include "engine/serialisation/blocks/par_fx_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Each predicate is asked about every type from -1 to 100, so a family that is too wide fails just
// like one that is too narrow.
TEST(BlockPredicates, FilterTypeFamilies)
{
    struct Family {
        const char* name;
        bool (*test)(int32_t) noexcept;
        std::vector<int32_t> members;
    };
    const auto range = [](int32_t a, int32_t b) {
        std::vector<int32_t> v;
        for (int32_t t = a; t <= b; ++t)
            v.push_back(t);
        return v;
    };
    // The families are no partition: "below EQ" runs from 2 to 83 without a gap, so it takes in
    // every other family here but EQ, and also types such as 5 that belong to none of them.
    const Family families[] = {
        {"AR", isFilterTypeAR, range(70, 78)},         {"Daft", isFilterTypeDaft, {62, 63}},
        {"EQ", isFilterTypeEQ, {86, 87, 88}},          {"below EQ", isFilterTypeBelowEQ, range(2, 83)},
        {"formant", isFilterTypeFormant, {66, 67}},    {"ladder", isFilterTypeLadder, range(22, 33)},
        {"dual", isFilterTypeDual, {57, 58, 59}},      {"SV1", isFilterTypeSV1, {36, 37}},
        {"SV2", isFilterTypeSV2, {40, 41, 42}},        {"SV4", isFilterTypeSV4, range(45, 48)},
        {"SV6", isFilterTypeSV6, range(51, 54)},       {"simulated", isFilterTypeSimulated, {82}},
    };
    for (const Family& f : families)
        for (int32_t type = -1; type <= 100; ++type) {
            const bool member = std::find(f.members.begin(), f.members.end(), type) != f.members.end();
            EXPECT_EQ(f.test(type), member) << f.name << " " << type;
        }
}

TEST(BlockPredicates, SendLevelSetsAreEqualWithinAMillionth)
{
    BParFXSendLevels a, b;
    for (int i = 0; i < BParFXSendLevels::kLevels; ++i)
        a.levels[i] = b.levels[i] = 0.5f;
    for (int i = 0; i < BParFXSendLevels::kSideChainLevels; ++i)
        a.sideChainLevels[i] = b.sideChainLevels[i] = 0.25f;
    EXPECT_TRUE(equalParameterSets(a, b));
    // About 5e-7 above 0.5, inside the tolerance of 1e-6; the next value is about 2e-6 away and
    // counts as a change.
    b.levels[7] = 0.5000005f;
    EXPECT_TRUE(equalParameterSets(a, b));
    b.levels[7] = 0.500002f;
    EXPECT_FALSE(equalParameterSets(a, b));
    b.levels[7] = 0.5f;
    b.sideChainLevels[16] = 0.250002f;
    EXPECT_FALSE(equalParameterSets(a, b)) << "the last side-chain level counts";
    // Any ordered comparison with NaN is false, so the predicate has to be built so that a failed
    // comparison means "different".
    b.sideChainLevels[16] = std::nanf("");
    EXPECT_FALSE(equalParameterSets(a, b));
}

TEST(BlockPredicates, ANewTableStepsUpInHundredTwentyEighths)
{
    BModTarget target;
    ASSERT_EQ(target.table, nullptr);
    BModTable* table = target.activateTable();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(target.tableMode);
    EXPECT_TRUE(table->active);
    // Exact equality works because i / 128 has an exact float form. The last step is 127 / 128, so
    // the ramp stops short of 1.
    for (int i = 0; i < BModTable::kSteps; ++i)
        EXPECT_EQ(table->values[i], float(i) / 128.0f) << i;
    // A marked value: if the second call built or reset a table, step 5 would be back at 5 / 128.
    table->values[5] = 0.9f;
    EXPECT_EQ(target.activateTable(), table) << "an existing table is kept";
    EXPECT_EQ(table->values[5], 0.9f);
}

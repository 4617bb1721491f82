#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/tests/assert_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace morvex {
namespace {

TEST(TimeModule, ToTimeByFormula)
{
    struct Case {
        int32_t value;
        int32_t code;
        float seconds;
    };
    const Case cases[] = {
        { 0, 206, 1.0f },       { -1200, 206, 0.5f },  { 1200, 206, 2.0f },   { -12000, 206, 0.0009765625f },
        { 0, 372, 0.001f },     { 1, 372, 30.0f },     { 0, 278, 1.0f },      { 0, 65814, 4.0f },
        { 6774, 65814, 200.2f }, { 7000, 278, 0.0f },  { 5418, 278, 22.9f },  { -14400, 278, 0.001f },
        // Below the first raw entry: the first time (both tables).
        { -20000, 278, 0.001f }, { -20000, 65814, 0.001f },
        // Table B walked in stored order: 5310 is never an exact hit, it
        // lies between 4758 (15.6 s) and 5418 (22.9 s).
        { 5310, 278, static_cast<float>(15.6 + (22.9 - 15.6) / (5418.0 - 4758.0) * (5310.0 - 4758.0)) },
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ToTime(c.value, c.code), c.seconds) << c.value << " / " << c.code;
    const float between = ToTime(6000, 278);
    EXPECT_GT(between, 33.5f);
    EXPECT_LT(between, 50.0f);
}

TEST(TimeModule, ToTimeFromLists)
{
    test::AssertRecorder reports;
    for (int32_t v : { -5, 0, 50, 1000 }) {
        EXPECT_EQ(ToTime(v, 202), 0.0f);
        EXPECT_EQ(ToTime(v, 263), 0.0f);
    }
    std::vector<float> kurzweil;
    GetTimeParams(212, kurzweil);
    ASSERT_EQ(kurzweil.size(), 256u);
    EXPECT_EQ(ToTime(-5, 212), kurzweil[0]);
    EXPECT_EQ(ToTime(300, 212), kurzweil[255]);
    EXPECT_FLOAT_EQ(ToTime(300, 212), 60.0f);
    // The Fusion code is reported on every use; 263 has no list and is.
    EXPECT_EQ(reports.count("GetTimeParams"), 4u);
    ToTime(0, 372);
    EXPECT_EQ(reports.count("ToTime"), 1u);
}

TEST(TimeModule, ToParam)
{
    test::AssertRecorder reports;
    struct Case {
        float time;
        int32_t code;
        int32_t raw;
    };
    const Case cases[] = {
        { 0.0f, 206, -32768 },      { 0.5f, 206, -1200 },       { 1.0f, 206, 0 },           { 0.001f, 206, -11958 },
        { -1.0f, 206, INT32_MIN },  { 0.0005f, 202, INT32_MIN }, { 2.0f, 202, 78643200 },   { 1.0f, 202, 0 },
        { -0.5f, 202, INT32_MIN },  { 0.25f, 256, 250 },          { 0.5f, 372, 0 },          { 1.0f, 278, -1 },
        { 0.0f, 65814, -1 },        { -0.1f, 212, -1 },           { 0.0f, 212, 0 },          { 1000.0f, 212, 255 },
        // The Kurzweil list falls back from 3.0 (104) to 2.0 (105): the walk
        // stops at the first greater entry, so 2.51 s is entry 79 (2.5) and
        // 3.5 s, beyond 104, entry 142 (3.48) of the run after the fall-back.
        { 2.51f, 212, 79 }, { 3.5f, 212, 142 },
        // A NaN never reaches a raw cast.
        { std::numeric_limits<float>::quiet_NaN(), 256, INT32_MIN },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToParam(c.time, c.code), c.raw) << c.time << " / " << c.code;
    EXPECT_EQ(reports.count("ToParam"), 1u);
    // A list hit gives its own index; a time between two entries the lower.
    std::vector<float> akai;
    GetTimeParams(232, akai);
    EXPECT_EQ(ToParam(akai[50], 232), 50);
    EXPECT_EQ(ToParam((akai[50] + akai[51]) / 2, 232), 50);
    EXPECT_EQ(ToParam(ToTime(37, 2), 2), 37);
}

TEST(TimeModule, ToLFOTime)
{
    EXPECT_FLOAT_EQ(ToLFOTime(200, 192), 21.0f);
    EXPECT_FLOAT_EQ(ToLFOTime(-3, 192), 0.05f);
    EXPECT_EQ(ToLFOTime(130, 209), 0.0f);
    EXPECT_FLOAT_EQ(ToLFOTime(127, 209), 18.14f);
    EXPECT_FLOAT_EQ(ToLFOTime(62, 1), 10.75f);
    EXPECT_FLOAT_EQ(ToLFOTime(36, 220), 10.75f);
    EXPECT_NEAR(ToLFOTime(20000, 239), 24.9985f, 1e-4);
    EXPECT_FLOAT_EQ(ToLFOTime(127, 4242), 26.0f);
}

// Every list: its size, where it starts and ends, and that it rises from
// entry to entry except at the stated fall-backs.
struct ListShape {
    bool lfo;
    int32_t code;
    std::size_t size;
    float first;
    float last;
    std::set<std::size_t> fallBacks;
};

class TimeListShape : public testing::TestWithParam<ListShape> {};

TEST_P(TimeListShape, SizeEndsAndRise)
{
    const ListShape& shape = GetParam();
    std::vector<float> list(3, 7.0f);
    if (shape.lfo)
        GetLFOTimes(list, shape.code);
    else
        GetTimeParams(shape.code, list);
    ASSERT_EQ(list.size(), shape.size);
    EXPECT_NEAR(list.front(), shape.first, 1e-6);
    EXPECT_NEAR(list.back(), shape.last, 1e-5 * std::max(1.0f, shape.last));
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (shape.fallBacks.count(i) != 0)
            EXPECT_LT(list[i], list[i - 1]) << "entry " << i;
        else
            EXPECT_GE(list[i], list[i - 1]) << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TimeListShape,
    testing::Values(ListShape { false, 192, 100, 0.0f, 49.0f, {} }, ListShape { false, 1, 100, 0.0f, 49.0f, {} },
                    ListShape { false, 227, 100, 0.0f, 49.0f, {} }, ListShape { false, 239, 100, 0.0f, 24.0f, { 51 } },
                    ListShape { false, 2, 100, 0.0f, 24.0f, { 51 } }, ListShape { false, 209, 128, 0.0f, 163.69f, {} },
                    ListShape { false, 211, 128, 0.0f, 100.0f, {} }, ListShape { false, 212, 256, 0.0f, 60.0f, { 105 } },
                    ListShape { false, 210, 128, 0.0f, 163.6f, {} }, ListShape { false, 303, 128, 0.0f, 163.6f, {} },
                    ListShape { false, 232, 101, 0.0f, 47.0f, {} }, ListShape { false, 305, 128, 0.0f, 30.0f, {} },
                    ListShape { false, 279, 128, 0.0f, 80.0f, {} }, ListShape { false, 444, 128, 0.0f, 80.0f, {} },
                    ListShape { false, 204, 988, 0.0033f, 59.9953f, { 276 } },
                    ListShape { false, 225, 128, 0.0f, 10.0f, {} }, ListShape { false, 215, 100, 0.0f, 78.0f, { 78, 91 } },
                    ListShape { false, 251, 1000, 0.0f, 9.99f, {} }, ListShape { false, 275, 101, 0.0025f, 0.0f, { 70, 100 } },
                    ListShape { false, 201, 101, 0.0025f, 0.0f, { 100 } },
                    ListShape { false, 270, 101, 0.0025f, 0.0f, { 100 } },
                    ListShape { true, 209, 256, 0.08f, 0.0f, { 128 } }, ListShape { true, 192, 100, 0.05f, 21.0f, { 62 } },
                    ListShape { true, 215, 100, 0.05f, 21.0f, { 62 } }, ListShape { true, 220, 100, 0.05f, 21.0f, { 36 } },
                    ListShape { true, 225, 128, 0.0f, 35.0f, {} }, ListShape { true, 208, 100, 0.35f, 12.5f, {} },
                    ListShape { true, 211, 128, 0.001f, 12.5f, {} }, ListShape { true, 305, 128, 0.001f, 23.0f, { 16 } },
                    ListShape { true, 239, 10000, 0.001f, 24.9985f, {} }, ListShape { true, 207, 128, 0.05f, 26.0f, {} }));

TEST(TimeModule, StatedRowsAndRuns)
{
    struct Row {
        bool lfo;
        int32_t code;
        std::size_t index;
        float value;
    };
    const Row rows[] = {
        // Kurzweil: the fall-back between 104 and 105.
        { false, 212, 49, 0.92f }, { false, 212, 50, 1.92f }, { false, 212, 104, 3.0f }, { false, 212, 105, 2.0f },
        { false, 212, 2, 0.0133f }, { false, 212, 237, 14.5f }, { false, 212, 248, 25.0f },
        { false, 192, 8, 0.08f }, { false, 192, 44, 1.0f }, { false, 192, 52, 1.8f }, { false, 192, 86, 19.0f },
        { false, 2, 50, 0.175f }, { false, 2, 51, 0.12f }, { false, 2, 69, 1.0f }, { false, 2, 90, 6.0f },
        { false, 209, 48, 0.2f }, { false, 209, 65, 0.44f }, { false, 209, 74, 1.05f }, { false, 209, 105, 15.0f },
        { false, 211, 32, 0.44f }, { false, 211, 48, 1.0f }, { false, 211, 91, 6.4f }, { false, 211, 120, 30.0f },
        { false, 210, 11, 0.09f }, { false, 210, 48, 1.044f }, { false, 210, 64, 2.586f }, { false, 210, 89, 10.446f },
        { false, 232, 50, 1.0f }, { false, 232, 72, 9.0f }, { false, 305, 63, 1.0f }, { false, 305, 90, 3.2f },
        { false, 305, 99, 5.0f }, { false, 279, 73, 1.0f }, { false, 279, 100, 8.0f },
        { false, 204, 0, 0.0033f }, { false, 204, 275, 0.92f }, { false, 204, 276, 0.3f },
        { false, 204, 277, 0.9667f }, { false, 204, 287, 1.0f }, { false, 204, 548, 4.915f },
        { false, 204, 549, 4.9299f }, { false, 204, 887, 9.9999f }, { false, 204, 888, 10.496f },
        { false, 225, 1, 0.000009f }, { false, 225, 71, 1.033f }, { false, 225, 101, 4.0f },
        { false, 215, 37, 0.2f }, { false, 215, 60, 1.0f }, { false, 215, 77, 3.075f }, { false, 215, 91, 8.0f },
        { false, 251, 500, 5.0f }, { false, 275, 70, 0.805f }, { false, 275, 99, 400.0f }, { false, 201, 99, 1800.0f },
        { false, 270, 99, 900.0f }, { false, 270, 56, 0.65f }, { false, 201, 29, 0.04f },
        { true, 209, 24, 1.04f }, { true, 209, 43, 2.21f }, { true, 209, 64, 4.13f }, { true, 209, 100, 10.0f },
        { true, 192, 19, 1.0f }, { true, 192, 61, 11.5f }, { true, 192, 63, 12.0f }, { true, 220, 9, 0.05f },
        { true, 225, 6, 0.006f }, { true, 225, 44, 0.21f }, { true, 225, 72, 1.08f }, { true, 208, 54, 6.84f },
        { true, 208, 64, 7.8f }, { true, 208, 79, 10.0f }, { true, 211, 23, 0.046f }, { true, 211, 87, 2.1f },
        { true, 211, 122, 11.0f }, { true, 305, 16, 0.011f }, { true, 305, 66, 1.42f }, { true, 305, 111, 9.0f },
        { true, 305, 122, 11.0f }, { true, 4242, 27, 1.0f }, { true, 4242, 28, 1.25f },
    };
    for (const Row& row : rows) {
        std::vector<float> list;
        if (row.lfo)
            GetLFOTimes(list, row.code);
        else
            GetTimeParams(row.code, list);
        ASSERT_LT(row.index, list.size()) << row.code;
        EXPECT_NEAR(list[row.index], row.value, 1e-5 * std::max(1.0f, row.value))
            << (row.lfo ? "LFO " : "time ") << row.code << " entry " << row.index;
    }
    std::vector<float> sound;
    GetLFOTimes(sound, 220);
    for (std::size_t i = 0; i <= 9; ++i)
        EXPECT_FLOAT_EQ(sound[i], 0.05f);
    std::vector<float> emu;
    GetLFOTimes(emu, 209);
    for (std::size_t i = 128; i < emu.size(); ++i)
        EXPECT_EQ(emu[i], 0.0f);
}

TEST(TimeModule, CodesWithoutListLeaveTheListAlone)
{
    test::AssertRecorder reports;
    std::vector<float> list(100, 0.0f);
    GetTimeParams(202, list);
    EXPECT_EQ(reports.count(), 0u);
    GetTimeParams(9999, list);
    EXPECT_EQ(reports.count("GetTimeParams"), 1u);
    EXPECT_EQ(list, std::vector<float>(100, 0.0f));
    // A list is replaced whole, whatever it held.
    std::vector<float> held(500, 9.0f);
    GetTimeParams(192, held);
    EXPECT_EQ(held.size(), 100u);
    EXPECT_EQ(held[0], 0.0f);
}

} // namespace
} // namespace morvex

// HALion sample chunks built from their layout: the end of the two texts,
// the sections behind them, and the per-sample key-switch values with their
// ranks.

#include "sampleimport/formats/halion/halion_chunks.h"
#include "sampleimport/formats/samplecell/sc_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace morvex {
namespace {

using samplecell::ByteBuilder;

struct KeySwitch {
    std::vector<uint32_t> slots; // the trigger slots from + 36
    std::vector<std::pair<float, uint32_t>> records = { { 0, 0 }, { 0, 0 }, { 0, 0 } };
};

// A program of sample chunks whose section 7 lies where the version puts
// it; `wide` gives the first chunk the text base 70 bytes on.
ByteArray program(int32_t version, const std::vector<KeySwitch>& samples, bool wide = false)
{
    ByteBuilder out;
    out.zeros(60);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int64_t s = out.size();
        out.ascii("HaSm");
        out.u32(0);
        out.u32(version == 0 ? 4109 : version == 1 ? 4111 : 4112);
        out.zeros(4);
        if (wide && i == 0) {
            out.u8(255);
            out.zeros(69);
        }
        out.ascii("C:\\Samples\\a.wav");
        out.u8(0);
        out.ascii("A");
        out.u8(0);
        const int64_t e = out.size();
        const int64_t block = version <= 0 ? 1260 : 770 + (version == 1 ? 256 : 304);
        out.zeros(block + 80);
        for (size_t r = 0; r < 3; ++r) {
            uint32_t word = 0;
            std::memcpy(&word, &samples[i].records[r].first, 4);
            out.put32(e + block + 12 * int64_t(r), word);
            out.put32(e + block + 12 * int64_t(r) + 8, samples[i].records[r].second);
        }
        for (size_t k = 0; k < samples[i].slots.size(); ++k)
            out.put32(e + block + 36 + 4 * int64_t(k), samples[i].slots[k]);
        out.put32(s + 4, static_cast<uint32_t>(out.size() - s - 8));
        // A chunk of another kind between the samples.
        out.ascii("HaPa");
        out.u32(4);
        out.zeros(4);
    }
    return out.array();
}

TEST(HALionSampleValues, KeySwitchKeysRanked)
{
    const std::vector<KeySwitch> samples = {
        { { 5 }, { { 60.7f, 122 }, { 0, 0 }, { 0, 0 } } },
        { { 6, 7 }, { { 0, 0 }, { 30, 122 }, { 90, 122 } } }, // the last listed decides
        { { 5, 2 }, { { 40, 0 }, { 0, 0 }, { 0, 0 } } },       // no key switch
        { { 3, 5 }, { { 60, 122 }, { 0, 0 }, { 0, 0 } } },
    };
    for (int32_t version : { 0, 1, 2 }) {
        std::vector<int32_t> values;
        int32_t length = 0;
        int32_t distinct = -1;
        EXPECT_EQ(GetHALionSampleValues(program(version, samples, version == 2), version, values, length, 4,
                      distinct, 251, 0),
            2);
        EXPECT_EQ(length, 4);
        EXPECT_EQ(values, (std::vector<int32_t> { 1, 2, 0, 1 })) << version; // 61, 91, 0, 61
        EXPECT_EQ(distinct, 3);
    }
    // Sample sources without the flag collect nothing.
    std::vector<int32_t> values;
    int32_t length = 0;
    int32_t distinct = -1;
    GetHALionSampleValues(program(1, samples), 1, values, length, 4, distinct, 225, 0);
    EXPECT_EQ(values, std::vector<int32_t>(4, 0));
    EXPECT_EQ(distinct, 0);
    GetHALionSampleValues(program(1, samples), 1, values, length, 0, distinct, 251, 0);
    EXPECT_TRUE(values.empty());
    // More chunks than wanted, and a program cut short.
    GetHALionSampleValues(program(1, samples), 1, values, length, 2, distinct, 251, 1);
    EXPECT_EQ(values, (std::vector<int32_t> { 0, 1 }));
    ByteArray cut = program(1, samples);
    cut.ResizePreserve(900);
    GetHALionSampleValues(cut, 1, values, length, 4, distinct, 251, 1);
    EXPECT_EQ(distinct, 1);
}

TEST(HALionSampleValues, SectionsBehindTheTexts)
{
    ByteArray bytes = program(1, { {} }, true);
    const int64_t end = SkipHaSmNames(bytes, 60);
    EXPECT_EQ(end, 60 + 70 + 16 + 17 + 2);
    EXPECT_EQ(FindHaSmBlock(bytes, end, 1, 1), end + 68);
    EXPECT_EQ(FindHaSmBlock(bytes, end, 1, 7), end + 770 + 256);
    EXPECT_EQ(FindHaSmBlock(bytes, end, 2, 8), end + 770 + 304 + 74);
    EXPECT_EQ(FindHaSmBlock(bytes, end, 0, 3), end + 68 + 4 + 40 + 4 + 190);
}

} // namespace
} // namespace morvex

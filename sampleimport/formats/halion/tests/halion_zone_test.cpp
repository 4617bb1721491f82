// The HALion modulation matrix on a sample chunk laid out by the chunk
// layout's own section lookup: twelve entries, their parameter blocks, the
// modulator slots and the crossfade entries.

#include "sampleimport/formats/halion/halion_chunks.h"
#include "sampleimport/formats/halion/halion_zone.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/writer/mod_codes.h"

#include <gtest/gtest.h>

namespace morvex::test {
namespace {

constexpr int64_t kHALionChunk = 100;

struct HALionMatrix {
    ByteArray bytes;
    int32_t version;
    int64_t matrix, blocks, crossfades;

    explicit HALionMatrix(int32_t v) : version(v)
    {
        bytes.Allocate(6000);
        matrix = version >= 1 ? GetHALionSection(bytes, kHALionChunk, version, 3) : kHALionChunk + 512;
        blocks = version >= 1 ? GetHALionSection(bytes, kHALionChunk, version, 4) : kHALionChunk + 732;
        crossfades = GetHALionSection(bytes, kHALionChunk, version, 8);
    }
    // Entry i: source, destination and parameter block k (0 .. 11) with its
    // depth and switch.
    void entry(int i, int32_t source, int32_t destination, int k, float depth, float onOff)
    {
        SetFourMotorola(bytes, matrix + 12 * i, source);
        SetFourMotorola(bytes, matrix + 12 * i + 4, 22 + k);
        SetFourMotorola(bytes, matrix + 12 * i + 8, destination);
        SetFloatMotorola(bytes, block(k), depth);
        SetFloatMotorola(bytes, block(k) + 8, onOff);
    }
    // The old layout keeps its blocks at fixed places, four bytes apart at
    // first.
    int64_t block(int k) const
    {
        static constexpr int64_t kOld[12] = { 732, 736, 740, 744, 948, 952, 956, 960, 964, 968, 972, 976 };
        return version >= 1 ? blocks + 12 * k : kHALionChunk + kOld[k];
    }
    CZantrelStruct run() const
    {
        CZantrelStruct zone;
        zone.velToVolume = 0;
        EXPECT_EQ(SetHALionMods(zone, bytes, version, kHALionChunk), 2);
        return zone;
    }
};

TEST(HALionMods, DepthsAndSwitches)
{
    struct Case {
        float depth, onOff;
        int32_t amount; // 0: no routing
    };
    const Case cases[] = { { 0.75f, 1.0f, 500 }, { 0.75f, 0.99f, 0 }, { 0.25f, 1.0f, -500 }, { 0.5f, 1.0f, 0 } };
    for (const int32_t version : { 0, 2 }) {
        for (const Case& c : cases) {
            HALionMatrix chunk(version);
            chunk.entry(0, 4, 1, 3, c.depth, c.onOff); // the wheel on cutoff
            const CZantrelStruct zone = chunk.run();
            if (c.amount == 0) {
                EXPECT_EQ(zone.modCount, 0) << version << " " << c.depth;
                continue;
            }
            ASSERT_EQ(zone.modCount, 1) << version;
            EXPECT_EQ(zone.mods[0].source, kSourceModWheel);
            EXPECT_EQ(zone.mods[0].target, kTargetFilterCutoff);
            EXPECT_EQ(zone.mods[0].amount, c.amount);
            EXPECT_EQ(zone.mods[0].amountMin, -1000);
            EXPECT_EQ(zone.mods[0].amountSpan, 2001);
        }
    }
    // Velocity on volume goes into the zone's velocity amount.
    HALionMatrix velocity(2);
    velocity.entry(5, 2, 3, 11, 1.0f, 1.0f);
    const CZantrelStruct zone = velocity.run();
    EXPECT_EQ(zone.modCount, 0);
    EXPECT_EQ(zone.velToVolume, 126);
}

TEST(HALionMods, ModulatorSlotControllerAndCrossfadeCurve)
{
    for (const int32_t version : { 2, 0 }) {
        HALionMatrix chunk(version);
        chunk.entry(0, 7, 1, 0, 0.75f, 1.0f); // source 7: no code of its own
        // Slot 0: controller 11, a curve value below the middle.
        SetFourMotorola(chunk.bytes, chunk.blocks + 144, 11);
        SetFloatMotorola(chunk.bytes, chunk.blocks + 148, 0.25f);
        SetFourMotorola(chunk.bytes, chunk.crossfades, 1);
        const int64_t x = chunk.crossfades + 4;
        chunk.bytes[uint64_t(x + 1)] = 0;
        chunk.bytes[uint64_t(x + 3)] = 1;
        const int positions[4] = { 10, 40, 80, 120 };
        const int16_t levels[4] = { -32768 + 1, -1, -1, 0 };
        for (int p = 0; p < 4; ++p) {
            chunk.bytes[uint64_t(x + 8 + 3 * p)] = uint8_t(positions[p]);
            SetTwoMotorola(chunk.bytes, x + 9 + 3 * p, uint16_t(levels[p]));
        }
        const CZantrelStruct zone = chunk.run();
        if (version == 0) {
            // No slots in the old layout: the source stays without a code.
            EXPECT_EQ(zone.modCount, 0);
            continue;
        }
        ASSERT_EQ(zone.modCount, 1);
        const CMod& m = zone.mods[0];
        EXPECT_EQ(m.source, kSourceControllerBase + 11);
        EXPECT_EQ(m.target, kTargetFilterCutoff);
        EXPECT_EQ(m.amount, 500);
        EXPECT_EQ(m.curvePositions, (std::array<int32_t, 6> { 0, 10, 40, 80, 120, 127 }));
        EXPECT_EQ(m.curveLevels[2], 127);
        EXPECT_EQ(m.curveLevels[4], 0);
        EXPECT_EQ(m.hasBreakpoints, 1);
    }
}

} // namespace
} // namespace morvex::test

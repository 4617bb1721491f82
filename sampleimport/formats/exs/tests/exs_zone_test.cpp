// The EXS24 parameter-block modulation on parameter chunks laid out byte by
// byte: ids from 88, their big-endian values from 188; a first id of 96 or
// more marks the new layout, 28 the old one.

#include "sampleimport/formats/exs/exs_zone.h"
#include "sampleimport/samples/value_conversions.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/writer/mod_codes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace morvex::test {
namespace {

// Builds one parameter block from id and value pairs and hands it to CEXSParams. The pairs keep
// the order given, after one leading id that sets the layout. The check on IsNewLayout fails the
// calling test if that leading id was not taken as meant.
CEXSParams exsParams(const std::vector<std::pair<int32_t, int32_t>>& values, bool newLayout = true)
{
    ByteArray chunk;
    chunk.Allocate(CEXSParams::kDefaultChunkSize);
    int32_t k = 0;
    const auto put = [&](int32_t id, int32_t value) {
        chunk[uint64_t(CEXSParams::kIdsOffset + k)] = uint8_t(id);
        // The mask keeps the low 16 bits, so a negative value is stored in two's complement: -40
        // becomes 0xFFD8, written as FF then D8.
        SetTwoMotorola(chunk, CEXSParams::kValuesOffset + 2 * k, value & 0xFFFF);
        ++k;
    };
    // This pair must come first because the layout follows from the first id. The case's own pairs
    // then start at index 1, one byte further in the ids and two bytes further in the values.
    put(newLayout ? 96 : 28, 0); // ids no slot reads
    for (const auto& [id, value] : values)
        put(id, value);
    CEXSParams params;
    params.WriteChunk(chunk);
    EXPECT_EQ(params.IsNewLayout(), newLayout);
    return params;
}

// Matrix slot k.
std::vector<std::pair<int32_t, int32_t>> exsSlot(int32_t k, int32_t source, int32_t destination, int32_t amount,
    int32_t via = 0, int32_t viaAmount = 0)
{
    // Slots lie six ids apart: slot 0 uses 173 to 177 and slot 1 uses 179 to 183. The sixth id of
    // each slot is not set here.
    return { { 173 + 6 * k, destination }, { 174 + 6 * k, source }, { 175 + 6 * k, via }, { 176 + 6 * k, amount },
        { 177 + 6 * k, viaAmount } };
}

// Returns the first routing with this source and target, or null if there is none. The pointer
// goes into the zone's own list, so it must not outlive the zone.
const CMod* exsRouting(const CZantrelStruct& zone, int32_t source, int32_t target)
{
    for (int32_t i = 0; i < zone.modCount; ++i)
        if (zone.mods[size_t(i)].source == source && zone.mods[size_t(i)].target == target)
            return &zone.mods[size_t(i)];
    return nullptr;
}

TEST(EXSMods, FixedLfoDepths)
{
    {
        // New layout: with 47 and 48 at 2 and 49 at -1, the depths given beside them yield no
        // routing.
        CZantrelStruct zone;
        SetEXSMods(zone, exsParams({ { 47, 2 }, { 70, 300 }, { 71, 200 }, { 48, 2 }, { 53, 500 }, { 49, -1 },
                                       { 58, 40 } }));
        EXPECT_EQ(zone.modCount, 0);
    }
    CZantrelStruct zone;
    SetEXSMods(zone, exsParams({ { 47, 1 }, { 70, 300 }, { 71, 200 }, { 48, 0 }, { 52, 60 }, { 49, 0 }, { 59, -40 } },
                         false));
    const CMod* pitch = nullptr;
    const CMod* wheel = nullptr;
    // Two routings share LFO 2 and pitch, so exsRouting would find just the first. They are told
    // apart by their second source, which is 0 for the plain one.
    for (int32_t i = 0; i < zone.modCount; ++i) {
        const CMod& m = zone.mods[size_t(i)];
        if (m.source == kSourceLfo2 && m.target == kTargetPitch)
            (m.source2 == 0 ? pitch : wheel) = &m;
    }
    ASSERT_NE(pitch, nullptr);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(pitch->amount, 300);
    EXPECT_EQ(pitch->amountMin, -1200);
    // The 200 of id 71 is expected as the amount of the second source, with the routing's own
    // amount at 0, so the depth comes from the wheel alone.
    EXPECT_EQ(wheel->amount, 0);
    EXPECT_EQ(wheel->source2, kSourceModWheel);
    EXPECT_EQ(wheel->amount2, 200);
    const CMod* cutoff = exsRouting(zone, kSourceLfo1, kTargetFilterCutoff);
    ASSERT_NE(cutoff, nullptr);
    EXPECT_EQ(cutoff->amount2, 60);
    const CMod* pan = exsRouting(zone, kSourceLfo1, kTargetPan);
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->amount, -40);
}

TEST(EXSMods, MatrixSlots)
{
    {
        // Velocity to cutoff into the zone's amount, only with the filter on.
        for (const int32_t on : { 1, 0 }) {
            CZantrelStruct zone;
            zone.filterOn = on;
            zone.velToFilter = 0;
            // The full slot amount of 1000 lands in the zone field as 127, and no routing is added
            // in either case.
            SetEXSMods(zone, exsParams(exsSlot(0, -3, 8, 1000)));
            EXPECT_EQ(zone.velToFilter, on ? 127 : 0);
            EXPECT_EQ(zone.modCount, 0);
        }
    }
    {
        CZantrelStruct zone;
        // Source -5 on pitch sets the bend range instead of a routing: the amount is turned into
        // cents, then into semitones, and serves both directions.
        SetEXSMods(zone, exsParams(exsSlot(3, -5, 6, 600)));
        const float semitones = float(ModAmountToCents(600)) * 0.01f;
        EXPECT_FLOAT_EQ(zone.bendUp, semitones);
        EXPECT_FLOAT_EQ(zone.bendDown, semitones);
        EXPECT_EQ(zone.modCount, 0);
    }
    {
        // A via source on its own.
        CZantrelStruct zone;
        zone.filterOn = 1;
        zone.filterCutoff = 800;
        // The slot's own amount is 0 and the via amount 400, so the wheel becomes the main source.
        // The amount comes out negative and the cutoff moves from 800 to 20000.
        SetEXSMods(zone, exsParams(exsSlot(1, -16, 8, 0, 1, 400)));
        EXPECT_EQ(zone.filterCutoff, 20000);
        const CMod* m = exsRouting(zone, kSourceModWheel, kTargetFilterCutoff);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->amount, -400);
        EXPECT_EQ(m->source2, 0);
    }
    {
        // Inverted; a sample-select slot and a bypassed slot make nothing.
        auto values = exsSlot(0, -12, 10, 300);
        // Id 233 inverts slot 0, which turns its 300 into -300; id 246 below bypasses slot 2.
        values.push_back({ 233, 1 });
        for (const auto& v : exsSlot(1, -11, 2, 500))
            values.push_back(v);
        for (const auto& v : exsSlot(2, -11, 11, 500))
            values.push_back(v);
        values.push_back({ 246, 1 });
        CZantrelStruct zone;
        SetEXSMods(zone, exsParams(values));
        ASSERT_EQ(zone.modCount, 1);
        EXPECT_EQ(zone.mods[0].source, kSourceLfo1);
        EXPECT_EQ(zone.mods[0].target, kTargetVolume);
        EXPECT_EQ(zone.mods[0].amount, -300);
        EXPECT_EQ(zone.mods[0].amountMin, -1000);
    }
    {
        // Pitch in cents on ±4800, with a via source; random pitch.
        auto values = exsSlot(0, -12, 6, 0, 1, 500);
        values.push_back({ 98, 20 });
        CZantrelStruct zone;
        SetEXSMods(zone, exsParams(values));
        const CMod* m = exsRouting(zone, kSourceLfo1, kTargetPitch);
        ASSERT_NE(m, nullptr);
        // The slot's own amount is 0, yet both amounts of the routing are expected to hold the via
        // amount in cents.
        EXPECT_EQ(m->amount, ModAmountToCents(500));
        EXPECT_EQ(m->amount2, ModAmountToCents(500));
        EXPECT_EQ(m->source2, kSourceModWheel);
        EXPECT_EQ(m->amountMin, -4800);
        const CMod* random = exsRouting(zone, kSourceRandom, kTargetPitch);
        ASSERT_NE(random, nullptr);
        EXPECT_EQ(random->amount, 20);
        EXPECT_EQ(random->amountMin, -50);
    }
    {
        // The old layout reads no matrix.
        auto values = exsSlot(0, -12, 10, 300);
        // Id 98 makes a random pitch routing in the new layout, so the empty list shows that the
        // old one skips it as well as the slot.
        values.push_back({ 98, 20 });
        CZantrelStruct zone;
        SetEXSMods(zone, exsParams(values, false));
        EXPECT_EQ(zone.modCount, 0);
    }
}

} // namespace
} // namespace morvex::test

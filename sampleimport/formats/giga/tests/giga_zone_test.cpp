// The GigaStudio dimension-region converter, its articulation modulation
// and its entry point, on a small image laid out as the .gig chunks are:
// the dimension region's LIST ("wsmp" with or without its loop record,
// then "3ewa", so that articulation byte n is list byte n), the region's
// LIST with an optional "lart" list, and the instrument's "3ewg".

#include "sampleimport/formats/giga/giga_zone.h"
#include "sampleimport/formats/giga/tests/giga_test_support.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/writer/mod_codes.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

// Places in the 1,400-byte image, far enough apart not to overlap: a full list at 64 ends at 268,
// which leaves room for the second list one test puts at 300 before the region at 600.
constexpr int64_t kGigaP = 64;
constexpr int64_t kGigaR = 600;
constexpr int64_t kGigaG = 1200;
constexpr int32_t kGigaTimeOne = 0; // 2^0 = 1 s
// The lowest 32-bit value is the stored form of 0 s. It needs its own case, since the power of two
// used for the other values never reaches zero.
constexpr int32_t kGigaZero = INT32_MIN;

// A test builds one of these, overwrites the bytes it is about and calls convert(). The defaults
// describe a region that converts without filter, loop or dimensions, so a result can be put down
// to the bytes the test changed.
struct GigaRegionImage {
    ByteArray image;
    CWaveMap waves;
    GigaDimensionRegion region;

    // A list size of 196 stands for a list with its loop record; 180 leaves out that record's 16
    // bytes.
    explicit GigaRegionImage(int32_t listSize = 196, int32_t version = 3)
    {
        image.Allocate(1400);
        region.version = version;
        region.listPos = kGigaP;
        region.regionPos = kGigaR;
        region.instrumentPos = kGigaG;
        image.CopyString(kGigaP, "LIST", 4);
        SetFourIntel(image, kGigaP + 4, listSize);
        image.CopyString(kGigaR, "LIST", 4);
        SetFourIntel(image, kGigaR + 4, 40);
        image.CopyString(kGigaR + 8, "rgn ", 4);
        image.CopyString(kGigaG, "3ewg", 4);
        SetTwoIntel(image, kGigaG + 12, 0xFFFF); // no instrument attenuation
        // The pitch bend range in semitones, which the zone returns as both bendUp and bendDown.
        SetTwoIntel(image, kGigaG + 16, 12);
        at(24) = 60;
        // Times of 0 s, and second decays that hold the level.
        for (int n : { 68, 92, 96, 104, 112, 116, 120, 128, 138 })
            time(n, kGigaZero);
        // The largest value as second decay, here for the volume and at 152 for the filter, keeps
        // the level where it is. With an ordinary time instead, the zone gets a flexible envelope.
        time(144, 0x7FFFFFFF);
        time(152, 0x7FFFFFFF);
        // The first argument is the key that zoneInfo.csoIndex looks up; the 5 is what ends up as
        // the zone's own sample.csoIndex.
        waves.Set(0, u"/s/tone.wav", u"TONE", 5, u"");
        region.zoneInfo.csoIndex = 0;
        region.zoneInfo.lowKey = 48;
        region.zoneInfo.highKey = 72;
        region.zoneInfo.lowVelocity = 0;
        region.zoneInfo.highVelocity = 127;
        region.zoneInfo.sampleEnd = 4000;
        region.startTrims = { 0 };
    }
    // Where the articulation's bytes begin: a version 2 list without its
    // loop record holds them that much earlier.
    int64_t end() const { return region.version == 3 ? kGigaP : kGigaP + GetFourIntel(image, kGigaP + 4) - 196; }
    // Start bytes (wsmp) and end bytes (articulation) of the list.
    uint8_t& at(int64_t n) { return image[uint64_t(kGigaP + n)]; }
    // For a version 2 list of 180 bytes end() is 64 + 180 - 196 = 48, so art(173) writes image
    // byte 221 rather than 237. Set the list size before using this.
    uint8_t& art(int64_t n) { return image[uint64_t(end() + n)]; }
    // The mask stores negative depths in two's complement: -300 is written as 0xFED4.
    void art16(int64_t n, int32_t v) { SetTwoIntel(image, end() + n, v & 0xFFFF); }
    void time(int64_t n, int32_t v) { SetFourIntel(image, end() + n, v); }
    // The five vectors run in parallel, one entry per dimension, so they must grow together.
    void dimension(int32_t type, int32_t splits, int32_t zones, int32_t low, int32_t high)
    {
        region.types.push_back(type);
        region.splitCounts.push_back(splits);
        region.zoneCounts.push_back(zones);
        region.lows.push_back(low);
        region.highs.push_back(high);
    }
    // A "lart" list inside the region with key-switch keys lo..hi.
    void keySwitchKeys(int32_t lo, int32_t hi)
    {
        // The region's list header and its "rgn " type take 12 bytes, so the inner list is the
        // first thing inside it.
        const int64_t T = kGigaR + 12;
        image.CopyString(T, "LIST", 4);
        // 28 bytes and the 8-byte header run from 612 to 648, exactly where the region's own list
        // of 40 bytes ends.
        SetFourIntel(image, T + 4, 28);
        image.CopyString(T + 8, "lart", 4);
        // The low key lies in the upper seven bits of its byte, so 24 is stored as 48, while the
        // high key is stored as it is.
        image[uint64_t(T + 30)] = uint8_t(lo << 1);
        image[uint64_t(T + 31)] = uint8_t(hi);
    }
    // Gives 2 for a converted zone and 1 for a refused region. The image is read at the time of
    // the call, so later changes need another convert().
    int32_t convert(CZantrelStruct& zone) const { return GetGigaParams(zone, image, region, waves); }
};

// Finds the first routing with this source and target, or null. It ignores source2, so where two
// routings share both ends the caller has to walk the list itself. The pointer leads into the zone
// and lasts no longer than it.
const CMod* gigaRouting(const CZantrelStruct& zone, int32_t source, int32_t target)
{
    for (int32_t i = 0; i < zone.modCount; ++i)
        if (zone.mods[size_t(i)].source == source && zone.mods[size_t(i)].target == target)
            return &zone.mods[size_t(i)];
    return nullptr;
}

// ---- Value decoders and velocity curves ----

TEST(GigaValues, PanBytesAndTimes)
{
    ByteArray bytes;
    bytes.Allocate(6);
    // Bytes up to 62 stand for themselves and 63 is widened to 64. From 64 on the value is 63
    // minus the byte: 64 gives -1, 127 gives -64 and 255 gives -192.
    const int32_t pans[][2] = { { 0, 0 }, { 32, 32 }, { 63, 64 }, { 64, -1 }, { 127, -64 }, { 255, -192 } };
    for (int i = 0; i < 6; ++i)
        bytes[uint64_t(i)] = uint8_t(pans[i][0]);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(GigaPanByte(bytes, i), pans[i][1]) << pans[i][0];
    EXPECT_EQ(GigaPanByte(bytes, 6), 0); // beyond the array

    EXPECT_EQ(DecodeGigaTime(kGigaZero), 0.0f);
    EXPECT_FLOAT_EQ(DecodeGigaTime(0), 1.0f);
    // The stored value counts in 1,200 × 65,536 per doubling: one unit is 2 s, and minus two units
    // are a quarter of a second.
    EXPECT_FLOAT_EQ(DecodeGigaTime(1200 * 65536), 2.0f);
    EXPECT_FLOAT_EQ(DecodeGigaTime(-2400 * 65536), 0.25f);
}

TEST(GigaValues, VelocityCurvesAtTheirTellingVelocities)
{
    struct Case {
        int32_t code;
        double values[8];
    };
    const int velocities[8] = { 0, 1, 16, 32, 64, 96, 112, 127 };
    const Case cases[] = {
        { 0, { 0.1757, 0.1797, 0.2431, 0.3108, 0.5000, 0.7540, 0.8811, 1 } },
        { 1, { 0.1579, 0.1447, 0.0921, 0.1711, 0.3684, 0.6447, 0.8198, 1 } },
        { 2, { 0.2895, 0.3026, 0.2763, 0.3553, 0.6053, 0.8289, 1, 1 } },
        { 3, { 0.3289, 0.3421, 0.3947, 0.5395, 0.7632, 0.8816, 1, 1 } },
        { 4, { 0.4474, 0.4605, 0.4725, 0.5395, 0.7368, 0.9342, 1, 1 } },
        { 5, { 0, 0.0079, 0.1260, 0.2520, 0.5039, 0.7559, 0.8819, 1 } },
        { 6, { 0.3150, 0.3204, 0.4013, 0.4876, 0.6602, 0.8328, 0.9191, 1 } },
        { 7, { 0.4724, 0.4766, 0.5389, 0.6054, 0.7383, 0.8712, 0.9377, 1 } },
        { 8, { 0.6299, 0.6328, 0.6765, 0.7232, 0.8164, 0.9097, 0.9563, 1 } },
        { 9, { 0.7874, 0.7891, 0.8142, 0.8410, 0.8945, 0.9481, 0.9749, 1 } },
        { 10, { 0, 0, 0.0921, 0.0921, 0.1842, 0.2368, 0.3947, 1 } },
        { 11, { 0.1842, 0.1842, 0.2105, 0.2105, 0.2368, 0.3289, 0.5132, 1 } },
        { 12, { 0.1447, 0.1447, 0.1974, 0.2237, 0.2895, 0.8816, 1, 1 } },
        { 13, { 0.2763, 0.2895, 0.3026, 0.3289, 0.3816, 0.8216, 1, 1 } },
    };
    std::vector<double> table;
    for (const Case& c : cases) {
        FillVelocityCurve(table, c.code, 0);
        ASSERT_EQ(table.size(), 128u);
        // The expected values are rounded to four decimals and can be off by 0.00005, which the
        // tolerance just covers.
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(table[size_t(velocities[k])], c.values[k], 0.00006) << "code " << c.code << " at "
                                                                               << velocities[k];
    }
    // Where the curves reach 1.
    FillVelocityCurve(table, 3, 0);
    // A pair of neighbouring velocities pins the point where the curve reaches 1, which the
    // rounded values above cannot do.
    EXPECT_EQ(table[110], 1.0);
    EXPECT_LT(table[109], 1.0);
    FillVelocityCurve(table, 12, 0);
    EXPECT_EQ(table[101], 1.0);
    EXPECT_LT(table[100], 1.0);
    // Code 0's segments hold their flat parts.
    FillVelocityCurve(table, 0, 0);
    EXPECT_EQ(table[63], 0.5);
    EXPECT_EQ(table[64], 0.5);
    // 0.984375 is 126/128, so this curve steps up to 1 at velocity 127 instead of running into it.
    EXPECT_EQ(table[126], 0.984375);
}

TEST(GigaValues, StraightCurvesLiftsAndTheCopiedCurve)
{
    // The table starts with the wrong length and with junk values, to show that the fill replaces
    // both.
    std::vector<double> table(3, 9.0);
    FillVelocityCurve(table, 5, 0);
    // The expected value is worked out in single precision and then widened, because an exact
    // comparison with a double 64/127 would fail.
    EXPECT_EQ(table[64], double(64.0f * (1.0f / 127.0f)));
    EXPECT_NEAR(table[64], 0.50393701, 1e-8);
    EXPECT_EQ(table[127], 1.0);
    // The third argument lifts the curve's bottom: 64 makes velocity 0 start at 64/127, about
    // 0.504, instead of at 0.
    FillVelocityCurve(table, 5, 64);
    EXPECT_NEAR(table[0], 0.50393701, 1e-7);

    FillVelocityCurve(table, 15, 0);
    EXPECT_EQ(table, std::vector<double>(128, 0.0));
    // Code 15 is flat at 0, so what remains is the lift alone, and 127/127 puts each velocity at
    // 1.
    FillVelocityCurve(table, 15, 127);
    for (double v : table)
        EXPECT_NEAR(v, 1.0, 1e-7);
    // A lift of 200 starts the curve at about 200/127 = 1.57, and the table keeps values above 1.
    FillVelocityCurve(table, 5, 200); // no clamp
    EXPECT_GT(table[0], 1.0);

    std::vector<double> two;
    FillVelocityCurve(two, 2, 10);
    // Code 14 gives the same table as code 2, the lift included, hence the exact comparison.
    FillVelocityCurve(table, 14, 10);
    EXPECT_EQ(table, two);
}

// ---- Articulation modulation ----

TEST(GigaMods, AttenuationController)
{
    {
        // None: no routing, the velocity table still filled.
        GigaRegionImage gig;
        // Byte 160 picks the velocity curve. Code 5 is the straight one, so velocity 64 reads
        // 64/127 below.
        gig.art(160) = 5;
        CZantrelStruct zone;
        SetGigaMods(zone, gig.image, gig.end(), 0);
        EXPECT_EQ(zone.modCount, 0);
        EXPECT_EQ(zone.velVolumeUseTable, 1);
        EXPECT_NEAR(zone.velVolumeTable[64], 0.50393701, 1e-7);
    }
    {
        // Velocity with a crossfade narrows the zone.
        GigaRegionImage gig;
        gig.art(177) = 255;
        const uint8_t fade[] = { 20, 40, 80, 100 };
        for (int i = 0; i < 4; ++i)
            gig.at(32 + i) = fade[i];
        CZantrelStruct zone;
        zone.sample.lowVelocity = 0;
        zone.sample.highVelocity = 127;
        SetGigaMods(zone, gig.image, gig.end(), 0);
        // The outer crossfade bytes become the zone's velocity range. The crossfade then takes the
        // place of the velocity table, which is left switched off.
        EXPECT_EQ(zone.sample.lowVelocity, 20);
        EXPECT_EQ(zone.sample.highVelocity, 100);
        EXPECT_EQ(zone.fadeLowVelo, 20);
        EXPECT_EQ(zone.modCount, 0);
        EXPECT_EQ(zone.velVolumeUseTable, 0);
    }
    {
        // The wheel without crossfade bytes: full response.
        GigaRegionImage gig;
        // Controller 3 in byte 177 is the modulation wheel, while the 255 above stood for
        // velocity.
        gig.art(177) = 3;
        CZantrelStruct zone;
        SetGigaMods(zone, gig.image, gig.end(), 0);
        const CMod* m = gigaRouting(zone, kSourceModWheel, kTargetVolume);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->amount, 127);
        EXPECT_EQ(m->amountMin, -127);
        EXPECT_EQ(m->hasBreakpoints, 1);
        EXPECT_EQ(m->curveLevels, (std::array<int32_t, 6> { 0, 0, 127, 127, 0, 0 }));
        EXPECT_EQ(m->curvePositions, (std::array<int32_t, 6> { 0, 0, 127, 127, 127, 127 }));
        EXPECT_EQ(m->useTable, 1);
        EXPECT_EQ(m->table[0], 0);
        EXPECT_EQ(m->table[127], 127);
    }
    {
        // A window for the wheel: edges by integer division, so steps.
        GigaRegionImage gig;
        gig.art(177) = 3;
        const uint8_t fade[] = { 20, 40, 80, 100 };
        for (int i = 0; i < 4; ++i)
            gig.at(32 + i) = fade[i];
        CZantrelStruct zone;
        SetGigaMods(zone, gig.image, gig.end(), 0);
        const CMod* m = gigaRouting(zone, kSourceModWheel, kTargetVolume);
        ASSERT_NE(m, nullptr);
        // The inner edges 40 and 80 come first, then the widths of the slopes, 40 - 20 and 100 -
        // 80.
        EXPECT_EQ(m->breakpoints, (std::array<int32_t, 4> { 40, 80, 20, 20 }));
        EXPECT_EQ(m->table[19], 0);
        // Halfway up, (30 - 20) / 20 is 0 in integers, so the level is still 0 and jumps to 127 at
        // 40. On the way down 90 still gives 127 and 100 gives 0.
        EXPECT_EQ(m->table[30], 0);
        EXPECT_EQ(m->table[40], 127);
        EXPECT_EQ(m->table[80], 127);
        EXPECT_EQ(m->table[90], 127);
        EXPECT_EQ(m->table[100], 0);
        EXPECT_EQ(m->table[101], 0);
    }
}

TEST(GigaMods, EnvelopeControllerTwoStepsMerge)
{
    GigaRegionImage gig;
    gig.art(108) = 3; // the wheel
    // Bit 0 inverts, and the two bits above it hold the attack influence, so 3 is written as 3 <<
    // 1 = 6.
    gig.art(109) = 0x06; // attack influence 3
    CZantrelStruct zone;
    // The attack time has to be in the zone before the call, because the routing's extra value is
    // built on top of it.
    zone.ampAttack = 0.25f;
    SetGigaMods(zone, gig.image, gig.end(), 0);
    const CMod* m = gigaRouting(zone, kSourceModWheel, kTargetEnvAttackBase);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->amount, 127); // 127 from the first step, + 3 clamped
    EXPECT_EQ(m->useTable, 1);
    EXPECT_EQ(m->table[0], 67); // 127 - 20 × 3
    EXPECT_EQ(m->table[127], 127);
    // Three steps of 0.3333 s on top of the zone's own 0.25 s attack, about 1.25 s.
    EXPECT_NEAR(m->extraValue, 3 * 0.3333f + 0.25f, 1e-6);
    // No decay influence was set, so no routing is made for the decay.
    EXPECT_EQ(gigaRouting(zone, kSourceModWheel, kTargetEnvDecayBase), nullptr);

    // Envelope 2 goes to the filter envelope; inverted, the table falls.
    GigaRegionImage filter;
    filter.art(110) = 47; // channel pressure
    // The release influence lies from bit 5 up, so 2 << 5 sets it without touching the attack
    // bits.
    filter.art(111) = 0x01 | (2 << 5); // inverted, release influence 2
    CZantrelStruct second;
    SetGigaMods(second, filter.image, filter.end(), 0);
    // The filter envelope's targets lie 3 after the volume envelope's, and the base target itself
    // must stay free, as the last check shows.
    const CMod* r = gigaRouting(second, kSourceChannelPressure, kTargetEnvReleaseBase + 3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->amount, 84);
    EXPECT_EQ(r->table[0], 127);
    // Inverted, the table starts at 127 and falls by 20 for each step of influence: 127 - 20 × 2 =
    // 87.
    EXPECT_EQ(r->table[127], 87);
    EXPECT_EQ(gigaRouting(second, kSourceChannelPressure, kTargetEnvReleaseBase), nullptr);
}

TEST(GigaMods, LfoDepths)
{
    {
        // LFO 3 to cutoff claims the LFOs: no LFO 2 section.
        GigaRegionImage gig;
        // A depth of 1200 is full scale and gives a routing amount of 127.
        gig.art16(142, 1200);
        gig.art(178) = 1;
        gig.art16(78, 600);
        gig.art(179) = 0;
        CZantrelStruct zone;
        SetGigaMods(zone, gig.image, gig.end(), 0);
        const CMod* m = gigaRouting(zone, kSourceLfo3, kTargetFilterCutoff);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->amount, 127);
        EXPECT_EQ(zone.lfo3.on, 1);
        EXPECT_EQ(gigaRouting(zone, kSourceLfo2, kTargetVolume), nullptr);
        EXPECT_EQ(zone.lfo2.on, 0);
    }
    {
        // Without LFO 3 the same LFO 2 depth routes to volume, and the
        // breath controller scales its second depth.
        GigaRegionImage gig;
        gig.art16(78, 600);
        gig.art16(86, -300);
        gig.art(179) = 4;
        CZantrelStruct zone;
        SetGigaMods(zone, gig.image, gig.end(), 0);
        // Both routings run from LFO 2 to volume and differ in source2, so gigaRouting would find
        // just the first. The plain depth is in amount, the one scaled by the controller in
        // amount2.
        int32_t plain = 0, via = 0;
        for (int32_t i = 0; i < zone.modCount; ++i) {
            const CMod& m = zone.mods[size_t(i)];
            if (m.source == kSourceLfo2 && m.target == kTargetVolume)
                (m.source2 == 0 ? plain : via) = m.source2 == 0 ? m.amount : m.amount2;
        }
        // 600 of 1200 is half of 127, 63.5, cut to 63. The second depth, -300, gives -31.75 and is
        // cut toward zero to -31.
        EXPECT_EQ(plain, 63);
        EXPECT_EQ(via, -31);
        EXPECT_EQ(zone.lfo2.on, 1);
    }
    {
        // LFO 1 to pitch on ±2400.
        GigaRegionImage gig;
        gig.art16(82, 600);
        CZantrelStruct zone;
        SetGigaMods(zone, gig.image, gig.end(), 0);
        const CMod* m = gigaRouting(zone, kSourceLfo1, kTargetPitch);
        ASSERT_NE(m, nullptr);
        // 600 of 1200 is half of the 2400 range. The span counts both ends and zero: 2400 + 2400 +
        // 1 = 4801.
        EXPECT_EQ(m->amount, 1200);
        EXPECT_EQ(m->amountMin, -2400);
        EXPECT_EQ(m->amountSpan, 4801);
        EXPECT_EQ(zone.lfo1.on, 1);
    }
}

TEST(GigaMods, ResonanceKeyTrackingAndCutoffVelocity)
{
    // The upper half of byte 178 picks the controller. The last two codes lead to the same source.
    const int32_t bits[][2] = { { 0x40, 256 + 19 }, { 0x50, 256 + 80 }, { 0x60, 256 + 81 }, { 0x70, 256 + 81 } };
    for (const auto& b : bits) {
        // A new image and zone for each code, so that a routing from the pass before cannot
        // satisfy the check.
        GigaRegionImage gig;
        gig.art(178) = uint8_t(b[0]);
        CZantrelStruct zone;
        SetGigaMods(zone, gig.image, gig.end(), 0);
        const CMod* m = gigaRouting(zone, b[1], kTargetFilterResonance);
        ASSERT_NE(m, nullptr) << b[0];
        EXPECT_EQ(m->amount, 127);
    }
    GigaRegionImage gig;
    gig.art(201) = 0x80 | 27;
    gig.art(202) = 5;
    CZantrelStruct zone;
    // SetGigaMods is called on its own here, so the filter is switched on by hand. The zone
    // further down leaves it off and gets no filter velocity table.
    zone.filterOn = 1;
    SetGigaMods(zone, gig.image, gig.end(), 0);
    const CMod* key = gigaRouting(zone, kSourceKeyPosition, kTargetFilterCutoff);
    ASSERT_NE(key, nullptr);
    // The low seven bits hold 27, and the amount of 100 is 127 - 27. With 127 stored there, as in
    // the neutral case below, no routing is made.
    EXPECT_EQ(key->amount, 100);
    EXPECT_EQ(zone.velFilterUseTable, 1);
    EXPECT_NEAR(zone.velFilterTable[64], 0.50393701, 1e-7);

    GigaRegionImage neutral;
    neutral.art(201) = 0xFF; // 127: no tracking routing
    CZantrelStruct none;
    SetGigaMods(none, neutral.image, neutral.end(), 0);
    EXPECT_EQ(gigaRouting(none, kSourceKeyPosition, kTargetFilterCutoff), nullptr);
    EXPECT_EQ(none.velFilterUseTable, 0);
}

// ---- Dimension regions ----

TEST(GigaRegion, ShortVersion2ListsReadEarlierAndLoopTheWholeSample)
{
    // With the loop record (196) the stored loop is used; without it (180) the articulation starts
    // 16 bytes earlier and the loop covers the sample from 0.
    for (const int32_t listSize : { 196, 180 }) {
        GigaRegionImage gig(listSize, 2);
        gig.at(36) = 1; // loop count
        gig.time(48, 1000);
        gig.time(52, 500);
        gig.art(173) = 127; // pan −64
        gig.art16(102, 1000);
        CZantrelStruct zone;
        ASSERT_EQ(gig.convert(zone), 2) << listSize;
        // The pan of -64 is scaled by 1.984375 to the zone's range: -64 × 1.984375 = -127.
        EXPECT_EQ(zone.pan, -127) << listSize;
        EXPECT_EQ(zone.ampSustain, 127) << listSize;
        if (listSize == 196) {
            EXPECT_EQ(zone.sample.loopStart, 1000);
            // Start 1000 and length 500 give 1499 as the last looped frame, while the sample's end
            // of 1500 lies one past it.
            EXPECT_EQ(zone.sample.loopEnd, 1499);
            EXPECT_EQ(zone.sample.sampleEnd, 1500);
        } else {
            EXPECT_EQ(zone.sample.loopStart, 0);
            EXPECT_EQ(zone.sample.loopEnd, 4000 - 1 - 1); // sampleEnd − 1, less the ".wav" step
            EXPECT_EQ(zone.sample.sampleEnd, 4000);
        }
    }
}

TEST(GigaRegion, ListsReadByTheirOwnChunksInBothVersions)
{
    // "wsmp" at list + 12 with or without its loop record, "3ewa" right
    // after it: the parameters lie where the chunks put them, whatever the
    // list's size or version says.
    for (const int32_t version : { 3, 2 }) {
        for (const int32_t wsmp : { 36, 20 }) {
            SCOPED_TRACE("version " + std::to_string(version) + ", wsmp of " + std::to_string(wsmp));
            GigaRegionImage gig(204, version); // the size of a full version-3 list, whatever the chunks
            // The list's header and its type take 12 bytes, so this is its first chunk.
            gig.image.CopyString(kGigaP + 12, "wsmp", 4);
            SetFourIntel(gig.image, kGigaP + 16, wsmp);
            const int64_t ewa = kGigaP + 20 + wsmp;
            gig.image.CopyString(ewa, "3ewa", 4);
            // Articulation offsets count from a list whose "3ewa" lies 56 bytes in. A wsmp of 36
            // puts it there, so end is the list's start; a wsmp of 20 puts end 16 bytes before it.
            const int64_t end = ewa - 56;
            // The bytes are written from end directly, because art() goes by version and list
            // size, which this test sets to disagree with the chunks.
            gig.image[uint64_t(end + 173)] = 127; // pan −64
            SetTwoIntel(gig.image, end + 102, 1000);
            // The hold value has to be written again, since the constructor's copy may lie at a
            // different offset from the one these chunks give.
            SetFourIntel(gig.image, end + 144, 0x7FFFFFFF);
            CZantrelStruct zone;
            ASSERT_EQ(gig.convert(zone), 2);
            EXPECT_EQ(zone.pan, -127);
            EXPECT_EQ(zone.ampSustain, 127);
            EXPECT_EQ(zone.ampFlex, 0) << "the level holds";
        }
    }
}

TEST(GigaRegion, AZoneOfBothChannelsTakesThePanTheyShare)
{
    // The left channel's region pans hard left (byte 127), the right one's
    // list (at 300) hard right (byte 63): the zone that plays both is
    // centred; two left pans stay left.
    for (const auto& [otherPan, expected] : { std::pair { 63, 0 }, std::pair { 127, -127 } }) {
        GigaRegionImage gig;
        gig.art(173) = 127;
        gig.image.CopyString(300, "LIST", 4);
        SetFourIntel(gig.image, 304, 196);
        gig.image[300 + 173] = uint8_t(otherPan);
        // The zone is converted once without a second channel to show that the hard left pan comes
        // from its own list.
        CZantrelStruct alone;
        ASSERT_EQ(gig.convert(alone), 2);
        EXPECT_EQ(alone.pan, -127);
        gig.region.otherChannelPos = 300;
        CZantrelStruct both;
        ASSERT_EQ(gig.convert(both), 2);
        EXPECT_EQ(both.pan, expected) << otherPan;
    }
}

TEST(GigaRegion, LoopEndsByFileTypeAndStartTrims)
{
    struct Case {
        const char16_t* file;
        int32_t trim;
        int32_t loopStart, loopEnd, sampleEnd;
    };
    // A .wav loop ends one frame earlier than an .aif one, and the extension's case does not
    // matter. A trim of 1200 moves every point down: the start 1000 stops at 0, 1499 becomes 299
    // and 1500 becomes 300.
    const Case cases[] = {
        { u"/s/tone.wav", 0, 1000, 1499, 1500 },
        { u"/s/tone.WAV", 0, 1000, 1499, 1500 },
        { u"/s/tone.aif", 0, 1000, 1500, 1500 },
        { u"/s/tone.wav", 1200, 0, 299, 300 },
    };
    for (const Case& c : cases) {
        GigaRegionImage gig;
        // Setting key 0 again replaces the constructor's entry, so the region needs no change to
        // play the other file.
        gig.waves.Set(0, c.file, u"TONE", 5, u"");
        gig.region.startTrims = { c.trim };
        gig.at(36) = 1;
        gig.time(48, 1000);
        gig.time(52, 500);
        CZantrelStruct zone;
        ASSERT_EQ(gig.convert(zone), 2);
        EXPECT_EQ(zone.sample.loopStart, c.loopStart) << c.trim;
        EXPECT_EQ(zone.sample.loopEnd, c.loopEnd) << c.trim;
        EXPECT_EQ(zone.sample.sampleEnd, c.sampleEnd) << c.trim;
        EXPECT_EQ(zone.sample.loopCount, 1);
        EXPECT_EQ(zone.sample.loopMode, 2);
        EXPECT_EQ(zone.sampleFile, c.file);
        EXPECT_EQ(zone.sample.name, u"TONE");
        EXPECT_EQ(zone.sample.csoIndex, 5);
    }
}

TEST(GigaRegion, DimensionsBecomeStartConditions)
{
    GigaRegionImage gig;
    gig.keySwitchKeys(24, 35);
    gig.dimension(133, 4, 4, 64, 95);  // key switch, third of four zones
    gig.dimension(134, 4, 4, 96, 127); // round robin, fourth
    gig.dimension(11, 2, 2, 64, 127);  // controller 11
    gig.dimension(130, 2, 2, 0, 63);   // left to the driver
    CZantrelStruct zone;
    ASSERT_EQ(gig.convert(zone), 2);
    // Keys 24 to 35 are twelve, three for each of the four zones. The range 64 to 95 is the third
    // zone, so its keys are 24 + 6 = 30 to 32.
    EXPECT_EQ(zone.keySwitchLow, 30);
    EXPECT_EQ(zone.keySwitchHigh, 32);
    // The round robin position counts from 1: the range 96 to 127 is the fourth of four.
    EXPECT_EQ(zone.cycleClass, 4);
    EXPECT_EQ(zone.cycleMode, 0);
    // Dimension 130 adds no condition of its own, so controller 11 is the one entry counted.
    EXPECT_EQ(zone.ctlCount, 1);
    EXPECT_EQ(zone.ctlNumber, 11);
    EXPECT_EQ(zone.ctlLow, 64);
    EXPECT_EQ(zone.ctlHigh, 127);
    EXPECT_EQ(zone.releaseTrigger, 0);

    // No "lart": the key switch keeps its defaults.
    GigaRegionImage bare;
    bare.dimension(133, 4, 4, 64, 95);
    bare.dimension(135, 2, 2, 64, 127);
    CZantrelStruct plain;
    ASSERT_EQ(bare.convert(plain), 2);
    EXPECT_EQ(plain.keySwitchLow, 0);
    EXPECT_EQ(plain.keySwitchHigh, 0);
    EXPECT_EQ(plain.cycleClass, 2);
    // Dimension 135 cycles in mode 1, where 134 above gave mode 0; another test gets mode 2 from
    // 137.
    EXPECT_EQ(plain.cycleMode, 1);
}

TEST(GigaRegion, ReleaseTriggerHoldsAFixedDecay)
{
    GigaRegionImage gig;
    // The upper half of dimension 132 is the key-up zone; the lower half, used further down, is
    // the key-down one.
    gig.dimension(132, 2, 2, 64, 127);
    gig.time(96, 1200 * 65536); // 2 s, overridden
    CZantrelStruct zone;
    ASSERT_EQ(gig.convert(zone), 2);
    EXPECT_EQ(zone.releaseTrigger, 1);
    EXPECT_FLOAT_EQ(zone.ampDecay, 0.35f);
    EXPECT_EQ(zone.ampFlex, 0);

    // The key-down zone reads its decay, and a second decay makes the
    // envelope flexible.
    GigaRegionImage down;
    down.dimension(132, 2, 2, 0, 63);
    down.time(96, 1200 * 65536);
    // 0 stands for 1 s here, not for none. It replaces the constructor's hold value, and that is
    // what makes the envelope flexible.
    down.time(144, 0);
    down.art16(102, 500);
    CZantrelStruct other;
    ASSERT_EQ(down.convert(other), 2);
    EXPECT_EQ(other.releaseTrigger, 0);
    EXPECT_FLOAT_EQ(other.ampDecay, 2.0f);
    EXPECT_EQ(other.ampFlex, 1);
    const CEnv& env = other.flexEnv[CZantrelStruct::kVolumeEnv];
    EXPECT_EQ(env.loopIndex, 3);
    EXPECT_EQ(env.endIndex, 4);
    // A sustain of 500 thousandths is 500 × 0.127 = 63.5, cut to 63.
    EXPECT_EQ(env.levels[2], 63);
    EXPECT_FLOAT_EQ(env.times[1], 2.0f);
    EXPECT_FLOAT_EQ(env.times[2], 1.0f); // the second decay
}

TEST(GigaRegion, FilterAndItsEnvelope)
{
    {
        // A plain open filter: no envelope, the top of the table.
        GigaRegionImage gig;
        // The top bit switches the filter on and the low seven hold the cutoff. The last block of
        // this test sends the same 127 without that bit and gets no filter.
        gig.art(196) = 0x80 | 127;
        gig.art16(126, 1000);
        gig.art(199) = 10;
        gig.art(200) = 0x80 | 40;
        gig.art(203) = 2;
        CZantrelStruct zone;
        ASSERT_EQ(gig.convert(zone), 2);
        EXPECT_EQ(zone.filterOn, 1);
        EXPECT_EQ(zone.filterEnvOn, 0);
        EXPECT_EQ(zone.filterEnvIntensity, 0);
        EXPECT_EQ(zone.filterCutoff, 19570);
        // The top bit of the resonance byte is not part of the value, so 0x80 | 40 reads as 40.
        EXPECT_EQ(zone.filterResonance, 40);
        EXPECT_EQ(zone.filterType, 1); // high-pass
        EXPECT_EQ(zone.filterPoles, 2);
        EXPECT_FLOAT_EQ(zone.filterHold, 10.0f);
    }
    {
        // A slower attack keeps the envelope and takes the 8-bit cutoff; the
        // controller's influence moves the times after the flexible copy.
        GigaRegionImage gig;
        gig.art(196) = 0x80 | 127;
        gig.art16(126, 1000);
        gig.art16(158, 500);
        gig.time(116, 0); // 1 s attack
        gig.art(199) = 255;
        gig.art(110) = 3;
        // Controller byte 111 works on the filter envelope as 109 does on the volume envelope:
        // influence 1 adds about a second to the attack.
        gig.art(111) = 1 << 1; // attack + 1 s
        CZantrelStruct zone;
        ASSERT_EQ(gig.convert(zone), 2);
        EXPECT_EQ(zone.filterEnvOn, 1);
        EXPECT_EQ(zone.filterEnvIntensity, 127);
        EXPECT_EQ(zone.filterCutoff, CutoffToHz(255, 255));
        EXPECT_FLOAT_EQ(zone.filterAttack, 2.0f);
        EXPECT_EQ(zone.filterFlex, 1);
        // The flexible envelope was copied before the controller's second was added, so it keeps 1
        // s while filterAttack is 2 s. Swapping these two steps in the converter would break this
        // check.
        EXPECT_FLOAT_EQ(zone.flexEnv[CZantrelStruct::kFilterEnv].times[0], 1.0f);
        EXPECT_EQ(zone.flexEnv[CZantrelStruct::kFilterEnv].levels[0], 63);
    }
    {
        GigaRegionImage off;
        off.art(196) = 127;
        CZantrelStruct zone;
        ASSERT_EQ(off.convert(zone), 2);
        EXPECT_EQ(zone.filterOn, 0);
        // With the filter off the cutoff is not touched, so it equals that of a freshly made zone.
        EXPECT_EQ(zone.filterCutoff, CZantrelStruct().filterCutoff);
    }
}

TEST(GigaRegion, VolumeTuningKeysAndRates)
{
    struct Case {
        int32_t gain; // the 32-bit gain's upper half
        int32_t attenuation; // −1: none
        float volume;
    };
    // The gain counts tenths of a decibel of attenuation. 0xFF00 is -256 as a signed half and
    // would be +25.6 dB, held at 6; 2000 would be -200 dB, held at -96.
    const Case cases[] = { { int32_t(0xFF00), -1, 6.0f }, { 60, -1, -6.0f }, { 60, 48, -3.0f }, { 2000, -1, -96.0f } };
    for (const Case& c : cases) {
        GigaRegionImage gig;
        SetTwoIntel(gig.image, kGigaP + 30, c.gain);
        if (c.attenuation >= 0) {
            // The constructor's 0xFFFF here means no instrument attenuation, so it has to be
            // cleared before the value at + 10 counts.
            SetTwoIntel(gig.image, kGigaG + 12, 0);
            SetTwoIntel(gig.image, kGigaG + 10, c.attenuation);
        }
        CZantrelStruct zone;
        ASSERT_EQ(gig.convert(zone), 2);
        EXPECT_NEAR(zone.zoneVolume, c.volume, 1e-5) << c.gain;
    }

    GigaRegionImage gig;
    gig.at(24) = 60;
    SetTwoIntel(gig.image, kGigaP + 26, uint16_t(-30));
    SetTwoIntel(gig.image, kGigaG + 14, 5);
    SetTwoIntel(gig.image, kGigaR + 30, 3);
    gig.time(68, 1200 * 65536);
    gig.art16(82, 600); // LFO 1 to pitch claims LFO 1
    CZantrelStruct zone;
    ASSERT_EQ(gig.convert(zone), 2);
    EXPECT_EQ(zone.sample.rootKey, 60);
    // The region's -30 cents and the instrument's 5 add up to -25.
    EXPECT_EQ(zone.sample.TuneCents(), -25);
    EXPECT_EQ(zone.exclusiveClass, 2);
    EXPECT_FLOAT_EQ(zone.bendUp, 12.0f);
    EXPECT_FLOAT_EQ(zone.bendDown, 12.0f);
    // LFO rates use the same coding as times, so one doubling reads as 2 Hz and the lowest value
    // as 0 Hz.
    EXPECT_FLOAT_EQ(zone.lfo1.frequency, 2.0f);
    EXPECT_EQ(zone.lfo2.frequency, 0.0f); // 0x80000000
    // An LFO is switched on by a routing that uses it, not by its rate: LFO 1 has its pitch depth,
    // LFO 2 has none.
    EXPECT_EQ(zone.lfo1.on, 1);
    EXPECT_EQ(zone.lfo2.on, 0);
    EXPECT_EQ(zone.ampAttack, 0.0f);
    EXPECT_EQ(zone.keyTracking, 1);
    EXPECT_EQ(zone.sample.lowKey, 48);

    // Keys far above the root, or the no-tracking byte: no key tracking.
    for (const bool byByte : { false, true }) {
        GigaRegionImage far;
        if (byByte)
            far.art(172) = 1;
        else
            far.region.zoneInfo.lowKey = 97;
        CZantrelStruct z;
        ASSERT_EQ(far.convert(z), 2);
        EXPECT_EQ(z.keyTracking, 0) << byByte;
        EXPECT_EQ(z.keyTrackingPercent, 0) << byByte;
    }
}

TEST(GigaRegion, RefusedRegions)
{
    {
        GigaRegionImage gig;
        gig.waves.Set(0, u"", u"", 0, u"");
        CZantrelStruct zone;
        EXPECT_EQ(gig.convert(zone), 1);
    }
    {
        GigaRegionImage gig;
        gig.region.zoneInfo.csoIndex = 9; // not in the map
        CZantrelStruct zone;
        EXPECT_EQ(gig.convert(zone), 1);
    }
    {
        // A list that runs past the image's end, and one whose size puts
        // its parameters before the image.
        for (const int32_t version : { 3, 2 }) {
            GigaRegionImage gig(196, version);
            // From 1300 the articulation bytes would run past the image's 1,400. The version 2
            // list at 0 has a size of 8, which puts its parameters at 8 - 196 = -188.
            gig.region.listPos = version == 3 ? 1300 : 0;
            SetFourIntel(gig.image, 4, 8);
            CZantrelStruct zone;
            EXPECT_EQ(gig.convert(zone), 1) << version;
        }
    }
    {
        // Nine dimensions, or more zones than the bits address.
        GigaRegionImage nine;
        for (int i = 0; i < 9; ++i)
            nine.dimension(130, 2, 2, 0, 63);
        GigaRegionImage zones;
        zones.keySwitchKeys(24, 35);
        // Four splits but five zones, a count the splits cannot address.
        zones.dimension(133, 4, 5, 64, 95);
        for (GigaRegionImage* gig : { &nine, &zones }) {
            CZantrelStruct zone;
            EXPECT_EQ(gig->convert(zone), 1);
        }
    }
}

// ---- The entry ----

TEST(GigaEntry, AcceptanceTest)
{
    struct Case {
        int32_t gain; // tenths of a decibel of attenuation
        int32_t lowVelocity, highVelocity;
        int32_t result;
        int32_t storedLow;
    };
    // 96.0 dB of attenuation is refused and 95.9 dB passes. A top velocity of 5 is refused and 6
    // passes. A low velocity of 4 is stored as 0, while 5 is kept.
    const Case cases[] = {
        { 960, 0, 127, 1, 0 },
        { 959, 0, 127, 2, 0 },
        { 0, 0, 5, 1, 0 },
        { 0, 4, 6, 2, 0 },
        { 0, 5, 6, 2, 5 },
    };
    for (const Case& c : cases) {
        GigaRegionImage gig;
        SetTwoIntel(gig.image, kGigaP + 30, c.gain);
        gig.region.zoneInfo.lowVelocity = c.lowVelocity;
        gig.region.zoneInfo.highVelocity = c.highVelocity;
        WriterRecord record;
        RecordingWriter writer(record);
        EXPECT_EQ(AddGigaSample(writer, gig.image, gig.region, gig.waves), c.result) << c.gain;
        // A refused region must not reach the writer, so the number of recorded zones is checked
        // along with the result.
        ASSERT_EQ(record.zones.size(), c.result == 2 ? 1u : 0u);
        if (c.result == 2) {
            EXPECT_EQ(record.zones[0].sample.lowVelocity, c.storedLow);
        }
    }
}

TEST(GigaEntry, LogLinesAroundTheWriter)
{
    FreshSessionLog fresh;
    zt::TempDir dir;
    OpenSessionLog(u"session", u16(dir.path()));
    GigaRegionImage empty;
    empty.waves.Set(0, u"", u"", 0, u"");
    WriterRecord record;
    RecordingWriter writer(record);
    EXPECT_EQ(AddGigaSample(writer, empty.image, empty.region, empty.waves), 1);
    // A refused region leaves no round robin line in the log, so the line found at the end comes
    // from the second call.
    EXPECT_EQ(readText(utf8(SessionLogPath())).find("RR: "), std::string::npos);

    GigaRegionImage gig;
    gig.dimension(137, 4, 4, 32, 63);
    EXPECT_EQ(AddGigaSample(writer, gig.image, gig.region, gig.waves), 2);
    ASSERT_EQ(record.zones.size(), 1u);
    EXPECT_EQ(record.zones[0].cycleMode, 2);
    // The two lines must stand next to each other in this order, with CR LF endings, which a
    // search for each one alone would miss.
    const std::string log = readText(utf8(SessionLogPath()));
    EXPECT_NE(log.find("RR: 2\r\nBACK\r\n"), std::string::npos) << log;
}

// ---- Against gigdump ----

// The number after "key=" in a gigdump line.
double gigaDumpValue(const std::string& line, const std::string& key)
{
    // The first "key=" in the line counts, even at the end of a longer key, so callers pass names
    // that are specific enough for their line.
    const size_t at = line.find(key + "=");
    EXPECT_NE(at, std::string::npos) << key << " in " << line;
    // The expectation above reports a missing key but does not stop the test, so this branch keeps
    // the code from parsing at a position that was not found.
    return at == std::string::npos ? 0.0 : std::stod(line.substr(at + key.size() + 1));
}

TEST(GigaRegionDump, DimensionRegionsReadAsGigdumpListsThem)
{
    // This must come before the folder, whose constructor already runs sox and would fail the test
    // instead of skipping it.
    GIGA_REQUIRE_TOOLS();
    gigatest::GigaFolder folder;
    // The script's "name position" lines are gathered by name in the order printed, so entry j of
    // "dimreg" belongs to line j of each gigdump listing.
    std::map<std::string, std::vector<int64_t>> positions;
    for (const auto& words : folder.make("params", "mono.wav"))
        if (words.size() == 2)
            positions[words[0]].push_back(std::stoll(words[1]));
    ASSERT_EQ(positions["dimreg"].size(), 8u);
    const std::vector<std::string> samples = gigatest::dumpLines(folder, "params.gig", "UnityNote=");
    const std::vector<std::string> amp = gigatest::dumpLines(folder, "params.gig", "EG1Attack=");
    const std::vector<std::string> filter = gigatest::dumpLines(folder, "params.gig", "VCFResonance=");
    // The leading space keeps out lines where "Pan=" is merely the end of a longer key.
    const std::vector<std::string> pans = gigatest::dumpLines(folder, "params.gig", " Pan=");
    ASSERT_EQ(samples.size(), 8u);
    ASSERT_EQ(amp.size(), 8u);
    ASSERT_EQ(filter.size(), 8u);
    ASSERT_EQ(pans.size(), 8u);

    const ByteArray image = gigatest::toArray(zt::readFile(folder / "params.gig"));
    CWaveMap waves;
    waves.Set(0, u"/s/p0.wav", u"p0", 0, u"");
    for (size_t j = 0; j < 8; ++j) {
        GigaDimensionRegion region;
        region.listPos = positions["dimreg"][j];
        region.regionPos = positions["region"].at(0);
        region.instrumentPos = positions["instrument"].at(0);
        region.zoneInfo.csoIndex = 0;
        region.zoneInfo.lowKey = 0;
        region.zoneInfo.highKey = 127;
        region.zoneInfo.lowVelocity = 0;
        region.zoneInfo.highVelocity = 127;
        region.zoneInfo.sampleEnd = 2000;
        region.startTrims = { 0 };
        CZantrelStruct zone;
        ASSERT_EQ(GetGigaParams(zone, image, region, waves), 2) << j;
        EXPECT_EQ(zone.sample.rootKey, gigaDumpValue(samples[j], "UnityNote")) << j;
        EXPECT_EQ(zone.sample.TuneCents(), gigaDumpValue(samples[j], "FineTune")) << j;
        EXPECT_NEAR(zone.zoneVolume, gigaDumpValue(samples[j], "Gain"), 1e-4) << j;
        EXPECT_EQ(zone.sample.sampleStart, gigaDumpValue(samples[j], "SampleStartOffset")) << j;
        // The tolerance is relative above 1 and a fixed 0.00002 below it, because the listing
        // prints its times with limited digits.
        const auto near = [](double got, double want) { return std::fabs(got - want) <= 2e-5 * std::max(1.0, want); };
        EXPECT_TRUE(near(zone.ampAttack, gigaDumpValue(amp[j], "EG1Attack"))) << j << " " << zone.ampAttack;
        EXPECT_TRUE(near(zone.ampDecay, gigaDumpValue(amp[j], "EG1Decay1"))) << j << " " << zone.ampDecay;
        EXPECT_TRUE(near(zone.ampRelease, gigaDumpValue(amp[j], "EG1Release"))) << j << " " << zone.ampRelease;
        // The listing gives the sustain in thousandths: 1000 × 0.127 is 127, and fractions are cut
        // off.
        EXPECT_EQ(zone.ampSustain, int32_t(gigaDumpValue(amp[j], "EG1Sustain") * 0.127)) << j;
        // The resonance is compared where the zone's filter is on, since the listing prints a
        // value for each region either way.
        if (zone.filterOn == 1) {
            EXPECT_EQ(zone.filterResonance, gigaDumpValue(filter[j], "VCFResonance")) << j;
        }
        // The listing gives the byte 63 as 63, which the zone widens to 64.
        const double pan = gigaDumpValue(pans[j], "Pan");
        // Widening 63 to 64 makes both ends symmetrical: 64 × 1.984375 is 127 and -64 gives -127.
        EXPECT_EQ(zone.pan, FloatToInt(float(pan == 63 ? 64 : pan) * 1.984375f)) << j;
    }
}

} // namespace
} // namespace morvex::test

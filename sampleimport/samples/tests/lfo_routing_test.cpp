/*
 * Checks how LFO settings, modulation routings, gains, key ranges and named settings are turned
 * into the fields of a zone. Most tests start from a default CZantrelStruct, call one function and
 * compare the zone afterwards, so the struct's defaults are part of what is expected. State builds
 * up inside a zone: an LFO once taken stays taken, and a routing added later may merge into one
 * stored before. For that reason the order of calls within a test matters.
 */
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/support/tests/assert_recorder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace morvex {
namespace {

TEST(LfoRouting, LFOTypes)
{
    test::AssertRecorder reports;
    struct Case {
        int32_t index, code, waveform;
        std::size_t reported;
    };
    // The code picks the mapping and the index is looked up in it: under 278, index 5 gives 7 and
    // index 1 gives 11. Code 1 returns the index itself with one report, and index -1 under 232
    // falls back to 1 with two reports.
    const Case cases[] = {
        { 9, 232, 1, 1 },  { 3, 207, 10, 0 }, { 5, 278, 7, 0 }, { 20, 1, 20, 1 },  { 2, 208, 3, 0 },
        { 8, 112, 10, 0 }, { 4, 240, 1, 1 },  { 1, 278, 11, 0 }, { -1, 232, 1, 2 }, { 6, 225, 6, 0 },
    };
    for (const Case& c : cases) {
        // Reports pile up in the recorder, so the count would include earlier cases without this.
        reports.clear();
        EXPECT_EQ(LFOTypes(c.index, c.code), c.waveform) << c.index << " / " << c.code;
        EXPECT_EQ(reports.count("LFOTypes"), c.reported) << c.index << " / " << c.code;
    }
}

TEST(LfoRouting, SyncedRates)
{
    struct Case {
        int32_t index, code, numerator, denominator;
        uint8_t triplet;
    };
    // An index outside the range has its own result for a code: 40 and -1 under 225 give 0/0,
    // while -3 under 278 gives the same 1/4 as index 16. Sync is switched on even where the rate
    // is 0/0.
    const Case cases[] = {
        { 18, 225, 4, 4, 0 },  { 40, 225, 0, 0, 0 }, { -1, 225, 0, 0, 0 }, { 2, 225, 1, 64, 1 }, { 33, 225, 64, 2, 0 },
        { 13, 278, 1, 8, 1 },  { 16, 278, 1, 4, 0 }, { -3, 278, 1, 4, 0 }, { 0, 278, 16, 4, 0 },
        { 12, 251, 3, 4, 0 },  { 13, 251, 4, 4, 0 }, { 9, 251, 1, 2, 1 },  { 5, 192, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        CZantrelStruct zone;
        // LFO numbers count from 0 here, so 2 means lfo3, and the 3 used further down matches no
        // LFO and changes nothing.
        EXPECT_EQ(SetSyncedLFORate(zone, c.index, 2, c.code), c.denominator);
        EXPECT_EQ(zone.lfo3.tempoSync, 1) << c.index << " / " << c.code;
        EXPECT_EQ(zone.lfo3.syncNumerator, c.numerator) << c.index << " / " << c.code;
        EXPECT_EQ(zone.lfo3.syncNoteValue, c.denominator) << c.index << " / " << c.code;
        EXPECT_EQ(zone.lfo3.syncTriplet, c.triplet) << c.index << " / " << c.code;
        EXPECT_EQ(zone.lfo1.tempoSync, 0);
    }
    CZantrelStruct zone;
    SetSyncedLFORate(zone, 18, 3, 225);
    EXPECT_EQ(zone.lfo1.tempoSync + zone.lfo2.tempoSync + zone.lfo3.tempoSync, 0);
}

TEST(LfoRouting, AssignLFO)
{
    CZantrelStruct zone;
    int32_t source = 0;
    AssignLFO(zone, source, 4);
    EXPECT_EQ(source, 7);
    AssignLFO(zone, source, 1);
    EXPECT_EQ(source, 8);
    // Key 4 already holds the first LFO, so its source 7 comes back and no further LFO is used up.
    // The third LFO has source 26, so source numbers do not run on from 7 and 8.
    AssignLFO(zone, source, 4);
    EXPECT_EQ(source, 7);
    AssignLFO(zone, source, 2);
    EXPECT_EQ(source, 26);
    EXPECT_EQ(LfoPurpose(zone.lfo3), 2);
    // All three LFOs are taken by keys 4, 1 and 2, so the new key 3 finds none and the source
    // keeps its old value.
    source = -5;
    AssignLFO(zone, source, 3);
    EXPECT_EQ(source, -5);

    // Key 0 never reuses: two calls take two LFOs.
    CZantrelStruct fresh;
    int32_t first = 0, second = 0;
    AssignLFO(fresh, first, 0);
    AssignLFO(fresh, second, 0);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, 8);
    EXPECT_EQ(fresh.lfo1.on + fresh.lfo2.on + fresh.lfo3.on, 2);
}

TEST(LfoRouting, MachFiveLfoRecord)
{
    ByteArray bytes;
    bytes.SetSize(40);
    const auto putBig = [&bytes](int64_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    const auto floatBits = [](float f) {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        return bits;
    };
    // The record starts at 8 and is big-endian: shape at +4, frequency at +8, delay at +12 and
    // mode at +20, with frequency and delay stored as the bits of a float.
    putBig(8 + 4, 4);
    putBig(8 + 8, floatBits(2.5f));
    putBig(8 + 12, floatBits(0.25f));
    putBig(8 + 20, 3);
    CZantrelStruct zone;
    // LFO numbers count from 1 in this function, unlike in SetSyncedLFORate, so 2 writes lfo2 and
    // lfo1 keeps its default frequency of 5.
    SetupMachFiveLfo(zone, bytes, 8, 2);
    EXPECT_EQ(zone.lfo2.waveform, 11);
    EXPECT_FLOAT_EQ(zone.lfo2.frequency, 2.5f);
    EXPECT_FLOAT_EQ(zone.lfo2.delay, 0.25f);
    EXPECT_EQ(zone.lfo2.retrigger, 1);
    EXPECT_EQ(LfoModeFlag(zone.lfo2), 1);
    EXPECT_FLOAT_EQ(zone.lfo1.frequency, 5.0f);
    // An unknown shape and mode keep what was there; number 3 writes nothing.
    putBig(8 + 4, 9);
    putBig(8 + 20, 7);
    SetupMachFiveLfo(zone, bytes, 8, 1);
    EXPECT_EQ(zone.lfo1.waveform, 1);
    EXPECT_EQ(zone.lfo1.retrigger, 1);
    EXPECT_FLOAT_EQ(zone.lfo1.frequency, 2.5f);
    CZantrelStruct other;
    SetupMachFiveLfo(other, bytes, 8, 3);
    EXPECT_FLOAT_EQ(other.lfo1.frequency, 5.0f);
    EXPECT_FLOAT_EQ(other.lfo2.frequency, 3.0f);
    // A record past the end reads as zeros, never beyond the bytes.
    SetupMachFiveLfo(other, bytes, 30, 1);
    EXPECT_EQ(other.lfo1.waveform, 0);
}

TEST(LfoRouting, MachFiveGain)
{
    EXPECT_FLOAT_EQ(MachFiveGainToDb(1.0f, 0), 0.0f);
    // The result is exactly -6, where 20 * log10(0.5) would give -6.02, so the plain formula
    // cannot replace the function. Mode 1 goes the other way, from -6 to 0.5. A gain of 5 is out
    // of range and gives 0, and a negative gain gives -96.
    EXPECT_FLOAT_EQ(MachFiveGainToDb(0.5f, 0), -6.0f);
    const float between = MachFiveGainToDb(0.75f, 0);
    EXPECT_GT(between, -3.0f);
    EXPECT_LT(between, -2.0f);
    EXPECT_EQ(MachFiveGainToDb(5.0f, 0), 0.0f);
    EXPECT_NEAR(MachFiveGainToDb(3.56f, 0), 11.0f, 1e-3);
    EXPECT_FLOAT_EQ(MachFiveGainToDb(-0.5f, 0), -96.0f);
    EXPECT_FLOAT_EQ(MachFiveGainToDb(-6.0f, 1), 0.5f);
    EXPECT_EQ(MachFiveGainToDb(1.0f, 2), 0.0f);
}

TEST(LfoRouting, RangesByFades)
{
    CZantrelStruct zone;
    zone.sample.lowKey = 10;
    zone.fadeLowKey = 16;
    zone.sample.highKey = 120;
    zone.fadeHighKey = 20;
    zone.sample.lowVelocity = 40;
    zone.fadeLowVelo = 10;
    zone.sample.highVelocity = 100;
    zone.fadeHighVelo = 0;
    // Each fade is added outside its range, and what does not fit in 0 to 127 is cut from the fade
    // too. Low key 10 with fade 16 would reach -6, so it becomes 0 with fade 10; high key 120 with
    // fade 20 becomes 127 with fade 7.
    ExtendRangesByFades(zone);
    EXPECT_EQ(zone.sample.lowKey, 0);
    EXPECT_EQ(zone.fadeLowKey, 10);
    EXPECT_EQ(zone.sample.highKey, 127);
    EXPECT_EQ(zone.fadeHighKey, 7);
    EXPECT_EQ(zone.sample.lowVelocity, 30);
    EXPECT_EQ(zone.fadeLowVelo, 10);
    EXPECT_EQ(zone.sample.highVelocity, 100);
}

TEST(LfoRouting, SimpleModAndMergeRules)
{
    CZantrelStruct zone;
    // An amount of 0 or a source of 0 adds no routing.
    AddSimpleMod(zone, 2, 1, 0);
    AddSimpleMod(zone, 0, 1, 10);
    EXPECT_EQ(zone.modCount, 0);
    AddSimpleMod(zone, 2, 1, 100);
    // The same source and target merge into the first routing, and 100 + 100 is clamped to its
    // limit of 127.
    AddSimpleMod(zone, 2, 1, 100);
    ASSERT_EQ(zone.modCount, 1);
    EXPECT_EQ(zone.mods[0].amount, 127);
    EXPECT_EQ(zone.mods[0].amountMin, -127);
    EXPECT_EQ(zone.mods[0].amountSpan, 255);

    // Velocity to volume on ±127: 127 / 128 × 127 truncated, then clamped.
    CZantrelStruct velocity;
    velocity.velToVolume = 0;
    AddModRouting(velocity, 1, 2, 127);
    EXPECT_EQ(velocity.velToVolume, 126);
    AddModRouting(velocity, 1, 2, 127);
    EXPECT_EQ(velocity.velToVolume, 127);
    // The amount went into the zone's own velocity field, so no routing is stored for it.
    EXPECT_EQ(velocity.modCount, 0);

    // Pitch bend on ±2400: 24 × 2400 / 2401, then clamped at 24 (the target
    // model adds to the lower range and copies it to the upper).
    CZantrelStruct bend;
    bend.bendUp = 0.0f;
    bend.bendDown = 0.0f;
    CMod wheel;
    wheel.source = 4;
    wheel.target = 4;
    wheel.amountMin = -2400;
    wheel.amountSpan = 4801;
    wheel.amount = 2400;
    bend.MergeMod(wheel);
    EXPECT_NEAR(bend.bendUp, 23.99f, 0.001f);
    EXPECT_EQ(bend.bendDown, bend.bendUp);
    bend.MergeMod(wheel);
    EXPECT_FLOAT_EQ(bend.bendUp, 24.0f);

    // Amount 0 with a second amount merges; both 0 is dropped.
    CZantrelStruct via;
    CMod lfo;
    lfo.source = 7;
    lfo.target = 1;
    lfo.amountMin = -127;
    lfo.amountSpan = 255;
    lfo.source2 = 2;
    lfo.amount2Min = -127;
    lfo.amount2Span = 255;
    lfo.amount2 = 5;
    via.MergeMod(lfo);
    EXPECT_EQ(via.modCount, 1);
    lfo.amount2 = 0;
    via.MergeMod(lfo);
    EXPECT_EQ(via.modCount, 1);
    // Another second source stays apart; the same one merges, clamped to
    // the scale of the routing stored first.
    CMod other = lfo;
    other.source2 = 3;
    other.amount = 10;
    via.MergeMod(other);
    EXPECT_EQ(via.modCount, 2);
    CMod wide = lfo;
    wide.amountMin = -1200;
    wide.amountSpan = 2401;
    wide.amount = 1000;
    // The amount 1000 is valid on its own scale of ±1200, but the stored routing has ±127, so the
    // sum ends at 127.
    via.MergeMod(wide);
    EXPECT_EQ(via.modCount, 2);
    EXPECT_EQ(via.mods[0].amount, 127);
}

TEST(LfoRouting, NamedSettings)
{
    CCollection settings;
    settings.Add(u"2.5", u"rate");
    settings.Add(u"2.7", u"depth");
    settings.Add(u"-3.9", u"offset");
    double d = 7.0;
    // A missing name sets the output to 0 rather than leaving the 7 in place, so a caller's
    // default must be applied after the call.
    EXPECT_FALSE(GetSettingDouble(settings, u"missing", d));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(GetSettingDouble(settings, u"rate", d));
    EXPECT_EQ(d, 2.5);
    int32_t i = 9;
    // Whole numbers are cut toward zero, not rounded: 2.7 gives 2 and -3.9 gives -3.
    EXPECT_TRUE(GetSettingInt(settings, u"depth", i));
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(GetSettingInt(settings, u"offset", i));
    EXPECT_EQ(i, -3);
    // Names are matched with their case, so "Rate" does not find "rate".
    EXPECT_FALSE(GetSettingInt(settings, u"Rate", i));
    EXPECT_EQ(i, 0);
    float f = 1.0f;
    EXPECT_TRUE(GetSettingFloat(settings, u"depth", f));
    EXPECT_FLOAT_EQ(f, 2.7f);
}

} // namespace
} // namespace morvex

/*
 * Checks values that hold either a plain number or a length in beats tied to the tempo. While
 * synchronised, times turn into milliseconds and rates into hertz, with rounding to whole beats
 * and clamping to the owner's bounds; otherwise the number passes through. The same length also
 * maps to a control position between 0 and 1, to note value codes and to two stored forms. Whether
 * a value is synchronised is not stored as such but read from the length, so the tests look at
 * both together.
 */
#include "engine/serialisation/blocks/note_value.h"

#include "engine/serialisation/blocks/tests/blocks_test_support.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using blocktest::Buffer;
using blocktest::Reader;

// Synchronised, as the conversions would otherwise return their input. The default bounds are wide
// enough not to clamp the results tested here.
BNoteValueTime syncedTime(float minimum = 0.0f, float maximum = 100000.0f)
{
    BNoteValueTime value(minimum, maximum);
    value.synced = true;
    return value;
}

BNoteValueFreq syncedFreq(float minimum, float maximum)
{
    BNoteValueFreq value(minimum, maximum);
    value.synced = true;
    return value;
}

TEST(NoteValue, TimeAndRateFollowTheTempo)
{
    // One beat lasts 60000 / tempo milliseconds: 500 at tempo 120, 1000 at 60. In whole units a
    // length of 0.4 is raised to one beat, giving 500.
    const BNoteValueTime time = syncedTime();
    EXPECT_FLOAT_EQ(time.toPhysical(0.4f, 120.0f), 500.0f); // whole units: one unit
    EXPECT_FLOAT_EQ(time.toPhysical(0.4f, 0.0f), 500.0f);   // tempo 0 counts as 120
    EXPECT_FLOAT_EQ(time.toPhysical(3.0f, 60.0f), 3000.0f);
    EXPECT_FLOAT_EQ(time.fromPhysical(1400.0f, 120.0f), 3.0f); // 2.8 rounds to 3
    EXPECT_FLOAT_EQ(time.fromPhysical(100.0f, 120.0f), 1.0f);  // at least one unit

    BNoteValueTime fractional = syncedTime();
    // Without whole units nothing is rounded or raised to one: 0.4 * 500 = 200, and 100 / 500 =
    // 0.2.
    fractional.wholeUnits = false;
    EXPECT_FLOAT_EQ(fractional.toPhysical(0.4f, 120.0f), 200.0f);
    EXPECT_FLOAT_EQ(fractional.fromPhysical(100.0f, 120.0f), 0.2f);

    // A rate is the reciprocal of the time: one beat at tempo 120 is 2 Hz, and 0.5 Hz is 2 / 0.5 =
    // 4 beats.
    const BNoteValueFreq rate = syncedFreq(0.0105f, 213.1f);
    EXPECT_FLOAT_EQ(rate.toPhysical(1.0f, 120.0f), 2.0f);
    EXPECT_FLOAT_EQ(rate.fromPhysical(0.5f, 120.0f), 4.0f);
    EXPECT_FLOAT_EQ(rate.fromPhysical(0.7f, 120.0f), 3.0f); // 2.857 + 0.5, truncated
    // A rate of 0 divides by zero and gives infinity, so callers must expect a result that is not
    // finite.
    EXPECT_EQ(rate.fromPhysical(0.0f, 120.0f), std::numeric_limits<float>::infinity());
    // Clamped to the owner's bounds.
    EXPECT_FLOAT_EQ(syncedFreq(0.0f, 1.5f).toPhysical(1.0f, 120.0f), 1.5f);
    // Four beats are 2000 ms, cut to the maximum of 300. Below, one beat at tempo 240 is 250 ms,
    // raised to the minimum of 750.
    EXPECT_FLOAT_EQ(syncedTime(0.0f, 300.0f).toPhysical(4.0f, 120.0f), 300.0f);
    BNoteValueTime slow = syncedTime(750.0f, 1000.0f);
    EXPECT_FLOAT_EQ(slow.toPhysical(1.0f, 240.0f), 750.0f);
}

TEST(NoteValue, WithoutSyncEveryConversionHandsItsInputBack)
{
    const BNoteValueTime time(0.0f, 10.0f);
    const BNoteValueFreq rate(0.0f, 10.0f);
    EXPECT_EQ(time.toPhysical(1234.5f, 120.0f), 1234.5f); // not clamped either
    EXPECT_EQ(time.fromPhysical(0.3f, 120.0f), 0.3f);
    EXPECT_EQ(rate.toPhysical(77.0f, 90.0f), 77.0f);
    EXPECT_EQ(rate.fromPhysical(77.0f, 90.0f), 77.0f);
}

TEST(NoteValue, PositionMapping)
{
    const BNoteValueTime time(0, 1);
    const BNoteValueFreq rate(0, 1);
    const BNoteValueSpeed speed(0, 1);
    // Units 1 to 12 spread over 0 to 1. Time rises, (unit - 1) / 11, so 0.5 is unit 1 + 5.5 = 6.5,
    // unrounded. Rate and speed run the other way, so their unit 1 sits at 1.
    EXPECT_EQ(time.unitIndexToNormal(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(time.unitIndexToNormal(12.0f), 1.0f);
    EXPECT_FLOAT_EQ(rate.unitIndexToNormal(1.0f), 1.0f);
    EXPECT_EQ(rate.unitIndexToNormal(12.0f), 0.0f);
    EXPECT_FLOAT_EQ(time.normalToUnitIndex(0.5f), 6.5f);
    EXPECT_FLOAT_EQ(rate.normalToUnitIndex(0.0f), 12.0f);
    EXPECT_FLOAT_EQ(speed.normalToUnitIndex(0.0f), 12.0f);
    EXPECT_FLOAT_EQ(speed.unitIndexToNormal(1.0f), 1.0f);
    // The base kind has no unit.
    const BNoteValue plain;
    // The base kind answers 0 even when not synchronised, unlike time and rate, which return the
    // input.
    EXPECT_EQ(plain.toPhysical(3.0f, 120.0f), 0.0f);
    EXPECT_EQ(plain.normalToUnitIndex(0.5f), 0.0f);
}

TEST(NoteValue, StoredFormsAndTheirBytes)
{
    BNoteValueTime on = syncedTime();
    on.length = 0.25f;
    on.second = 2.0f;
    on.third = 3.0f;
    on.mode = 7; // written through the boolean writer
    BNoteValueTime off(0, 1);
    off.length = 0.5f;
    Buffer out;
    SER::writeNoteValue(out, on);
    // Taken between the two writes, so it measures the first value alone: three floats and one
    // mode byte, 13 bytes.
    const size_t fullSize = out.bytes().size();
    SER::writeNoteValue(out, off);
    EXPECT_EQ(fullSize, 13u);
    const std::vector<std::string> expected = blocktest::pythonBytesEach({
        "struct.pack('<fffB', 0.25, 2.0, 3.0, 1) + struct.pack('<fffB', -1.0, 0.0, 1.0, 0)",
        "struct.pack('<ff', 1e-9, 0.125)",
    });
    EXPECT_EQ(out.bytes(), expected[0]);

    BNoteValueTime back(0, 1);
    BNoteValueTime backOff(0, 1);
    Reader in(out.bytes());
    SER::readNoteValue(in, back);
    SER::readNoteValue(in, backOff);
    // A positive stored length reads as synchronised, and the -1 written for the other value as
    // not.
    EXPECT_TRUE(back.synced);
    EXPECT_EQ(back.length, 0.25f);
    EXPECT_EQ(back.mode, 1);
    EXPECT_EQ(back.third, 3.0f);
    EXPECT_FALSE(backOff.synced);
    EXPECT_EQ(backOff.length, -1.0f); // the off value's length is lost

    // The short form: four bytes; mode 1, both editor values kept; exactly
    // 1e-9 is not synchronised.
    Reader shortForm(expected[1]);
    BNoteValueFreq kept(0, 1);
    // Values unlike the defaults, to show that the short form leaves them alone.
    kept.second = 5.0f;
    kept.third = 6.0f;
    SER::readNoteValue(shortForm, kept, true);
    EXPECT_EQ(shortForm.position(), 4);
    EXPECT_FALSE(kept.synced);
    EXPECT_EQ(kept.mode, 1);
    EXPECT_EQ(kept.second, 5.0f);
    EXPECT_EQ(kept.third, 6.0f);
    // Continues in the same stream at byte 4, where 0.125 lies above the 1e-9 limit.
    SER::readNoteValue(shortForm, kept, true);
    EXPECT_TRUE(kept.synced);
    EXPECT_EQ(kept.length, 0.125f);
}

TEST(NoteValue, ResetKeepsBoundsAndCopiesTakeThem)
{
    BNoteValueFreq value(0.5f, 9.0f);
    value.synced = true;
    value.length = 3.0f;
    value.wholeUnits = false;
    value.fraction = true;
    // Reset leaves the mode as it is, while the length and the flags return to their defaults.
    value.mode = 1;
    BNoteValueFreq copy(0.0f, 1.0f);
    copy = value;
    EXPECT_EQ(copy.minimum, 0.5f);
    EXPECT_EQ(copy.maximum, 9.0f);
    EXPECT_EQ(copy.length, 3.0f);
    value.reset();
    EXPECT_FALSE(value.synced);
    EXPECT_EQ(value.length, 1.0f);
    EXPECT_TRUE(value.wholeUnits);
    EXPECT_FALSE(value.fraction);
    EXPECT_EQ(value.mode, 1);
    EXPECT_EQ(value.minimum, 0.5f);
    EXPECT_EQ(value.maximum, 9.0f);
}

TEST(NoteValue, NoteValueCodesSetSyncedLengths)
{
    // Lengths count quarter notes: code 6 is a whole-note triplet, 4 * 2 / 3 = 8 / 3, and code 11
    // a dotted quarter, 1.5.
    const struct {
        int32_t code;
        float quarters;
    } cases[] = {{1, 64.0f}, {6, 8.0f / 3.0f}, {9, 1.0f}, {11, 1.5f}, {14, 0.75f}, {20, 1.0f / 24.0f}, {21, 1.0f / 64.0f}};
    for (const auto& c : cases) {
        BNoteValue value;
        // Starts as false so that the last check can see code 21 turning it on while the other
        // codes tested leave it off.
        value.wholeUnits = false;
        value.setNoteValue(c.code);
        EXPECT_TRUE(value.synced) << c.code;
        EXPECT_FLOAT_EQ(value.length, c.quarters) << c.code;
        EXPECT_EQ(value.noteIndex(), c.code) << "one code table both ways";
        EXPECT_EQ(value.wholeUnits, c.code == 21) << c.code;
    }
    // Any other code: not synced, the length kept.
    for (int32_t code : {0, 22, -1}) {
        BNoteValue value;
        // Starts as synchronised, so that the code is seen to switch it off.
        value.synced = true;
        value.length = 0.5f;
        value.setNoteValue(code);
        EXPECT_FALSE(value.synced) << code;
        EXPECT_EQ(value.length, 0.5f) << code;
    }
}

} // namespace

#pragma once
// BNoteValue: a time, rate or frequency that can follow the song tempo.
//
// With sync off the parameter's own (free) value is used and every
// conversion hands its input back unchanged. With sync on the value is a
// count of note units: one unit lasts `length` beats, that is
// length * 60 / tempo seconds, with a tempo below 0.1 taken as 120 beats per
// minute. The kinds differ in what they convert to: BNoteValueTime gives
// milliseconds, BNoteValueFreq and BNoteValueSpeed a rate in Hz. The bounds
// of the converted value are set once by the block that holds the note value
// and survive resets and copies.
//
// The position mapping turns a note-unit index (1 to 12, the entries of the
// editor's note menu) into a knob position 0..1 and back.
//
// Stored as the note-value record (value_helpers.h): the full form of the
// current versions, the short form of older ones.
//
// Threads: a plain value, used by whoever holds the block.

#include "engine/serialisation/value_helpers.h"

#include <cstdint>

class BNoteValue {
public:
    BNoteValue() = default;
    BNoteValue(const BNoteValue&) = default;
    BNoteValue& operator=(const BNoteValue&) = default;
    virtual ~BNoteValue() = default;

    // The physical value of `count` note units at `tempo` (beats per
    // minute). The base class has no unit and answers 0.
    virtual float toPhysical(float count, float tempo) const;
    // The count of note units that gives `value` at `tempo`; 0 in the base.
    virtual float fromPhysical(float value, float tempo) const;
    // Note-unit index (1..12) to position (0..1), and back; 0 in the base.
    virtual float unitIndexToNormal(float index) const;
    virtual float normalToUnitIndex(float normal) const;

    // The code of the note length, 1..21 in the order 64, 32, 16, 8, 4, 8/3,
    // 2, 4/3, 1, 2/3, 1.5, 1/2, 1/3, 3/4, 1/4, 1/6, 1/8, 1/12, 1/16, 1/24 and
    // 1/64 beats (matched within 1e-6); 9 for any other length; 0 when sync
    // is off.
    int32_t noteIndex() const noexcept;
    // The same code under the name the engine's queries use.
    int32_t lengthCode() const noexcept { return noteIndex(); }
    // The note length in beats when synced, else 1.
    float lengthOrOne() const noexcept { return synced ? length : 1.0f; }

    // Switches to note index `index` (0 free, 1..21 the note lengths of
    // noteIndex; others change nothing). Each mode keeps its own last value:
    // the free value in `second`, the note count in `third`. `*value` is the
    // parameter's stored value: it is kept for the mode being left and
    // replaced by the value kept for the new one. A pending raw value (mode
    // byte set) is first clamped to 1..12 when synced, and the mark
    // cleared. Nothing when `index` is the current one.
    void setNoteIndex(int32_t index, float* value) noexcept;

    // Sets the value from a note-value code: codes 1..21 (the lengths of
    // noteIndex) switch sync on with that length; code 21 (1/64) also sets
    // wholeUnits. Any other code switches sync off and keeps the length.
    void setNoteValue(int32_t code) noexcept;

    // Sync off, one beat per unit, whole units on, fraction off. The mode
    // byte, the two editor values and the bounds stay.
    void reset();

    // The record as stored: -1.0 in place of the length when sync is off.
    SER::NoteValueRecord record() const;
    // Takes a record read from a file: sync from its value (above 1e-9),
    // the length, both editor values and the mode as stored.
    void assign(const SER::NoteValueRecord& record);

    bool synced = false;
    // Beats per note unit; holds -1.0 after reading a value that was off.
    float length = 1.0f;
    // Stored and restored unchanged; the modulation engine gives it meaning.
    uint8_t mode = 0;
    // Two values the editor keeps with the setting; not used here.
    float second = 0.0f;
    float third = 1.0f;
    // Counts of 1 or less count as one whole unit; conversions back round
    // to a whole count of at least 1.
    bool wholeUnits = true;
    // For the speed kind: results are not rounded to whole units.
    bool fraction = false;

protected:
    // Seconds per note unit at the tempo (120 below 0.1 beats per minute).
    float secondsPerUnit(float tempo) const;
    // The count a conversion works with: 1 for whole units and count <= 1.
    float effectiveCount(float count) const;
};

// A note value whose converted value is clamped to [minimum, maximum].
class BNoteValueSpecialized : public BNoteValue {
public:
    BNoteValueSpecialized(float minimum, float maximum) : minimum(minimum), maximum(maximum) {}

    float minimum;
    float maximum;

protected:
    float clamp(float value) const;
};

// Milliseconds.
class BNoteValueTime : public BNoteValueSpecialized {
public:
    BNoteValueTime(float minimum, float maximum) : BNoteValueSpecialized(minimum, maximum) {}

    // ms = secondsPerUnit * count * 1000, clamped to the bounds.
    float toPhysical(float count, float tempo) const override;
    // count = ms / (secondsPerUnit * 1000); whole units: nearest integer, at least 1.
    float fromPhysical(float ms, float tempo) const override;
    // (index - 1) / 11 and 11 * position + 1.
    float unitIndexToNormal(float index) const override;
    float normalToUnitIndex(float normal) const override;
};

// Hz: one period per `count` note units.
class BNoteValueFreq : public BNoteValueSpecialized {
public:
    BNoteValueFreq(float minimum, float maximum) : BNoteValueSpecialized(minimum, maximum) {}

    // Hz = 1 / (secondsPerUnit * count), clamped to the bounds.
    float toPhysical(float count, float tempo) const override;
    // count = 1 / Hz / secondsPerUnit; whole units: truncated after adding
    // 0.5, at least 1.
    float fromPhysical(float hz, float tempo) const override;
    // (12 - index) / 11 and 12 - 11 * position.
    float unitIndexToNormal(float index) const override;
    float normalToUnitIndex(float normal) const override;
};

// The playback speed of the time-stretching source modes; the position
// mapping is that of the frequency kind.
class BNoteValueSpeed : public BNoteValueSpecialized {
public:
    BNoteValueSpeed(float minimum, float maximum) : BNoteValueSpecialized(minimum, maximum) {}

    // The speed for a count of `value` note units over a speed base `rate`
    // (the length in milliseconds the tempo relation is measured against):
    // 0 for a rate below 1e-9; `value` unchanged with sync off; else
    // 0.001 / (length * 60 / tempo) * (rate / count) with the stored tempo
    // (below 0.1 taken as 120), the count being `value`, or 1 for a value of
    // 1 or less while whole units are on. Not bounded.
    float toPhysical(float value, float rate) const override;
    // The value as given: a free speed is stored as it is, and a synced
    // speed is written as a note count (the count path of the parameter
    // write), so there is nothing to convert back.
    float fromPhysical(float value, float tempo) const override;
    float unitIndexToNormal(float index) const override;
    float normalToUnitIndex(float normal) const override;

    // The song tempo in beats per minute, stored by the render path before
    // it converts; not part of the stored record.
    float tempo = 0.0f;
};

namespace SER {

// A note value inside a block: the full form, or the short form of older
// versions (which sets the mode to 1 and keeps both editor values).
void readNoteValue(QV::GP::Stream& stream, BNoteValue& value, bool shortForm = false);
void writeNoteValue(QV::GP::Stream& stream, const BNoteValue& value);

} // namespace SER

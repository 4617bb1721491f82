#pragma once
// A tempo-synced time, rate or frequency in the key/value text patches: the
// text gives only the count of note units v. Sync is on exactly when
// v > 1e-9, and the mode byte 1 marks the count as a raw value that the
// editor clamps to its note menu on its next switch. The record's other
// members keep their values.
//
// Threads: pure; the loading thread.

#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/blocks/note_value.h"

namespace SER {

inline void setTextNoteValue(BNoteValue& out, float value) noexcept
{
    out.length = value;
    out.synced = value > 1e-9f;
    out.mode = 1;
}

// On a match: the value read into `out` as above, the entry consumed.
inline bool readTextNoteValue(TextKeyReader& reader, const char* key, BNoteValue& out) noexcept
{
    float value = 0.0f;
    if (!reader.readReal(key, value))
        return false;
    setTextNoteValue(out, value);
    return true;
}

// The rate an internal modulator's own list gives (older blocks kept it
// there before it moved into the typed part): the note value preset to 1.0
// and off, so that an absent key leaves an unsynchronised rate.
struct TextModulatorRate {
    BNoteValue noteValue;
    float frequency = 0.0f;
    float pulseWidth = 0.0f;

    TextModulatorRate() noexcept
    {
        noteValue.length = 1.0f;
        noteValue.synced = false;
        noteValue.mode = 0;
    }

    // Rate and note value into the typed part's members.
    void applyTo(float& frequencyOut, BNoteValue& noteValueOut) const noexcept
    {
        frequencyOut = frequency;
        noteValueOut.synced = noteValue.synced;
        noteValueOut.length = noteValue.length;
        noteValueOut.mode = noteValue.mode;
        noteValueOut.second = 0.0f;
        noteValueOut.third = 1.0f;
        noteValueOut.wholeUnits = true;
    }
};

// A note value preset before a read: value 1.0, off, rounding on.
inline void presetTextNoteValue(BNoteValue& out) noexcept
{
    out.length = 1.0f;
    out.synced = false;
    out.wholeUnits = true;
}

} // namespace SER

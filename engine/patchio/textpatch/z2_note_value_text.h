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

} // namespace SER

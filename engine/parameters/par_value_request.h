#pragma once
// BParValueRequest: a conversion of one parameter value by tag, between the
// physical value the engine stores, the normalised value a control moves
// and the display text, through the tag's descriptor (par_descriptor.h) and,
// for tempo-synced times and rates, the parameter's note-value companion.
// The parameter getter, the value display and the setter fill one and
// convert through it.
//
// A companion "holds a note count" when it is synced and its raw-value flag
// (the note value's mode byte) is clear: the value is then a count of note
// units 1..12 and goes through the companion's position mapping, not through
// the descriptor. With the raw-value flag set, or not synced, the companion
// converts between the count and the physical value at the request's tempo.
//
// Threads: any. convert's texts live in a buffer of the calling thread, valid
// until that thread's next kind-3 conversion; a kind-3 conversion allocates
// nothing. The kind-3 text conversion back (toPhysical) parses and therefore
// runs off the audio thread.

#include "engine/parameters/par_descriptor.h"

#include <cstdint>

class BNoteValue;

// The 8-byte answer of a conversion or a read by tag: a float, a pointer to
// a NUL-terminated text, a bool in the first byte, or a raw 32-bit integer,
// as the request's kind says.
class BParValue {
public:
    BParValue() noexcept : raw_(0) {}
    static BParValue ofFloat(float v) noexcept;
    static BParValue ofText(const char* text) noexcept;
    static BParValue ofBool(bool b) noexcept;
    static BParValue ofInt(int32_t v) noexcept;
    // An object pointer (the script controls' attached objects).
    static BParValue ofPointer(const void* object) noexcept;

    float asFloat() const noexcept;
    const char* asText() const noexcept;
    bool asBool() const noexcept;
    int32_t asInt() const noexcept;
    const void* asPointer() const noexcept;

private:
    uint64_t raw_;
};

static_assert(sizeof(BParValue) == 8);

struct BParValueRequest {
    enum Kind : int32_t {
        kPhysical = 1,
        kNormalised = 2, // a bipolar tag's normalised value is -1..1
        kText = 3,
        kAvailability = 4, // reading only
    };

    BParTag tag = 0;
    int32_t kind = kPhysical;
    // Beats per minute, the engine's current tempo; used only with a synced
    // companion.
    float tempo = 120.0f;
    // Copied from the tag's record (0 for tags above 363), for callers that
    // turn kind-2 results into control positions by (n + 1) / 2.
    uint8_t bipolar = 0;

    // A request for a tag, with its bipolar flag taken from the table.
    static BParValueRequest forTag(BParTag tag, int32_t kind, float tempo) noexcept;

    // The physical value x as the kind asks: 1 x; 2 the normalised value
    // (through a companion that holds a count: its position, clamped to
    // 0..1, NaN to 0); 3 the display text ("%.1f" of a synced companion's
    // count when its raw-value flag is set, "   %.0f" when clear, else the
    // formatter's); 4 true; any other kind 0. A tag without conversions
    // answers 0 for kinds 2 and an empty text for kind 3.
    BParValue convert(float x, const BNoteValue* companion) const noexcept;
    // The getter's final step: convert, except that kind 2 of a bipolar tag
    // answers a control position 0..1, (n + 1) / 2 of the normalised value
    // n, unless the companion holds a note count (its position is already
    // 0..1).
    BParValue answer(float x, const BNoteValue* companion) const noexcept;

    // The inverse: the physical value of a value given as the kind says.
    // `value` points to a float (kinds 1 and 2: the normalised value n) or
    // to a NUL-terminated text (kind 3); null gives 0. Kind 2 applies the
    // descriptor's toPhysical; kind 3 parses and clamps to the parameter's
    // range (NaN to its lower end). With a companion that holds a count,
    // kind 2 maps the position to a count and kind 3 reads a count (x 100
    // for tag 4), each rounded and limited to 1..12; otherwise the
    // physical value passes through the companion's conversion at the
    // request's tempo. Any other kind 0.
    float toPhysical(const void* value, const BNoteValue* companion) const;
    // As toPhysical, for a value given as a control position: for kind 2 on
    // a bipolar tag (and a companion that holds no count) the position p
    // becomes 2p - 1 first. The setter's conversion.
    float inputToPhysical(const void* value, const BNoteValue* companion) const;

private:
    float mapToPhysical(const void* value, const BNoteValue* companion, bool fromPosition) const;
};

/*
 * Packs parameter values into an untyped 8-byte answer and converts them between stored value,
 * normalised value and text. Outgoing values pass through the note-value companion first and the
 * tag's descriptor second; incoming values take the reverse path. A companion that holds a count
 * bypasses the descriptor's mappers. The answer does not record its type, so the reader must pick
 * the accessor that fits the request's kind.
 */
#include "engine/parameters/par_value_request.h"

#include "engine/serialisation/blocks/note_value.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// BParValue

BParValue BParValue::ofFloat(float v) noexcept
{
    BParValue r;
    // Copying bytes avoids type punning through a pointer cast. The constructor has already zeroed
    // raw_, so the bytes not written stay 0.
    std::memcpy(&r.raw_, &v, sizeof v);
    return r;
}

BParValue BParValue::ofText(const char* text) noexcept
{
    BParValue r;
    // Stores the pointer, not the characters, so the text must outlive every reader of the answer.
    std::memcpy(&r.raw_, &text, sizeof text);
    return r;
}

BParValue BParValue::ofBool(bool b) noexcept
{
    BParValue r;
    const uint8_t byte = b ? 1 : 0;
    // Writes only the first byte in memory, the one asBool reads.
    std::memcpy(&r.raw_, &byte, 1);
    return r;
}

BParValue BParValue::ofInt(int32_t v) noexcept
{
    BParValue r;
    std::memcpy(&r.raw_, &v, sizeof v);
    return r;
}

BParValue BParValue::ofPointer(const void* object) noexcept
{
    BParValue r;
    std::memcpy(&r.raw_, &object, sizeof object);
    return r;
}

float BParValue::asFloat() const noexcept
{
    float v;
    std::memcpy(&v, &raw_, sizeof v);
    return v;
}

const char* BParValue::asText() const noexcept
{
    const char* text;
    std::memcpy(&text, &raw_, sizeof text);
    return text;
}

const void* BParValue::asPointer() const noexcept
{
    const void* object;
    std::memcpy(&object, &raw_, sizeof object);
    return object;
}

bool BParValue::asBool() const noexcept
{
    uint8_t byte;
    std::memcpy(&byte, &raw_, 1);
    return byte != 0;
}

int32_t BParValue::asInt() const noexcept
{
    int32_t v;
    std::memcpy(&v, &raw_, sizeof v);
    return v;
}

// ---------------------------------------------------------------------------
// BParValueRequest

namespace {

// Synced with the raw-value flag clear: the value is a count of note units.
bool holdsCount(const BNoteValue* companion) noexcept { return companion && companion->synced && companion->mode == 0; }

// The typed value's range: toPhysical at the ends of the normalised range.
float clampToRange(const BParDescriptor& d, float v) noexcept
{
    // A mapper may fall as n rises, as physCompRatio does from 1 to 0.04, so the two ends are
    // sorted before use.
    const float a = d.toPhysical(1.0f);
    const float b = d.toPhysical(d.bipolar ? -1.0f : 0.0f);
    const float lower = a < b ? a : b;
    const float upper = a < b ? b : a;
    // The negated test also catches NaN, which a plain v < lower would let through.
    if (!(v >= lower))
        return lower;
    return v > upper ? upper : v;
}

// A note count as the companion keeps it: whole, 1..12 (NaN: 1).
float countInRange(float count) noexcept
{
    // Rounds before limiting, so 0.6 becomes 1 and 12.4 becomes 12. Halves round away from zero:
    // 2.5 becomes 3.
    const float c = std::round(count);
    if (!(c >= 1.0f))
        return 1.0f;
    return c > 12.0f ? 12.0f : c;
}

} // namespace

BParValueRequest BParValueRequest::forTag(BParTag tag, int32_t kind, float tempo) noexcept
{
    BParValueRequest r;
    r.tag = tag;
    r.kind = kind;
    r.tempo = tempo;
    // The range test guards the table index. A tag outside the table is still stored, with the
    // flag left at 0.
    r.bipolar = tag >= 0 && tag < kParDescriptorCount ? BParDescriptorTable[static_cast<std::size_t>(tag)].bipolar : 0;
    return r;
}

BParValue BParValueRequest::convert(float x, const BNoteValue* companion) const noexcept
{
    switch (kind) {
    case kPhysical: return BParValue::ofFloat(x);
    case kNormalised: {
        // Tested before the descriptor lookup, so a count converts even for a tag without a
        // descriptor.
        if (holdsCount(companion)) {
            const float n = companion->unitIndexToNormal(x);
            return BParValue::ofFloat(n > 1.0f ? 1.0f : (n >= 0.0f ? n : 0.0f));
        }
        const BParDescriptor* d = describedParameter(tag);
        if (!d)
            return BParValue::ofFloat(0.0f);
        // Here the companion is unsynced or has its raw-value flag set, so x is first brought to
        // the physical unit that toNormalised expects.
        const float y = companion ? companion->toPhysical(x, tempo) : x;
        return BParValue::ofFloat(d->toNormalised(y));
    }
    case kText: {
        // One buffer per thread: the GUI, the audio thread and script threads
        // each keep their text until their own next conversion.
        thread_local char text[kParTextSize];
        const BParDescriptor* d = describedParameter(tag);
        // Takes precedence over the formatter, so a synced value shows as a count: 3 prints as "
        // 3", or as "3.0" with the raw-value flag set.
        if (companion && companion->synced)
            std::snprintf(text, sizeof text, companion->mode != 0 ? "%.1f" : "   %.0f", static_cast<double>(x));
        else if (d)
            d->formatter(x, text);
        else
            text[0] = '\0';
        return BParValue::ofText(text);
    }
    case kAvailability: return BParValue::ofBool(true);
    // All bits zero, which reads as 0, false or a null pointer.
    default: return BParValue();
    }
}

BParValue BParValueRequest::answer(float x, const BNoteValue* companion) const noexcept
{
    const BParValue converted = convert(x, companion);
    // Uses the request's own bipolar field, which forTag fills; a request built by hand must set
    // it. A normalised 0.5 then answers as position 0.75.
    if (kind != kNormalised || bipolar == 0 || holdsCount(companion))
        return converted;
    return BParValue::ofFloat((converted.asFloat() + 1.0f) * 0.5f);
}

float BParValueRequest::toPhysical(const void* value, const BNoteValue* companion) const
{
    return mapToPhysical(value, companion, false);
}

float BParValueRequest::inputToPhysical(const void* value, const BNoteValue* companion) const
{
    // Reverses answer, where toPhysical reverses convert: position 0.75 on a bipolar tag becomes
    // 0.5 before the descriptor maps it.
    return mapToPhysical(value, companion, true);
}

float BParValueRequest::mapToPhysical(const void* value, const BNoteValue* companion, bool fromPosition) const
{
    if (!value)
        return 0.0f;
    const bool counted = holdsCount(companion);
    const BParDescriptor* d = describedParameter(tag);
    float y;
    switch (kind) {
    case kPhysical:
        y = *static_cast<const float*>(value);
        // A count given as the stored value passes unchanged, without rounding or the 1..12 limit.
        if (counted)
            return y;
        break;
    case kNormalised: {
        float x = *static_cast<const float*>(value);
        // Must come before the bipolar step below, because a count's position already runs 0..1.
        if (counted)
            return countInRange(companion->normalToUnitIndex(x));
        if (!d)
            return 0.0f;
        if (fromPosition && d->bipolar)
            x = 2.0f * x - 1.0f;
        y = d->toPhysical(x);
        break;
    }
    case kText: {
        if (!d)
            return 0.0f;
        const float parsed = d->parser(static_cast<const char*>(value));
        // For tag 4, a typed 3 parses as 0.03 and is scaled back to 3; the rounding then removes
        // any float residue.
        if (counted) {
            // The stretch speed's parser reads percent; its count was typed
            // as a plain number.
            return countInRange(tag == 4 ? parsed * 100.0f : parsed);
        }
        // Clamps while the value is still in physical units, before the companion turns it into
        // what is stored.
        y = clampToRange(*d, parsed);
        break;
    }
    default: return 0.0f;
    }
    // Last step for values that are not counts: the companion converts the physical value to its
    // stored form at the request's tempo.
    return companion ? companion->fromPhysical(y, tempo) : y;
}

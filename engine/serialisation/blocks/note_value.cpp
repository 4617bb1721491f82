#include "engine/serialisation/blocks/note_value.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// 1/11 as the position mapping has always computed it.
constexpr float kOneEleventh = 0.09090909f;

// Rates and speeds run the other way: index 12 sits at position 0.
float fallingIndexToNormal(float index) { return (12.0f - index) * kOneEleventh; }
float normalToFallingIndex(float normal) { return 12.0f - 11.0f * normal; }

} // namespace

float BNoteValue::toPhysical(float, float) const { return 0.0f; }
float BNoteValue::fromPhysical(float, float) const { return 0.0f; }
float BNoteValue::unitIndexToNormal(float) const { return 0.0f; }
float BNoteValue::normalToUnitIndex(float) const { return 0.0f; }

namespace {

constexpr float kNoteLengths[] = {64.0f,       32.0f,       16.0f,        8.0f,         4.0f,      2.6666667f,
                                  2.0f,        1.3333334f,  1.0f,         0.6666667f,   1.5f,      0.5f,
                                  0.33333334f, 0.75f,       0.25f,        0.16666667f,  0.125f,    0.083333336f,
                                  0.0625f,     0.041666668f, 0.015625f};

} // namespace

int32_t BNoteValue::noteIndex() const noexcept
{
    if (!synced)
        return 0;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kNoteLengths)); ++i) {
        if (std::fabs(length - kNoteLengths[i]) <= 0.000001f)
            return i + 1;
    }
    return 9;
}

void BNoteValue::setNoteIndex(int32_t index, float* value) noexcept
{
    if (index < 0 || index > static_cast<int32_t>(std::size(kNoteLengths)) || index == noteIndex() || !value)
        return;
    if (mode != 0) {
        if (synced)
            *value = std::clamp(*value, 1.0f, 12.0f);
        mode = 0;
    }
    (synced ? third : second) = *value;
    synced = index != 0;
    if (synced)
        length = kNoteLengths[index - 1];
    *value = synced ? third : second;
}

void BNoteValue::setNoteValue(int32_t code) noexcept
{
    constexpr int32_t kSixtyFourth = 21;
    if (code < 1 || code > static_cast<int32_t>(std::size(kNoteLengths))) {
        synced = false;
        return;
    }
    synced = true;
    length = kNoteLengths[code - 1];
    if (code == kSixtyFourth)
        wholeUnits = true;
}

void BNoteValue::reset()
{
    synced = false;
    length = 1.0f;
    wholeUnits = true;
    fraction = false;
}

SER::NoteValueRecord BNoteValue::record() const
{
    SER::NoteValueRecord r;
    r.value = synced ? length : -1.0f;
    r.second = second;
    r.third = third;
    r.mode = mode;
    return r;
}

void BNoteValue::assign(const SER::NoteValueRecord& record)
{
    synced = record.synchronised();
    length = record.value;
    second = record.second;
    third = record.third;
    mode = record.mode;
}

float BNoteValue::secondsPerUnit(float tempo) const
{
    const float beatsPerMinute = tempo < 0.1f ? 120.0f : tempo;
    return length * 60.0f / beatsPerMinute;
}

float BNoteValue::effectiveCount(float count) const { return wholeUnits && count <= 1.0f ? 1.0f : count; }

float BNoteValueSpecialized::clamp(float value) const { return std::min(std::max(value, minimum), maximum); }

float BNoteValueTime::toPhysical(float count, float tempo) const
{
    if (!synced)
        return count;
    return clamp(secondsPerUnit(tempo) * effectiveCount(count) * 1000.0f);
}

float BNoteValueTime::fromPhysical(float ms, float tempo) const
{
    if (!synced)
        return ms;
    const float count = 0.001f / secondsPerUnit(tempo) * ms;
    return wholeUnits ? std::max(1.0f, std::round(count)) : count;
}

float BNoteValueTime::unitIndexToNormal(float index) const { return (index - 1.0f) * kOneEleventh; }
float BNoteValueTime::normalToUnitIndex(float normal) const { return 11.0f * normal + 1.0f; }

float BNoteValueFreq::toPhysical(float count, float tempo) const
{
    if (!synced)
        return count;
    return clamp(1.0f / (secondsPerUnit(tempo) * effectiveCount(count)));
}

float BNoteValueFreq::fromPhysical(float hz, float tempo) const
{
    if (!synced)
        return hz;
    const float count = 1.0f / hz / secondsPerUnit(tempo);
    // Decided in float: a count too large for an integer (a rate of 0) stays
    // as it is instead of being converted.
    return wholeUnits ? std::max(1.0f, std::trunc(count + 0.5f)) : count;
}

float BNoteValueFreq::unitIndexToNormal(float index) const { return fallingIndexToNormal(index); }
float BNoteValueFreq::normalToUnitIndex(float normal) const { return normalToFallingIndex(normal); }

float BNoteValueSpeed::toPhysical(float value, float rate) const
{
    if (rate < 0.000000001f)
        return 0.0f;
    if (!synced)
        return value;
    // The sample lasts `value` note units: with whole units a count of 1 or
    // less counts as 1. The speed itself stays as the tempo gives it, so that
    // a loop follows the tempo instead of jumping between whole speeds.
    return 0.001f / secondsPerUnit(tempo) * (rate / effectiveCount(value));
}
float BNoteValueSpeed::fromPhysical(float value, float /*tempo*/) const { return value; }
float BNoteValueSpeed::unitIndexToNormal(float index) const { return fallingIndexToNormal(index); }
float BNoteValueSpeed::normalToUnitIndex(float normal) const { return normalToFallingIndex(normal); }

namespace SER {

void readNoteValue(QV::GP::Stream& stream, BNoteValue& value, bool shortForm)
{
    NoteValueRecord record = value.record();
    // The record's value is taken from the file either way; the member's
    // current length only seeds the fields the short form does not carry.
    if (shortForm)
        readNoteValueShort(stream, record);
    else
        record = readNoteValue(stream);
    value.assign(record);
}

void writeNoteValue(QV::GP::Stream& stream, const BNoteValue& value) { writeNoteValue(stream, value.record()); }

} // namespace SER

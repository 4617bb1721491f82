#pragma once
// MidiEvent: the fixed-size record in which timed events cross the bridge
// between the host, the master clock, the MIDI devices and the instrument.
// Events are copied whole; `size` always holds 40.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QV::AB {

struct MidiEvent {
    enum Kind : uint32_t {
        kMidiMessage = 1, // a short MIDI message (status 0xF0 and up: a system message)
        kSystemExclusive = 2, // a longer record of its own
        kParameterChange = 3, // port = parameter index, the message bytes = the new value (f32)
        kTempo = 4, // data1/data2 = time signature, extra = tempo in beats per minute (f32)
    };
    static constexpr uint32_t kSize = 40;

    uint32_t size = kSize;
    uint32_t kind = 0;
    uint32_t offset = 0; // sample offset inside the current block, at the instrument's rate
    int32_t port = 0; // MIDI port (negative: every port), or the parameter index of kind 3
    uint8_t status = 0;
    uint8_t data1 = 0; // kind 4: time-signature numerator
    uint8_t data2 = 0; // kind 4: time-signature denominator
    uint8_t fill = 0;
    uint32_t reserved1 = 0;
    uint32_t extra = 0; // kind 4: tempo (f32); song position from the MIDI clock: remainder ticks
    uint32_t reserved2 = 0;
    uint64_t timestamp = 0; // kind 1 from MIDI input: input time stamp in microseconds

    // The four message bytes as one word, status in the low byte.
    uint32_t message() const noexcept
    {
        return uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16 | uint32_t(fill) << 24;
    }
    void setMessage(uint32_t word) noexcept
    {
        status = uint8_t(word);
        data1 = uint8_t(word >> 8);
        data2 = uint8_t(word >> 16);
        fill = uint8_t(word >> 24);
    }

    // Kind 3: the parameter's new value, stored in the four message bytes.
    float parameterValue() const noexcept
    {
        const uint32_t word = message();
        float value;
        std::memcpy(&value, &word, sizeof value);
        return value;
    }
    void setParameterValue(float value) noexcept
    {
        uint32_t word;
        std::memcpy(&word, &value, sizeof word);
        setMessage(word);
    }

    // Kind 4: the tempo in beats per minute, stored in `extra`.
    float tempo() const noexcept
    {
        float value;
        std::memcpy(&value, &extra, sizeof value);
        return value;
    }
    void setTempo(float bpm) noexcept { std::memcpy(&extra, &bpm, sizeof extra); }
};

static_assert(sizeof(MidiEvent) == MidiEvent::kSize);
static_assert(
    offsetof(MidiEvent, kind) == 4 && offsetof(MidiEvent, offset) == 8 && offsetof(MidiEvent, port) == 12);
static_assert(offsetof(MidiEvent, status) == 16 && offsetof(MidiEvent, data1) == 17
    && offsetof(MidiEvent, data2) == 18 && offsetof(MidiEvent, fill) == 19);
static_assert(offsetof(MidiEvent, extra) == 24 && offsetof(MidiEvent, timestamp) == 32);

} // namespace QV::AB

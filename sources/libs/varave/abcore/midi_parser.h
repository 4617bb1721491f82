#pragma once
// MidiParser: turns the raw bytes of a MIDI input into complete messages.
// Channel, system common and real-time messages leave as a message word
// (status in the low byte, then the data bytes; bytes above those the status
// calls for may hold stale data), system-exclusive messages as shared
// MidiSysExEvent blocks. Running status is followed; real-time bytes
// (0xF8 and up) may come anywhere and never change the parser's state. Bit n
// of the drop mask drops status 0xF0 + n: a dropped system common status
// also ends running status.
//
// A system-exclusive payload grows by doubling from 128 bytes up to
// MidiSysExEvent::kMaxPayload; a message beyond that, or one that memory
// cannot hold, is given up: its remaining bytes are ignored up to the next
// status byte and nothing is emitted for it. A message interrupted by a
// status byte other than 0xF7 is dropped with the line "Cancelled invalid
// SysEx message." on the trace channel "AB.MidiParser".
//
// Threads: a parser belongs to one input and is fed from that input's
// callback thread; it is not locked. It allocates only for SysEx records.

#include "varave/abcore/midi_sysex_event.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace QV::AB {

class MidiParser {
public:
    // (message word, time given with the bytes).
    using ShortMessageOutput = std::function<void(uint32_t message, uint64_t time)>;
    using SysExOutput = std::function<void(std::shared_ptr<MidiSysExEvent> message)>;

    // The drop mask every MIDI device uses: 0xF4, 0xF5, 0xF6, 0xFD, 0xFE and
    // 0xFF are dropped.
    static constexpr uint32_t kDeviceDropMask = 0xE070;
    static constexpr uint32_t kInitialSysExCapacity = 128;

    explicit MidiParser(uint32_t dropMask) noexcept
        : dropMask(dropMask)
    {
    }
    // Frees a record in progress and both outputs.
    ~MidiParser();
    MidiParser(const MidiParser&) = delete;
    MidiParser& operator=(const MidiParser&) = delete;

    // Replace the outputs; an empty one is skipped.
    void setShortMessageOutput(ShortMessageOutput output) { shortMessageOutput = std::move(output); }
    void setSysExOutput(SysExOutput output) { sysExOutput = std::move(output); }

    // Handles `count` bytes in order, all with the one `time`. With passOn
    // false nothing is emitted: the parser only follows the stream. Never
    // throws; allocates only while a SysEx message grows.
    void parse(const uint8_t* bytes, uint32_t count, uint64_t time, bool passOn) noexcept;

    // A new empty record, or null when memory runs out or `capacity` is above
    // the payload limit.
    static MidiSysExEvent* createSysExRecord(uint64_t capacity) noexcept;
    // Makes `record` a record of `capacity`: nothing when the rounded size
    // is already that; otherwise a new record replaces it and the old one is
    // freed, with `keep` copying offset, port, header, length, timestamp and
    // as much payload as fits. Answers the record, or null when the new one
    // cannot be had (the old one then stays in `record` untouched).
    static MidiSysExEvent* resizeSysExRecord(MidiSysExEvent*& record, uint64_t capacity, bool keep) noexcept;
    // Stores a payload byte when `index` is within the capacity and raises
    // `length` to index + 1 when it was smaller; nothing outside.
    static void setSysExByte(MidiSysExEvent* record, uint32_t index, uint8_t byte) noexcept;

    // Inspection, for tests and diagnostics.
    uint8_t status() const noexcept { return message[0]; }
    const MidiSysExEvent* pendingSysExRecord() const noexcept { return sysExRecord; }

private:
    void handleSysExData(uint8_t byte) noexcept;
    void endSysEx(uint8_t byte, uint64_t time, bool passOn) noexcept;
    void handleStatus(uint8_t byte) noexcept;
    void handleData(uint8_t byte, uint64_t time, bool passOn) noexcept;
    uint32_t word() const noexcept;

    uint8_t message[4] = {}; // status (0 = none), then up to three bytes
    uint32_t position = 0; // where the next data byte goes; in SysEx, bytes seen (0 = given up)
    uint32_t remaining = 0; // data bytes still missing
    uint32_t count = 0; // payload bytes of the current SysEx record
    MidiSysExEvent* sysExRecord = nullptr;
    ShortMessageOutput shortMessageOutput;
    SysExOutput sysExOutput;
    uint32_t dropMask;
};

} // namespace QV::AB

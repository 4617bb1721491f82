#pragma once
// MidiSysExEvent: one system-exclusive message as a single variable-size
// block: a 40-byte header in the MidiEvent field order, then the payload.
// The payload holds the bytes between the manufacturer identifier and the
// closing 0xF7; neither 0xF0, the identifier nor 0xF7 is part of it.
//
// Size: a block made for a capacity c has `size` = (c rounded up to a
// multiple of 4, at least 4) + 44 and holds `size` − 44 payload bytes, so
// the smallest block is 48 bytes. Capacities are limited to kMaxPayload;
// sizes are computed in 64 bits and never wrap.
//
// Ownership: the parser owns a block while it fills it; a completed block is
// handed on as a std::shared_ptr and freed when its last holder lets go.
// Shared blocks are read-only; any thread may read them.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace QV::AB {

class MidiSysExEvent {
public:
    static constexpr uint32_t kKind = 2;
    static constexpr uint32_t kHeaderSize = 40;
    // Header plus the word the size adds on top of the payload capacity.
    static constexpr uint32_t kOverhead = 44;
    // The largest payload a block may hold: 1 MiB. A runaway input must not
    // exhaust memory.
    static constexpr uint64_t kMaxPayload = 1u << 20;

    uint32_t size = 0; // of the whole block, bytes
    uint32_t kind = kKind;
    uint32_t offset = 0;
    int32_t port = 0; // set by the receiving input
    uint8_t header[4] = {}; // 0xF0, then the identifier: one byte, or 0 and two more
    uint32_t reserved1 = 0;
    uint32_t length = 0; // payload bytes stored
    uint32_t reserved2 = 0;
    uint64_t timestamp = 0; // when the closing bytes arrived; microseconds for inputs

    // The payload capacity: size − 44.
    uint32_t capacity() const noexcept { return size - kOverhead; }
    uint8_t* payload() noexcept { return reinterpret_cast<uint8_t*>(this) + kHeaderSize; }
    const uint8_t* payload() const noexcept { return reinterpret_cast<const uint8_t*>(this) + kHeaderSize; }
    // 1, or 3 when the first identifier byte is 0.
    uint32_t identifierLength() const noexcept { return header[1] == 0 ? 3u : 1u; }

    // The block size for a capacity: rounded up to 4, at least 4, plus 44.
    static uint64_t sizeFor(uint64_t capacity) noexcept;
    // A new empty block (length 0, every header field 0 but size and kind),
    // or null when memory runs out or the capacity exceeds kMaxPayload.
    static MidiSysExEvent* create(uint64_t capacity) noexcept;
    // Frees a block made by create; nothing for null.
    static void destroy(MidiSysExEvent* event) noexcept;

    struct Deleter {
        void operator()(MidiSysExEvent* event) const noexcept { destroy(event); }
    };
    // Hands a block to shared ownership; null (the block freed) when the
    // shared count cannot be allocated.
    static std::shared_ptr<MidiSysExEvent> share(MidiSysExEvent* event) noexcept;

    MidiSysExEvent() = default;
    MidiSysExEvent(const MidiSysExEvent&) = delete;
    MidiSysExEvent& operator=(const MidiSysExEvent&) = delete;
};

static_assert(sizeof(MidiSysExEvent) == MidiSysExEvent::kHeaderSize);
static_assert(offsetof(MidiSysExEvent, header) == 16 && offsetof(MidiSysExEvent, length) == 24
    && offsetof(MidiSysExEvent, timestamp) == 32);

} // namespace QV::AB

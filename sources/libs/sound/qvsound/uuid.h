#pragma once
// The identity of an item: a GUID-shaped 16-byte record.

#include <cstdint>

namespace QV::GP {
class Stream;
}

namespace QV::SOUND {

// Laid out as a GUID: Data1 (u32), Data2 (u16), Data3 (u16), then eight
// bytes. On a stream the three numbers follow the stream's byte order and the
// eight bytes come as they are: 16 bytes in all.
struct Uuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    // A new random identity (version 4), as the platform makes them.
    static Uuid generate();

    bool isNil() const noexcept;
    friend bool operator==(const Uuid& a, const Uuid& b) noexcept;
    friend bool operator!=(const Uuid& a, const Uuid& b) noexcept { return !(a == b); }
};

// 16 bytes; true when the stream took or gave all of them.
bool writeUuid(GP::Stream& stream, const Uuid& uuid);
bool readUuid(GP::Stream& stream, Uuid& uuid);

} // namespace QV::SOUND

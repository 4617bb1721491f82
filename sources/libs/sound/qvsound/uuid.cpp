/*
 * Converts identities between four fields, the platform's 16 bytes and a stream. Writing and
 * reading go through the fields in one order, so what writeUuid puts out readUuid takes back under
 * the same byte order.
 */
#include "sound/qvsound/uuid.h"

#include "varave/gp/stream.h"
#include "varave/gp/uuid.h"

#include <algorithm>
#include <cstring>

namespace QV::SOUND {

Uuid Uuid::generate()
{
    // The platform's bytes are in text order: the GUID's numbers are their
    // big-endian readings, so the text form stays the same.
    const GP::UUID bytes = GP::generateUUID();
    Uuid uuid;
    // Bytes 12 34 56 78 (hex) give data1 0x12345678 on any host, because shifts don't depend on
    // its byte order.
    uuid.data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    uuid.data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    uuid.data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    std::copy(bytes.begin() + 8, bytes.end(), uuid.data4);
    return uuid;
}

bool Uuid::isNil() const noexcept
{
    return data1 == 0 && data2 == 0 && data3 == 0
        && std::all_of(data4, data4 + 8, [](uint8_t b) { return b == 0; });
}

bool operator==(const Uuid& a, const Uuid& b) noexcept
{
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3
        && std::memcmp(a.data4, b.data4, 8) == 0;
}

bool writeUuid(GP::Stream& stream, const Uuid& uuid)
{
    // The counts add up as 4 + 2 + 2 + 8. Without a storage the last 8 are missing and the result
    // is false.
    uint64_t written = stream.writeUInt32(uuid.data1);
    written += stream.writeUInt16(uuid.data2);
    written += stream.writeUInt16(uuid.data3);
    if (GP::IStorage* storage = stream.storage())
        written += storage->write(uuid.data4, 8);
    return written == 16;
}

bool readUuid(GP::Stream& stream, Uuid& uuid)
{
    // Reading into a local keeps the caller's uuid unchanged when the data falls short.
    Uuid read;
    read.data1 = stream.readUInt32();
    read.data2 = stream.readUInt16();
    read.data3 = stream.readUInt16();
    const bool whole = stream.readBytes(read.data4, 8) == 8 && stream.storage()
        && stream.storage()->state() != GP::kStateError;
    if (whole)
        uuid = read;
    return whole;
}

} // namespace QV::SOUND

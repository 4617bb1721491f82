/*
 * Reads and writes the length-framed parts of a resource record and gives bounded reading over a
 * record in memory. ResourcePartWriter gathers the payload in memory, because its length stands
 * ahead of it in the frame, and finish writes both. ResourcePartReader takes the 12-byte header,
 * checks it and pulls in the payload through readExactly before any field is read. RecordReader
 * compares a name's length with the bytes left before it sizes memory by it.
 */
#include "ui/toolkit/resource_part.h"

#include <algorithm>

namespace QV::QGL {

// A count of 150000 arrives as 65536, 65536 and 18928 bytes; a length far beyond a short stream
// costs one piece at most, cut back to what came.
bool readExactly(QV::GP::Stream& stream, std::string& out, uint64_t count)
{
    out.clear();
    constexpr uint64_t kPiece = 64 * 1024;
    while (out.size() < count) {
        const std::size_t before = out.size();
        const std::size_t piece = std::size_t(std::min<uint64_t>(kPiece, count - before));
        out.resize(before + piece);
        const uint64_t got = stream.readBytes(out.data() + before, piece);
        if (got != piece) {
            out.resize(before + std::size_t(got));
            return false;
        }
    }
    return true;
}

RecordReader::RecordReader(std::span<const uint8_t> record) : QV::GP::Stream(&storage_), size_(record.size())
{
    storage_.openMemory(record.data() ? record.data() : reinterpret_cast<const uint8_t*>(""), record.size());
}

uint64_t RecordReader::left()
{
    const int64_t at = storage_.position();
    // A position before the start or past the end counts as nothing left, as the unsigned
    // difference would wrap to a huge number.
    return at < 0 || uint64_t(at) > size_ ? 0 : size_ - uint64_t(at);
}

bool RecordReader::readName(std::string& out)
{
    const uint32_t length = readUInt32();
    if (!good() || length > left())
        return false;
    out.resize(length);
    return readBytes(out.data(), length) == length;
}

bool RecordReader::skip(uint64_t count)
{
    if (count > left())
        return false;
    storage_.seek(int64_t(count), QV::GP::kSeekCurrent);
    return good();
}

bool ResourcePartReader::open(QV::GP::Stream& stream, uint32_t tag, uint32_t maxVersion)
{
    // Zeroed first, so good() answers false after an open that fails at any step.
    version_ = 0;
    bytes_.clear();
    uint8_t header[12];
    if (stream.readBytes(header, sizeof header) != sizeof header)
        return false;
    auto field = [&](int at) {
        // Bytes 01 00 00 00 give 1 in a little-endian stream and 0x01000000 in a big-endian one.
        uint32_t v = uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
                     uint32_t(header[at + 3]) << 24;
        return stream.byteOrder() == QV::GP::Stream::kLittleEndian ? v : __builtin_bswap32(v);
    };
    // The tag's characters read the same in either byte order.
    const uint32_t storedTag = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                               uint32_t(header[3]) << 24;
    const uint32_t version = field(4);
    const uint32_t length = field(8);
    if (storedTag != tag || version == 0 || version > maxVersion)
        return false;
    if (!readExactly(stream, bytes_, length))
        return false;
    version_ = version;
    payload_.memoryStorage().openExternal(QV::GP::kModeRead, bytes_.data(), bytes_.size());
    payload_.setByteOrder(stream.byteOrder());
    return true;
}

bool ResourcePartReader::good() const
{
    return version_ != 0 && payload_.storage()->state() != QV::GP::kStateError;
}

uint64_t ResourcePartReader::left()
{
    const int64_t at = payload_.storage()->position();
    return at < 0 || uint64_t(at) > bytes_.size() ? 0 : bytes_.size() - uint64_t(at);
}

ResourcePartWriter::ResourcePartWriter(QV::GP::Stream& target, uint32_t tag, uint32_t version)
    : target_(target), tag_(tag), version_(version)
{
    payload_.memoryStorage().open(QV::GP::kModeWrite, 256, 2.0f);
    payload_.setByteOrder(target.byteOrder());
}

bool ResourcePartWriter::finish()
{
    QV::GP::Stream& stream = target_;
    QV::GP::MemoryStorage& memory = payload_.memoryStorage();
    const uint64_t length = uint64_t(memory.position());
    // The tag goes out as raw bytes, lowest first, whatever the stream's byte order, to match how
    // ResourcePartReader::open compares it.
    const uint8_t tag[4] = {uint8_t(tag_), uint8_t(tag_ >> 8), uint8_t(tag_ >> 16), uint8_t(tag_ >> 24)};
    uint64_t written = stream.storage() ? stream.storage()->write(tag, 4) : 0;
    written += stream.writeUInt32(version_);
    written += stream.writeUInt32(uint32_t(length));
    if (length > 0 && stream.storage())
        written += stream.storage()->write(memory.data(), length);
    // A payload of 20 bytes must add up to 32; a stream without storage fails here too.
    return written == 12 + length;
}

} // namespace QV::QGL

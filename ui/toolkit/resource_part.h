#pragma once
// The frame every part of a control's resource record is stored in: a u32
// tag, a u32 version and a u32 byte length, then that many payload bytes,
// little-endian (the stream's byte order). A class's reader reads its
// base's parts first and then its own, each through one frame, so that
// writeResource writes exactly what readResource reads.
//
// A frame is read whole before its fields are: a length that runs past the
// bytes there are ends the read (never an allocation of that size), and a
// payload that ends before the fields do fails the part.

#include "varave/gp/stream.h"

#include <cstdint>
#include <span>
#include <string>

namespace QV::QGL {

// Four characters as a tag, the first in the lowest byte ("CTRL").
constexpr uint32_t partTag(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 | uint32_t(uint8_t(name[2])) << 16 |
           uint32_t(uint8_t(name[3])) << 24;
}

class ResourcePartReader {
public:
    // Reads one frame at the stream's position: false when the stream ends
    // inside it, the tag differs, or the version is 0 or above maxVersion.
    bool open(QV::GP::Stream& stream, uint32_t tag, uint32_t maxVersion);
    uint32_t version() const noexcept { return version_; }
    // The payload, read from its start.
    QV::GP::Stream& data() noexcept { return payload_; }
    // True while every read from data() got its bytes.
    bool good() const;
    // The payload bytes not read yet: what a count read from the payload
    // is checked against.
    uint64_t left();

private:
    std::string bytes_;
    QV::GP::MemoryStream payload_;
    uint32_t version_ = 0;
};

// Collects one part's payload in memory (in the target's byte order), then
// writes the frame and the payload to the target.
class ResourcePartWriter {
public:
    ResourcePartWriter(QV::GP::Stream& target, uint32_t tag, uint32_t version);
    // Where the payload goes.
    QV::GP::Stream& data() noexcept { return payload_; }
    // False when the target took fewer bytes.
    bool finish();

private:
    QV::GP::Stream& target_;
    QV::GP::MemoryStream payload_;
    uint32_t tag_;
    uint32_t version_;
};

// A read-only stream over a compiled record (little-endian) that knows how
// many bytes are left.
class RecordReader : public QV::GP::Stream {
public:
    explicit RecordReader(std::span<const uint8_t> record);
    uint64_t left();
    bool good() const { return storage_.state() != QV::GP::kStateError; }
    // A u32 length and that many bytes, refused (false) when the length
    // runs past the record.
    bool readName(std::string& out);
    // Moves on by `count` bytes; false when fewer are left.
    bool skip(uint64_t count);
    uint64_t position() { return uint64_t(storage_.position()); }

private:
    QV::GP::ResourceStorage storage_;
    uint64_t size_;
};

// `count` bytes of the stream from its position, read in pieces so that
// nothing larger than what arrives is allocated; false (with what came in
// `out`) when the stream ends first.
bool readExactly(QV::GP::Stream& stream, std::string& out, uint64_t count);

} // namespace QV::QGL

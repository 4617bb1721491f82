#pragma once
// Versioned object records inside nested chunks.
//
// A chunk is a u16 id, a u32 payload size and the payload. An object record
// is a structured-flag byte, the u16 version of the class that wrote it and
// the class's payload; a structured payload is three size-prefixed sections
// (details, basics, children). Every number goes through the stream's typed
// operations, so the stream's byte-order flag applies to ids, sizes and
// versions too. Positions and sizes are 32-bit: a chunked stream stays below
// 4 GiB.
//
// Failures throw the SER exceptions (ser_errors.h). A read or write runs on
// one thread from start to end; nothing here locks.

#include "engine/serialisation/ser_errors.h"

#include "varave/gp/stream.h"

#include <cstdint>
#include <deque>

namespace SER {

class Context;
class ReadContext;
class WriteContext;

// The base of every stored engine object. chunkId and version are constants
// of the class; version is what the class writes and the highest it reads.
class BSerializable {
public:
    virtual ~BSerializable() = default;
    virtual uint16_t chunkId() const = 0;
    virtual uint16_t version() const = 0;
    virtual bool isStructured() const { return false; }
    virtual void prepareWrite(WriteContext&) {}
    // Called after the record was written and the stream found good.
    virtual void finishWrite() {}
    virtual void prepareRead(ReadContext&) {}
    // The after-read fix-up, with the version the record was stored with.
    virtual void finishRead(uint16_t /*storedVersion*/, ReadContext&) {}
    // Reads the payload of a record stored with storedVersion (never above
    // version()). A version the class does not accept throws BUnknownVersion.
    virtual void read(QV::GP::Stream& stream, uint16_t storedVersion, ReadContext& context) = 0;
    virtual void write(QV::GP::Stream& stream, WriteContext& context) = 0;
};

// An object whose payload is three sections, each behind a u32 size, written
// in the order details, basics, children. The framed read does not move by
// the sizes: each section reader must consume exactly what its writer wrote.
// A reader that meets content it cannot interpret can still leave its section
// by the stored size (skipRestOfSection).
class BSerializableStructured : public BSerializable {
public:
    bool isStructured() const override { return true; }
    void read(QV::GP::Stream& stream, uint16_t storedVersion, ReadContext& context) final;
    void write(QV::GP::Stream& stream, WriteContext& context) final;

    virtual void readBasics(QV::GP::Stream&, uint16_t /*storedVersion*/, ReadContext&) {}
    virtual void readDetails(QV::GP::Stream&, uint16_t /*storedVersion*/, ReadContext&) {}
    virtual void readChildren(QV::GP::Stream&, uint16_t /*storedVersion*/, ReadContext&) {}
    virtual void writeBasics(QV::GP::Stream&, WriteContext&) {}
    virtual void writeDetails(QV::GP::Stream&, WriteContext&) {}
    virtual void writeChildren(QV::GP::Stream&, WriteContext&) {}

protected:
    // Inside a section reader: the size stored before the section, and the
    // stream position where its content starts (-1 without storage).
    uint32_t sectionSize() const { return sectionSize_; }
    int32_t sectionStart() const { return sectionStart_; }
    // Inside a section reader: seeks over what the reader has not taken of
    // the section. A section that claims more bytes than the stream holds
    // throws BStreamBadRead; a reader already past the stored size stays put.
    void skipRestOfSection(QV::GP::Stream& stream) const;

private:
    void beginSection(QV::GP::Stream& stream);

    uint32_t sectionSize_ = 0;
    int32_t sectionStart_ = -1;
};

// The open chunks of a write, innermost last. Every beginChunk is matched by
// exactly one endChunk on the same stream.
class ChunkWriter {
public:
    struct Entry {
        uint16_t id;
        int32_t sizePosition; // -1 when the stream had no storage
    };

    // Writes the id and a placeholder size and remembers where the size goes.
    void beginChunk(QV::GP::Stream& stream, uint16_t id);
    // Back-patches the innermost chunk's size. A failed stream throws
    // BStreamBadWrite and leaves the chunk open. The id is not used; callers
    // pass it for readability.
    void endChunk(QV::GP::Stream& stream, uint16_t id = 0);

    bool empty() const { return entries_.empty(); }
    size_t depth() const { return entries_.size(); }

private:
    std::deque<Entry> entries_;
};

// No storage, or a storage that is closed or failed. End reached is not failed.
bool streamFailed(const QV::GP::Stream& stream);
// A storage whose state says the end was reached.
bool streamAtEnd(const QV::GP::Stream& stream);
// Bytes between the position and the end of the storage, or -1 when the
// storage cannot tell. Used to bound counts taken from the data.
int64_t bytesLeft(const QV::GP::Stream& stream);
// The storage's position as the 32-bit value chunks use, -1 without storage.
int32_t tellPosition(const QV::GP::Stream& stream);
void seekPosition(QV::GP::Stream& stream, int32_t position, int32_t origin);

// A byte read as true when not zero.
bool readBool(QV::GP::Stream& stream);

// One object record: prepareWrite, flag, version, write, stream check
// (BStreamBadWrite), finishWrite.
void writeObject(QV::GP::Stream& stream, BSerializable& object, WriteContext& context);
// One object record: prepareRead, flag (BWrongChunk on a mismatch), version
// (BFutureVersion when above the class's), read, stream check
// (BStreamBadRead), finishRead.
void readObject(QV::GP::Stream& stream, BSerializable& object, ReadContext& context);

// beginChunk with the object's id, writeObject, endChunk.
void writeObjectChunk(QV::GP::Stream& stream, BSerializable& object, WriteContext& context);
// readChunkHeader with the object's id, then readObject; returns the id.
uint16_t readObjectChunk(QV::GP::Stream& stream, BSerializable& object, ReadContext& context);

// Reads a chunk header whose id must be expectedId (BWrongChunk otherwise)
// and returns its payload size. A stream that fails while the header is read
// throws BStreamBadRead.
uint32_t readChunkHeader(Context& context, QV::GP::Stream& stream, uint16_t expectedId);
// Reads the header of a chunk with expectedId and seeks over its payload.
void skipChunk(Context& context, QV::GP::Stream& stream, uint16_t expectedId);
// Searches the chunks from the current position for the object's id and reads
// that chunk's record into the object. Always leaves the stream where the
// search started. False when the stream ends first; a truncated header throws
// BStreamBadRead.
bool findObjectChunk(ReadContext& context, QV::GP::Stream& stream, BSerializable& object);

} // namespace SER

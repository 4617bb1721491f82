#include "engine/serialisation/serializable.h"

#include "engine/serialisation/context.h"
#include "engine/serialisation/value_helpers.h"

namespace SER {

using QV::GP::IStorage;
using QV::GP::Stream;

bool streamFailed(const Stream& stream)
{
    const IStorage* storage = stream.storage();
    if (!storage)
        return true;
    const int32_t state = storage->state();
    return state == QV::GP::kStateClosed || state == QV::GP::kStateError;
}

bool streamAtEnd(const Stream& stream)
{
    const IStorage* storage = stream.storage();
    return storage && storage->state() == QV::GP::kStateEnd;
}

int64_t bytesLeft(const Stream& stream)
{
    IStorage* storage = stream.storage();
    if (!storage || streamFailed(stream))
        return -1;
    const int64_t position = storage->position();
    if (position < 0)
        return -1;
    // Seeking to the end and back leaves the state as a plain seek to the
    // position would; a storage in end state comes back in end state.
    storage->seek(int64_t(0), QV::GP::kSeekEnd);
    const int64_t end = storage->position();
    storage->seek(position, QV::GP::kSeekStart);
    if (end < 0 || end < position)
        return -1;
    return end - position;
}

int32_t tellPosition(const Stream& stream)
{
    IStorage* storage = stream.storage();
    return storage ? storage->tell() : -1;
}

void seekPosition(Stream& stream, int32_t position, int32_t origin)
{
    if (IStorage* storage = stream.storage())
        storage->seek(position, origin);
}

bool readBool(Stream& stream)
{
    return stream.readInt8() != 0;
}

void ChunkWriter::beginChunk(Stream& stream, uint16_t id)
{
    stream.writeUInt16(id);
    const int32_t position = tellPosition(stream);
    stream.writeUInt32(0);
    entries_.push_back({id, position});
}

void ChunkWriter::endChunk(Stream& stream, uint16_t /*id*/)
{
    if (streamFailed(stream) || entries_.empty())
        throw BStreamBadWrite();
    const int32_t sizePosition = entries_.back().sizePosition;
    const int32_t end = tellPosition(stream);
    seekPosition(stream, sizePosition, QV::GP::kSeekStart);
    stream.writeUInt32(static_cast<uint32_t>(end - sizePosition - 4));
    seekPosition(stream, end, QV::GP::kSeekStart);
    entries_.pop_back();
}

namespace {

// One section of a framed write: placeholder size, content, back-patched size.
template <class Body>
void writeSection(Stream& stream, Body&& body)
{
    const int32_t start = tellPosition(stream);
    stream.writeUInt32(0);
    body();
    // A seek would put a failed storage back into a good state and hide the
    // failure from the record writer's check; a failed section stays unpatched.
    if (streamFailed(stream))
        return;
    const int32_t end = tellPosition(stream);
    seekPosition(stream, start, QV::GP::kSeekStart);
    stream.writeUInt32(static_cast<uint32_t>(end - start - 4));
    seekPosition(stream, end, QV::GP::kSeekStart);
}

} // namespace

void BSerializableStructured::write(Stream& stream, WriteContext& context)
{
    writeSection(stream, [&] { writeDetails(stream, context); });
    writeSection(stream, [&] { writeBasics(stream, context); });
    writeSection(stream, [&] { writeChildren(stream, context); });
}

void BSerializableStructured::beginSection(Stream& stream)
{
    sectionSize_ = stream.readUInt32();
    sectionStart_ = tellPosition(stream);
}

void BSerializableStructured::skipRestOfSection(Stream& stream) const
{
    const int32_t position = tellPosition(stream);
    if (sectionStart_ < 0 || position < sectionStart_)
        return;
    const uint32_t taken = uint32_t(position - sectionStart_);
    if (taken < sectionSize_)
        skipSurplus(stream, sectionSize_ - taken);
}

void BSerializableStructured::read(Stream& stream, uint16_t storedVersion, ReadContext& context)
{
    beginSection(stream);
    readDetails(stream, storedVersion, context);
    beginSection(stream);
    readBasics(stream, storedVersion, context);
    beginSection(stream);
    readChildren(stream, storedVersion, context);
}

void writeObject(Stream& stream, BSerializable& object, WriteContext& context)
{
    object.prepareWrite(context);
    stream.writeBool(object.isStructured());
    stream.writeUInt16(object.version());
    object.write(stream, context);
    if (streamFailed(stream))
        throw BStreamBadWrite();
    object.finishWrite();
}

void readObject(Stream& stream, BSerializable& object, ReadContext& context)
{
    object.prepareRead(context);
    // A record cut inside its flag or version is a read failure: the zeros a
    // short read leaves must not pass for a wrong flag or a version.
    const auto flag = static_cast<uint8_t>(stream.readInt8());
    if (streamFailed(stream))
        throw BStreamBadRead();
    if (flag != static_cast<uint8_t>(object.isStructured() ? 1 : 0))
        throw BWrongChunk();
    const uint16_t storedVersion = stream.readUInt16();
    if (streamFailed(stream))
        throw BStreamBadRead();
    if (storedVersion > object.version())
        throw BFutureVersion();
    object.read(stream, storedVersion, context);
    if (streamFailed(stream))
        throw BStreamBadRead();
    object.finishRead(storedVersion, context);
}

void writeObjectChunk(Stream& stream, BSerializable& object, WriteContext& context)
{
    context.chunks().beginChunk(stream, object.chunkId());
    writeObject(stream, object, context);
    context.chunks().endChunk(stream, object.chunkId());
}

uint16_t readObjectChunk(Stream& stream, BSerializable& object, ReadContext& context)
{
    readChunkHeader(context, stream, object.chunkId());
    readObject(stream, object, context);
    return object.chunkId();
}

uint32_t readChunkHeader(Context&, Stream& stream, uint16_t expectedId)
{
    const uint16_t id = stream.readUInt16();
    // A header cut short is a read failure, not a wrong chunk.
    if (streamFailed(stream))
        throw BStreamBadRead();
    if (id != expectedId)
        throw BWrongChunk();
    const uint32_t size = stream.readUInt32();
    if (streamFailed(stream))
        throw BStreamBadRead();
    return size;
}

void skipChunk(Context& context, Stream& stream, uint16_t expectedId)
{
    skipSurplus(stream, readChunkHeader(context, stream, expectedId));
}

namespace {

// At end by the storage's state, or with no byte left: a file storage only
// reports the end after a read past it, and an empty memory storage never does.
bool noMoreChunks(const Stream& stream)
{
    return streamAtEnd(stream) || bytesLeft(stream) == 0;
}

} // namespace

bool findObjectChunk(ReadContext& context, Stream& stream, BSerializable& object)
{
    // On an exception the stream is left where the failure happened, with
    // its failed state visible to the caller.
    const int32_t start = tellPosition(stream);
    bool found = false;
    while (!noMoreChunks(stream)) {
        const uint16_t id = stream.readUInt16();
        const uint32_t size = stream.readUInt32();
        if (streamFailed(stream))
            throw BStreamBadRead();
        if (id == object.chunkId()) {
            readObject(stream, object, context);
            found = true;
            break;
        }
        skipSurplus(stream, size);
    }
    seekPosition(stream, start, QV::GP::kSeekStart);
    return found;
}

} // namespace SER

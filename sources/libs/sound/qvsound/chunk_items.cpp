/*
 * Moves counted runs of bytes between streams and memory and wraps them in the frames of the chunk
 * and picture items. Writing and reading choose a route in the same order: the context's listener,
 * then the chunk's own callback, then the bytes in memory. The count in size is kept apart from
 * what the memory stream holds, so bytes put in through openWriteStream count only once
 * endWriteStream has been called.
 */
#include "sound/qvsound/chunk_items.h"

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/description_list.h"
#include "sound/qvsound/stream_format.h"

#include "varave/gp/file_url.h"
#include "varave/gp/stream.h"

#include <new>

namespace QV::SOUND {

namespace {

// Opens data afresh on an owned buffer of `size` bytes and fills it from the
// stream; data is closed again when that fails. With a known end the bytes
// exist and are read in place; without one they are gathered as they arrive.
bool readInto(GP::MemoryStream& data, GP::Stream& stream, const ReadContext& context, uint64_t size)
{
    GP::MemoryStorage& storage = data.memoryStorage();
    std::vector<uint8_t> gathered;
    // BinaryChunk::read has already refused a count beyond a known end, so a bounded size can be
    // allocated at once. Without an end the count is unproven, and the bytes must arrive before
    // storage of that size is opened.
    const bool bounded = context.bytesLeft(stream) != ReadContext::kUnbounded;
    if (!bounded && !readBytes(stream, context, size, gathered))
        return false;
    if (!storage.open(GP::kModeReadWrite, size, 0.1f))
        return false;
    data.setByteOrder(GP::Stream::kLittleEndian);
    if (!bounded)
        return storage.write(gathered.data(), size) == size;
    uint8_t* target = storage.reserveDirect(size);
    const bool complete = target && stream.readBytes(target, size) == size;
    storage.releaseDirect();
    if (!complete) {
        storage.close();
        return false;
    }
    // The bytes went in through the raw pointer and not through storage.write, so the position is
    // moved past them by hand. endWriteStream takes its size from this position, and
    // openWriteStream(true) continues from it.
    storage.seek(int64_t(size), GP::kSeekStart);
    return true;
}

// The frame of both chunk items on the plain item's: the chunk body (each
// chunk writes its own) and a trailing word, written 0 and read unchecked.
template <class Kind>
Result writeChunkFrame(Kind& item, BinaryChunk& chunk, GP::Stream& stream, WriteContext& context)
{
    // The qualified call runs Item's own version without virtual dispatch; a plain item.write
    // would come back into this function without end. chunk.write stays virtual, so a preset chunk
    // adds its extra words here.
    return writeKindFrame<Kind>(
        stream, Kind::kType, [&] { return item.Item::write(stream, context); },
        [&] { return chunk.write(stream, context) && writeU32(stream, 0); });
}

Result readChunkFrame(Item& item, BinaryChunk& chunk, GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return item.Item::read(stream, context); },
        [&] {
            uint32_t trailWord = 0;
            return chunk.read(stream, context) && readU32(stream, context, trailWord);
        });
}

void describeChunk(const Item& item, const BinaryChunk& chunk, DescriptionList& list)
{
    if (item.isDataLoaded())
        list.appendUInt64("binary-chunk-size", chunk.size);
}

} // namespace

// ------------------------------------------------------------ BinaryChunk

BinaryChunk::BinaryChunk()
    : data_(std::make_unique<GP::MemoryStream>())
{
}

BinaryChunk::BinaryChunk(const BinaryChunk& other)
    : size(other.size)
    , data_(std::make_unique<GP::MemoryStream>())
{
    const GP::MemoryStorage& source = other.data_->memoryStorage();
    // Copies as much as the source holds and not just size bytes, so bytes not yet counted by
    // endWriteStream come along. A source without bytes leaves the copy's data closed.
    if (source.data() && source.capacity() > 0) {
        if (!data_->memoryStorage().open(source.mode(), source.capacity(), 1.0f))
            throw std::bad_alloc();
        GP::MemoryStorage& target = data_->memoryStorage();
        target.write(source.data(), source.capacity());
        // The copy starts at position 0, unlike a chunk just read. Calling endWriteStream on it
        // before writing or seeking would set size to 0.
        target.seek(int64_t(0), GP::kSeekStart);
    }
}

BinaryChunk::~BinaryChunk() = default;

const uint8_t* BinaryChunk::bytes() const
{
    return data_->memoryStorage().data();
}

uint64_t BinaryChunk::bytesHeld() const
{
    const GP::MemoryStorage& storage = data_->memoryStorage();
    return storage.isOpen() && storage.data() ? storage.capacity() : 0;
}

bool BinaryChunk::write(GP::Stream& stream, WriteContext& context)
{
    // The version goes out before a route is chosen, and nothing here takes it back when the route
    // then refuses.
    if (!writeU32(stream, 1))
        return false;
    if (context.writeListener && context.writeListener->takesChunkBytes()) {
        StreamSizePatcher count(stream, false);
        return writeU64(stream, 0) && context.writeListener->writeChunkBytes(stream);
    }
    if (writer) {
        bool written = false;
        {
            StreamSizePatcher count(stream, false);
            written = writeU64(stream, 0) && writer(stream);
        }
        // A writer that succeeded is dropped, so the next write falls through to size and data,
        // which this branch does not set. A writer that refused stays for another try.
        if (written)
            writer = nullptr;
        return written;
    }
    // Here size counts bytes that went to a listener and not into data, so data must not be
    // written in their place. A writer set after the read still works because it is tested
    // earlier.
    if (handledByListener)
        return false;
    // A count that the data cannot back would leave the stream promising
    // bytes that never follow.
    if (size > bytesHeld() || !writeU64(stream, size))
        return false;
    // The bytes go straight to the storage beneath the stream. A stream without storage can
    // therefore write only an empty chunk, for which the count alone is enough.
    GP::IStorage* storage = stream.storage();
    return size == 0 || (storage && storage->write(bytes(), size) == size);
}

bool BinaryChunk::read(GP::Stream& stream, ReadContext& context)
{
    uint32_t version = 0;
    uint64_t count = 0;
    if (!readU32(stream, context, version) || version != 1 || !readU64(stream, context, count)
        || count > context.bytesLeft(stream))
        return false;
    // From here size is the stored count even if the bytes then fail to arrive. After such a
    // failure with data closed, a write from memory is refused: 500 counted against 0 held.
    size = count;
    if (context.readListener && context.readListener->takesChunkBytes()) {
        handledByListener = true;
        return context.readListener->readChunkBytes(stream, size);
    }
    if (reader)
        return reader(stream, size);
    // The old bytes go first, so a chunk with count 0 ends up holding nothing instead of its
    // earlier contents. The listener and reader routes return before this and leave data as it
    // was.
    data_->memoryStorage().close();
    return size == 0 || readInto(*data_, stream, context, size);
}

GP::Stream& BinaryChunk::openWriteStream(bool keep)
{
    GP::MemoryStorage& storage = data_->memoryStorage();
    if (keep && storage.isOpen())
        return *data_;
    // Only the bytes are dropped here; size keeps the old count until endWriteStream, and a write
    // in between still goes by it.
    storage.close();
    storage.open(GP::kModeReadWrite, 1024, 1.0f);
    data_->setByteOrder(GP::Stream::kLittleEndian);
    return *data_;
}

bool BinaryChunk::endWriteStream()
{
    GP::MemoryStorage& storage = data_->memoryStorage();
    if (!storage.isOpen())
        return false;
    // After writing 300 bytes and seeking back to 100, size becomes 100 and a later write stores
    // only the first 100 bytes.
    size = uint64_t(storage.position());
    return true;
}

GP::Stream& BinaryChunk::readStream(bool rewind)
{
    GP::MemoryStorage& storage = data_->memoryStorage();
    if (rewind && storage.isOpen())
        storage.seek(int64_t(0), GP::kSeekStart);
    return *data_;
}

// ------------------------------------------------------------ PresetChunk

bool PresetChunk::write(GP::Stream& stream, WriteContext& context)
{
    // Two version words follow each other, this one and the inner body's. With size 0 the whole
    // preset body takes 4 + 4 + 8 + 4 = 20 bytes.
    return writeU32(stream, 1) && BinaryChunk::write(stream, context) && writeU32(stream, extraWord);
}

bool PresetChunk::read(GP::Stream& stream, ReadContext& context)
{
    uint32_t version = 0;
    return readU32(stream, context, version) && version == 1 && BinaryChunk::read(stream, context)
        && readU32(stream, context, extraWord);
}

// ------------------------------------------------------------ chunk items

BinaryChunkItem::BinaryChunkItem()
    : chunk_(std::make_unique<BinaryChunk>())
{
}

BinaryChunkItem::BinaryChunkItem(const BinaryChunkItem& other)
    : ItemKind(other)
    , chunk_(std::make_unique<BinaryChunk>(*other.chunk_))
{
}

Result BinaryChunkItem::write(GP::Stream& stream, WriteContext& context)
{
    return writeChunkFrame(*this, *chunk_, stream, context);
}

Result BinaryChunkItem::read(GP::Stream& stream, ReadContext& context)
{
    return readChunkFrame(*this, *chunk_, stream, context);
}

void BinaryChunkItem::describe(DescriptionList& list) const
{
    describeChunk(*this, *chunk_, list);
}

PresetChunkItem::PresetChunkItem()
    : chunk_(std::make_unique<PresetChunk>())
{
}

PresetChunkItem::PresetChunkItem(const PresetChunkItem& other)
    : ItemKind(other)
    , chunk_(std::make_unique<PresetChunk>())
{
    // The chunk's copy constructor is bypassed because it would bring the bytes along. The new
    // chunk has size 0 and no callbacks, so without a write listener it is written as an empty
    // chunk until it is filled.
    chunk_->extraWord = other.chunk_->extraWord;
}

Result PresetChunkItem::write(GP::Stream& stream, WriteContext& context)
{
    return writeChunkFrame(*this, *chunk_, stream, context);
}

Result PresetChunkItem::read(GP::Stream& stream, ReadContext& context)
{
    return readChunkFrame(*this, *chunk_, stream, context);
}

void PresetChunkItem::describe(DescriptionList& list) const
{
    describeChunk(*this, *chunk_, list);
}

// ------------------------------------------------------------ PictureItem

Result PictureItem::write(GP::Stream& stream, WriteContext& context)
{
    // The base call writes a complete binary chunk frame, trailing word included, inside the
    // picture's own; read must nest the same way.
    return writeKindFrame<PictureItem>(
        stream, kType, [&] { return BinaryChunkItem::write(stream, context); },
        [&] {
            if (!writeU32(stream, uint32_t(imageType)))
                return false;
            GP::writeFileName(fileName, stream);
            return streamUsable(stream);
        });
}

Result PictureItem::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return BinaryChunkItem::read(stream, context); },
        [&] {
            uint32_t type = 0;
            if (!readU32(stream, context, type))
                return false;
            GP::FileName name;
            GP::readFileName(name, stream);
            // A name that is no file reads as an empty one; a stream that
            // ran dry inside the record is damage.
            if (!streamUsable(stream))
                return false;
            // Both fields are set only after the whole record has been read, so a failure keeps
            // the old type and name together. The chunk read by the base call is not put back.
            imageType = int32_t(type);
            fileName = std::move(name);
            return true;
        });
}

void PictureItem::describe(DescriptionList& list) const
{
    list.appendInt32("picture-type", imageType);
    list.append("filename", fileName.fullPath());
    BinaryChunkItem::describe(list);
}

} // namespace QV::SOUND

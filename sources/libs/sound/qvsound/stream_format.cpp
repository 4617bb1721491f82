/*
 * Writes and reads the heads, frames and own fields that stored items consist of. Sizes are
 * unknown while writing, so a writer object notes its start position, puts down a zero size and
 * seeks back to fill it in when it is destroyed; its scope must therefore end after the last byte
 * it counts. The field readers compare what they need with the context's bytes left before
 * touching the stream, whereas the two raw head readers take no context and leave that check to
 * their caller. Failures come back as false or a Result code, and a failed read does not rewind
 * the stream.
 */
#include "sound/qvsound/stream_format.h"

#include "sound/qvsound/item.h"

#include "varave/gp/stream.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <cstring>

namespace QV::SOUND {

namespace {

// Caps how far the buffer in readBytes grows ahead of the data: 150,000 bytes are read as 65,536,
// 65,536 and 18,928.
constexpr uint64_t kReadPiece = 64 * 1024;

// A little-endian value, when the record has its bytes left.
template <class T> bool readValue(GP::Stream& stream, const ReadContext& context, T& value)
{
    // The bytes are copied in the order they lie, which gives the right number on a little-endian
    // host. value is written only after all of them have arrived.
    uint8_t raw[sizeof(T)];
    if (context.bytesLeft(stream) < sizeof(T) || stream.readBytes(raw, sizeof(T)) != sizeof(T))
        return false;
    std::memcpy(&value, raw, sizeof(T));
    return true;
}

} // namespace

// ------------------------------------------------------------ size patchers

StreamSizePatcher::StreamSizePatcher(GP::Stream& stream, bool countsSizeField)
    : stream_(stream)
    , start_(streamPosition(stream))
    , countsSizeField_(countsSizeField)
{
}

StreamSizePatcher::~StreamSizePatcher()
{
    // The answer is dropped because a destructor cannot return it; a storage failure still shows
    // through streamUsable.
    patchSize(stream_, start_, countsSizeField_);
}

bool patchSize(GP::Stream& stream, int64_t start, bool countsSizeField)
{
    // Seeking would clear a failed storage's state (and hide the failure),
    // and a position the storage cannot tell leaves nothing to patch.
    if (start < 0 || !streamUsable(stream))
        return false;
    GP::IStorage* storage = stream.storage();
    const int64_t end = storage->position();
    // Fewer than 8 bytes after start means that no complete size field was written there, so there
    // is nothing to overwrite.
    if (end < start + 8)
        return false;
    // With start 100 and end 144 the length is 44: seek back 44, write 44 (or 36 without the field
    // itself), which moves to 108, then seek forward 36 to 144.
    const int64_t length = end - start;
    storage->seek(-length, GP::kSeekCurrent);
    stream.writeUInt64(uint64_t(countsSizeField ? length : length - 8));
    storage->seek(length - 8, GP::kSeekCurrent);
    // The position is compared because a refused seek or a short write would leave the stream
    // somewhere other than its old end.
    return storage->canTransfer() && storage->position() == end;
}

ItemFrameWriter::ItemFrameWriter(GP::Stream& stream, uint32_t tag, uint32_t typeNumber)
    : StreamSizePatcher(stream, true)
{
    // The base class has already noted the position before this head goes out, so the zero size
    // written first lies exactly at start_.
    writeFrameHeader(stream, FrameHeader { 0, tag, typeNumber, 1 });
}

ItemHeaderWriter::ItemHeaderWriter(GP::Stream& stream, const Uuid& uuid)
    : StreamSizePatcher(stream, true)
{
    // The size placeholder comes first, where the destructor will patch it. The five fields take
    // 24 bytes and the uuid 16, which makes the 40 of kRecordHeaderSize.
    stream.writeUInt64(0);
    stream.writeUInt32(1);
    stream.writeUInt32(kRecordMagic);
    stream.writeUInt32(1);
    stream.writeUInt32(0);
    writeUuid(stream, uuid);
}

// ------------------------------------------------------------ stream helpers

bool streamUsable(GP::Stream& stream)
{
    GP::IStorage* storage = stream.storage();
    return storage && storage->canTransfer();
}

int64_t streamPosition(GP::Stream& stream)
{
    GP::IStorage* storage = stream.storage();
    return storage ? storage->position() : -1;
}

bool seekTo(GP::Stream& stream, uint64_t position)
{
    GP::IStorage* storage = stream.storage();
    // A position above INT64_MAX would turn negative in the signed seek below.
    if (!storage || position > uint64_t(INT64_MAX))
        return false;
    storage->seek(int64_t(position), GP::kSeekStart);
    return storage->canTransfer() && storage->position() == int64_t(position);
}

uint64_t streamEnd(GP::Stream& stream)
{
    if (!streamUsable(stream))
        return ReadContext::kUnbounded;
    GP::IStorage* storage = stream.storage();
    const int64_t position = storage->position();
    if (position < 0)
        return ReadContext::kUnbounded;
    storage->seek(int64_t(0), GP::kSeekEnd);
    const int64_t end = storage->canTransfer() ? storage->position() : -1;
    // The old position is restored even when the end could not be told, since callers go on
    // reading from it.
    storage->seek(position, GP::kSeekStart);
    if (end < position || storage->position() != position)
        return ReadContext::kUnbounded;
    return uint64_t(end);
}

bool readItemRecordHeader(GP::Stream& stream, ItemRecordHeader& header)
{
    // The 24 bytes before the uuid are fetched in one read; readUuid then takes the remaining 16.
    uint8_t raw[kRecordHeaderSize - 16];
    if (stream.readBytes(raw, sizeof raw) != sizeof raw)
        return false;
    ItemRecordHeader read;
    std::memcpy(&read.recordSize, raw, 8);
    std::memcpy(&read.headWord1, raw + 8, 4);
    std::memcpy(&read.recordMagic, raw + 12, 4);
    std::memcpy(&read.headWord2, raw + 16, 4);
    std::memcpy(&read.headWord3, raw + 20, 4);
    if (!readUuid(stream, read.uuid))
        return false;
    // header stays unchanged when bytes are lacking, but it is filled in when only the magic is
    // wrong.
    header = read;
    return header.recordMagic == kRecordMagic;
}

bool readFrameHeader(GP::Stream& stream, FrameHeader& header)
{
    uint8_t raw[kFrameHeaderSize];
    if (stream.readBytes(raw, sizeof raw) != sizeof raw)
        return false;
    std::memcpy(&header.size, raw, 8);
    std::memcpy(&header.tag, raw + 8, 4);
    std::memcpy(&header.typeNumber, raw + 12, 4);
    std::memcpy(&header.version, raw + 16, 4);
    return true;
}

bool writeFrameHeader(GP::Stream& stream, const FrameHeader& header)
{
    const uint64_t written = stream.writeUInt64(header.size) + stream.writeUInt32(header.tag)
        + stream.writeUInt32(header.typeNumber) + stream.writeUInt32(header.version);
    return written == kFrameHeaderSize;
}

// ------------------------------------------------------------ own fields

bool writeU32(GP::Stream& stream, uint32_t value)
{
    return stream.writeUInt32(value) == 4;
}

bool writeU64(GP::Stream& stream, uint64_t value)
{
    return stream.writeUInt64(value) == 8;
}

bool writeF32(GP::Stream& stream, float value)
{
    return stream.writeFloat32(value) == 4;
}

bool writeBool(GP::Stream& stream, bool value)
{
    return stream.writeBool(value) == 1;
}

bool writeText(GP::Stream& stream, const std::string& text)
{
    // The stored count is in UTF-16 units, not UTF-8 bytes, so the text is converted once just to
    // measure it. Three ASCII letters must report 4 + 2 * 3 = 10 bytes written.
    const uint64_t units = GP::toWideString(text).size();
    if (units > UINT32_MAX)
        return false;
    return stream.writeWideString(text) == 4 + 2 * units;
}

bool writeVersionedText(GP::Stream& stream, const std::string& text)
{
    return writeU32(stream, 1) && writeText(stream, text) && streamUsable(stream);
}

bool readU32(GP::Stream& stream, const ReadContext& context, uint32_t& value)
{
    return readValue(stream, context, value);
}

bool readU64(GP::Stream& stream, const ReadContext& context, uint64_t& value)
{
    return readValue(stream, context, value);
}

bool readCount(GP::Stream& stream, const ReadContext& context, uint64_t minimumBytes, uint32_t& count)
{
    // The bytes left are measured after the count itself was read. With 100 left and 12 per
    // element, 8 passes (96) and 9 fails (108). This lets a caller size its storage by the count;
    // count is already overwritten when the answer is false.
    return readU32(stream, context, count) && count * minimumBytes <= context.bytesLeft(stream);
}

bool readF32(GP::Stream& stream, const ReadContext& context, float& value)
{
    uint32_t bits = 0;
    if (!readU32(stream, context, bits))
        return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

bool readBool(GP::Stream& stream, const ReadContext& context, bool& value)
{
    if (context.bytesLeft(stream) < 1)
        return false;
    uint8_t raw = 0;
    if (stream.readBytes(&raw, 1) != 1)
        return false;
    // Any byte other than zero reads as true.
    value = raw != 0;
    return true;
}

bool readText(GP::Stream& stream, const ReadContext& context, std::string& text)
{
    uint32_t units = 0;
    // Widened before doubling: 0x80000000 units would wrap to 0 in 32 bits and pass the test.
    if (!readU32(stream, context, units) || uint64_t(units) * 2 > context.bytesLeft(stream))
        return false;
    std::vector<uint8_t> bytes;
    if (!readBytes(stream, context, uint64_t(units) * 2, bytes))
        return false;
    std::u16string wide(units, u'\0');
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (units > 0)
        std::memcpy(wide.data(), bytes.data(), bytes.size());
    text = GP::toUTF8String(wide);
    return true;
}

bool readVersionedText(GP::Stream& stream, const ReadContext& context, std::string& text)
{
    uint32_t version = 0;
    // On a version other than 1 the stream stays just after that word, with the text unread.
    return readU32(stream, context, version) && version == 1 && readText(stream, context, text);
}

bool readBytes(GP::Stream& stream, const ReadContext& context, uint64_t count, std::vector<uint8_t>& out)
{
    out.clear();
    const uint64_t left = context.bytesLeft(stream);
    if (count > left)
        return false;
    // With a known end the count is backed by bytes that exist; without one
    // the buffer only grows as bytes arrive.
    if (left != ReadContext::kUnbounded)
        out.reserve(count);
    while (out.size() < count) {
        const uint64_t piece = std::min<uint64_t>(count - out.size(), kReadPiece);
        const size_t old = out.size();
        out.resize(old + piece);
        const uint64_t got = stream.readBytes(out.data() + old, piece);
        // Cut back to what really arrived, so that a short read leaves no zero filler at the end
        // of out.
        out.resize(old + got);
        if (got < piece)
            return false;
    }
    return true;
}

Result skipFrameHead(GP::Stream& stream, const ReadContext& context)
{
    FrameHeader ignored;
    if (context.bytesLeft(stream) < kFrameHeaderSize || !readFrameHeader(stream, ignored))
        return Result::badData;
    return Result::ok;
}

Result readOwnVersion(GP::Stream& stream, const ReadContext& context)
{
    uint32_t version = 0;
    // A version word that is cut off is reported as badVersion too, not as badData.
    if (!readU32(stream, context, version) || version != 1)
        return Result::badVersion;
    return Result::ok;
}

Result readPlainBaseFrame(Item& item, GP::Stream& stream, const ReadContext& context)
{
    // Position and bytes left are both taken before the head is read, because base.size counts
    // from the frame's first byte. A frame at 100 with size 60 is skipped by seeking to 160; the
    // smallest size accepted is 20 + 24 = 44.
    const int64_t start = streamPosition(stream);
    const uint64_t left = context.bytesLeft(stream);
    FrameHeader base;
    if (start < 0 || left < kFrameHeaderSize || !readFrameHeader(stream, base))
        return Result::badData;
    if (base.tag == kTagQVSD && base.typeNumber == kTypeItem) {
        const Result version = readOwnVersion(stream, context);
        if (!version.isOk())
            return version;
    } else {
        // A frame of another kind holding the plain item's frame: passed over
        // whole.
        if (base.size < kFrameHeaderSize + kPlainFrameSize || base.size > left
            || !seekTo(stream, uint64_t(start) + base.size))
            return Result::badData;
    }
    // Reached only when the base frame was read or skipped completely; every failure above leaves
    // the flag as it was.
    item.setDataNotLoaded(false);
    return Result::ok;
}

} // namespace QV::SOUND

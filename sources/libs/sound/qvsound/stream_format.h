#pragma once
// The container's byte layouts and the writers and readers of its heads.
//
// All values are little-endian (streams with byte order 1). An item record
// is a 40-byte head (u64 recordSize, u32 1, u32 magic 0x71767368 stored as
// "hsvq", u32 1, u32 0, uuid), the item's frame and its child list (u32
// version 1, u32 count, then per child u32 key, u32 tag, u32 type number and
// the child's record). A frame is a 20-byte head (u64 size, u32 tag, u32 type
// number, u32 version 1), the frame of the kind's base kind (none for the
// plain item), u32 ownVersion 1 and the kind's own fields. Record and frame
// sizes count their own 8 bytes; the sizes only serve to skip.
//
// Every function here belongs to the thread that owns the stream.

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/item.h"
#include "sound/qvsound/result.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace QV::GP {
class Stream;
}

namespace QV::SOUND {

constexpr uint32_t kRecordMagic = 0x71767368;
constexpr uint32_t kRecordHeaderSize = 40;
constexpr uint32_t kFrameHeaderSize = 20;
// The plain item's frame, and the smallest record: head, that frame and an
// empty child list.
constexpr uint32_t kPlainFrameSize = 24;
constexpr uint32_t kChildListHeadSize = 8;
constexpr uint32_t kMinRecordSize = kRecordHeaderSize + kPlainFrameSize + kChildListHeadSize;
// A child-list entry before the child's record: key, tag, type number.
constexpr uint32_t kChildEntryHeadSize = 12;

// Writes, at start, the u64 size of the bytes from start to the current
// position (without the field's own 8 bytes when countsSizeField is false)
// and returns to the end. False, with nothing touched, when the storage has
// failed (a seek would clear that state) or cannot tell its position.
bool patchSize(GP::Stream& stream, int64_t start, bool countsSizeField);

// Patches a u64 size at the position where it was constructed when it is
// destroyed: the bytes from there to the current position (without the 8
// bytes of the field itself when countsSizeField is false). The stream is
// left at its end again. A stream whose storage failed is not touched, so
// the failure stays visible.
class StreamSizePatcher {
public:
    StreamSizePatcher(GP::Stream& stream, bool countsSizeField);
    StreamSizePatcher(const StreamSizePatcher&) = delete;
    StreamSizePatcher& operator=(const StreamSizePatcher&) = delete;
    virtual ~StreamSizePatcher();

protected:
    GP::Stream& stream_;
    int64_t start_;
    bool countsSizeField_;
};

// Writes a frame head with a size placeholder; the destructor patches the size.
class ItemFrameWriter : public StreamSizePatcher {
public:
    ItemFrameWriter(GP::Stream& stream, uint32_t tag, uint32_t typeNumber);
};

// One instance per kind: a kind's write holds it while it writes its base
// frame and its own fields.
template <class Kind> class ItemFrameWriterT : public ItemFrameWriter {
public:
    using ItemFrameWriter::ItemFrameWriter;
};

// Writes a record head with a size placeholder; destroyed after the frame
// and the child list, it patches recordSize.
class ItemHeaderWriter : public StreamSizePatcher {
public:
    ItemHeaderWriter(GP::Stream& stream, const Uuid& uuid);
};

// True while the stream has a storage that can still move bytes.
bool streamUsable(GP::Stream& stream);
// Where the stream's data ends (a seek to the end and back); kUnbounded when
// the storage cannot tell or is not usable.
uint64_t streamEnd(GP::Stream& stream);
// The stream's position, or -1.
int64_t streamPosition(GP::Stream& stream);
// A seek from the start; false when the storage refused it.
bool seekTo(GP::Stream& stream, uint64_t position);

// Reads the 40-byte head; false when fewer bytes arrive or the magic is wrong.
bool readItemRecordHeader(GP::Stream& stream, ItemRecordHeader& header);
// Reads a 20-byte frame head; false when fewer bytes arrive.
bool readFrameHeader(GP::Stream& stream, FrameHeader& header);
bool writeFrameHeader(GP::Stream& stream, const FrameHeader& header);

// --- Helpers for the kinds' own fields -------------------------------------------
// Each writer answers whether every byte was taken; each reader checks what
// it is about to read against the context's bytes left first.

bool writeU32(GP::Stream& stream, uint32_t value);
bool writeU64(GP::Stream& stream, uint64_t value);
bool writeF32(GP::Stream& stream, float value);
bool writeBool(GP::Stream& stream, bool value);
// A text: u32 count of UTF-16 units, then the units.
bool writeText(GP::Stream& stream, const std::string& text);
// u32 1, then the text; also false when the stream is no longer usable after it.
bool writeVersionedText(GP::Stream& stream, const std::string& text);
bool readU32(GP::Stream& stream, const ReadContext& context, uint32_t& value);
bool readU64(GP::Stream& stream, const ReadContext& context, uint64_t& value);
bool readF32(GP::Stream& stream, const ReadContext& context, float& value);
bool readBool(GP::Stream& stream, const ReadContext& context, bool& value);
bool readText(GP::Stream& stream, const ReadContext& context, std::string& text);
// A stored count of elements that take at least minimumBytes each: false
// when they cannot fit the bytes left.
bool readCount(GP::Stream& stream, const ReadContext& context, uint64_t minimumBytes, uint32_t& count);
// false when the first word is not 1; text is changed only on success.
bool readVersionedText(GP::Stream& stream, const ReadContext& context, std::string& text);
// count raw bytes, read in pieces so that nothing larger than what arrives
// is ever allocated; false (out holding what arrived) when fewer arrive.
bool readBytes(GP::Stream& stream, const ReadContext& context, uint64_t count, std::vector<uint8_t>& out);

// Steps 1 to 3 of every kind's read: the kind's frame head (read and
// ignored) is taken by the caller; this reads ownVersion: 6 unless it is 1.
Result readOwnVersion(GP::Stream& stream, const ReadContext& context);
// The frame head every kind's read starts with: read and ignored, neither
// its size, tag, type number nor version compared with anything. 8 when the
// record has no 20 bytes left.
Result skipFrameHead(GP::Stream& stream, const ReadContext& context);
// The base frame of kinds that sit directly on the plain item (Preset,
// Module, RepositoryRoot): the plain item's frame is read; a frame of any
// other kind is passed over whole (its size checked against the record:
// 8 when it cannot hold a head and the plain item's frame, or runs past
// the record). Clears kDataNotLoaded.
Result readPlainBaseFrame(Item& item, GP::Stream& stream, const ReadContext& context);

// A kind's write: its frame head (tag "QVSD" and the kind's type number),
// the base kind's frame through writeBase (a code above 1 is returned),
// ownVersion 1 and the own fields through writeFields, which answers a
// Result or a bool (false is 8). The frame's size is patched on every path.
template <class Kind, class WriteBase, class WriteFields>
Result writeKindFrame(
    GP::Stream& stream, uint32_t typeNumber, WriteBase&& writeBase, WriteFields&& writeFields)
{
    ItemFrameWriterT<Kind> frame(stream, kTagQVSD, typeNumber);
    const Result base = writeBase();
    if (!base.isOk())
        return base;
    if (!writeU32(stream, 1))
        return Result::badData;
    if constexpr (std::is_same_v<decltype(writeFields()), bool>)
        return writeFields() ? Result(Result::ok) : Result(Result::badData);
    else
        return writeFields();
}

// A kind's read: the frame head (ignored), the base kind's frame through
// readBase (a code above 1 is returned), ownVersion (6 unless 1) and the own
// fields through readFields, which answers a Result or a bool (false is 8).
template <class ReadBase, class ReadFields>
Result readKindFrame(
    GP::Stream& stream, const ReadContext& context, ReadBase&& readBase, ReadFields&& readFields)
{
    Result result = skipFrameHead(stream, context);
    if (result.isOk())
        result = readBase();
    if (result.isOk())
        result = readOwnVersion(stream, context);
    if (!result.isOk())
        return result;
    if constexpr (std::is_same_v<decltype(readFields()), bool>)
        return readFields() ? Result(Result::ok) : Result(Result::badData);
    else
        return readFields();
}

} // namespace QV::SOUND

/*
 * Keeps a second set of children below a private root item and stores that root's whole record
 * inside the item's own frame, plain or packed. Writing packs the live hidden tree, unless packed
 * bytes from an earlier read are still held, which then go out unchanged. Reading fills those
 * bytes first and then unpacks them into the hidden root, dropping them once that has worked.
 * AppSpecific builds on this by moving its children below the hidden root before a write and
 * bringing them back after a write or read if the current application owns them.
 */
#include "sound/qvsound/subtree_item.h"

#include "sound/qvsound/description_list.h"
#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/item_walk.h"
#include "sound/qvsound/stream_format.h"

#include "fastlz/fastlz.h"
#include "varave/gp/stream.h"

#include <new>

namespace QV::SOUND {

namespace {

// FastLZ reaches no higher ratio: a packed size that claims more is damage.
constexpr uint64_t kMaxUnpackRatio = 256;

// Moves from's first entry below to, at its key. An entry that cannot move
// goes back to where it was.
bool moveFirstChild(Item& from, Item& to)
{
    // Taken by value, since the key and item are still needed after the list has let go of its own
    // entry.
    const Container::Entry entry = from.children().at(0);
    // An entry can hold a key without an item. There is nothing to call moveTo on, so the key is
    // moved by hand and put back at the front if the other list refuses it.
    if (!entry.item) {
        from.children().remove(nullptr);
        if (to.children().insert(entry.key, nullptr))
            return true;
        from.children().insertAt(0, entry.key, nullptr);
        return false;
    }
    if (entry.item->moveTo(&to))
        return true;
    // moveTo left the child detached: the key below to was taken.
    if (!entry.item->parent())
        from.insertChildAt(0, entry.key, entry.item);
    return false;
}

} // namespace

// ------------------------------------------------------------ SubtreeItem

SubtreeItem::SubtreeItem()
{
    // Without a factory the root stays null: reading and writing then answer badData, and
    // hideChildren succeeds only when there are no children.
    if (ItemFactory* factory = itemFactory())
        hiddenRoot_ = factory->create(kTypeItem, kTagQVSD);
}

SubtreeItem::SubtreeItem(const SubtreeItem& other)
    : ItemKind(other)
    , packed_(other.packed_)
    , packedSize_(other.packedSize_)
    , unpackedSize_(other.unpackedSize_)
{
    if (other.hiddenRoot_) {
        hiddenRoot_ = other.hiddenRoot_->clone();
        // A constructor has no result to return, so a failed clone is thrown; otherwise the copy
        // would silently lack its hidden children.
        if (!hiddenRoot_)
            throw std::bad_alloc();
    }
}

bool SubtreeItem::hideChildren()
{
    if (!hiddenRoot_)
        return children().size() == 0;
    // The count is fixed before the loop and the first entry is taken each time, so keys 5, 7, 9
    // move in that order. If 7 is refused, 5 stays moved while 7 and 9 remain; nothing is rolled
    // back.
    for (std::size_t n = children().size(); n > 0; --n) {
        if (!moveFirstChild(*this, *hiddenRoot_))
            return false;
    }
    return true;
}

bool SubtreeItem::revealChildren()
{
    // Without a hidden root nothing can be hidden, so there is nothing left to reveal.
    if (!hiddenRoot_)
        return true;
    for (std::size_t n = hiddenRoot_->children().size(); n > 0; --n) {
        if (!moveFirstChild(*hiddenRoot_, *this))
            return false;
    }
    return true;
}

bool SubtreeItem::setPacked(bool packed)
{
    // Only the flag changes; the next write picks the layout by it.
    packed_ = packed;
    return true;
}

bool SubtreeItem::unpackOnRead(ReadContext&) const
{
    // A derived kind may answer false here. The bytes then stay packed after the read until
    // unpackHidden is called.
    return true;
}

uint32_t SubtreeItem::pack(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity) const
{
    return uint32_t(FastLZ::compress(FastLZ::levelForSize(size), in, size, out, capacity));
}

uint32_t SubtreeItem::unpack(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity) const
{
    return uint32_t(FastLZ::decompress(in, size, out, capacity));
}

Result SubtreeItem::write(GP::Stream& stream, WriteContext& context)
{
    // Item::write is named explicitly to get the base frame; a plain virtual write would end up in
    // this method again.
    return writeKindFrame<SubtreeItem>(
        stream, kType, [&] { return Item::write(stream, context); },
        [&] { return writeHidden(stream, context); });
}

Result SubtreeItem::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return Item::read(stream, context); },
        [&] { return readHidden(stream, context); });
}

void SubtreeItem::describe(DescriptionList& list) const
{
    if (hiddenRoot_)
        hiddenRoot_->describe(list);
    list.appendUInt32("num-hidden-items", hiddenRoot_ ? hiddenRoot_->childCount() : 0);
}

void SubtreeItem::applyDescription(const DescriptionList& list)
{
    if (hiddenRoot_)
        hiddenRoot_->applyDescription(list);
}

Result SubtreeItem::writeHidden(GP::Stream& stream, WriteContext& context)
{
    // The flag goes first because readHidden chooses between the two layouts by it.
    if (!writeBool(stream, packed_) || !hiddenRoot_)
        return Result::badData;
    if (!packed_)
        return writeRecord(*hiddenRoot_, stream, context);
    if (!packedData_.empty()) {
        // Read earlier and never unpacked: written back as they came.
        GP::IStorage* storage = stream.storage();
        // Same order as in writePacked: unpacked size, packed size, bytes.
        if (!writeU32(stream, unpackedSize_) || !writeU32(stream, packedSize_) || !storage
            || storage->write(packedData_.data(), packedData_.size()) != packedData_.size())
            return Result::badData;
        return Result::ok;
    }
    return writePacked(stream, context);
}

Result SubtreeItem::writePacked(GP::Stream& stream, WriteContext& context)
{
    // The record is first built in memory: the packer needs it in one block, and both sizes must
    // stand before the packed bytes.
    GP::MemoryStream record;
    if (!record.memoryStorage().open(GP::kModeReadWrite, 1024, 1.0f))
        return Result::badData;
    const Result written = writeRecord(*hiddenRoot_, record, context);
    if (!written.isOk())
        return written;
    // The writers return to the end after patching their sizes, so the position equals the
    // record's length. It has to fit the u32 size field.
    const int64_t length = streamPosition(record);
    if (length <= 0 || uint64_t(length) > UINT32_MAX)
        return Result::badData;
    // The room is rounded down: the smallest record, 72 bytes, gets 75. The multiplication is done
    // in 64 bits so that a large n cannot wrap.
    const auto n = uint32_t(length);
    // 1.05 times the input, as the format's writers have always allowed; our
    // packer is told the room and never writes past it.
    const uint64_t capacity = uint64_t(n) * 105 / 100;
    // Not zero-filled: the packer writes every byte it reports.
    const std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[capacity]);
    if (!packed)
        return Result::badData;
    // For n above roughly 4.09 billion the room no longer fits 32 bits, hence the clamp.
    const uint32_t m = pack(
        record.memoryStorage().data(), n, packed.get(), uint32_t(std::min<uint64_t>(capacity, UINT32_MAX)));
    GP::IStorage* storage = stream.storage();
    // A packed length of 0 means the data did not fit, and it is tested first so that neither size
    // is written in that case.
    if (m == 0 || !writeU32(stream, n) || !writeU32(stream, m) || !storage
        || storage->write(packed.get(), m) != m)
        return Result::badData;
    return Result::ok;
}

Result SubtreeItem::readHidden(GP::Stream& stream, ReadContext& context)
{
    bool packed = false;
    if (!readBool(stream, context, packed) || !hiddenRoot_)
        return Result::badData;
    packed_ = packed;
    if (!packed_)
        return readHiddenRecord(stream, context);
    uint32_t unpackedSize = 0;
    uint32_t packedSize = 0;
    // The ratio bounds what unpackHidden will allocate: 10 packed bytes may claim at most 2,560,
    // and 0 packed bytes may claim only 0. The product is computed in 64 bits.
    if (!readU32(stream, context, unpackedSize) || !readU32(stream, context, packedSize)
        || uint64_t(unpackedSize) > kMaxUnpackRatio * packedSize)
        return Result::badData;
    // Bytes from an earlier read go before the new ones are fetched. If that fetch fails, the item
    // holds no packed bytes and both sizes are 0, rather than a mix of old and new.
    packedData_.clear();
    packedSize_ = 0;
    unpackedSize_ = 0;
    std::vector<uint8_t> bytes;
    if (!readBytes(stream, context, packedSize, bytes))
        return Result::badData;
    packedData_ = std::move(bytes);
    packedSize_ = packedSize;
    unpackedSize_ = unpackedSize;
    if (unpackOnRead(context))
        return unpackHidden(context);
    return Result::ok;
}

Result SubtreeItem::readHiddenRecord(GP::Stream& stream, ReadContext& context)
{
    // Hidden children may be subtrees themselves and set this pointer to their own root, so the
    // outer value is put back after each record, failed or not.
    const Item* saved = context.hiddenRootBeingRead;
    context.hiddenRootBeingRead = hiddenRoot_.get();
    const Result result = readRecord(*hiddenRoot_, stream, context);
    context.hiddenRootBeingRead = saved;
    return result;
}

Result SubtreeItem::unpackHidden(ReadContext& context)
{
    if (!hiddenRoot_)
        return Result::badData;
    std::vector<uint8_t> buffer;
    try {
        // The size comes from the stream and can be large, so running out of memory is turned into
        // a read failure instead of escaping as an exception.
        buffer.resize(unpackedSize_);
    } catch (const std::bad_alloc&) {
        return Result::badData;
    }
    const uint32_t n
        = packedSize_ == 0 ? 0 : unpack(packedData_.data(), packedSize_, buffer.data(), unpackedSize_);
    // Checked before the hidden root is touched, so damaged packed data leaves its present
    // children alone.
    if (n != unpackedSize_)
        return Result::unpackFailed;

    GP::MemoryStream record;
    // The stream reads straight from buffer, which is declared earlier and therefore outlives it.
    record.memoryStorage().openExternal(GP::kModeRead, buffer.data(), buffer.size());
    // recordEnd is a position in the stream being read. Positions in the buffer start at 0, so an
    // outer end of 5,000 is replaced by 800 for an 800-byte buffer and restored afterwards, also
    // on failure.
    const uint64_t recordEnd = context.recordEnd;
    context.recordEnd = buffer.size();
    ++context.unpackedBufferDepth;
    const Result result = readHiddenRecord(record, context);
    --context.unpackedBufferDepth;
    context.recordEnd = recordEnd;
    if (result.isOk()) {
        // Swapping with an empty vector frees the memory, which clear would keep. The bytes must
        // go: writeHidden prefers them to the live tree, so later changes to the hidden children
        // would be lost. After a failed read they stay and can be written back.
        std::vector<uint8_t>().swap(packedData_);
        packedSize_ = 0;
        unpackedSize_ = 0;
    }
    return result;
}

// ------------------------------------------------------------ AppSpecific

AppSpecific::AppSpecific()
    : owner_(currentApplication())
{
    // The base class starts out packed, so the flag has to be cleared here.
    setPacked(false);
}

AppSpecific::AppSpecific(const AppSpecific& other)
    : ItemKind(other)
    , owner_(other.owner_)
{
    // The base copy took over the other item's flag, which may have been set since.
    setPacked(false);
}

Result AppSpecific::write(GP::Stream& stream, WriteContext& context)
{
    return writeKindFrame<AppSpecific>(
        stream, kType,
        [&] {
            const Result base = SubtreeItem::write(stream, context);
            // Other codes, such as unpackFailed from the hidden data, are folded into badData at
            // this level.
            return base.isOk() ? base : Result(Result::badData);
        },
        [&] {
            return writeU32(stream, owner_.applicationId)
                && writeText(stream, qv::commons::VersionNumber::toString(owner_.version, 4));
        });
}

Result AppSpecific::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context,
        [&] {
            const Result base = SubtreeItem::read(stream, context);
            return base.isOk() ? base : Result(Result::badData);
        },
        [&] {
            uint32_t id = 0;
            std::string version;
            if (!readU32(stream, context, id) || !readText(stream, context, version))
                return false;
            // Assigned only after both fields were read, so a truncated frame keeps the previous
            // owner.
            owner_ = ApplicationIdentity { id, qv::commons::VersionNumber::fromString(version) };
            return true;
        });
}

void AppSpecific::beforeWrite(GP::Stream& stream, WriteContext& context)
{
    SubtreeItem::beforeWrite(stream, context);
    // Must happen before the item is written, so that the children land in the hidden record and
    // not in the visible child list.
    hideChildren();
}

void AppSpecific::afterWrite(GP::Stream& stream, WriteContext& context)
{
    SubtreeItem::afterWrite(stream, context);
    // Undoes the hiding done for the write; under another application the children stay hidden
    // afterwards.
    revealForOwner();
}

void AppSpecific::afterRead(GP::Stream& stream, ReadContext& context)
{
    SubtreeItem::afterRead(stream, context);
    revealForOwner();
}

void AppSpecific::revealForOwner()
{
    // Only the id counts: a different version of the same application still sees the children.
    if (owner_.applicationId == currentApplication().applicationId)
        revealChildren();
}

} // namespace QV::SOUND

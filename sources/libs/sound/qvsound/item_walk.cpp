/*
 * Moves whole item trees between stream and memory by recursion: writeRecord and writeChildren
 * call each other, and readRecord and readChildren mirror them. A read may pass over an item's own
 * data and note its position in the context's deferred map, and loadDeferredItem later seeks back
 * for it. The context carries what the levels share, namely depth, record end and current header,
 * and RecordScope puts these back when a record has been read. The map is keyed by item address,
 * so items are taken out of it before they are deleted.
 */
#include "sound/qvsound/item_walk.h"

#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/stream_format.h"
#include "sound/qvsound/subtree_item.h"

#include "varave/gp/stream.h"

#include <algorithm>

namespace QV::SOUND {

namespace {

// Deleted items must leave the map: a new item may later be made at the
// same address and would find their records.
void forgetDeferred(ReadContext& context, const Item& item)
{
    DeferredItemMap* map = context.deferredItems();
    // With nothing deferred there is no need to walk the tree.
    if (!map || map->empty())
        return;
    map->erase(&item);
    for (const Container::Entry& entry : item.children()) {
        if (entry.item)
            forgetDeferred(context, *entry.item);
    }
    // The hidden root is visited on its own, as deferred items may sit below it as well.
    if (const auto* subtree = dynamic_cast<const SubtreeItem*>(&item); subtree && subtree->hiddenRoot())
        forgetDeferred(context, *subtree->hiddenRoot());
}

void clearChildren(Item& item, ReadContext& context)
{
    // The map has to be cleaned while the items still exist, because the lookup walks through
    // them; clearing the list first would leave dangling pointers to follow.
    for (const Container::Entry& entry : item.children()) {
        if (entry.item)
            forgetDeferred(context, *entry.item);
    }
    item.children().clear();
}

// Restores the walk state a record changes, on every way out.
class RecordScope {
public:
    // Keeps the address of the header, not a copy, so the header must outlive the scope. In
    // readRecordBody it is declared first and therefore destroyed last.
    RecordScope(ReadContext& context, const ItemRecordHeader& header, uint64_t recordEnd)
        : context_(context)
        , savedEnd_(context.recordEnd)
        , savedHeader_(context.currentHeader)
    {
        context.recordEnd = recordEnd;
        context.currentHeader = &header;
        ++context.depth;
    }
    ~RecordScope()
    {
        --context_.depth;
        context_.recordEnd = savedEnd_;
        context_.currentHeader = savedHeader_;
    }
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;

private:
    ReadContext& context_;
    uint64_t savedEnd_;
    const ItemRecordHeader* savedHeader_;
};

// The own data of an item that does not pass the filter: its frame passed
// over whole and recorded for a later load.
Result deferOwnData(Item& item, GP::Stream& stream, ReadContext& context, const ItemRecordHeader& header)
{
    const int64_t framePosition = streamPosition(stream);
    const uint64_t left = context.bytesLeft(stream);
    FrameHeader frame;
    if (framePosition < 0 || left < kFrameHeaderSize || !readFrameHeader(stream, frame))
        return Result::badData;
    // The frame may use everything left except the child list's head, which is read next. With 100
    // bytes left and a head of two u32, 8 bytes, the largest frame is 92.
    if (frame.size < kPlainFrameSize || frame.size > left - kChildListHeadSize
        || !seekTo(stream, uint64_t(framePosition) + frame.size))
        return Result::badData;
    // From here on writeRecord refuses the item with notLoaded until loadDeferredItem has read its
    // data.
    item.setDataNotLoaded(true);
    context.recordDeferred(
        &item, uint64_t(framePosition), frame.size - kFrameHeaderSize, header, context.depth);
    return Result::ok;
}

Result readRecordBody(Item& item, GP::Stream& stream, ReadContext& context)
{
    const int64_t start = streamPosition(stream);
    if (start < 0)
        return Result::badRecordHead;
    if (context.depth >= kMaxNestingDepth)
        return Result::badData;
    const uint64_t left = context.bytesLeft(stream);
    ItemRecordHeader header;
    if (left < kRecordHeaderSize || !readItemRecordHeader(stream, header))
        return Result::badRecordHead;
    // The last test keeps start plus recordSize from wrapping, so recordEnd below is a true
    // position.
    if (header.recordSize < kMinRecordSize || header.recordSize > left
        || header.recordSize > UINT64_MAX - uint64_t(start))
        return Result::badRecordHead;
    item.setUuid(header.uuid);

    const uint64_t recordEnd = uint64_t(start) + header.recordSize;
    RecordScope scope(context, header, recordEnd);
    // The scope is already open, so the filter sees this record's header and a depth that counts
    // this record. loadDeferredItem sets up the same two values before it asks the filter again.
    if (context.passesFilter(item)) {
        const Result own = item.read(stream, context);
        if (!own.isOk())
            return own;
        // The frame must leave the child list's head inside the record.
        if (context.bytesLeft(stream) < kChildListHeadSize)
            return Result::badData;
    } else {
        const Result deferred = deferOwnData(item, stream, context, header);
        if (!deferred.isOk())
            return deferred;
    }
    // The depth already includes this record. Entered at depth 0 with maxDepth 1, the record is at
    // 1 and its children are skipped; with maxDepth 2 its children are read and theirs are
    // skipped.
    if (context.depth < context.maxDepth)
        return readChildren(item, stream, context);
    // Skipping still has to end at the record's end, where the parent expects its next entry.
    if (!seekTo(stream, recordEnd))
        return Result::badData;
    return Result::okChildrenSkipped;
}

Result readChildList(Item& item, GP::Stream& stream, ReadContext& context)
{
    uint32_t version = 0;
    if (!readU32(stream, context, version) || version != 1)
        return Result::badVersion;
    uint32_t count = 0;
    // Checked before an item is made: every entry needs at least its head and a minimal record, so
    // a count of a million with 100 bytes left fails at once. The 64-bit product cannot overflow.
    if (!readU32(stream, context, count)
        || uint64_t(count) * (kChildEntryHeadSize + kMinRecordSize) > context.bytesLeft(stream))
        return Result::badData;
    ItemFactory* factory = itemFactory();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        uint32_t tag = 0;
        uint32_t typeNumber = 0;
        if (!readU32(stream, context, key) || !readU32(stream, context, tag)
            || !readU32(stream, context, typeNumber))
            return Result::badData;
        // Tested inside the loop, so an empty child list reads well even without a factory.
        if (!factory)
            return Result::unknownKind;
        std::unique_ptr<Item> child = factory->create(typeNumber, tag);
        if (!child) {
            const FrameHeaderList heads = peekFrameHeaders(stream, context);
            if (heads.empty())
                return Result::badData;
            child = factory->createGeneric(heads);
            if (!child)
                return Result::unknownKind;
        }
        // Depends on peekFrameHeaders having gone back to the record's head. A child whose own
        // children were skipped counts as ok and is kept.
        const Result result = readRecord(*child, stream, context);
        if (!result.isOk()) {
            forgetDeferred(context, *child);
            return result;
        }
        // The list owns the child only when insertChild succeeds, so release comes after it. For a
        // repeated key the unique_ptr deletes the child at the end of the pass, and its deferred
        // records must go first; reading then continues with the next entry.
        if (item.insertChild(key, child.get()))
            child.release();
        else
            forgetDeferred(context, *child);
    }
    return Result::ok;
}

} // namespace

// ------------------------------------------------------------ writing

Result writeRecord(Item& item, GP::Stream& stream, WriteContext& context)
{
    item.beforeWrite(stream, context);
    Result result = Result::ok;
    if (context.depth >= kMaxNestingDepth) {
        result = Result::badData;
    } else {
        // The head writer lives only in this block, so the record size is patched before the
        // stream is checked and afterWrite runs.
        ItemHeaderWriter head(stream, item.uuid());
        ++context.depth;
        // Writing now would store the item's present field values in place of the data still
        // waiting in the stream.
        if (!item.isDataLoaded()) {
            result = Result::notLoaded;
        } else {
            result = item.write(stream, context);
            if (result.isOk())
                result = writeChildren(item, stream, context);
        }
        --context.depth;
    }
    // A storage that refused bytes (a full disk, a buffer that could not
    // grow) fails the record even where the kind's own write did not look.
    if (result.isOk() && !streamUsable(stream))
        result = Result::badData;
    item.afterWrite(stream, context);
    return result;
}

Result writeChildren(Item& item, GP::Stream& stream, WriteContext& context)
{
    item.beforeWriteChildren(stream, context);
    // Null entries are left out here and in the loop below, and the two must agree: three entries
    // with one null give a count of 2 and two records. Otherwise the reader would take foreign
    // bytes for an entry.
    const auto count = uint32_t(std::count_if(item.children().begin(), item.children().end(),
        [](const Container::Entry& e) { return e.item != nullptr; }));
    Result result = Result::ok;
    if (!writeU32(stream, 1) || !writeU32(stream, count))
        result = Result::badData;
    for (auto it = item.children().begin(); result.isOk() && it != item.children().end(); ++it) {
        Item* child = it->item;
        if (!child)
            continue;
        // Tag and type number precede the record because the reader must create the child before
        // it can read it. The order has to match readChildList.
        if (!writeU32(stream, it->key) || !writeU32(stream, child->tag())
            || !writeU32(stream, child->typeNumber())) {
            result = Result::badData;
            break;
        }
        const Result written = writeRecord(*child, stream, context);
        if (!written.isOk())
            result = written;
    }
    item.afterWriteChildren(stream, context);
    return result;
}

// ------------------------------------------------------------ reading

Result readRecord(Item& item, GP::Stream& stream, ReadContext& context)
{
    item.beforeRead(stream, context);
    // The body is a function of its own so that its many early returns all come back through
    // afterRead.
    const Result result = readRecordBody(item, stream, context);
    item.afterRead(stream, context);
    return result;
}

Result readChildren(Item& item, GP::Stream& stream, ReadContext& context)
{
    item.beforeReadChildren(stream, context);
    // The stored list replaces the old children rather than merging with them, so the default
    // children a constructor made go too, even when the stored list is empty.
    clearChildren(item, context);
    const Result result = readChildList(item, stream, context);
    if (!result.isOk())
        clearChildren(item, context);
    item.afterReadChildren(stream, context);
    return result;
}

FrameHeaderList peekFrameHeaders(GP::Stream& stream, const ReadContext& context)
{
    FrameHeaderList heads;
    const int64_t start = streamPosition(stream);
    const uint64_t left = context.bytesLeft(stream);
    ItemRecordHeader record;
    if (start < 0 || left < kRecordHeaderSize || !readItemRecordHeader(stream, record)
        || record.recordSize < kMinRecordSize || record.recordSize > left) {
        seekTo(stream, uint64_t(start < 0 ? 0 : start));
        return heads;
    }
    // Each head must lie inside the frame around it; the outermost inside
    // the record, short of the child list's head.
    uint64_t enclosingEnd = uint64_t(start) + record.recordSize - kChildListHeadSize;
    bool reachedPlain = false;
    // Each pass reads the head just inside the previous one and narrows the limit to that frame's
    // end. A frame at 100 with size 60 sets the limit to 160, so a head read next at 120 may claim
    // at most 40.
    while (heads.size() < kMaxNestingDepth) {
        const int64_t at = streamPosition(stream);
        FrameHeader head;
        if (at < 0 || uint64_t(at) + kFrameHeaderSize > enclosingEnd || !readFrameHeader(stream, head)
            || head.size < kFrameHeaderSize || head.size > enclosingEnd - uint64_t(at))
            break;
        heads.push_back(head);
        if (head.tag == kTagQVSD && head.typeNumber == kTypeItem) {
            reachedPlain = true;
            break;
        }
        enclosingEnd = uint64_t(at) + head.size;
    }
    seekTo(stream, uint64_t(start));
    if (!reachedPlain)
        heads.clear();
    return heads;
}

// An item that is already loaded is not read again, only its children are visited. Levels 0 loads
// just the item, levels 1 also its direct children.
Result loadDeferredItem(Item& item, GP::Stream& stream, ReadContext& context, uint32_t levels)
{
    bool readOwnData = false;
    const ItemRecordHeader* savedHeader = context.currentHeader;
    DeferredRecord record;
    if (!item.isDataLoaded()) {
        DeferredItemMap* map = context.deferredItems();
        const auto found = map ? map->find(&item) : DeferredItemMap::iterator();
        if (!map || found == map->end())
            return Result::notDeferred;
        // A copy, because currentHeader points into it while hooks and reads run that could change
        // the map.
        record = found->second;
        context.depth = record.depth;
        context.currentHeader = &record.header;
        context.maxDepth = levels;
        // An item that fails the filter again stays deferred, yet its children are still visited
        // below.
        if (context.passesFilter(item)) {
            item.beforeRead(stream, context);
            readOwnData = true;
            // The frame lies inside its record, which the stream must hold.
            Result own = Result::badData;
            const uint64_t end = streamEnd(stream);
            // The frame follows the record head directly, so the record starts kRecordHeaderSize
            // earlier. The two tests keep the subtraction and the sum from wrapping. With a head
            // of, say, 40 bytes, a frame at 140 and a record size of 300, the record spans 100 to
            // 400.
            if (record.framePosition >= kRecordHeaderSize
                && record.header.recordSize <= UINT64_MAX - (record.framePosition - kRecordHeaderSize)) {
                const uint64_t recordEnd
                    = record.framePosition - kRecordHeaderSize + record.header.recordSize;
                if (recordEnd <= end && seekTo(stream, record.framePosition)) {
                    const uint64_t savedEnd = context.recordEnd;
                    context.recordEnd = recordEnd;
                    own = item.read(stream, context);
                    context.recordEnd = savedEnd;
                }
            }
            // The item keeps its not-loaded mark on this path, so it is still treated as deferred.
            if (!own.isOk()) {
                item.afterRead(stream, context);
                context.currentHeader = savedHeader;
                return own;
            }
            // The map entry stays; this flag is what prevents a second read.
            item.setDataNotLoaded(false);
        }
    }
    Result result = Result::ok;
    if (levels != 0) {
        item.beforeReadChildren(stream, context);
        // By position: a child's hooks may move its own children, never these.
        for (uint32_t i = 0; result.isOk() && i < item.childCount(); ++i) {
            if (Item* child = item.childAt(i))
                result = loadDeferredItem(*child, stream, context, levels - 1);
        }
        item.afterReadChildren(stream, context);
    }
    // Runs after the children's hooks, giving the same nesting as in readRecord.
    if (readOwnData)
        item.afterRead(stream, context);
    context.currentHeader = savedHeader;
    return result.isOk() ? Result(Result::ok) : result;
}

} // namespace QV::SOUND

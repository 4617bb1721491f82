#pragma once
// The records that travel through one read or one write of an item tree,
// the stored heads the walks meet, and the listener and observer interfaces
// that the walk hooks notify.
//
// A context belongs to the thread that runs its walk; nothing here is locked.

#include "sound/qvsound/uuid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace QV::GP {
class Stream;
}

namespace QV::SOUND {

class Item;
class ReadContext;
class WriteContext;

// The first 40 bytes of an item record.
struct ItemRecordHeader {
    uint64_t recordSize = 0; // the whole record, this field included
    uint32_t headWord1 = 1;
    uint32_t recordMagic = 0; // 0x71767368 ("qvsh" big-endian)
    uint32_t headWord2 = 1;
    uint32_t headWord3 = 0;
    Uuid uuid;
};

// The first 20 bytes of a frame.
struct FrameHeader {
    uint64_t size = 0; // the whole frame, this field included
    uint32_t tag = 0;
    uint32_t typeNumber = 0;
    uint32_t version = 0;

    friend bool operator==(const FrameHeader& a, const FrameHeader& b)
    {
        return a.size == b.size && a.tag == b.tag && a.typeNumber == b.typeNumber && a.version == b.version;
    }
};

// The frame heads of one item record, outermost first, down to the plain
// item's frame.
using FrameHeaderList = std::vector<FrameHeader>;

// Where an item's passed-over own data lies, to load it later.
struct DeferredRecord {
    uint64_t framePosition = 0; // stream position of the item's frame
    uint64_t frameRestSize = 0; // the frame's size less its 20-byte head
    ItemRecordHeader header; // the record head as read
    uint32_t depth = 0; // the context depth at which the item was met
};

// Keyed by the item; an entry is only meaningful while its item lives.
using DeferredItemMap = std::map<const Item*, DeferredRecord>;

// Extension points of the walks. None of the program's code installs one.
class ReadListener {
public:
    virtual ~ReadListener() = default;
    virtual void enterItem(Item* item, ReadContext& context) = 0;
    virtual void enterChildren(Item* item, ReadContext& context) = 0;
    virtual void leaveChildren(Item* item, ReadContext& context) = 0;
    virtual void leaveItem(Item* item, ReadContext& context) = 0;
    // Whether the listener reads the bytes of every data chunk itself.
    virtual bool takesChunkBytes() = 0;
    virtual bool readChunkBytes(GP::Stream& stream, uint64_t size) = 0;
};

class WriteListener {
public:
    virtual ~WriteListener() = default;
    virtual void enterItem(Item* item, WriteContext& context) = 0;
    virtual void enterChildren(Item* item, WriteContext& context) = 0;
    virtual void leaveChildren(Item* item, WriteContext& context) = 0;
    virtual void leaveItem(Item* item, WriteContext& context) = 0;
    virtual bool takesChunkBytes() = 0;
    virtual bool writeChunkBytes(GP::Stream& stream) = 0;
};

class ItemObserver {
public:
    virtual ~ItemObserver() = default;
    virtual void enterItem(Item* item) = 0;
    virtual void enterChildren(Item* item) = 0;
    virtual void leaveChildren(Item* item) = 0;
    virtual void leaveItem(Item* item) = 0;
};

// Records nest no deeper than this, hidden records included: a reader meets
// deeper nesting only in damaged or hostile data.
constexpr uint32_t kMaxNestingDepth = 512;

// The options and state of one read (or one deferred load).
class ReadContext {
public:
    // Filter modes: 0 reads every item's own data, 1 all but the listed
    // kinds, 2 only the listed kinds (and every kind derived from them).
    static constexpr uint32_t kReadAll = 0;
    static constexpr uint32_t kReadAllBut = 1;
    static constexpr uint32_t kReadOnly = 2;
    static constexpr uint64_t kUnbounded = UINT64_MAX;

    // With a new, owned, empty deferred-item map.
    ReadContext();
    // With an owned copy of the map: later changes to map do not reach it.
    explicit ReadContext(const DeferredItemMap& map);
    ReadContext(const ReadContext&) = delete;
    ReadContext& operator=(const ReadContext&) = delete;
    ~ReadContext();

    // Empties the kinds and sets the mode; a mode other than 0 then lists
    // the one pair.
    void setFilter(uint32_t typeNumber, uint32_t tag, uint32_t mode);
    // Mode 0 and unknown modes: true. Otherwise a hit is a listed pair the
    // item isKindOf; mode 2 passes hits, mode 1 the rest. Inside unpacked
    // buffers every item passes (their positions cannot be loaded later),
    // and so does the hidden root of a subtree whose data is being read:
    // no later load reaches it, and deferred it would make the tree
    // unwritable for good.
    bool passesFilter(const Item& item) const;
    // Stores the record under the item; false when the context has no map.
    bool recordDeferred(const Item* item, uint64_t framePosition, uint64_t frameRestSize,
        const ItemRecordHeader& header, uint32_t depth);

    // The map of deferred items: owned unless lent; null when lent none.
    DeferredItemMap* deferredItems() const { return deferredItems_; }
    bool ownsDeferredItems() const { return owned_ != nullptr; }
    // Uses the caller's map (or none) from now on; an owned map is freed.
    void lendDeferredItems(DeferredItemMap* map);

    // The bytes the current record has left after the stream's position; the
    // limit every stored count and size is checked against. kUnbounded when
    // no limit is known.
    uint64_t bytesLeft(GP::Stream& stream) const;

    uint32_t filterMode = kReadAll;
    std::set<std::pair<uint32_t, uint32_t>> filterKinds; // (type number, tag)
    uint32_t maxDepth = 0xFFFFFFFF; // levels read below the start; no limit
    uint32_t depth = 0; // current nesting depth
    const ItemRecordHeader* currentHeader = nullptr; // the record head being read
    ReadListener* readListener = nullptr;
    ItemObserver* readObserver = nullptr;

    // Walk state: the stream position where the current record ends, and
    // how many unpacked buffers the walk is inside.
    uint64_t recordEnd = kUnbounded;
    uint32_t unpackedBufferDepth = 0;
    const Item* hiddenRootBeingRead = nullptr;

private:
    std::unique_ptr<DeferredItemMap> owned_;
    DeferredItemMap* deferredItems_ = nullptr;
};

// The state of one write.
class WriteContext {
public:
    uint32_t depth = 0;
    WriteListener* writeListener = nullptr;
    ItemObserver* writeObserver = nullptr;
};

} // namespace QV::SOUND

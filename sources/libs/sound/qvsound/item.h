#pragma once
// The item tree of the sound container: the base of every kind of item and
// the keyed child list.
//
// An item owns its children through its Container and, through them, its
// whole subtree; deleting an item deletes the subtree. The parent pointer is
// a plain back link. Kinds are named by (type number, four-letter tag); every
// kind of the container uses the tag "QVSD" (0x51565344), and a program that
// adds kinds of its own gives them a tag of its own.
//
// Item trees carry no locks: one thread works on a tree at a time. Default
// children are made through the global item factory (item_factory.h); while
// none is installed, constructors leave those keys without entries.

#include "sound/qvsound/result.h"
#include "sound/qvsound/uuid.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace QV::GP {
class Stream;
}

namespace QV::SOUND {

class DescriptionList;
class Item;
class PresetChunk;
class PresetChunkItem;
class ReadContext;
class SoundInfoData;
class WriteContext;
struct ControllerAssignmentList;

// The tag of every kind of the container: the letters QVSD read as a
// big-endian number, stored as the bytes 44 53 56 51.
constexpr uint32_t kTagQVSD = 0x51565344;
// A key that names no entry; findFreeKey's answer when every key is taken.
constexpr uint32_t kNoKey = 0xFFFFFFFF;

// The type numbers of the container's kinds.
enum ItemType : uint32_t {
    kTypeItem = 1,
    kTypeBank = 100,
    kTypePreset = 101,
    kTypeBankContainer = 102,
    kTypePresetContainer = 103,
    kTypeBinaryChunkItem = 104,
    kTypeSoundInfoItem = 108,
    kTypePresetChunkItem = 109,
    kTypeExternalFileReference = 110,
    kTypeResources = 111,
    kTypeAudioSampleItem = 112,
    kTypeInternalResourceReferenceItem = 113,
    kTypePictureItem = 114,
    kTypeSubtreeItem = 115,
    kTypeAppSpecific = 117,
    kTypeRepositoryRoot = 118,
    kTypeAutomationParameters = 120,
    kTypeControllerAssignments = 121,
    kTypeModule = 122,
    kTypeModuleBank = 123,
};

// An ordered list of (key, item) entries. Keys are unique; insertion order is
// the order children are written and read in. The container owns the items
// it holds. An entry may hold no item: it still takes its key.
class Container {
public:
    struct Entry {
        uint32_t key = 0;
        Item* item = nullptr;
    };

    Container() = default;
    // Clones every child (Item::clone) into the same key; throws
    // std::bad_alloc when a clone cannot be made. The clones' parents are
    // left for the owning item to set.
    Container(const Container& other);
    Container& operator=(const Container&) = delete;
    virtual ~Container();

    // Appends the entry unless the key is present (also with no item);
    // on success the container owns the item.
    bool insert(uint32_t key, Item* item);
    // Places the entry at the index (clamped to the end); for putting an
    // entry back where it was. Same refusal as insert.
    bool insertAt(std::size_t index, uint32_t key, Item* item);
    // Unlinks (does not delete) the first entry holding the item; the item's
    // parent pointer is left as it was.
    bool remove(const Item* item);
    // Deletes every child, in order, and empties the list.
    void clear();

    std::size_t size() const { return entries_.size(); }
    const Entry& at(std::size_t index) const { return entries_[index]; }
    // The first entry with the key; null when there is none.
    const Entry* find(uint32_t key) const;
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

class Item {
public:
    // flags: set while the item's own data was passed over by a reader.
    static constexpr uint32_t kDataNotLoaded = 1;
    static constexpr uint32_t kType = kTypeItem;
    static constexpr uint32_t kTag = kTagQVSD;
    static constexpr const char* kName = "Item";

    // A detached item with a new identity and no children.
    Item();
    // The base part of a clone: parent link and flags copied, a new
    // identity, every child cloned into its key with this item as parent.
    // Throws std::bad_alloc when memory runs out.
    Item(const Item& other);
    Item& operator=(const Item&) = delete;
    // Deletes the subtree. Does not detach the item from its parent: whoever
    // deletes an attached item detaches it first (moveTo(nullptr)).
    virtual ~Item();

    // --- The kind's identity ---------------------------------------------------
    virtual uint32_t tag() const { return kTag; }
    virtual uint32_t typeNumber() const { return kType; }
    // The class name without namespace; built once, lives as long as the program.
    virtual const char* typeName() const { return kName; }
    // True for the kind's own (type number, tag) and for its bases'.
    virtual bool isKindOf(uint32_t typeNumber, uint32_t tag) const;
    // A deep copy of the same class; null when memory runs out.
    virtual std::unique_ptr<Item> clone() const;

    // --- Descriptions: the kind's scalar facts as (key, text) pairs -------------
    virtual void describe(DescriptionList& list) const;
    virtual void applyDescription(const DescriptionList& list);

    // --- Children ---------------------------------------------------------------
    // Attaches a child the caller owns at the key the kind's rule picks; on
    // success the item owns it and is its parent. The default rule refuses
    // null and takes findFreeKey(childCount()).
    virtual bool attachChild(Item* child);
    virtual uint32_t childCount() const { return uint32_t(children_.size()); }

    // --- The item's frame on a stream (stream_format.h) -----------------------
    // The plain item's frame: a 20-byte header and ownVersion 1.
    virtual Result write(GP::Stream& stream, WriteContext& context);
    // Reads the plain item's frame (any ownVersion but 1 gives 6) and clears
    // kDataNotLoaded.
    virtual Result read(GP::Stream& stream, ReadContext& context);

    // --- Walk hooks: each notifies the context's listener, then its observer -----
    virtual void beforeWrite(GP::Stream& stream, WriteContext& context);
    virtual void afterWrite(GP::Stream& stream, WriteContext& context);
    virtual void beforeRead(GP::Stream& stream, ReadContext& context);
    virtual void afterRead(GP::Stream& stream, ReadContext& context);
    virtual void beforeWriteChildren(GP::Stream& stream, WriteContext& context);
    virtual void afterWriteChildren(GP::Stream& stream, WriteContext& context);
    virtual void beforeReadChildren(GP::Stream& stream, ReadContext& context);
    virtual void afterReadChildren(GP::Stream& stream, ReadContext& context);

    // The lowest key from start on whose entry is missing or holds no item;
    // kNoKey when none is left (kNoKey itself is never offered).
    uint32_t findFreeKey(uint32_t start) const;
    // The key of the entry holding the child; kNoKey when none does.
    uint32_t keyOf(const Item* child) const;
    // The child at that position in container order; null past the end.
    Item* childAt(uint32_t index) const;
    // The item of the first entry with the key; null when there is none.
    Item* childWithKey(uint32_t key) const;
    // Detaches the item from its parent (false, nothing changed, when the
    // parent does not hold it) and, unless newParent is null, enters it below
    // newParent: at its old key when it had a parent (bypassing attachChild;
    // false and detached when that key is taken), else through attachChild.
    bool moveTo(Item* newParent);
    // Creates a child through the global item factory and attaches it; null
    // when the factory makes none or the attachment fails.
    Item* addChild(uint32_t typeNumber, uint32_t tag);

    Item* parent() const { return parent_; }
    Container& children() { return children_; }
    const Container& children() const { return children_; }
    // Inserts the child at the key and makes this item its parent; false
    // (the caller keeps the child) when the key is present. insertChildAt
    // places the entry at a position in container order instead of the end.
    bool insertChild(uint32_t key, Item* child);
    bool insertChildAt(std::size_t index, uint32_t key, Item* child);

    uint32_t flags() const { return flags_; }
    void setFlags(uint32_t flags) { flags_ = flags; }
    bool isDataLoaded() const { return (flags_ & kDataNotLoaded) == 0; }
    void setDataNotLoaded(bool notLoaded);

    const Uuid& uuid() const { return uuid_; }
    // The identity written into the item's record head from now on.
    void setUuid(const Uuid& uuid) { uuid_ = uuid; }

    // --- A preset's content: sound info at key 0, the content wrapper (a
    // SubtreeItem holding the preset chunk item) at key 1, controller
    // assignments at key 2. Each answers null or false, changing nothing,
    // when the child it addresses is missing or of another kind.
    //
    // The wrapper's first visible child; while it shows none, its hidden
    // root's first child when that is kind of (109, "QVSD").
    PresetChunkItem* presetChunkItem() const;
    // presetChunkItem's chunk.
    PresetChunk* presetChunk() const;
    // The key-0 sound-info item's record; also null while its data was
    // passed over by a filtered read and not loaded since.
    SoundInfoData* soundInfo() const;
    // A copy of data into the key-0 sound-info item's record.
    void setSoundInfo(const SoundInfoData& data);
    // A deep copy of the list into the key-2 item; false when there is none.
    bool setControllerAssignments(const ControllerAssignmentList& list);
    // The wrapper's setPacked, then hideChildren (true) or revealChildren
    // (false), so that a packed wrapper stores the chunk item under its hidden
    // root, packed. The last step's answer; false without a wrapper.
    bool setDataPacked(bool packed);

protected:
    // For the default children of a kind: the global factory's item of that
    // kind inserted at the key; deleted when the insertion fails. Null when
    // the factory makes none or it was deleted.
    Item* makeDefaultChild(uint32_t key, uint32_t typeNumber);
    // A content wrapper as default child: an unpacked SubtreeItem at the key
    // holding a new item of the content kind, attached by the wrapper's rule.
    void makeContentWrapper(uint32_t key, uint32_t contentType);
    // The default attachment rule (also the one SubtreeItem and AppSpecific use).
    bool attachAtFreeKey(Item* child, uint32_t start);

private:
    Item* parent_ = nullptr;
    Container children_;
    uint32_t flags_ = 0;
    Uuid uuid_;
};

// A clone of source's class, or null when memory runs out.
template <class T> std::unique_ptr<Item> cloneItem(const T& source)
{
    try {
        return std::make_unique<T>(source);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The identity slots every kind answers the same way, from its kType, kTag
// and kName: Self is the kind, Base the kind it derives from.
template <class Self, class Base> class ItemKind : public Base {
public:
    uint32_t typeNumber() const override { return Self::kType; }
    const char* typeName() const override { return Self::kName; }
    bool isKindOf(uint32_t typeNumber, uint32_t tag) const override
    {
        return (typeNumber == Self::kType && tag == Self::kTag) || Base::isKindOf(typeNumber, tag);
    }
    std::unique_ptr<Item> clone() const override { return cloneItem(static_cast<const Self&>(*this)); }
};

} // namespace QV::SOUND

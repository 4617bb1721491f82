#include "sound/qvsound/item.h"

#include "sound/qvsound/chunk_items.h"
#include "sound/qvsound/contexts.h"
#include "sound/qvsound/controller_assignments.h"
#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/preset.h"
#include "sound/qvsound/sound_info_item.h"
#include "sound/qvsound/stream_format.h"
#include "sound/qvsound/subtree_item.h"

#include "varave/gp/stream.h"

#include <algorithm>

namespace QV::SOUND {

// ------------------------------------------------------------ container

Container::Container(const Container& other)
{
    entries_.reserve(other.entries_.size());
    try {
        for (const Entry& entry : other.entries_) {
            std::unique_ptr<Item> copy;
            if (entry.item) {
                copy = entry.item->clone();
                if (!copy)
                    throw std::bad_alloc();
            }
            entries_.push_back(Entry { entry.key, copy.release() });
        }
    } catch (...) {
        clear();
        throw;
    }
}

Container::~Container()
{
    clear();
}

bool Container::insert(uint32_t key, Item* item)
{
    return insertAt(entries_.size(), key, item);
}

bool Container::insertAt(std::size_t index, uint32_t key, Item* item)
{
    if (find(key))
        return false;
    entries_.insert(entries_.begin() + std::ptrdiff_t(std::min(index, entries_.size())), Entry { key, item });
    return true;
}

bool Container::remove(const Item* item)
{
    const auto it
        = std::find_if(entries_.begin(), entries_.end(), [item](const Entry& e) { return e.item == item; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

void Container::clear()
{
    // Taken out first: a child's destructor must never see a half-cleared list.
    std::vector<Entry> entries;
    entries.swap(entries_);
    for (const Entry& entry : entries)
        delete entry.item;
}

const Container::Entry* Container::find(uint32_t key) const
{
    for (const Entry& entry : entries_) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

// ------------------------------------------------------------ item

Item::Item()
    : uuid_(Uuid::generate())
{
}

Item::Item(const Item& other)
    : parent_(other.parent_)
    , children_(other.children_)
    , flags_(other.flags_)
    , uuid_(Uuid::generate())
{
    for (const Container::Entry& entry : children_) {
        if (entry.item)
            entry.item->parent_ = this;
    }
}

Item::~Item() = default;

bool Item::isKindOf(uint32_t typeNumber, uint32_t tag) const
{
    return typeNumber == kType && tag == kTag;
}

std::unique_ptr<Item> Item::clone() const
{
    return cloneItem(*this);
}

void Item::describe(DescriptionList&) const
{
}

void Item::applyDescription(const DescriptionList&)
{
}

bool Item::attachChild(Item* child)
{
    return attachAtFreeKey(child, childCount());
}

bool Item::attachAtFreeKey(Item* child, uint32_t start)
{
    if (!child)
        return false;
    const uint32_t key = findFreeKey(start);
    return key != kNoKey && insertChild(key, child);
}

bool Item::insertChild(uint32_t key, Item* child)
{
    return insertChildAt(children_.size(), key, child);
}

bool Item::insertChildAt(std::size_t index, uint32_t key, Item* child)
{
    if (!children_.insertAt(index, key, child))
        return false;
    if (child)
        child->parent_ = this;
    return true;
}

void Item::setDataNotLoaded(bool notLoaded)
{
    if (notLoaded)
        flags_ |= kDataNotLoaded;
    else
        flags_ &= ~kDataNotLoaded;
}

Result Item::write(GP::Stream& stream, WriteContext&)
{
    // Written whole here: the plain frame's size is known.
    if (!writeFrameHeader(stream, FrameHeader { kPlainFrameSize, kTagQVSD, kTypeItem, 1 })
        || !writeU32(stream, 1))
        return Result::badData;
    return Result::ok;
}

Result Item::read(GP::Stream& stream, ReadContext& context)
{
    Result result = skipFrameHead(stream, context);
    if (result.isOk())
        result = readOwnVersion(stream, context);
    if (!result.isOk())
        return result;
    setDataNotLoaded(false);
    return Result::ok;
}

// The hooks: listener first, then observer.
void Item::beforeWrite(GP::Stream&, WriteContext& context)
{
    if (context.writeListener)
        context.writeListener->enterItem(this, context);
    if (context.writeObserver)
        context.writeObserver->enterItem(this);
}

void Item::afterWrite(GP::Stream&, WriteContext& context)
{
    if (context.writeListener)
        context.writeListener->leaveItem(this, context);
    if (context.writeObserver)
        context.writeObserver->leaveItem(this);
}

void Item::beforeRead(GP::Stream&, ReadContext& context)
{
    if (context.readListener)
        context.readListener->enterItem(this, context);
    if (context.readObserver)
        context.readObserver->enterItem(this);
}

void Item::afterRead(GP::Stream&, ReadContext& context)
{
    if (context.readListener)
        context.readListener->leaveItem(this, context);
    if (context.readObserver)
        context.readObserver->leaveItem(this);
}

void Item::beforeWriteChildren(GP::Stream&, WriteContext& context)
{
    if (context.writeListener)
        context.writeListener->enterChildren(this, context);
    if (context.writeObserver)
        context.writeObserver->enterChildren(this);
}

void Item::afterWriteChildren(GP::Stream&, WriteContext& context)
{
    if (context.writeListener)
        context.writeListener->leaveChildren(this, context);
    if (context.writeObserver)
        context.writeObserver->leaveChildren(this);
}

void Item::beforeReadChildren(GP::Stream&, ReadContext& context)
{
    if (context.readListener)
        context.readListener->enterChildren(this, context);
    if (context.readObserver)
        context.readObserver->enterChildren(this);
}

void Item::afterReadChildren(GP::Stream&, ReadContext& context)
{
    if (context.readListener)
        context.readListener->leaveChildren(this, context);
    if (context.readObserver)
        context.readObserver->leaveChildren(this);
}

uint32_t Item::findFreeKey(uint32_t start) const
{
    for (uint32_t key = start;; ++key) {
        const Container::Entry* entry = children_.find(key);
        if (!entry || !entry->item)
            return key;
        if (key == kNoKey - 1)
            return kNoKey;
    }
}

uint32_t Item::keyOf(const Item* child) const
{
    for (const Container::Entry& entry : children_) {
        if (entry.item == child)
            return entry.key;
    }
    return kNoKey;
}

Item* Item::childAt(uint32_t index) const
{
    return index < children_.size() ? children_.at(index).item : nullptr;
}

Item* Item::childWithKey(uint32_t key) const
{
    const Container::Entry* entry = children_.find(key);
    return entry ? entry->item : nullptr;
}

bool Item::moveTo(Item* newParent)
{
    Item* oldParent = parent_;
    uint32_t key = kNoKey;
    if (oldParent) {
        key = oldParent->keyOf(this);
        if (!oldParent->children_.remove(this))
            return false;
        parent_ = nullptr;
    }
    if (!newParent)
        return true;
    if (!oldParent)
        return newParent->attachChild(this);
    return newParent->insertChild(key, this);
}

Item* Item::addChild(uint32_t typeNumber, uint32_t tag)
{
    ItemFactory* factory = itemFactory();
    std::unique_ptr<Item> child = factory ? factory->create(typeNumber, tag) : nullptr;
    if (!child || !attachChild(child.get()))
        return nullptr;
    return child.release();
}

PresetChunkItem* Item::presetChunkItem() const
{
    Item* wrapper = childWithKey(Preset::kContentKey);
    if (!wrapper)
        return nullptr;
    if (wrapper->childCount() > 0)
        return dynamic_cast<PresetChunkItem*>(wrapper->childAt(0));
    const auto* subtree = dynamic_cast<const SubtreeItem*>(wrapper);
    Item* hidden = subtree && subtree->hiddenRoot() ? subtree->hiddenRoot()->childAt(0) : nullptr;
    if (!hidden || !hidden->isKindOf(kTypePresetChunkItem, kTagQVSD))
        return nullptr;
    return dynamic_cast<PresetChunkItem*>(hidden);
}

PresetChunk* Item::presetChunk() const
{
    PresetChunkItem* item = presetChunkItem();
    return item ? &item->chunk() : nullptr;
}

SoundInfoData* Item::soundInfo() const
{
    auto* item = dynamic_cast<SoundInfoItem*>(childWithKey(Preset::kSoundInfoKey));
    return item && item->isDataLoaded() ? &item->record : nullptr;
}

void Item::setSoundInfo(const SoundInfoData& data)
{
    if (auto* item = dynamic_cast<SoundInfoItem*>(childWithKey(Preset::kSoundInfoKey)))
        item->record = data;
}

bool Item::setControllerAssignments(const ControllerAssignmentList& list)
{
    auto* item = dynamic_cast<ControllerAssignments*>(childWithKey(Preset::kControllerAssignmentsKey));
    if (!item)
        return false;
    if (&item->list() != &list)
        item->list() = list;
    return true;
}

bool Item::setDataPacked(bool packed)
{
    auto* wrapper = dynamic_cast<SubtreeItem*>(childWithKey(Preset::kContentKey));
    if (!wrapper)
        return false;
    wrapper->setPacked(packed);
    return packed ? wrapper->hideChildren() : wrapper->revealChildren();
}

Item* Item::makeDefaultChild(uint32_t key, uint32_t typeNumber)
{
    ItemFactory* factory = itemFactory();
    std::unique_ptr<Item> child = factory ? factory->create(typeNumber, kTagQVSD) : nullptr;
    if (!child || !insertChild(key, child.get()))
        return nullptr;
    return child.release();
}

void Item::makeContentWrapper(uint32_t key, uint32_t contentType)
{
    auto* wrapper = dynamic_cast<SubtreeItem*>(makeDefaultChild(key, kTypeSubtreeItem));
    ItemFactory* factory = itemFactory();
    if (!wrapper || !factory)
        return;
    wrapper->setPacked(false);
    std::unique_ptr<Item> content = factory->create(contentType, kTagQVSD);
    if (content && wrapper->attachChild(content.get()))
        content.release();
}

} // namespace QV::SOUND

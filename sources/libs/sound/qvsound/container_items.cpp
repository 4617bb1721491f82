/*
 * Sorts children by kind into the right container and stores the few fields the containers have of
 * their own. Attaching checks the kind before it picks a key; Bank and Resources pass the child on
 * to default children made in their constructors. Creating a bank or preset takes another path:
 * the global factory makes the item and it is inserted directly, without attachChild. Each frame
 * wraps Item's own data and adds at most one field.
 */
#include "sound/qvsound/container_items.h"

#include "sound/qvsound/description_list.h"
#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/preset.h"
#include "sound/qvsound/stream_format.h"

namespace QV::SOUND {

namespace {

bool isKind(const Item* item, uint32_t typeNumber)
{
    // A null item is no kind at all, which is how the attachChild methods below refuse a null
    // child.
    return item && item->isKindOf(typeNumber, kTagQVSD);
}

// A new item of the kind from the global factory, inserted at the owner's
// lowest free key from 100; null (nothing inserted) when that fails.
template <class Kind> Kind* createAtFreeKey(Item& owner)
{
    ItemFactory* factory = itemFactory();
    std::unique_ptr<Item> made = factory ? factory->create(Kind::kType, kTagQVSD) : nullptr;
    // One test covers a missing factory, a factory that made nothing and an item of another class,
    // since the cast of a null pointer is null.
    auto* kind = dynamic_cast<Kind*>(made.get());
    if (!kind)
        return nullptr;
    // With keys 100, 101 and 103 in use the new item gets 102, so gaps left by removed children
    // are filled again.
    const uint32_t key = owner.findFreeKey(100);
    if (key == kNoKey || !owner.insertChild(key, kind))
        return nullptr;
    // Until the insertion has succeeded the item belongs to made, and each early return destroys
    // it. Releasing it only now keeps it from being deleted while the owner holds it.
    made.release();
    return kind;
}

} // namespace

// ------------------------------------------------------------ Bank

Bank::Bank()
{
    // attachChild and createPreset find the container by this key. It lies below 100, where the
    // search for free keys starts.
    makeDefaultChild(0, kTypePresetContainer);
}

bool Bank::attachChild(Item* child)
{
    Item* presets = childWithKey(0);
    if (!isKind(child, kTypePreset) || !presets)
        return false;
    // The kind check and the start at 100 repeat PresetContainer::attachChild, which is bypassed
    // here. Change both together, or presets will be keyed differently depending on where they are
    // attached.
    const uint32_t key = presets->findFreeKey(100);
    return key != kNoKey && presets->insertChild(key, child);
}

Preset* Bank::createPreset()
{
    // Stricter than attachChild, which accepts any item at key 0: here it must really be a
    // PresetContainer.
    auto* presets = dynamic_cast<PresetContainer*>(childWithKey(0));
    return presets ? presets->createPreset() : nullptr;
}

Result Bank::write(GP::Stream& stream, WriteContext& context)
{
    return writeKindFrame<Bank>(
        stream, kType, [&] { return Item::write(stream, context); },
        [&] { return writeText(stream, name_); });
}

Result Bank::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return Item::read(stream, context); },
        [&] { return readText(stream, context, name_); });
}

void Bank::describe(DescriptionList& list) const
{
    if (isDataLoaded())
        list.append("bankname", name_);
}

void Bank::applyDescription(const DescriptionList& list)
{
    findText(list, "bankname", name_);
}

// ------------------------------------------------------------ BankContainer

bool BankContainer::attachChild(Item* child)
{
    return isKind(child, kTypeBank) && attachAtFreeKey(child, 100);
}

Bank* BankContainer::createBank()
{
    return createAtFreeKey<Bank>(*this);
}

Result BankContainer::write(GP::Stream& stream, WriteContext& context)
{
    return writeKindFrame<BankContainer>(
        stream, kType, [&] { return Item::write(stream, context); }, [&] { return writeU32(stream, word_); });
}

Result BankContainer::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return Item::read(stream, context); },
        [&] { return readU32(stream, context, word_); });
}

// ------------------------------------------------------------ PresetContainer

bool PresetContainer::attachChild(Item* child)
{
    return isKind(child, kTypePreset) && attachAtFreeKey(child, 100);
}

Preset* PresetContainer::createPreset()
{
    return createAtFreeKey<Preset>(*this);
}

Result PresetContainer::write(GP::Stream& stream, WriteContext& context)
{
    // The body has no fields and cannot fail, but the kind's frame is still written because read
    // expects one.
    return writeKindFrame<PresetContainer>(
        stream, kType, [&] { return Item::write(stream, context); }, [] { return true; });
}

Result PresetContainer::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return Item::read(stream, context); }, [] { return true; });
}

// ------------------------------------------------------------ ModuleBank

bool ModuleBank::attachChild(Item* child)
{
    // The search starts at the child count and not at 100. With children at 0, 1 and 2 the next
    // gets 3; with children at 0 and 2 it starts at 2, also gives 3, and leaves the gap at 1.
    return isKind(child, kTypeModule) && attachAtFreeKey(child, childCount());
}

Result ModuleBank::write(GP::Stream& stream, WriteContext& context)
{
    return writeKindFrame<ModuleBank>(
        stream, kType, [&] { return Item::write(stream, context); },
        [&] { return writeText(stream, name_); });
}

Result ModuleBank::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return Item::read(stream, context); },
        [&] { return readText(stream, context, name_); });
}

// ------------------------------------------------------------ Resources

Resources::Resources()
{
    makeDefaultChild(kSamples, kTypeItem);
    makeDefaultChild(kPictures, kTypeItem);
    makeDefaultChild(kBinaries, kTypeItem);
}

bool Resources::attachChild(Item* child)
{
    uint32_t list = kNoKey;
    // Pictures must be tested before binary chunks: PictureItem derives from BinaryChunkItem, so
    // in the other order pictures could end up in the binaries list.
    if (isKind(child, kTypePictureItem))
        list = kPictures;
    else if (isKind(child, kTypeBinaryChunkItem))
        list = kBinaries;
    else if (isKind(child, kTypeAudioSampleItem))
        list = kSamples;
    // A child of no matching kind leaves kNoKey, which skips the lookup and ends in the same
    // refusal as a missing list.
    Item* target = list == kNoKey ? nullptr : childWithKey(list);
    return target && target->attachChild(child);
}

Result Resources::write(GP::Stream& stream, WriteContext& context)
{
    return writeKindFrame<Resources>(
        stream, kType, [&] { return Item::write(stream, context); }, [] { return true; });
}

Result Resources::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return Item::read(stream, context); }, [] { return true; });
}

void Resources::describe(DescriptionList& list) const
{
    const auto count = [this](uint32_t key) {
        const Item* entries = childWithKey(key);
        return entries ? entries->childCount() : 0;
    };
    // This counts sample items, whereas AudioSampleItem uses the same "num-samples" name for the
    // frames in one sample.
    list.appendUInt32("num-samples", count(kSamples));
    list.appendUInt32("num-pictures", count(kPictures));
    list.appendUInt32("num-generic-binaries", count(kBinaries));
}

} // namespace QV::SOUND

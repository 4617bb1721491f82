/*
 * Turns a type number and tag, or a list of frame heads, into a new item, and keeps the
 * process-wide pointer to the factory that does it. The reader calls create first; when that gives
 * null it peeks the record's frame heads and calls createGeneric, which settles on a known kind
 * through a fixed table. Both paths answer exhausted memory with null. A factory has to be
 * installed before a child list with entries is read, since the walk fails with unknownKind when
 * the pointer is null.
 */
#include "sound/qvsound/item_factory.h"

#include "sound/qvsound/audio_sample_item.h"
#include "sound/qvsound/chunk_items.h"
#include "sound/qvsound/container_items.h"
#include "sound/qvsound/controller_assignments.h"
#include "sound/qvsound/generic_item.h"
#include "sound/qvsound/preset.h"
#include "sound/qvsound/reference_items.h"
#include "sound/qvsound/repository_root.h"
#include "sound/qvsound/sound_info_item.h"
#include "sound/qvsound/subtree_item.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace QV::SOUND {

namespace {

// Not an owning pointer: setItemFactory swaps it and deletes nothing, so an installed factory has
// to stay alive while items can still be created.
std::atomic<ItemFactory*> gItemFactory { nullptr };

// A bad_alloc that leaves T's constructor, not just one from allocating T itself, becomes null
// here. Other exceptions pass through to the caller.
template <class T> std::unique_ptr<Item> make()
{
    try {
        return std::make_unique<T>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

template <class T> std::unique_ptr<Item> makeGeneric(const FrameHeaderList& frameHeaders)
{
    try {
        return std::make_unique<GenericItem<T>>(frameHeaders);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

using GenericMaker = std::unique_ptr<Item> (*)(const FrameHeaderList&);

// Each GenericItem<T> is a type of its own, so a choice made at run time needs makers that share
// one signature.
struct GenericKind {
    uint32_t typeNumber;
    GenericMaker make;
};

// The order in which a generic item's known kind is picked; not the order
// of derivation.
constexpr GenericKind kGenericOrder[] = {
    { kTypePreset, makeGeneric<Preset> },
    { kTypeBank, makeGeneric<Bank> },
    { kTypeBankContainer, makeGeneric<BankContainer> },
    { kTypePresetContainer, makeGeneric<PresetContainer> },
    { kTypePresetChunkItem, makeGeneric<PresetChunkItem> },
    { kTypeBinaryChunkItem, makeGeneric<BinaryChunkItem> },
    { kTypeSoundInfoItem, makeGeneric<SoundInfoItem> },
    { kTypeExternalFileReference, makeGeneric<ExternalFileReference> },
    { kTypeResources, makeGeneric<Resources> },
    { kTypeInternalResourceReferenceItem, makeGeneric<InternalResourceReferenceItem> },
    { kTypeAudioSampleItem, makeGeneric<AudioSampleItem> },
    { kTypePictureItem, makeGeneric<PictureItem> },
    { kTypeSubtreeItem, makeGeneric<SubtreeItem> },
    { kTypeAppSpecific, makeGeneric<AppSpecific> },
    { kTypeRepositoryRoot, makeGeneric<RepositoryRoot> },
    { kTypeAutomationParameters, makeGeneric<AutomationParameters> },
    { kTypeControllerAssignments, makeGeneric<ControllerAssignments> },
    { kTypeModule, makeGeneric<Module> },
    { kTypeModuleBank, makeGeneric<ModuleBank> },
};

} // namespace

std::unique_ptr<Item> ItemFactory::create(uint32_t typeNumber, uint32_t tag)
{
    return typeNumber == kTypeItem && tag == kTagQVSD ? make<Item>() : nullptr;
}

std::unique_ptr<Item> ItemFactory::createGeneric(const FrameHeaderList& frameHeaders)
{
    return makeGeneric<Item>(frameHeaders);
}

std::unique_ptr<Item> RepositoryFactory::create(uint32_t typeNumber, uint32_t tag)
{
    // A type number counts only under this tag: another tag with the number of a Bank still gives
    // null.
    if (tag != kTagQVSD)
        return nullptr;
    switch (typeNumber) {
    case kTypeItem:
        return make<Item>();
    case kTypeBank:
        return make<Bank>();
    case kTypePreset:
        return make<Preset>();
    case kTypeBankContainer:
        return make<BankContainer>();
    case kTypePresetContainer:
        return make<PresetContainer>();
    case kTypeBinaryChunkItem:
        return make<BinaryChunkItem>();
    case kTypeSoundInfoItem:
        return make<SoundInfoItem>();
    case kTypePresetChunkItem:
        return make<PresetChunkItem>();
    case kTypeExternalFileReference:
        return make<ExternalFileReference>();
    case kTypeResources:
        return make<Resources>();
    case kTypeAudioSampleItem:
        return make<AudioSampleItem>();
    case kTypeInternalResourceReferenceItem:
        return make<InternalResourceReferenceItem>();
    case kTypePictureItem:
        return make<PictureItem>();
    case kTypeSubtreeItem:
        return make<SubtreeItem>();
    case kTypeAppSpecific:
        return make<AppSpecific>();
    case kTypeRepositoryRoot:
        return make<RepositoryRoot>();
    case kTypeAutomationParameters:
        return make<AutomationParameters>();
    case kTypeControllerAssignments:
        return make<ControllerAssignments>();
    case kTypeModule:
        return make<Module>();
    case kTypeModuleBank:
        return make<ModuleBank>();
    // Null is no failure yet, as readChildList goes on to createGeneric. A new kind needs both a
    // case here and a row in kGenericOrder; kTypeItem has no row because the last return of
    // createGeneric covers it.
    default:
        return nullptr;
    }
}

std::unique_ptr<Item> RepositoryFactory::createGeneric(const FrameHeaderList& frameHeaders)
{
    // Kinds are the outer loop and heads the inner one, so the table row wins over the nesting.
    // Heads of an unknown kind, BinaryChunkItem, Bank and Item give GenericItem<Bank>, although
    // BinaryChunkItem lies further out.
    for (const GenericKind& kind : kGenericOrder) {
        const bool present
            = std::any_of(frameHeaders.begin(), frameHeaders.end(), [&](const FrameHeader& head) {
                  return head.tag == kTagQVSD && head.typeNumber == kind.typeNumber;
              });
        if (present)
            return kind.make(frameHeaders);
    }
    // An empty list ends here too; readChildList turns that case away before it calls.
    return makeGeneric<Item>(frameHeaders);
}

ItemFactory* itemFactory()
{
    return gItemFactory.load();
}

void setItemFactory(ItemFactory* factory)
{
    gItemFactory.store(factory);
}

RepositoryFactory* defaultItemFactory()
{
    // C++ initialises a local static once even when first calls race. The factory is not installed
    // by this; that takes setItemFactory.
    static RepositoryFactory factory;
    return &factory;
}

} // namespace QV::SOUND

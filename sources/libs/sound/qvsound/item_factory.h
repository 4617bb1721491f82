#pragma once
// The item factories: the single place where items come into being.
//
// Every item the container creates (a default child, addChild, a child a
// reader meets) is made by the process-wide item factory from a type number
// and a tag. A factory that does not know a record's kind can still keep it
// as a generic item of the nearest kind it knows (generic_item.h).
//
// The global factory is written at start-up (initSound, setItemFactory) and
// read without a lock afterwards; the factories themselves hold no state.

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/item.h"

#include <cstdint>
#include <memory>

namespace QV::SOUND {

class ItemFactory {
public:
    virtual ~ItemFactory() = default;
    // A new default-constructed item of the kind, or null. The base makes
    // only the plain item (1, "QVSD").
    virtual std::unique_ptr<Item> create(uint32_t typeNumber, uint32_t tag);
    // A generic item for a record whose kind the factory does not know, made
    // from its frame heads (outermost first); null when none can be made. The
    // base always makes a GenericItem<Item>.
    virtual std::unique_ptr<Item> createGeneric(const FrameHeaderList& frameHeaders);
};

// Knows every kind of the container (tag "QVSD").
class RepositoryFactory : public ItemFactory {
public:
    std::unique_ptr<Item> create(uint32_t typeNumber, uint32_t tag) override;
    // GenericItem<T> for the first kind T, in a fixed order (Preset, Bank,
    // BankContainer, PresetContainer, PresetChunkItem, BinaryChunkItem,
    // SoundInfoItem, ExternalFileReference, Resources,
    // InternalResourceReferenceItem, AudioSampleItem, PictureItem,
    // SubtreeItem, AppSpecific, RepositoryRoot, AutomationParameters,
    // ControllerAssignments, Module, ModuleBank), whose (type number, "QVSD")
    // occurs in any head; Item when none does. The order, not the nesting,
    // decides.
    std::unique_ptr<Item> createGeneric(const FrameHeaderList& frameHeaders) override;
};

// The global item factory; null until initSound or setItemFactory sets it.
ItemFactory* itemFactory();
void setItemFactory(ItemFactory* factory);
// The built-in RepositoryFactory, created on first use, never destroyed.
RepositoryFactory* defaultItemFactory();

} // namespace QV::SOUND

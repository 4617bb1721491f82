#pragma once
// The root of a whole tree: the container's header values and the counted
// reference the repositories hold on it.

#include "sound/qvsound/file_reference.h"
#include "sound/qvsound/init_sound.h"
#include "sound/qvsound/item.h"

#include <cstdint>

namespace QV::SOUND {

class RepositoryRoot : public ItemKind<RepositoryRoot, Item> {
public:
    static constexpr uint32_t kType = kTypeRepositoryRoot;
    static constexpr const char* kName = "RepositoryRoot";

    RepositoryRoot() = default;
    // Copies the first four values; the referenced item and repository and
    // the reference count start empty.
    RepositoryRoot(const RepositoryRoot& other);

    // Frame: the plain item's frame (on reading, a frame of another kind in
    // its place is passed over), u32 libraryVersion (always written as this
    // layer's, 0x10700E), u32 repositoryMagic, u32 repositoryType, the
    // referenced repository, the referenced item's uuid. A new root's frame
    // is 102 bytes.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // "qvsound-major-version", "-minor-", "-patch-" from libraryVersion;
    // "repository-magic", "-version", "-type"; "referenced-repository" (the
    // reference's text, always); "referenced-item-uuid" unless it is nil.
    void describe(DescriptionList& list) const override;
    // Magic and version as found; the type as found, 0 when absent or not
    // a number.
    void applyDescription(const DescriptionList& list) override;

    // The layer version that wrote the root, once read.
    uint32_t libraryVersion = kLayerVersionWord;
    uint32_t repositoryMagic = 0;
    uint32_t repositoryVersion = 0; // not stored
    uint32_t repositoryType = 1;
    Uuid referencedItemUuid; // nil: none
    FileReference referencedRepository;
    uint32_t referenceCount = 0; // repositories holding the root; not stored
};

} // namespace QV::SOUND

#pragma once
// Items that point elsewhere: to a file outside the container, or to a
// resource inside it.

#include "sound/qvsound/file_reference.h"
#include "sound/qvsound/item.h"

#include <cstdint>

namespace QV::SOUND {

class ExternalFileReference : public ItemKind<ExternalFileReference, Item> {
public:
    static constexpr uint32_t kType = kTypeExternalFileReference;
    static constexpr const char* kName = "ExternalFileReference";

    ExternalFileReference() = default;
    ExternalFileReference(const ExternalFileReference& other) = default;

    // Frame: the reference's stream form; a refusing reference gives 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // "value": the reference's text form.
    void describe(DescriptionList& list) const override;

    FileReference reference;
};

// A resource of the container by type and id.
class InternalResourceReferenceItem : public ItemKind<InternalResourceReferenceItem, Item> {
public:
    static constexpr uint32_t kType = kTypeInternalResourceReferenceItem;
    static constexpr const char* kName = "InternalResourceReferenceItem";

    InternalResourceReferenceItem() = default;
    InternalResourceReferenceItem(const InternalResourceReferenceItem& other) = default;

    // Frame: i32 resourceType, u32 refId.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // "resource-type", "ref-id"; applied back as unsigned decimal numbers.
    void describe(DescriptionList& list) const override;
    void applyDescription(const DescriptionList& list) override;

    int32_t resourceType = 0;
    uint32_t refId = 0xFFFFFFFF;
};

} // namespace QV::SOUND

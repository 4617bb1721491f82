/*
 * Stores, reads and describes two kinds of pointing items, each with its fields in a frame around
 * the plain item's. One hands its whole content to a FileReference, the other keeps two integers
 * and can also take them back from a description.
 */
#include "sound/qvsound/reference_items.h"

#include "sound/qvsound/description_list.h"
#include "sound/qvsound/stream_format.h"

namespace QV::SOUND {

Result ExternalFileReference::write(GP::Stream& stream, WriteContext& context)
{
    return writeKindFrame<ExternalFileReference>(
        stream, kType, [&] { return Item::write(stream, context); }, [&] { return reference.write(stream); });
}

Result ExternalFileReference::read(GP::Stream& stream, ReadContext& context)
{
    // The reference is read straight into the member, without the locals used for the resource
    // item below.
    return readKindFrame(
        stream, context, [&] { return Item::read(stream, context); },
        [&] { return reference.read(stream, context); });
}

void ExternalFileReference::describe(DescriptionList& list) const
{
    list.append("value", reference.text());
}

Result InternalResourceReferenceItem::write(GP::Stream& stream, WriteContext& context)
{
    // The signed type travels as its 32-bit pattern: -1 is written as 0xFFFFFFFF, and the cast in
    // read makes it -1 again.
    return writeKindFrame<InternalResourceReferenceItem>(
        stream, kType, [&] { return Item::write(stream, context); },
        [&] { return writeU32(stream, uint32_t(resourceType)) && writeU32(stream, refId); });
}

Result InternalResourceReferenceItem::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return Item::read(stream, context); },
        [&] {
            uint32_t type = 0;
            uint32_t id = 0;
            if (!readU32(stream, context, type) || !readU32(stream, context, id))
                return false;
            resourceType = int32_t(type);
            refId = id;
            return true;
        });
}

void InternalResourceReferenceItem::describe(DescriptionList& list) const
{
    list.appendInt32("resource-type", resourceType);
    list.appendUInt32("ref-id", refId);
}

void InternalResourceReferenceItem::applyDescription(const DescriptionList& list)
{
    // Starts from the current value, so the type is unchanged if findUInt32 leaves the variable
    // alone.
    uint32_t type = uint32_t(resourceType);
    findUInt32(list, "resource-type", type);
    resourceType = int32_t(type);
    findUInt32(list, "ref-id", refId);
}

} // namespace QV::SOUND

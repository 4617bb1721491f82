#include "sound/qvsound/reference_items.h"

#include "sound/qvsound/stream_format.h"

namespace QV::SOUND {

Result ExternalFileReference::write(GP::Stream&, WriteContext&)
{
    return Result::badData;
}

Result ExternalFileReference::read(GP::Stream&, ReadContext&)
{
    return Result::badData;
}

Result InternalResourceReferenceItem::write(GP::Stream& stream, WriteContext& context)
{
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

} // namespace QV::SOUND

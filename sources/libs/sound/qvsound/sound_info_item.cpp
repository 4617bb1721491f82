#include "sound/qvsound/sound_info_item.h"

namespace QV::SOUND {

bool SoundInfoItem::isKindOf(uint32_t typeNumber, uint32_t tag) const
{
    return (typeNumber == kType && tag == kTagQVSD) || Item::isKindOf(typeNumber, tag);
}

Result SoundInfoItem::write(GP::Stream&, WriteContext&)
{
    return Result::badData;
}

Result SoundInfoItem::read(GP::Stream&, ReadContext&)
{
    return Result::badData;
}

} // namespace QV::SOUND

#include "sound/qvsound/sound_info_item.h"

namespace QV::SOUND {

Result SoundInfoItem::write(GP::Stream&, WriteContext&)
{
    return Result::badData;
}

Result SoundInfoItem::read(GP::Stream&, ReadContext&)
{
    return Result::badData;
}

} // namespace QV::SOUND

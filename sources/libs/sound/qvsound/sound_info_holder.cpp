/*
 * Keeps a private clone of one sound-info item and writes it out as a full record.
 */
#include "sound/qvsound/sound_info_holder.h"

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/item_walk.h"

namespace QV::SOUND {

bool SoundInfoHolder::assign(const SoundInfoItem& item)
{
    std::unique_ptr<Item> copy = item.clone();
    auto* info = dynamic_cast<SoundInfoItem*>(copy.get());
    if (!info)
        return false;
    // Given up only after the cast held; until then copy would delete it.
    copy.release();
    item_.reset(info);
    return true;
}

Result SoundInfoHolder::write(GP::Stream& stream)
{
    if (!item_)
        return Result::badData;
    WriteContext context;
    return writeRecord(*item_, stream, context);
}

} // namespace QV::SOUND

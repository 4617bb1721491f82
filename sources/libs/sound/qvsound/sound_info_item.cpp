/*
 * Carries a sound's metadata as an item: the body goes through the sound-info stream functions,
 * and descriptions go through a temporary flat record.
 */
#include "sound/qvsound/sound_info_item.h"

#include "sound/qvsound/sound_info_record.h"
#include "sound/qvsound/stream_format.h"

namespace QV::SOUND {

Result SoundInfoItem::write(GP::Stream& stream, WriteContext& context)
{
    return writeKindFrame<SoundInfoItem>(
        stream, kType, [&] { return Item::write(stream, context); },
        [&] { return writeSoundInfoData(record, stream); });
}

Result SoundInfoItem::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return Item::read(stream, context); },
        [&] { return readSoundInfoData(record, stream, context); });
}

void SoundInfoItem::describe(DescriptionList& list) const
{
    if (!isDataLoaded())
        return;
    SoundInfoRecord flat;
    flat.fromData(record);
    flat.describe(list);
}

void SoundInfoItem::applyDescription(const DescriptionList& list)
{
    // toData clears the record, so the flat form must be filled from it before the list is
    // applied.
    SoundInfoRecord flat;
    flat.fromData(record);
    flat.applyDescription(list);
    flat.toData(record);
}

} // namespace QV::SOUND

#pragma once
// The item that carries a sound's metadata record.

#include "sound/qvsound/item.h"
#include "sound/qvsound/sound_info_data.h"

namespace QV::SOUND {

class SoundInfoItem : public ItemKind<SoundInfoItem, Item> {
public:
    static constexpr uint32_t kType = kTypeSoundInfoItem;
    static constexpr const char* kName = "SoundInfoItem";

    SoundInfoItem() = default;
    // Copies the record.
    SoundInfoItem(const SoundInfoItem& other) = default;

    // Frame: the sound-info body (sound_info_record.h). Writing stamps the
    // record's verl and verm first. Reading gives 6 for a body version other
    // than 2 and 8 for damaged data; the record changes only on success.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // When loaded: the record's flat form's keys.
    void describe(DescriptionList& list) const override;
    // The description applied to the record's flat form, converted back.
    void applyDescription(const DescriptionList& list) override;

    SoundInfoData record;
};

} // namespace QV::SOUND

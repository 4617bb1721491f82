#pragma once
// The item that carries a sound's metadata record.

#include "sound/qvsound/item.h"

namespace QV::SOUND {

class SoundInfoItem : public ItemKind<SoundInfoItem, Item> {
public:
    static constexpr uint32_t kType = kTypeSoundInfoItem;
    static constexpr const char* kName = "SoundInfoItem";

    SoundInfoItem() = default;
    SoundInfoItem(const SoundInfoItem& other) = default;

    // The metadata record and its stored body are not built yet: both answer 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
};

} // namespace QV::SOUND

#pragma once
// The item that carries a sound's metadata record.

#include "sound/qvsound/item.h"

namespace QV::SOUND {

class SoundInfoItem : public Item {
public:
    static constexpr uint32_t kType = kTypeSoundInfoItem;
    static constexpr const char* kName = "SoundInfoItem";

    SoundInfoItem() = default;
    SoundInfoItem(const SoundInfoItem& other) = default;

    uint32_t typeNumber() const override { return kType; }
    const char* typeName() const override { return kName; }
    bool isKindOf(uint32_t typeNumber, uint32_t tag) const override;
    std::unique_ptr<Item> clone() const override { return cloneItem(*this); }
    // The metadata record and its stored body are not built yet: both answer 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
};

} // namespace QV::SOUND

#pragma once
// A private copy of one sound-info item, as an instrument and its snapshots
// keep the metadata they were loaded with, and write it back out whole.
//
// The held copy is a clone: it is in no tree (its parent link is the
// source's, as every clone's, and nothing here follows it). One thread uses
// a holder at a time.

#include "sound/qvsound/result.h"
#include "sound/qvsound/sound_info_item.h"

#include <memory>

namespace QV::GP {
class Stream;
}

namespace QV::SOUND {

class SoundInfoHolder {
public:
    SoundInfoHolder() = default;
    SoundInfoHolder(const SoundInfoHolder&) = delete;
    SoundInfoHolder& operator=(const SoundInfoHolder&) = delete;

    // Holds a clone of the item (record and children); false, with what was
    // held kept, when memory runs out.
    bool assign(const SoundInfoItem& item);
    // Drops the held copy.
    void clear() { item_.reset(); }
    bool isSet() const { return item_ != nullptr; }
    // The held copy; null when none is held.
    SoundInfoItem* item() const { return item_.get(); }

    // The held copy's whole item record at the stream's position; 8 when
    // nothing is held.
    Result write(GP::Stream& stream);

private:
    std::unique_ptr<SoundInfoItem> item_;
};

} // namespace QV::SOUND

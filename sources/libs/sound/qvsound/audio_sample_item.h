#pragma once
// A sample: its rate and its audio.

#include "sound/qvsound/item.h"
#include "sound/qvsound/sample_audio.h"

#include <cstdint>
#include <memory>

namespace QV::SOUND {

class AudioSampleItem : public ItemKind<AudioSampleItem, Item> {
public:
    static constexpr uint32_t kType = kTypeAudioSampleItem;
    static constexpr const char* kName = "AudioSampleItem";

    // Rate 0 and a new empty block (none while no audio factory is installed).
    AudioSampleItem();
    // Copies the rate and every frame of every channel of the source's audio.
    AudioSampleItem(const AudioSampleItem& other);

    // The stored sample data is not built yet: both answer 8.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;

    // Null only while no audio factory is installed.
    SampleAudio* audio() const { return audio_.get(); }

    uint32_t sampleRate = 0;

private:
    std::unique_ptr<SampleAudio> audio_;
};

} // namespace QV::SOUND

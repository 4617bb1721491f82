#pragma once
// A sample: its rate and its audio, an audio block of the audio bridge.

#include "sound/qvsound/item.h"

#include <cstdint>
#include <memory>

namespace QV::AB {
class AudioBlock;
}

namespace QV::SOUND {

class AudioSampleItem : public ItemKind<AudioSampleItem, Item> {
public:
    static constexpr uint32_t kType = kTypeAudioSampleItem;
    static constexpr const char* kName = "AudioSampleItem";

    // Rate 0 and an empty block.
    AudioSampleItem();
    // Copies the rate and every frame of every channel of the source's
    // audio, from frame 0; channels the source marks silent come out as
    // silence. Throws std::bad_alloc when the samples cannot be had.
    AudioSampleItem(const AudioSampleItem& other);
    ~AudioSampleItem() override;

    // Frame: u32 sampleRate, then the block's stored record (u32 version 1,
    // u32 frames, u32 channels, each channel's f32 frames, channel 0 first).
    // A record whose version is not 1 keeps the block as it was and reads
    // fine. 8 when the record's sample bytes do not fit the bytes left (the
    // block is then untouched) or the stream fails inside it.
    Result write(GP::Stream& stream, WriteContext& context) override;
    Result read(GP::Stream& stream, ReadContext& context) override;
    // "sample-rate", "num-samples" (frames per channel), "num-channels".
    void describe(DescriptionList& list) const override;

    AB::AudioBlock& audio() { return *audio_; }
    const AB::AudioBlock& audio() const { return *audio_; }

    uint32_t sampleRate = 0;

private:
    std::unique_ptr<AB::AudioBlock> audio_;
};

} // namespace QV::SOUND

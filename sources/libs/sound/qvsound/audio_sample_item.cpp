#include "sound/qvsound/audio_sample_item.h"

#include <atomic>

namespace QV::SOUND {

namespace {

std::atomic<SampleAudioFactory> gAudioFactory { nullptr };

} // namespace

void setSampleAudioFactory(SampleAudioFactory factory)
{
    gAudioFactory.store(factory);
}

std::unique_ptr<SampleAudio> makeSampleAudio()
{
    const SampleAudioFactory factory = gAudioFactory.load();
    return factory ? factory() : nullptr;
}

AudioSampleItem::AudioSampleItem()
    : audio_(makeSampleAudio())
{
}

AudioSampleItem::AudioSampleItem(const AudioSampleItem& other)
    : ItemKind(other)
    , sampleRate(other.sampleRate)
    , audio_(makeSampleAudio())
{
    if (audio_ && other.audio_)
        audio_->copyFrom(*other.audio_, 0, 0, other.audio_->framesPerChannel());
}

Result AudioSampleItem::write(GP::Stream&, WriteContext&)
{
    return Result::badData;
}

Result AudioSampleItem::read(GP::Stream&, ReadContext&)
{
    return Result::badData;
}

} // namespace QV::SOUND

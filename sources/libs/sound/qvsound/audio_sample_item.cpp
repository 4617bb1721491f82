/*
 * Copies a sample and moves it to and from a stream as a rate followed by the audio block's own
 * record. Reading looks ahead at the block's header first, so a record that promises too many
 * bytes is refused while the rate and the block still hold their old values. The block is made in
 * both constructors and not replaced here, so the methods use audio_ without a null check.
 */
#include "sound/qvsound/audio_sample_item.h"

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/description_list.h"
#include "sound/qvsound/stream_format.h"

#include "varave/abcore/audio_block.h"

#include <algorithm>

namespace QV::SOUND {

namespace {

// Whether a block record at the stream's position promises no more sample
// bytes than the record has left. The position is kept.
bool blockFits(GP::Stream& stream, const ReadContext& context)
{
    const int64_t start = streamPosition(stream);
    uint32_t version = 0;
    uint32_t frames = 0;
    uint32_t channels = 0;
    if (start < 0 || !readU32(stream, context, version))
        return false;
    // Any other version reads only its version word.
    bool fits = version != 1;
    // The bytes left are measured after the three header words, so only samples count: 1000 frames
    // of 2 channels need 8000 bytes.
    if (!fits && readU32(stream, context, frames) && readU32(stream, context, channels))
        fits = uint64_t(frames) * channels * 4 <= context.bytesLeft(stream);
    // The seek stands first in the expression so that the position is also restored for a record
    // that does not fit; a failed seek counts as a refusal.
    return seekTo(stream, uint64_t(start)) && fits;
}

} // namespace

AudioSampleItem::AudioSampleItem()
    : audio_(std::make_unique<AB::AudioBlock>())
{
}

AudioSampleItem::AudioSampleItem(const AudioSampleItem& other)
    : ItemKind(other)
    , sampleRate(other.sampleRate)
    , audio_(std::make_unique<AB::AudioBlock>())
{
    const AB::AudioBlock& source = *other.audio_;
    if (source.channelCount == 0)
        return;
    audio_->ensureSize(source.channelCount, source.frames);
    // The copy skips channels the source marks silent: they must not keep
    // the new buffers' undefined contents.
    for (uint32_t c = 0; c < audio_->channelCount && audio_->channels; ++c) {
        if (audio_->channels[c])
            std::fill_n(audio_->channels[c], source.frames, 0.0f);
    }
    audio_->copyFrom(source, 0, 0, source.frames);
}

AudioSampleItem::~AudioSampleItem() = default;

Result AudioSampleItem::write(GP::Stream& stream, WriteContext& context)
{
    return writeKindFrame<AudioSampleItem>(
        stream, kType, [&] { return Item::write(stream, context); },
        [&] {
            if (!writeU32(stream, sampleRate))
                return false;
            audio_->write(stream);
            return streamUsable(stream);
        });
}

Result AudioSampleItem::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return Item::read(stream, context); },
        [&] {
            uint32_t rate = 0;
            // The rate waits in a local until the header has passed. A stream that fails later,
            // inside the block, leaves the new rate set.
            if (!readU32(stream, context, rate) || !blockFits(stream, context))
                return false;
            sampleRate = rate;
            audio_->read(stream);
            return streamUsable(stream);
        });
}

void AudioSampleItem::describe(DescriptionList& list) const
{
    list.appendUInt32("sample-rate", sampleRate);
    list.appendUInt32("num-samples", audio_->frames);
    list.appendUInt32("num-channels", audio_->channelCount);
}

} // namespace QV::SOUND

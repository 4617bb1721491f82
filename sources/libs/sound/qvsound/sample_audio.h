#pragma once
// The audio a sample item holds, as the container sees it: one or more
// channels of 32-bit float frames. The audio bridge's audio block provides
// it through the factory installed at start-up; tests install a double.
//
// Not locked: a block belongs to the item that owns it.

#include <cstdint>
#include <memory>

namespace QV::GP {
class Stream;
}

namespace QV::SOUND {

class SampleAudio {
public:
    virtual ~SampleAudio() = default;

    virtual uint32_t framesPerChannel() const = 0;
    virtual uint32_t channelCount() const = 0;
    // Copies count frames of every active source channel below this block's
    // channel count, from sourceOffset to destinationOffset; takes over the
    // source's silence state and inactive channels; the frame count becomes
    // the larger of its own and destinationOffset + count.
    virtual void copyFrom(
        const SampleAudio& source, uint32_t destinationOffset, uint32_t sourceOffset, uint32_t count)
        = 0;
    // u32 1, u32 frames per channel, u32 channels, then each channel's frames.
    virtual void write(GP::Stream& stream) const = 0;
    // The same form; a first word other than 1 reads nothing more and keeps
    // the content. Either way the channels' derived level state is reset.
    virtual void read(GP::Stream& stream) = 0;
};

// Makes a new, empty block.
using SampleAudioFactory = std::unique_ptr<SampleAudio> (*)();

// Installed at start-up; null (the default) leaves sample items without audio.
void setSampleAudioFactory(SampleAudioFactory factory);
// A new empty block, or null while no factory is installed.
std::unique_ptr<SampleAudio> makeSampleAudio();

} // namespace QV::SOUND

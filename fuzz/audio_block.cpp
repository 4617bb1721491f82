// The audio block record: read in both byte orders into an empty block and
// into one that already holds samples, then the peaks of every channel read,
// a clip, and the record written back.

#include "fuzz_support.h"

#include "varave/abcore/audio_block.h"

#include <cstdint>

using QV::AB::AudioBlock;

namespace {

void useBlock(AudioBlock& block)
{
    for (uint32_t channel = 0; channel < block.channelCount; ++channel)
        block.channelPeak(channel);
    if (block.frames > 0 && block.frames <= block.capacity)
        block.clip(0, block.frames, 0.5f);
    QV::GP::MemoryStream out;
    out.memoryStorage().open(QV::GP::kModeReadWrite, 1024, 2.0f);
    block.write(out);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const int32_t order : { QV::GP::Stream::kLittleEndian, QV::GP::Stream::kBigEndian }) {
        {
            fuzz::MemoryReader stream(data, size, order);
            AudioBlock block;
            block.read(stream);
            useBlock(block);
        }
        fuzz::MemoryReader stream(data, size, order);
        AudioBlock block;
        block.allocate(2, 16);
        for (uint32_t channel = 0; channel < 2; ++channel)
            for (uint32_t frame = 0; frame < 16; ++frame)
                block.channels[channel][frame] = 0.25f;
        block.setChannelSilent(1, true);
        block.read(stream);
        useBlock(block);
    }
    return 0;
}

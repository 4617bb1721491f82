#pragma once
// The headless streaming harness (with the counting executor of
// counting_executor.h): a driver that plays a disk sample the way a voice
// does: it claims the region ahead, waits (bounded, on the test thread) for
// each block's pointer, converts the block to floats and releases the
// regions behind it.

#include "counting_executor.h"
#include "engine/files/file.h"
#include "engine/model/engine.h"
#include "engine/model/process_state.h"
#include "engine/model/sample.h"
#include "engine/samples/compressed_block_decoder.h"
#include "engine/streaming/stream_region.h"
#include "engine/streaming/streaming_engine.h"
#include "engine/voices/voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace voicestest {

// Plays a streamed 24-bit or compressed sample block by block as a voice would; frames
// of a block whose pointer never comes (or once the sample-missing flag is
// raised) are silence. `afterBlock` runs after each block (the test's hook).
class StreamingDriver {
public:
    StreamingDriver(BEngine& engine, BSample& sample) : engine_(engine), sample_(sample)
    {
        voice_.sample = static_cast<BSamplePoolItem*>(&sample);
    }

    // Interleaved floats of every channel, frame by frame.
    std::vector<float> play(const std::function<void(int32_t block)>& afterBlock = {})
    {
        const int32_t channels = sample_.playback.channelCount;
        const int32_t frames = sample_.playback.frameCount;
        std::vector<float> out(size_t(frames) * size_t(channels), 0.0f);
        int32_t region = regionOf(0);
        claim(region, -1);
        claim(region + 1, region);
        for (int32_t b = 0; b < sample_.blockCount(); ++b) {
            const int32_t now = regionOf(b);
            if (now != region) {
                releaseRegionOnLeave(engine_, voice_, region);
                claim(now + 1, now);
                region = now;
            }
            if (const uint8_t* block = waitForBlock(b))
                convertBlock(block, b, channels, frames, out);
            if (afterBlock)
                afterBlock(b);
        }
        releaseAllRegionClaims(engine_, voice_);
        return out;
    }

    BVoice& voice() noexcept { return voice_; }

private:
    int32_t regionOf(int32_t block) const noexcept
    {
        for (int32_t r = 0; r < sample_.regionCount; ++r)
            if (block >= sample_.regions[r].firstBlock &&
                block < sample_.regions[r].firstBlock + sample_.regions[r].blockCount)
                return r;
        return -1;
    }
    void claim(int32_t region, int32_t previous)
    {
        if (region >= 0 && region < sample_.regionCount)
            claimStreamRegion(engine_, voice_, region, previous);
    }
    // The block's pointer, waited for on the test thread (at most 30 s);
    // null once the sample is reported missing.
    const uint8_t* waitForBlock(int32_t block)
    {
        for (int i = 0; i < 30000; ++i) {
            if (const uint8_t* data = sample_.blockData(block, BSample::kPlaybackAccess))
                return data;
            if (processState().sampleMissing.load(std::memory_order_acquire))
                return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "block " << block << " never came";
        return nullptr;
    }
    // A compressed block is decoded channel by channel, others are 24-bit
    // PCM.
    void convertBlock(const uint8_t* block, int32_t b, int32_t channels, int32_t frames, std::vector<float>& out)
    {
        if (!isBlockCodedFormat(sample_.playback.formatCode)) {
            convert24(block, b, channels, frames, out);
            return;
        }
        const int32_t first = b * BSample::kBlockFrames;
        const int32_t count = std::min(BSample::kBlockFrames, frames - first);
        const int32_t bits = sampleFormatBits(sample_.playback.formatCode);
        float decoded[BSample::kBlockFrames];
        for (int32_t c = 0; c < channels; ++c) {
            ASSERT_TRUE(DecodeCompressedBlock(bits, c, block, block + sample_.blockBytes(b, 1), decoded)) << b;
            for (int32_t i = 0; i < count; ++i)
                out[(size_t(first) + size_t(i)) * size_t(channels) + size_t(c)] = decoded[i];
        }
    }
    static void convert24(const uint8_t* block, int32_t b, int32_t channels, int32_t frames, std::vector<float>& out)
    {
        const int32_t first = b * BSample::kBlockFrames;
        const int32_t count = std::min(BSample::kBlockFrames, frames - first);
        for (int32_t i = 0; i < count * channels; ++i) {
            const uint8_t* p = block + 3 * i;
            const int32_t value = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            out[size_t(first) * size_t(channels) + size_t(i)] = float(value) * (1.0f / 8388608.0f);
        }
    }

    BEngine& engine_;
    BSample& sample_;
    BVoice voice_;
};

} // namespace voicestest

#pragma once
// Samples for the writer tests: a sample whose frames come from a table of
// floats, through sample services that read that table.

#include "engine/files/file_mem.h"
#include "engine/model/loop.h"
#include "engine/model/sample.h"
#include "engine/samples/sample_pool.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace writertest {

// Reads each registered sample's interleaved frames; unregistered samples
// and frames at or after `failFrom` cannot be read.
class TableServices final : public BSampleServices {
public:
    TableServices() { samplePool().setServices(this); }
    ~TableServices() override { samplePool().setServices(nullptr); }

    void add(const BSample& sample, std::vector<float> interleaved) { frames[&sample] = std::move(interleaved); }

    bool readDisplayFrames(const BSample& sample, int32_t first, int32_t end, int32_t firstChannel,
                           int32_t endChannel, float* out) override
    {
        ++reads;
        const auto it = frames.find(&sample);
        const int32_t channels = sample.playback.channelCount;
        if (it == frames.end() || end > sample.playback.frameCount || end > failFrom || endChannel > channels)
            return false;
        for (int32_t f = first; f < end; ++f)
            for (int32_t c = firstChannel; c < endChannel; ++c)
                *out++ = it->second[size_t(f) * size_t(channels) + size_t(c)];
        return true;
    }
    bool readFileLoops(const BSample& sample, BLoop* loops) override
    {
        const auto it = fileLoops.find(&sample);
        if (it == fileLoops.end())
            return false;
        std::copy(it->second.begin(), it->second.end(), loops);
        return true;
    }

    std::map<const BSample*, std::vector<float>> frames;
    std::map<const BSample*, std::vector<BLoop>> fileLoops;
    int32_t failFrom = 1 << 30;
    int32_t reads = 0;
};

// A sample of the format code, rate, channels and frame count.
inline std::unique_ptr<BSample> makeSample(const BPath& path, int32_t formatCode, int32_t rate, int32_t channels,
                                           int32_t frames)
{
    auto sample = std::make_unique<BSample>(path, 0);
    sample->playback.formatCode = formatCode;
    sample->playback.sampleRate = rate;
    sample->playback.channelCount = channels;
    sample->playback.frameCount = frames;
    return sample;
}

// A memory file that takes only the first `room` bytes written to it.
class ShortFile final : public BFileMem {
public:
    explicit ShortFile(uint32_t room) : room_(room) { setBuffer(nullptr, 0, true); }
    uint32_t write(const void* buffer, uint32_t count) override
    {
        const uint32_t n = std::min(count, room_);
        room_ -= n;
        return BFileMem::write(buffer, n);
    }

private:
    uint32_t room_;
};

} // namespace writertest

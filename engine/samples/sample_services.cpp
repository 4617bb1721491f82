#include "sample_services.h"

#include "engine/base/file.h"
#include "engine/model/sample.h"
#include "engine/streaming/zone_preload.h"
#include "grid_file.h"
#include "playback_state.h"
#include "sample_file_cache.h"

#include <algorithm>
#include <cstring>

namespace {

// One stored value of a plain PCM format as a float: the inverse of the
// scales the sample writers store with (sample_value_writer.h).
float pcmValue(const uint8_t* p, int32_t formatCode) noexcept
{
    switch (formatCode) {
    case 0: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case 1:
        return float((int32_t(p[0]) - 128) / 127.0);
    case 21:
        return float(int8_t(p[0]) / 127.0);
    case 2:
        return float(int16_t(uint16_t(p[0] | p[1] << 8)) / 32768.0);
    case 3: {
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return float(v / 8388608.0);
    }
    case 4: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return float(v / 2147483648.0);
    }
    default:
        return 0.0f;
    }
}

// One stored value in either byte order.
float storedValue(const uint8_t* p, int32_t formatCode, int32_t width, bool bigEndian) noexcept
{
    if (!bigEndian || width <= 1)
        return pcmValue(p, formatCode);
    uint8_t swapped[4];
    for (int32_t b = 0; b < width; ++b)
        swapped[b] = p[width - 1 - b];
    return pcmValue(swapped, formatCode);
}

bool isPlainPcm(int32_t formatCode) noexcept { return (formatCode >= 0 && formatCode <= 4) || formatCode == 21; }

} // namespace

BVoiceSampleServices& BVoiceSampleServices::instance() noexcept
{
    static BVoiceSampleServices services;
    return services;
}

void installSampleServices(bool install) noexcept
{
    samplePool().setServices(install ? &BVoiceSampleServices::instance() : nullptr);
}

int32_t BVoiceSampleServices::loadAudioData(BSample& sample) { return sample.load(); }

void BVoiceSampleServices::loadMissingParts(BSample& sample) { sample.loadMissingParts(); }

void BVoiceSampleServices::stopStreaming(BSample& sample) { sample.stopStreaming(); }

void BVoiceSampleServices::computePreloadRegion(PlaybackState& state, int32_t bitsPerSample, int32_t channels,
                                                int32_t frames)
{
    ZonePreload::computeStartAndSize(state, bitsPerSample, channels, frames);
}

bool BVoiceSampleServices::readDisplayFrames(const BSample& sample, int32_t first, int32_t end,
                                             int32_t firstChannel, int32_t endChannel, float* out)
{
    const int32_t code = sample.playback.formatCode;
    const int32_t channels = sample.playback.channelCount;
    const int32_t width = sampleFormatBits(code) / 8;
    if (!isPlainPcm(code) || width <= 0 || first < 0 || end > sample.playback.frameCount || first > end ||
        firstChannel < 0 || endChannel > channels || endChannel <= firstChannel)
        return false;
    // AIFF data keeps its big-endian order in memory and in the file.
    const bool bigEndian = sample.playback.flag != 0;
    auto held = lockSampleFileCache();
    for (int32_t frame = first; frame < end;) {
        const int32_t block = frame / BSample::kBlockFrames;
        const uint8_t* data = sample.blockData(block, BSample::kEditAccess);
        if (!data)
            return false;
        const int32_t blockEnd = std::min(end, (block + 1) * BSample::kBlockFrames);
        for (; frame < blockEnd; ++frame) {
            const uint8_t* at = data + int64_t(frame - block * BSample::kBlockFrames) * channels * width;
            for (int32_t c = firstChannel; c < endChannel; ++c)
                *out++ = storedValue(at + int64_t(c) * width, code, width, bigEndian);
        }
    }
    return true;
}

BPath BVoiceSampleServices::resolveGridFile(const BPath& gridFile, int32_t& kind)
{
    return resolveGridAudioFile(gridFile, kind);
}

bool BVoiceSampleServices::readFileLoops(const BSample& sample, BLoop* loops)
{
    return sample.readFileLoops(loops);
}

int32_t BVoiceSampleServices::acquireSample(BZone& zone, const BPath& path, const BSampleLoadOptions& options)
{
    PlaybackState request(options.preloadSize, options.preloadStart);
    int32_t error = BSamplePool::kLoaded;
    samplePool().acquireSample(zone, path, &request, false, nullptr, error, nullptr);
    return error;
}

void BVoiceSampleServices::dropUnusedSample(BSamplePoolItem& sample) { samplePool().dropIfUnused(sample); }

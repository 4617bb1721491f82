/*
 * Answers the voice layer's sample requests by passing them to the sample, the pool, the preload
 * computation, the frame cache or the grid file reader. The one instance keeps no state of its
 * own, so what lasts between calls lives in those parts. installSampleServices has to run before
 * the pool can reach it.
 */
#include "sample_services.h"

#include "engine/files/file.h"
#include "engine/model/sample.h"
#include "engine/streaming/zone_preload.h"
#include "grid_file.h"
#include "playback_state.h"
#include "sample_file_cache.h"
#include "sample_frame_cache.h"
#include "sample_readers.h"



BVoiceSampleServices& BVoiceSampleServices::instance() noexcept
{
    // Built on the first call and then shared; the language makes this initialisation happen once
    // even when threads race.
    static BVoiceSampleServices services;
    return services;
}

void installSampleServices(bool install) noexcept
{
    // Services and analysis are switched together. With the analysis removed, no analysis part is
    // computed for samples.
    samplePool().setServices(install ? &BVoiceSampleServices::instance() : nullptr);
    setSampleAnalysis(install ? &engineSampleAnalysis() : nullptr);
}

int32_t BVoiceSampleServices::loadAudioData(BSample& sample) { return sample.load(); }

void BVoiceSampleServices::forEachSample(const std::function<void(const BSample&)>& visit)
{
    samplePool().forEachInSet([&visit](const BSamplePoolItem& sample) { visit(sample); });
}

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
    // Interleaved: channel c's values start at out + c, a frame apart.
    const int32_t width = endChannel - firstChannel;
    // The pointer array below has kMaxChannels places, so a wider range is refused before it is
    // filled, as is an empty or reversed one.
    if (width <= 0 || width > SampleFrameCacheEntry::kMaxChannels)
        return false;
    float* channels[SampleFrameCacheEntry::kMaxChannels];
    for (int32_t c = 0; c < width; ++c)
        channels[c] = out + c;
    // The width is also the step between frames: for two channels, frame 3 of the second one lands
    // at out[3 * 2 + 1], that is out[7], counting from `first`.
    return readSampleFramesCached(sample, first, end, firstChannel, endChannel, channels, width);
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
    // The pool reports through this variable, and its value is the answer; it starts as kLoaded
    // for the case that the pool has no error to write.
    int32_t error = BSamplePool::kLoaded;
    samplePool().acquireSample(zone, path, &request, false, nullptr, error, nullptr);
    return error;
}

void BVoiceSampleServices::dropUnusedSample(BSamplePoolItem& sample) { samplePool().dropIfUnused(sample); }

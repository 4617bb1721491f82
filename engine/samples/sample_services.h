#pragma once
// The sample services of the voice layer: what the object model asks of
// sample loading, disk streaming and the display reader (BSampleServices,
// engine/samples/sample_pool.h), built on BSample's block access, the
// streaming queue, the zone preload computation and the grid file reader.
//
// Threads: as BSampleServices says; the display reader takes the sample
// file cache's lock, so it may run on any control thread.

#include "sample_pool.h"

class BVoiceSampleServices final : public BSampleServices {
public:
    // The process-wide instance.
    static BVoiceSampleServices& instance() noexcept;

    // Opens the sample's file and loads it through BSample::loadData: 0, 6
    // when it is in memory already, 1 when the file cannot be opened, else
    // loadData's status.
    int32_t loadAudioData(BSample& sample) override;
    void loadMissingParts(BSample& sample) override;
    // Gives back every region claim the sample's regions still have and
    // carries out the sample's requests on the calling thread, so that no
    // region of it is in memory or queued afterwards.
    void stopStreaming(BSample& sample) override;
    void computePreloadRegion(PlaybackState& state, int32_t bitsPerSample, int32_t channels,
                              int32_t frames) override;
    // Every format, through the program-wide frame read cache
    // (sample_frame_cache.h); false for a range outside the sample and for
    // frames that cannot be read.
    bool readDisplayFrames(const BSample& sample, int32_t first, int32_t end, int32_t firstChannel,
                           int32_t endChannel, float* out) override;
    BPath resolveGridFile(const BPath& gridFile, int32_t& kind) override;
    bool readFileLoops(const BSample& sample, BLoop* loops) override;
    // Through the sample pool (BSamplePool::acquireSample) with a request
    // of the options' preload, held in memory for a preload size of 0: 0, or
    // the pool's error code.
    int32_t acquireSample(BZone& zone, const BPath& path, const BSampleLoadOptions& options) override;
    void dropUnusedSample(BSamplePoolItem& sample) override;
    // Every sample of the pool's set, in set order (the pool lock held
    // shared by the caller).
    void forEachSample(const std::function<void(const BSample&)>& visit) override;

private:
    BVoiceSampleServices() = default;
};

// Installs the instance as the sample pool's services and the engine's
// sample analysis (start-up, before the first sample); false puts the
// defaults back.
void installSampleServices(bool install = true) noexcept;

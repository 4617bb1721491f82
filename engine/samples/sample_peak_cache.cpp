/*
 * Keeps the peak blocks of up to eight samples in one process-wide table, so a repeated request is
 * answered by a scan under the mutex. A miss releases the mutex, builds the blocks, then takes it
 * again to store them. A counter raised on each hit and store orders the entries by age.
 */
#include "sample_peak_cache.h"

#include "engine/model/sample.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace {

constexpr size_t kPeakCacheEntries = 8;

struct PeakCacheEntry {
    const BSample* sample = nullptr;
    const void* data = nullptr;
    uint64_t bytes = 0;
    int32_t frames = 0;
    int32_t channels = 0;
    uint64_t lastUse = 0;
    std::shared_ptr<const BSampleOverview> blocks;
};

struct PeakCache {
    std::mutex mutex;
    std::array<PeakCacheEntry, kPeakCacheEntries> entries;
    uint64_t clock = 0;
    std::atomic<uint64_t> builds{0};
};

PeakCache& peakCache()
{
    static PeakCache cache;
    return cache;
}

bool sameAudio(const PeakCacheEntry& e, const BSample& sample) noexcept
{
    // The sample's address alone is not enough, since its audio may have been replaced. An empty
    // entry has null blocks and so matches nothing.
    return e.blocks && e.sample == &sample && e.data == sample.audio.data() && e.bytes == sample.audio.size() &&
           e.frames == sample.playback.frameCount && e.channels == sample.playback.channelCount;
}

} // namespace

std::shared_ptr<const BSampleOverview> samplePeakBlocks(BSample& sample, void (*onBuild)(void*), void* context)
{
    PeakCache& cache = peakCache();
    {
        std::lock_guard held(cache.mutex);
        for (PeakCacheEntry& e : cache.entries)
            if (sameAudio(e, sample)) {
                e.lastUse = ++cache.clock;
                return e.blocks;
            }
    }
    // Built outside the lock: a load may take long, and other displays go on.
    if (onBuild)
        onBuild(context);
    auto built = std::make_shared<BSampleOverview>();
    // A failed build is neither stored nor counted, so the next request tries again.
    if (sample.buildOverview(*built, false) != 0)
        return nullptr;
    cache.builds.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard held(cache.mutex);
    // Empty entries have lastUse 0 and used ones at least 1, so empty ones go first: with 5, 0, 3
    // the second is taken. An entry already held by this sample wins over both, which keeps one
    // entry per sample.
    PeakCacheEntry* slot = &cache.entries[0];
    for (PeakCacheEntry& e : cache.entries) {
        if (e.sample == &sample) {
            slot = &e;
            break;
        }
        if (e.lastUse < slot->lastUse)
            slot = &e;
    }
    slot->sample = &sample;
    // Read after the build, which may have loaded the audio and so changed these values.
    slot->data = sample.audio.data();
    slot->bytes = sample.audio.size();
    slot->frames = sample.playback.frameCount;
    slot->channels = sample.playback.channelCount;
    slot->lastUse = ++cache.clock;
    slot->blocks = built;
    return built;
}

void forgetSamplePeakBlocks(const BSample* sample) noexcept
{
    PeakCache& cache = peakCache();
    std::lock_guard held(cache.mutex);
    for (PeakCacheEntry& e : cache.entries)
        if (e.sample == sample)
            e = PeakCacheEntry{};
}

void clearSamplePeakBlocks() noexcept
{
    PeakCache& cache = peakCache();
    std::lock_guard held(cache.mutex);
    for (PeakCacheEntry& e : cache.entries)
        e = PeakCacheEntry{};
}

uint64_t samplePeakBlockBuilds() noexcept { return peakCache().builds.load(std::memory_order_relaxed); }

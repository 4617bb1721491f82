#pragma once
// The 128-frame peak blocks of the samples the editor's overviews showed
// last, so that scrolling and zooming over a long sample do not build them
// again for every new view. A few samples are kept, the least recently used
// one giving way. An entry answers only for its sample with the same audio
// data (buffer, frames, channels); the frame cache's invalidation (a sample
// going away or its data changing in place) drops the entries too.
//
// Threads: control threads; one lock guards the cache. The blocks handed
// out are shared and immutable, valid while the caller keeps them.

#include <cstdint>
#include <memory>

class BSample;
struct BSampleOverview;

// The sample's peak blocks, built on a miss by BSample::buildOverview
// (loading the sample when needed; `onBuild` runs first, for a wait
// cursor). Null when they cannot be built.
std::shared_ptr<const BSampleOverview> samplePeakBlocks(BSample& sample, void (*onBuild)(void*), void* context);
// Drops the entries of `sample` / every entry.
void forgetSamplePeakBlocks(const BSample* sample) noexcept;
void clearSamplePeakBlocks() noexcept;
// Peak block builds since start-up (the cache's misses).
uint64_t samplePeakBlockBuilds() noexcept;

/*
 * Fills float buffers with sample frames by two routes: the interleaved overload asks the pool's
 * services, the per-channel one goes straight to the program-wide block cache. The silence variant
 * builds on the interleaved overload, trying the whole piece first and single frames only after
 * that fails.
 */
#include "sample_frame_reader.h"

#include "engine/model/sample.h"
#include "sample_frame_cache.h"
#include "sample_pool.h"

#include <algorithm>

bool readFramesCached(const BSample& sample, int32_t first, int32_t end, int32_t firstChannel, int32_t endChannel,
                      float* out)
{
    // An empty frame range (end equal to first) passes here, an empty channel range does not.
    if (first < 0 || end < first || firstChannel < 0 || endChannel <= firstChannel)
        return false;
    return samplePool().services().readDisplayFrames(sample, first, end, firstChannel, endChannel, out);
}

bool readFramesCached(const BSample& sample, int32_t first, int32_t end, int32_t firstChannel, int32_t endChannel,
                      float* const* channels)
{
    return readSampleFramesCached(sample, first, end, firstChannel, endChannel, channels, 1);
}

void readFramesOrSilence(const BSample& sample, int32_t first, int32_t count, int32_t firstChannel,
                         int32_t endChannel, float* out)
{
    const int32_t width = endChannel - firstChannel;
    if (count <= 0 || width <= 0)
        return;
    if (readFramesCached(sample, first, first + count, firstChannel, endChannel, out))
        return;
    // The piece as a whole failed: keep every frame that can still be read.
    for (int32_t f = 0; f < count; ++f) {
        // With two channels, frame 3 starts at out[6].
        float* frame = out + int64_t(f) * width;
        if (!readFramesCached(sample, first + f, first + f + 1, firstChannel, endChannel, frame))
            std::fill(frame, frame + width, 0.0f);
    }
}

// The editor's waveform displays, computed from a zone's sample: the
// minimum/maximum overview (wave editor) and the density image (smooth wave
// display). Both read frames through the display frame cache and take no
// engine lock.

#include "wait_cursor_scope.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_frame_reader.h"
#include "engine/samples/sample_peak_cache.h"
#include "engine/services/engine_gui.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Two rules hang on this number: it is the block size by which the peak data is indexed, and it is
// the zoom limit below which readWaveformOverview reads single frames. At 128 frames per column or
// more, every column covers at least one block start.
constexpr int32_t kPeakBlockFrames = 128;

const BZone* overviewZone(const BEngine& engine, int32_t address, int32_t zone) noexcept
{
    const BProgram* program = engine.rack().program(address);
    return program ? program->zone(zone) : nullptr;
}

// Frame by frame: each column's extremes per channel; a column that reaches
// past the sample's end gets (0, 0).
void overviewFromFrames(const BSample& sample, const BWaveformOverviewRequest& r, int32_t perColumn,
                        std::vector<float>& pairs)
{
    const int32_t channels = sample.playback.channelCount;
    const int64_t frames = sample.playback.frameCount;
    std::vector<float> values(size_t(std::max(perColumn, 1)) * size_t(channels));
    for (int32_t col = 0; col < r.columns; ++col) {
        const int64_t first = int64_t(r.firstFrame) + int64_t(col) * perColumn;
        // The test runs in 64 bits, so a far scroll cannot wrap, and it makes the narrowing of the
        // first frame below lossless. With 1050 frames at 100 per column, column 10 would need
        // frames 1000 to 1099 and keeps the zeros the caller filled in.
        if (first < 0 || first + perColumn > frames)
            continue;
        readFramesOrSilence(sample, int32_t(first), perColumn, 0, channels, values.data());
        for (int32_t c = 0; c < channels; ++c) {
            // Inverted start values, so that the first frame, within -1 to 1, replaces both.
            float low = 1.0f, high = -1.0f;
            for (int32_t f = 0; f < perColumn; ++f) {
                const float v = values[size_t(f) * size_t(channels) + size_t(c)];
                low = std::min(low, v);
                high = std::max(high, v);
            }
            // Channels lie one after another, each a run of `columns` pairs: with 300 columns,
            // channel 1 at column 5 starts at float (300 + 5) * 2 = 610. The peak path and the
            // merge use the same layout.
            float* pair = pairs.data() + (size_t(c) * size_t(r.columns) + size_t(col)) * 2;
            pair[0] = low;
            pair[1] = high;
        }
    }
}

// From the 128-frame peak blocks: each column takes the extremes of the
// blocks it covers, the remainder carried into the next column; blocks
// past the last give (0, 0).
void overviewFromPeakBlocks(const BSampleOverview& peaks, const BWaveformOverviewRequest& r, int32_t perColumn,
                            std::vector<float>& pairs)
{
    const int32_t channels = peaks.channels;
    for (int32_t c = 0; c < channels; ++c) {
        // Set once per channel and not per column, which is what carries the remainder. From frame
        // 0 at 200 per column, column 0 takes blocks 0 and 1 and stops at 256, column 1 takes
        // blocks 2 and 3 and stops at 512, and column 2 takes only block 4.
        int64_t position = r.firstFrame;
        for (int32_t col = 0; col < r.columns; ++col) {
            const int64_t end = int64_t(r.firstFrame) + int64_t(col + 1) * perColumn;
            float low = 0.0f, high = 0.0f;
            bool any = false;
            for (; position < end; position += kPeakBlockFrames) {
                const int64_t block = position / kPeakBlockFrames;
                float blockLow = 0.0f, blockHigh = 0.0f;
                if (block >= 0 && block < peaks.points) {
                    const int16_t* mm = peaks.minMax.data() + (size_t(block) * size_t(channels) + size_t(c)) * 2;
                    blockLow = float(mm[0]) / 32768.0f;
                    blockHigh = float(mm[1]) / 32768.0f;
                }
                // The first block replaces the zeros instead of being compared with them;
                // otherwise a column lying wholly above zero would show a minimum of 0. A block
                // past the end does take part as (0, 0).
                low = any ? std::min(low, blockLow) : blockLow;
                high = any ? std::max(high, blockHigh) : blockHigh;
                any = true;
            }
            float* pair = pairs.data() + (size_t(c) * size_t(r.columns) + size_t(col)) * 2;
            pair[0] = low;
            pair[1] = high;
        }
    }
}

} // namespace

int32_t BEngine::readWaveformOverview(BWaveformOverviewRequest& request)
{
    const BZone* zone = overviewZone(*this, request.address, request.zone);
    if (!zone || !zone->sample || request.columns <= 0)
        return -1;
    BSamplePoolItem& sample = *zone->sample;
    const int32_t channels = std::max(sample.playback.channelCount, 0);
    // A negative request fits the whole sample into the view. The division drops the remainder:
    // 100000 frames over 300 columns give 333 each, leaving the last 100 frames out. A sample with
    // fewer frames than columns gives 0, and its overview stays flat.
    const int32_t perColumn = request.framesPerColumn >= 0 ? request.framesPerColumn
                                                           : sample.playback.frameCount / request.columns;
    request.usedFramesPerColumn = perColumn;
    if (zoneOverviewCache.answer(request))
        return 0;

    std::vector<float> pairs(size_t(channels) * size_t(request.columns) * 2, 0.0f);
    if (perColumn < kPeakBlockFrames) {
        if (perColumn > 0)
            overviewFromFrames(sample, request, perColumn, pairs);
    } else {
        // The peak blocks stay cached with the sample: a new view of it
        // (scrolled, zoomed) does not build them again.
        struct Cursor {
            BEngine& engine;
            std::optional<BWaitCursorScope> scope;
        } cursor{*this, std::nullopt};
        // The callback is a plain function pointer, so the cursor state travels through the void
        // pointer. The wait cursor appears only if samplePeakBlocks calls back, and the reset ends
        // it before the columns are filled.
        const std::shared_ptr<const BSampleOverview> peaks = samplePeakBlocks(
            sample, [](void* c) { static_cast<Cursor*>(c)->scope.emplace(static_cast<Cursor*>(c)->engine); },
            &cursor);
        cursor.scope.reset();
        // The pairs were sized by the sample's channel count while the peak path indexes them by
        // the peaks' own, so a larger count there would write past the end. Without matching peaks
        // the overview stays all zero.
        if (peaks && peaks->channels == channels)
            overviewFromPeakBlocks(*peaks, request, perColumn, pairs);
    }
    // Merging folds the other channels into channel 0's run and leaves their own runs in place.
    // The caller's buffer therefore needs room for channels * columns * 2 floats even when
    // merging.
    if (request.merge && channels > 1) {
        for (int32_t col = 0; col < request.columns; ++col) {
            float* first = pairs.data() + size_t(col) * 2;
            for (int32_t c = 1; c < channels; ++c) {
                const float* other = pairs.data() + (size_t(c) * size_t(request.columns) + size_t(col)) * 2;
                first[0] = std::min(first[0], other[0]);
                first[1] = std::max(first[1], other[1]);
            }
        }
    }
    request.columnsDone = request.columns;
    request.channelsDone = channels;
    // The copy has to come before the vector is moved into the cache.
    if (request.pairs)
        std::copy(pairs.begin(), pairs.end(), request.pairs);
    zoneOverviewCache.keep(request, std::move(pairs));
    return 0;
}

int32_t BEngine::readWaveformDensity(int32_t address, int32_t zoneIndex, int32_t width, int32_t height,
                                     const float** image)
{
    // Each path returns 0, so a null image is the caller's only sign that there is nothing to
    // draw.
    if (image)
        *image = nullptr;
    const BZone* zone = overviewZone(*this, address, zoneIndex);
    if (!zone || !zone->sample || width <= 0 || height <= 0)
        return 0;
    BWaveformDensityImage& cached = waveformDensityCache.image(address);
    // The image is looked up by address alone, so zone and size must match too. A rebuild may
    // reallocate the cells; a pointer handed out earlier for this image must not be kept across
    // calls.
    if (cached.width == width && cached.height == height && cached.zone == zoneIndex && !cached.dirty &&
        !cached.cells.empty()) {
        if (image)
            *image = cached.cells.data();
        return 0;
    }
    cached.width = width;
    cached.height = height;
    cached.zone = zoneIndex;
    cached.dirty = false;
    cached.cells.assign(size_t(width) * size_t(height), 0.0f);

    const BSample& sample = *zone->sample;
    const int32_t channels = std::max(sample.playback.channelCount, 1);
    const int32_t frames = std::max(sample.playback.frameCount, 0);
    const double step = double(frames) / double(width);
    std::vector<float> values;
    for (int32_t col = 0; col < width; ++col) {
        // A column ends at the expression the next one starts with, so no frame is skipped or
        // counted twice. 1000 frames over 400 columns step by 2.5: 0 to 2, 2 to 5, 5 to 7. With
        // 100 frames over 400 columns, three of four columns are empty and stay zero.
        const int32_t first = int32_t(step * col);
        const int32_t end = int32_t(step * (col + 1));
        if (end <= first)
            continue;
        values.resize(size_t(end - first) * size_t(channels));
        readFramesOrSilence(sample, first, end - first, 0, channels, values.data());
        float* column = cached.cells.data() + size_t(col) * size_t(height);
        const int32_t centre = height / 2;
        for (int32_t f = 0; f < end - first; ++f) {
            float v = 0.0f;
            for (int32_t c = 0; c < channels; ++c)
                v += values[size_t(f) * size_t(channels) + size_t(c)];
            v /= float(channels);
            // Row 0 is the value -1. At height 100, silence lands on row 50, 0.5 on row 75, and
            // 1.0 computes to 100, which the clamp brings back to 99.
            const int32_t row = std::clamp(int32_t((double(v) + 1.0) * 0.5 * height), 0, height - 1);
            for (int32_t y = std::min(row, centre); y <= std::max(row, centre) && y < height; ++y)
                column[y] += 1.0f;
        }
        // Every frame's bar includes the centre row, so that row holds the largest count and
        // becomes 1. For four frames at rows 50, 60, 75 and 75, row 60 gets 3/4 and row 75 gets
        // 2/4.
        const float largest = *std::max_element(column, column + height);
        if (largest > 0.0f)
            for (int32_t y = 0; y < height; ++y)
                column[y] /= largest;
    }
    if (image)
        *image = cached.cells.data();
    return 0;
}

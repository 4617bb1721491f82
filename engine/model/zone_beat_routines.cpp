// The zone's beat-length fit and its loop-to-slice table.
#include "engine/model/zone.h"

#include "engine/samples/sample_pool.h"

#include <cmath>

namespace {

// Seconds of `frames` frames, passed through milliseconds in single
// precision as the zone's beat routines store them.
float zoneSeconds(int64_t frames, int32_t rate) noexcept
{
    return float(double(frames) / double(rate) * 1000.0) * 0.001f;
}

// Loops of a zone that playback enters (the ninth is the release loop).
constexpr int32_t kPlayedLoops = 8;

} // namespace

void BZone::setZoneBeatLength(int32_t bars, int32_t beats, int32_t thousandths, bool retune, float tempo) noexcept
{
    if (!sample)
        return;
    const int32_t frames = sample->playback.frameCount;
    const int32_t rate = sample->playback.sampleRate;
    const float length = float(bars) * float(measureNum) + float(beats) + float(thousandths) * 0.001f;
    if (frames <= 0 || rate <= 0 || !(length > 0.0f))
        return;
    if (retune) {
        const float whole = zoneSeconds(frames, rate);
        const float played = zoneSeconds(int64_t(frames) + sampleEnd - sampleStart, rate);
        if (!(whole > 0.0f) || !(played > 0.0f) || measureDenom == 0)
            return;
        const float barTempo = 240.0f / float(measureDenom) * float(measureNum) / whole;
        const float rangeTempo = length / played * 60.0f;
        tempoScaling = barTempo / rangeTempo;
        return;
    }
    if (!(tempo > 0.0f))
        return;
    float factor = 1.0f;
    auto endFrame = [&] {
        return int64_t(sampleStart) + int64_t(length * 60.0f / (tempo * factor) * float(rate));
    };
    int64_t end = endFrame();
    // Each halving of the tempo halves the length; 64 of them bring any
    // length down to the start offset.
    for (int32_t halvings = 0; end > frames && halvings < 64; ++halvings) {
        factor *= 2.0f;
        end = endFrame();
    }
    if (end > frames)
        return;
    tempoScaling *= factor;
    sampleEnd = end - frames <= 0 ? int32_t(end - frames) : 0;
    if (int64_t(frames) + sampleEnd - sampleStart < 4)
        sampleEnd = int32_t(std::min<int64_t>(int64_t(sampleStart) + 4 - frames, 0));
}

void BZone::mapLoopsToSlices(const BZone& source) noexcept
{
    BLoop* table = sliceTables[0].loops;
    resetLoops(table, kLoopsPerZone);
    const BSliceList* slices = sliceList();
    const int32_t count = slices ? slices->count() : 0;
    const BSliceEntry* entries = slices ? slices->entries() : nullptr;
    for (int32_t i = 0; i < kPlayedLoops; ++i) {
        const BLoop& loop = source.loops[i];
        if (loop.mode != 1 && loop.mode <= 2)
            continue;
        table[i].mode = loop.mode;
        table[i].loopCount = loop.loopCount;
        if (!entries)
            continue;
        const int64_t end = int64_t(loop.loopStart) + loop.loopLength;
        int32_t first = -1;
        for (int32_t s = 0; s < count; ++s) {
            const int32_t position = entries[s].position;
            if (first < 0 && position >= loop.loopStart) {
                first = s;
                table[i].loopStart = first;
            }
            if (first >= 0 && position >= end) {
                table[i].loopLength = s - first;
                break;
            }
        }
    }
}

void BZone::setSlicePosition(int32_t index, int32_t position) noexcept
{
    // The index comes from stored records: one outside a list writes nothing
    // there.
    if (BSliceList* slices = sliceList(); slices && index >= 0 && index < slices->count())
        slices->entries()[index].position = position;
    BSliceList& played = sliceTables[0].list;
    if (index >= 0 && index < played.count())
        played.entries()[index].value = float(position);
}

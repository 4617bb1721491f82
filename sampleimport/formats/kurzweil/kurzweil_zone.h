#pragma once
// One rectangle (a key range and a velocity range) of one layer of a
// Kurzweil program as one zone of the target model. GetKurzweilParams2
// reads the rectangle's cell of the zone table (kurzweil_objects.h): the
// sample object and its first header, the layer's segments (parameters,
// the four DSP functions, envelope control and the three envelopes) and
// the program's header, and sets sample, stereo pairing, loop, tuning,
// pan, voices, bend, the three envelopes (flexible as well), velocity
// amounts and the filter the layer's algorithm allows. AddKurzweilSample
// runs it on a fresh model and hands the model to the writer.
//
// A layer's segments are taken only up to the next layer's start, so a
// layer without an envelope never borrows the next layer's.
//
// Threads: the calling conversion's thread.

#include "sampleimport/formats/kurzweil/kurzweil_objects.h"
#include "sampleimport/formats/kurzweil/kurzweil_params.h"
#include "sampleimport/formats/kurzweil/kurzweil_values.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

namespace morvex {

class CSampler;
class CWaveMap;

inline constexpr int32_t kKurzweilCode = 212;

// The rectangle the driver hands on: a zone-table slot (the layer) and the
// key and velocity ranges; the cell at (layer, lowKey, lowVelocity) names
// the sample.
struct KurzweilRectangle {
    int32_t layer = 0;
    int32_t lowKey = 0;
    int32_t highKey = 127;
    int32_t lowVelocity = 0;
    int32_t highVelocity = 127;
};

// The zone's tuning in cents apart from its root key: GetKurzweilPitch
// less 100 × the root key. `rootKey`, `sampleRate` and `fixedPitch` (1
// when the layer does not follow the keyboard; left as it is otherwise) as
// GetKurzweilPitch gives them.
int32_t GetKurzweilTuning(const ByteArray& image, int64_t entryPosition, int32_t entryLayout, int64_t layerParameters,
    int64_t sampleData, int32_t& rootKey, int32_t& sampleRate, int32_t& fixedPitch);

// The pan step -7 .. 8 of sample header `index` in the layer's fourth DSP
// function: the depth nibble GetKurzweilModDepth reads (0 for a non-zero
// index when the function's pan mode excludes it). The caller scales it by
// 127 / 7.
inline int32_t GetKurzweilPan(const ByteArray& image, int32_t index, int64_t layerParameters, int64_t function4)
{
    return GetKurzweilModDepth(image, index, layerParameters, function4);
}

// The pitch-bend range in semitones of a signed program value.
inline float GetKurzweilBendRange(int32_t value) { return KurzweilIndexToValue(value); }

// Fills `zone`: 2; 1 when the rectangle lies outside the table, its cell is
// free or names no sample object, or the sample is stereo and the cell is
// of the layer's second keymap; 0 for the right half of a pair of mono
// samples ("<name>-L" / "<name>-R" whose wave-map text is "<name>").
int32_t GetKurzweilParams2(CZantrelStruct& zone, const ByteArray& image, const KurzweilZoneTable& table,
    const CWaveMap& waveMap, const KurzweilRectangle& rectangle);

// GetKurzweilParams2 on a fresh model handed to the writer's AddSample when
// it gave 2 (the writer's answer), else 1.
int32_t AddKurzweilSample(CSampler& writer, const ByteArray& image, const KurzweilZoneTable& table,
    const CWaveMap& waveMap, const KurzweilRectangle& rectangle);
inline int32_t ConvertKurzweilZone(CSampler& writer, const ByteArray& image, const KurzweilZoneTable& table,
    const CWaveMap& waveMap, const KurzweilRectangle& rectangle)
{
    return AddKurzweilSample(writer, image, table, waveMap, rectangle);
}

} // namespace morvex

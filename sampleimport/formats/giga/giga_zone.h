#pragma once
// One GigaStudio dimension region as one zone of the target model.
// GetGigaParams reads the dimension region's sample, keys, tuning, volume,
// pan, loop, start conditions (key switch, release trigger, round robin,
// controller ranges), envelopes, filter and LFO rates straight from the
// .gig image; SetGigaMods, last, adds the articulation's modulation.
// AddGigaSample runs the converter on a fresh model, drops zones that
// cannot sound and hands the rest to the writer.
//
// Everything is little-endian; 16-bit values are signed. A dimension region,
// region or instrument record that does not fit in the image gives 1 and no
// zone, and so do dimension lists that are longer than the eight slots of
// a region or that claim more zones than their bits can address.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <vector>

namespace morvex {

inline constexpr int32_t kGigaCode = 202;
inline constexpr int32_t kGigaMaxDimensions = 8;

// A time value as seconds (envelope times) or Hz (LFO rates):
// 2^(value / (1200 × 65536)); 0x80000000 stands for 0.
float DecodeGigaTime(int32_t value);

// The pan byte at `index`: 63 − b for b of 64 and above (64 → −1, 127 →
// −64), else b × 64/63 truncated (63 → 64).
int32_t GigaPanByte(const ByteArray& bytes, int64_t index);
inline int32_t DecodeGigaPan(const ByteArray& bytes, int64_t index) { return GigaPanByte(bytes, index); }

// Replaces `table` by the 128 values of velocity-response curve `code`
// (0 .. 14; any other code gives zeros), each v then lifted to
// v + (1 − v) × lift / 127. No clamp follows: a lift above 127 gives values
// above 1.
void FillVelocityCurve(std::vector<double>& table, int32_t code, int32_t lift);

// Adds the modulation of the articulation at `articulation` (the dimension
// region's parameters; byte n of it is at articulation + n) to `zone`. The
// four crossfade bytes are at articulation + shift + 32 .. 35. Every
// routing goes through MergeMod. Runs after the zone's envelopes, LFO
// rates and filter are set, with the three LFOs not in use. Returns 2.
int32_t SetGigaMods(CZantrelStruct& zone, const ByteArray& image, int64_t articulation, int64_t shift);
inline int32_t GetGigaModParams(CZantrelStruct& zone, const ByteArray& image, int64_t articulation, int64_t shift)
{
    return SetGigaMods(zone, image, articulation, shift);
}

// What the GigaStudio driver passes for one dimension region.
struct GigaDimensionRegion {
    // 3 for files with eight-slot dimension definitions, else 2.
    int32_t version = 3;
    // The "LIST" of the dimension region's wave-sample and parameter chunks,
    // of its region, and the instrument's "3ewg" chunk.
    int64_t listPos = 0;
    int64_t regionPos = 0;
    int64_t instrumentPos = 0;
    // The dimension region of a stereo sample's other channel, when this
    // zone plays both (-1: none): the zone then takes the pan the two share.
    int64_t otherChannelPos = -1;
    // Keys, velocities, last frame and (csoIndex) the wave-pool index.
    CWAVFileInfo zoneInfo;
    // One element per used dimension: type, 2^bits, stored zone count, and
    // the lower and upper limit (0..127) of this dimension region's zone.
    std::vector<int32_t> types;
    std::vector<int32_t> splitCounts;
    std::vector<int32_t> zoneCounts;
    std::vector<int32_t> lows;
    std::vector<int32_t> highs;
    // Leading frames the extracted file of each wave omits.
    std::vector<int32_t> startTrims;
};

// Fills `zone` from the dimension region. 2 when filled; 1 when the wave
// map has no file for its wave (at most sampleFile is then changed), or
// when a record does not fit or the dimension lists are refused.
int32_t GetGigaParams(CZantrelStruct& zone, const ByteArray& image, const GigaDimensionRegion& region,
    const CWaveMap& waveMap);

// GetGigaParams on a fresh model; a zone at −96 dB or below, with a highest
// velocity of 5 or less or without a sample file is not added (1). A lowest
// velocity below 5 becomes 0. The log gets "RR: <position>" before and
// "BACK" after the writer's AddSample, whose answer is the result.
int32_t AddGigaSample(CSampler& writer, const ByteArray& image, const GigaDimensionRegion& region,
    const CWaveMap& waveMap);
inline int32_t ConvertGigaRegion(CSampler& writer, const ByteArray& image, const GigaDimensionRegion& region,
    const CWaveMap& waveMap)
{
    return AddGigaSample(writer, image, region, waveMap);
}

} // namespace morvex

#pragma once
// One partial of a Roland S-series tone, as one patch plays it over one run
// of keys, as one zone of the target model: its sample, keys, velocities,
// tuning, loop, volume, pan, envelopes, filter and LFO (GetRolandParams),
// and the tone's and the patch's modulation (SetRolandMods).
// AddRolandSample runs the converter on a fresh model and hands it to the
// writer.
//
// The Roland bytes are little-endian. P is the patch record, T the tone
// record (128 bytes) and R the partial entry (16 bytes; a tone's four stand
// at T + 16, 32, 48, 64); patch byte n is the byte at P + n, and so on. The
// sample-parameter record of the partial's sample number n is the 48 bytes
// at S = (the 32-bit block number at 68) x 512 + 48n. Roland depths are
// 7-bit signed values, routed on the ±63 scale.
//
// LFO 1's depth travels in LfoDepth (lfo_routing.h), which the writer does
// not write.
//
// Records that do not fit in the bytes give 1 and no zone.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

namespace morvex {

inline constexpr int32_t kRolandPatchBytesRead = 250;
inline constexpr int32_t kRolandToneBytes = 128;
inline constexpr int32_t kRolandPartialBytes = 16;
inline constexpr int32_t kRolandSampleParamBytes = 48;

// Adds the tone's velocity and key-follow sensitivities, the controller
// crossfade on volume over the partial's velocity window (only when the
// tone's byte 47 is 0, so its partials are not velocity-switched) and the
// patch's bender, aftertouch, wheel and assignable-controller rows to
// `zone`. A routing is made only for a non-zero byte. Returns 2.
int32_t SetRolandMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t patch, int64_t tone, int64_t partial);

// What the Roland driver passes for one partial.
struct RolandZoneRef {
    int64_t patchPos = 0;
    int64_t tonePos = 0;
    int64_t partialPos = 0;
    // Key indexes 0 .. 87 of the run (0 is MIDI key 21).
    int32_t keyLowIndex = 0;
    int32_t keyHighIndex = 87;
    // 0: the patch tuning is the instrument's; otherwise it joins the zone's.
    uint8_t zoneTuneFlag = 0;
    // The instrument's MIDI channel, 0-based.
    int32_t midiChannel = 0;
};

// Fills `zone` from the partial. The wave-map entry is the first whose
// value is the partial's sample number; its sample file gives the channel
// count, length and loop points (a file that cannot be read leaves them at
// their defaults; a description of 0 channels counts as mono). 2 when
// filled; 1 when no entry holds the sample number (reported) or a record
// does not fit in the bytes.
int32_t GetRolandParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap,
    const RolandZoneRef& ref);

// GetRolandParams on a fresh model handed to `writer`: 2 whenever the
// converter gave 2, whatever the writer answered; else 1 (the writer is not
// called).
int32_t AddRolandSample(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap, const RolandZoneRef& ref);
inline int32_t ConvertRolandZone(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap,
    const RolandZoneRef& ref)
{
    return AddRolandSample(writer, bytes, waveMap, ref);
}

} // namespace morvex

#pragma once
// One sample layer of one pad of an MPC program, or one sample mapped on
// its own, as one zone of the target model (GetMPCParams). AddMPCSample
// runs the converter on a fresh model and hands it to the writer.
//
// The program bytes are little-endian. P is the pad record and L the pad's
// sample-layer record; pad byte n is the byte at P + n. A layer names its
// sample by a 16-byte name, which is only ever looked up among the wave
// map's sample names, never used as a path.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

namespace morvex {

inline constexpr int32_t kMPCPadBytesRead = 145;
inline constexpr int32_t kMPCLayerBytesRead = 23;
inline constexpr int32_t kMPCProgramFileCode = 239;

// What the MPC driver passes for one layer or single sample.
struct MPCZoneRef {
    // Non-zero: one sample mapped on its own, the pad's byte 1 its wave-map
    // index.
    int32_t singleSample = 0;
    int64_t padPos = 0;
    int64_t layerPos = 0;
    int32_t keyLow = 0;
    int32_t keyHigh = 127;
    int32_t velocityLow = 0;
    int32_t velocityHigh = 127;
};

// Fills `zone`. 2 when done, also for a layer without a name, whose zone
// stays unfilled (no sample file, so the writer refuses it); 1 when the
// layer's name is no wave-map sample name, its file does not exist, or a
// record does not fit in the bytes.
int32_t GetMPCParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap, const MPCZoneRef& ref);

// GetMPCParams on a fresh model handed to `writer`: the writer's answer
// when the converter gave 2, else 1 (the writer is not called).
int32_t AddMPCSample(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap, const MPCZoneRef& ref);
inline int32_t ConvertMPCZone(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap, const MPCZoneRef& ref)
{
    return AddMPCSample(writer, bytes, waveMap, ref);
}

} // namespace morvex

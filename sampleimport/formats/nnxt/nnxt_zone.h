#pragma once
// One zone of a Reason NN-XT patch (".sxt") as one zone of the target
// model: GetNNXTParams fills sample, ranges, tuning, loop, round-robin
// position, group polyphony and glide, key fades, filter and its envelope,
// pitch envelope, level, pan, amplitude envelope and both LFOs; SetReasonMods,
// last, adds the zone's modulation routings. CollectNNXTSample runs the
// converter on a fresh model and appends it to the driver's list, which
// writes the whole patch afterwards.
//
// Every value is big-endian. Z is the zone's 241-byte record; value n is the
// 32-bit integer at Z + n and byte n the byte at Z + n. The group table and
// the zone table are where GetReasonBasics finds them. A zone record or a
// group record that does not fit in the bytes gives 1 and no zone.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/zantrel_struct.h"
#include "sampleimport/writer/zone_list.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvex {

inline constexpr int32_t kNNXTCode = 278;
inline constexpr int32_t kNNXTZoneBytes = 241;
// Group-record bytes the converter reads.
inline constexpr int32_t kNNXTGroupBytesRead = 7;

// Adds the modulation-wheel rows, the LFO 1 depths, the velocity routings
// the converter does not set directly, the key-follow routings and the
// LFO 2 depths of the zone at `zonePos`. Every routing goes through
// MergeMod. The patch's second controller section is not read (it is
// logged once per patch by the caller). Returns 2.
int32_t SetReasonMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t zonePos);
inline int32_t AddNNXTMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t zonePos)
{
    return SetReasonMods(zone, bytes, zonePos);
}

// What the NN-XT driver passes for one zone: the zone's sample as written
// (path and display name) with its wave-map number, the group table's
// position and record width (7 or 8), and the zone record's position.
struct NNXTZoneRef {
    int32_t waveMapIndex = 0;
    std::u16string samplePath;
    std::u16string sampleName;
    int64_t groupTablePos = 0;
    int32_t groupRecordSize = 7;
    int64_t zonePos = 0;
};

// Fills `zone`; 2 when filled, 1 when the zone record, its group record or
// the first group record does not fit in the bytes.
int32_t GetNNXTParams(CZantrelStruct& zone, const ByteArray& bytes, const NNXTZoneRef& ref);

// The driver's list of collected zones; it hands each to the writer's
// AddSample once the patch is read.
using NNXTZoneList = ZoneList;

// GetNNXTParams on a fresh model, appended to `zones` when the converter
// gave 2; otherwise the converter's result and the list unchanged.
int32_t CollectNNXTSample(NNXTZoneList& zones, const ByteArray& bytes, const NNXTZoneRef& ref);
inline int32_t AddNNXTZone(NNXTZoneList& zones, const ByteArray& bytes, const NNXTZoneRef& ref)
{
    return CollectNNXTSample(zones, bytes, ref);
}

} // namespace morvex

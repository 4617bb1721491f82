#pragma once
// Zones made from a sample file alone, with no source-format parameters:
// the whole file spread over the keyboard, or one slice of it (a start and
// an end frame) on a single key. The sample-file converter calls them once
// per slice of a sliced loop and once, with key -1, for a single sample that
// becomes an instrument of its own. Beside them the choice of the file type
// under which a conversion writes its samples.
//
// The zone's wave-map index is its sample's csoIndex.
//
// Threads: the calling conversion's thread.

#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>

namespace morvex {

// Fills `zone` from the sample file at `path`: its description (read with
// ReadWAVFileInfo under the path's file type; an unreadable file leaves the
// defaults) and sampleFile = path. Key below 0: keys 0..127 and wave-map
// index 0, everything else as read. Key 0 or more: lowest, highest and root
// key all `key`, wave-map index `sampleIndex`, and unless `keepWhole`,
// sampleStart and sampleEnd from the two frames. Always 2.
int32_t GetSliceParams(CZantrelStruct& zone, const std::u16string& path, int32_t sampleIndex, int32_t key,
                       bool keepWhole, int32_t startFrame, int32_t endFrame);
inline int32_t FillZoneFromSample(CZantrelStruct& zone, const std::u16string& path, int32_t sampleIndex, int32_t key,
                                  bool keepWhole, int32_t startFrame, int32_t endFrame)
{
    return GetSliceParams(zone, path, sampleIndex, key, keepWhole, startFrame, endFrame);
}

// One zone from GetSliceParams handed to `writer`: the writer's answer (2
// taken, 1 refused). The model lives only for the call.
int32_t AddSliceSample(CSampler& writer, const std::u16string& path, int32_t sampleIndex, int32_t key, bool keepWhole,
                       int32_t startFrame, int32_t endFrame);
inline int32_t AddSampleZone(CSampler& writer, const std::u16string& path, int32_t sampleIndex, int32_t key,
                             bool keepWhole, int32_t startFrame, int32_t endFrame)
{
    return AddSliceSample(writer, path, sampleIndex, key, keepWhole, startFrame, endFrame);
}

// The file type under which the samples of a conversion to `target` are
// written: 217 (".ksf") for 215, 201 (".p") for 200, 258 for 256, 212 for
// the Kurzweil codes (212, 213, 214, 241, 245), 270 (".uty") for the Unity
// codes (275, 290, 351), the target itself for 206 and 303; for every other
// target (271 among them) 199 (".aif") when `aiff` is set, else 198 (".wav").
int32_t GetSampleFileType(int32_t target, bool aiff);

} // namespace morvex

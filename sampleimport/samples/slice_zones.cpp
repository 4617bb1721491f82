/*
 * Builds a zone straight from a sample file and passes it to the writer, and maps a conversion
 * target to the file type its samples are written in. AddSliceSample creates the zone,
 * GetSliceParams fills it, and the writer's answer goes back to the caller; nothing is kept
 * between calls.
 */
#include "sampleimport/samples/slice_zones.h"

#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/support/file_types.h"

#include <memory>

namespace morvex {

int32_t GetSliceParams(CZantrelStruct& zone, const std::u16string& path, int32_t sampleIndex, int32_t key,
                       bool keepWhole, int32_t startFrame, int32_t endFrame)
{
    // The file is read before keys and frames are set, so that the values chosen below replace
    // those the file supplied.
    int32_t type = GetFileTypeCode(path);
    ReadWAVFileInfo(path, zone.sample, type);
    zone.sampleFile = path;
    // The sample index, keepWhole and both frames are ignored on this path, and the root key stays
    // as read.
    if (key < 0) {
        zone.sample.lowKey = 0;
        zone.sample.highKey = 127;
        zone.sample.csoIndex = 0;
        return 2;
    }
    zone.sample.lowKey = key;
    zone.sample.highKey = key;
    zone.sample.rootKey = key;
    zone.sample.csoIndex = sampleIndex;
    if (!keepWhole) {
        zone.sample.sampleStart = startFrame;
        zone.sample.sampleEnd = endFrame;
    }
    return 2;
}

int32_t AddSliceSample(CSampler& writer, const std::u16string& path, int32_t sampleIndex, int32_t key, bool keepWhole,
                       int32_t startFrame, int32_t endFrame)
{
    // On the heap: the model is large (its routing and table arrays).
    auto zone = std::make_unique<CZantrelStruct>();
    if (GetSliceParams(*zone, path, sampleIndex, key, keepWhole, startFrame, endFrame) != 2)
        return 1;
    return writer.AddSample(*zone);
}

int32_t GetSampleFileType(int32_t target, bool aiff)
{
    switch (target) {
    case 215: return 217;
    case 200: return 201;
    case 256: return 258;
    case 212: case 213: case 214: case 241: case 245: return 212;
    case 275: case 290: case 351: return 270;
    case 206: case 303: return target;
    default: return aiff ? 199 : 198;
    }
}

} // namespace morvex

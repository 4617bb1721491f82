#include "sample_file_checks.h"

#include "analysis_cache_reader.h"
#include "engine/base/file.h"
#include "engine/base/file_type_detection.h"
#include "engine/base/preferences.h"
#include "engine/model/loop.h"
#include "grid_file.h"
#include "rex_library.h"
#include "slice_markers.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The loops a file's length bounds.
constexpr int32_t kClampedLoops = 8;
constexpr int32_t kShortestLoop = 4;

bool isOneOf(const std::string& extension, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return extension == name; });
}

bool foundSlices(const SliceInfo& info)
{
    return info.markersValid && !info.markers.empty();
}

// The slices of a REX file through the REX library: a marker at the start of
// every slice, the frames their sum. Nothing without the library.
void readRexSlices(const BPath& path, SliceInfo& info)
{
    info.beginRead();
    const RexLibrary& library = RexLibrary::instance();
    BFile file;
    RexHandle handle;
    RexInfo rex;
    if (!library.isLoaded() || file.open(path, false, false) != BFileBase::kOk || !handle.open(file)
        || library.getInfo(handle.get(), sizeof rex, &rex) != RexLibrary::kSuccess)
        return;
    std::vector<int32_t> lengths;
    if (!handle.sliceLengths(rex.sliceCount, lengths))
        return;
    int64_t frame = 0;
    for (int32_t length : lengths) {
        if (frame + length > INT32_MAX) {
            info.markers.clear();
            return;
        }
        info.addMarker(uint32_t(frame));
        frame += length;
    }
    info.frames = int32_t(frame);
    info.markersValid = true;
}

} // namespace

bool needsReencoding(const BPath& path, bool convertForeignFormats, bool compress)
{
    const std::string extension = path.extensionUpper();
    if (extension == "SD2")
        return true;
    // Compressed files are the program's own: "reWriteWAV" converts only
    // other programs' formats.
    const bool foreign = !isOneOf(extension, { "WAV", "AIF", "AIFF", "QCW" });
    if (foreign && (gPreferences.reWriteWAV || convertForeignFormats))
        return true;
    return (extension == "QCW") != compress;
}

int32_t readSampleMarkers(const BPath& path, SliceInfo& result)
{
    const std::string extension = path.extensionUpper();
    if (extension == "ZGR") {
        BPath audio;
        readGridFile(path, GridFileMode::kMarkersOnly, result, audio);
        return foundSlices(result) ? SampleMarkerKind::kGrid : SampleMarkerKind::kNone;
    }
    if (isOneOf(extension, { "AIF", "AIFF" }) && hasTransientChunk(path)) {
        readAiffSlices(path, result);
        return foundSlices(result) ? SampleMarkerKind::kAiff : SampleMarkerKind::kNone;
    }
    if (isSlicedLoopExtension(path)) {
        readRexSlices(path, result);
        return foundSlices(result) ? SampleMarkerKind::kRex : SampleMarkerKind::kNone;
    }
    if (extension == "WAV" && hasSliceChunk(path)) {
        readWavSlices(path, result);
        return foundSlices(result) ? SampleMarkerKind::kWav : SampleMarkerKind::kNone;
    }
    return SampleMarkerKind::kNone;
}

bool analysisFileIsStale(const BSample& sample, int32_t b, float a, float c, float d)
{
    BFile file;
    AnalysisCacheHeader header;
    return !openAnalysisCache(sample, file, header) || header.a != a || header.b != b || header.c != c
        || header.d != d;
}

bool clampLoopsToLength(BLoop* loops, int32_t length)
{
    bool changed = false;
    for (int32_t i = 0; i < kClampedLoops; ++i) {
        BLoop& loop = loops[i];
        if (loop.mode < 2)
            continue;
        if (length < kShortestLoop) {
            loop.mode = BLoop::kModeOff;
            changed = true;
            continue;
        }
        int32_t start = loop.loopStart;
        int32_t size = loop.loopLength;
        if (int64_t(start) + kShortestLoop > length)
            start = length - kShortestLoop;
        size = std::max(size, kShortestLoop);
        if (int64_t(start) + size > length)
            size = length - start;
        if (start != loop.loopStart || size != loop.loopLength) {
            loop.loopStart = loop.workingStart = start;
            loop.loopLength = loop.workingLength = size;
            changed = true;
        }
    }
    return changed;
}

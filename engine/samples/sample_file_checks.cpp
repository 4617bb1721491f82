/*
 * Answers questions about sample files from their extension, their chunks and their header. Marker
 * reading picks one reader by extension and content, lets it fill the SliceInfo, and reports that
 * reader's kind only if valid, non-empty markers came out. The REX reader is the one built here:
 * it combines the library's slice data with the frame count and rate from the sample header. The
 * remaining functions compare cached analysis parameters and fit loops to a length, the latter
 * changing the caller's loops in place.
 */
#include "sample_file_checks.h"

#include "analysis_cache_reader.h"
#include "engine/files/file.h"
#include "engine/files/file_type_detection.h"
#include "engine/settings/preferences.h"
#include "engine/model/loop.h"
#include "grid_file.h"
#include "playback_state.h"
#include "rex_library.h"
#include "sample_file_header.h"
#include "slice_markers.h"

#include <algorithm>
#include <climits>
#include <cmath>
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

// The slices of a REX file through the REX library, with the loop's meter,
// beats and tempi. A marker sits at the start of every slice (the sum of the
// slice lengths before it) and carries the slice's musical position in
// frames of the file's length. Nothing without the library; a slice the
// library refuses leaves no markers.
void readRexSlices(const BPath& path, SliceInfo& info)
{
    // A PPQ length counts 15,360 per beat.
    constexpr double kPpqPerBeat = 15360.0;
    info.beginRead();
    const RexLibrary& library = RexLibrary::instance();
    BFile file;
    RexHandle handle;
    RexInfo rex;
    if (!library.isLoaded() || file.open(path, false, false) != BFileBase::kOk || !handle.open(file)
        || library.getInfo(handle.get(), sizeof rex, &rex) != RexLibrary::kSuccess)
        return;
    // A standalone record receives the header, and null is passed for the loops since only the
    // rate and the frame count are wanted. Both must be positive because the duration divides by
    // one and the tempo by the other.
    PlaybackState header(0, 0);
    if (readSampleFileHeader(header, path, nullptr) != SampleFileHeader::kOk || header.sampleRate <= 0
        || header.frameCount <= 0)
        return;
    info.frames = header.frameCount;
    info.meterFirst = rex.timeSignatureNumerator;
    info.meterSecond = rex.timeSignatureDenominator;
    // Whole beats only: a PPQ length of 70,000 is stored as 4 beats, while the tempo below uses
    // the unrounded 4.557.
    info.beats = int32_t(rex.ppqLength / int32_t(kPpqPerBeat));
    info.originalTempo = double(rex.originalTempo) / 1000.0;
    info.bitDepth = rex.bitDepth;
    const double seconds = double(header.frameCount) / double(header.sampleRate);
    const double beats = double(rex.ppqLength) / kPpqPerBeat;
    // Beats per minute rounded to two decimals: 4 beats in 2 seconds give 4 x 6000 / 2 = 12000,
    // then 120.00.
    info.tempo = std::round(beats * 6000.0 / seconds) / 100.0;
    // Positions are fractions of the PPQ length: without one there are none.
    if (rex.ppqLength <= 0 || rex.sliceCount < 0)
        return;
    int64_t frame = 0;
    for (int32_t slice = 0; slice < rex.sliceCount; ++slice) {
        RexSliceInfo sliceInfo;
        // Markers store the start as 32 bits, so a start beyond INT32_MAX is refused. The sum
        // itself is 64 bits wide and is tested before each marker, so it cannot wrap.
        if (library.getSliceInfo(handle.get(), slice, sizeof sliceInfo, &sliceInfo) != RexLibrary::kSuccess
            || sliceInfo.frameCount < 0 || frame > INT32_MAX) {
            info.markers.clear();
            return;
        }
        // The slice's share of the PPQ length, scaled to the duration at the library's rate:
        // 15,360 of 61,440 in a 2-second loop at 44,100 Hz gives 22,050.
        const double position = double(sliceInfo.ppqPosition) * seconds * double(rex.sampleRate) / double(rex.ppqLength);
        info.markers.push_back({int32_t(frame), float(position)});
        frame += sliceInfo.frameCount;
    }
    info.sortMarkers();
    // Set only after every slice was read, because foundSlices accepts no markers without it.
    info.markersValid = true;
    info.tempoValid = beats > 0.0;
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
    // A WAV file asked for as WAV is copied, and so is an AIFF file. A QCW file asked for as WAV,
    // or a WAV file asked for compressed, is re-encoded.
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
    // The extension alone does not decide: without the chunk the path goes on to the tests below.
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
    // The open comes first, so the header fields are compared only after it succeeded. The
    // parameters must match bit for bit in value; a NaN among the floats makes the cache stale
    // every time.
    return !openAnalysisCache(sample, file, header) || header.a != a || header.b != b || header.c != c
        || header.d != d;
}

// The list must hold at least kClampedLoops entries, since the loop below visits that many without
// a count from the caller.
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
        // The sum is taken in 64 bits because a stored start near INT32_MAX would overflow. With a
        // length of 1000, a loop at 998 of size 50 moves to 996 here and is cut to 4 frames below.
        if (int64_t(start) + kShortestLoop > length)
            start = length - kShortestLoop;
        // The start now lies at least 4 frames before the end, so raising the size first and
        // trimming it afterwards can never bring it under 4 again.
        size = std::max(size, kShortestLoop);
        if (int64_t(start) + size > length)
            size = length - start;
        // The working positions are overwritten only when the stored ones had to move; a loop that
        // already fits keeps its own working values.
        if (start != loop.loopStart || size != loop.loopLength) {
            loop.loopStart = loop.workingStart = start;
            loop.loopLength = loop.workingLength = size;
            changed = true;
        }
    }
    return changed;
}

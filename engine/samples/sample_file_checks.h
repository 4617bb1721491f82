#pragma once
// Small decisions about sample files that the sample writer, the loader and
// the morphing analysis share: whether a file must be re-encoded when it is
// written to a new place, which slice-marker reader fits a file, whether a
// sample's analysis cache still fits the analysis parameters, and keeping a
// zone's loops inside a sample's length.
//
// File kinds go by the upper-cased extension, compared exactly.
//
// Threads: control threads and loaders; never the audio thread.

#include "engine/paths/path.h"

#include <cstdint>

class BLoop;
class BSample;
struct SliceInfo;

struct SampleMarkerKind {
    static constexpr int32_t kNone = 0;
    static constexpr int32_t kAiff = 1;
    static constexpr int32_t kWav = 2;
    static constexpr int32_t kGrid = 3;
    static constexpr int32_t kRex = 4;
};

// True when the sample file at `path` must be re-encoded (rather than copied)
// to be written compressed (`compress`) or as WAV: always for "SD2"; for an
// extension other than "WAV", "AIF", "AIFF" and "QCW" while the preference
// "reWriteWAV" or convertForeignFormats is on; otherwise when being a "QCW"
// file differs from `compress`.
bool needsReencoding(const BPath& path, bool convertForeignFormats, bool compress);

// Reads the slice markers of the file at `path` with the reader its kind and
// content call for (grid file; AIFF with a transient chunk; REX through the
// REX library; WAV with a slice chunk): the SampleMarkerKind of the reader
// when it found slices, else kNone. `result` receives what the reader read.
int32_t readSampleMarkers(const BPath& path, SliceInfo& result);

// True when the sample's analysis cache must be computed again: it is
// missing, does not fit the sample (size, channel count) or its format, or
// was written with other parameters (compared exactly).
bool analysisFileIsStale(const BSample& sample, int32_t b, float a, float c, float d);

// Keeps every loop of mode 2 or more of the kLoopsPerZone `loops` inside a
// sample of `length` frames: below 4 frames the loop is switched off;
// otherwise it starts at most 4 frames before the end, is at least 4 frames
// long and ends at the end at the latest (stored and working positions).
// True when a loop changed.
bool clampLoopsToLength(BLoop* loops, int32_t length);

#pragma once
// Slice points and tempo carried by loop-based sample files: WAV files with a
// slice chunk ("strc") and a loop-tempo chunk ("acid"), and AIFF files with
// transient ("trns") and beat ("basc") chunks. The grid files, which wrap a
// WAV file, have their reader in grid_file.h and fill the same record.
//
// Every reader first empties the markers and clears both valid flags; a
// missing file, form or chunk or a short read leaves what was read before,
// and the valid flags tell the caller what it can use. No reader reports an
// error otherwise. A zero among the values a tempo is divided by (channels,
// bytes per sample, frames, rate, beats) leaves the tempo invalid.
//
// Files are read with plain reads through the file layer, never mapped: a
// file that another program cuts short gives a short read, not a crash.
//
// Threads: loading paths (control threads, the loader); never the audio
// thread.

#include "engine/paths/path.h"

#include <cstdint>
#include <vector>

// One slice point: its frame, and the same as a float.
struct SliceMarker {
    int32_t frame = 0;
    float position = 0.0f;
};

// What the slice readers fill; the caller owns it.
struct SliceInfo {
    bool markersValid = false;
    std::vector<SliceMarker> markers; // ascending by frame
    bool tempoValid = false;
    double tempo = 0.0; // beats per minute
    int32_t meterFirst = 0;
    int32_t meterSecond = 0;
    int32_t beats = 0;
    int32_t frames = 0; // the audio's length in frames
    // Only REX loops carry these: the tempo the loop was made at (beats per
    // minute) and the bit depth of its audio.
    double originalTempo = 0.0;
    int32_t bitDepth = 0;

    // What every reader does first: no markers, neither flag set.
    void beginRead() noexcept
    {
        markers.clear();
        markersValid = false;
        tempoValid = false;
    }
    void addMarker(uint32_t frame) { markers.push_back({int32_t(frame), float(int32_t(frame))}); }
    // Sorts the markers ascending (equal frames keep their order).
    void sortMarkers();
};

// Markers from "strc"; meter and beats from "acid"; frames and tempo from
// "fmt " and "data" (beats x 60 / seconds, unrounded).
void readWavSlices(const BPath& path, SliceInfo& info);
// Markers from "trns"; beats and meter from "basc"; frames from "COMM", and
// the tempo rounded to hundredths.
void readAiffSlices(const BPath& path, SliceInfo& info);

// The value of an 80-bit IEEE extended number, big-endian as AIFF stores it;
// NaN for the infinities and NaNs.
double extended80ToDouble(const uint8_t* bytes) noexcept;

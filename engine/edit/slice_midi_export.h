#pragma once
// The settings of the slice MIDI file export (BEngine::exportSlicesAsMidi,
// BZone::exportSlicesAsMidiFile).

#include <cstdint>
#include <vector>

struct SliceMidiExportSettings {
    // One key per slice (the low byte is written); a slice without one plays
    // key 60.
    std::vector<uint16_t> keys;
    int32_t numerator = 4;
    int32_t denominator = 4;
    // Each note ends this long before the next slice.
    float gapMs = 0.0f;
    // Beats per minute; 0 derives it (the sample file's tempo, else the zone
    // as one bar).
    double tempo = 0.0;
};

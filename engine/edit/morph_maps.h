#pragma once
// Morph layers and morph maps built by the editor: the settings a new morph
// layer takes, and the column search of the layer maps' builder.
//
// Threads: pure data and a pure function; the builders run on the control
// thread (BProgram::rebuildMorphMaps).

#include <cstdint>

struct MorphLayerSettings {
    // Only the selected zones join the layer (else every zone).
    bool selectedZonesOnly = true;
    // Key tracking of the analysis (0 off), and the semitones its root key
    // is shifted by.
    int32_t mode = 0;
    int16_t rootKeyShift = 0;
    // The analysis parameter and the analysed share of each sample.
    float smoothing = 0.5f;
    float left = 0.0f;
    float right = 0.33f;
};

// Codes of BEngine::createMorphLayer.
inline constexpr int32_t kMorphLayerNameTaken = 1;
inline constexpr int32_t kMorphLayerZonesOverlap = 2;
inline constexpr int32_t kMorphLayerNoZones = 3;
// The layer was made but a sample of it could not be analysed.
inline constexpr int32_t kMorphLayerNotAnalysed = 4;
// What the user is told then: the layer stays, with its settings.
inline constexpr const char* kMorphLayerNotAnalysedText =
    "one or more samples of the morph layer could not be analyzed: their files are missing or cannot be read";
// A zone of the selection belongs to a layer already.
inline constexpr int32_t kMorphLayerZonesTaken = 5;
inline constexpr int32_t kMorphLayerNoInstrument = -1;

// The cells of a layer map: 128 keys x 128 velocities, key-major.
inline constexpr int32_t kMorphCells = 128 * 128;

// `planes` holds `layers` planes of kMorphCells zone indices (-1 none),
// plane k for the map's k-th layer. The cell whose column (its zone in each
// plane) equals `column`: `cache` when it matches, else the first match in
// key-major order, stored into `cache`; -1 when none matches.
int32_t findEqualMorphColumn(const int16_t* planes, int32_t layers, const int16_t* column, int32_t& cache) noexcept;

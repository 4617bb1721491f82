#pragma once
// An instrument made in memory from a list of sample files, the way the
// editor would make one: one program in an empty rack address, one group,
// and one zone per sample with its key and velocity range, root key, tuning
// and loop. The end-to-end tests save, load and play what it builds; the
// render benchmark builds its instrument from a sample set and a zone map
// with it. It needs no GoogleTest.
//
// Threads: a control thread, while no audio block runs for the engine or
// with the engine lock held by the caller (as an editor's change would).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class BEngine;
class BProgram;

namespace zt {

// How a zone's loop plays.
enum class BuiltLoopMode {
    off,          // no loop: the sample plays to its end
    continuous,   // loops until the voice ends, also after the release
    untilRelease, // loops while the key is held, then plays on to the end
};

// One zone: the sample file it plays and where it sits on the keyboard.
struct BuiltZone {
    std::filesystem::path sampleFile; // WAV or AIFF on disk
    int32_t rootKey = 60;             // 0 .. 127: the key that plays the sample at its own pitch
    int32_t lowKey = 0, highKey = 127;           // inclusive, 0 .. 127
    int32_t lowVelocity = 1, highVelocity = 127; // inclusive, 0 .. 127
    double tuneSemitones = 0.0;       // the zone's tuning, in semitones (cents / 100)
    BuiltLoopMode loopMode = BuiltLoopMode::off;
    int32_t loopStart = 0;            // frames from the sample's first frame
    int32_t loopLength = 0;           // frames; at least 1 when the loop plays
};

// The group's amplitude envelope, as the editor adds one: an AHDSR
// envelope on the group's volume.
struct BuiltEnvelope {
    float attackMs = 0.0f;
    float holdMs = 0.0f;
    float decayMs = 0.0f;
    float sustain = 1.0f; // 0 .. 1
    float releaseMs = 0.0f;
};

// The whole instrument.
struct InstrumentRecipe {
    std::string name = "Built instrument";
    std::vector<BuiltZone> zones;
    // The group streams its samples from disk instead of holding them in
    // memory.
    bool fromDisk = false;
    // The group's interpolation quality: 0 normal, 1 high, 2 ultra; -1 keeps
    // the group's default.
    int32_t interpolationQuality = -1;
    // Without one, every note plays at full level until its sample ends.
    std::optional<BuiltEnvelope> envelope;
};

// Builds `recipe` as the instrument at rack address `address` (slot × 128 +
// program, 0 .. 8191) of `engine`, replacing what was there, loads every
// zone's sample through the sample pool, publishes the instrument's key
// table and readies the engine for it as a load does (BEngine::finishLoad).
// The sample pool's services must be installed (startProgramServices,
// offline_instrument.h). Answers the program, or null with `error` saying
// what failed (a range outside its bounds, a file the pool could not load,
// a full pool); a failed build leaves no instrument at the address.
BProgram* buildInstrument(BEngine& engine, const InstrumentRecipe& recipe, int32_t address, std::string& error);

} // namespace zt

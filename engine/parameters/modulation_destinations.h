#pragma once
// Modulation destination ids and their names. Every modulation target
// names what it drives by a destination id (0: none); the same ids index the
// renderer's modulation buffers (id * 16 + sub-index) and appear in the
// parameter descriptors. Each id in use has a display name for the editor's
// target lists, a short name for narrow controls and a target key under
// which files store it (the target-key map, parameter_name_maps.h).
//
// The name tables are constant; the key functions read the target-key map,
// which is built at start-up and only read afterwards, so every function
// here may run on any thread.

#include <cstdint>

using BModDestination = int32_t;

// Ids 0..218 are the destination space.
constexpr BModDestination kLastModDestination = 218;

struct ModDestinationNames {
    BModDestination id;
    const char* displayName;
    const char* shortName; // null where it is the display name
    const char* key;
};

// The ids in use, in ascending order (143 entries).
const ModDestinationNames* modDestinationNames(int32_t& count) noexcept;

// The display name, or null for an id without one.
const char* modulationTargetName(BModDestination id) noexcept;
// The short name where the id has one of its own, else the display name
// (null for an id without names).
const char* modulationTargetShortName(BModDestination id) noexcept;
// The target key of an id, looked up by value in the target-key map; null
// when the map has no entry (or is not built).
const char* modulationTargetKey(BModDestination id) noexcept;
// The id of a stored target key: the target-key map first (exact,
// case-sensitive), then the legacy keys "intensity_nc" and "intensity_upper"
// (18; the second clears normalForm) and "sendLevelDelay", "sendLevelChorus",
// "sendLevelFlanger", "sendLevelPhaser", "sendLevelReverb" (97 to 101).
// normalForm is set true first. False, with id 0, for an unknown name.
bool resolveModulationTargetKey(const char* name, BModDestination& id, bool& normalForm) noexcept;

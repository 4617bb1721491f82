#pragma once
// HALion programs regrouped into folders: a folder name that tells what
// sets a sample apart, the rewriting of a program whose sample chunks are
// moved into folder blocks, and the program header block.
//
// A folder block is 2048 bytes: the version code at +8, the number of
// sample chunks that follow it and belong to it at +16, the number of
// folder blocks nested in it at +20, the name from +368 (one byte per
// character, no terminator). The program's root header at 60 uses the same
// fields (file offsets 76 and 80). The header region of a program, file
// header included, is 2108 bytes.
//
// Threads: stateless; MakeHALionHeader reads the "Voices" setting.

#include "sampleimport/support/array_work.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// Grouping flags.
inline constexpr int32_t kHALionGroupKeyConditions = 1;
inline constexpr int32_t kHALionGroupVelocity = 2;
inline constexpr int32_t kHALionGroupReleaseTriggers = 4;
inline constexpr int32_t kHALionKeyConditionsOutside = 8;
inline constexpr int32_t kHALionVelocityOutside = 16;

// Name modes of GetHALionFolderName.
inline constexpr int32_t kHALionNameAll = 0;
inline constexpr int32_t kHALionNameKeyConditions = 1;
inline constexpr int32_t kHALionNameVelocity = 2;
inline constexpr int32_t kHALionNameRelease = 3;

// The folder name of the sample chunk at `chunk` from the parts `flags`
// and `mode` select: "KSW <low>-<high>", "MW XFade: a-b-c-d", "PedOn",
// "PedOff", "Vel <lo>-<hi>", "RT" joined by "; ", or "Release Triggers"
// alone. A sample with none of them is "Folder #<n>", `counter` counting
// them.
std::u16string GetHALionFolderName(const ByteArray& program, int32_t flags, int32_t version, int64_t chunk,
                                   int32_t& counter, int32_t mode);

// Rewrites the program with its sample chunks in folder blocks: the given
// folders (`given`: `names`, one folder index per sample chunk in
// `assignment`) or folders grouped by key conditions, velocity and release
// triggers as `flags` selects. The program's last "Harp" chunk is carried
// over; every other chunk kind is dropped. True when the program was
// rewritten; false (unchanged) without a grouping, with fewer than two
// sample chunks, when every sample falls into one folder, or when two
// groupings are asked for without saying which one lies outside.
bool SortIntoFolders(ByteArray& program, const std::vector<std::u16string>& names, const IntVector& assignment,
                     int32_t version, int32_t flags, bool given);

// The 2048-byte program header block for `version` named `name`.
void MakeHALionHeader(ByteArray& block, const std::u16string& name, int32_t version);

} // namespace morvex

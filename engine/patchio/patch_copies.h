#pragma once
// Group and zone copies: the blocks that carry groups or zones from one
// instrument to another (copy, duplicate, paste, the clipboard). A block
// looks like a small packed patch file: a 222-byte patch header of kind 4
// (group) or 5 (zones), then the FastLZ-packed chunk stream holding the copy
// record (BGroupCompleteSer, chunk 47, or BZoneArraySer, chunk 46) and the
// file table chunk 75 of the files the copied zones refer to.
//
// Threads: control threads (GUI, "Script"). An export reads the instrument
// without a lock; an import holds the target slot's lock from start to end.

#include "engine/paths/path.h"
#include "engine/files/patch_header.h"

#include <cstdint>
#include <vector>

class BEngine;

namespace SER {

// Writes a copy of group `groupIndex` of the instrument at `address` (zones
// without a sample are left out) into `out`, an owned block the caller
// keeps as long as it likes. With `withLibraryIds` the header carries the
// library id and flags of the instrument's rack slot. Returns the block's
// size; 0 with `out` empty when there is no such instrument or group or the
// write failed (the failure goes to the engine's error hook).
uint32_t exportGroupCopy(BEngine& engine, int32_t address, int32_t groupIndex, std::vector<uint8_t>& out,
                         bool withLibraryIds);
// The same for the zones `zoneIndices` of the instrument (zones without a
// sample and indices without a zone are left out).
uint32_t exportZoneCopy(BEngine& engine, int32_t address, const std::vector<int32_t>& zoneIndices,
                        std::vector<uint8_t>& out, bool withLibraryIds);

// Pastes a group block into group `groupIndex` of the instrument at
// `address`: the group takes the copy's settings and gains its zones.
// Returns 0 on success, else the outcome code, whose message was shown
// (showLoadResult): the block's check status (2 wrong kind, 3 damaged, 5
// short, 8 newer program needed), 4 when it cannot be opened, or the code of
// the serialisation error (3 when the block holds no group copy). A failed
// paste removes the zones it added. The engine is told the instrument
// changed whenever the block was read, successfully or not.
int32_t importGroupCopy(BEngine& engine, int32_t address, int32_t groupIndex, const uint8_t* block, uint32_t size);
// The same for a zones block: its zones are added to group `groupIndex`;
// the instrument's other zones stay as they are.
int32_t importZoneCopy(BEngine& engine, int32_t address, int32_t groupIndex, const uint8_t* block, uint32_t size);

// Deletes a snapshot file of the instrument at `address` and clears the
// instrument's snapshot name. True when the file existed, the address is an
// instrument address (0 .. 8191) and the file could be deleted.
bool deleteSnapshotFile(BEngine& engine, int32_t address, const BPath& path);

// The address (slot x 128) of the one instrument of the rack whose state is
// that of a single file: exactly one rack slot in use, its program 0 exists,
// belongs to no content library and its file exists on disk. -1 otherwise.
int32_t singleFileInstrumentAddress(const BEngine& engine);

} // namespace SER

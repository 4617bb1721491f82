#pragma once
// Loading a state the host hands over (a sound-container document or packed
// patch data of the whole multi) in place of the rack, through the patch
// file load: the state goes into a file of its own in a fresh private
// temporary folder, is read into the staged rack, and the staging replaces
// the rack only when the read succeeded, so a damaged state leaves the rack
// as it was. The file and its folder are removed afterwards.
//
// Threads: the host's control thread (the GUI thread in the program).

#include <cstddef>
#include <cstdint>

class BEngine;

// 1 when the state was loaded, 0 when it was not (nothing to read, no
// temporary file, or the load failed).
int32_t loadHostStateBytes(BEngine& engine, const uint8_t* data, size_t size);

// A snapshot preset the host hands over (its snapshot item as a
// sound-container document): applied to the instrument at address 0. 0
// applied, -1 when it could not be read or applied.
int32_t applyHostSnapshotBytes(BEngine& engine, const uint8_t* data, size_t size);

#pragma once
// Looking inside foreign sampler media (disk images, sampler volumes, banks
// and their folders) that only the import library understands: the items of
// a virtual folder, and its sub-folders. Failures of any kind (a path that
// cannot be asked about, a refused type, a failed session) answer 0 and show
// nothing.
//
// Threads: the caller's; the import library reports through its callbacks
// before the call returns. Not the audio thread.

#include "engine/paths/path.h"

#include <cstdint>

class BEngine;

// One listed item, written into the caller's buffer.
struct ForeignListEntry {
    static constexpr int32_t kNameBytes = 128;

    // The item's display name, at most 127 bytes, zero-terminated; empty
    // when the library gave none.
    char name[kNameBytes] = {};
    // The item as a path the engine and the browser take.
    BPath path;
};

// The items of the virtual folder `path`. With `entries` (room for
// `capacity` entries) the first `capacity` items are written there; without
// (null) nothing is written. Either way the answer is the number of items
// the library reported.
int32_t listForeignFolderContents(BEngine& engine, const BPath& path, ForeignListEntry* entries, int32_t capacity);
// The same for the sub-folders of `path`; an empty path lists the top level
// (the media and volumes the import library can see).
int32_t listForeignSubFolders(BEngine& engine, const BPath& path, ForeignListEntry* entries, int32_t capacity);

#pragma once
// The source listing of Roland sources: S-7x disks (family 14), S-50 and
// S-550 sound disks (family 26), object images (".rol", 211), ".svd" files
// (237) and ".out" files (264).
//
// S-7x disks (roland_disk.h), by the request's typeCode: the disk (0, 14)
// lists the folders "Performances" (66), "Patches" (67) and, unless the
// stop byte is set, "Samples" (69); a folder (65 to 69) lists its list's
// entries (60 to 64, size = their clusters x 9,216); a volume (60) its
// performances, a performance (61) its patches and their samples, a patch
// (62) and a partial (63) their samples. A partial's samples are listed
// once per listing.
//
// S-50/S-550 disks: the disk lists its sound directory (265), or, without
// one, the names of the name block at block 126 (517); a sound directory
// entry lists the names of its name block, a name its samples (518).
//
// Files: a ".rol" image lists its top object (62 or 61), an ".out" file
// itself; ".svd" files list nothing (their record names are not read).
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

#include <string>

namespace morvex {

SamplerObjectList ListRoland(const ListingCall& call);

// The names of the S-50 name block at `block` of the medium of `path`, one
// every `stride` bytes (517, child paths of `path`).
SamplerObjectList SubDirs_RolandNames(const std::u16string& path, int32_t block, int32_t stride, bool stopAfterFirst);

} // namespace morvex

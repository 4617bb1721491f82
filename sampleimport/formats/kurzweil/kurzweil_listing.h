#pragma once
// The source listing of Kurzweil files and disks.
//
// A Kurzweil file (".krz" 212, ".k25" 213, ".k26" 214, and its programs 241
// and samples 245 as requests): its programs (241, size = the object's
// length) and, unless only instruments are wanted, its samples (245, size
// = the sample's length in words), in file order; entries keep the file's
// path and their offset is the object's position.
//
// A Kurzweil disk (family 13, a FAT16 volume, kurzweil_disk.h): the whole
// disk (0 or 13) lists its root directory, a folder (29) its first cluster;
// shown entries become folders (29), Kurzweil files (212, "NAME.krz") or
// other entries (0), offset = the entry's first block. A Kurzweil file on
// the disk (212, offset its first block) lists all its programs, then all
// its samples.
//
// A set stop byte ends every listing after its first entry. An object whose
// stored length does not move the walk forward ends it.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

SamplerObjectList ListKurzweilFile(const ListingCall& call);
SamplerObjectList ListKurzweilDisk(const ListingCall& call);

} // namespace morvex

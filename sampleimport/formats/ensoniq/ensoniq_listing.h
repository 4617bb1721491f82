#pragma once
// The source listing of Ensoniq disks (family 12) and Ensoniq instrument
// files.
//
// Disks, by the request's typeCode (part P, volume D, offset O); a ".gkh"
// image (the image path's extension) lies 58 bytes further into its file,
// so its reads take one block more and its positions are 58 larger:
// - 0, 12 or 31, the disk or a subdirectory: the directory at O (3 for 0):
//   subdirectories (31, size = the total of their used entries) and files
//   of types 3, 4, 23, 30 (30, offset = the directory block, the reader
//   finds them by name there); other types are not listed;
// - 30, an instrument (P its directory block, D its first block): its wave
//   samples (81), named with their number and, for one that plays another
//   one's data, ", Copy of" that one's number.
//
// Files: ".efe" (192) and ".efa" (193) list their wave samples (81) with a
// summary of keys, root key and filter; a layer of one (80, offset its
// position) lists the wave samples its 88 keys play, runs merged.
//
// A set stop byte ends every listing after its first entry.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

SamplerObjectList ListEnsoniq(const ListingCall& call);

} // namespace morvex

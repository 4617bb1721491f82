#pragma once
// The source listing of Akai MPC disks (families 8, 326 and 239 of a drive
// or image path) and MPC program files (239).
//
// Disks (FAT volumes, kurzweil_disk.h):
// - 8, a disk with partitions: one "Partition A", "B", ... (326) per start
//   block of the table at byte 64 of block 0 (it ends before the first 0
//   that follows an entry); the stop byte is not consulted;
// - 0, a disk without partitions, and 326, a partition (offset its start):
//   all programs (239, ".pgm") of the root directory, then all sounds (240,
//   ".snd"), each in directory order;
// - 239, a program on the disk (part: the partition's start, or the root
//   directory of a disk without partitions; offset its first block): the
//   sounds its slots name ("NAME.snd", 240), found in its directory (offset
//   0 when missing).
// Program files: the sample files beside an MPC1000 program (its layers'
// names with ".wav") or an MPC2000 program (".wav", else ".snd" where
// such a file exists), each name once. A name that leaves the program's
// folder is listed only when its file exists.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

SamplerObjectList ListMpc(const ListingCall& call);

} // namespace morvex

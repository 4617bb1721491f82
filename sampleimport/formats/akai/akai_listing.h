#pragma once
// The source listing of Akai S1000/S3000 media and of Akai files.
//
// Disks and disk images (family 10), by the request's typeCode; part,
// volume and offset are sectors (volumes and objects from the partition
// start):
// - 0 or 10, the whole disk: one "Partition A", "Partition B", ... (32) per
//   partition the master partition table counts, offset = its first sector;
// - 32, a partition (offset): without ";4@AENJ" at byte 128 of its header
//   nothing; else one volume (33) per volume-list entry with a kind byte and
//   a first block, part = the partition, volume = offset = block x 16;
// - 33, a volume (part, offset): its directory's entries (type from the
//   directory byte, size from the entry; programs stay convertible);
// - 35 or 34, a program (part, volume, offset): the samples its zones name,
//   once each in zone order, found by name in its volume's directory (37
//   for an S1000 program, 36 for an S3000 one, whatever the entry's byte);
// - 38, a multi: the programs its 16 parts name.
// Every other kind is reported and lists nothing. A set stop byte ends
// every disk listing after its first entry.
//
// Files:
// - 232 (".akp"): the ".wav" files beside it that its zones name, each
//   once; a name whose file is missing is tried again by a later zone. The
//   stop byte is not consulted;
// - 233 (".akm"): the ".akp" programs beside it that its parts name;
// - 208, 207 (volume files): the programs and samples of the directory,
//   offset = volume = the object's byte position, part = the entry's;
// - 200, 259 (".p", ".sts"), 223, 224 (MESA files) and 35, 34 (a program
//   inside a volume file, offset and size its bytes): the samples the
//   program's zones name, beside the file (".s", ".wav", ".aif" or the bare
//   name, in that order) or inside the volume file.
// Names read from a file are only joined to the file's folder and listed
// when the file they name exists; nothing is ever written.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

SamplerObjectList ListAkai(const ListingCall& call);

} // namespace morvex

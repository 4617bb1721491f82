#pragma once
// The source listing of MachFive programs and multis (292): one entry per
// sample reference of its keygroups, in file order. An entry: path = the
// bank folder (the nearest enclosing ".m5b" folder, empty outside one), the
// program path's separator and the reference ("/" in it becomes "\" unless
// the program's path uses "/"); name = the path's file name; offset = the
// reference's position; size and typeCode those of the file as found (size
// 0 when it does not exist); reference = the program's path; neither
// expandable nor convertible.
//
// A reference that climbs out of the bank folder ("..") or names an
// absolute path is listed only when the file it names exists.
//
// Layout (big-endian): "mult" at 0, the keygroup count at 3660, keygroups
// from 3664, each "keyg"; one with "SRf1" at +840 holds the reference
// count at +832 and its references from +836 (path length at +24, the text
// at +28), the next keygroup behind the last reference; any other is 968
// bytes long. The walk ends at the first keygroup without "keyg".
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

inline constexpr int32_t kMachFiveProgramType = 292;

SamplerObjectList ListMachFive(const ListingCall& call);

} // namespace morvex

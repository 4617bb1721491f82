#pragma once
// The source listing of EXS24 instruments (exs_file.h):
// - 225, the ".exs" file: every sample object's file (name and path as the
//   object names them, type by its kind tag at +112: 198, 199, 218, 441),
//   reference = the instrument's path; the stop byte is not consulted;
// - 248, a group (offset its object's position): every zone of the group
//   (249, path the instrument's), each followed by its sample the first
//   time one is used, when that file is found;
// - 249, a zone (offset its position): its sample, when found.
// A zone's sample is found at its stored folder, else beside the
// instrument. A sample path that leaves for another folder is listed only
// when its file exists.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

SamplerObjectList ListEXS(const ListingCall& call);

} // namespace morvex

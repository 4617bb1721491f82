#pragma once
// The source listing of GigaStudio files. A .gig (202) lists its
// instruments (242), then every wave of its wave pool (371); an instrument
// entry handed back lists only the waves its regions link to, each once, in
// pool order; an articulation file (.art, 299) lists the waves of the .gig
// of the same name. The waves come from the file that holds the pool: the
// .gig itself or, in a split version-3 set, the extension file its "xfil"
// chunk names first.
//
// An instrument entry keeps the request's path: offset = the absolute
// position of its instrument list, reference = its name, convertible, not
// expandable. A wave entry has the pool file's path: offset = the absolute
// position of its wave list, size = the list's size + 8, reference = its
// name, neither expandable nor convertible. A probe of a .gig (stop byte
// set) answers one blank entry without opening the file.
//
// Counts, offsets and sizes read from the files are checked against the
// bytes present; waves at or past the end of the pool file are left out.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

inline constexpr int32_t kGigaGigFile = 202;
inline constexpr int32_t kGigaArticulationType = 299;
inline constexpr int32_t kGigaInstrumentEntry = 242;
inline constexpr int32_t kGigaWaveEntry = 371;

SamplerObjectList ListGiga(const ListingCall& call);

} // namespace morvex

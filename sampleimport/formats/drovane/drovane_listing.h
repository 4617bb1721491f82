#pragma once
// The source listing of Drovane sample maps (221): one entry per sample
// record of the map, in map order. An entry: name = the sample path's file
// name without its extension, path = the full path the record gives,
// offset = the record's position in the map, neither expandable nor
// convertible. A sample stored inside the map has typeCode 439 and size =
// the record's whole length (path record, length word, data, parameter
// block and the fixed extra); an outside sample has the path record's type
// and the named file's length (0 when it does not exist).
//
// The header decides the layout: its first word is the byte-order mark
// (byte 0 or byte 3 set to 1: big-endian; 0: little-endian; anything else:
// not a map, nothing listed); "QVMapFile" at 8 marks the tagged form, whose
// first record follows the map's own path record by 24 bytes (28 from
// version 426 on) and steps over 92-byte parameter blocks (88 in big-endian
// maps before version 355); untagged maps take their count from 8 and step
// over 64-byte blocks. The walk ends at the first record it cannot read.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

inline constexpr int32_t kDrovaneMapType = 221;
inline constexpr int32_t kDrovaneEmbeddedSample = 439;

SamplerObjectList ListDrovane(const ListingCall& call);

} // namespace morvex

#pragma once
// The source listing of HALion programs. A program file (251) lists the
// samples its "HaSm" chunks name, each name once; a chunk entry (302)
// lists those of the chunks that follow it; a sample entry (260) lists the
// one sample of its chunk. The walk goes chunk by chunk ("HaPa" parts and
// "HaSm" samples, big-endian sizes) until a chunk budget is spent or
// another tag comes.
//
// A sample entry: name = the chunk's name text (the path's file name when
// it is empty), path = the chunk's path text, offset = the chunk position,
// typeCode = the path's file type, reference = the program's path, neither
// expandable nor convertible. The entry of a 260 request: name and path
// the chunk's texts, offset the request's, typeCode 198.
//
// Files that are not HALion programs (at least 2,000 bytes, "CcnK" at 0,
// "FPCh" at 8, "VsSS", "VsSr" or "LM42" at 16) list nothing.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

inline constexpr int32_t kHALionProgramType = 251;
inline constexpr int32_t kHALionChunkEntry = 302;
inline constexpr int32_t kHALionSampleEntry = 260;

SamplerObjectList ListHALion(const ListingCall& call);

} // namespace morvex

#pragma once
// The source listing of NN-XT patches (".sxt", 278): one entry per sample
// reference chunk ("REFE", refe_chunk.h) from byte 24 up to the data size
// (the value at 16) + 20, each chunk read as a reference whatever its tag;
// chunks that are no reference chunk list nothing. The sample lies at the
// chunk's absolute path when that file exists, else at its relative path
// from the patch when that file exists, else it is the chunk's file name in
// the patch's folder (listed only when the name stays in that folder or
// the file exists). Entries: name = the chunk's file name, offset = the
// chunk's position, size = the file's length, type = the file's type,
// reference = the patch's path, neither expandable nor convertible.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

inline constexpr int32_t kNNXTPatchType = 278;

SamplerObjectList ListNNXT(const ListingCall& call);

} // namespace morvex

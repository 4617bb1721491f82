#pragma once
// The source listing of Zavo-D groove files (364): one entry per slice of
// the groove's sample file (226), named after the groove file with
// " Slice " and the slice number from 1; offset = the slice index, size =
// its length in bytes, from its position (the stored positions, unmasked
// and sorted) to the next one, or to the end of the sample data. A groove
// without positions, grid value or findable sample file lists nothing.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

inline constexpr int32_t kGrooveFileType = 364;
inline constexpr int32_t kGrooveSliceType = 226;

SamplerObjectList ListZeroXSlices(const ListingCall& call);

} // namespace morvex

#pragma once
// The source listing of Zorazid kits (".tqk1", 263): XML texts whose
// "<Sample file=" attributes name the kit's samples. One entry per sample,
// in text order, each path once: path = the reference resolved against the
// kit (ResolveKitSamplePath: a bare file name lies in the kit's
// "<kit name> samples" folder), name = its file name, offset = the text
// position one past where the attribute begins (1-based), typeCode = the
// path's file type, reference = the kit's path, neither expandable nor
// convertible.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

inline constexpr int32_t kZorazidKitType = 263;

SamplerObjectList ListZorazidKit(const ListingCall& call);

} // namespace morvex

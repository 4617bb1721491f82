#pragma once
// The listing of an SFZ instrument (file type 345): the sample files its
// regions play.
//
// Threads: the session's thread.

#include "sampleimport/support/sampler_objects.h"

#include <cstdint>

namespace morvex {

// One entry per distinct sample file named by the regions of the .sfz file
// at the request's path, in the order of first use: name the file name with
// its extension, path the full path, typeCode GetFileTypeCode of that path,
// offset the position of the first region naming it in the block list,
// reference a copy of the .sfz path, hasContent and isContainer 0. A sample
// missing on disk is listed all the same. With the stop byte set (null reads
// as 0) the listing ends after its first entry. A file that cannot be read
// gives an empty list.
SamplerObjectList SubDirs_SFZ(const CSamplerObject& request, const uint8_t* stopFlag);

} // namespace morvex

#pragma once
// The source listing of sample-list texts (".txt", 281): 8-bit texts under
// 1,000,000 bytes that begin with "vst samples," in any case. The third
// line, without its last character, is the sample folder, taken relative
// to the text's folder; every line of exactly 15 comma-separated fields
// names a sample in its sixth field. One entry per sample, each once:
// path = the text's folder, the sample folder and the sample without its
// extension, then ".wav" or ".aif", whichever exists (".wav" when neither
// does; when only the bare name exists, the extension of the entry
// before); name = the sample without its extension plus that extension;
// typeCode = the extension's code; reference = the name; neither
// expandable nor convertible.
//
// A sample folder or sample that names an absolute path or climbs with
// ".." is listed only when the file exists.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

inline constexpr int32_t kSampleListType = 281;

SamplerObjectList ListSampleList(const ListingCall& call);

} // namespace morvex

#pragma once
// The source listing of files of "SOU1" chunks (".sou", 220): the samples
// the "SOU1" chunk names (199), each a file of that name in the "waves"
// folder beside the file's folder. A name that leaves that folder is listed
// only when its file exists.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

SamplerObjectList ListSouFile(const ListingCall& call);

} // namespace morvex

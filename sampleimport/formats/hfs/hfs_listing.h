#pragma once
// The source listing of Macintosh HFS volumes (family 15): the subfolders
// of one folder (29, offset its folder id, size its valence) and those of
// its files whose Finder type the import reads (sample files 198, 199, 218,
// 230, 231; instrument and data files 225, 227, 251, 274, 292). A request's
// offset names the folder (0: the root, id 2), its size the number of
// entries to expect (0 with the root: the root's file and folder counts);
// the walk ends when that many entries are listed. "Desktop Folder",
// "Icon", "TheFindByContentFolder", "Trash" and "Temporary Items" are never
// listed, whatever their case. A file entry points at its data fork
// (offset, size = length - 1) and its resource fork (volume); a file with
// no data points at its resource fork with both.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

SamplerObjectList ListHfs(const ListingCall& call);

} // namespace morvex

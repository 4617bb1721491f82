#pragma once
// The batch tools' collection of instrument files below a folder.
//
// Threads: the batch tool's thread; touches the disk.

#include "engine/paths/path.h"

#include <vector>

// Appends every instrument, multi and bank file (".zqi", ".zqm", ".zqb", in
// any case) below `folder` to `files`, depth first in the order the folder
// scanner lists the entries. Names beginning with "." are skipped with
// everything below them; only ordinary sub-folders are entered (containers
// and special paths are not).
void collectInstrumentFiles(const BPath& folder, std::vector<BPath>& files);

#pragma once
// Names for copies of files gathered from many folders into one: two
// different sources that share a file name ("Drums/kick.wav" from two
// libraries) must not overwrite each other, so the later one is numbered
// ("kick 1.wav", "kick 2.wav", ...). The batch collectors and the sample
// writing of a save name their copies through this one rule.

#include "engine/paths/path.h"

#include <functional>

// The path of a copy of `source` inside `folder`: folder + the source's file
// name, or, while `taken` answers true for that candidate, folder + the name
// without extension + " n" + the extension for n = 1, 2, 3, ... `taken`
// decides what counts as used (destinations handed out so far, files on
// disk); it must answer false for some candidate. An empty folder gives the
// bare file name. Empty when the source names no file.
BPath distinctCopyPath(const BPath& folder, const BPath& source, const std::function<bool(const BPath&)>& taken);

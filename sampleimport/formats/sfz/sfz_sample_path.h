#pragma once
// Where the sample of an SFZ region lies.
//
// Threads: stateless; any thread.

#include "sampleimport/formats/sfz/sfz_opcodes.h"

#include <string>

namespace morvex {

// The full path and the name of the sample of a region, from its merged
// opcode lists: the region's default path, then its "sample" value, with "/"
// and "\" both read as separators, resolved against the folder of `sfzPath`
// (the .sfz file, or its folder with a final separator) by
// ResolveRelativePath; "..\Samples\a.wav" beside "/lib/inst/a.sfz" is
// "/lib/Samples/a.wav". A drive path ("C:\x.wav") and an absolute path of
// this system ("/x.wav") stay as written. A path of this system's own form
// comes back with "/" between its parts and, when it names a file written
// in other case (a library made on another machine), by the names on disk.
// The name is the file name without its extension ("C 4"). False, with both
// texts empty, when the region names no sample.
bool GetSFZSamplePath(const std::u16string& sfzPath, const SFZOpcodeLists& region, std::u16string& fullPath,
                      std::u16string& sampleName);

} // namespace morvex

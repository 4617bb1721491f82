#pragma once
// Loading a file or object of another sampler's format: the import library
// converts it into the program's own instrument or multi file, in a folder
// made for this one import below the temporary-conversions folder, and that
// file is then loaded with LoadPatchFile like any other. That folder goes
// again at once unless the load succeeded: then it holds the samples the
// instrument plays, and it goes when the temporary-conversions folder is
// emptied. Container objects
// (disk images, partitions, banks) are not converted: the user is told to
// open them or to use the batch conversion.
//
// Threads: a control thread (GUI, script request worker), never the audio
// thread. The conversion runs under the engine dialogs' progress runner;
// the second stage runs on the calling thread.

#include <cstdint>

class BEngine;
class BPath;

// Converts the foreign object at `path` and loads the result at `address`
// (slot * 128 + program, or -1; a converted multi always goes to -1).
// Answers the second-stage LoadPatchFile's result, or a PatchLoadResult code
// of its own: kFailed when the path is not a foreign object or the
// conversion produced no file (also when it was cancelled),
// kForeignContainer for a container object, kNoConversionFolder when the
// temporary folder cannot be used. Never throws.
int importForeignFile(BEngine& engine, const BPath& path, int address);

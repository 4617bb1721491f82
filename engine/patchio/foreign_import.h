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

#include "engine/paths/path.h"

#include <cstdint>
#include <filesystem>

class BEngine;

// Converts the foreign object at `path` and loads the result at `address`
// (slot * 128 + program, or -1; a converted multi always goes to -1).
// Answers the second-stage LoadPatchFile's result, or a PatchLoadResult code
// of its own: kFailed when the path is not a foreign object or the
// conversion produced no file (also when it was cancelled),
// kForeignContainer for a container object, kNoConversionFolder when the
// temporary folder cannot be used. Never throws.
int importForeignFile(BEngine& engine, const BPath& path, int address);

// The one sample a foreign item names (a sample listed inside a bank, an SFZ
// file or a disk image) as a file the sample loader reads, for the browser's
// preview: the item's own source when that is a sample file on disk (an SFZ
// region's sample), else the sample the import library writes out as a WAV
// or AIFF file, as for a load, into a folder made for it below the
// temporary-conversions folder. That folder goes, with the file, when this
// object goes: read the file before. sample() is the empty path when the
// item names no sample, the library is not bound or nothing was written.
// Shows no message. Threads: as importForeignFile.
class ForeignSampleFile {
public:
    explicit ForeignSampleFile(const BPath& item);
    ~ForeignSampleFile();
    ForeignSampleFile(const ForeignSampleFile&) = delete;
    ForeignSampleFile& operator=(const ForeignSampleFile&) = delete;

    const BPath& sample() const noexcept { return sample_; }
    // Whether sample() is a file written for this object (and goes with it).
    bool written() const noexcept { return !folder_.empty(); }

private:
    void extract(const BPath& item);

    BPath sample_;
    std::filesystem::path folder_;
};

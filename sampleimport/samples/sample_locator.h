#pragma once
// Locating the samples an instrument refers to by path: a converter hands
// each referenced sample to LocateAndConvertSample and records the path it
// answers in its wave map.
//
// The search, for a target of the program's instrument format (271):
//  1. the reference as given (an extension-less file only when it starts
//     with "RIFF" or "FORM"), used at once for the formats that reference
//     their samples in place; else the file of that name beside the source;
//  2. for the formats that keep sample libraries elsewhere (".ins", ".akp",
//     ".pgm", ".sfz", ".50s", ".50k"), each folder of the search list, which
//     CheckSearchDB fills when it is empty;
//  3. on an optical medium the whole disc, else "Samples" beside the source;
//  4. "<instrument>" and "<instrument> Samples" beside the source;
//  5. sources that reference in place stop here quietly: the best path so
//     far, found or not, is the answer (2);
//  6. the reference on another drive letter (names nothing on this system);
//  7. the open-file dialog of the session presenter, "Locate <name>".
// A found sample is logged ("<reference> found in <path>"), its folder
// joins the search list, and it is used in place when it already has the
// sample type asked for; otherwise it is converted into `sampleFolder`
// under SanitizeFileName(targetName): 24-bit data widened to 32 bits, the
// byte order turned for a WAV / AIFF change, stereo split into a left and a
// right block for 303 (".ebl", numbered "SL" + three digits).
//
// Only regular files count as found: a folder of the sample's name is passed
// over. Sizes read from a found file are bounded by its bytes.
//
// Results: 2 `result` names the sample to use; 1 the sample found could not
// be read or its conversion could not be written (`reference` already holds
// the found path); 3 the sample was found nowhere and the user closed the
// file dialog (after a one-second pause; the caller ends its conversion).
//
// Threads: the session's thread. The search list is the caller's; the
// process-wide one (SampleSearchList) is unguarded, as sessions do not
// overlap. Install a locator, a sleep or a mount table while no session runs.

#include "sampleimport/abi/session_records.h"
#include "sampleimport/support/array_work.h"

#include <cstdint>
#include <string>

namespace morvex {

using super_private_interface_to_sample_import_lib::CImportOptions;

// owner: the window of dialogs; reference: the path the source gives (after
// a successful search, the path found); result: the sample file to use;
// targetName: the base name of a converted file; number: a running sample
// number (".ebl" names only); sampleFolder: where converted samples go;
// sourceFolder: the source's folder with its separator; sourcePath,
// sourceType: the source instrument; targetType: 271 for the program's
// instruments; options: the session's options (may be null); searchFolders:
// folders to look in, grown by the folders of found samples; sampleType:
// the file type samples of this target must have (198 WAV, 199 AIFF, 303).
using SampleLocator = int32_t (*)(void* owner, std::u16string& reference, std::u16string& result,
    const std::u16string& targetName, int32_t number, const std::u16string& sampleFolder,
    const std::u16string& sourceFolder, const std::u16string& sourcePath, int32_t sourceType,
    int32_t targetType, const CImportOptions* options, StringVector& searchFolders, int32_t sampleType);

int32_t LocateAndConvertSample(void* owner, std::u16string& reference, std::u16string& result,
    const std::u16string& targetName, int32_t number, const std::u16string& sampleFolder,
    const std::u16string& sourceFolder, const std::u16string& sourcePath, int32_t sourceType,
    int32_t targetType, const CImportOptions* options, StringVector& searchFolders, int32_t sampleType);

// Installs a locator LocateAndConvertSample hands every call to instead of
// searching (tests use it to record the calls); null restores the search.
// Returns the one it replaces.
SampleLocator SetSampleLocator(SampleLocator locator);

// The pause after a cancelled dialog goes through this; null restores the
// real sleep. Returns the one it replaces.
using LocatorSleep = void (*)(int32_t milliseconds);
LocatorSleep SetLocatorSleep(LocatorSleep sleep);

// ---- Drives ----

enum class DriveKind {
    unknown, // the path names no place on this system (a drive letter, UNC, a relative text)
    fixed,   // any other folder
    optical, // on a medium mounted from a CD drive (device_access.h's "sr<n>")
};

// The kind of drive that holds `path` and, for an optical one, the mount
// point of its medium (without a trailing separator). The mount table is
// read afresh on each call.
DriveKind GetDriveKind(const std::u16string& path, std::u16string& mountPoint);

// Reads mounts from `path` instead of /proc/mounts; empty restores it. For
// tests only.
void SetMountTableForTests(const std::u16string& path);

} // namespace morvex

#pragma once
// Locating the samples an instrument refers to by path: a converter hands
// each referenced sample to LocateAndConvertSample and records the path it
// answers in its wave map.
//
// The full search (the folder of the source, the search folders, the user's
// file dialog, conversion to the target's sample type) belongs to the
// sample-conversion layer and plugs in here through SetSampleLocator.
// Until one is installed, every sample is referenced where the source says
// it is: `result` becomes `reference` and the answer is 2, which is what the
// search gives for sources that keep their samples quietly (SFZ, EXS and
// the like) when the target is the program's instrument format.
//
// Results: 2 `result` names the sample to use; 1 the sample found could not
// be read or its conversion could not be written; 3 the sample was found
// nowhere and the user closed the file dialog (the caller ends its
// conversion).
//
// Threads: the session's thread. Install a locator while no session runs.

#include "sampleimport/abi/session_records.h"
#include "sampleimport/support/array_work.h"

#include <cstdint>
#include <string>

namespace morvex {

using super_private_interface_to_sample_import_lib::CImportOptions;

// owner: the window of dialogs; reference: the path the source gives (after
// a successful search, the path found); result: the sample file to use;
// targetName: the base name of a converted file; number: a running sample
// number; sampleFolder: where converted samples go; sourceFolder: the
// source's folder with its separator; sourcePath, sourceType: the source
// instrument; targetType: 271 for the program's instruments; options: the
// session's options (may be null); searchFolders: folders to look in, grown
// by the folders of found samples; sampleType: the file type samples of
// this target must have (198 WAV, 199 AIFF).
using SampleLocator = int32_t (*)(void* owner, std::u16string& reference, std::u16string& result,
    const std::u16string& targetName, int32_t number, const std::u16string& sampleFolder,
    const std::u16string& sourceFolder, const std::u16string& sourcePath, int32_t sourceType,
    int32_t targetType, const CImportOptions* options, StringVector& searchFolders, int32_t sampleType);

int32_t LocateAndConvertSample(void* owner, std::u16string& reference, std::u16string& result,
    const std::u16string& targetName, int32_t number, const std::u16string& sampleFolder,
    const std::u16string& sourceFolder, const std::u16string& sourcePath, int32_t sourceType,
    int32_t targetType, const CImportOptions* options, StringVector& searchFolders, int32_t sampleType);

// Installs the locator LocateAndConvertSample calls (null restores the
// reference-in-place default) and returns the one it replaces.
SampleLocator SetSampleLocator(SampleLocator locator);

} // namespace morvex

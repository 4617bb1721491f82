#pragma once
// Names and target paths of the samples an extraction writes one after the
// other from one source (a bank, a kit, a disk image): every sample gets a
// name that fits the target's name length and marks the left channel of a
// split stereo sample, and a target path by the conversion's naming scheme.
// Container targets (".stw", ".sf2", Kurzweil) gather their samples into one
// file, which PrepareBatchWaves names and clears.
//
// Threads: plain functions; any thread, on the caller's values.

#include "sampleimport/support/array_work.h"
#include "sampleimport/writer/wav_file_info.h"

#include <cstdint>
#include <string>

namespace morvex {

class CWaveMap;

// For a container type only: counter 0; sourceName the wave map's entry 0
// name (not for ".sf2"), targetPath folder + that name made safe + the
// type's extension, with any file there deleted; secondText entry 0's
// second text. Any other type changes nothing.
void PrepareBatchWaves(const std::u16string& folder, std::u16string& targetPath, std::u16string& sourceName,
                       std::u16string& secondText, const CWaveMap& waveMap, int32_t type, int32_t& counter);

// The result word's value that asks to replace an existing target.
inline constexpr int32_t kBatchReplaceTarget = 8;

// Names one sample of a batch and builds its target path. A stereo sample
// split into two files gets "-L" (a 12-character limit pads the name to 10
// first); the name is recorded in usedNames as it is and becomes
// info.name; extension the type's. Non-container types get targetPath by
// the target format code (options' low byte): 6 numbered files, 11
// "smpl"-numbered files (the counter steps by the channels), ".vaz" an
// ".ebl" name with a three-digit number, else folder (ending in its
// separator) + the safe name + extension, either replacing a file there
// (result 8 on entry) or checked by CheckFileExist (result out).
void MakeTargetSampleName(std::u16string& targetPath, std::u16string& name, const std::u16string& folder,
                          const std::u16string& baseName, int32_t type, int32_t checkWord, int32_t options,
                          int32_t namingMode, bool splitStereo, CWAVFileInfo& info, int32_t& counter,
                          std::u16string& extension, StringVector& usedNames, int32_t& result);
inline void MakeSampleFileName(std::u16string& targetPath, std::u16string& name, const std::u16string& folder,
                               const std::u16string& baseName, int32_t type, int32_t checkWord, int32_t options,
                               int32_t namingMode, bool splitStereo, CWAVFileInfo& info, int32_t& counter,
                               std::u16string& extension, StringVector& usedNames, int32_t& result)
{
    MakeTargetSampleName(targetPath, name, folder, baseName, type, checkWord, options, namingMode, splitStereo, info,
                         counter, extension, usedNames, result);
}

} // namespace morvex

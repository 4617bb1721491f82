#pragma once
// The setup every converter of the import library runs before it reads its
// source: the writer factory, the conversion switches from the session's
// options and the settings file, the decision whether located samples are
// copied, the "writing" progress text and two small resets.
//
// Option fields read (CImportOptions): folderPerInstrument (> 0: every
// converted item gets its own output sub-folder), noFolderForSource (the
// folder switch), foreignTargetSwitch (forces the type switch), writeAiff,
// gigaRefSwitch and copySamples. A null options record reads as all zeros
// and is reported to AssertFailed.
//
// Settings read from "morvex.ini" (compared exactly, case-sensitive):
// "GigaSFRef" ("1", "yes" or "true": reference the source's samples) and
// "CopySamples" ("yes" or "1").
//
// Threads: the session's thread.

#include "sampleimport/abi/session_records.h"
#include "sampleimport/writer/sampler.h"

#include <cstdint>
#include <memory>
#include <string>

namespace morvex {

// What GetConversionOptions computes. writeAiff and folderSwitch are only
// ever set to true by it: otherwise they keep what the converter put there.
struct ConversionSwitches {
    // Always false: every program is written as its own instrument file.
    uint8_t combinePrograms = 0;
    int32_t writtenCount = 0;
    // Where the instrument files go.
    std::u16string outputFolder;
    // False for the type codes 192, 193, 225, 251, 271 and 272 (the
    // converters pass their target, 271), true for every other code, and
    // true whenever foreignTargetSwitch is above 0.
    uint8_t typeSwitch = 0;
    uint8_t writeAiff = 0;
    // The "GigaSFRef" setting.
    uint8_t referenceSourceSamples = 0;
    uint8_t folderSwitch = 0;
};

// The writer of `target`: for 271 a new CZantrel, given both types (the
// target type has no effect on it), and 2. For any other target `writer`
// is emptied and the result is 1.
int32_t GetClassObj(int32_t target, int32_t source, std::unique_ptr<CSampler>& writer);

// What GetClassObj constructs for target 271. Tests install a recording
// double (null restores CZantrel); never while a session runs. Returns the
// factory it replaces (null for the built-in one).
using WriterFactory = std::unique_ptr<CSampler> (*)();
WriterFactory SetWriterFactory(WriterFactory factory);

// Fills `switches` (see above). outputFolder: `destination` with its
// trailing spaces removed; when folderPerInstrument is 0 or less, followed
// by one path separator and `subfolderName` (the converters pass an empty
// name, so it is the folder with its separator). Always true. `owner` is
// not used.
bool GetConversionOptions(void* owner, const CImportOptions* options, int32_t typeCode,
                          const std::u16string& destination, const std::u16string& subfolderName,
                          ConversionSwitches& switches);

// Whether located samples are copied into `sampleFolder`: never for a folder
// whose path contains "Temp." or "Temporary Conversions" (a conversion that
// only exists for the moment); always when copySamples is 1; else by the
// "CopySamples" setting.
bool ShouldCopySamples(const std::u16string& sampleFolder, const CImportOptions* options);

// "Converting \"<name>\"; creating and writing Zantrel file..." for target
// 271, "Converting \"<name>\"; creating and writing file..." for any other.
std::u16string MakeWritingProgressText(const std::u16string& name, int32_t target);

// Both flags false.
void ResetConversionFlags(uint8_t& first, uint8_t& second);
// Both texts empty and the counter 0.
void ResetConversionTexts(std::u16string& first, std::u16string& second, int32_t& counter);

} // namespace morvex

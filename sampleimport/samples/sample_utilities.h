#pragma once
// Small decisions the sample extractions and the drivers share when they
// turn source samples into sample files: how long a sample name may be for a
// target, which targets keep their samples inside their own file, which flag
// word the existence check of a written sample gets, whether two names are
// the channels of one stereo sample, and how a SoundFont 2 bank is loaded
// without its sample data.
//
// Threads: stateless; any thread.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// The longest sample name a target allows, 0 for no limit. `fileType` is the
// target's file-type code, the low byte of `options` its sampler format code
// (4 → 20, 6 and 8 → 16); `namingMode` 1 limits other targets to 27. The
// first row that matches wins (".sf2" with format code 6 gives 20).
int32_t MaxSampleNameLength(int32_t fileType, int32_t options, int32_t namingMode);

// True for the targets that keep their samples inside their own file: 258
// (".stw"), 206 (".sf2") and the Kurzweil types.
bool IsContainerSampleType(int32_t fileType);
inline bool IsSampleContainerType(int32_t fileType) { return IsContainerSampleType(fileType); }

// The flag word the naming step hands to CheckFileExist for a written
// sample: kNameNumberWhenTaken (128) for every type.
int32_t DefaultFileCheckFlags(int32_t fileType);
inline int32_t GetSampleExistFlags(int32_t fileType) { return DefaultFileCheckFlags(fileType); }

// True when `a` and `b` name the two channels of one stereo sample: the names
// without their last two characters are equal (as they are with
// `caseSensitive`, else upper-cased), and one name ends in "L" and the other
// in "R" (either case). Names of two characters or fewer have an empty stem
// ("L" and "R" are a pair).
bool IsStereoPair(const std::u16string& a, const std::u16string& b, bool caseSensitive);

// Loads a SoundFont 2 bank without its sample data: `image` becomes the bytes
// before the "sdta" list followed by the "pdta" list to the end of the file;
// `sampleData` the file position of the first sample byte (the "sdta" list's
// position + 20) and `pdta` the file position of the "pdta" list. False when
// the file cannot be opened, has no "sdta" list, or no "pdta" list behind it
// (`image` then holds the bytes before "sdta", or nothing). Banks of 2 GiB or
// more are refused (positions are 32-bit).
bool LoadFileSoundFont(const std::u16string& path, ByteArray& image, int32_t& sampleData, int32_t& pdta);

// Accepts a progress message and discards it, whatever the flag.
void LogMessageHook(int32_t flag, const std::u16string& text);

} // namespace morvex

#pragma once
// The listing of Alesis Fusion sources (item types 372 program, 373
// multisample, 381 folder of programs, 386 and 387 volume), and the reading
// of program and multisample files that the conversion shares with it.
//
// A program or multisample file is read whole and its 16-bit words from
// byte 8 on are put back in order (the image); every field is then read
// little-endian from the image. A field that does not lie wholly inside the
// image reads as 0, a name there as empty text.
//
// Files sit on a volume of six folders ("Programs", "Multisamples",
// "Samples", ...), each holding bank folders: a program's multisamples and
// samples are looked for in the bank folder of the same name under
// "Multisamples" and "Samples". Paths are joined with the separator of the
// volume's own path.
//
// Threads: the session's thread.

#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

inline constexpr int32_t kFusionProgramType = 372;
inline constexpr int32_t kFusionMultisampleType = 373;
inline constexpr int32_t kFusionSampleType = 374;
inline constexpr int32_t kFusionFolderType = 381;
inline constexpr int32_t kFusionVolumeType = 387;
inline constexpr int32_t kFusionDrumEntries = 64;
inline constexpr int32_t kFusionDrumLayers = 4;
inline constexpr int32_t kFusionDrumEntryBytes = 424;
inline constexpr int32_t kFusionLayerBytes = 96;
inline constexpr int32_t kFusionEntryBytes = 100;

// Reads the file at `path` into `image` and restores its word order; false
// (and an empty image) when it cannot be read.
bool LoadFusionImage(const std::u16string& path, ByteArray& image);

// Bounded little-endian reads of the image.
int32_t FusionByte(const ByteArray& image, int64_t at);
int32_t FusionSignedByte(const ByteArray& image, int64_t at);
int32_t FusionWord(const ByteArray& image, int64_t at);
int32_t FusionLong(const ByteArray& image, int64_t at);
float FusionFloat(const ByteArray& image, int64_t at);
// 32 bytes of 8-bit text up to the first zero byte, trailing spaces removed.
std::u16string FusionName(const ByteArray& image, int64_t at);

// Whether the image is a drum program ("murd" at 12).
bool IsFusionDrumProgram(const ByteArray& image);

// The listing. Programs of a folder (381, sub-folders included): one entry
// per ".afp" file, its name with the extension. A program (372): one entry
// per multisample of an oscillator that plays one (two oscillators for a
// format number below 2, else four; `offset` the oscillator), then one per
// sample of those multisamples (`volume` the entry's position, `offset` the
// oscillator); for a drum program one entry per named layer of its 64 drum
// entries (`volume` the layer's position, `offset` the drum entry). A
// multisample (373): its samples, `offset` 0. Names of multisamples and
// samples carry no extension; every entry has its file's length as `size`
// (0 when missing), the request's path as `reference`, hasContent and
// isContainer 0. Duplicates stay. A set stop byte ends the list after its
// first entry. 386, 387 and any other code list nothing.
SamplerObjectList SubDirs_Fusion(const CSamplerObject& request, const uint8_t* stopFlag);

} // namespace morvex

#pragma once
// Small operations on sample files after their extraction: one channel of a
// stereo file as a mono file beside it, a WAV or AIFF image re-encoded as
// the other type (or rebuilt as the same), raw Sound Designer II data
// wrapped as an AIFF image, and where the numbering of numbered sample
// files in a folder stands.
//
// Threads: plain functions; any thread, on the caller's arrays and paths.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

class CWaveMap;

// header + data + a pad byte after odd data + trailer (when not empty) into
// `image`, the layout WriteSampleFile gives the file.
void BuildSampleImage(const ByteArray& header, const ByteArray& data, const ByteArray& trailer, int32_t type,
                      ByteArray& image);

// Writes one channel (0 left, else right) of the stereo WAV, AIFF or
// ".ebl" file at `path` as a mono file beside it, replacing any file of
// that name whole, and records it in entry `entry` of the wave map: kind 0
// the new path (empty for other types, and set even when the file cannot
// be read), kind 1 the name's first 10 characters, padded with spaces, +
// the name's 11th character + "L"/"R". The new WAV/AIFF file is named the
// same way from the file's base name; an ".ebl" file gets "SL" and the
// three-digit entry number + 1. Returns 2.
int32_t ExtractChannelFile(const std::u16string& path, const std::u16string& name, CWaveMap& waveMap, int32_t entry,
                           int32_t channel);
inline int32_t CombineStereoFiles(const std::u16string& path, const std::u16string& name, CWaveMap& waveMap,
                                  int32_t entry, int32_t channel)
{
    return ExtractChannelFile(path, name, waveMap, entry, channel);
}

// Replaces the WAV (198) or AIFF (199) image by one of the target type:
// a new header (and WAV trailer) from what the image describes, the data
// in the target's byte order (8-bit data between AIFF's signed and WAV's
// offset form).
void ReencodeSampleFile(ByteArray& image, int32_t sourceType, int32_t targetType);
inline void ConvertSampleFormat(ByteArray& image, int32_t sourceType, int32_t targetType)
{
    ReencodeSampleFile(image, sourceType, targetType);
}

// Replaces the Sound Designer II data fork `data` by a whole AIFF image,
// its format read from the resource fork `header`. Returns 2.
int32_t MakeAIFFFromSD2(const ByteArray& header, ByteArray& data);

// The number the running number of numbered files ("0001.wav" for naming
// mode 6, "smpl0001.wav" for 11) continues from in `folder`: the count of
// consecutive files from 0001, one more when the last is stereo, at most
// 10,000. 0 for other modes.
void CountNumberedSamples(const std::u16string& folder, int32_t& number, int32_t namingMode);
inline void FindNextSampleNumber(const std::u16string& folder, int32_t& number, int32_t namingMode)
{
    CountNumberedSamples(folder, number, namingMode);
}

// The two Sound Designer conversions of the SampleCell readers, installed
// at session start unless others are in place.
void InstallSoundDesignerConverters();

} // namespace morvex

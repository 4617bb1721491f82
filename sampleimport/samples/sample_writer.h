#pragma once
// Sample file writer: the header before the sample data and, for WAV, the
// trailer after it (the "smpl" chunk of the sampler variant), and the file
// write itself. File types: 198 WAV, 199 AIFF, 201 Akai S1000 sample (".s").
// Variant codes pick a sampler's layout inside WAV or AIFF: 202 GigaStudio,
// 220 Ensoniq, 232 Akai S5000, 237/238 Roland, 292 MachFive; any other acts
// as 0 (plain).
//
// The sample data are prepared by the caller (sample_transforms.h); the
// writer needs only their size, info.dataBytes. Odd-sized WAV and AIFF data
// are followed by one pad byte, counted in the RIFF / FORM size, so that the
// chunks after them stay at even positions.
//
// Threads: plain functions; any thread, on the caller's arrays.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wav_file_info.h"

#include <cstdint>
#include <string>

namespace morvex {

inline constexpr int32_t kSampleTypeWav = 198;
inline constexpr int32_t kSampleTypeAiff = 199;
inline constexpr int32_t kSampleTypeAkaiS1000 = 201;

// Builds the header of the file type in `header` and, for WAV, the trailer
// in `trailer` (not for variants 232 and 292, which leave it unchanged).
// Writes defaults into info first (channels 1, rate 44,100, 16 bits, root
// key 60, high key and high velocity 127 where they are 0); for AIFF without
// a loop, the loop becomes 0..frames − 1. Returns the header size (44 WAV,
// 66 or more AIFF, 192 Akai), or 0 for any other file type, which leaves
// header and trailer as they were. A WAV or AIFF whose rate, channels or
// depth is not above 0, or whose byte rate or sizes do not fit the format's
// 32-bit fields, is refused: 0, with header and trailer emptied (which
// WriteSampleFile then refuses to write). The tag mode (1 or 2) changes no
// byte.
int32_t WriteSampleHeader(ByteArray& header, ByteArray& trailer, int32_t tagMode, CWAVFileInfo& info,
                          int32_t fileType, int32_t variant);

// Replaces `trailer` with the "smpl" chunk of the variant (202 adds a
// "3gix" chunk).
void BuildSampleTrailer(ByteArray& trailer, int32_t tagMode, const CWAVFileInfo& info, int32_t variant);

// Adds markers to the "MARK" chunk at `markerChunk` of an AIFF header; a
// position at or past the header's end starts the chunk there (and moves
// `markerChunk` to it). `endPosition` −1 adds the one marker id 2
// "smpstart" at `position`; otherwise markers "beg_loop" at `position` and
// "end_loop" at `endPosition`. The marker chunk must be the header's last.
void AddAIFFMarker(ByteArray& header, int32_t& markerChunk, int32_t position, int32_t endPosition);

// Writes header, data, a pad byte after odd WAV/AIFF data, and for WAV a
// trailer of more than 10 bytes, to a temporary file beside `path` that then
// replaces it: a failure leaves an existing file as it was. 2 on success, 1
// on failure (also when the volume lacks room for all three blocks, or a
// WAV or AIFF header is empty).
int32_t WriteSampleFile(const std::u16string& path, const ByteArray& header, const ByteArray& data,
                        const ByteArray& trailer, int32_t fileType);

// The extension (with its dot) of the sample file to write. The option
// word's low byte is the conversion's target format code, bit 0x200 marks a
// temporary output. `extension` holds the caller's choice on entry, kept
// only for file types without an extension of their own.
void ChooseSampleExtension(int32_t options, int32_t fileType, std::u16string& extension);
inline void GetSampleExtension(int32_t options, int32_t fileType, std::u16string& extension)
{
    ChooseSampleExtension(options, fileType, extension);
}

// The writer variant for the target format code in the option word's low
// byte; for some codes also the file type to write.
int32_t GetSampleFileVariant(int32_t& fileType, int32_t options);
inline int32_t SetOutputSampleType(int32_t& fileType, int32_t options) { return GetSampleFileVariant(fileType, options); }

} // namespace morvex

#pragma once
// EOS banks: a big-endian chunk file. "FORM", its length, the form type
// "E4B0" (or "E4Br"), then chunks of a 4-character tag, a length and that
// many bytes: "TOC1" (the table of contents, first when present), "E4Ma"
// (multimap), "E4P1" (preset), "E3S1" (sample).
//
// A TOC entry is 32 bytes: tag, length field, chunk offset from "FORM",
// object number (16-bit, compared signed) and 16-byte name (copied from
// the chunk's bytes 8 .. 25), 0, 0x55. Entry k starts at 20 + 32k.
//
// A preset chunk holds its number at 8, its name at 10, its voice count at
// 29 and voices from 92: a voice is 284 + 22 z bytes (z = its byte 2), a
// link voice has byte 24 = 1 and the linked preset's number at 28-29; zone
// records start at voice byte 284, the zone's sample number at zone byte 8.
//
// Threads: plain functions; nothing is kept between calls.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

inline constexpr int32_t kEOSTocEntryBytes = 32;
inline constexpr int32_t kEOSMultimapBytes = 266;
inline constexpr int32_t kEOSFirstVoice = 92;
inline constexpr int32_t kEOSVoiceBytes = 284;
inline constexpr int32_t kEOSZoneBytes = 22;

// The image position of the chunk that the TOC entry with `number` and
// `tag` names, 0 when no entry does. The bank may lie behind a 512-byte EFE
// header. A bank found neither at 0 nor at 512 is reported and read from 0.
int32_t GetEOSPtr(const ByteArray& image, int16_t number, const std::u16string& tag);

// Builds a "TOC1" chunk for a bank without one: `header` holds the bank's
// first bytes and becomes the bank header followed by the TOC chunk, whose
// entries are the default multimap, the first chunk, then every following
// preset or sample chunk in bank order (offsets as the chunks lie now; the
// multimap entry's offset is the position right behind the TOC). With the
// selector "FILE" the chunks are read from `image` (the bank at `start`),
// otherwise from the device the selector names (the bank at sector
// `start`). A chunk that does not lie wholly in what can be read ends the
// table.
void BuildEOSTOC(const std::u16string& selector, int32_t& start, ByteArray& header, const ByteArray& image);

// The default multimap chunk (266 bytes).
void MakeE4MaChunk(ByteArray& chunk);

// Appends to the preset chunk `target` the plain voices of the preset
// `presetNumber` of the bank at sector `bankSector` of the device, found
// through the TOC bytes `toc` (bank header and TOC chunk), following its
// link voices into the presets they name. A preset already in `visited`
// is not merged again; each merged number is added. A number without a
// preset entry merges nothing.
void MergeLinkedPresets(const std::u16string& device, int32_t& bankSector, ByteArray& target, const ByteArray& toc,
    int32_t& presetNumber, std::vector<int32_t>& visited);

} // namespace morvex

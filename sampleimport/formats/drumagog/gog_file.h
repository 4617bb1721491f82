#pragma once
// Drumagog sample sets (".gog"): the list of samples of one drum sound, with
// their names, formats, levels or velocity layers, positions and hands,
// followed by the raw sample data. Two versions exist, "Gog_v3.1" (1) and
// "Gog_v3.2" (2), told apart by the first eight bytes; every number is
// little-endian, and the first 36,579 bytes hold every header field of
// both.
//
// Header values are refused or clamped before they are used: an index at
// or beyond the sample count describes no sample, a layer byte is clamped
// to 1 .. the layer count, a layer count of 0 or less counts as one layer,
// hands above 2 are not counted, a channel count of 0 gives no frames and
// negative levels and sizes count as 0. Failed checks are reported to
// AssertFailed (source "basDrumagog").
//
// Threads: stateless; any thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wav_file_info.h"

#include <cstdint>
#include <string>

namespace morvex {

// Bytes of the header, and where each version's sample data start.
inline constexpr int64_t kGogHeaderBytes = 36579;
inline constexpr int32_t kGogDataV1 = 5184;
inline constexpr int32_t kGogDataV2 = 36579;

// 1, 2, or 0 for anything else.
int32_t GetGogVersion(const ByteArray& bytes);
// The number of samples (0 for another version, and for a negative count).
int32_t GetGognumSamples(const ByteArray& bytes, const int32_t& version);
// The highest position (version 1) or velocity layer (version 2) over the
// samples; 0 when there are none.
int32_t GetGognumPositions(const ByteArray& bytes, const int32_t& version);
// The number of different hands (0, 1 and 2): 1 for version 1.
int32_t GetGognumHands(const ByteArray& bytes, const int32_t& version);

// Describes sample `index` in `info` (its data's offset and length, frames,
// format, name, velocity range, rate) and gives its position and hand. An
// empty array is first loaded with the header of the file at `path`. An
// index outside the samples sets only the data offset.
void GetGOGSampleInfo(const std::u16string& path, ByteArray& bytes, const int32_t& index, CWAVFileInfo& info,
                      int32_t& position, int32_t& hand);

} // namespace morvex

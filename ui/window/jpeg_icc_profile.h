#pragma once
// The ICC profile a JPEG file carries in its APP2 markers.

#include <cstdint>
#include <vector>

struct jpeg_decompress_struct;

namespace QV::UIA {

// Assembles the profile from the markers the decompressor saved (APP2 kept
// by jpeg_save_markers before the header was read), in sequence order. A
// marker counts when it is APP2, longer than 13 bytes and starts with
// "ICC_PROFILE\0"; byte 12 is its sequence number (from 1), byte 13 the
// number of chunks. No profile (false, `profile` empty) when no marker
// counts, when the totals disagree, a sequence number is 0, above the total
// or seen twice, or a chunk is missing.
bool readJpegIccProfile(jpeg_decompress_struct* decompressor, std::vector<uint8_t>& profile);

} // namespace QV::UIA

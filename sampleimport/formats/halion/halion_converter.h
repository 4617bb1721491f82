#pragma once
// HALionToEXS: converts one HALion preset (a VST program file, type 251,
// ".fxp") into one of the program's instruments (".zqi").
//
// The preset's chunk list starts at 60: a four-character tag, a 32-bit
// big-endian length and the data; "HaPa" chunks hold program parameters
// that apply to the sample chunks ("HaSm") after them, up to the next
// "HaPa". Every sample file a sample chunk names is located once
// (LocateAndConvertSample, in the order of first reference); every sample
// chunk then becomes one zone, and the writer stores the instrument, named
// after the preset's file.
//
// Referenced sample paths are only ever read (located): nothing is written
// through them.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// Where the chunk list of a HALion preset starts.
inline constexpr int64_t kHALionChunkList = 60;

// One sample chunk of the list: its start, and the start of the "HaPa"
// chunk in force for it (kHALionChunkList before any "HaPa").
struct HALionSampleChunk {
    int64_t sample = 0;
    int64_t params = kHALionChunkList;
};

// The sample chunks of the preset bytes in file order. The walk starts at
// 60 and ends when the next chunk would start at or past the file's size
// minus 4, or when a chunk's data reach past the file's end (that chunk is
// not read).
std::vector<HALionSampleChunk> ListHALionSampleChunks(const ByteArray& bytes);

// One part number per sample chunk and the number of parts. Every number
// lies in 0 .. count - 1 (0 when count is 0). When the target is 271 and
// `typeSwitch` is false, every part is 0 and the count is 0.
void AssignHALionParts(const ByteArray& bytes, int32_t version, std::vector<int32_t>& parts, int32_t& count,
    int32_t sampleChunks, bool typeSwitch, int32_t target);

// The converter entry (SingleInstrumentConverter). 2 when the instrument
// was written; 1 for a target other than 271, a file that cannot be read or
// is not a HALion preset (under 2,000 bytes, wrong magic words or plug-in
// identifier), a preset without a convertible sample chunk, or a confirmed
// cancel (nothing is written then); a sample locator's answer other than 2
// as it came; else the writer's status.
int32_t HALionToEXS(void* owner, std::u16string& source, int32_t& location, const std::u16string& instrumentFolder,
    const std::u16string& sampleFolder, int32_t& target, ScratchList& scratch, void* spare,
    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results,
    uint8_t& session);

} // namespace morvex

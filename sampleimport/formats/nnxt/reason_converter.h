#pragma once
// ReasonToEXS: converts a Reason NN-XT patch (".sxt") into one instrument
// (".zqi"). The patch's "REFE" chunks name its samples, each located and
// converted (LocateAndConvertSample) and numbered from 0 in the wave map;
// the zone table's records become zones (AddNNXTZone) when the zone-sample
// table gives them a sample, and zones sharing a key and velocity cell
// become round-robin steps before the writer stores them.
//
// The walk (big-endian; a chunk is a tag, a size and its data, padded to an
// even length that the size does not count): the reference chunks from 24
// up to the value at 16 plus 20; then the name chunk (a length at +14, the
// text at +18), an "AUTH" chunk when one follows, one more chunk, and the
// zone chunk C: a format byte at C + 14 (below 3: 7-byte records, else 8),
// the record count at C + 18 and the records from C + 22, the zone count
// at C + 27 + the records' bytes and the 241-byte zones behind it, then the
// zone-sample table. Every position and count is bounded by the patch: one
// that does not fit answers 1.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

// Where the zone-sample table entries lie: for each zone in order, the
// sample number an 11-byte entry (first byte 1) holds at +7, or -1 for a
// 1-byte entry. False when the table does not fit in the bytes.
bool GetNNXTZoneSamples(const ByteArray& bytes, int64_t tablePos, int32_t zoneCount, std::vector<int32_t>& samples);
// The sample number of zone `zone` (-1 when it has none or the table does
// not reach it).
int32_t GetNNXTZoneSample(const ByteArray& bytes, int64_t tablePos, int32_t zone);

// 2 when the patch was worked through (also when no zone had a sample and
// nothing was written); 1 for a target other than 271, a cancel, or a
// patch whose chunks do not fit in it; the locator's status when that is
// not 2.
int32_t ReasonToEXS(void* owner, std::u16string& source, int32_t& location, const std::u16string& instrumentFolder,
                    const std::u16string& sampleFolder, int32_t& target, ScratchList& scratch, void* spare,
                    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                    SamplerObjectList& results, uint8_t& session);

} // namespace morvex

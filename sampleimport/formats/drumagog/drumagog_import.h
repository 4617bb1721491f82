#pragma once
// The Drumagog import module: the listing and the conversion of ".gog"
// sample sets (source type 473), whose samples are embedded in the file.
//
// The conversion extracts every sample into a WAV or AIFF file (32-bit
// float data become 24-bit integers) and writes one instrument in which
// sample k plays alone on key 36 + (k mod 61), over velocities 0..127, as a
// one-shot without key tracking. The velocity layers of the set reach only
// the sample descriptions handed to the sample writer.
//
// A sample whose header values cannot be used is skipped and reported: a
// version 2 layer number outside 1..m (m above 1, m the number of velocity
// boundaries), a channel byte of 0, per-sample table fields beyond the
// header bytes, data that lie past the end of the file. A sample that is
// skipped or whose file cannot be written gets no zone.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>

namespace morvex {

inline constexpr int32_t kDrumagogType = 473;
inline constexpr int32_t kDrumagogSampleType = 424;
inline constexpr int32_t kDrumagogFirstKey = 36;
inline constexpr int32_t kDrumagogKeys = 61;

// Whether the header values of sample `k` can be used (see above; the
// data's place is checked when they are extracted).
bool IsUsableGogSample(const ByteArray& bytes, int32_t version, int32_t k);

// One entry per usable embedded sample (type 424): its name; the set's path
// as path and reference; part the name record's offset, volume the data's
// offset, offset the 1-based number, size the data size. A set stop byte
// ends the list after its first entry; another tag lists nothing.
SamplerObjectList SubDirs_Drumagog(const CSamplerObject& request, const uint8_t* stopFlag);

// Extracts every usable sample into `sampleFolder` (ending in its
// separator) as `sampleType` (198 WAV, 199 AIFF), naming each after the
// sample (a number added while a name is taken); wave-map entry k names the
// written file of sample k and is absent for a sample not written. 2 when
// done; 1 for an unknown tag, no samples or a confirmed cancel (files
// already written stay).
int32_t DrumagogToWAV(void* owner, const std::u16string& source, ByteArray& bytes, const std::u16string& sampleFolder,
                      CWaveMap& waveMap, int32_t sampleType, const std::u16string& programName,
                      CProgressContext& context, CProgressInfo*& slots, int32_t formatWord);

// The zone of sample k: false (no zone) when wave-map entry k is absent.
bool GetDrumagogParams(CZantrelStruct& zone, ByteArray& bytes, const std::u16string& source, const CWaveMap& waveMap,
                       int32_t k);

// Drumagog sets carry no modulation: the routine reports that it was asked
// (line 298) and answers 2. Nothing in the conversion calls it.
int32_t SetDrumagogMods();

// The conversion entry (writer-slot form): 2 converted, 1 failed or
// cancelled, 0 when the conversion options stop it.
int32_t DrumagogToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
                      const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                      CSampler** writer, void* spare, CProgressContext& context, CProgressInfo*& slots,
                      CImportOptions* options, SamplerObjectList& results, uint8_t& session);

} // namespace morvex

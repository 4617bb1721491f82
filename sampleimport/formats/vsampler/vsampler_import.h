#pragma once
// VSampler banks (".vsb", 267) and programs (".vsp", 268). A bank holds a
// list of sample references followed by its programs; a program a header
// and zones that name a reference by number. SubDirs_VSampler lists a
// bank's references and programs (267) or a program's zones (268);
// VSamplerToEXS locates the referenced samples and writes one instrument
// per program.
//
// Layout (little-endian): the reference count at 9, the records from 13
// (a record R: its fixed length u at R, the name at R + 22, 64 bytes, the
// locate byte at R + 110 (1: a file to locate), the path length p at
// R + 136 and the path, relative to the source's folder, at R + 137; the
// next at R + u + 1 + p). Programs start 20 bytes behind the last record:
// a word of 1 or more, then the program B (L1 at B, the name at B + 13,
// L2 at B + 1069, zone entries from B + 1073; L1 + L2 + 8 bytes long). A
// zone entry: a word of 1 or more, the record Z of u bytes from its length
// field; nine length-counted blocks from Z + 69, then the sample number.
//
// Every field is read only from the bytes read for its record (32,768 for
// the reference list, the program's length for a program); a field beyond
// them reads as 0 and a zone whose sample number lies outside the
// reference list is left out.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>

namespace morvex {

class CWaveMap;

inline constexpr int32_t kVSamplerBankType = 267;
inline constexpr int32_t kVSamplerProgramType = 268;

// The listing entry (ImportListing): by the request's typeCode, a bank
// (267) or the zones of the program at the request's offset, `size` its
// length (0: read from the program).
SamplerObjectList SubDirs_VSampler(const CSamplerObject& request, const uint8_t* stopFlag);

// The sample number of the zone record whose length field lies at
// `position`; -1 when the walk leaves the record or the bytes.
int32_t GetVSamplerSampleIndex(const ByteArray& bytes, int64_t position);

// Fills `zone` from the zone record of `length` bytes at file position
// `position` of `path`, its sample from wave-map entry (the sample number).
// Always 2.
int32_t GetVSamplerZoneParams(CZantrelStruct& zone, const std::u16string& path, const CWaveMap& waveMap,
                              const void* unused, int64_t position, int32_t length);

// A module entry that does nothing; 2.
int32_t VSamplerReserved();

// The conversion entry (StandardImportConverter); `location` is the
// program's position B (0 for a ".vsp" file). 2 converted; 1 for a writer
// that cannot be made or a confirmed cancel; 0 when the conversion cannot
// be set up; the locator's status when it is not 2.
int32_t VSamplerToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
                      const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                      void* spare, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                      SamplerObjectList& results, uint8_t& session);

} // namespace morvex

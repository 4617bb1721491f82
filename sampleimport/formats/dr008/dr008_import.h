#pragma once
// The DR-008 drum-kit import module (".dr8", source type 285).
//
// Kit layout (32-bit little-endian): 96 pad entries of 140 bytes from byte
// 4 (pad i + 1 at 4 + 140i: its kind tag at +0, the offset of its data block
// at +20, 0 or less for an empty pad); the number of embedded samples at
// 17,828 and their block offsets from 17,832. A pad block holds one sample
// record at +48 (kind 0xB7D433C1) or +164 (0x56368401), or a 16-byte header
// with the record count at +12 and that many 536-byte records from +16
// (0xC654BC01); a 0xD8E21F41 pad holds none. A record: the embedded sample
// index at 0, the file name at 4 and the folder at 260 (256 bytes each,
// ANSI, ending at the first NUL, trimmed of controls and spaces), the
// location kind at 516 (3 or 4 embedded, else an external file, folder text
// followed directly by the name) and, in 536-byte records, the low and high
// velocity at 520 and 524. An embedded block: channels at +4, frames at +8,
// planar floats from +12.
//
// Every position and count is bounded by the kit's bytes: a pad, record or
// block past the end is not read.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

inline constexpr int32_t kDR008Type = 285;
inline constexpr int32_t kDR008Pads = 96;
inline constexpr int32_t kDR008PadEntry = 140;
inline constexpr int32_t kDR008FirstNote = 24;
inline constexpr uint32_t kDR008SingleA = 0xB7D433C1u;
inline constexpr uint32_t kDR008SingleB = 0x56368401u;
inline constexpr uint32_t kDR008Layered = 0xC654BC01u;
inline constexpr uint32_t kDR008Silent = 0xD8E21F41u;

// The listing: one entry per distinct sample path the pads' records name,
// in pad and record order. An embedded sample of location kind 4 is listed
// as "<kit name>Sample <index + 1, three digits>.wav" below the record's
// folder; any other record under its folder and file name. Each entry: the
// path's file type, the pad block's offset in `offset`, the kit's path in
// `reference`, hasContent and isContainer 0. A set stop byte ends the
// listing after its first entry.
SamplerObjectList SubDirs_DR008(const CSamplerObject& request, const uint8_t* stopFlag);

// The conversion (standard form): one instrument named after the kit, one
// zone per sample record on its pad's note (pad i + 1 plays note 24 + i).
// Embedded samples are written once each as 24-bit files named "<kit>
// Sample <index + 1>" into `sampleFolder`; external ones are located once
// each. 2 when the instrument was written; 1 for a target without a writer,
// a confirmed cancel or a failed write; the sample locator's answer when it
// is not 2 (nothing is written then).
int32_t DR008ToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, void* spare,
    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results,
    uint8_t& session);

// The zone of one sample record. `indexList` holds, per embedded sample,
// its wave-map position + 1 (0 not converted, negative failed). False when
// the record's sample has no file to play (an embedded sample that was not
// written); the zone is then not to be used.
bool GetDR008Params(CZantrelStruct& zone, const ByteArray& record, const CWaveMap& waveMap,
    const std::vector<int32_t>& indexList, uint32_t kind, int32_t lowKey, int32_t highKey);

// GetDR008Params into a new zone, handed to the writer: the writer's answer,
// or 1 when the record gives no zone.
int32_t AddDR008Zone(CSampler& writer, const CWaveMap& waveMap, const std::vector<int32_t>& indexList,
    const ByteArray& record, uint32_t kind, int32_t lowKey, int32_t highKey);

// Entries the module table keeps for a later use; nothing calls them.
inline int32_t DR008Reserved1() { return 2; }
inline int32_t DR008Reserved2() { return 2; }

} // namespace morvex

#pragma once
// The Roland converters of the dispatcher.
//
// RolandToEXS (argument row DiskObjectConverter) converts one Roland
// S-series object image into one instrument file (".zqi") named after the
// item, holding every patch of the object in patch order. The source is an
// object file (".rol"), an S-50/S-550 image file (".out", ".sdk": converted
// into the object layout first; an S-7x image, "S7" at byte 4, is walked
// whole by RolandBulkToEXS instead), raw S-50 data on a disk (types 264,
// 265 and 517) or an object on a Roland disk or CD. Copies of what was read
// are left in the library's temporary folder ("Morvex Temp"), replacing
// older copies of the same names.
//
// The object image (little-endian, 512-byte sectors): the top object's
// type letter at 16 ("A": a performance, whose parts give each patch its
// MIDI channel and tuning switch), the sector of patch 0's record at 60
// (patch i at that + i), the partial table's sector at 64, the patch count
// at 80. A patch record holds its name at 0 and one partial number per key
// at 256 + 2k (k < 88, negative for none); a partial record of 128 bytes
// holds four sample numbers at 16, 32, 48 and 64 (negative for none).
//
// RolandBulkToEXS (argument row Walker) converts every object listed in a
// folder of a Roland CD or disk image: objects (61, 62) one by one, the
// "Patches" folder (67) opened outside the "Performances" folder and the
// folders of code 66 inside it. It answers 2; a failed object ends the walk
// with the files converted so far reported.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <cstdint>
#include <string>

namespace morvex {

// The source code RolandToEXS gives its writer (".rol").
inline constexpr int32_t kRolandSourceType = 211;

// `location` is the item's location (the object's parameter record on a
// disk, the S-50 data's sector); `callerFolders` is set when the caller has
// chosen the folders (the bulk walk). 2 after the write; 1 for a target
// without a writer, a source that cannot be read whole (logged) or a
// confirmed cancel; RolandBulkToEXS's answer for an S-7x image.
int32_t RolandToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
                    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                    uint8_t& callerFolders, CSamplerObject* request, void* spare, CProgressContext& context,
                    CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results, uint8_t& session);

int32_t RolandBulkToEXS(void* owner, std::u16string& source, CSamplerObject* request,
                        const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                        CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                        SamplerObjectList& results, uint8_t& session);

// Adds the zones of patch `patch` (the base sector) to `writer`: one zone
// per run of keys of one partial and per sample number of it that the wave
// map knows. `zoneTune` (0: the patch tuning is the instrument's) and
// `midiChannel` (0-based) go to each zone as they are. True when a zone was
// added.
bool ConvertRolandKeyMap(CSampler& writer, const ByteArray& image, int32_t patch, const CWaveMap& waveMap,
                         uint8_t zoneTune, int32_t midiChannel);

} // namespace morvex

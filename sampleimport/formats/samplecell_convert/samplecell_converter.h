#pragma once
// SampleCellToEXS: converts a SampleCell instrument or bank into one file of
// the program's own format holding one program per SampleCell instrument.
//
// The source is an ".ins" (or ".in") file, wrapped into a one-instrument
// bank when it is not a bank already (whose instruments are then gathered
// from its volume), or an object on a Macintosh HFS volume named by a
// virtual path, gathered with its instruments and samples (GetSCDiskBank).
// Either way one bank image results; a copy of it is kept in the library's
// temporary folder as "<name>.ins".
//
// Programs come out by MIDI channel, then in the bank's instrument order: a
// channel-0 instrument ("any") in the pass of channel 1. Two list entries
// over the same instrument data give one program. Each instrument's key and
// velocity map fills an 8-layer zone table (each slot in the lowest layer
// whose cells are all free over its keys and velocities; a slot that finds
// none is dropped and logged), which is then cut into rectangles, growing
// in velocity first and then in keys; each rectangle is one zone
// (AddSampleCellZone).
//
// Threads: the session's thread. The two 3 MB zone tables belong to the call.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvex {

class CWaveMap;

// The source code the converter gives its writer (".ins").
inline constexpr int32_t kSampleCellSourceType = 227;
// Integers in the zone table: 8 layers x 128 keys x 128 velocities x 6.
inline constexpr int32_t kSampleCellTableCells = 8 * 128 * 128 * 6;

// One rectangle of an instrument's zone table.
struct SampleCellCut {
    int32_t layer = 0;
    int32_t lowKey = 0;
    int32_t highKey = 0;
    int32_t lowVelocity = 0;
    int32_t highVelocity = 0;
};

// Fills `table` (kSampleCellTableCells integers, every cell set to -1 first)
// from the instrument whose data chunk (its "FORM") starts at `data` in the
// bank image `image`: the key entries of its "KeyP" chunk from `lowKey` on,
// each slot over the wave of `waveMap` its sample names. `kind` 0 for a mono
// ("SCin"), 1 for a stereo ("SCsi") instrument; `paramPos` receives the
// position of the instrument's parameter chunk (-1 when there is none). Every position read is
// bounded by the data chunk. The number of cells filled.
int64_t FillSampleCellTable(const ByteArray& image, int64_t data, int32_t lowKey, int32_t kind,
    const CWaveMap& waveMap, std::vector<int32_t>& table, int64_t& paramPos);

// Cuts `work` (a copy of a filled table, consumed: every cell of a rectangle
// found is set free) into rectangles, layer by layer, key by key and
// velocity by velocity, and calls `zone` for each.
void CutSampleCellTable(std::vector<int32_t>& work, const std::function<void(const SampleCellCut&)>& zone);

// The converter entry (VolumeConverter): the type code is not read;
// `location` is the first block of an HFS object. 2 when at least one
// program was handed to the writer; 1 for a target other than 271, a source
// that is neither an ".ins" file nor on a virtual path, a file that cannot
// be read, an image without an instrument list, nothing converted, or a
// confirmed cancel; the HFS reader's status when it is not 2. After an HFS
// read `source` holds its root part only. Every file written reaches
// `results`, on cancel too.
int32_t SampleCellToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, void* spare,
    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results);

} // namespace morvex

#pragma once
// The format-B readers of the rack's, an instrument's, a group's and a
// zone's own objects. Each walks its entry list under the value
// conventions of z2_value_reader.h (any order, the last of a repeated key
// wins, unknown keys and words ignored, "yes" for true); versions come from
// the element headers, never from keys.
//
// Threads: the loading thread, on a staged rack or under the loader's lock.

#include "engine/paths/path.h"
#include "engine/serialisation/engine_helpers.h"

#include <cstdint>

class BBank;
class BEngine;
class BGroup;
class BLoop;
class BProgram;
class BZone;

namespace SER {

// Rack settings: the output and streaming keys are read but nothing is
// taken from them. 0.
int32_t readPatchRackKeys(BBank& rack, const TextPatchAttributeList& list, uint16_t version);
// The instrument's settings; pan in 0..1 and "output" a plain channel number
// below version 0x0060. When the instrument sits alone in its rack slot
// (`slot` of `rack`), the slot takes its MIDI channel (clamped to 0..64)
// and the output channel its output code names. 0.
int32_t readPatchProgramKeys(BProgram& program, const TextPatchAttributeList& list, uint16_t version, BBank* rack,
                             int32_t slot);
// The output strip of `rack` that an output code (channel count in the high
// 16 bits, the ordinal among strips of that count in the low 16 bits)
// names; 0 when there is none.
int32_t outputStripOfCode(const BBank& rack, int32_t code);
// The group's settings; pan in 0..1 below version 0x0070; a release trigger
// counts at least once.
void readPatchGroupKeys(BGroup& group, const TextPatchAttributeList& list, uint16_t version);
// The zone's settings; pan in 0..1 below version 0x0070. 0.
int32_t readPatchZoneKeys(BZone& zone, const TextPatchAttributeList& list, uint16_t version);
// The zone's sample ("file" in Mac style when `byteOrder` is 1, else
// Windows style; "file_ex" and "file_ex2" stored forms; the last one wins;
// relative paths from `patchFolder`) and its slices ("slice_<n>" =
// "start[:flags]"). 0 loaded, 1 no file found (also after the engine's
// missing-file resolution, when `engine` is given), else the sample
// loader's code (5: the user stopped the load).
int32_t readPatchZoneSample(BEngine* engine, BProgram& program, int32_t zoneIndex, const TextPatchAttributeList& list,
                            const BPath& patchFolder, int32_t byteOrder);
// The sample path a zone's sample list names, made absolute and
// normalised; empty without a path entry.
BPath patchZoneSamplePath(const TextPatchAttributeList& list, const BPath& patchFolder, int32_t byteOrder);
// One loop: mode "until_end" and no cross-fade unless the list says
// otherwise. 0.
int32_t readPatchLoop(BLoop& loop, const TextPatchAttributeList& list);

} // namespace SER

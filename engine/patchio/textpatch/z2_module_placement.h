#pragma once
// Where the modules of a Z2 text patch land: effects in the chain the
// enclosing block names (with the chains' refusals), internal modulators and
// external sources in the current group's slots, a shaping preset's table
// in the modulator it targets; and what a scan looks at instead of placing
// anything. The builder (z2_object_builder.cpp) calls these with the
// parser's loader state; each leaves the lists it is given to its caller.
//
// Threads: the loading thread, inside the grammar's parse.

#include "engine/serialisation/engine_helpers.h"

#include <cstdint>

class BZ2PatchParser;

namespace Z2Placement {

// An effect (object kind 1). A refused one sets the abort and the
// not-allowed-here flags and leaves its slot as it was before the read.
void placeEffect(BZ2PatchParser& parser, const TextPatchAttributeList& list, const TextPatchAttributeList* subList);
// An internal modulator (kind 2), only inside a group's modulator block.
// A preset onto an occupied slot keeps the slot's name and targets.
void placeInternalModulator(BZ2PatchParser& parser, const TextPatchAttributeList& list,
                            const TextPatchAttributeList* subList, TextPatchPointerList* targets);
// An external source or zone envelope (kind 3); the modulator's own table
// and curve (`subList`) join the first target's list.
void placeExternalModulator(BZ2PatchParser& parser, const TextPatchAttributeList& list,
                            const TextPatchAttributeList* subList, TextPatchPointerList* targets);
// The table and curve of a shaping preset (kind 4) into row 0 of the
// modulator the preset's slot names (16 and up: the external sources).
void placeModulationTable(BZ2PatchParser& parser, const TextPatchAttributeList& list);

// A scan's look at one object: the samples, impulse responses and pictures
// the patch needs go to the parser's missing-file receiver (z2_scan.cpp).
void scanObject(BZ2PatchParser& parser, int32_t kind, const TextPatchAttributeList& list,
                const TextPatchAttributeList* subList);

} // namespace Z2Placement

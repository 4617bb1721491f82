#pragma once
// Read-only questions other parts of the engine ask of an instrument: which
// zone stands for a group, where a slice lies, which effect object an output
// strip's position runs, the highest cross-group modulator number a group
// uses, the instrument's content-library record and the convolution effects
// that name an impulse-response file. None changes the model.
//
// Threads: the control thread, and the render path for outputStripEffect
// (which only reads installed slots). Zone lists and slice tables change as
// a whole inside engine jobs, so a query reads whichever one is installed.

#include "engine/model/output_configuration.h"

#include <cstdint>
#include <functional>
#include <vector>

class BEngine;
class BGroup;
class BParFXIRC;
class BProgram;
class BSliceList;
class ContentLibrary;

// The zone of `program` that stands for `group`: the first zone of the group
// whose reference flag is set, else its first zone; -1 for a negative group
// or a group without zones.
int32_t groupReferenceZone(const BProgram& program, int32_t group) noexcept;
// The same for the instrument at `address` (slot × 128 + program); -1 when
// the place is empty.
int32_t groupReferenceZone(const BEngine& engine, int32_t address, int32_t group) noexcept;

// The float position of slice `index`, clamped to the slices the list holds.
// 0.0 for a list without a block, without slices, or whose count claims more
// entries than its block holds (nothing is read outside the block).
float sliceFloatPosition(const BSliceList& slices, int32_t index) noexcept;

// The object that renders position `slot` (0 .. 3) of an output strip: with
// `preferSecond` the secondary object when its slot is live and holds one;
// otherwise, or failing that, the primary one; null when neither is or for a
// position outside the strip.
BEffectBase* outputStripEffect(const BOutputConfiguration::OutputPartition& strip, int32_t slot,
                               bool preferSecond) noexcept;

// The highest cross-group number among the group's modulators that have at
// least one target: internal modulators of any kind but 0, external
// sources with a source selected and zone envelopes. -1 when none.
int32_t highestModulatorNumber(const BGroup& group) noexcept;

// The content-library record of an instrument: (0x7FFF, extended id) when it
// has an extended library id, else (library id, 0), looked up through
// `lookUp` (the registry's findContentLibrary by default). Null when the
// registry has no such library.
using ContentLibraryLookup = std::function<ContentLibrary*(int32_t id, uint32_t subId)>;
ContentLibrary* instrumentLibraryRecord(const BProgram& program, const ContentLibraryLookup& lookUp = {});

// Appends to `list` the convolution parameters of every convolution effect
// of `program` whose impulse-response path is not empty: the 16 buses' chains
// bus by bus and slot by slot, then the insert chain, then the send slots.
// Neither merged nor sorted: two slots naming one file give two entries.
void collectImpulseResponseBlocks(const BProgram& program, std::vector<BParFXIRC*>& list);

#pragma once
// The format-B effect readers: the slot readers that place a group's, an
// instrument's or an output strip's effect object, and the part readers of
// each effect kind (object kinds 6 and 9 .. 20). Part readers take the
// object's version and answer the entries they recognised; the slot readers
// choose the slot ("executionOrder" upward for insert effects, the kind's
// own send slot for send effects, a module preset's slot when given) and
// set its bypass flag and level. A chain without a free slot from the
// execution order on leaves the object unread.
//
// Threads: the loading thread, on a staged rack or under the loader's lock.

#include "engine/serialisation/engine_helpers.h"

#include <cstdint>

class BBank;
class BGroup;
class BProgram;
class BParFXChorus;
class BParFXCompressor;
class BParFXDelay;
class BParFXDistortion;
class BParFXFilter;
class BParFXFlanger;
class BParFXInverter;
class BParFXLoFi;
class BParFXPhaser;
class BParFXReverb;
class BParFXSendLevels;
class BParFXShaper;
class BParFXStereoSpread;

namespace SER {

// Kinds 1 (send levels) and 6, 9 .. 14 (insert effects); `slot` a module
// preset's slot or -1.
int32_t readPatchGroupEffect(BGroup& group, const TextPatchAttributeList& list, int32_t kind, uint16_t version,
                             int32_t slot);
// Insert kinds into the insert chain; send kinds (16 .. 20) into send slot
// kind - 16 (or the preset's slot) of the send chain, or of the insert chain
// with `sendToInsert`. 0.
int32_t readPatchProgramEffect(BProgram& program, const TextPatchAttributeList& list, int32_t kind, uint16_t version,
                               int32_t slot, bool sendToInsert);
// Slot 0 .. 3 of output strip `channel` (0 .. 127), not reset; its level is
// "outLevel" or "returnLevel", 0 when absent. 0.
int32_t readPatchOutputEffect(BBank& rack, const TextPatchAttributeList& list, int32_t kind,
                              uint16_t instrumentVersion, int32_t channel, int32_t slot);

int32_t readPatchFilter(BParFXFilter& part, const TextPatchAttributeList& list, uint16_t version);
int32_t readPatchCompressor(BParFXCompressor& part, const TextPatchAttributeList& list, uint16_t version);
int32_t readPatchInverter(BParFXInverter& part, const TextPatchAttributeList& list, uint16_t version);
int32_t readPatchLoFi(BParFXLoFi& part, const TextPatchAttributeList& list, uint16_t version);
int32_t readPatchShaper(BParFXShaper& part, const TextPatchAttributeList& list, uint16_t version);
int32_t readPatchStereoSpread(BParFXStereoSpread& part, const TextPatchAttributeList& list, uint16_t version);
int32_t readPatchDistortion(BParFXDistortion& part, const TextPatchAttributeList& list, uint16_t version);
int32_t readPatchDelay(BParFXDelay& part, const TextPatchAttributeList& list, uint16_t version);
int32_t readPatchChorus(BParFXChorus& part, const TextPatchAttributeList& list, uint16_t version);
int32_t readPatchFlanger(BParFXFlanger& part, const TextPatchAttributeList& list, uint16_t version);
int32_t readPatchPhaser(BParFXPhaser& part, const TextPatchAttributeList& list, uint16_t version);
int32_t readPatchReverb(BParFXReverb& part, const TextPatchAttributeList& list, uint16_t version);
// Every level the list does not give becomes 1.0.
int32_t readPatchSendLevels(BParFXSendLevels& part, const TextPatchAttributeList& list);

} // namespace SER

#pragma once
// The sound settings of a Triton program as a multisample template of the
// target model: velocity range, voice mode, the two LFOs, tuning, level,
// pan, the amplitude and filter envelopes, glide and the modulation
// routings. They come from oscillator block 1 (record offset 230) for the
// lower velocity layer, whichever oscillator or layer referenced the
// multisample. Block offsets b below are offsets into that block; bytes
// beyond the record read as 0.
//
// Field mapping: paramsApplied is the template's "filled" mark, monoMode
// the voice mode, lfo1 the pitch LFO (source 7), lfo2 the amplitude LFO
// (source 8), ampFlex / flexEnv[2] the amplitude envelope from its points,
// flexEnv[1] the filter envelope. zoneVolume holds a factor (level / 99)
// that each zone's level is multiplied by.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

namespace morvex {

// Fills `zone` from the program record `record` (the record alone). Marks
// it filled first; stops there with 0 when the velocity split (b 9) is 0,
// else fills everything, adds the routings (SetTritonMods) and gives 1.
int32_t GetTritonProgramParams(const ByteArray& record, CZantrelStruct& zone);

// Adds the modulation routings of oscillator block 1 to `zone` (MergeMod).
void SetTritonMods(const ByteArray& record, CZantrelStruct& zone);

// The target source code of a Triton modulation source number; `second`
// becomes 3 for the numbers 21 and 22 (which also reach aftertouch), else
// 0. Numbers 26 to 33 and 0 give 0; a number above 41 gives 0 and is
// reported to AssertFailed.
int32_t ModSrcTypeTriton(int32_t source, int32_t& second);

// Marks the template filled.
void MarkTemplateReady(CZantrelStruct& zone);

} // namespace morvex

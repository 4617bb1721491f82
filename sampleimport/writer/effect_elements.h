#pragma once
// The effect elements the writer places with fixed default values: the
// sources give no usable effect settings. Values are the literal texts of
// the format (the long decimals are the 17-digit forms of 32-bit floats).
//
// Threads: any thread; no state.

#include "sampleimport/writer/text_buffer.h"

#include <cstdint>
#include <string>

namespace morvex {

// The complete element of effect kind `kind` (opening line, value pairs,
// closing line, each with CR LF): 0/4 distortion, 2/6 lo-fi, 3/7 stereo,
// 10 filter, 11 delay, 13 flanger, 14 phaser, 15 reverb, 16-18 shaper.
// Every other kind (1, 5, 8, 9, 12, negative, 19 and up) gives "". These
// elements belong to the older document grammar; no writer path places
// them in a generation-3 document.
std::u16string EffectElementText(int32_t kind);

// Appends one "Z2_Effect" element holding a chorus; its index is 1 when
// `slot` is not 0, else 0.
void AddChorusSlot(CTextBuffer& buffer, uint8_t slot);

} // namespace morvex

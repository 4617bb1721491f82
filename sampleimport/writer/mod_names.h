#pragma once
// The names the instrument document gives to modulation sources and targets,
// and its "ModTable" elements: a routing's six-point response curve, or a
// velocity response table of 128 values.
//
// Threads: stateless; any thread (one thread per buffer).

#include "sampleimport/writer/mod_routing.h"
#include "sampleimport/writer/text_buffer.h"

#include <cstdint>
#include <string>

namespace morvex {

// A level of 0..127 times this gives the document's 0..1 (single
// precision: 127 gives 1.000000, 64 gives 0.503937).
inline constexpr float kLevelScale = 1.0f / 127.0f;

// The document's name of a source code (isTarget false) or a target code
// (isTarget true), and its controller number (0 unless set below). A code of
// 256 or more is the intensity of another modulation: "intensity", with the
// controller number code - 256. Codes past the name tables are also
// "intensity"; a negative code gets the empty name. The "midiCC" sources 2,
// 15 and 5 give the controllers 1, 2 and 10; the other "midiCC" codes 0.
std::u16string GetModName(int32_t code, bool isTarget, int32_t& controller);

// When the routing's curve is in use and the amount is negative, or its
// second point lies at position 0 with level 0: every level l becomes
// 127 - l (the curve is stored again with CMod::SetCurve) and the amount is
// negated. Otherwise nothing changes.
void NormalizeModCurve(CMod& routing, float& amount);

// Appends to `buffer` the pair "initalValue" (the first level, unscaled),
// then the element <ModTable version="0.0"> with one pair "t<position>" =
// level / 127 per breakpoint (a point at the same position as the one
// before it is left out) and its closing line.
void AddCurveModTable(CTextBuffer& buffer, CMod routing);

// The pairs and closing line of a "ModTable" element whose opening line the
// caller writes: "t<i>" = "%f" of table[i] for each i below 127 whose value
// differs from the last one written (starting from -3.0) and is a number,
// then always "t127". No "0" rule and no comma replacement.
std::u16string ModTableValuesText(const double* table);

} // namespace morvex

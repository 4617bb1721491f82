#pragma once
// The eleven-point pot tapers of the amplifier models' controls: a
// position 0 .. 1 (times a scale, 10 for every control but the HotSolo
// master's 8) is read by linear interpolation between the eleven points.
//
// Threads: constant tables and a pure function; any thread.

#include <array>
#include <cstdint>

namespace QV::DSP {

using TaperTable = std::array<float, 11>;

extern const TaperTable kTaperT12;
extern const TaperTable kTaperT13;
extern const TaperTable kTaperT14;
extern const TaperTable kTaperT15;

// T[i] + (scale p - i) (T[i + 1] - T[i]) with i = int(scale p) held to
// 0 .. 9: position 1 at scale 10 gives T[10] exactly, positions beyond the
// ends follow the end segments (NaN reads the first point).
float taperLookup(const TaperTable& table, float position, float scale = 10.0f) noexcept;

} // namespace QV::DSP

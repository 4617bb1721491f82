#pragma once
// Small value conversions of the per-source zone converters: the default
// amplitude envelope of Kurzweil layers, the fixed LFO delay of Akai zones,
// the power-law times of Alesis Fusion files, a level-difference scaling of
// E-mu segment times, EXS24 modulation amounts in cents, and the E-mu EOS
// filter-cutoff table (built by the E-mu lookups, named here as well).
//
// Threads: pure functions; any thread.

#include "sampleimport/formats/emu/emu_lookups.h"
#include "sampleimport/samples/envelope_reduction.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

// The envelope a Kurzweil layer plays when it does not use its own: attack
// 0, decay 5 s, sustain 127, release 0.4 s. The start level and hold keep
// what the caller put there. The bytes and position are not read (the call
// has the shape of the envelope readers it stands in for). Returns 0.
int32_t SetDefaultKurzweilEnvelope(const ByteArray& source, int64_t position, AHDSRValues& envelope);
inline int32_t GetKurzweilNaturalEnvelope(const ByteArray& source, int64_t position, AHDSRValues& envelope)
{
    return SetDefaultKurzweilEnvelope(source, position, envelope);
}

// The LFO delay of an Akai zone: 1 s whatever the raw value and its code.
float ToLFODelay(int32_t value, int32_t code);

// Seconds of a 0-to-1 Fusion time: 30000^fraction × 0.001 (0 gives 1 ms, 1
// gives 30 s), in single precision.
float FusionTimeToSeconds(const float& fraction);

// |b - c| (the difference truncated toward zero) × 1/127 × a: with b 0 and a
// level byte as c, a time scaled by level/127.
float ScaleByLevel(float a, float b, float c);
inline float ScaleEmuSegmentTime(float time, float previousLevel, float level)
{
    return ScaleByLevel(time, previousLevel, level);
}

// Cents of an EXS24 modulation amount: 1000 and above 1200; below, the
// linear interpolation (truncated toward zero) in a 52-entry table laid at
// every 20 amounts, so 980..999 run from 867 to 1058. A negative amount
// gives the mirror of its magnitude (-500 gives -88).
int32_t ModAmountToCents(const int32_t& amount);

// The E-mu EOS cutoff table under its translation name: when `count` is 0,
// 256 cutoffs in Hz into a fresh `block` and `count` 256; nothing otherwise.
inline void BuildCutoffTable(SmartArray<int>& block, int32_t& count)
{
    BuildEOSCutoffTable(block, count);
}

} // namespace morvex

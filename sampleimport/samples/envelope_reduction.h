#pragma once
// Hardware envelopes reduced to the target model's five stages. A sampler
// stores a voice's amplitude envelope as a few segments, each a raw time (an
// index into the instrument's time list, time_module.h) and a target level,
// then release segments. The reductions below take the attack as the time to
// the first highest level, the decay as the time from there on to the
// sustain segment, and the release from the release segments, in seconds.
//
// Each reduction writes only the fields its family gives; the others keep
// what the caller put in the record. Positions are offsets of the envelope
// block in the bytes; bytes beyond the array read 0.
//
// Threads: pure functions; any thread.

#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

struct AHDSRValues {
    float startLevel = 0.0f;
    float attack = 0.0f;  // seconds
    float hold = 0.0f;    // seconds
    float decay = 0.0f;   // seconds
    int32_t sustain = 0;  // the source's level byte, 0..127
    float release = 0.0f; // seconds
};

// Roland: levels at +1..+3, times at +4..+6, release time at +7 (list of
// code 5). Writes start level, attack, decay, sustain (+3) and release. A
// decay above 2 s is lengthened by 15 %. An attack of 0 becomes 1 ms from a
// start level of 100. When the second level is the peak, reached by a short
// first segment that covers more than half of it, the attack is the two
// segments weighted by the levels they span (L1/L2 of the first, (L2 - L1)/L2
// of the second) and the decay loses the attack time removed (never below 0).
// `unit` is the caller's unit code; the codes passed (271) keep seconds.
void RolandEnvToAHDSR(const ByteArray& bytes, int32_t offset, int32_t unit, AHDSRValues& values);

// Ensoniq: levels at +10, +16, +22, +28; attack the times at +6, +12, +18,
// +24 up to 4 below the peak; decay the times at peak + 1, + 7, + 13 below
// +24; sustain +28; release the time at +30 (list of code 1); start level
// the byte at +4. Hold is not written. `unit`: 0 keeps seconds.
void EnsoniqEnvToAHDSR(const ByteArray& bytes, int32_t offset, int32_t unit, AHDSRValues& values);

// ASR-X: levels at +6, +8, +10, +12; attack the times at +5, +7, +9, +11
// below the peak; decay the times from peak + 1 every second byte up to and
// with +13; sustain +12; release the time at +13 (list of code 1). Start
// level and hold are not written.
void ASRXEnvToAHDSR(const ByteArray& bytes, int32_t offset, AHDSRValues& values);
inline void ConvertASRXEnvelope(const ByteArray& bytes, int32_t offset, AHDSRValues& values)
{
    ASRXEnvToAHDSR(bytes, offset, values);
}

// E-mu EOS: pairs of a time (+0, +2, +4, +6) and the level it reaches (+1,
// +3, +5, +7). Each segment's time counts by the level distance it moves,
// in hundredths (a segment that keeps its level adds nothing). Sustain the
// byte at +7 (held to 0..127); release the time at +8, plus the time at +10
// when +9 is not 0. Start level and hold become 0. `formatCode` selects the
// time list (210 at every caller).
void EOSEnvToAHDSR(const ByteArray& bytes, int32_t offset, int32_t formatCode, AHDSRValues& values);
inline void GetEmuEnvelopeTimes(const ByteArray& bytes, const int32_t& offset, const int32_t& formatCode,
    AHDSRValues& values)
{
    EOSEnvToAHDSR(bytes, offset, formatCode, values);
}

// Kurzweil: the 16 bytes E0..E15 at the offset as the Kurzweil envelope
// copy gives them (a second or third segment of time 0 takes the level
// before it); levels E2, E4, E6, E8 with the times one byte on; decay above
// 2 s lengthened by 15 % and held to 60 s; sustain E8 × 1.27 (truncated),
// below 127 dividing the decay by 2 - (127 - S)/127; release half the times
// E11, E13, E15 up to and with the first segment whose level (E10, E12,
// E14) is 0 (list of code 6). Writes start level 0, attack, decay, sustain
// and release. `unit`: 271 keeps seconds.
void KurzweilEnvToAHDSR(const ByteArray& bytes, int32_t offset, AHDSRValues& values, int32_t unit);
inline void GetKurzweilEnvelopeTimes(const ByteArray& bytes, const int32_t& offset, AHDSRValues& values,
    const int32_t& unit)
{
    KurzweilEnvToAHDSR(bytes, offset, values, unit);
}

// A raw time of scale `fromCode` as the raw value of scale `toCode`.
inline int32_t ConvertTimeCode(int32_t value, int32_t fromCode, int32_t toCode)
{
    return ConvertTime(value, fromCode, toCode);
}

} // namespace morvex

#pragma once
// The cutoff a filter effect shows, in Hz, for its stored normalised cutoff:
// one forwarder per filter family, each calling that family's display map
// (filter_value_conversions.h) in its cutoff mode, and the choice by filter
// type that the parameter getter and the value display share.
//
// Pure; any thread, audio thread included.

#include <cstdint>

float cutoffHzSVA(float cutoff) noexcept;     // filter types 22..33
float cutoffHzSV1(float cutoff) noexcept;     // 36, 37
float cutoffHzSV2(float cutoff) noexcept;     // 40..42
float cutoffHzSV4(float cutoff) noexcept;     // 45..48
float cutoffHzSV6(float cutoff) noexcept;     // 51..54
float cutoffHzMultiSV(float cutoff) noexcept; // 57..59
float cutoffHzSVB(float cutoff) noexcept;     // 62, 63
float cutoffHzDJ(float cutoff) noexcept;      // 70..78
float cutoffHzLP(float cutoff) noexcept;      // the low-pass cutoff of type 82
float cutoffHzHP(float cutoff) noexcept;      // the high-pass cutoff of type 82

// The shown cutoff of a filter of type `filterType` with the stored
// normalised `cutoff`, where the type alone decides it: the family
// forwarders above, 100 x cutoff for types 13..15, 0 for 66, 67 and 82.
// Returns false, leaving `hz` alone, for every other type: there the
// running (or a temporary) filter object knows the frequency.
bool cutoffHzByFilterType(int32_t filterType, float cutoff, float& hz) noexcept;

// The filter subtypes whose shown cutoff only a filter object can compute
// (2, 3, 4, 6..12, 16, 17, 19): the filters register a function that builds
// a temporary object of the subtype at `sampleRate` with the normalised
// `cutoff` and `resonance` and answers its display frequency in Hz. Null
// takes it away. Any thread; the function must not allocate on the audio
// thread.
using FilterSubtypeDisplay = float (*)(int32_t subtype, float sampleRate, float cutoff, float resonance) noexcept;
void setFilterSubtypeDisplay(FilterSubtypeDisplay display) noexcept;
// True for the subtypes above.
bool filterSubtypeNeedsObject(int32_t subtype) noexcept;
// The registered function's answer; 0 without one or for another subtype.
float filterSubtypeDisplayHz(int32_t subtype, float sampleRate, float cutoff, float resonance) noexcept;

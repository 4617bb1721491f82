#pragma once
// The integer vocabulary of a modulation routing (CMod): its source and
// target codes, and the maps that turn the modulation sources and
// destinations of foreign formats into them. A map's selector is the source
// format: a file-type code (202 GigaStudio, 207/232/240 Akai, 210 E-mu EOS,
// 220 Ensoniq ASR-X, 225 EXS24, 227, 251 HALion) or one of the small
// selectors 1 (Ensoniq) and 2 (Akai). A code or selector the maps do not
// know gives 0.
//
// Threads: stateless; any thread.

#include <cstdint>

namespace morvex {

// Source codes.
enum ModSourceCode : int32_t {
    kSourceNone = 0,
    kSourceVelocity = 1,
    kSourceModWheel = 2, // controller 1
    kSourceChannelPressure = 3,
    kSourcePitchBend = 4,
    kSourceController10 = 5,
    kSourceKeyPosition = 6,
    kSourceLfo1 = 7,
    kSourceLfo2 = 8,
    kSourceAmpEnvelope = 9,
    kSourceFilterEnvelope = 10,
    kSourcePitchEnvelope = 11,
    kSourceController2 = 15,
    kSourcePolyPressure = 16,
    kSourceReleaseVelocity = 17,
    kSourceRandom = 20,
    kSourceLfo3 = 26,
    // 256 + n: MIDI controller n.
    kSourceControllerBase = 256,
};

// Target codes.
enum ModTargetCode : int32_t {
    kTargetNone = 0,
    kTargetFilterCutoff = 1,
    kTargetVolume = 2,
    kTargetPan = 3,
    kTargetPitch = 4,
    // 5 + 3e, 6 + 3e, 7 + 3e: attack, decay, release time of envelope e.
    kTargetEnvAttackBase = 5,
    kTargetEnvDecayBase = 6,
    kTargetEnvReleaseBase = 7,
    // Rate and depth of LFO 1, 2 and 3.
    kTargetLfoFrequency = 14,
    kTargetLfo1Depth = 15,
    kTargetLfo2Rate = 17,
    kTargetLfo2Depth = 18,
    kTargetPlayPosition = 23,
    kTargetFilterResonance = 24,
    kTargetLoopStart = 30,
    kTargetLoopLength = 35,
    // 36 + 2e, 37 + 2e: hold time and sustain level of envelope e.
    kTargetEnvHoldBase = 36,
    kTargetEnvSustainBase = 37,
    kTargetLfo3Rate = 48,
    kTargetLfo3Depth = 49,
};

// Routing amounts and envelope intensities run on -127..127, where a
// format in cents gives 12000 cents the full 127 (in single precision).
inline constexpr float kIntensityPerCent = 0.010583334f;

// The target code of a format's destination code.
int32_t MapDestCode(int32_t code, int32_t selector);
// The source code of a format's source code. `mode` is set to 0 first, and
// to the second source code (1 or 3) for the few entries that have one.
int32_t MapSourceCode(int32_t code, int32_t selector, int32_t& mode);
// MapSourceCode without the second code.
int32_t MapSourceCodeSimple(int32_t code, int32_t selector);

// The converters' names for the same maps.
inline int32_t MapModSource(int32_t code, int32_t selector)
{
    return MapSourceCodeSimple(code, selector);
}
inline int32_t MapModSourcePair(int32_t code, int32_t selector, int32_t& second)
{
    return MapSourceCode(code, selector, second);
}
inline int32_t TranslateModSource(int32_t code, int32_t selector, int32_t& second)
{
    return MapSourceCode(code, selector, second);
}
inline int32_t MapModTarget(int32_t code, int32_t selector)
{
    return MapDestCode(code, selector);
}

} // namespace morvex

/*
 * Builds three lookup maps, for mappers, formatters and parsers, from a function's name to its
 * address. Two macros derive the key from the same token as the pointer, so a key cannot drift
 * from the function it stands for, and a misspelt function does not compile. Each map is created
 * on the first call of its accessor and shared by later callers as a constant reference. A
 * function that the table starts to use must be added here, or looking up its name finds nothing.
 * The macros are undefined at the end so that they do not leak into including files.
 */
#pragma once
// Every mapper, formatter and parser the descriptor table may name, by its
// name, so that tests can compare the table with a transcription that names
// the functions.

#include "engine/parameters/effect_value_conversions.h"
#include "engine/parameters/filter_value_conversions.h"
#include "engine/parameters/par_value_formatters.h"
#include "engine/parameters/par_value_mappers.h"

#include <map>
#include <string>

namespace partest {

// Expands to two map entries by stringising and pasting the stem: ZT_PAIR(Tune) gives {"normTune",
// normTune}, {"physTune", physTune}. It needs both functions to exist under the same stem.
#define ZT_PAIR(Name) {"norm" #Name, norm##Name}, {"phys" #Name, phys##Name}
// One entry whose key is the identifier exactly as written, for functions that have no partner
// with the same stem.
#define ZT_NAMED(fn) {#fn, fn}

// Both directions share the type BParMapper, so one map serves the normalising and the physical
// column. A name from the wrong column would therefore still be found here, and only the
// comparison with the table's pointer tells them apart.
inline const std::map<std::string, BParMapper>& mappersByName()
{
    // ZT_NAMED is used where the stems differ, as with normCubeRoot and physCube, or where one
    // direction is listed alone, as with physSlowFast. parIdentity has neither prefix.
    static const std::map<std::string, BParMapper> m = {
        ZT_NAMED(parIdentity),  ZT_PAIR(GrainSize),     ZT_PAIR(SliceAttack),     ZT_PAIR(SliceRelease),
        ZT_PAIR(TransientSize), ZT_PAIR(CompAttack),    ZT_PAIR(CompRelease),     ZT_PAIR(LimiterRelease),
        ZT_PAIR(ReverbPredelay), ZT_PAIR(DelayTime),    ZT_PAIR(ConvPredelay),    ZT_PAIR(EnvAttack),
        ZT_PAIR(EnvDecay),      ZT_PAIR(GlideSpeed),    ZT_PAIR(LfoFadeIn),       ZT_PAIR(FollowerAttack),
        ZT_PAIR(FollowerDecay), ZT_PAIR(CutoffHz),      ZT_PAIR(EqFreq),          ZT_PAIR(EqBandwidth),
        ZT_PAIR(CompThreshold), ZT_PAIR(FollowerGain),  ZT_PAIR(FollowerAdapt),   ZT_PAIR(FlangerColour),
        ZT_PAIR(PannerSize),    ZT_PAIR(IrSize),        ZT_PAIR(EqGain),          ZT_PAIR(LimiterInGain),
        ZT_PAIR(PannerLfe),     ZT_PAIR(PulseWidth),    ZT_PAIR(Tune),            ZT_PAIR(Bipolar),
        ZT_PAIR(GainUnit),      ZT_PAIR(Gain4),         ZT_PAIR(Gain16),          ZT_NAMED(normCubeRoot),
        ZT_NAMED(physCube),     ZT_NAMED(normSignedCubeRoot), ZT_NAMED(normSquareRoot), ZT_NAMED(physSquare),
        ZT_PAIR(StretchSpeed),  ZT_PAIR(CompRatio),     ZT_PAIR(LfoFrequency),    ZT_NAMED(physSlowFast),
        ZT_NAMED(physBusCompStep), ZT_PAIR(ModSpeedHz),
    };
    // The map has static storage, so references and iterators taken from it stay valid after the
    // call returns.
    return m;
}

// Formatters have their own map because their type differs from that of the mappers: they write
// text into a buffer instead of returning a number.
inline const std::map<std::string, BParFormatter>& formattersByName()
{
    // This list does not mirror the parsers one to one: fmtTune, fmtCurve, fmtGain3x2 and the two
    // fmtAutoRange variants have no parser of the same stem. Adding a formatter therefore does not
    // always call for an entry below.
    static const std::map<std::string, BParFormatter> m = {
        ZT_NAMED(fmtAutoRange),       ZT_NAMED(fmtAutoRangeUnsigned), ZT_NAMED(fmtPercent),
        ZT_NAMED(fmtValue),           ZT_NAMED(fmtDecibel),           ZT_NAMED(fmtPan),
        ZT_NAMED(fmtPercentOff),      ZT_NAMED(fmtSpread),            ZT_NAMED(fmtBits),
        ZT_NAMED(fmtSampleRate),      ZT_NAMED(fmtRatio),             ZT_NAMED(fmtSemitones),
        ZT_NAMED(fmtTune),            ZT_NAMED(fmtShift3x2),          ZT_NAMED(fmtGain3x2),
        ZT_NAMED(fmtAngle),           ZT_NAMED(fmtPhase),             ZT_NAMED(fmtColour),
        ZT_NAMED(fmtBreak),           ZT_NAMED(fmtCurve),             ZT_NAMED(fmtEnvelopeOrder),
        ZT_NAMED(fmtEnvelopeFactor),  ZT_NAMED(fmtSlowFast),          ZT_NAMED(fmtFbCompInput),
        ZT_NAMED(fmtFbCompMakeup),    ZT_NAMED(fmtFbCompAttack),      ZT_NAMED(fmtFbCompRelease),
        ZT_NAMED(fmtFbCompRatio),     ZT_NAMED(fmtFbCompMix),         ZT_NAMED(fmtCutoffLp),
        ZT_NAMED(fmtCutoffHp),        ZT_NAMED(fmtBusCompThreshold),  ZT_NAMED(fmtBusCompMakeup),
        ZT_NAMED(fmtBusCompAttack),   ZT_NAMED(fmtBusCompRelease),    ZT_NAMED(fmtBusCompRatio),
        ZT_NAMED(fmtTapeGain),        ZT_NAMED(fmtTapeWarmth),        ZT_NAMED(fmtTapeRolloff),
        ZT_NAMED(fmtTransientAttack), ZT_NAMED(fmtTransientSustain),  ZT_NAMED(fmtTransientInput),
        ZT_NAMED(fmtGEqLfGain),       ZT_NAMED(fmtGEqLfFreq),         ZT_NAMED(fmtGEqLmfGain),
        ZT_NAMED(fmtGEqLmfFreq),      ZT_NAMED(fmtGEqLmfQ),           ZT_NAMED(fmtGEqHmfGain),
        ZT_NAMED(fmtGEqHmfFreq),      ZT_NAMED(fmtGEqHmfQ),           ZT_NAMED(fmtGEqHfGain),
        ZT_NAMED(fmtGEqHfFreq),       ZT_NAMED(fmtFilterGain),        ZT_NAMED(fmtFilterBandwidth),
        ZT_NAMED(fmtPhase90),
    };
    return m;
}

// Parsers take typed text and return a float.
inline const std::map<std::string, BParParser>& parsersByName()
{
    // parseKilo, parseKiloTime and parseKiloTyped have no formatter of the same stem. They are
    // separate entries because they treat suffixes differently, so a test must be able to tell
    // which one a record names.
    static const std::map<std::string, BParParser> m = {
        ZT_NAMED(parsePercent),         ZT_NAMED(parseValue),            ZT_NAMED(parseKilo),
        ZT_NAMED(parseKiloTime),        ZT_NAMED(parseKiloTyped),        ZT_NAMED(parseDecibel),
        ZT_NAMED(parsePan),             ZT_NAMED(parsePercentOff),       ZT_NAMED(parseSpread),
        ZT_NAMED(parseBits),            ZT_NAMED(parseSampleRate),       ZT_NAMED(parseRatio),
        ZT_NAMED(parseSemitones),       ZT_NAMED(parseShift3x2),         ZT_NAMED(parseAngle),
        ZT_NAMED(parsePhase),           ZT_NAMED(parseColour),           ZT_NAMED(parseBreak),
        ZT_NAMED(parseEnvelopeOrder),   ZT_NAMED(parseEnvelopeFactor),   ZT_NAMED(parseSlowFast),
        ZT_NAMED(parseFbCompInput),     ZT_NAMED(parseFbCompMakeup),     ZT_NAMED(parseFbCompAttack),
        ZT_NAMED(parseFbCompRelease),   ZT_NAMED(parseFbCompRatio),      ZT_NAMED(parseFbCompMix),
        ZT_NAMED(parseCutoffLp),        ZT_NAMED(parseCutoffHp),         ZT_NAMED(parseBusCompThreshold),
        ZT_NAMED(parseBusCompMakeup),   ZT_NAMED(parseBusCompAttack),    ZT_NAMED(parseBusCompRelease),
        ZT_NAMED(parseBusCompRatio),    ZT_NAMED(parseTapeGain),         ZT_NAMED(parseTapeWarmth),
        ZT_NAMED(parseTapeRolloff),     ZT_NAMED(parseTransientAttack),  ZT_NAMED(parseTransientSustain),
        ZT_NAMED(parseTransientInput),  ZT_NAMED(parseGEqLfGain),        ZT_NAMED(parseGEqLfFreq),
        ZT_NAMED(parseGEqLmfGain),      ZT_NAMED(parseGEqLmfFreq),       ZT_NAMED(parseGEqLmfQ),
        ZT_NAMED(parseGEqHmfGain),      ZT_NAMED(parseGEqHmfFreq),       ZT_NAMED(parseGEqHmfQ),
        ZT_NAMED(parseGEqHfGain),       ZT_NAMED(parseGEqHfFreq),        ZT_NAMED(parseFilterGain),
        ZT_NAMED(parseFilterBandwidth), ZT_NAMED(parsePhase90),
    };
    return m;
}

#undef ZT_PAIR
#undef ZT_NAMED

} // namespace partest

#include "engine/serialisation/blocks/fx_type_codes.h"

namespace SER {

namespace {

// A run of consecutive in-memory values stored as a run of consecutive codes.
struct CodeRun {
    int32_t firstValue;
    int32_t firstCode;
    int32_t length;
};

constexpr CodeRun kEffectCodes[] = {
    {2, 2, 3}, // compressor, limiter, inverter
    {5, 25, 1}, // morphing filter
    {6, 5, 6}, // surround panner .. distortion
    {12, 11, 1}, // send levels
    {13, 21, 3}, // overdrive, rotary speaker, twin amp
    {16, 31, 4}, // the four amplifier simulations
    {20, 24, 1}, // cabinet
    {21, 26, 1}, // tape
    {22, 27, 1}, // transient shaper
    {23, 30, 1}, // feedback compressor
    {24, 28, 2}, // G-EQ, bus compressor
    {28, 14, 7}, // phaser .. gainer
};

constexpr CodeRun kFilterCodes[] = {
    {2, 2, 3}, // legacy LP1, HP1, BP2
    {6, 6, 12}, // legacy LP2 .. legacy ladder
    {19, 19, 1}, // 3x2 versatile
    {86, 22, 3}, // 1-, 2- and 3-band EQ
    {22, 30, 12}, // ladder LP1 .. notch
    {36, 50, 2}, // SV LP1, HP1
    {40, 52, 3}, // SV LP2, BP2, HP2
    {45, 55, 4}, // SV LP4 .. notch 4
    {51, 59, 4}, // SV LP6 .. notch 6
    {57, 63, 3}, // SV parallel and serial
    {62, 70, 2}, // daft LP, HP
    {66, 90, 2}, // formant I, II
    {70, 100, 9}, // AR filters
    {82, 120, 1}, // simple LP/HP
};

// Maps a value to its code (toCode) or a code to its value; 0 outside the
// runs.
template <size_t N>
int32_t mapThrough(const CodeRun (&table)[N], int32_t from, bool toCode) noexcept
{
    for (const CodeRun& run : table) {
        const int32_t first = toCode ? run.firstValue : run.firstCode;
        if (from >= first && from < first + run.length)
            return (toCode ? run.firstCode : run.firstValue) + (from - first);
    }
    return 0;
}

} // namespace

int32_t storedEffectCode(int32_t effectType) noexcept { return mapThrough(kEffectCodes, effectType, true); }
int32_t effectTypeFromCode(int32_t code) noexcept { return mapThrough(kEffectCodes, code, false); }
int32_t storedFilterCode(int32_t filterType) noexcept { return mapThrough(kFilterCodes, filterType, true); }
int32_t filterTypeFromCode(int32_t code) noexcept { return mapThrough(kFilterCodes, code, false); }

} // namespace SER

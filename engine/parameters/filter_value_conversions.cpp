/*
 * Converts between normalised 0..1 control values and the gain, bandwidth and cutoff figures they
 * stand for. The display maps share cutoffHz and differ only in mode, range and offset; the two
 * stored maps share storedCutoff, which undoes the 159.817 / -20 scaling. Nothing here clamps its
 * input, so values outside 0..1 go straight into the arithmetic.
 */
#include "engine/parameters/filter_value_conversions.h"

#include "engine/parameters/exp2_table.h"
#include "engine/parameters/par_value_formatters.h"

#include <cmath>
#include <cstdio>

void fmtFilterGain(float v, char* text) noexcept
{
    std::snprintf(text, kParTextSize, "%3.1f", static_cast<double>(12.0f * v));
}

float parseFilterGain(const char* text) { return parNumber(text) * 0.083333336f; }

void fmtFilterBandwidth(float v, char* text) noexcept
{
    // Runs from 1/12 at v = 0, printed as 0.1, to 64/12 at v = 1, printed as 5.3; with one
    // decimal, parsing the text only approximates v.
    std::snprintf(text, kParTextSize, "%3.1f", static_cast<double>((63.0f * v + 1.0f) * 0.083333336f));
}

float parseFilterBandwidth(const char* text)
{
    const float b = parNumber(text) * 12.0f;
    // The factor is 1/63: the text 5.3 gives 63.6, then 62.6 / 63, about 0.994.
    return (b - 1.0f) * 0.015873017f;
}

namespace {

float cutoffHz(float v, float range, float offset) noexcept { return QV::DSP::exp2PitchHz(v * range + offset); }

// At 440 Hz the logarithm part gives pitch 69, and 89 / 159.817 is about 0.557; zero Hz gives
// minus infinity.
float storedCutoff(float hz) noexcept { return (17.31234f * std::log(hz) - 36.37632f + 20.0f) * 0.0062571564f; }

} // namespace

float filterDisplayMapDJ(int32_t mode, float v) noexcept { return mode == 0 ? cutoffHz(v, 145.0f, 0.0f) : -1.0f; }
float filterDisplayMapDJExtRange(int32_t mode, float v) noexcept
{
    return mode == 0 ? cutoffHz(v, 159.817f, -20.0f) : -1.0f;
}
float filterDisplayMapMultiSV(int32_t mode, float v) noexcept
{
    return mode == 0 ? cutoffHz(v, 180.0f, -20.0f) : -1.0f;
}
float filterDisplayMapSV1(int32_t mode, float v) noexcept { return mode == 0 ? cutoffHz(v, 115.0f, 20.0f) : -1.0f; }
float filterDisplayMapSV2(int32_t mode, float v) noexcept { return mode == 1 ? cutoffHz(v, 115.0f, 20.0f) : -1.0f; }
float filterDisplayMapSV4(int32_t mode, float v) noexcept { return mode == 0 ? cutoffHz(v, 115.0f, 20.0f) : -1.0f; }
float filterDisplayMapSV6(int32_t mode, float v) noexcept { return mode == 0 ? cutoffHz(v, 115.0f, 20.0f) : -1.0f; }
float filterDisplayMapA(int32_t mode, float v) noexcept { return mode == 1 ? cutoffHz(v, 115.0f, 20.0f) : -1.0f; }
float filterDisplayMapB(int32_t mode, float v) noexcept { return mode == 1 ? cutoffHz(v, 125.0f, 20.0f) : -1.0f; }
float filterDisplayMapLP(int32_t mode, float v) noexcept { return mode == 1 ? cutoffHz(v, 159.817f, -20.0f) : -1.0f; }

float filterStoredMapDJExtRange(int32_t mode, float hz) noexcept { return mode == 0 ? storedCutoff(hz) : -1.0f; }
float filterStoredMapLP(int32_t mode, float hz) noexcept { return mode == 1 ? storedCutoff(hz) : -1.0f; }

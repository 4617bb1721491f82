/*
 * Converts between the normalised values that effect parameters store and the numbers or labels a
 * user sees. The continuous conversions come in pairs that must be changed together, since each
 * stored-value function repeats its partner's constants in inverted form. The stepped bus
 * compressor switches go through busCompStepIndex for their labels and for quantising, while
 * parsing finds the step by its label. Apart from the modulation speed pair, the numeric
 * conversions do not clamp, so an input outside the range gives a result outside it.
 */
#include "engine/parameters/effect_value_conversions.h"

#include "engine/parameters/par_value_formatters.h"
#include "engine/parameters/par_value_mappers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

float fbCompDisplayValue(int32_t kind, float v) noexcept
{
    switch (kind) {
    case 0: return 50.0f * v - 10.0f;
    case 1: return 50.0f * v - 40.0f;
    case 2: return 49.896603f * v + 0.1034f;
    case 3: return 1150.0001f * v + 50.000004f;
    case 4: return 19.0f * v + 1.0f;
    case 5: return 100.0f * v;
    // Needs v above 0: 0.1 gives -20 dB, and 0 gives minus infinity.
    case 9: return 20.0f * std::log10(v);
    default: return -1.0f;
    }
}

float fbCompStoredValue(int32_t kind, float x) noexcept
{
    switch (kind) {
    case 0: return (x + 10.0f) * 0.02f;
    case 1: return (x + 40.0f) * 0.02f;
    // The factor is 1 / 49.896603 and the offset 0.1034 / 49.896603.
    case 2: return x * 0.020041445f - 0.0020722854f;
    case 3: return x * 0.0008695652f - 0.04347826f;
    case 4: return (x - 1.0f) * 0.05263158f;
    case 5: return x * 0.01f;
    case 9: return std::pow(10.0f, x * 0.05f);
    default: return -1.0f;
    }
}

float transientDisplayValue(int32_t kind, float v) noexcept
{
    switch (kind) {
    case 0:
    case 1: return (v - 0.5f) * 200.0f;
    // The two slopes meet at 0 dB for v = 0.5; v = 0 gives -24 dB and v = 1 gives +6 dB.
    case 2: return v >= 0.5f ? (v - 0.5f) * 12.0f : (v - 0.5f) * 48.0f;
    default: return -1.0f;
    }
}

float transientStoredValue(int32_t kind, float x) noexcept
{
    switch (kind) {
    case 0:
    case 1: return x * 0.005f + 0.5f;
    // Splits at 0 dB, the display value of v = 0.5, so each half is undone with its own slope: -24
    // gives 0 and 6 gives 1.
    case 2: return x >= 0.0f ? x * 0.083333336f + 0.5f : x * 0.020833334f + 0.5f;
    default: return -1.0f;
    }
}

float tapeDisplayValue(int32_t kind, float v) noexcept
{
    switch (kind) {
    case 0: return 48.0f * v;
    case 1: return 6.0f * v - 3.0f;
    case 2: return 8000.0f * v + 12000.0f;
    default: return -1.0f;
    }
}

float tapeStoredValue(int32_t kind, float x) noexcept
{
    switch (kind) {
    case 0: return x * 0.020833334f;
    case 1: return (x + 3.0f) * 0.16666667f;
    // 16000 Hz gives 4000 * 0.000125 = 0.5.
    case 2: return (x - 12000.0f) * 0.000125f;
    default: return -1.0f;
    }
}

// ---------------------------------------------------------------------------
// Bus compressor switches

namespace {

using StepLabels = const char* const[6];

constexpr StepLabels kAttackLabels = {"0.1", "0.3", "1", "3", "10", "30"};
constexpr StepLabels kReleaseLabels = {"100", "200", "400", "800", "1600", "Auto"};
constexpr StepLabels kRatioLabels = {"1.5", "2", "3", "4", "5", "10"};

void writeStepLabel(const StepLabels& labels, float v, char* text) noexcept
{
    // The index is within 0..5 for every v, NaN included, so it needs no bounds check here.
    std::snprintf(text, kParTextSize, "%s", labels[busCompStepIndex(v)]);
}

float parseStepLabel(const StepLabels& labels, const char* text) noexcept
{
    if (!text)
        return -1.0f;
    for (int32_t k = 0; k < 6; ++k) {
        // An exact match: "1.0" or "auto" is refused. "400" is label 2 and gives 0.4, which
        // busCompStepIndex turns back into step 2.
        if (std::strcmp(text, labels[k]) == 0)
            return static_cast<float>(k) / 5.0f;
    }
    return -1.0f;
}

} // namespace

int32_t busCompStepIndex(float v) noexcept
{
    // The core decides in double on its 0..5 range: floor(5v + 0.5).
    const double step = std::floor(static_cast<double>(v) * 5.0 + 0.5);
    // Written as a negated comparison so that NaN, which fails every comparison, also lands on
    // step 0.
    if (!(step > 0.0))
        return 0;
    // The upper limit is tested before the cast, because converting a double too large for int32_t
    // is undefined.
    return step >= 5.0 ? 5 : static_cast<int32_t>(step);
}

// For example, 0.5 gives floor(3.0) = 3 and is stored as 0.6.
float busCompStep(float v) noexcept { return static_cast<float>(busCompStepIndex(v)) / 5.0f; }

void busCompAttackLabel(float v, char* text) noexcept { writeStepLabel(kAttackLabels, v, text); }
void busCompReleaseLabel(float v, char* text) noexcept { writeStepLabel(kReleaseLabels, v, text); }
void busCompRatioLabel(float v, char* text) noexcept { writeStepLabel(kRatioLabels, v, text); }

float busCompAttackParse(const char* text) noexcept { return parseStepLabel(kAttackLabels, text); }
float busCompReleaseParse(const char* text) noexcept { return parseStepLabel(kReleaseLabels, text); }
float busCompRatioParse(const char* text) noexcept { return parseStepLabel(kRatioLabels, text); }

// ---------------------------------------------------------------------------
// Modulation effects

float normModSpeedHz(float v) noexcept { return clamp01((std::log(v) + 2.9957323f) * 0.19703758f); }
float physModSpeedHz(float n) noexcept { return std::exp(clamp01(n) * 5.075174f - 2.9957323f); }

void fmtPhase90(float v, char* text) noexcept
{
    // The width pads short numbers with spaces: 0.5 is written as " 45.0".
    std::snprintf(text, kParTextSize, "%5.1f", static_cast<double>(v * 90.0f));
}

float parsePhase90(const char* text) { return parNumber(text) * 0.011111111f; }

#include "engine/filters/filter_special.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Each constant is the nearest float to the double-precision value.
BFilterPhaser::BFilterPhaser()
    : expSeries{float(1.0 / 2.0),   float(1.0 / 6.0),    float(1.0 / 24.0),   float(1.0 / 120.0),
                float(1.0 / 720.0), float(1.0 / 5040.0), float(1.0 / 40320.0)},
      ln2(float(std::numbers::ln2)), twoLn2(float(2.0 * std::numbers::ln2))
{
}

void BFilterVersatile::setSectionMode(int32_t section, float x, bool storeParameter) noexcept
{
    if (section < 0 || section > 2)
        return;
    x = std::clamp(x, 0.0f, 1.0f);
    if (storeParameter)
        modeParameter[section] = x;
    float* weights = modeWeights + 3 * section;
    if (x < 0.5f) {
        weights[0] = (0.5f - x) * 2.0f;
        weights[1] = 2.0f * x;
        weights[2] = 0.0f;
    } else {
        weights[0] = 0.0f;
        weights[1] = (1.0f - x) * 2.0f;
        weights[2] = (x - 0.5f) * 2.0f;
    }
}

void BFilterVersatile::updateOutputNormalisation() noexcept
{
    const float a = stageFrequency[0], b = stageFrequency[1], c = stageFrequency[2];
    const float gA = stageGain[0], gB = stageGain[1], gC = stageGain[2];
    if (a == 0.0f || b == 0.0f)
        return;
    const float dAB = 6.0f * b / a - 5.0f;
    const float dBC = 6.0f * c / b - 5.0f;
    const float dAC = 6.0f * c / a - 5.0f;
    if (dAB == 0.0f || dBC == 0.0f || dAC == 0.0f)
        return;
    const float sum = gA + gB + gC + (gA - 1.0f) * (gB - 1.0f) / dAB + (gC - 1.0f) * (gB - 1.0f) / dBC +
                      (gC - 1.0f) * (gA - 1.0f) / dAC;
    if (sum == 0.0f || !std::isfinite(sum))
        return;
    outputNormalisation = static_cast<float>(3.0 / static_cast<double>(sum));
}

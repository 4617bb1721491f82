#include "sampleimport/support/pitch_ratio.h"

#include <climits>
#include <cmath>

namespace morvex {

float Cents32ToRatio(int32_t v)
{
    if (v == INT32_MIN)
        return 0.0f;
    // e^(ln 2 · v / 1200 / 65536), with the factors applied in this order.
    constexpr float kE = 2.7182819f;
    constexpr float kLn2 = 0.693147181f;
    const float exponent = kLn2 * static_cast<float>(v) * (1.0f / 1200.0f) * (1.0f / 65536.0f);
    return std::pow(kE, exponent);
}

} // namespace morvex

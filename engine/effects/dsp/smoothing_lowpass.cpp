/*
 * Turns an angular frequency into five biquad coefficients using only float arithmetic.
 */
#include "engine/effects/dsp/smoothing_lowpass.h"

namespace QV::DSP {

void SmoothingLowPass::design(float omega) noexcept
{
    // The negated test also catches NaN, which a test for omega <= 0 would let through.
    if (!(omega > 0.0f)) {
        *this = SmoothingLowPass();
        return;
    }
    const float w2 = omega * omega;
    const float s = omega
        * (1.0f
            + w2
                * (-0.166667f
                    + w2 * (0.00833333f + w2 * (-1.98409e-4f + w2 * (2.7526e-6f + w2 * -2.39e-8f)))));
    const float c = 1.0f
        + w2 * (-0.499923f + w2 * (0.0416666f + w2 * (-0.00138884f + w2 * (2.47609e-5f + w2 * -2.605e-7f))));
    const float alpha = 0.91f * s;
    // Scaling by 1 / (1 + alpha) normalises the leading feedback coefficient to 1.
    const float n = 1.0f / (1.0f + alpha);
    a1 = 2.0f * c * n;
    a2 = -(1.0f - alpha) * n;
    b0 = (1.0f - c) * 0.5f * n;
    b1 = (1.0f - c) * n;
    b2 = b0;
}

} // namespace QV::DSP

#include "varave/abcore/kaiser_sinc.h"

#include <cmath>
#include <numbers>

namespace QV::AB {

double besselI0(double x) noexcept
{
    const double ax = std::fabs(x);
    if (ax < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return 1.0
            + t
            * (3.5156229
                + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double t = 3.75 / ax;
    const double series = 0.39894228
        + t
            * (0.01328592
                + t
                    * (0.00225319
                        + t
                            * (-0.00157565
                                + t
                                    * (0.00916281
                                        + t
                                            * (-0.02057706
                                                + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
    return series * std::exp(ax) / std::sqrt(ax);
}

float kaiserSinc(float a, uint32_t length, float beta) noexcept
{
    if (a == 0.0f)
        return 1.0f;
    if (length == 0)
        return 0.0f;
    const double position = 2.0 * double(a) / double(length);
    const double inside = 1.0 - position * position;
    // Outside the window the root has no real value; the window is 0 there.
    if (!(inside > 0.0))
        return 0.0f;
    const double angle = std::numbers::pi * double(a);
    const double sinc = std::sin(angle) / angle;
    return static_cast<float>(sinc * besselI0(double(beta) * std::sqrt(inside)) / besselI0(double(beta)));
}

} // namespace QV::AB

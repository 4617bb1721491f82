#include "engine/model/transfer_polynomials.h"

namespace {

constexpr int32_t kDegrees = 7; // z^0 .. z^-6

template <class T>
void cascade(const T* sections, int32_t order, double* numerator, double* denominator) noexcept
{
    if (order < 0)
        return;
    double n[kDegrees] = {1.0};
    double d[kDegrees] = {1.0};
    const int32_t count = order / 2 < kDegrees / 2 ? order / 2 : kDegrees / 2;
    for (int32_t s = 0; s < count; ++s) {
        const T* c = sections + 5 * s;
        const double b1 = c[0], b2 = c[1], a1 = c[2], a2 = c[3], b0 = c[4];
        // From the highest degree down, so that each step reads the values
        // of the previous section.
        for (int32_t k = kDegrees - 1; k >= 0; --k) {
            const double n1 = k >= 1 ? n[k - 1] : 0.0, n2 = k >= 2 ? n[k - 2] : 0.0;
            const double d1 = k >= 1 ? d[k - 1] : 0.0, d2 = k >= 2 ? d[k - 2] : 0.0;
            n[k] = b0 * n[k] + b1 * n1 + b2 * n2;
            d[k] = d[k] - a1 * d1 - a2 * d2;
        }
    }
    for (int32_t k = 0; k <= order; ++k) {
        numerator[k] = k < kDegrees ? n[k] : 0.0;
        denominator[k] = k < kDegrees ? -d[k] : 0.0;
    }
}

} // namespace

void cascadeToDirectForm(const float* sections, int32_t order, double* numerator, double* denominator) noexcept
{
    cascade(sections, order, numerator, denominator);
}

void cascadeToDirectForm(const double* sections, int32_t order, double* numerator, double* denominator) noexcept
{
    cascade(sections, order, numerator, denominator);
}

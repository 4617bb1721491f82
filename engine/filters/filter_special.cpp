#include "engine/filters/filter_special.h"

#include <numbers>

// Each constant is the nearest float to the double-precision value.
BFilterPhaser::BFilterPhaser()
    : expSeries{float(1.0 / 2.0),   float(1.0 / 6.0),    float(1.0 / 24.0),   float(1.0 / 120.0),
                float(1.0 / 720.0), float(1.0 / 5040.0), float(1.0 / 40320.0)},
      ln2(float(std::numbers::ln2)), twoLn2(float(2.0 * std::numbers::ln2))
{
}

#pragma once
// The frequency ratio of a pitch given in 1/65536 cents, in single
// precision (the exponential's series is ExpSeries, writer/group_filter.h).
//
// Threads: pure function.

#include <cstdint>

namespace morvex {

// 2^(v / (1200 * 65536)); 0 for the most negative value (no pitch).
float Cents32ToRatio(int32_t v);

} // namespace morvex

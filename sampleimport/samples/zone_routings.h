#pragma once
// Routings as the hardware-sampler zone converters build them: a fresh
// CMod with its target, source, amount scale and amount, and the response
// window of a crossfade (full response from `from` to `to`, a rising edge of
// `fadeIn` before it and a falling edge of `fadeOut` after it). The window
// is kept in the routing's breakpoint values and drawn into its six-point
// curve, from which the writer takes the response table.
//
// Threads: pure functions; any thread.

#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/writer/mod_routing.h"

#include <cstdint>

namespace morvex {

// Amount scales: lowest value and number of values.
struct RoutingScale {
    int32_t low;
    int32_t size;
};
inline constexpr RoutingScale kScale63 { -63, 127 };
inline constexpr RoutingScale kScale127 { -127, 255 };
inline constexpr RoutingScale kScale1000 { -1000, 2001 };
inline constexpr RoutingScale kScale1200 { -1200, 2401 };
inline constexpr RoutingScale kScale2400 { -2400, 4801 };
inline constexpr RoutingScale kScale12000 { -12000, 24001 };

inline CMod MakeZoneRouting(int32_t target, int32_t source, RoutingScale scale, int32_t amount)
{
    CMod m;
    m.target = target;
    m.source = source;
    m.amountMin = scale.low;
    m.amountSpan = scale.size;
    m.amount = amount;
    return m;
}

// A second source scaling the routing, on its own scale.
inline void SetRoutingVia(CMod& m, int32_t viaSource, RoutingScale scale, int32_t viaAmount)
{
    m.source2 = viaSource;
    m.amount2Min = scale.low;
    m.amount2Span = scale.size;
    m.amount2 = viaAmount;
}

// The breakpoint values hold from, to, fadeIn and fadeOut in this order.
inline void SetRoutingWindow(CMod& m, int32_t from, int32_t to, int32_t fadeIn, int32_t fadeOut)
{
    m.hasBreakpoints = 1;
    m.breakpoints = { from, to, fadeIn, fadeOut };
    const int32_t levels[CMod::kCurvePoints] = { 0, 0, 127, 127, 0, 0 };
    const int32_t positions[CMod::kCurvePoints] = { 0, ClampInt(from - fadeIn, 0, 127), ClampInt(from, 0, 127),
        ClampInt(to, 0, 127), ClampInt(to + fadeOut, 0, 127), 127 };
    m.SetCurve(levels, positions, nullptr);
}

} // namespace morvex

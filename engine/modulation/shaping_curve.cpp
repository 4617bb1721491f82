/*
 * Evaluates a curve by finding the segment that holds the position, turning the position into a
 * fraction of that segment, and bending the fraction exponentially between the two end values.
 */
#include "engine/modulation/shaping_curve.h"

#include "engine/modulation/lfo_math.h"
#include "engine/render/render_operations.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/mod_target.h"

#include <cmath>

float evaluateCurvedSegmentCurve(const BModCurve& curve, float x, float* cache) noexcept
{
    const int32_t s = findBreakpointSegment(curve, x);
    if (s < 0)
        return 0.0f;
    const BModCurve::Point& p = curve.points[s];
    const BModCurve::Point& q = curve.points[s + 1];
    const float t = (x - p.x) / (q.x - p.x);
    const float start = p.y;
    const float rise = q.y - p.y;
    // A positive curvature starts a rising segment slowly and a falling one
    // fast.
    float k = 16.0f * p.curvature;
    if (!(rise >= 0.0f))
        k = -k;
    const float magnitude = std::fabs(k);
    float e = 0.0f;
    if (cache) {
        if (magnitude != cache[0]) {
            cache[0] = magnitude;
            cache[1] = fastExp(magnitude);
        }
        e = cache[1];
    } else {
        e = fastExp(magnitude);
    }
    // Near zero bend, e - 1 approaches 0 and the quotient loses its precision, so bends within
    // 0.01 take the straight line below.
    if (k > 0.01f)
        return start + rise * (fastExp(k * t) - 1.0f) / (e - 1.0f);
    if (k >= -0.01f)
        return start + rise * t;
    // A negative bend is the positive one mirrored in t, so both signs divide by the same e and
    // share one cached value.
    return start + rise * (1.0f - (fastExp(magnitude * (1.0f - t)) - 1.0f) / (e - 1.0f));
}

const BModCurve* shapingCurve(const BModTarget& target) noexcept
{
    return target.tableMode ? nullptr : target.curve.get();
}

/*
 * Computes zoom steps and scroll offsets in double or 64-bit arithmetic and brings integer results
 * back through saturate(), so that extreme inputs end at a limit instead of overflowing. The step
 * functions change the caller's value in place and leave it alone when they answer false.
 * relativeScroll() and scrollAt() undo one another up to rounding.
 */
#include "app/panels/wave_zoom.h"

#include <algorithm>
#include <cmath>

namespace WaveZoom {

namespace {

int32_t saturate(double value) noexcept
{
    // std::clamp lets NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(value))
        return 0;
    return int32_t(std::clamp(value, -2147483648.0, 2147483647.0));
}

float stepOr(float factor, float fallback) noexcept { return factor > 0.0f ? factor : fallback; }

} // namespace

Fit fit(int64_t frames, int32_t width, int32_t oldZoom, int32_t oldMaximum, bool keep) noexcept
{
    Fit out;
    if (frames <= 0 || width < 1)
        return out;
    out.fitted = true;
    // 1001 frames in 500 pixels give 1500 / 500 = 3, so the last frame still has a pixel.
    out.maximum = saturate(double((frames + width - 1) / width));
    out.maximum = std::max(out.maximum, 1);
    out.framesPerPixel = out.maximum;
    // Zoom 4 under an old maximum of 8 becomes 8 under a new maximum of 16.
    if (keep && oldMaximum > 0)
        out.framesPerPixel = std::max(saturate(double(oldZoom) * double(out.maximum) / double(oldMaximum)), 1);
    return out;
}

bool zoomOut(int32_t& framesPerPixel, int32_t maximum, float factor) noexcept
{
    if (framesPerPixel > maximum)
        return false;
    framesPerPixel = std::clamp(saturate(double(framesPerPixel) * double(stepOr(factor, kHorizontalStep))), 1,
                                std::max(maximum, 1));
    return true;
}

bool zoomIn(int32_t& framesPerPixel, float factor) noexcept
{
    if (framesPerPixel < 2)
        return false;
    framesPerPixel = std::max(saturate(double(framesPerPixel) / double(stepOr(factor, kHorizontalStep))), 1);
    return true;
}

bool verticalOut(float& scale, float factor) noexcept
{
    // Negated so that a NaN scale is refused as well.
    if (!(scale > kMinimumVerticalScale))
        return false;
    scale = std::max(scale / stepOr(factor, kVerticalStep), kMinimumVerticalScale);
    return true;
}

bool verticalIn(float& scale, float factor) noexcept
{
    if (!(scale < kMaximumVerticalScale))
        return false;
    scale *= stepOr(factor, kVerticalStep);
    return true;
}

float relativeScroll(int32_t offset, int32_t content, int32_t view) noexcept
{
    const int64_t extent = int64_t(content) - view;
    if (extent <= 0)
        return 0.0f;
    return float(std::clamp(double(-int64_t(offset)) / double(extent), 0.0, 1.0));
}

int32_t scrollAt(float fraction, int32_t content, int32_t view) noexcept
{
    const int64_t extent = int64_t(content) - view;
    if (extent <= 0 || !(fraction > 0.0f))
        return 0;
    return -saturate(std::round(double(std::min(fraction, 1.0f)) * double(extent)));
}

int32_t centredScroll(int64_t frame, int32_t framesPerPixel, int32_t view) noexcept
{
    // View 800, frame 4000, zoom 4: 400 - 1000 = -600.
    const double x = double(view) / 2.0 - double(frame) / double(std::max(framesPerPixel, 1));
    return x < 1.0 ? saturate(x) : 0;
}

} // namespace WaveZoom

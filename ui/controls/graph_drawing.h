#pragma once
// What the graph displays and their editors share when they turn values
// into pixels: truncations that never overflow or take a value that is not
// a number, a column run cut to the clip, the round handle dot, and the
// shell's cursors.
//
// Threads: GUI thread.

#include "ui/toolkit/resource_ref.h"

#include "varave/gp/region.h"

#include <cmath>
#include <cstdint>

namespace QV::QGL {
class Control;
class Form;
}
namespace QV::UIA {
class Picture;
}

// The integer part of `value`, limited to ±2^62; 0 for a value that is not
// a number.
inline int64_t saturatingTrunc(double value) noexcept
{
    constexpr double kLimit = 4611686018427387904.0;
    if (std::isnan(value))
        return 0;
    if (value >= kLimit)
        return int64_t(kLimit);
    if (value <= -kLimit)
        return -int64_t(kLimit);
    return int64_t(value);
}

// Values that are not numbers, or infinite, count as 0.
inline float finiteOrZero(float value) noexcept { return std::isfinite(value) ? value : 0.0f; }

inline int32_t clampToInt32(int64_t value) noexcept
{
    return int32_t(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

// `length` pixels down from (x, y) in `colour`, the part inside `clip`
// only; true when a pixel was drawn.
bool drawClippedColumn(QV::UIA::Picture& picture, const QV::GP::Rect& clip, int32_t x, int64_t y, int64_t length,
                       uint32_t colour) noexcept;

// The colour with its alpha scaled by `factor` (cut to 0 .. 255).
inline uint32_t colourWithAlpha(uint32_t colour, double factor) noexcept
{
    const double alpha = double(colour >> 24) * factor;
    const uint32_t cut = alpha <= 0.0 ? 0u : alpha >= 255.0 ? 255u : uint32_t(alpha);
    return (colour & 0x00FFFFFFu) | (cut << 24);
}

// A dotted line: one pixel every `step` from (x, y), `length` pixels
// rightwards (`across`) or downwards, those inside `clip` blended in.
void drawDottedLine(QV::UIA::Picture& picture, const QV::GP::Rect& clip, int64_t x, int64_t y, int64_t length,
                    bool across, int32_t step, uint32_t colour) noexcept;

// The round handle dot: a row of 3 pixels at (centreX − 1, topY), three
// rows of 5 from centreX − 2 below it and a row of 3 again.
void drawHandleDot(QV::UIA::Picture& picture, int32_t centreX, int32_t topY, uint32_t colour) noexcept;

// A control's font: acquired from its form on attach, given back on detach,
// and pointed at another id (held until attach without a form); the
// setter answers whether the control must be measured and drawn again.
void attachControlFont(QV::QGL::Form& form, QV::QGL::DETAIL::FontRef& font);
void detachControlFont(QV::QGL::Control& control, QV::QGL::DETAIL::FontRef& font);
bool setControlFont(QV::QGL::Control& control, QV::QGL::DETAIL::FontRef& font, int32_t id);

// Shows the shell's cursor of that kind (app/cursor_kinds.h) over the
// control's form; nothing when it is not attached.
void showProgramCursor(QV::QGL::Control& control, int32_t kind);

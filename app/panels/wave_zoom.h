#pragma once
// The zoom and scroll arithmetic of the editors' scrolled views (the wave
// editor's wave view, the impulse view, the zone map): pure functions on
// the values the views keep, so that every view steps, limits and keeps its
// relative scroll position the same way.
//
// Horizontal zoom counts frames per pixel (at least 1, at most the fitted
// maximum); the vertical scale runs from 1 to 64. A step uses the one-shot
// factor when it is above 0, else the default (2 horizontally, 1.75
// vertically). Scroll offsets are the pane's: 0 or negative.
//
// Threads: any.

#include <cstdint>

namespace WaveZoom {

inline constexpr float kHorizontalStep = 2.0f;
inline constexpr float kVerticalStep = 1.75f;
inline constexpr float kMinimumVerticalScale = 1.0f;
inline constexpr float kMaximumVerticalScale = 64.0f;

struct Fit {
    bool fitted = false;
    int32_t framesPerPixel = 1;
    int32_t maximum = 1;
};

// Frames per pixel that show `frames` in `width` pixels (rounded up), which
// is also the new maximum; with `keep` the old zoom scaled by new maximum /
// old maximum (at least 1). Not fitted for 0 frames or a width below 1.
Fit fit(int64_t frames, int32_t width, int32_t oldZoom, int32_t oldMaximum, bool keep) noexcept;

// Zoom out: while the zoom is not above the maximum it is multiplied by the
// factor and limited to the maximum; true then, also when it stays at the
// maximum. Zoom in: from 2 up divided by the factor (truncated), at least
// 1; false below 2.
bool zoomOut(int32_t& framesPerPixel, int32_t maximum, float factor) noexcept;
bool zoomIn(int32_t& framesPerPixel, float factor) noexcept;
// The vertical scale: out while above 1 (divided, at least 1), in while
// below 64 (multiplied, not limited: one step may end above 64).
bool verticalOut(float& scale, float factor) noexcept;
bool verticalIn(float& scale, float factor) noexcept;

// The scroll position as a fraction of the scrollable extent (content −
// view), 0 when the content fits; and the offset for a fraction.
float relativeScroll(int32_t offset, int32_t content, int32_t view) noexcept;
int32_t scrollAt(float fraction, int32_t content, int32_t view) noexcept;
// The offset that puts frame `frame` at the view's centre: view ÷ 2 −
// frame ÷ zoom when that is below 1, else 0.
int32_t centredScroll(int64_t frame, int32_t framesPerPixel, int32_t view) noexcept;

} // namespace WaveZoom

#pragma once
// The browser's look for lists and scrolled panes, which the program's
// dialog lists share (styleDialogList, app/option_dialogs.h), and the
// browser's scroll glide.
//
// Threads: the GUI thread, like every control.

#include "platform/window/window_styles.h"

#include <cstdint>

namespace QV::QGL {
class Control;
}
namespace QV::QGL::DETAIL {
class ScrollablePane;
class TextPanel;
}

inline constexpr uint32_t kBrowserListColour = 0xFF2F2F2Fu;
inline constexpr int32_t kBrowserScrollbarThickness = 15;
// The skin's bar thumbs of the program's lists (vertical, horizontal).
inline constexpr int32_t kListThumbPicture = 1037;
inline constexpr int32_t kListHorizontalThumbPicture = 1039;

// Gives a list's or a form's scroll pane the browser's look on `colour` (0:
// kBrowserListColour): the pane, the bar tracks and the corner between the
// bars in that colour, the thumbs the skin's pictures 1037 (vertical) and
// 1039 (horizontal), bars 15 pixels thick without arrow buttons; then the
// pane is laid out again.
void styleListControl(QV::QGL::DETAIL::ScrollablePane& pane, uint32_t colour = kBrowserListColour);
// The same for the pane inside a scrollable control, which also loses its
// track insets, spacing, content insets and margins, and then gets a top
// margin of 10.
void styleScrollControl(QV::QGL::DETAIL::ScrollablePane& pane, uint32_t colour = kBrowserListColour);
// The look for the pane of an information field (a text or list control)
// whose own look is `look`: styleListControl on a colour picked by the
// look's background mode (0: 0x00000001, 1: the look's background colour,
// any other: 0xFF2F2F2F), no track insets, margins or content insets, and
// then the look's four text insets as the pane's content insets.
void styleInfoListControl(QV::QGL::DETAIL::ScrollablePane& pane, const QV::QGL::DETAIL::TextPanel& look);
// The same for a control's own pane, with a text edit's look (any other
// control's look has background mode 0 and no insets). A control without
// a pane (the one-line text edit) has nothing to style.
void styleInfoListControl(QV::QGL::Control& control);

// An ease-out glide of a scroll offset from a start to a target over a
// duration: at t milliseconds after the start, with p = 1 - 2^(-10 t / d),
// each coordinate is start + trunc((target - start) * p) while t < d and
// p < 0.99, else the target. Time is the GUI clock's (currentClock).
class ScrollAnimation {
public:
    static constexpr int32_t kDefaultDuration = 500;
    using Point = platform::window::Point;

    explicit ScrollAnimation(int32_t durationMs = kDefaultDuration) noexcept : duration_(durationMs) {}

    void start(Point from, Point to) noexcept;
    void stop() noexcept { active_ = false; }
    bool isActive() const noexcept { return active_; }
    Point target() const noexcept { return target_; }
    Point startOffset() const noexcept { return start_; }
    int32_t duration() const noexcept { return duration_; }
    // The offset for now; the animation stops once it answers the target.
    // The target when not active.
    Point step() noexcept;
    // The offset at `elapsedMs` after the start (the formula alone).
    Point at(int64_t elapsedMs) const noexcept;

private:
    int32_t duration_;
    bool active_ = false;
    int64_t startMicros_ = 0;
    Point start_{};
    Point target_{};
};

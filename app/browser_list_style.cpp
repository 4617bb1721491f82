#include "app/browser_list_style.h"

#include "ui/toolkit/scrollable_pane.h"

#include "varave/gp/clock.h"

#include <cmath>

void styleListControl(QV::QGL::DETAIL::ScrollablePane& pane, uint32_t colour)
{
    using Pane = QV::QGL::DETAIL::ScrollablePane;
    if (colour == 0)
        colour = kBrowserListColour;
    pane.setVerticalThumbMode(Pane::kPartColour);
    pane.setVerticalTrackMode(Pane::kPartColour);
    pane.setHorizontalThumbMode(Pane::kPartColour);
    pane.setHorizontalTrackMode(Pane::kPartColour);
    pane.setScrollbarColours(pane.scrollbarThumbColour(), colour, colour);
    pane.setPaneBackgroundColour(colour);
    pane.setScrollbarThickness(kBrowserScrollbarThickness);
    pane.setScrollbarButtonStyle(0);
    pane.updateScrollRange();
}

void styleScrollControl(QV::QGL::DETAIL::ScrollablePane& pane, uint32_t colour)
{
    pane.setScrollbarTrackInsets(0, 0, 0, 0);
    pane.setSpacing(0);
    pane.setContentInsets(0, 0, 0, 0);
    pane.setMargins(0, 0, 0, 0);
    pane.setMargins(0, 10, 0, 0);
    styleListControl(pane, colour);
}

void ScrollAnimation::start(Point from, Point to) noexcept
{
    start_ = from;
    target_ = to;
    startMicros_ = currentClock().nowMicros();
    active_ = true;
}

ScrollAnimation::Point ScrollAnimation::at(int64_t elapsedMs) const noexcept
{
    const double p = 1.0 - std::exp2(-10.0 * double(elapsedMs) / double(duration_));
    if (elapsedMs >= duration_ || p >= 0.99)
        return target_;
    return {start_.x + int32_t(std::trunc(double(target_.x - start_.x) * p)),
            start_.y + int32_t(std::trunc(double(target_.y - start_.y) * p))};
}

ScrollAnimation::Point ScrollAnimation::step() noexcept
{
    if (!active_)
        return target_;
    const Point now = at((currentClock().nowMicros() - startMicros_) / 1000);
    if (now.x == target_.x && now.y == target_.y)
        active_ = false;
    return now;
}

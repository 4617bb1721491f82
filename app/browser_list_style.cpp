/*
 * Sets the colours, thumbs, bar sizes and insets of scroll panes, and computes the offsets of a
 * scroll glide. The other pane functions all end up in styleListControl: styleScrollControl clears
 * spacing and margins before calling it, while styleInfoListControl picks a colour first and
 * applies the text insets afterwards. ScrollAnimation has no timer of its own: start records the
 * clock, and the caller repeats step, which feeds the elapsed time to at.
 */
#include "app/browser_list_style.h"

#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/text_panel.h"

#include "varave/gp/clock.h"

#include <cmath>

void styleListControl(QV::QGL::DETAIL::ScrollablePane& pane, uint32_t colour)
{
    using Pane = QV::QGL::DETAIL::ScrollablePane;
    if (colour == 0)
        colour = kBrowserListColour;
    // The skin's thumbs over tracks of the list's colour.
    pane.setVerticalThumbMode(Pane::kPartPicture);
    pane.setVerticalThumbPicture(kListThumbPicture);
    pane.setHorizontalThumbMode(Pane::kPartPicture);
    pane.setHorizontalThumbPicture(kListHorizontalThumbPicture);
    pane.setVerticalTrackMode(Pane::kPartColour);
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

void styleInfoListControl(QV::QGL::DETAIL::ScrollablePane& pane, const QV::QGL::DETAIL::TextPanel& look)
{
    using Panel = QV::QGL::DETAIL::TextPanel;
    uint32_t colour = kBrowserListColour;
    // Not plain 0, because styleListControl replaces 0 with kBrowserListColour.
    if (look.backgroundMode() == Panel::kBackgroundNone)
        colour = 0x00000001u;
    else if (look.backgroundMode() == Panel::kBackgroundColour)
        colour = look.backgroundColour();
    styleListControl(pane, colour);
    pane.setScrollbarTrackInsets(0, 0, 0, 0);
    pane.setMargins(0, 0, 0, 0);
    pane.setContentInsets(0, 0, 0, 0);
    // The look stores its insets in another order than the pane takes them, so the middle two
    // swap: {1, 2, 3, 4} is passed as 1, 3, 2, 4.
    const auto& insets = look.item().insets; // left, right, top, bottom
    pane.setContentInsets(insets[0], insets[2], insets[1], insets[3]);
}

void styleInfoListControl(QV::QGL::Control& control)
{
    auto* pane = dynamic_cast<QV::QGL::DETAIL::ScrollablePane*>(&control);
    if (!pane)
        return;
    if (const auto* edit = dynamic_cast<const QV::QGL::TextEditControl*>(&control)) {
        styleInfoListControl(*pane, edit->panel());
        return;
    }
    styleInfoListControl(*pane, QV::QGL::DETAIL::TextPanel());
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
    // With a duration of 500, 100 ms gives p = 1 - 2^-2 = 0.75, so a glide from 0 to 200 stands at
    // 150. The 0.99 limit is passed after about 332 ms, when the rest is jumped.
    const double p = 1.0 - std::exp2(-10.0 * double(elapsedMs) / double(duration_));
    if (elapsedMs >= duration_ || p >= 0.99)
        return target_;
    // Truncation goes towards zero, so neither direction overshoots: from 0 to -3 at p = 0.5 gives
    // -1.
    return {start_.x + int32_t(std::trunc(double(target_.x - start_.x) * p)),
            start_.y + int32_t(std::trunc(double(target_.y - start_.y) * p))};
}

ScrollAnimation::Point ScrollAnimation::step() noexcept
{
    if (!active_)
        return target_;
    const Point now = at((currentClock().nowMicros() - startMicros_) / 1000);
    // A glide whose start equals its target ends at the first step.
    if (now.x == target_.x && now.y == target_.y)
        active_ = false;
    return now;
}

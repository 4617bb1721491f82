#include "app/panels/wave_zoom.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

double partOf(int32_t offset, int32_t extent)
{
    return extent > 0 && offset < 0 ? double(-int64_t(offset)) / double(extent) : 0.0;
}

int32_t offsetOf(double part, int32_t extent)
{
    if (extent <= 0 || !(part > 0.0))
        return 0;
    return -int32_t(std::min<int64_t>(std::llround(part * double(extent)), INT32_MAX));
}

} // namespace

RelativeScroll relativeScroll(const QV::QGL::DETAIL::ScrollablePane& pane)
{
    const QV::QGL::PanePoint offset = pane.scrollOffset();
    const QV::QGL::PanePoint extent = pane.contentSize();
    return {partOf(offset.x, extent.x), partOf(offset.y, extent.y)};
}

bool scrollToRelative(QV::QGL::DETAIL::ScrollablePane& pane, RelativeScroll part)
{
    const QV::QGL::PanePoint extent = pane.contentSize();
    return pane.scrollTo({offsetOf(part.x, extent.x), offsetOf(part.y, extent.y)});
}

bool wheelZoom(PaneZoom& zoom, const QV::UIA::WheelEventData& wheel, bool& changed)
{
    changed = false;
    if ((wheel.modifiers & QV::UIA::KeyCode::ModCtrl) == 0 || wheel.delta == 0)
        return false;
    const bool vertical = (wheel.modifiers & QV::UIA::KeyCode::ModShift) != 0;
    if (wheel.delta > 0)
        changed = vertical ? zoom.zoomInVertically() : zoom.zoomInHorizontally();
    else
        changed = vertical ? zoom.zoomOutVertically() : zoom.zoomOutHorizontally();
    return true;
}

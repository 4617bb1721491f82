#pragma once
// The zoom steps of the editor panels' scrolled views (the sample
// editor's wave view, the convolution panel's impulse view, the mapping
// editor's zone map) and the relative scroll position they keep across a
// zoom or a resize.
//
// PaneZoom is the four zoom operations a scrolled view may offer; each
// answers whether anything changed, so that its caller redraws only then.
// A view that has no such step keeps the default, which refuses.
//
// Threads: GUI thread.

#include "ui/toolkit/scrollable_pane.h"

namespace QV::UIA {
struct WheelEventData;
}

class PaneZoom {
public:
    virtual ~PaneZoom() = default;
    virtual bool zoomOutHorizontally() { return false; }
    virtual bool zoomInHorizontally() { return false; }
    virtual bool zoomOutVertically() { return false; }
    virtual bool zoomInVertically() { return false; }

protected:
    PaneZoom() = default;
    PaneZoom(const PaneZoom&) = default;
    PaneZoom& operator=(const PaneZoom&) = default;
};

// The scroll offset as a part of the content's extent along each axis,
// 0 (the start shown) up to below 1.
struct RelativeScroll {
    double x = 0.0;
    double y = 0.0;
};

RelativeScroll relativeScroll(const QV::QGL::DETAIL::ScrollablePane& pane);
// Scrolls to the same part of the pane's present extent (clamped as any
// scroll); true when the offset changed.
bool scrollToRelative(QV::QGL::DETAIL::ScrollablePane& pane, RelativeScroll part);

// A wheel turned with Ctrl held is a zoom: away from the user zooms in,
// towards the user out, vertically with Shift held. Answers whether the
// wheel was one (it is then taken whatever the step answered); `changed`
// gets the step's answer.
bool wheelZoom(PaneZoom& zoom, const QV::UIA::WheelEventData& wheel, bool& changed);

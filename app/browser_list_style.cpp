#include "app/browser_list_style.h"

#include "ui/toolkit/scrollable_pane.h"

void applyBrowserListStyle(QV::QGL::ScrollablePaneControl& pane, uint32_t colour)
{
    using Pane = QV::QGL::DETAIL::ScrollablePane;
    pane.setVerticalThumbMode(Pane::kPartColour);
    pane.setVerticalTrackMode(Pane::kPartColour);
    pane.setHorizontalThumbMode(Pane::kPartColour);
    pane.setHorizontalTrackMode(Pane::kPartColour);
    pane.setScrollbarColours(pane.scrollbarThumbColour(), colour, colour);
    pane.setPaneBackgroundColour(colour);
}

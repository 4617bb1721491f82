#pragma once
// The database browser's look for lists, which the program's dialog lists
// share (styleDialogList, app/option_dialogs.h).
//
// Threads: the GUI thread, like every control.

#include <cstdint>

namespace QV::QGL {
class ScrollablePaneControl;
}

// Gives a list's scroll pane the browser's look on `colour`: the pane, the
// bar tracks and the corner between the bars in that colour, every bar part
// drawn in plain colour (the program carries no bar pictures), the thumbs
// in the toolkit's colour.
void applyBrowserListStyle(QV::QGL::ScrollablePaneControl& pane, uint32_t colour);

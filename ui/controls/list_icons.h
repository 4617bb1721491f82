#pragma once
// Icons the program's lists draw themselves beside a cell's text (the
// toolkit's lists show icons only in icon columns).
//
// Threads: GUI thread.

#include "varave/gp/region.h"

#include <cstdint>

namespace QV::QGL::DETAIL {
class ListControlDefImpl;
}
namespace QV::UIA {
class Picture;
}

// Draws frame `icon` of the list's icon strip at the cell's left edge plus
// `offset` and answers the part of the cell left for the text (right of the
// frame plus a 2-pixel gap); the cell as it is when the list has no strip
// loaded or the strip no such frame.
QV::GP::Rect paintRowIcon(const QV::QGL::DETAIL::ListControlDefImpl& list, QV::UIA::Picture& picture,
                          const QV::GP::Rect& cell, int32_t icon, int32_t offset);

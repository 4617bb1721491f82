#pragma once
// BusyIndicator: turns a label's animated picture while a view waits (the
// quick-load and browser views' loading states). advance, called on every
// update tick, steps the picture one frame back on every second call.
//
// Threads: GUI thread.

#include <cstdint>

namespace QV::QGL {
class LabelControl;
}

class BusyIndicator {
public:
    // False, and nothing changes, without a label or while it is hidden.
    // Otherwise every second call shows the frame before the current one
    // ((frame + count - 1) mod count, over the frames of the label's
    // loaded picture) and answers true; the other calls answer false.
    bool advance(QV::QGL::LabelControl* label);

private:
    // Set after the calls that only wait.
    bool waited_ = false;
};

#pragma once
// The controller and host-parameter activity the user interface shows: the
// audio thread marks every controller and host parameter that arrives; once
// a tick the form manager takes the marks (clearing them) into the shown
// sets before the forms get the tick, so that a highlight lasts as long as
// its source keeps moving and goes one tick after it stops. Nothing here
// allocates or waits.
//
// Threads: latchEngineActivity and the queries on the GUI thread only.

#include <cstdint>

class BEngine;

void latchEngineActivity(BEngine& engine) noexcept;
// Whether controller `controller` (0 .. 127) or host parameter `number`
// (0 .. 1023) arrived in the tick before the last take; false outside the
// range.
bool engineControllerActive(const BEngine& engine, int32_t controller) noexcept;
bool engineHostParameterActive(const BEngine& engine, int32_t number) noexcept;

#pragma once
// The receiving end of a controller assignment: a MIDI controller or host
// automation value (0 .. 1) driving the engine parameter an assignment
// (automation_object.h) targets.
//
// Threads: the thread that dispatches the controller (the MIDI or
// automation dispatch, under the slot's table lock).

#include "engine/model/engine_interfaces.h"

class BAutomationObject;
class BEngine;

// Takes controller value `x` (0 .. 1) into `assignment`:
// - an on/off parameter (valueKind above 0) stores x, marks the assignment
//   changed when x crosses 0.5 either way and writes on (x > 0.5) or off;
// - any other stores x and its arrival time, and drives the parameter to
//   rangeFrom + (rangeTo - rangeFrom) x; with soft take-over on the first
//   value decides on which side of the current value the controller
//   stands, and nothing is written until it reaches the current value
//   (within 0.001); then the current value follows and the assignment is
//   marked changed.
// The value is written through SetEngineParameter as a control position,
// to the assignment's instrument, group, module and chain, when the
// assignment has an engine. Answers whether a value was written.
bool receiveControllerValue(BAutomationObject& assignment, float x);

// The engine's automation applier that takes controller values through
// receiveControllerValue.
class BControllerAssignmentApplier final : public BAutomationApplier {
public:
    void applyValue(BEngine& engine, BAutomationObject& assignment, float value) override;
};

/*
 * Turns a controller position into an engine parameter write.
 * BControllerAssignmentApplier::applyValue makes sure the assignment knows its engine and hands
 * over to receiveControllerValue, which treats the value as a switch or scales it into the
 * assignment's range. For scaled values with soft take-over, pickedUp can hold back the write; its
 * state lives in the assignment, so it carries over from one value to the next.
 */
#include "controller_assignment.h"

#include "engine/model/automation_object.h"
#include "engine/model/engine.h"
#include "engine/parameters/set_engine_parameter.h"
#include "varave/gp/thread.h"

namespace {

// A soft take-over catches within this distance of the current value.
constexpr float kPickUpWindow = 0.001f;

// Whether the controller at `target` may write yet.
bool pickedUp(BAutomationObject& a, float target) noexcept
{
    // With a current value of 0.5, a first target of 0.8 only records "above". A later 0.6 still
    // waits, and 0.5005 is no longer beyond 0.501, so it catches and is written. Once caught, no
    // case here changes the state again.
    switch (a.pickUpState) {
    case BAutomationObject::kPickUpUnknown:
        a.pickUpState = target > a.currentValue   ? BAutomationObject::kPickUpAbove
                        : target < a.currentValue ? BAutomationObject::kPickUpBelow
                                                  : BAutomationObject::kPickUpCaught;
        break;
    case BAutomationObject::kPickUpAbove:
        if (!(target > a.currentValue + kPickUpWindow))
            a.pickUpState = BAutomationObject::kPickUpCaught;
        break;
    case BAutomationObject::kPickUpBelow:
        if (target >= a.currentValue - kPickUpWindow)
            a.pickUpState = BAutomationObject::kPickUpCaught;
        break;
    default:
        break;
    }
    return a.pickUpState == BAutomationObject::kPickUpCaught;
}

} // namespace

bool receiveControllerValue(BAutomationObject& a, float x)
{
    float written = 0.0f;
    if (a.valueKind > 0) {
        const bool wasOn = a.currentValue > 0.5f;
        const bool on = x > 0.5f;
        a.currentValue = x;
        if (wasOn != on)
            a.changed = 1;
        written = on ? 1.0f : 0.0f;
    } else {
        // Stored before the pick-up test, so a held-back value still updates the last position and
        // its arrival time.
        a.lastControllerValue = x;
        a.lastControllerTime = QV::GP::getPerformanceCounter();
        const float target = (a.rangeTo - a.rangeFrom) * x + a.rangeFrom;
        if (a.softTakeOver && !pickedUp(a, target))
            return false;
        a.currentValue = target;
        a.changed = 1;
        written = target;
    }
    // The assignment's own value has already moved by now; only the parameter write needs an
    // engine.
    if (!a.ownerEngine)
        return false;
    SetEngineParameter(*a.ownerEngine, a.ownerAddress, BParTag(a.parTag), 2, &written, a.objIdx, a.ownerGroup,
                       a.chain, true, false, true);
    return true;
}

void BControllerAssignmentApplier::applyValue(BEngine& engine, BAutomationObject& assignment, float value)
{
    if (!assignment.ownerEngine)
        assignment.ownerEngine = &engine;
    receiveControllerValue(assignment, value);
}

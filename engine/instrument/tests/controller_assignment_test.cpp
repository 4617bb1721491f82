// Controller values reaching a group's volume through an assignment: the
// soft take-over from below and the switch parameters' crossings.
#include "engine/instrument/controller_assignment.h"

#include "engine/model/automation_object.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/parameters/par_descriptor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Drives receiveControllerValue with one assignment bound to the volume of group 0 and reads back
// what arrived there. The fixture creates the program at the assigned address, and each send first
// puts a marker into the volume, so a write and a skipped write can be told apart. The assignment
// carries its pick-up state, current value and changed flag from one send to the next, so the
// order of the sends inside a test matters.
constexpr int32_t kAssignedAddress = 2 * 128 + 1;
constexpr BParTag kGroupVolume = 294;
// Stands in the group's volume where a write must not arrive.
constexpr float kUntouched = 123.0f;

class ControllerAssignment : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(kAssignedAddress);
        ASSERT_NE(program, nullptr);
        // volume() and send() use group 0 without a null check, so the group has to exist before a
        // test body runs.
        ASSERT_TRUE(program->ensureOneGroup());
        assignment.ownerEngine = engine.get();
        assignment.ownerAddress = kAssignedAddress;
        assignment.ownerGroup = 0;
        assignment.parTag = kGroupVolume;
        assignment.adressMode = BAutomationObject::kModeMidiController;
    }
    float volume() const { return program->group(0)->volume; }
    static float physical(float position) { return describedParameter(kGroupVolume)->toPhysical(position); }
    // The group volume after the controller sends `x`; kUntouched when
    // nothing was written.
    float send(float x)
    {
        // The marker is put back before each value; otherwise the result of an earlier send could
        // pass for a write of this one.
        program->group(0)->volume = kUntouched;
        receiveControllerValue(assignment, x);
        return volume();
    }

    BProgram* program = nullptr;
    BAutomationObject assignment;
};

TEST_F(ControllerAssignment, PickUpFromBelowWritesOnceTheValueIsReached)
{
    assignment.softTakeOver = true;
    assignment.currentValue = 0.5f;
    EXPECT_EQ(send(0.1f), kUntouched);
    EXPECT_EQ(assignment.pickUpState, BAutomationObject::kPickUpBelow);
    EXPECT_EQ(send(0.3f), kUntouched);
    EXPECT_EQ(send(0.498f), kUntouched) << "0.002 below is still outside the window";
    // While the controller is still outside the window the assignment keeps its old value and
    // raises no change, so the next value is again compared with 0.5.
    EXPECT_FLOAT_EQ(assignment.currentValue, 0.5f);
    EXPECT_EQ(assignment.changed, 0);
    // 0.4992 lies 0.0008 below 0.5 and catches, while the 0.002 of the line before did not.
    EXPECT_FLOAT_EQ(send(0.4992f), physical(0.4992f));
    EXPECT_EQ(assignment.pickUpState, BAutomationObject::kPickUpCaught);
    EXPECT_EQ(assignment.changed, 1);
    // Caught: every move writes, downwards too.
    EXPECT_FLOAT_EQ(send(0.2f), physical(0.2f));
    EXPECT_FLOAT_EQ(assignment.currentValue, 0.2f);
    EXPECT_FLOAT_EQ(assignment.lastControllerValue, 0.2f);
}

TEST_F(ControllerAssignment, PickUpFromAboveAndTheRangeScaleTheTarget)
{
    assignment.softTakeOver = true;
    assignment.rangeFrom = 0.2f;
    assignment.rangeTo = 0.6f;
    // The range maps x to 0.2 + 0.4 * x, so 1.0 drives to 0.6, 0.5 to 0.4 and 0.25 to 0.3, where
    // the value is caught.
    assignment.currentValue = 0.3f;
    // x = 1 drives to 0.6, above the value: wait until at most 0.301.
    EXPECT_EQ(send(1.0f), kUntouched);
    EXPECT_EQ(assignment.pickUpState, BAutomationObject::kPickUpAbove);
    EXPECT_EQ(send(0.5f), kUntouched);
    EXPECT_FLOAT_EQ(send(0.25f), physical(0.3f));

    // Without soft take-over every value writes at once.
    BAutomationObject direct = assignment;
    direct.softTakeOver = false;
    // The copy was taken in the caught state; back at unknown, the write below can't owe anything
    // to the earlier pick-up.
    direct.pickUpState = BAutomationObject::kPickUpUnknown;
    program->group(0)->volume = kUntouched;
    EXPECT_TRUE(receiveControllerValue(direct, 0.0f));
    EXPECT_FLOAT_EQ(volume(), physical(0.2f));
}

TEST_F(ControllerAssignment, SwitchesFlagEachCrossingAndWriteOnOrOff)
{
    // Kind 2 writes only the two ends: 0.4 gives 0 and 0.6 gives 1. The flag follows a change of
    // side, not the write itself, so 0.7 after 0.6 writes 1 again and leaves it at 0.
    assignment.valueKind = 2;
    EXPECT_FLOAT_EQ(send(0.4f), physical(0.0f));
    EXPECT_EQ(assignment.changed, 0);
    EXPECT_FLOAT_EQ(send(0.6f), physical(1.0f));
    EXPECT_EQ(assignment.changed, 1);
    // The flag stays up until somebody clears it, so the test does that before checking that 0.7
    // raises nothing.
    assignment.changed = 0;
    EXPECT_FLOAT_EQ(send(0.7f), physical(1.0f));
    EXPECT_EQ(assignment.changed, 0);
    EXPECT_FLOAT_EQ(send(0.2f), physical(0.0f));
    EXPECT_EQ(assignment.changed, 1);
}

TEST_F(ControllerAssignment, WithoutAnEngineNothingIsWritten)
{
    assignment.ownerEngine = nullptr;
    EXPECT_FALSE(receiveControllerValue(assignment, 0.7f));
    // The controller's value is recorded even though the call reports false.
    EXPECT_FLOAT_EQ(assignment.currentValue, 0.7f);
}

} // namespace

// Host automation numbers of a slot loaded beside others: moved past the
// other slots' highest number, never down, held at 511, controllers left
// alone; the loader applies it with "unwindAutomationIDs" set.
#include "engine/patchio/host_automation_numbering.h"

#include "engine/memory/heap_mem.h"
#include "engine/settings/preferences.h"
#include "engine/model/automation_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each test builds instruments with `instrument`, runs the numbering functions on them and reads
// the `adress` values back with `numbers`. The unwind preference is a global that outlives the
// engine, so the fixture keeps its value and puts it back.
class HostAutomationNumbering : public enginetest::OneEngineTest {
protected:
    void TearDown() override
    {
        gPreferences.unwindAutomationIDs = savedUnwind;
        OneEngineTest::TearDown();
    }

    // An instrument at slot × 128 with one group; the numbers go to the
    // instrument's own array, `groupNumbers` to its group's, each of kind 2
    // unless listed in `controllers`.
    BProgram* instrument(int32_t slot, const std::vector<int32_t>& own, const std::vector<int32_t>& groupNumbers,
                         const std::vector<int32_t>& controllers = {})
    {
        BProgram* program = engine->rack().createInstrument(slot * 128);
        EXPECT_NE(program, nullptr);
        EXPECT_EQ(program->addGroup(-1, nullptr, true), 0);
        fill(program->automation, own, BAutomationObject::kModeHostParameter);
        fill(program->group(0)->automation, groupNumbers, BAutomationObject::kModeHostParameter);
        // Taken before the array grows, so the controllers land behind the host parameters: own
        // {7, 3} with controller 100 gives start 2 and puts the controller at index 2.
        const int32_t start = program->automation.elementCount();
        EXPECT_EQ(program->automation.setCount(start + int32_t(controllers.size())), kHeapOk);
        for (size_t i = 0; i < controllers.size(); ++i) {
            BAutomationObject* a = program->automation.element(start + int32_t(i));
            a->adressMode = BAutomationObject::kModeMidiController;
            a->adress = uint16_t(controllers[i]);
        }
        return program;
    }
    static void fill(BHeapArray<BAutomationObject>& array, const std::vector<int32_t>& numbers, int32_t mode)
    {
        // A failed ASSERT_EQ returns from `fill` only; the calling test goes on.
        ASSERT_EQ(array.setCount(int32_t(numbers.size())), kHeapOk);
        for (size_t i = 0; i < numbers.size(); ++i) {
            array.element(int32_t(i))->adressMode = mode;
            array.element(int32_t(i))->adress = uint16_t(numbers[i]);
        }
    }
    // Reads every element whatever its kind, so controllers show up in the result too, in array
    // order.
    static std::vector<int32_t> numbers(const BHeapArray<BAutomationObject>& array)
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < array.elementCount(); ++i)
            out.push_back(array.element(i)->adress);
        return out;
    }

    // gtest makes a new fixture object for each test, so this is read before the test body can
    // change the preference.
    bool savedUnwind = gPreferences.unwindAutomationIDs;
};

TEST_F(HostAutomationNumbering, ANewSlotFollowsTheHighestNumberOfTheOthers)
{
    struct Case {
        const char* what;
        std::vector<int32_t> others; // slot 0's numbers; empty: no other instrument
        std::vector<int32_t> own, group;
        // The others' highest number + 1, minus the lowest number of the loaded instrument, its
        // group included; 0 where that is negative or no others exist.
        int32_t shift;
        std::vector<int32_t> ownAfter, groupAfter;
    };
    // "from 4" gives 9 + 1 - 4 = 6, so 4, 6 and the group's 5 become 10, 12 and 11. "already
    // after" gives 2 + 1 - 7 = -4, hence 0. In "held at 511" the shift stays 501; only the moved
    // number is capped, 20 + 501 = 521 becoming 511.
    const Case cases[] = {
        {"from 0", {9, 2}, {0, 1}, {2, 3}, 10, {10, 11}, {12, 13}},
        {"from 4", {9}, {4, 6}, {5}, 6, {10, 12}, {11}},
        {"nothing outside", {}, {3, 5}, {}, 0, {3, 5}, {}},
        {"already after", {2}, {7}, {8}, 0, {7}, {8}},
        {"held at 511", {500}, {0}, {20}, 501, {501}, {511}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Slot 0 must not carry over: the 9 of "from 4" would make "nothing outside" shift by 9 +
        // 1 - 3 = 7 instead of 0.
        engine->rack().reset();
        if (!c.others.empty())
            instrument(0, c.others, {});
        BProgram* loaded = instrument(5, c.own, c.group);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(unwindHostParameters(*engine, 5), c.shift);
        EXPECT_EQ(numbers(loaded->automation), c.ownAfter);
        EXPECT_EQ(numbers(loaded->group(0)->automation), c.groupAfter);
        EXPECT_EQ(loaded->hostParameterShift, c.shift);
    }
}

TEST_F(HostAutomationNumbering, QueriesSkipControllersAndTheOtherSlot)
{
    BProgram* other = instrument(1, {7, 3}, {12}, {100});
    // With controllers only, the queries answer -1, since 0 is itself a valid host number.
    BProgram* loaded = instrument(2, {}, {}, {0, 1});
    EXPECT_EQ(highestHostParameter(*other), 12);
    EXPECT_EQ(lowestHostParameter(*other), 3);
    EXPECT_EQ(highestHostParameter(*loaded), -1);
    EXPECT_EQ(lowestHostParameter(*loaded), -1) << "controllers are not host parameters";
    // The slot passed is the one left out: outside slot 2 the group number 12 of slot 1 is
    // highest, while outside slot 1 there are just controllers.
    EXPECT_EQ(highestHostParameterOutside(*engine, 2), 12);
    EXPECT_EQ(highestHostParameterOutside(*engine, 1), -1);
    EXPECT_EQ(lowestHostParameterInSlot(*engine->rack().slot(2)), -1);

    // Comes after the queries because it changes the numbers in place: 7 and 3 become 12 and 8.
    shiftHostParameters(*other, 5);
    EXPECT_EQ(numbers(other->automation), (std::vector<int32_t>{12, 8, 100})) << "the controller stays";
}

TEST_F(HostAutomationNumbering, TheLoaderUnwindsASlotOnlyWithThePreference)
{
    instrument(0, {0, 1, 2}, {});
    BProgram* loaded = instrument(1, {0}, {1});
    // The run without the preference has to come first: it leaves 0 and 1 as they were, so the
    // second run starts from the same numbers and moves them by 2 + 1 - 0 = 3.
    gPreferences.unwindAutomationIDs = false;
    engine->lockEngine(false);
    // 128 is the address of the first program of slot 1, where `loaded` sits.
    EXPECT_EQ(engine->finishLoad(128, false, -1, false), 0);
    engine->unlockEngine();
    EXPECT_EQ(numbers(loaded->automation), (std::vector<int32_t>{0}));

    gPreferences.unwindAutomationIDs = true;
    engine->lockEngine(false);
    EXPECT_EQ(engine->finishLoad(128, false, -1, false), 0);
    engine->unlockEngine();
    EXPECT_EQ(numbers(loaded->automation), (std::vector<int32_t>{3}));
    EXPECT_EQ(numbers(loaded->group(0)->automation), (std::vector<int32_t>{4}));
}

} // namespace

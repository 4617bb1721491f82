/*
 * Moves the host parameter numbers of one rack slot above those the other slots use. One walk over
 * an instrument's automation and that of its groups serves both the searches and the shift, and a
 * second walk repeats the work for the instruments in a slot's list. unwindHostParameters joins
 * them: it takes the highest number outside, the lowest inside, and applies one shift to the whole
 * slot, so distances between its numbers survive below the upper limit. No lock is taken here.
 */
#include "host_automation_numbering.h"

#include "engine/model/automation_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"

#include <algorithm>

namespace {

// One above the highest usable number, so it can start a search for the minimum and lose to any
// real number.
constexpr int32_t kNoHostNumber = 512;
constexpr int32_t kHighestHostNumber = 511;

// The program is const, but the visitor gets a mutable object because the arrays hand out plain
// pointers; shiftHostParameters relies on this. Null elements and groups are passed over.
template <class F>
void forEachHostAssignment(const BProgram& program, F&& visit)
{
    auto walk = [&](const BHeapArray<BAutomationObject>& array) {
        for (int32_t i = 0; i < array.elementCount(); ++i) {
            BAutomationObject* a = array.element(i);
            if (a != nullptr && a->adressMode == BAutomationObject::kModeHostParameter)
                visit(*a);
        }
    };
    walk(program.automation);
    for (int32_t g = 0; g < program.groupCount(); ++g) {
        if (const BGroup* group = program.group(g))
            walk(group->automation);
    }
}

template <class F>
void forEachProgramOf(const BProgramContainer& slot, F&& visit)
{
    for (const int16_t number : slot.programList) {
        if (BProgram* program = slot.program(number))
            visit(*program);
    }
}

// The lowest number, 512 standing for none.
int32_t lowestOrNone(const BProgram& program) noexcept
{
    int32_t lowest = kNoHostNumber;
    forEachHostAssignment(program, [&](const BAutomationObject& a) {
        if (a.adress < kNoHostNumber)
            lowest = std::min<int32_t>(lowest, a.adress);
    });
    return lowest;
}

} // namespace

int32_t highestHostParameter(const BProgram& program) noexcept
{
    int32_t highest = -1;
    forEachHostAssignment(program, [&](const BAutomationObject& a) { highest = std::max<int32_t>(highest, a.adress); });
    return highest;
}

int32_t lowestHostParameter(const BProgram& program) noexcept
{
    const int32_t lowest = lowestOrNone(program);
    return lowest < kNoHostNumber ? lowest : -1;
}

int32_t highestHostParameterOutside(const BEngine& engine, int32_t slot) noexcept
{
    int32_t highest = -1;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* container = engine.rack().slot(s);
        if (s == slot || container == nullptr || container->kind() == BProgramContainer::kEmpty)
            continue;
        forEachProgramOf(*container,
                         [&](const BProgram& program) { highest = std::max(highest, highestHostParameter(program)); });
    }
    return highest;
}

int32_t lowestHostParameterInSlot(const BProgramContainer& slot) noexcept
{
    int32_t lowest = kNoHostNumber;
    // lowestOrNone is used here because its 512 cannot win the minimum. The -1 of
    // lowestHostParameter would win it and hide the numbers of the other instruments.
    forEachProgramOf(slot, [&](const BProgram& program) { lowest = std::min(lowest, lowestOrNone(program)); });
    return lowest < kNoHostNumber ? lowest : -1;
}

void shiftHostParameters(BProgram& program, int32_t shift) noexcept
{
    // The new shift replaces the recorded one, it is not added to it.
    program.hostParameterShift = shift;
    forEachHostAssignment(program, [&](BAutomationObject& a) {
        // The sum is limited as a 32-bit value before it is narrowed: 500 shifted by 20 is stored
        // as 511.
        const int32_t moved = std::clamp<int32_t>(int32_t(a.adress) + shift, 0, kHighestHostNumber);
        a.adress = uint16_t(moved);
    });
}

void shiftHostParametersInSlot(BProgramContainer& slot, int32_t shift) noexcept
{
    forEachProgramOf(slot, [&](BProgram& program) { shiftHostParameters(program, shift); });
}

int32_t unwindHostParameters(BEngine& engine, int32_t slot) noexcept
{
    BProgramContainer* container = engine.rack().slot(slot);
    if (container == nullptr || container->kind() == BProgramContainer::kEmpty)
        return 0;
    const int32_t outside = highestHostParameterOutside(engine, slot);
    const int32_t lowest = lowestHostParameterInSlot(*container);
    // With 9 the highest outside, a lowest of 4 gives a shift of 6 and lands on 10, while a lowest
    // of 20 gives -10, held at 0. The separate case for a lowest below 1 keeps the -1 for "none"
    // from adding one too many.
    const int32_t shift = std::max(lowest < 1 ? outside + 1 : outside - lowest + 1, 0);
    shiftHostParametersInSlot(*container, shift);
    return shift;
}

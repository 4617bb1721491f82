// Removing instruments, banks, groups, zones and automation assignments.
// Every removal either runs under the engine or slot lock or publishes its
// result to the audio thread through a synchronous engine job, so the audio
// thread never sees a half-removed object.

#include "assignment_lists.h"
#include "engine/memory/heap_mem.h"
#include "engine/memory/pool_mem.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_interfaces.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/services/engine_gui.h"

#include <algorithm>
#include <array>

// ---------------------------------------------------------------------------
// Rack slots

bool BProgramContainer::removeProgram(int32_t number)
{
    BProgram* p = program(number);
    if (!p)
        return false;
    // Just the kSingle kind turns empty here. A slot of another kind keeps its kind even when its
    // last program goes.
    if (kind_ == kSingle)
        kind_ = kEmpty;
    const auto listed = std::find(programList.begin(), programList.end(), int16_t(number));
    if (listed != programList.end())
        programList.erase(listed);
    // The entry is cleared before the object is freed, so programs never holds a pointer to a
    // deleted program.
    programs[number] = nullptr;
    BPoolMem::deleteObject(globalObjectPool(), p);
    return true;
}

// An address packs slot and program number as slot * 128 + number: 300 is slot 2, program 44.
// Nothing changes when that place holds no program.
void BBank::removeInstrument(int32_t address)
{
    // Integer division rounds toward zero, so -5 / 128 would name slot 0; negative addresses are
    // turned into slot -1 instead.
    const int32_t slotIndex = address < 0 ? -1 : address / 128;
    BProgramContainer* container = slot(slotIndex);
    if (!container || !container->program(address % 128))
        return;
    changed = true;
    if (UndoBufferStore* undo = owner_.undoStore())
        undo->discard(address);
    {
        // With engine_ set the guard takes the instrument's slot, otherwise kSlotCount, which is
        // one past the last slot index. The latency update stays inside the guard and after the
        // removal, so it no longer counts the program.
        EngineLockGuard guard(owner_, engine_ ? slotIndex : kSlotCount);
        container->removeProgram(address % 128);
        owner_.updateLargestLatency();
    }
}

// Detaches every listed program of a slot without deleting it. The caller owns the returned
// objects, and numbers[i] is the program number taken[i] had. Both vectors come back empty for a
// missing or empty slot.
std::vector<BProgram*> BBank::takeBank(int32_t slotIndex, std::vector<int16_t>& numbers)
{
    numbers.clear();
    std::vector<BProgram*> taken;
    BProgramContainer* container = slot(slotIndex);
    if (!container || container->kind() == BProgramContainer::kEmpty)
        return taken;
    changed = true;
    // A copy, because programList is cleared below while the numbers are still needed by the
    // caller.
    numbers = container->programList;
    if (UndoBufferStore* undo = owner_.undoStore())
        for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
            undo->discard(slotIndex * 128 + *it);
    // The slot must read as empty before its pointers are cleared. runSync returns after the job
    // has run, so the loop below takes the programs out of a slot already marked kEmpty.
    if (engine_)
        owner_.jobQueue().runSync([container]() noexcept { container->setKind(BProgramContainer::kEmpty); });
    else
        container->setKind(BProgramContainer::kEmpty);
    for (const int16_t number : numbers) {
        taken.push_back(container->programs[number]);
        container->programs[number] = nullptr;
    }
    container->programList.clear();
    owner_.updateLargestLatency();
    return taken;
}

// Deletion comes after takeBank has detached the programs, last listed first. An empty slot gives
// an empty vector and nothing happens.
void BBank::removeBank(int32_t slotIndex)
{
    std::vector<int16_t> numbers;
    const std::vector<BProgram*> taken = takeBank(slotIndex, numbers);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        BPoolMem::deleteObject(globalObjectPool(), *it);
}

// ---------------------------------------------------------------------------
// Groups and zones

bool BProgram::removeGroup(int32_t index)
{
    BGroup* removed = group(index);
    if (!removed)
        return false;
    // Zones go while groupIndex still follows the old numbering. Walking down keeps the indices
    // still to be visited valid, since a removal shifts just the zones behind it.
    for (int32_t z = zoneCount() - 1; z >= 0; --z)
        if (zone(z)->groupIndex == index)
            SER::treeServices().removeZone(*this, z);
    groups->erase(groups->begin() + index);
    BPoolMem::deleteObject(globalObjectPool(), removed);
    // Closes the gap in the numbering: after group 2 is removed, a zone of group 5 belongs to
    // group 4. No zone of the removed group is left by now.
    for (int32_t z = 0; z < zoneCount(); ++z)
        if (zone(z)->groupIndex > index)
            --zone(z)->groupIndex;
    // An assignment names its group by place: those of the later groups
    // would drive, and be removed from, the group now at their old place.
    for (int32_t g = index; g < groupCount(); ++g)
        for (int32_t i = 0; i < group(g)->automation.elementCount(); ++i)
            group(g)->automation.element(i)->ownerGroup = g;
    // Keeps the active index on the same group, or on a valid place. With group 1 removed, active
    // 3 becomes 2. If the active group itself goes, the index stays and names the next group,
    // unless it was the last: 4 of five groups becomes 3. It never drops below 0.
    if (editor.activeGroupIdx > index || (editor.activeGroupIdx == index && index >= groupCount()))
        editor.activeGroupIdx = std::max(0, editor.activeGroupIdx - 1);
    updateGroupMuteStates();
    collectGroupTargetBits();
    return true;
}

// Empties a group but leaves the group itself in place, so no group index changes.
void BEngine::removeGroupZones(int32_t address, int32_t group)
{
    BProgram* p = rack().program(address);
    if (!p || !p->group(group))
        return;
    // The walk stays on an index after a removal: the next zone moved there.
    for (int32_t z = 0; z < p->zoneCount();) {
        if (p->zone(z)->groupIndex == group)
            SER::treeServices().removeZone(*p, z);
        else
            ++z;
    }
}

// ---------------------------------------------------------------------------
// Automation assignments

namespace {

using AssignmentArray = BHeapArray<BAutomationObject>;

// A new array holding the assignments of `from` that `keep` accepts, in
// order, every field copied. False when memory ran out (nothing changes then).
template <class Keep>
bool buildKept(const AssignmentArray& from, AssignmentArray& into, int32_t kept, Keep keep)
{
    // Nothing is allocated for an empty result; the untouched array is then swapped in as the
    // empty list.
    if (kept == 0)
        return true;
    if (into.create(kept) != kHeapOk)
        return false;
    int32_t at = 0;
    // keep is asked a second time here, so it must answer as it did while counting. The bound on
    // at prevents writing past the created elements.
    for (int32_t i = 0; i < from.elementCount() && at < kept; ++i)
        if (keep(*from.element(i), i))
            *into.element(at++) = *from.element(i);
    return true;
}

// Builds the kept array, exchanges it through a synchronous engine job and
// frees the old one afterwards; then rebuilds the slot's maps. False when
// nothing would go (no job is sent then).
template <class Keep>
bool replaceAssignments(BEngine& engine, AssignmentArray& list, int32_t slot, Keep keep)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < list.elementCount(); ++i)
        kept += keep(*list.element(i), i) ? 1 : 0;
    if (kept == list.elementCount())
        return false;
    AssignmentArray fresh;
    // The pool is set before create, so the new storage comes from the same pool as the live
    // list's.
    fresh.setPool(list.pool());
    // When memory runs out the live list stays as it was, and the caller gets the same false as
    // when nothing would go.
    if (!buildKept(list, fresh, kept, keep))
        return false;
    swapInAssignments(engine, list, fresh, slot);
    return true;
}

} // namespace

// Both ends belong to the range: 305 and 311 are slot level, 312 is not.
bool isSlotLevelParameter(int32_t tag) noexcept { return tag >= 305 && tag <= 311; }

// Finds the live list an assignment belongs to, by tag first and then by group. The list stays
// owned by its slot, program or group; null means the address, program or group does not exist.
BHeapArray<BAutomationObject>* assignmentList(BEngine& engine, int32_t address, int32_t group, int32_t tag) noexcept
{
    BProgramContainer* container = address >= 0 ? engine.rack().slot(address / 128) : nullptr;
    if (!container || container->kind() == BProgramContainer::kEmpty)
        return nullptr;
    // Decided before the program lookup, so a slot-level tag needs neither a program at the
    // address nor a valid group.
    if (isSlotLevelParameter(tag))
        return &container->automation;
    BProgram* p = engine.rack().program(address);
    if (!p)
        return nullptr;
    if (group == -1)
        return &p->automation;
    BGroup* g = p->group(group);
    return g ? &g->automation : nullptr;
}

// Afterwards fresh holds the old assignments, which the caller releases. Capturing pointers to the
// caller's arrays works because runSync waits for the job. The maps are rebuilt after the swap so
// that they see the new list.
void swapInAssignments(BEngine& engine, BHeapArray<BAutomationObject>& live, BHeapArray<BAutomationObject>& fresh,
                       int32_t slot)
{
    BHeapArray<BAutomationObject>* a = &live;
    BHeapArray<BAutomationObject>* b = &fresh;
    engine.jobQueue().runSync([a, b]() noexcept { a->swapWith(*b); });
    engine.rebuildAutomationMaps(slot);
}

void refreshAutomationViews(BEngine& engine)
{
    if (BFormManager* manager = engine.formManager())
        manager->refreshViews();
}

void BEngine::removeAutomation(int32_t address, int32_t group, int32_t source, int32_t secondary,
                               int32_t parameterId, int32_t moduleIndex, int32_t subIndex)
{
    constexpr int32_t kFirstBusChain = 3, kLastBusChain = 18;
    // A bus edit made on every bus at once is undone on every bus.
    const BProgram* program = address >= 0 ? rack().program(address) : nullptr;
    // With editAllBuses set, a subIndex of 5 removes the assignment from chains 3 to 18 in turn; a
    // chain without a match is left alone. Outside that range just the given chain is handled.
    if (program && program->editAllBuses && subIndex >= kFirstBusChain && subIndex <= kLastBusChain) {
        for (int32_t chain = kFirstBusChain; chain <= kLastBusChain; ++chain)
            removeAutomationOnChain(address, group, source, secondary, parameterId, moduleIndex, chain);
        return;
    }
    removeAutomationOnChain(address, group, source, secondary, parameterId, moduleIndex, subIndex);
}

// Removes at most one assignment, the first that matches; later duplicates stay.
void BEngine::removeAutomationOnChain(int32_t address, int32_t group, int32_t source, int32_t secondary,
                                      int32_t parameterId, int32_t moduleIndex, int32_t subIndex)
{
    AssignmentArray* list = assignmentList(*this, address, group, parameterId);
    if (!list)
        return;
    int32_t match = -1;
    for (int32_t i = 0; i < list->elementCount() && match < 0; ++i) {
        const BAutomationObject& a = *list->element(i);
        // The low 16 bits are read as signed, so a stored 0xFFFF counts as -1 and matches whatever
        // source was asked for. The chain below is compared in 16 bits too, which lets a stored
        // 0xFFFF equal a subIndex of -1.
        const bool anySource = int16_t(a.adress) < 0;
        if ((anySource || a.adress == source) && a.parTag == parameterId && a.objIdx == moduleIndex
            && int16_t(a.chain) == int16_t(subIndex)
            && (a.adressMode == BAutomationObject::kModeUnknown || a.adressMode == secondary))
            match = i;
    }
    if (match < 0)
        return;
    // Selects by position rather than by fields, so an equal assignment elsewhere in the list
    // survives.
    if (!replaceAssignments(*this, *list, address / 128,
                            [match](const BAutomationObject&, int32_t i) { return i != match; }))
        return;
    // As an added assignment does: a quit now asks before the removal is lost.
    setInstrumentChanged(address, true, true);
    refreshAutomationViews(*this);
}

void BEngine::removeScriptAutomation(int32_t address, int32_t scriptSlot, bool keepValid)
{
    BProgram* p = address >= 0 ? rack().program(address) : nullptr;
    if (!p)
        return;
    // Both first and last belong to the range; kind is handed to scriptControlCount.
    struct Range {
        int32_t first;
        int32_t last;
        int32_t kind;
    };
    // Ranges left at zero cover tag 0 alone, and an assignment on it goes whatever keepValid says.
    std::array<Range, 3> ranges{};
    if (scriptSlot >= 0 && scriptSlot < kScriptSlotCount) {
        const int32_t offset = kScriptControlsPerSlot * scriptSlot;
        const int32_t span = kScriptControlsPerSlot - 1;
        ranges = {Range{kScriptKnobTagBase + offset, kScriptKnobTagBase + offset + span, 1},
                  Range{kScriptSliderTagBase + offset, kScriptSliderTagBase + offset + span, 7},
                  Range{kScriptSwitchTagBase + offset, kScriptSwitchTagBase + offset + span, 10}};
    }
    // Tags outside the three ranges are kept. Inside one, keepValid spares the controls the script
    // still has: with a count of 6, offsets 0 to 5 stay and 6 goes. Without keepValid the whole
    // range goes.
    const auto keep = [&](const BAutomationObject& a, int32_t) {
        for (const Range& r : ranges) {
            if (a.parTag < r.first || a.parTag > r.last)
                continue;
            // A zero range (a slot outside 0 .. 4) has no controls to keep.
            return keepValid && r.last > 0 && a.parTag - r.first < scriptControlCount(address, scriptSlot, r.kind);
        }
        return true;
    };
    if (replaceAssignments(*this, p->automation, address / 128, keep))
        refreshAutomationViews(*this);
}

void BEngine::removeSourceAutomation(int32_t address, int32_t source)
{
    BProgram* p = address >= 0 ? rack().program(address) : nullptr;
    if (!p)
        return;
    // Drops every assignment of the program's own list with this source, not just the first. Those
    // in kModeUnknown stay even when their adress equals it, and the lists of groups and of the
    // slot are not touched.
    replaceAssignments(*this, p->automation, address / 128, [source](const BAutomationObject& a, int32_t) {
        return a.adressMode == BAutomationObject::kModeUnknown || a.adress != source;
    });
}

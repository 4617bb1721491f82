// The automation map's rebuild, the pruning of assignments whose target is
// gone, the application of a parameter's value to its assignments and the
// assignments' refresh from their parameters.
#include "automation_map.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"

#include <algorithm>
#include <cmath>

namespace {

// Parameter tags the pruning and the value routing look at.
constexpr int32_t kSourceModeTagFirst = 2;
constexpr int32_t kSourceModeTagLast = 11;
constexpr int32_t kEffectTagFirst = 14;
constexpr int32_t kEffectTagLast = 239;
constexpr int32_t kChainEffectTagFirst = 242;
constexpr int32_t kChainEffectTagLast = 292;
constexpr int32_t kBusTagFirst = 301;
constexpr int32_t kBusTagLast = 302;
constexpr int32_t kSlotTagFirst = 305;
constexpr int32_t kSlotTagLast = 311;
constexpr int32_t kModulatorTagFirst = 314;
constexpr int32_t kModulatorTagLast = 349;

// Instrument effect chains: 0 the send positions, 1 the insert bus, 3 + b
// bus b.
constexpr int32_t kChainSends = 0;
constexpr int32_t kChainInsertBus = 1;
constexpr int32_t kChainFirstBus = 3;
constexpr int32_t kChainLastBus = kChainFirstBus + BProgram::kBuses - 1;

// Host parameters from here on are never reported to the host.
constexpr uint16_t kReportedHostParameters = 512;

bool within(int32_t value, int32_t first, int32_t last) noexcept { return value >= first && value <= last; }

// Links one assignment into the map; other modes and addresses outside the
// tables belong in no list.
void linkAssignment(BProgramContainer& slot, BAutomationObject& assignment) noexcept
{
    if (assignment.adressMode == BAutomationObject::kModeMidiController) {
        if (assignment.adress < BProgramContainer::kControllers) {
            slot.automationLinked = true;
            slot.midiControllers[assignment.adress].append(assignment);
        }
    } else if (assignment.adressMode == BAutomationObject::kModeHostParameter) {
        if (assignment.adress < BProgramContainer::kHostParameters) {
            slot.automationLinked = true;
            slot.hostParameters[assignment.adress].append(assignment);
        }
    }
}

void linkArray(BProgramContainer& slot, BHeapArray<BAutomationObject>& array) noexcept
{
    for (int32_t i = 0; i < array.elementCount(); ++i)
        linkAssignment(slot, *array.element(i));
}

// Empties every list of the slot's map; the caller holds its tableLock.
void clearLists(BProgramContainer& slot) noexcept
{
    if (!slot.automationLinked)
        return;
    slot.automationLinked = false;
    for (int32_t c = 0; c < BProgramContainer::kControllers; ++c)
        slot.midiControllers[c].clear();
    for (int32_t p = 0; p < BProgramContainer::kHostParameters; ++p)
        slot.hostParameters[p].clear();
}

void rebuildSlotMap(BProgramContainer& slot) noexcept
{
    QV::GP::ScopedCriticalSection section(slot.tableLock);
    clearLists(slot);
    linkArray(slot, slot.automation);
    if (slot.kind() == BProgramContainer::kEmpty)
        return;
    for (int16_t number : slot.programList) {
        BProgram* program = slot.program(number);
        if (!program)
            continue;
        linkArray(slot, program->automation);
        for (int32_t g = 0; g < program->groupCount(); ++g)
            if (BGroup* group = program->group(g))
                linkArray(slot, group->automation);
    }
}

// Removes, in place, every assignment `keep` refuses.
template <class Keep>
void pruneArray(BHeapArray<BAutomationObject>& array, Keep&& keep)
{
    for (int32_t i = 0; i < array.elementCount();) {
        if (keep(*array.element(i)))
            ++i;
        else
            array.remove(i);
    }
}

// Whether the effect block at objIdx of a row of eight exists, has a type and
// a class that has the tag.
template <class Row>
bool effectTargetExists(const BEngine* engine, const Row& row, const BAutomationObject& a) noexcept
{
    if (a.objIdx < 0 || a.objIdx > 7)
        return false;
    const int32_t classId = wantedEffectClassId(row.slot(a.objIdx));
    return classId != kNoClassId && (!engine || engine->tagValidClass(a.parTag, classId));
}

// The normalised value of `value` for an assignment, before clamping.
float normalisedValue(const BAutomationObject& a, float value) noexcept
{
    if (a.valueKind > 0)
        return value;
    const float span = a.rangeTo - a.rangeFrom;
    // A range of one point is a switch at that point.
    if (span == 0.0f)
        return value >= a.rangeFrom ? 1.0f : 0.0f;
    return (value - a.rangeFrom) / span;
}

// The assignments that can map parameter `parTag` of `address`, group
// `group` (negative: the instrument): the rack slot's for the slot's own
// tags, else the program's or its group's; null when there are none.
BHeapArray<BAutomationObject>* assignmentsFor(BEngine& engine, int32_t address, int32_t group, int32_t parTag)
{
    if (within(parTag, kSlotTagFirst, kSlotTagLast)) {
        BProgramContainer* slot = engine.rack().slot(address / BProgramContainer::kPrograms);
        return slot ? &slot->automation : nullptr;
    }
    BProgram* program = engine.rack().program(address);
    if (!program)
        return nullptr;
    if (group < 0)
        return &program->automation;
    BGroup* g = program->group(group);
    return g ? &g->automation : nullptr;
}

// Whether `a` maps parameter `parTag` of module `moduleIndex` (effect chain
// `chain` for the instrument's own assignments).
bool mapsParameter(const BAutomationObject& a, int32_t parTag, int32_t moduleIndex, int32_t chain) noexcept
{
    return a.parTag == parTag && (a.objIdx < 0 || a.objIdx == moduleIndex) && (a.ownerGroup >= 0 || a.chain == chain);
}

// The value `a` drives its parameter from becomes what the parameter of
// `address` holds now, and a soft take-over waits to catch it again.
void takeParameterValue(BEngine& engine, BAutomationObject& a, int32_t address)
{
    const BParValue value =
        GetEngineParameter(engine, address, a.parTag, BParValueRequest::kNormalised, a.objIdx, a.ownerGroup, a.chain);
    a.currentValue = a.valueKind > 0 ? (value.asBool() ? 1.0f : 0.0f) : value.asFloat();
    a.pickUpState = BAutomationObject::kPickUpUnknown;
}

void refreshArray(BEngine& engine, BHeapArray<BAutomationObject>& array, int32_t address)
{
    for (int32_t i = 0; i < array.elementCount(); ++i)
        takeParameterValue(engine, *array.element(i), address);
}

void refreshProgram(BEngine& engine, BProgram& program)
{
    refreshArray(engine, program.automation, program.address);
    for (int32_t g = 0; g < program.groupCount(); ++g)
        if (BGroup* group = program.group(g))
            refreshArray(engine, group->automation, program.address);
}

} // namespace

void BProgramContainer::rebuildAutomationMap() noexcept { rebuildSlotMap(*this); }

void BProgramContainer::clearAutomationMap() noexcept
{
    QV::GP::ScopedCriticalSection section(tableLock);
    clearLists(*this);
}

void BEngine::rebuildAutomationMaps(int32_t slot)
{
    if (slot >= BBank::kSlotCount)
        return;
    const int32_t first = slot < 0 ? 0 : slot;
    const int32_t last = slot < 0 ? BBank::kSlotCount - 1 : slot;
    for (int32_t s = first; s <= last; ++s)
        if (BProgramContainer* container = rack().slot(s))
            rebuildSlotMap(*container);
}

void BEngine::refreshAutomationValues(int32_t address, bool instrumentOnly)
{
    if (address > BBank::kMaxAddress)
        return;
    if (address >= 0 && instrumentOnly) {
        BProgramContainer* slot = rack().slot(address / BProgramContainer::kPrograms);
        BProgram* program = rack().program(address);
        if (!slot || !program)
            return;
        // The controllers write these under the table lock.
        QV::GP::ScopedCriticalSection section(slot->tableLock);
        refreshProgram(*this, *program);
        return;
    }
    const int32_t first = address < 0 ? 0 : address / BProgramContainer::kPrograms;
    const int32_t last = address < 0 ? BBank::kSlotCount - 1 : first;
    for (int32_t s = first; s <= last; ++s) {
        BProgramContainer* slot = rack().slot(s);
        if (!slot)
            continue;
        QV::GP::ScopedCriticalSection section(slot->tableLock);
        refreshArray(*this, slot->automation, s * BProgramContainer::kPrograms);
        if (slot->kind() == BProgramContainer::kEmpty)
            continue;
        for (int16_t number : slot->programList)
            if (BProgram* program = slot->program(number))
                refreshProgram(*this, *program);
    }
}

void BEngine::followEditedParameter(int32_t address, int32_t group, int32_t moduleIndex, int32_t chain, int32_t tag)
{
    if (address < 0 || address > BBank::kMaxAddress || within(tag, kSlotTagFirst, kSlotTagLast))
        return;
    BProgramContainer* slot = rack().slot(address / BProgramContainer::kPrograms);
    BHeapArray<BAutomationObject>* list = assignmentsFor(*this, address, group, tag);
    if (!slot || !list)
        return;
    if (jobQueue().isEngineThread()) {
        if (!slot->tableLock.tryEnter())
            return;
    } else {
        slot->tableLock.enter();
    }
    for (int32_t i = 0; i < list->elementCount(); ++i)
        if (BAutomationObject& a = *list->element(i); mapsParameter(a, tag, moduleIndex, chain))
            takeParameterValue(*this, a, address);
    slot->tableLock.leave();
}

void BGroup::pruneInvalidAutomation()
{
    const BEngine* engine = engine_;
    pruneArray(automation, [this, engine](const BAutomationObject& a) {
        const int32_t tag = a.parTag;
        if (tag == 0)
            return false;
        if (within(tag, kEffectTagFirst, kEffectTagLast))
            return effectTargetExists(engine, insertEffects, a);
        if (within(tag, kModulatorTagFirst, kModulatorTagLast)) {
            if (a.objIdx < 0 || a.objIdx >= kInternalModulators)
                return false;
            const int32_t classId = wantedInternalModClassId(internalModulators.slot(a.objIdx));
            return classId != kNoClassId && (!engine || engine->tagValidClass(tag, classId));
        }
        if (within(tag, kSourceModeTagFirst, kSourceModeTagLast)) {
            // Every source mode has a class here, the sampler's too.
            const int32_t classId = 0x30000 + sourceMode.type * 256 + (sourceMode.dcFilter ? 1 : 0);
            return !engine || engine->tagValidClass(tag, classId);
        }
        return true;
    });
}

void BProgram::pruneInvalidAutomation()
{
    const BEngine* engine = engine_;
    pruneArray(automation, [this, engine](BAutomationObject& a) {
        const int32_t tag = a.parTag;
        if (tag == 0)
            return false;
        if (within(tag, kEffectTagFirst, kEffectTagLast) || within(tag, kChainEffectTagFirst, kChainEffectTagLast)) {
            if (a.chain == kChainSends)
                return effectTargetExists(engine, sendBlocks, a);
            if (a.chain == kChainInsertBus)
                return effectTargetExists(engine, insertBus.effectBlocks, a);
            if (within(a.chain, kChainFirstBus, kChainLastBus))
                return effectTargetExists(engine, buses[a.chain - kChainFirstBus].effectBlocks, a);
            return false;
        }
        if (within(tag, kBusTagFirst, kBusTagLast))
            return within(a.chain, kChainFirstBus, kChainLastBus);
        a.chain = -1;
        return true;
    });
}

void BEngine::applyAutomationValue(float value, int32_t address, int32_t group, int32_t moduleIndex, int32_t chain,
                                   int32_t parTag, int32_t mode, int32_t frameOffset)
{
    if (std::isnan(value) || address < 0 || address > BBank::kMaxAddress)
        return;
    BHeapArray<BAutomationObject>* list = assignmentsFor(*this, address, group, parTag);
    if (!list)
        return;

    bool reported = false;
    for (int32_t i = 0; i < list->elementCount(); ++i) {
        BAutomationObject& a = *list->element(i);
        const bool hostAssigned = a.adressMode == BAutomationObject::kModeHostParameter;
        if (hostAssigned && a.adress >= kReportedHostParameters)
            continue;
        if (!mapsParameter(a, parTag, moduleIndex, chain))
            continue;
        const float v = std::clamp(normalisedValue(a, value), 0.0f, 1.0f);
        if (automationApplier_)
            automationApplier_->applyValue(*this, a, v);
        if (hostAssigned && !reported) {
            a.lastHostValue = v;
            reportParameterChange(a.adress, v, mode, frameOffset);
            reported = true;
        }
    }
}

// Modulation dropped on a group control reaches every edit-selected group:
// a new internal modulator, a further target of a linked modulator, a new
// external source, the points of a target's curve (inserted, removed or
// set by the curve editor), and the lookups that find
// "the same" modulator in another group (by link id or by content) or a
// modulator by name.

#include "engine/edit/modulation_cleanup.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/modulation/module_naming.h"
#include "engine/parameters/slot_occupancy.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Stored as the object index of a target that addresses no slot. assignmentSubIndex turns it into
// -1 and setAssignmentTarget turns a negative slot back into it, so the functions here can test
// for "no slot" with a plain sign check.
constexpr uint8_t kNoObjectIndex = 255;
// The first and last of these bound the sources addExternalSource accepts, 1 to 12. The middle one
// splits that range: sources 1 to 4 also go into the program's source index, 5 is refused, and 6
// to 12 are stored in the block alone.
constexpr int32_t kSourcePitchBend = 1, kSourceMidiController = 4, kSourceRandomBipolar = 12;
constexpr int32_t kUnusedSource = 5;

int32_t assignmentSubIndex(const BModTarget& target) noexcept
{
    return target.objectIndex == kNoObjectIndex ? -1 : target.objectIndex;
}

// Whether group `g` may take an assignment that `s` makes for destination
// `destination` on the module in slot `subIndex`: the effect or modulator
// there must be of the same class in both.
bool assignmentCompatible(const BGroup& s, const BGroup& g, int32_t destination, int32_t subIndex) noexcept
{
    // An assignment without a slot addresses the group itself, so it fits every group.
    if (subIndex < 0)
        return true;
    if (isEffectParameterDestination(destination))
        return wantedEffectClassId(s.insertEffects.slot(subIndex)) == wantedEffectClassId(g.insertEffects.slot(subIndex));
    if (isModulatorParameterDestination(destination))
        return wantedInternalModClassId(s.internalModulators.slot(subIndex))
            == wantedInternalModClassId(g.internalModulators.slot(subIndex));
    // A slot given with a destination of neither family cannot be compared between groups, so the
    // other group is left out.
    return false;
}

// Fills target `index` of a block as a new assignment.
void setAssignmentTarget(BParModBase& block, int32_t index, int32_t destination, int32_t subIndex)
{
    BModTarget& target = block.targets[index];
    // Reset before filling, so that nothing of the row's earlier use stays behind in the fields
    // not set here. The block's target count is the caller's to set.
    target.reset();
    target.destination = destination;
    target.objectIndex = subIndex < 0 ? kNoObjectIndex : uint8_t(subIndex);
    target.intensity = 1.0f;
}

// A text for `original`'s place, from the same pool, holding its text.
void copyAssignmentText(BString& out, const BString& original)
{
    // The pool is set before the text, so that the copy already belongs to the original's pool
    // when publishAssignmentNames swaps the two.
    out.setPool(original.pool());
    out.setText(original.text());
}

// The default names are built aside and then traded in by an engine job, so
// that no reader of the block sees a name half written.
void publishAssignmentNames(BEngine& engine, BParModBase& block, BString& name, BString (&targetNames)[16])
{
    // The job captures the caller's local strings by reference, so it has to have run before this
    // function returns; hence the synchronous run. After the swap the locals hold the old texts,
    // which are released on the calling thread and not inside the job.
    engine.jobQueue().runSync([&block, &name, &targetNames]() noexcept {
        block.name.swap(name);
        for (int32_t t = 0; t < BParModBase::kMaxTargets; ++t)
            block.targetNames[t].swap(targetNames[t]);
    });
}

// Expects type, targets and target count to be set already, since the names are worked out from
// the block.
void nameInternalAssignment(BEngine& engine, BParInternalMod& block)
{
    BString name;
    BString targetNames[16];
    copyAssignmentText(name, block.name);
    // All 16 rows are copied, used or not, because publishAssignmentNames swaps all 16. A row left
    // out here would lose its name in the swap, and so would one that the naming leaves alone.
    for (int32_t t = 0; t < BParModBase::kMaxTargets; ++t)
        copyAssignmentText(targetNames[t], block.targetNames[t]);
    modulatorAutoName(block, name, targetNames);
    publishAssignmentNames(engine, block, name, targetNames);
}

void nameExternalAssignment(BEngine& engine, BParExternalMod& block)
{
    BString name;
    BString targetNames[16];
    copyAssignmentText(name, block.name);
    for (int32_t t = 0; t < BParModBase::kMaxTargets; ++t)
        copyAssignmentText(targetNames[t], block.targetNames[t]);
    // Only the source's own name is built. The target names go through the swap as plain copies
    // and come out with the same text.
    externalSourceAutoName(block, name);
    publishAssignmentNames(engine, block, name, targetNames);
}

void syncAssignedGroup(BEngine& engine, int32_t address, BGroup& group)
{
    // The rebuild is done on the spot when the engine or this instrument's slot is locked, or when
    // no audio runs. Otherwise the modulator objects are changed through engine jobs.
    const bool direct = engine.lockCount() > 0 || engine.rack().slotLockedAt(address) || !engine.audioRunning();
    group.syncModulatorObjects(true, false, false, direct);
}

// The groups an assignment made in `source` visits, in index order: the
// edit-selected ones and always `source` itself (the group on screen), or
// with `thisGroupOnly` `source` alone. With `sourceLast`, `source` comes
// after the others.
std::vector<int32_t> assignmentGroups(const BProgram& program, int32_t source, bool thisGroupOnly, bool sourceLast)
{
    // With groups 0, 2 and 5 selected and source 3, the result is 0, 2, 3, 5, or 0, 2, 5, 3 with
    // sourceLast. The source is skipped in the loop, so a source that is itself selected still
    // appears once.
    std::vector<int32_t> out;
    if (!thisGroupOnly)
        for (int32_t g = 0; g < program.groupCount(); ++g)
            if (g != source && program.group(g)->selectedForEdit)
                out.push_back(g);
    if (sourceLast)
        out.push_back(source);
    else
        out.insert(std::lower_bound(out.begin(), out.end(), source), source);
    return out;
}

// Two missing texts count as equal, but a missing text and an empty one do not, because strcmp is
// reached only when both exist.
bool sameAssignmentName(const BString& stored, const char* name) noexcept
{
    if (!stored.text() || !name)
        return !stored.text() && !name;
    return std::strcmp(stored.text(), name) == 0;
}

// Compares which parameters are driven, row by row and in order; intensities, curves and names
// play no part.
bool sameAssignmentTargets(const BParModBase& searched, const BParModBase& candidate) noexcept
{
    if (searched.targetCount != candidate.targetCount)
        return false;
    // The counts are compared raw above and clamped only here, so that a count outside 0 to 16
    // cannot lead the loop past the rows.
    const int32_t count = std::clamp(searched.targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t t = 0; t < count; ++t) {
        const BModTarget& a = searched.targets[t];
        const BModTarget& b = candidate.targets[t];
        if (a.destination != b.destination)
            return false;
        // The test is one-sided. A searched row without a slot accepts any slot in the candidate,
        // while a searched row on slot 2 needs slot 2 there. Swapping the two arguments can
        // therefore change the answer.
        if (assignmentSubIndex(a) >= 0 && a.objectIndex != b.objectIndex)
            return false;
    }
    return true;
}

} // namespace

// The link id is kept in the block's classId and is shared by the copies one assignment made in
// several groups. Gives the lowest slot in use with that id, or -1.
int32_t BGroup::findInternalByLinkId(int32_t linkId) const noexcept
{
    for (int32_t m = 0; m < kInternalModulators; ++m) {
        const BParInternalMod* block = internalModulators.slot(m);
        if (internalModInUse(block) && block->classId == linkId)
            return m;
    }
    return -1;
}

int32_t BGroup::findExternalByLinkId(int32_t linkId) const noexcept
{
    for (int32_t m = 0; m < kExternalModulators; ++m) {
        const BParExternalMod* block = externalModulators.slot(m);
        if (externalModInUse(block) && block->classId == linkId)
            return m;
    }
    return -1;
}

// A negative slot searches the whole group, any other looks at that slot alone. "Equal" means the
// same wanted class and the same targets by sameAssignmentTargets, with the given block as the
// searched side.
int32_t BGroup::findEqualInternal(const BParInternalMod& block, int32_t slot) const noexcept
{
    const int32_t first = slot < 0 ? 0 : slot;
    // A slot past the end gives an empty range and so -1: with 16 slots, slot 20 makes first 20
    // and last 15, and the loop does not run.
    const int32_t last = slot < 0 ? kInternalModulators - 1 : std::min(slot, kInternalModulators - 1);
    const int32_t wanted = wantedInternalModClassId(&block);
    for (int32_t m = first; m <= last; ++m) {
        const BParInternalMod* candidate = internalModulators.slot(m);
        if (internalModInUse(candidate) && wantedInternalModClassId(candidate) == wanted
            && sameAssignmentTargets(block, *candidate))
            return m;
    }
    return -1;
}

// Works as findEqualInternal does, over the external slots. The slot counts from 0 within the
// external modulators, not in the joint numbering that starts them at 16.
int32_t BGroup::findEqualExternal(const BParExternalMod& block, int32_t slot) const noexcept
{
    const int32_t first = slot < 0 ? 0 : slot;
    const int32_t last = slot < 0 ? kExternalModulators - 1 : std::min(slot, kExternalModulators - 1);
    const int32_t wanted = wantedExternalModClassId(&block);
    for (int32_t m = first; m <= last; ++m) {
        const BParExternalMod* candidate = externalModulators.slot(m);
        if (externalModInUse(candidate) && wantedExternalModClassId(candidate) == wanted
            && sameAssignmentTargets(block, *candidate))
            return m;
    }
    return -1;
}

// Internal and external modulators share one numbering, so an id given out here is free in both
// tables of every group. The result holds only until a block with that id is stored, so callers
// fetch it under the slot lock and use it there.
int32_t BProgram::nextModulationLinkId() const noexcept
{
    // Starting at -1 makes the first id of a program without modulators 0. With ids 0, 3 and 7 in
    // use the next is 8; gaps are not filled.
    int32_t highest = -1;
    for (int32_t g = 0; g < groupCount(); ++g) {
        const BGroup& group = *this->group(g);
        for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
            if (const BParInternalMod* block = group.internalModulators.slot(m); internalModInUse(block))
                highest = std::max(highest, block->classId);
        for (int32_t m = 0; m < BGroup::kExternalModulators; ++m)
            if (const BParExternalMod* block = group.externalModulators.slot(m); externalModInUse(block))
                highest = std::max(highest, block->classId);
    }
    return highest + 1;
}

// Puts a new modulator with one target into the first free slot of each visited group, all under
// one link id. A group that has no free slot or cannot take the target is skipped without an
// error, so 0 means that the arguments were accepted, not that every group got a modulator.
int32_t BEngine::addInternalModulator(int32_t address, int32_t group, int32_t kind, int32_t subKind,
                                      int32_t destination, int32_t subIndex)
{
    BProgram* program = rack().program(address);
    if (!program || !program->group(group) || kind < BParInternalMod::kLFO || kind > BParInternalMod::kGlide
        || destination <= 0 || subIndex >= BGroup::kInternalModulators)
        return -1;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    const BGroup& source = *program->group(group);
    // Fetched once, before the loop. Asked for again inside it, the id would rise with each block
    // stored and the copies would not be linked.
    const int32_t linkId = program->nextModulationLinkId();
    for (int32_t g : assignmentGroups(*program, group, false, false)) {
        BGroup& target = *program->group(g);
        int32_t slot = 0;
        while (slot < BGroup::kInternalModulators && internalModInUse(target.internalModulators.slot(slot)))
            ++slot;
        if (slot == BGroup::kInternalModulators)
            continue;
        // The slot as counted in the source group. For another group it may have to be translated:
        // if the addressed modulator sits in slot 2 of the source and its linked copy in slot 5 of
        // the target, the new target there gets 5.
        int32_t sub = subIndex;
        if (g != group && subIndex >= 0) {
            if (isEffectParameterDestination(destination)) {
                if (!assignmentCompatible(source, target, destination, subIndex))
                    continue;
            } else if (isModulatorParameterDestination(destination)) {
                // The modulator the target lives in may sit in another slot
                // of this group: its linked copy of the same class.
                const BParInternalMod* addressed = source.internalModulators.slot(subIndex);
                // Without a modulator in the addressed slot there is no link id to follow, so the
                // other groups are passed over.
                if (!internalModInUse(addressed))
                    continue;
                sub = -1;
                for (int32_t m = 0; m < BGroup::kInternalModulators && sub < 0; ++m) {
                    const BParInternalMod* copy = target.internalModulators.slot(m);
                    if (internalModInUse(copy) && copy->classId == addressed->classId
                        && wantedInternalModClassId(copy) == wantedInternalModClassId(addressed))
                        sub = m;
                }
                if (sub < 0)
                    continue;
            } else {
                continue;
            }
        }
        // The slot is reset only after every check that can skip the group, so a skipped group is
        // not left with a blank modulator.
        BParInternalMod* block = target.internalModulators.resetSlot(slot);
        if (!block)
            continue;
        // The type comes first among the settings and the names last, since the automatic names
        // depend on the type and the target. The subKind has a meaning for LFOs and envelopes
        // only; for the other kinds it is ignored.
        block->type = kind;
        block->targetCount = 1;
        setAssignmentTarget(*block, 0, destination, sub);
        block->classId = linkId;
        if (kind == BParInternalMod::kLFO)
            block->lfo.waveform = subKind;
        else if (kind == BParInternalMod::kEnvelope)
            block->envelope.type = subKind;
        nameInternalAssignment(*this, *block);
        syncAssignedGroup(*this, address, target);
    }
    // Done once after the loop, when all groups have their new modulators.
    updateTempoSyncMark();
    return 0;
}

// Works in two passes: the first collects the blocks to change and may still refuse, the second
// writes. This way a refusal leaves every group as it was. In other groups the copy is found by
// link id, but subIndex is used unchanged, so the same slot there must hold the same class.
int32_t BEngine::addModulatorTarget(int32_t address, int32_t group, int32_t slot, int32_t destination,
                                    int32_t subIndex, bool thisGroupOnly)
{
    BProgram* program = rack().program(address);
    BGroup* sourceGroup = program ? program->group(group) : nullptr;
    const BParInternalMod* original = sourceGroup ? sourceGroup->internalModulators.slot(slot) : nullptr;
    if (!internalModInUse(original) || destination <= 0 || subIndex >= BGroup::kInternalModulators)
        return -1;
    // The link id the copies are found by, read before any block changes.
    const int32_t linkId = original->classId;
    const BGroup& source = *sourceGroup;

    struct Visit {
        BGroup* group;
        BParInternalMod* block;
    };
    // The source group comes last in this list and is always in it, with the slot the caller named
    // and not one looked up by link id.
    std::vector<Visit> visits;
    for (int32_t g : assignmentGroups(*program, group, thisGroupOnly, true)) {
        BGroup& target = *program->group(g);
        const int32_t m = g == group ? slot : target.findInternalByLinkId(linkId);
        if (m < 0 || (g != group && !assignmentCompatible(source, target, destination, subIndex)))
            continue;
        BParInternalMod* block = target.internalModulators.slot(m);
        // A full copy refuses the whole assignment before any group changed.
        if (block->targetCount >= BParModBase::kMaxTargets)
            return -1;
        visits.push_back({&target, block});
    }

    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    // The changed copies move to a fresh id together. They stay linked to each other but no longer
    // to copies that did not get the new target, such as those in groups not selected, or in all
    // other groups with thisGroupOnly.
    const int32_t newLinkId = program->nextModulationLinkId();
    for (const Visit& visit : visits) {
        BParInternalMod& block = *visit.block;
        // The old count is the index of the first free row. With 3 targets, row 3 is filled, mask
        // bit 8 is set and the count becomes 4. The clamp turns a negative stored count into row
        // 0.
        const int32_t index = std::clamp(block.targetCount, 0, BParModBase::kMaxTargets - 1);
        setAssignmentTarget(block, index, destination, subIndex);
        // Marks the row's name as derived and not given by the user. It is set before the naming
        // below, which works from the block. The cast keeps all 16 bits, row 15 taking the sign
        // bit.
        block.autoNameMask = int16_t(block.autoNameMask | (1 << index));
        block.targetCount = index + 1;
        block.classId = newLinkId;
        nameInternalAssignment(*this, block);
        syncAssignedGroup(*this, address, *visit.group);
    }
    updateTempoSyncMark();
    return 0;
}

// The counterpart of addInternalModulator for external sources: first free slot, one target, one
// link id for all copies, full or unfitting groups skipped. The slot a target addresses is not
// translated; another group takes part only if the same slot there holds the same class.
int32_t BEngine::addExternalSource(int32_t address, int32_t group, int32_t source, int32_t controller,
                                   int32_t destination, int32_t subIndex, bool thisGroupOnly)
{
    BProgram* program = rack().program(address);
    if (!program || !program->group(group) || source < kSourcePitchBend || source > kSourceRandomBipolar
        || source == kUnusedSource || controller < 0 || controller > 127 || destination <= 0
        || subIndex >= BGroup::kInternalModulators)
        return -1;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    const BGroup& sourceGroup = *program->group(group);
    const int32_t linkId = program->nextModulationLinkId();
    for (int32_t g : assignmentGroups(*program, group, thisGroupOnly, false)) {
        BGroup& target = *program->group(g);
        int32_t slot = 0;
        while (slot < BGroup::kExternalModulators && externalModInUse(target.externalModulators.slot(slot)))
            ++slot;
        if (slot == BGroup::kExternalModulators)
            continue;
        if (g != group && !assignmentCompatible(sourceGroup, target, destination, subIndex))
            continue;
        // Reset only once the group is known to take part, as a reset slot would otherwise stay
        // behind unused.
        BParExternalMod* block = target.externalModulators.resetSlot(slot);
        if (!block)
            continue;
        block->sourceType = BParExternalMod::kExternalSource;
        block->targetCount = 1;
        setAssignmentTarget(*block, 0, destination, subIndex);
        block->source = source;
        // Stored for every source, also those that are no controller. The MIDI index below gets
        // the number for controllers only and 0 for the rest, so pitch bend has one key whatever
        // number was passed.
        block->ccNumber = uint8_t(controller);
        block->classId = linkId;
        nameExternalAssignment(*this, *block);
        syncAssignedGroup(*this, address, target);
        // Pitch bend, the aftertouches and the controllers are looked up by
        // the MIDI input; the index refuses a key it holds already.
        if (source <= kSourceMidiController)
            program->addExternalSource(source, source == kSourceMidiController ? controller : 0, g, slot,
                                       &jobQueue());
    }
    updateTempoSyncMark();
    return 0;
}

namespace {

// The active curve of target `target` of modulator `slot` (0 .. 15
// internal, 16 .. 47 external) of a group of the instrument, with its
// target row; null when there is none or the table shapes the target.
struct CurveAt {
    // A default CurveAt, with everything null and a count of 0, is the answer for "not found".
    // Callers test the curve pointer alone, as the lookup fills all fields or none.
    BGroup* group = nullptr;
    BModTarget* row = nullptr;
    BModCurve* curve = nullptr;
    int32_t count = 0;
};

CurveAt findEditedCurve(BEngine& engine, int32_t address, int32_t group, int32_t slot, int32_t target)
{
    BProgram* program = engine.rack().program(address);
    BGroup* g = program ? program->group(group) : nullptr;
    if (!g || slot < 0 || slot >= BGroup::kModulators)
        return {};
    // The group is the caller's to change: only the lookup is const.
    auto* block = const_cast<BParModBase*>(modulatorInUse(g->internalModulators, g->externalModulators, slot));
    // A negative target count makes the bound negative too, so every target is refused and no row
    // is read.
    if (!block || target < 0 || target >= std::min(block->targetCount, BParModBase::kMaxTargets))
        return {};
    BModTarget& row = block->targets[target];
    if (!row.curveActive())
        return {};
    // The count is clamped to the points the curve has room for, so the callers can use it as an
    // array bound. They work with this value and not with the stored one.
    return {g, &row, row.curve.get(), std::clamp<int32_t>(row.curve->count, 0, BModCurve::kMaxPoints)};
}

// The curve's follow-ups once it changed, under the slot lock: the step
// table is rebuilt and the group's modulation picks the new shape up.
void publishCurveEdit(BEngine& engine, int32_t address, const CurveAt& at)
{
    // Both marks are set before the sync, so that it already finds them when it goes through the
    // group.
    at.row->stepTableValid = false;
    at.row->shapingChanged = true;
    syncAssignedGroup(engine, address, *at.group);
}

} // namespace

// Gives the index of the new point, or -1 when the curve is missing or full, or x is not below the
// last point's.
int32_t BEngine::insertCurvePoint(int32_t address, int32_t group, int32_t slot, int32_t target, float x, float y)
{
    const CurveAt at = findEditedCurve(*this, address, group, slot, target);
    if (!at.curve || at.count >= BModCurve::kMaxPoints)
        return -1;
    BModCurve& curve = *at.curve;
    const int32_t count = at.count;
    int32_t index = 0;
    // Finds the first point to the right of x. With points at 0, 0.5 and 1, an x of 0.5 gives
    // index 2, after its equal, and an x of 1 reaches the end and is refused. An x that is not a
    // number compares false everywhere and is refused the same way, as is any x on an empty curve.
    while (index < count && !(curve.points[index].x > x))
        ++index;
    // Points go between existing ones, never after the last.
    if (index == count)
        return -1;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    // Shifts the tail one place up, copying from the back because the two ranges overlap. The
    // check for a full curve above guarantees the extra place. The new point starts with curvature
    // 0.
    std::copy_backward(curve.points + index, curve.points + count, curve.points + count + 1);
    curve.points[index] = BModCurve::Point{x, y, 0.0f};
    curve.count = int8_t(count + 1);
    publishCurveEdit(*this, address, at);
    return index;
}

int32_t BEngine::removeCurvePoint(int32_t address, int32_t group, int32_t slot, int32_t target, int32_t point)
{
    const CurveAt at = findEditedCurve(*this, address, group, slot, target);
    if (!at.curve || point < 0 || point >= at.count)
        return -1;
    BModCurve& curve = *at.curve;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    // Closes the gap by moving the later points one down; the place freed at the end is cleared.
    // Removing point 1 of 4 moves points 2 and 3 to 1 and 2 and clears 3.
    std::copy(curve.points + point + 1, curve.points + at.count, curve.points + point);
    curve.points[at.count - 1] = BModCurve::Point{};
    curve.count = int8_t(at.count - 1);
    publishCurveEdit(*this, address, at);
    return 0;
}

int32_t BEngine::setCurvePoint(int32_t address, int32_t group, int32_t slot, int32_t target, int32_t point,
                               int32_t field, float value)
{
    const CurveAt at = findEditedCurve(*this, address, group, slot, target);
    if (!at.curve || point < 0 || point >= at.count || field < kCurveX || field > kCurveCurvature)
        return -1;
    // The value is stored as given. The search in insertCurvePoint relies on x rising from point
    // to point, so a caller that sets x has to keep it between its neighbours.
    BModCurve::Point& p = at.curve->points[point];
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    (field == kCurveX ? p.x : field == kCurveY ? p.y : p.curvature) = value;
    publishCurveEdit(*this, address, at);
    return 0;
}

// The slot decides what is searched and what the result means. With -1 it is the modulators'
// names, and the result is a joint slot; with an internal slot it is that modulator's target
// names, and the result is a target index.
int32_t BEngine::findModulatorByName(int32_t address, int32_t group, int32_t slot, const char* name) const noexcept
{
    const BProgram* program = rack().program(address);
    const BGroup* g = program ? program->group(group) : nullptr;
    if (!g)
        return -1;
    if (slot == -1) {
        for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
            if (const BParInternalMod* block = g->internalModulators.slot(m);
                internalModInUse(block) && sameAssignmentName(block->name, name))
                return m;
        // Internal modulators are searched first, so they win when a name occurs twice. External
        // slot 3 is returned as 19, the numbering moduleNameField takes.
        for (int32_t m = 0; m < BGroup::kExternalModulators; ++m)
            if (const BParExternalMod* block = g->externalModulators.slot(m);
                externalModInUse(block) && sameAssignmentName(block->name, name))
                return BGroup::kInternalModulators + m;
        return -1;
    }
    if (slot < 0 || slot >= BGroup::kInternalModulators)
        return -1;
    const BParInternalMod* block = g->internalModulators.slot(slot);
    if (!internalModInUse(block))
        return -1;
    const int32_t count = std::clamp(block->targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t t = 0; t < count; ++t)
        if (sameAssignmentName(block->targetNames[t], name))
            return t;
    return -1;
}

// Gives the string inside the block itself, for moduleName to read and setModuleName to write. A
// negative target means the modulator's own name, otherwise a target in use is needed.
BString* BEngine::moduleNameField(int32_t address, int32_t group, int32_t slot, int32_t target) const noexcept
{
    const BProgram* program = rack().program(address);
    BGroup* g = program ? const_cast<BProgram*>(program)->group(group) : nullptr;
    if (!g || slot < 0)
        return nullptr;
    if (slot < BGroup::kInternalModulators) {
        BParInternalMod* block = g->internalModulators.slot(slot);
        if (!internalModInUse(block))
            return nullptr;
        if (target < 0)
            return &block->name;
        return target < std::clamp(block->targetCount, 0, BParModBase::kMaxTargets) ? &block->targetNames[target]
                                                                                     : nullptr;
    }
    if (slot >= BGroup::kInternalModulators + BGroup::kExternalModulators)
        return nullptr;
    // For external sources the target is ignored: every value leads to the source's own name.
    BParExternalMod* block = g->externalModulators.slot(slot - BGroup::kInternalModulators);
    return externalModInUse(block) ? &block->name : nullptr;
}

// Null stands both for a module that is not there and for a name that holds no text.
const char* BEngine::moduleName(int32_t address, int32_t group, int32_t slot, int32_t target) const noexcept
{
    const BString* name = moduleNameField(address, group, slot, target);
    return name ? name->text() : nullptr;
}

bool BEngine::setModuleName(int32_t address, int32_t group, int32_t slot, int32_t target, const char* name)
{
    BString* field = moduleNameField(address, group, slot, target);
    if (!field)
        return false;
    *field = name ? name : "";
    // A name the user gave is no longer derived from the destination.
    BProgram* program = rack().program(address);
    // No null checks are needed from here on: moduleNameField found the field, so program, group
    // and slot exist. Clearing the mark concerns the renamed item only: with mask bits 0, 1 and 2
    // set, renaming target 1 leaves bits 0 and 2.
    BGroup* g = program->group(group);
    if (slot < BGroup::kInternalModulators) {
        BParInternalMod* block = g->internalModulators.slot(slot);
        if (target < 0)
            block->autoName = false;
        else
            block->autoNameMask = int16_t(block->autoNameMask & ~(1 << target));
    } else {
        g->externalModulators.slot(slot - BGroup::kInternalModulators)->autoName = false;
    }
    return true;
}

/*
 * Converts groups and instruments read from older patches to the parameter values and layout the
 * engine model uses. convertTextFormGroup works within one group, convertTextFormInstrument across
 * the groups of an instrument, and assignModulatorLinkIds, which neither of them calls, ties alike
 * modulators of different groups together. The Lo-Fi scaling is guarded by a flag on the group or
 * program. The sign and intensity conversions have no such flag and would change the values again
 * if run twice on the same data.
 */
#include "loaded_group_conversions.h"

#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>

namespace {

constexpr float kOldEffectRate = 16000.0f;
// Counted from 0, so this is the eighth position of the chain.
constexpr int32_t kSendLevelsPosition = 7;

// The slot a target names, as the signed byte it is stored as (-1: none).
int32_t targetSlot(const BModTarget& target) noexcept { return int8_t(target.objectIndex); }

// Callers dereference the slot's block only after this answered true, so internalModInUse has to
// answer false for a null block.
bool internalActive(const BGroup& group, int32_t slot) noexcept
{
    return internalModInUse(group.internalModulators.slot(slot));
}

bool externalActive(const BGroup& group, int32_t slot) noexcept
{
    return externalModInUse(group.externalModulators.slot(slot));
}

// The targets of one block of either side, as far as its count goes.
template <class F>
void forEachTarget(BParModBase& block, F&& visit)
{
    // The count is limited to the array, so a negative or oversized one cannot lead the loop
    // outside it.
    const int32_t count = std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t t = 0; t < count; ++t)
        visit(block.targets[t]);
}

// True when a modulator in use, internal or external, has a target with a destination from 97 to
// 121, both included.
bool modulatesSendLevels(BGroup& group) noexcept
{
    bool found = false;
    auto check = [&](BParModBase& block) {
        forEachTarget(block, [&](const BModTarget& t) { found = found || (t.destination >= 97 && t.destination <= 121); });
    };
    for (int32_t i = 0; i < BGroup::kInternalModulators; ++i)
        if (internalActive(group, i))
            check(*group.internalModulators.slot(i));
    for (int32_t i = 0; i < BGroup::kExternalModulators; ++i)
        if (externalActive(group, i))
            check(*group.externalModulators.slot(i));
    return found;
}

// Position 8 of an insert chain becomes a Send Levels effect with `levels`.
bool placeSendLevels(BEffectSlotArray& chain, const BParFXSendLevels& levels) noexcept
{
    BParFX* block = chain.slot(kSendLevelsPosition);
    if (block == nullptr)
        block = chain.resetSlot(kSendLevelsPosition);
    else if (block->type == BParFX::kNone)
        block->reset();
    // resetSlot can come back without a block; the caller then learns that the effect was not
    // placed.
    if (block == nullptr)
        return false;
    block->type = BParFX::kSendLevels;
    block->sendLevels = levels;
    return true;
}

// The targets of two blocks agree: equal counts, tags, and slots (the slot
// is not compared where the first block's names none).
bool targetsAlike(const BParModBase& a, const BParModBase& b) noexcept
{
    if (a.targetCount != b.targetCount)
        return false;
    const int32_t count = std::clamp(a.targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t t = 0; t < count; ++t) {
        if (a.targets[t].destination != b.targets[t].destination)
            return false;
        // The comparison is one-sided: a slot of -1 in `a` agrees with slot 3 in `b`, but 3 in `a`
        // does not agree with -1 in `b`. The order of the arguments therefore matters.
        if (targetSlot(a.targets[t]) >= 0 && targetSlot(a.targets[t]) != targetSlot(b.targets[t]))
            return false;
    }
    return true;
}

// Either pointer may be null, since the in-use tests come before the blocks are dereferenced.
// Passing the same block twice amounts to asking whether it is in use.
bool internalAlike(const BParInternalMod* a, const BParInternalMod* b) noexcept
{
    return internalModInUse(a) && internalModInUse(b) && wantedInternalModClassId(a) == wantedInternalModClassId(b) &&
           targetsAlike(*a, *b);
}

bool externalAlike(const BParExternalMod* a, const BParExternalMod* b) noexcept
{
    return externalModInUse(a) && externalModInUse(b) && wantedExternalModClassId(a) == wantedExternalModClassId(b) &&
           targetsAlike(*a, *b);
}

} // namespace

void scaleGroupLoFiRates(BGroup& group, float sampleRate) noexcept
{
    // Without a sample rate the flag stays unset, so a later call with a valid rate can still
    // convert.
    if (sampleRate <= 0.0f || group.loFiRatesConverted)
        return;
    for (int32_t i = 0; i < BGroup::kInsertEffects; ++i) {
        BParFX* block = group.insertEffects.slot(i);
        // At 48000 the factor is one third, so 0.6 becomes 0.2. A value of exactly 1 is left alone
        // here, an exception scaleInstrumentLoFiRates does not make.
        if (block != nullptr && block->type == BParFX::kLoFi && block->lofi.downSample != 1.0f)
            block->lofi.downSample *= kOldEffectRate / sampleRate;
    }
    group.loFiRatesConverted = true;
}

void scaleInstrumentLoFiRates(BProgram& program, float sampleRate) noexcept
{
    if (sampleRate <= 0.0f || program.loFiRatesConverted)
        return;
    for (int32_t i = 0; i < BInsertBus::kEffectPositions; ++i) {
        BParFX* block = program.insertBus.effectBlocks.slot(i);
        if (block != nullptr && block->type == BParFX::kLoFi)
            block->lofi.downSample *= kOldEffectRate / sampleRate;
    }
    program.loFiRatesConverted = true;
}

// Computes the new intensity without storing it. Destination 80 is halved outright; 52 and 86 to
// 88 are scaled by what the present setting of the targeted insert effect leaves up to 1. With a
// drive of 0.25, an intensity of 0.8 becomes 0.6.
float convertedIntensity(const BGroup& group, const BModTarget& target, float sampleRate) noexcept
{
    const float intensity = target.intensity;
    if (target.destination == 80)
        return intensity * 0.5f;
    int32_t wanted = BParFX::kNone;
    switch (target.destination) {
    case 52:
        wanted = BParFX::kDistortion;
        break;
    case 86:
    case 87:
    case 88:
        wanted = BParFX::kLoFi;
        break;
    default:
        return intensity;
    }
    const BParFX* block = group.insertEffects.slot(targetSlot(target));
    // A target whose slot is empty or holds another type of effect keeps its intensity.
    if (block == nullptr || block->type != wanted)
        return intensity;
    switch (target.destination) {
    case 52:
        return intensity * (1.0f - block->distortion.drive);
    case 86:
        return intensity * (1.0f - block->lofi.bits);
    case 87:
        // Uses the downSample the block holds at this moment, so scaling the Lo-Fi rates before or
        // after this call gives different results. At 48000 with a downSample of 0.4, an intensity
        // of 0.9 becomes 0.9 / 3 * 0.6 = 0.18. The rate test avoids a division by zero.
        return sampleRate > 0.0f ? intensity * (kOldEffectRate / sampleRate) * (1.0f - block->lofi.downSample)
                                 : intensity;
    // Only destination 88 gets here, because the first switch returned for all the others.
    default:
        return intensity * (1.0f - block->lofi.noiseLevel);
    }
}

void convertGroupIntensities(BGroup& group, float sampleRate) noexcept
{
    for (int32_t i = 0; i < BGroup::kExternalModulators; ++i) {
        BParExternalMod* block = group.externalModulators.slot(i);
        // External modulators convert their first target only, and below block version 144;
        // internal ones convert every target, but below version 96. The in-use test has to come
        // first, as the block may be null.
        if (externalActive(group, i) && block->blockVersion < 144 && block->targetCount > 0)
            block->targets[0].intensity = convertedIntensity(group, block->targets[0], sampleRate);
    }
    for (int32_t i = 0; i < BGroup::kInternalModulators; ++i) {
        BParInternalMod* block = group.internalModulators.slot(i);
        if (internalActive(group, i) && block->blockVersion < 96)
            forEachTarget(*block, [&](BModTarget& t) { t.intensity = convertedIntensity(group, t, sampleRate); });
    }
}

// Looks for step modulators below block version 112 that drive destination 6, and negates the
// intensity of every destination 18 target in the group's other modulators that names their slot.
// If the step modulator sits in slot 2, such a target naming slot 2 goes from 0.5 to -0.5. False
// means at least one step modulator was left out because it has several targets.
bool convertGroupSigns(BGroup& group) noexcept
{
    bool allSingle = true;
    for (int32_t i = 0; i < BGroup::kInternalModulators; ++i) {
        BParInternalMod* block = group.internalModulators.slot(i);
        if (!internalActive(group, i) || block->type != BParInternalMod::kStepModulator || block->blockVersion >= 112)
            continue;
        bool pitch = false;
        forEachTarget(*block, [&](const BModTarget& t) { pitch = pitch || t.destination == 6; });
        if (!pitch)
            continue;
        // A target with destination 6 was found, so a count other than 1 means there are more.
        if (block->targetCount != 1) {
            allSingle = false;
            continue;
        }
        auto negate = [&](BParModBase& other) {
            forEachTarget(other, [&](BModTarget& t) {
                if (t.destination == 18 && targetSlot(t) == i)
                    t.intensity = -t.intensity;
            });
        };
        for (int32_t j = 0; j < BGroup::kInternalModulators; ++j)
            if (j != i && internalActive(group, j))
                negate(*group.internalModulators.slot(j));
        for (int32_t j = 0; j < BGroup::kExternalModulators; ++j)
            if (externalActive(group, j))
                negate(*group.externalModulators.slot(j));
    }
    return allSingle;
}

bool mergeExtraTargets(BGroup& group)
{
    bool merged = false;
    for (int32_t i = 0; i < BGroup::kInternalModulators; ++i) {
        BParInternalMod* extra = group.internalModulators.slot(i);
        if (!internalActive(group, i) || extra->type != BParInternalMod::kXSync)
            continue;
        const int32_t to = extra->xSyncModIdx;
        // A modulator that names itself is treated as having no destination; otherwise its target
        // would be copied into the block that is released below.
        BParInternalMod* destination = to != i ? group.internalModulators.slot(to) : nullptr;
        // A destination that does not exist or has no room keeps the extra
        // modulator as it is rather than losing its target.
        if (destination == nullptr || destination->targetCount < 0 ||
            destination->targetCount >= BParModBase::kMaxTargets)
            continue;
        const BModTarget& from = extra->targets[0];
        // The count is also the index of the first free target, which the test above has shown to
        // lie inside the array.
        BModTarget& into = destination->targets[destination->targetCount];
        into.destination = from.destination;
        into.objectIndex = from.objectIndex;
        into.flags = from.flags;
        into.smoothing = from.smoothing;
        into.intensity = from.intensity;
        into.slotIndex = from.slotIndex;
        into.tableMode = from.tableMode;
        into.formulaRequest = from.formulaRequest;
        ++destination->targetCount;
        // Released only after the copy, because `from` refers into this block.
        group.internalModulators.releaseSlot(i);
        merged = true;
    }
    // Read groups are not rendered yet (a staged rack, or under the
    // loader's lock): their objects are rebuilt directly.
    if (merged)
        group.syncModulatorObjects(true, true, false, true);
    return merged;
}

// Turns the send levels stored in the groups into Send Levels effects. If all groups have equal
// levels and none modulates them, one effect on the instrument's insert bus serves them all;
// otherwise each group gets its own in its insert chain. One modulating group is enough for the
// second form, even with equal levels. Without groups there is nothing to place, and the answer is
// true.
bool gatherSendLevels(BProgram& program)
{
    const int32_t groups = program.groupCount();
    if (groups <= 0)
        return true;
    BGroup* first = program.group(0);
    bool agree = true;
    for (int32_t g = 0; g < groups && agree; ++g) {
        BGroup* group = program.group(g);
        agree = !modulatesSendLevels(*group) && equalParameterSets(group->sendLevels, first->sendLevels);
    }
    if (agree)
        return placeSendLevels(program.insertBus.effectBlocks, first->sendLevels);
    bool placed = true;
    for (int32_t g = 0; g < groups; ++g) {
        BGroup* group = program.group(g);
        // The call stands left of the && so that it runs for every group, even after one has
        // failed.
        placed = placeSendLevels(group->insertEffects, group->sendLevels) && placed;
    }
    return placed;
}

// Gives every modulator in use that has a negative classId a number, shared with at most one alike
// modulator in each other group. Existing numbers are kept.
void assignModulatorLinkIds(BProgram& program) noexcept
{
    const int32_t groups = program.groupCount();
    if (groups <= 0)
        return;
    int32_t highest = -1;
    for (int32_t g = 0; g < groups; ++g) {
        const BGroup& group = *program.group(g);
        for (int32_t i = 0; i < BGroup::kInternalModulators; ++i)
            if (internalActive(group, i))
                highest = std::max(highest, group.internalModulators.slot(i)->classId);
        for (int32_t i = 0; i < BGroup::kExternalModulators; ++i)
            if (externalActive(group, i))
                highest = std::max(highest, group.externalModulators.slot(i)->classId);
    }
    // Numbering continues above the highest number in use: with -1, 0 and 4 present, the next is
    // 5. Internal and external modulators draw on the same counter, so a number never spans both
    // sides.
    int32_t next = highest + 1;

    // Links slot `s` of group `g` on one side (the block of a slot, whether
    // two are alike, the slots of that side) and the first alike modulator
    // of that side not linked yet in every other group: one linked already
    // belongs to another set.
    auto link = [&](int32_t g, int32_t s, auto blockOf, auto alike, int32_t slots) {
        auto* block = blockOf(*program.group(g), s);
        // Comparing the block with itself is the in-use test of its side.
        if (block == nullptr || block->classId >= 0 || !alike(block, block))
            return;
        block->classId = next;
        for (int32_t h = 0; h < groups; ++h) {
            if (h == g)
                continue;
            for (int32_t t = 0; t < slots; ++t) {
                auto* other = blockOf(*program.group(h), t);
                if (other != nullptr && other->classId < 0 && alike(block, other)) {
                    other->classId = next;
                    // Stops at the first match, so two alike modulators in one group pair up in
                    // order with two in another: the first two share one number, the second two
                    // the next.
                    break;
                }
            }
        }
        // Advances even when no partner was found, so an unmatched modulator keeps a number of its
        // own.
        ++next;
    };
    auto internalOf = [](BGroup& group, int32_t s) { return group.internalModulators.slot(s); };
    auto externalOf = [](BGroup& group, int32_t s) { return group.externalModulators.slot(s); };
    for (int32_t g = 0; g < groups; ++g) {
        for (int32_t s = 0; s < BGroup::kInternalModulators; ++s)
            link(g, s, internalOf, internalAlike, BGroup::kInternalModulators);
        for (int32_t s = 0; s < BGroup::kExternalModulators; ++s)
            link(g, s, externalOf, externalAlike, BGroup::kExternalModulators);
    }
}

// The signs come before the merge, because a merge can give a step modulator a second target, and
// convertGroupSigns would then pass it over.
void convertTextFormGroup(BGroup& group, float sampleRate)
{
    scaleGroupLoFiRates(group, sampleRate);
    convertGroupSigns(group);
    mergeExtraTargets(group);
}

// The intensities come before the send levels, because gatherSendLevels may put its effect at
// position 8 of a group's chain, where convertedIntensity could still need the effect a target
// names.
void convertTextFormInstrument(BProgram& program, float sampleRate)
{
    scaleInstrumentLoFiRates(program, sampleRate);
    for (int32_t g = 0; g < program.groupCount(); ++g)
        convertGroupIntensities(*program.group(g), sampleRate);
    gatherSendLevels(program);
}

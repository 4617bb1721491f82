// After an instrument was read, the modulation targets and automation
// assignments on effect parameters are tied to the slot that now holds an
// effect of the matching type, targets whose modulator or effect is gone
// are dropped, and modulators left without a target are deleted. The
// render orders modulators that modulate others by the path counts.
//
// Only parameter blocks change here; the running objects follow through
// the group's synchronisation, which the after-read step starts for every
// group it changed.

#include "engine/edit/modulation_cleanup.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// Bounds the insert slots searched for an effect and the slot numbers a target may name; a target
// naming slot 8 or above counts as having no effect.
constexpr int32_t kLinkChainSlots = 8;
// Index byte of a target that names no object. targetStillAddressed turns it into -1, which fails
// both range checks there, so a modulator or effect parameter carrying it is dropped.
constexpr uint8_t kNoSubIndex = 255;

// A range of ids (modulation destinations or parameter tags) and the effect
// type the parameters belong to.
struct EffectTypeRange {
    // Both ends are inclusive, so a single id is written as a row with first equal to last.
    int32_t first;
    int32_t last;
    int32_t type;
};

// Modulation destinations of effect parameters by effect type.
constexpr EffectTypeRange kDestinationTypes[] = {
    {24, 49, BParFX::kFilter},      // "cutoff" .. "cutoff HP"
    {52, 52, BParFX::kDistortion},  // "distortion"
    {59, 60, BParFX::kZeduzuvi},    // "tone", "drive"
    {63, 72, BParFX::kSSLGEQ},      // "lf gain" .. "hf freq"
    {80, 80, BParFX::kStereoSpread}, // "stereo"
    {83, 83, BParFX::kShaper},      // "saturation"
    {86, 88, BParFX::kLoFi},        // "bitdepth", "sample rate", "noise"
    {91, 94, BParFX::kSurroundPanner}, // "distance" .. "offset y"
};

// Automation parameter tags of effect parameters by effect type; the last
// row exists only at instrument level.
constexpr EffectTypeRange kAutomationTypes[] = {
    {20, 58, BParFX::kFilter},      {65, 66, BParFX::kDistortion}, {69, 73, BParFX::kZeduzuvi},
    {76, 81, BParFX::kRotator},     {84, 87, BParFX::kTwang},      {90, 95, BParFX::kJump},
    {98, 105, BParFX::kZaz51},      {108, 114, BParFX::kACBox},    {117, 124, BParFX::kHotSolo},
    {127, 130, BParFX::kCabinet},   {133, 136, BParFX::kLoFi},     {139, 140, BParFX::kStereoSpread},
    {143, 143, BParFX::kShaper},    {146, 149, BParFX::kCompressor}, {152, 154, BParFX::kTape},
    {157, 159, BParFX::kTrans},     {162, 168, BParFX::kFBComp},   {171, 180, BParFX::kSSLGEQ},
    {183, 188, BParFX::kSSLGBusComp},
};
// How many rows at the end of the automation table a group must not see. Rows valid only for the
// instrument have to stay last, because groups cut the table by length.
constexpr int32_t kInstrumentOnlyAutomationTypes = 1;

// Returns the type of the first row containing the id, looking only at the first `rows` rows. Ids
// in the gaps give kNone: destination 50 lies between 24..49 and 52..52, so callers leave its
// index as it is.
template <size_t N>
int32_t effectTypeOf(const EffectTypeRange (&table)[N], int32_t id, size_t rows = N) noexcept
{
    for (size_t r = 0; r < rows; ++r)
        if (id >= table[r].first && id <= table[r].last)
            return table[r].type;
    return BParFX::kNone;
}

// The first slot of the chain holding an effect of `type`; -1 when none.
int32_t firstSlotOfType(const BEffectSlotArray& chain, int32_t type) noexcept
{
    for (int32_t s = 0; s < kLinkChainSlots; ++s)
        if (const BParFX* fx = chain.slot(s); fx && fx->type == type)
            return s;
    return -1;
}

// Points each automation entry on an effect parameter at the first slot with the matching effect.
// An entry keeps its old index when its tag is in no row or when the chain holds no such effect.
// The result is true only if an index really changed.
bool linkAssignments(BHeapArray<BAutomationObject>& list, const BEffectSlotArray& chain, size_t rows) noexcept
{
    bool changed = false;
    for (int32_t a = 0; a < list.elementCount(); ++a) {
        BAutomationObject& entry = *list.element(a);
        const int32_t type = effectTypeOf(kAutomationTypes, entry.parTag, rows);
        const int32_t slot = type == BParFX::kNone ? -1 : firstSlotOfType(chain, type);
        if (slot >= 0 && entry.objIdx != slot) {
            entry.objIdx = slot;
            changed = true;
        }
    }
    return changed;
}

// Maps the flat modulator numbering, internal ones first and external ones after, to the parameter
// block. The index is not checked here, so callers keep it within 0 .. kModulators - 1.
BParModBase* modulatorBlock(BGroup& group, int32_t index) noexcept
{
    if (index < BGroup::kInternalModulators)
        return group.internalModulators.slot(index);
    return group.externalModulators.slot(index - BGroup::kInternalModulators);
}

void releaseModulator(BGroup& group, int32_t index) noexcept
{
    if (index < BGroup::kInternalModulators)
        group.internalModulators.releaseSlot(index);
    else
        group.externalModulators.releaseSlot(index - BGroup::kInternalModulators);
}

// Whether a target may stay: a modulator parameter needs its modulator in
// use and taking the destination, an effect parameter its effect.
bool targetStillAddressed(const BGroup& group, const BModTarget& target) noexcept
{
    const int32_t destination = target.destination;
    const int32_t sub = target.objectIndex == kNoSubIndex ? -1 : target.objectIndex;
    if (isModulatorParameterDestination(destination)) {
        const BParInternalMod* modulator = sub >= 0 && sub < BGroup::kInternalModulators
            ? group.internalModulators.slot(sub)
            : nullptr;
        // Being in use is not enough: a modulator that has since become another type may lack this
        // parameter, and then the target goes too.
        return internalModInUse(modulator) && modulator->acceptsDestination(destination);
    }
    if (isEffectParameterDestination(destination)) {
        const BParFX* fx = sub >= 0 && sub < kLinkChainSlots ? group.insertEffects.slot(sub) : nullptr;
        return fx && fx->type != BParFX::kNone && fx->acceptsDestination(destination);
    }
    // Destinations outside both ranges need no modulator or effect behind them, so they stay
    // whatever their index byte says.
    return true;
}

// Stricter than isModulatorActive: besides a parameter block in use, there must be a running
// object that is live. Modulators without one neither count nor pass a path on.
bool modulatorRuns(const BGroup& group, int32_t index) noexcept
{
    const BSoundObjSlot& running = group.modulatorObjects[index];
    return group.isModulatorActive(index) && running.object != nullptr && running.live;
}

// Walks depth first along the targets that address modulator parameters and adds one to a
// modulator's counter for each path reaching it. If 0 drives 1 and 2, and both drive 3, a walk
// from 0 leaves 1 in counters 0, 1 and 2, and 2 in counter 3.
void countPaths(const BGroup& group, int16_t (&counters)[BGroup::kModulators], int32_t index, int32_t start,
                uint64_t path) noexcept
{
    if (!modulatorRuns(group, index))
        return;
    ++counters[index];
    // `path` is passed by value, so the bit marks this modulator only for the calls below it.
    // Sibling branches can still reach it and count it again.
    path |= uint64_t(1) << index;
    const BParModBase* block = index < BGroup::kInternalModulators
        ? static_cast<const BParModBase*>(group.internalModulators.slot(index))
        : static_cast<const BParModBase*>(group.externalModulators.slot(index - BGroup::kInternalModulators));
    // The stored count is clamped so that a value out of range cannot index past the target array.
    const int32_t count = std::clamp(block->targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t t = 0; t < count; ++t) {
        const BModTarget& target = block->targets[t];
        if (!isModulatorParameterDestination(target.destination) || target.objectIndex == kNoSubIndex)
            continue;
        // The index byte is used directly as a modulator number, and only internal modulators can
        // be addressed this way; larger values are skipped below.
        const int32_t next = target.objectIndex;
        // Back at the start, or at a modulator already on this path: a cycle.
        if (next == start || next >= BGroup::kInternalModulators || (path & (uint64_t(1) << next)) != 0)
            continue;
        countPaths(group, counters, next, start, path);
    }
}

} // namespace

void removeTargetRow(BParModBase& block, int32_t target, bool markFreed)
{
    const int32_t count = std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
    if (target < 0 || target >= count)
        return;
    // Names live in an array of their own and must move with the targets, or each later name would
    // label the wrong row. With three targets and `target` 0, rows 1 and 2 move to 0 and 1, then
    // row 2 is cleared. For the last row the loop does nothing.
    for (int32_t i = target; i + 1 < count; ++i) {
        block.targets[i] = std::move(block.targets[i + 1]);
        block.targetNames[i].setText(block.targetNames[i + 1].text());
    }
    const int32_t last = count - 1;
    block.targets[last].reset();
    block.targetNames[last].setText("<none>");
    if (markFreed)
        block.autoNameMask = int16_t(block.autoNameMask | (1 << last));
    // Written from the clamped count, so a stored count above the maximum is also back in range
    // afterwards.
    block.targetCount = last;
}

bool BGroup::isModulatorActive(int32_t index) const noexcept
{
    if (index < 0 || index >= kModulators)
        return false;
    if (index < kInternalModulators)
        return internalModInUse(internalModulators.slot(index));
    return externalModInUse(externalModulators.slot(index - kInternalModulators));
}

// Goes over the modulators in use and gives targets on effect parameters the slot now holding that
// effect type. With the first filter in slot 3, a target on destination 24 gets index 3. Without a
// matching effect the old index stays, and pruning decides about the target.
bool BGroup::linkModulationTargetsToSlots() noexcept
{
    bool changed = false;
    for (int32_t m = 0; m < kModulators; ++m) {
        if (!isModulatorActive(m))
            continue;
        BParModBase& block = *modulatorBlock(*this, m);
        const int32_t count = std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
        for (int32_t t = 0; t < count; ++t) {
            BModTarget& target = block.targets[t];
            const int32_t type = effectTypeOf(kDestinationTypes, target.destination);
            const int32_t slot = type == BParFX::kNone ? -1 : firstSlotOfType(insertEffects, type);
            if (slot >= 0 && target.objectIndex != uint8_t(slot)) {
                target.objectIndex = uint8_t(slot);
                changed = true;
            }
        }
    }
    return changed;
}

bool BGroup::linkAutomationToSlots() noexcept
{
    // Leaves out the last row, so in a group a tag of 183 .. 188 matches no type and its entry is
    // not touched.
    return linkAssignments(automation, insertEffects, std::size(kAutomationTypes) - kInstrumentOnlyAutomationTypes);
}

bool BProgram::linkAutomationToSlots() noexcept
{
    return linkAssignments(automation, insertBus.effectBlocks, std::size(kAutomationTypes));
}

bool BGroup::pruneModulationTargets()
{
    bool changed = false;
    for (int32_t m = 0; m < kModulators; ++m) {
        if (!isModulatorActive(m))
            continue;
        BParModBase& block = *modulatorBlock(*this, m);
        // The count is read again on each pass because removal lowers it, and `t` advances only
        // past a target that stays. If target 1 of three goes, the old target 2 is now at 1 and is
        // checked next.
        for (int32_t t = 0; t < std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);) {
            if (targetStillAddressed(*this, block.targets[t])) {
                ++t;
                continue;
            }
            removeTargetRow(block, t, false);
            changed = true;
        }
        if (block.targetCount == 0)
            releaseModulator(*this, m);
    }
    return changed;
}

// A narrower form of pruneModulationTargets: only effect-parameter targets naming `slot` are
// tested, and everything else stays even if it is stale.
bool BGroup::pruneEffectSlotTargets(int32_t slot)
{
    bool changed = false;
    for (int32_t m = 0; m < kModulators; ++m) {
        if (!isModulatorActive(m))
            continue;
        BParModBase& block = *modulatorBlock(*this, m);
        bool removed = false;
        for (int32_t t = 0; t < std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);) {
            const BModTarget& target = block.targets[t];
            if (!isEffectParameterDestination(target.destination) || target.objectIndex != slot
                || targetStillAddressed(*this, target)) {
                ++t;
                continue;
            }
            removeTargetRow(block, t, false);
            removed = true;
        }
        // `removed` limits the deletion to modulators that this call itself emptied.
        if (removed && block.targetCount == 0)
            releaseModulator(*this, m);
        changed = changed || removed;
    }
    return changed;
}

// Adds to the caller's counters without clearing them, so several walks can be summed. A negative
// `index` begins at `start` itself; another index begins there, with `start` barred from the path.
// Nothing is counted when the two are equal or either is too large.
void BGroup::countModulatorPaths(int16_t (&counters)[kModulators], int32_t index, int32_t start) const noexcept
{
    if (index == start || start < 0 || start >= kModulators)
        return;
    if (index < 0)
        index = start;
    if (index >= kModulators)
        return;
    // The bit of `start` is set beforehand, so a path that leads back to it ends there.
    countPaths(*this, counters, index, start, uint64_t(1) << start);
}

void linkModulationAfterRead(BEngine& engine, int32_t address)
{
    BBank& rack = engine.rack();
    auto linkProgram = [&engine](BProgram& program, int32_t programAddress) {
        for (int32_t g = 0; g < program.groupCount(); ++g) {
            BGroup& group = *program.group(g);
            // Linking must come before pruning. A target still naming slot 0 while its filter now
            // sits in slot 3 would otherwise be judged by slot 0 and could be lost.
            bool changed = group.linkModulationTargetsToSlots();
            group.linkAutomationToSlots();
            // The call stands left of `||` so that pruning runs even when linking has already
            // reported a change.
            changed = group.pruneModulationTargets() || changed;
            // Only changed modulation targets rebuild the objects; relinked automation alone does
            // not. The last argument is true when the engine or this program's slot is locked, or
            // when audio is not running.
            if (changed)
                group.syncModulatorObjects(true, false, false,
                                           engine.lockCount() > 0 || engine.rack().slotLockedAt(programAddress)
                                               || !engine.audioRunning());
        }
        program.linkAutomationToSlots();
    };
    // Addresses number the programs slot after slot, so the division gives the slot and `s *
    // kPrograms + n` below gives the address back. A negative address covers the whole rack.
    const int32_t first = address < 0 ? 0 : address / BProgramContainer::kPrograms;
    const int32_t last = address < 0 ? BBank::kSlotCount - 1 : first;
    for (int32_t s = first; s <= last; ++s) {
        const BProgramContainer* slot = rack.slot(s);
        if (!slot)
            continue;
        // In a bank slot the address of any one program stands for all its programs; in other
        // slots only the program at exactly that address is linked.
        const bool wholeSlot = address < 0 || slot->kind() == BProgramContainer::kBank;
        for (int32_t n = 0; n < BProgramContainer::kPrograms; ++n) {
            const int32_t programAddress = s * BProgramContainer::kPrograms + n;
            if (!wholeSlot && programAddress != address)
                continue;
            if (BProgram* program = slot->program(n))
                linkProgram(*program, programAddress);
        }
    }
}

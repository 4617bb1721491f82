// The effect panels' slot edits: an effect type into a slot of a group's
// insert chain, the instrument's insert chain, a bus, the FX slots or an
// output strip, and moving an effect to another place of its chain with
// the modulation targets and automation that address it.
//
// The setters only write parameter blocks: the audio thread sees a new
// effect once the object synchronisation has swapped its rebuilt objects
// in.

#include "engine/edit/effect_chain.h"
#include "engine/edit/modulation_cleanup.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/render/fx_data_collector.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/serialisation/engine_helpers.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

constexpr int32_t kChainSlots = 8;
constexpr int32_t kHighestEffectType = BParFX::kGainer;
// Bus b is chain 3 + b, so 3 .. 18 covers buses 0 .. 15.
constexpr int32_t kFirstBusChain = 3, kLastBusChain = 18;
constexpr int32_t kInsertBusAutomationChain = 1;

// The range test comes first, so isSlotEffectType is asked only about numbers from 0 to the
// highest type.
bool placeableEffectType(int32_t type) noexcept
{
    return type >= 0 && type <= kHighestEffectType && isSlotEffectType(type);
}

bool effectSlotHolds(const BParFX* block) noexcept
{
    return block && block->type != BParFX::kNone;
}

// Every slot is looked at, the one about to be written included.
bool chainHoldsType(const BEffectSlotArray& chain, int32_t type) noexcept
{
    for (int32_t s = 0; s < kChainSlots; ++s)
        if (const BParFX* block = chain.slot(s); block && block->type == type)
            return true;
    return false;
}

// A block from the pool at its defaults with the type written; false when
// the pool has no room.
bool writeEffectBlock(BEffectSlotArray& chain, int32_t slot, int32_t type, int32_t subKind)
{
    BParFX* block = chain.resetSlot(slot);
    if (!block)
        return false;
    block->type = type;
    // subKind has a meaning for filters only and is ignored for every other type.
    if (type == BParFX::kFilter)
        block->filter.type = subKind;
    return true;
}

// The rule of the instrument's insert chain and of each bus chain.
bool putEffectIntoChain(BEffectSlotArray& chain, int32_t slot, int32_t type, int32_t subKind)
{
    if (slot < 0 || slot >= kChainSlots)
        return false;
    // A chain holds one surround panner at most. As the target slot is searched too, writing a
    // panner over an existing panner is refused as well; any other effect in the slot is replaced.
    if (type == BParFX::kSurroundPanner && chainHoldsType(chain, BParFX::kSurroundPanner))
        return false;
    return writeEffectBlock(chain, slot, type, subKind);
}

bool effectSyncDirect(BEngine& engine, int32_t address) noexcept
{
    return engine.lockCount() > 0 || engine.rack().slotLockedAt(address) || !engine.audioRunning();
}

// The chains a bus edit reaches: bus `bus`, or for -1 the selected bus, or
// every bus while editAllBuses is on.
std::vector<int32_t> editedBuses(const BProgram& program, int32_t bus)
{
    std::vector<int32_t> out;
    // Here every negative bus number is treated like -1, and a number past the last bus gives an
    // empty list.
    if (bus >= 0) {
        if (bus < BProgram::kBuses)
            out.push_back(bus);
    } else if (program.editAllBuses) {
        for (int32_t b = 0; b < BProgram::kBuses; ++b)
            out.push_back(b);
    } else if (program.storedEditor.selectedBus >= 0 && program.storedEditor.selectedBus < BProgram::kBuses) {
        out.push_back(program.storedEditor.selectedBus);
    }
    return out;
}

// Whether two groups' insert chains hold the same effects slot by slot
// (filters of the same filter type).
bool sameEffectLayout(const BGroup& a, const BGroup& b) noexcept
{
    for (int32_t s = 0; s < kChainSlots; ++s) {
        const BParFX* x = a.insertEffects.slot(s);
        const BParFX* y = b.insertEffects.slot(s);
        // An empty slot has to face an empty slot: EQ, none, filter does not match EQ, filter,
        // none, although both hold the same effects.
        if (effectSlotHolds(x) != effectSlotHolds(y))
            return false;
        if (!effectSlotHolds(x))
            continue;
        if (x->type != y->type || (x->type == BParFX::kFilter && x->filter.type != y->filter.type))
            return false;
    }
    return true;
}

} // namespace

bool BEngine::setGroupEffectType(int32_t address, int32_t slot, int32_t type, int32_t subKind, int32_t groups)
{
    // `groups` names one group when it is 0 or more, the selected groups when it is -1, and every
    // group for any lower value. False reports a bad argument or a missing program only; groups
    // passed over still give true.
    BProgram* program = rack().program(address);
    if (!program || !placeableEffectType(type) || slot < 0 || slot >= kChainSlots)
        return false;
    for (int32_t g = 0; g < program->groupCount(); ++g) {
        BGroup& group = *program->group(g);
        if (groups >= 0 ? g != groups : groups == -1 && !group.selectedForEdit)
            continue;
        // Only empty slots are filled.
        if (effectSlotHolds(group.insertEffects.slot(slot)))
            continue;
        if (type == BParFX::kSurroundPanner && chainHoldsType(group.insertEffects, BParFX::kSurroundPanner))
            continue;
        // Read before the new effect goes in, as it may change the group's output width; the
        // routing is reset only if it did.
        const int32_t channelsBefore = group.routedChannelCount();
        if (!writeEffectBlock(group.insertEffects, slot, type, subKind))
            continue;
        group.syncModulatorObjects(true, false, false, effectSyncDirect(*this, address));
        if (group.routedChannelCount() != channelsBefore)
            group.resetOutputRouting();
    }
    // One refresh after the loop covers all groups (-1), and it runs even when none was changed.
    refreshChannelDependentEffects(address, -1);
    return true;
}

bool BEngine::setInstrumentEffectType(int32_t address, int32_t slot, int32_t type, int32_t subKind)
{
    BProgram* program = rack().program(address);
    if (!program || !placeableEffectType(type))
        return false;
    // A refused placement (slot out of range, second panner, no free block) ends here without a
    // refresh or sync and also reports true.
    if (!putEffectIntoChain(program->insertBus.effectBlocks, slot, type, subKind))
        return true;
    // The refresh comes before the sync, so the objects are built from blocks already adjusted to
    // the channel count.
    refreshChannelDependentEffects(address, -1);
    const bool direct = effectSyncDirect(*this, address);
    program->syncInsertEffectObjects(!audioRunning(), direct, false, slot, false);
    program->updateLatency(direct);
    return true;
}

bool BEngine::setBusEffectType(int32_t address, int32_t slot, int32_t type, int32_t subKind, int32_t bus)
{
    BProgram* program = rack().program(address);
    if (!program || !placeableEffectType(type))
        return false;
    // Buses that refused the effect are left out, so only chains that really changed are
    // synchronised.
    std::vector<int32_t> changed;
    for (int32_t b : editedBuses(*program, bus))
        if (putEffectIntoChain(program->buses[b].effectBlocks, slot, type, subKind))
            changed.push_back(b);
    if (changed.empty())
        return true;
    refreshChannelDependentEffects(address, -1);
    const bool direct = effectSyncDirect(*this, address);
    for (int32_t b : changed)
        program->buses[b].syncEffectObjects(!audioRunning(), direct, false, slot, false);
    return true;
}

void BEngine::setFxSlotEffectType(int32_t address, int32_t slot, int32_t type)
{
    BProgram* program = rack().program(address);
    // The FX slots have their own range of types, kPhaser to kGainer, in place of
    // placeableEffectType. An effect already in the slot is replaced.
    if (!program || slot < 0 || slot >= kChainSlots || type < BParFX::kPhaser || type > BParFX::kGainer)
        return;
    if (!writeEffectBlock(program->sendBlocks, slot, type, 0))
        return;
    program->syncFxSlotObjects(!audioRunning(), effectSyncDirect(*this, address), false, slot);
}

void BEngine::setOutputEffectType(int32_t strip, int32_t slot, int32_t type, int32_t subKind)
{
    // These four types can go into other chains but not into an output strip.
    if (!placeableEffectType(type) || type == BParFX::kMorphFilter || type == BParFX::kSurroundPanner
        || type == BParFX::kSendLevels || type == BParFX::kGainer || strip < 0
        || strip >= BOutputConfiguration::kStrips || slot < 0 || slot >= OutputPartition::kEffects)
        return;
    OutputPartition& partition = rack().outputs.strips[strip];
    if (partition.numChannels < 1)
        return;
    // The convolution's impulse response is bound while nothing plays.
    EngineLockGuard lock(*this, -1, type == BParFX::kConvolution);
    BParFX& block = partition.effects[slot];
    // Defaults first, type second: the other way round the reset would wipe the type. It also
    // clears what the previous effect left in the block.
    block.setDefaults();
    block.type = type;
    if (type == BParFX::kFilter)
        block.filter.type = subKind;
    // Whether to go direct is decided from the lock count after the guard above has been set up.
    rack().syncOutputEffectObjects(false, lockCount() > 0, false, strip, slot, false);
}

int32_t BEngine::setEffectSlotArrays(int32_t address, int32_t slot, int32_t chain, const int32_t (&values)[8],
                                     const int32_t (&levels)[8])
{
    // Copies all eight values and levels into the block without looking at its effect type. Every
    // path of this method returns 0, also when nothing was written.
    auto write = [&](BParFX& block) {
        std::copy(std::begin(values), std::end(values), block.panelValues);
        std::copy(std::begin(levels), std::end(levels), block.panelLevels);
    };
    if (address >= kOutputSectionAddress) {
        const int32_t strip = address - kOutputSectionAddress;
        if (strip >= BOutputConfiguration::kStrips || slot < 0 || slot >= OutputPartition::kEffects)
            return 0;
        OutputPartition& partition = rack().outputs.strips[strip];
        write(partition.effects[slot]);
        // A strip without channels keeps the new values, but no object is synchronised for it.
        if (partition.numChannels > 0)
            rack().syncOutputEffectObjects(false, lockCount() > 0, false, strip, slot, false);
        return 0;
    }
    BProgram* program = rack().program(address);
    if (!program || slot < 0 || slot >= kChainSlots)
        return 0;
    const bool direct = effectSyncDirect(*this, address);
    // Of the three kinds of chain only the instrument's insert chain is followed by a latency
    // update. A chain number that fits no branch is ignored.
    if (chain == kInsertBusAutomationChain) {
        if (BParFX* block = program->insertBus.effectBlocks.slot(slot)) {
            write(*block);
            program->syncInsertEffectObjects(!audioRunning(), direct, false, slot, false);
            program->updateLatency(direct);
        }
    } else if (chain == 0) {
        if (BParFX* block = program->sendBlocks.slot(slot)) {
            write(*block);
            program->syncFxSlotObjects(!audioRunning(), direct, false, slot);
        }
    } else if (chain >= kFirstBusChain && chain <= kLastBusChain) {
        BInsertBus& bus = program->buses[chain - kFirstBusChain];
        if (BParFX* block = bus.effectBlocks.slot(slot)) {
            write(*block);
            bus.syncEffectObjects(!audioRunning(), direct, false, slot, false);
        }
    }
    return 0;
}

void BEngine::moveGroupEffect(int32_t address, int32_t group, int32_t from, int32_t to)
{
    BProgram* program = rack().program(address);
    BGroup* reference = program ? program->group(group) : nullptr;
    if (!reference || from < 0 || from >= kChainSlots || to < 0 || to > kChainSlots)
        return;
    // Settled before any move, because moving the first group would already make its layout
    // differ. One selected group with another layout is enough to restrict the move to `group`
    // alone.
    bool together = true;
    for (int32_t g = 0; g < program->groupCount() && together; ++g)
        if (g != group && program->group(g)->selectedForEdit)
            together = sameEffectLayout(*reference, *program->group(g));

    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    // `group` moves even when it is not selected; the others only while selected and alike.
    for (int32_t g = 0; g < program->groupCount(); ++g)
        if (g == group || (together && program->group(g)->selectedForEdit))
            BEffectChain::ofGroup(*program, g).moveEffect(*this, address, from, to);
    // One rebuild after all moves, since each move renumbered automation entries.
    rebuildAutomationMaps(address / BProgramContainer::kPrograms);
}

void BEngine::moveInstrumentEffect(int32_t address, int32_t chain, int32_t from, int32_t to)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    // A bus chain number only says that buses are meant. Which ones move is taken from the
    // selected bus or editAllBuses.
    if (chain >= kFirstBusChain && chain <= kLastBusChain) {
        for (int32_t b : editedBuses(*program, -1))
            BEffectChain::ofBus(*program, b).moveEffect(*this, address, from, to);
    } else if (BEffectChain::ofBus(*program, -1).moveEffect(*this, address, from, to) == 0) {
        program->updateLatency(effectSyncDirect(*this, address));
    }
    rebuildAutomationMaps(address / BProgramContainer::kPrograms);
}

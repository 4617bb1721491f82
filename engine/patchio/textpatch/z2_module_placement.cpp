// The effect and modulator placement of the Z2 object builder.

#include "engine/patchio/textpatch/z2_module_placement.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/textpatch/z2_effect_readers.h"
#include "engine/patchio/textpatch/z2_modulator_readers.h"
#include "engine/patchio/textpatch/z2_patch_parser.h"
#include "engine/patchio/textpatch/z2_readers.h"

#include <optional>
#include <span>

namespace Z2Placement {

namespace {

// Effect types a group's insert chain can run (those above are send effects).
constexpr int32_t kLastInsertType = 27;
constexpr int32_t kFirstSendType = BParFX::kPhaser;
constexpr int32_t kLastSendType = BParFX::kGainer;
constexpr int32_t kExternalSlotBase = 16;

bool inRange(int32_t index, std::size_t size) noexcept { return index >= 0 && std::size_t(index) < size; }

// What a chain refuses once an effect has been read into its slot.
enum class ChainRule {
    kGroupInsert, // no send effect, one surround panner
    kInsert,      // one surround panner
    kSend         // send effects only
};

// Another slot of the chain than `index` holds a surround panner.
template <class SlotAt>
bool otherPanner(SlotAt slotAt, std::size_t slots, int32_t index)
{
    for (std::size_t j = 0; j < slots; ++j) {
        const BParFX* other = slotAt(j);
        if (int32_t(j) != index && other && other->type == BParFX::kSurroundPanner)
            return true;
    }
    return false;
}

template <class SlotAt>
bool refused(ChainRule rule, int32_t type, SlotAt slotAt, std::size_t slots, int32_t index)
{
    switch (rule) {
    case ChainRule::kGroupInsert:
        return type > kLastInsertType || (type == BParFX::kSurroundPanner && otherPanner(slotAt, slots, index));
    case ChainRule::kInsert:
        return type == BParFX::kSurroundPanner && otherPanner(slotAt, slots, index);
    case ChainRule::kSend:
        return type < kFirstSendType || type > kLastSendType;
    }
    return false;
}

void refuse(BZ2PatchParser& parser) noexcept
{
    parser.aborted = true;
    parser.notAllowedHere = true;
}

// A missing impulse response takes the file the user chose for it, or
// none.
void resolveImpulseResponse(BZ2PatchParser& parser, BParFX& slot)
{
    BPath& path = slot.irc.irPath;
    if (slot.type == BParFX::kConvolution && !path.isEmpty() && !path.exists())
        path = parser.rack->owner().resolveFilePath(path);
}

// One slot of a chain of pooled blocks: created or reset, then read; a
// refused effect gives the slot back as it was.
template <std::size_t N>
void readIntoChain(BZ2PatchParser& parser, BParameterArraySer<BParFX, N>& chain, int32_t index,
                   const TextPatchAttributeList& list, const TextPatchAttributeList* subList, int32_t libraryId,
                   ChainRule rule)
{
    if (!inRange(index, N))
        return;
    std::optional<BParFX> before;
    if (const BParFX* occupied = chain.slot(index))
        before.emplace(*occupied);
    BParFX* slot = chain.resetSlot(index);
    if (!slot) {
        // The block pool is exhausted: the load cannot be completed.
        parser.aborted = true;
        return;
    }
    SER::readTextEffect(*slot, list, subList, parser.patchFolder, libraryId);
    if (refused(rule, slot->type, [&](std::size_t j) { return chain.slot(int(j)); }, N, index)) {
        if (before)
            *slot = *before;
        else
            chain.releaseSlot(index);
        refuse(parser);
        return;
    }
    resolveImpulseResponse(parser, *slot);
}

// One slot of an output strip's chain: its blocks always exist and are not
// reset, so keys the text omits keep the slot's values.
void readIntoStrip(BZ2PatchParser& parser, BOutputConfiguration::OutputPartition& strip, int32_t index,
                   const TextPatchAttributeList& list, const TextPatchAttributeList* subList)
{
    constexpr std::size_t kSlots = BOutputConfiguration::OutputPartition::kEffects;
    if (!inRange(index, kSlots))
        return;
    uint16_t libraryId = 0;
    uint32_t flags = 0;
    SER::instrumentLibraryIds(*parser.rack, -1, libraryId, flags);
    BParFX& slot = strip.effects[index];
    const BParFX before = slot;
    SER::readTextEffect(slot, list, subList, parser.patchFolder, libraryId);
    if (refused(ChainRule::kInsert, slot.type, [&](std::size_t j) { return &strip.effects[j]; }, kSlots, index)) {
        slot = before;
        refuse(parser);
        return;
    }
    resolveImpulseResponse(parser, slot);
}

bool presetLoad(const BZ2PatchParser& parser) noexcept
{
    return parser.loadKind == BZ2PatchParser::kLoadPreset;
}

// The module slot an indexed object goes to: a preset's target slot when
// it names one, else the index in the text.
int32_t moduleSlot(const BZ2PatchParser& parser, int32_t code) noexcept
{
    return presetLoad(parser) && parser.presetSlot >= 0 ? parser.presetSlot : code;
}

BProgram* currentProgram(BZ2PatchParser& parser) { return parser.rack->program(parser.currentAddress); }

BGroup* currentGroup(BZ2PatchParser& parser)
{
    BProgram* program = currentProgram(parser);
    return program ? program->group(parser.currentGroup) : nullptr;
}

} // namespace

void placeEffect(BZ2PatchParser& parser, const TextPatchAttributeList& list, const TextPatchAttributeList* subList)
{
    const int32_t index = moduleSlot(parser, list.code);
    BProgram* program = currentProgram(parser);
    switch (parser.topBlock()) {
    case Z2Block::kGroupInsertFX:
        if (BGroup* group = currentGroup(parser))
            readIntoChain(parser, group->insertEffects, index, list, subList, 0, ChainRule::kGroupInsert);
        break;
    case Z2Block::kProgramInsertFX:
        if (program) {
            const int32_t bus = presetLoad(parser) ? parser.presetChain : -1;
            BEffectSlotArray& chain = bus >= 0 && bus < BProgram::kBuses ? program->buses[bus].effectBlocks
                                                                         : program->insertBus.effectBlocks;
            readIntoChain(parser, chain, index, list, subList, int32_t(program->libraryID), ChainRule::kInsert);
        }
        break;
    case Z2Block::kOutputs:
        if (!parser.merge && inRange(parser.currentOutput, BOutputConfiguration::kStrips))
            readIntoStrip(parser, parser.rack->outputs.strips[parser.currentOutput], index, list, subList);
        break;
    case Z2Block::kProgramSendFX:
        if (program)
            readIntoChain(parser, program->sendBlocks, index, list, subList, int32_t(program->libraryID),
                          ChainRule::kSend);
        break;
    default:
        break;
    }
}

void placeInternalModulator(BZ2PatchParser& parser, const TextPatchAttributeList& list,
                            const TextPatchAttributeList* subList, TextPatchPointerList* targets)
{
    BGroup* group = parser.topBlock() == Z2Block::kIntModulators ? currentGroup(parser) : nullptr;
    const int32_t index = moduleSlot(parser, list.code);
    if (!group || !inRange(index, BInternalModSlotArray::kSlots))
        return;
    // A modulator preset replaces what the modulator does, not what it is
    // called or what it drives.
    std::optional<BParModBase> kept;
    if (const BParInternalMod* occupied = group->internalModulators.slot(index); occupied && presetLoad(parser))
        kept.emplace(*occupied);
    BParInternalMod* slot = group->internalModulators.resetSlot(index);
    if (!slot) {
        parser.aborted = true;
        return;
    }
    SER::readTextInternalMod(*slot, targets, list, subList);
    if (kept)
        copyModulatorNameAndTargets(*slot, *kept);
}

void placeExternalModulator(BZ2PatchParser& parser, const TextPatchAttributeList& list,
                            const TextPatchAttributeList* subList, TextPatchPointerList* targets)
{
    BGroup* group = currentGroup(parser);
    if (!group || !inRange(list.code, BExternalModSlotArray::kSlots))
        return;
    if (subList && targets)
        SER::joinExternalModShaping(*targets, *subList);
    BParExternalMod* slot = group->externalModulators.resetSlot(list.code);
    if (!slot) {
        parser.aborted = true;
        return;
    }
    SER::readTextExternalMod(*slot, targets, list, list.code);
}

void placeModulationTable(BZ2PatchParser& parser, const TextPatchAttributeList& list)
{
    BGroup* group = currentGroup(parser);
    const int32_t target = parser.presetSlot;
    if (!presetLoad(parser) || !group || target < 0)
        return;
    BParModBase* block = nullptr;
    if (target < kExternalSlotBase) {
        if (inRange(target, BInternalModSlotArray::kSlots)) {
            BInternalModSlotArray& slots = group->internalModulators;
            block = slots.slot(target) ? slots.slot(target) : slots.resetSlot(target);
        }
    } else if (inRange(target - kExternalSlotBase, BExternalModSlotArray::kSlots)) {
        BExternalModSlotArray& slots = group->externalModulators;
        const int32_t slot = target - kExternalSlotBase;
        block = slots.slot(slot) ? slots.slot(slot) : slots.resetSlot(slot);
    }
    if (block)
        SER::readTextModTableObject(*block, list);
}

} // namespace Z2Placement

// The module-preset entries of the Z2 reader: a preset file holds one
// effect, effect chain, modulator, shaping table, source mode or script, and
// no element that opens a multi, bank, instrument, group or zone. The entry
// pushes the blocks the preset's objects are placed in, as if the text stood
// inside the target's own element.

#include "engine/patchio/textpatch/z2_patch_parser.h"

#include "engine/model/bank.h"
#include "engine/model/output_configuration.h"

namespace {

// Output strips are addressed from here on (strip = address - 8192).
constexpr int32_t kFirstStripAddress = 8192;
constexpr int32_t kBusChains = 16;

bool isInsertPreset(int32_t kind) noexcept
{
    return kind == BZ2PatchParser::kPresetInsertEffect || kind == BZ2PatchParser::kPresetInsertChain;
}

} // namespace

void BZ2PatchParser::startPreset(const PresetTarget& target)
{
    start(kLoadPreset, target.address, target.group, nullptr);
    presetKind = target.kind;
    // A chain preset fills the chain's slots by the indices in the text.
    const bool chain = target.kind == kPresetInsertChain || target.kind == kPresetSendChain;
    presetSlot = chain ? -1 : target.slot;
    presetChain = target.bus >= 0 && target.bus < kBusChains ? target.bus : -1;

    if (target.kind == kPresetMultiScript) {
        pushBlock(Z2Block::kMulti);
        pushBlock(Z2Block::kScripts);
        return;
    }
    if (target.address >= kFirstStripAddress) {
        // An output strip's chain, as in a multi's output section.
        pushBlock(Z2Block::kMulti);
        if (isInsertPreset(target.kind)) {
            const int32_t strip = target.address - kFirstStripAddress;
            currentOutput = strip < BOutputConfiguration::kStrips ? strip : -1;
            pushBlock(Z2Block::kOutputs);
        }
        return;
    }
    currentAddress = target.address;
    currentSlot = target.address >= 0 ? target.address / BProgramContainer::kPrograms : -1;
    pushBlock(Z2Block::kProgram);
    if (target.group >= 0) {
        currentGroup = target.group;
        pushBlock(Z2Block::kGroup);
    }
    switch (target.kind) {
    case kPresetInsertEffect:
    case kPresetInsertChain:
        pushBlock(target.group >= 0 ? Z2Block::kGroupInsertFX : Z2Block::kProgramInsertFX);
        break;
    case kPresetSendEffect:
    case kPresetSendChain:
        pushBlock(Z2Block::kProgramSendFX);
        break;
    case kPresetModulator:
        pushBlock(Z2Block::kIntModulators);
        break;
    case kPresetScript:
        pushBlock(Z2Block::kScripts);
        break;
    default:
        // Shapings and source modes go to the current group whatever
        // encloses them.
        break;
    }
}

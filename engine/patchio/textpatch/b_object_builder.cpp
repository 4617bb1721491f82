// The object builder of format B: every object the grammar has parsed is
// given to the reader of its class and kind, in the instrument, group or
// zone the element handlers opened. An object without its target, or with
// an index outside its table, is dropped (the values it would pop stay on
// the attribute stack). A scan builds nothing and only looks for the
// sample files the text names.

#include "engine/patchio/textpatch/b_patch_parser.h"

#include "engine/settings/preferences.h"
#include "engine/model/automation_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/paths/path_file_operations.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/patchio/textpatch/b_module_readers.h"
#include "engine/patchio/textpatch/b_readers.h"
#include "engine/patchio/textpatch/text_program_finish.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/serialisation/file_check.h"

#include <memory>

namespace {

constexpr int32_t kInternalModulatorSlots = 16;
constexpr int32_t kExternalModulatorSlots = 32;
constexpr int32_t kStepTableExternalBase = 16;
// Format B stores the first eight of a zone's loops.
constexpr int32_t kFormatBLoops = 8;
// Group insert effects of this version and below belong to the instrument.
constexpr uint16_t kLastInstrumentLevelGroupEffect = 0x0050;

bool isEffectKind(int32_t kind) noexcept
{
    return kind == BPatchKind::kFilter || kind == BPatchKind::kFilterPair
        || (kind >= BPatchKind::kFirstInsertEffect && kind <= BPatchKind::kLastSendEffect);
}

bool inTable(int32_t index, int32_t size) noexcept { return index >= 0 && index < size; }

// Step modulators before this part version that drive only the volume
// stored their steps with the opposite sign.
constexpr uint16_t kFirstSignedVolumeSteps = 0x0060;
constexpr int32_t kVolumeDestination = 2;

void negateOldVolumeSteps(BParInternalMod* modulator, uint16_t partVersion) noexcept
{
    if (!modulator || modulator->type != BParInternalMod::kStepModulator || partVersion >= kFirstSignedVolumeSteps
        || modulator->targetCount != 1 || modulator->targets[0].destination != kVolumeDestination)
        return;
    for (float& step : modulator->stepModulator.steps)
        step = -step;
}

// A source-mode preset changed a group of an instrument that may be
// playing: its zones are prepared for the new mode, and a move to or from
// streaming reloads the group's samples from disk in the new mode (under
// the slot lock the caller of the load holds). The engine reloads by
// address in its own rack, so a preset read into a staged instrument reloads
// nothing rather than another instrument's samples.
void presetSourceModeRead(BBank& rack, BProgram& program, int32_t address, int32_t group, int32_t before)
{
    BEngine& engine = rack.owner();
    prepareGroupForSourceMode(engine, program, group);
    const int32_t mode = program.group(group)->sourceMode.type;
    if ((before == BParSrcMode::kStreaming) != (mode == BParSrcMode::kStreaming)
        && engine.rack().program(address) == &program)
        engine.reloadZoneSamples(address, group, false, nullptr);
}

void scanSampleReference(BFormatBParser& parser, const TextPatchAttributeList& list)
{
    BPath path = SER::patchZoneSamplePath(list, parser.patchFolder, parser.byteOrder);
    if (path.isEmpty() || !parser.missingFiles)
        return;
    // A file whose access rights refuse it holds no sound: it is missing.
    bool exists = path.exists() && !path.isUnreadableOnDisk();
    // Last, the file named in other letter case (libraries written where
    // names ignore case), which the zone's reader finds as well.
    if (!exists && !path.exists()) {
        BPath onDisk = findIgnoringCase(path);
        exists = !onDisk.isEmpty() && onDisk.exists() && !onDisk.isFolderOnDisk();
        if (exists)
            path = std::move(onDisk);
    }
    if (exists != parser.reportMissing)
        parser.missingFiles->insert(SER::UnresolvedFile{path, BPath(), SER::kNoTime, SER::kFileMissing});
}

} // namespace

void BFormatBParser::buildObject(int32_t objectClass, int32_t kind, TextPatchAttributeList* list)
{
    std::unique_ptr<TextPatchAttributeList> owned(list);
    if (!list || aborted)
        return;
    if (scanOnly) {
        if (objectClass == kClassZone && kind == BPatchKind::kSample)
            scanSampleReference(*this, *list);
        return;
    }
    if (!rack)
        return;
    if (objectClass == kClassPreset)
        objectClass = presetGroup < 0 ? kClassInstrument : kClassGroup;
    BFormatBModuleReaders& modules = formatBModuleReaders();
    const bool outputStrip = currentAddress >= kFirstOutputAddress;
    BProgram* program = outputStrip ? nullptr : rack->program(currentAddress);
    const int32_t moduleSlot = presetLoad_ ? presetSlot : -1;

    switch (objectClass) {
    case kClassGroup: {
        BGroup* group = program ? program->group(currentGroup) : nullptr;
        if (!group)
            return;
        switch (kind) {
        case BPatchKind::kSettings: SER::readPatchGroupKeys(*group, *list, groupVersion); return;
        case BPatchKind::kSendLevels:
        case 4:
        case 5: modules.readGroupEffect(*group, kind, *list, popVersion(), rack->owner().sampleRate); return;
        case BPatchKind::kFilter: {
            const BFormatBEffectTarget target{BFormatBEffectTarget::kGroupInsert, currentAddress, program, group,
                                              moduleSlot, rack, presetLoad_ && sendToInsert, instrumentVersion};
            modules.readEffect(target, kind, *list, popVersion());
            return;
        }
        case BPatchKind::kSourceMode: {
            const int32_t before = group->sourceMode.type;
            modules.readGroupEffect(*group, kind, *list, popVersion(), rack->owner().sampleRate);
            if (presetAddress >= 0)
                presetSourceModeRead(*rack, *program, currentAddress, currentGroup, before);
            else if ((streamingMagic || gPreferences.importPreV2ForceDFD_X)
                     && group->sourceMode.type == BParSrcMode::kSampler)
                group->sourceMode.type = BParSrcMode::kStreaming;
            return;
        }
        case BPatchKind::kStartCriterion: {
            const uint16_t version = popVersion();
            int32_t index = popIndex();
            if (!inTable(index, BGroup::kStartCriteria))
                index = 0;
            modules.readStartCriterion(group->startCriteria[index], *list, version);
            return;
        }
        case BPatchKind::kFilterPair:
            popVersion();
            popVersion();
            return;
        case BPatchKind::kInternalModulator: {
            const uint16_t partVersion = popVersion();
            const BString type = popWord();
            const BString modClass = popWord();
            const uint16_t modVersion = popVersion();
            const int32_t index = popIndex();
            const bool presetTarget = presetLoad_ && presetSlot >= 0;
            const int32_t slot = presetTarget ? presetSlot : index;
            if (!inTable(slot, kInternalModulatorSlots))
                return;
            // A modulator preset keeps the slot's name and assignments.
            std::unique_ptr<BParInternalMod> kept;
            if (const BParInternalMod* before = group->internalModulators.slot(slot); presetTarget && before) {
                kept = std::make_unique<BParInternalMod>();
                copyModulatorNameAndTargets(*kept, *before);
            }
            modules.readInternalModulator(*group, slot, type.isNull() ? "" : type.text(),
                                          modClass.isNull() ? "" : modClass.text(), partVersion, modVersion, *list);
            BParInternalMod* modulator = group->internalModulators.slot(slot);
            if (modulator && kept)
                copyModulatorNameAndTargets(*modulator, *kept);
            negateOldVolumeSteps(modulator, partVersion);
            return;
        }
        case BPatchKind::kExternalModulator:
        case BPatchKind::kExternalModulatorAt: {
            const uint16_t version = popVersion();
            const int32_t index = popIndex();
            const bool presetTarget = kind == BPatchKind::kExternalModulator && presetLoad_ && presetSlot >= 0;
            const int32_t slot = presetTarget ? presetSlot : index;
            if (!inTable(slot, kExternalModulatorSlots))
                return;
            modules.readExternalModulator(*group, slot, *list, presetTarget ? presetSlot : -1, version);
            if (pendingStepTable) {
                modules.readStepTable(*group, slot + kStepTableExternalBase, *pendingStepTable,
                                      pendingStepTableVersion);
                pendingStepTable.reset();
            }
            return;
        }
        case BPatchKind::kStepTable: {
            const uint16_t version = popVersion();
            if (presetLoad_) {
                if (presetSlot >= 0)
                    modules.readStepTable(*group, presetSlot, *list, version);
                return;
            }
            // Held for the next external modulator; a second table replaces
            // the first.
            pendingStepTable = std::move(owned);
            pendingStepTableVersion = version;
            return;
        }
        default:
            if (kind >= BPatchKind::kFirstInsertEffect && kind <= BPatchKind::kLastInsertEffect) {
                const uint16_t version = popVersion();
                BFormatBEffectTarget target{BFormatBEffectTarget::kGroupInsert, currentAddress, program, group,
                                            moduleSlot, rack, presetLoad_ && sendToInsert, instrumentVersion};
                if (version <= kLastInstrumentLevelGroupEffect) {
                    target.chain = BFormatBEffectTarget::kInstrumentChain;
                    target.group = nullptr;
                }
                modules.readEffect(target, kind, *list, version);
            }
            return;
        }
    }
    case kClassZone: {
        BZone* zone = program ? program->zone(currentZone) : nullptr;
        if (!zone)
            return;
        if (kind == BPatchKind::kSettings) {
            SER::readPatchZoneKeys(*zone, *list, zoneVersion);
        } else if (kind == BPatchKind::kSample) {
            const int32_t result = SER::readPatchZoneSample(&rack->owner(), *program, currentZone, *list,
                                                            patchFolder, byteOrder);
            if (result == SER::TreeServices::kStopLoading) {
                cancelled = true;
                aborted = true;
            } else if (result != 0) {
                SER::treeServices().removeZone(*program, currentZone);
                currentZone = -1;
                zonesRemoved = true;
            }
        } else if (kind == BPatchKind::kLoop) {
            popVersion();
            const int32_t index = popIndex();
            if (inTable(index, kFormatBLoops))
                SER::readPatchLoop(zone->loops[index], *list);
        }
        return;
    }
    case kClassInstrument: {
        // A group load leaves the instrument alone.
        if (targetGroup >= 0 || currentAddress < 0)
            return;
        if (outputStrip) {
            if (!isEffectKind(kind))
                return;
            const uint16_t version = popVersion();
            if (kind == BPatchKind::kFilterPair)
                popVersion();
            const BFormatBEffectTarget target{BFormatBEffectTarget::kOutputStrip, currentAddress, nullptr, nullptr,
                                              moduleSlot, rack, presetLoad_ && sendToInsert, instrumentVersion};
            modules.readEffect(target, kind, *list, version);
            return;
        }
        if (!program)
            return;
        if (kind == BPatchKind::kSettings) {
            SER::readPatchProgramKeys(*program, *list, instrumentVersion, rack,
                                      currentAddress / BProgramContainer::kPrograms);
        } else if (isEffectKind(kind)) {
            const uint16_t version = popVersion();
            if (kind == BPatchKind::kFilterPair)
                popVersion();
            const BFormatBEffectTarget target{BFormatBEffectTarget::kInstrumentChain, currentAddress, program,
                                              nullptr, moduleSlot, rack, presetLoad_ && sendToInsert, instrumentVersion};
            modules.readEffect(target, kind, *list, version);
        } else if (kind == BPatchKind::kVoiceGroup) {
            popVersion(); // the instrument's version decides, not the object's
            const int32_t index = popIndex();
            if (inTable(index, BProgram::kVoiceLimits))
                modules.readVoiceGroup(program->voiceLimits[index], *list, instrumentVersion);
        }
        return;
    }
    case kClassRack:
        if (kind == BPatchKind::kSettings && targetGroup < 0 && !merge && rackElementSeen)
            SER::readPatchRackKeys(*rack, *list, rackVersion);
        return;
    case kClassAutomation: {
        if (currentAddress < 0 || outputStrip || !program)
            return;
        const uint16_t version = popVersion();
        BGroup* group = program->group(currentGroup);
        BHeapArray<BAutomationObject>& automation = group ? group->automation : program->automation;
        const int32_t count = automation.elementCount();
        if (automation.setCount(count + 1) != kHeapOk || automation.elementCount() != count + 1)
            return;
        BAutomationObject& entry = *automation.element(count);
        modules.readAutomation(entry, group ? currentGroup : -1, currentAddress, *list, version);
        entry.ownerEngine = &rack->owner();
        return;
    }
    default:
        return;
    }
}

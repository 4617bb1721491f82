// The object builder of the Z2 text patches: every object the grammar has
// parsed is placed in the block that encloses it and handed to the reader
// of its kind (effects and modulators: z2_module_placement.cpp). Objects
// outside their block, without an open target or with an index outside the
// target's table are ignored. A scan places nothing and only looks for the
// files the patch needs.

#include "engine/patchio/textpatch/z2_patch_parser.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"
#include "engine/model/zone.h"
#include "engine/parameters/parameter_write_services.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/patchio/textpatch/text_program_finish.h"
#include "engine/patchio/textpatch/z2_module_placement.h"
#include "engine/patchio/textpatch/z2_readers.h"

#include <memory>
#include <new>

namespace {

// Frees the lists of one buildObject call, whatever happened to them.
struct ObjectLists {
    std::unique_ptr<TextPatchAttributeList> list, subList, extra1, extra2;
    std::unique_ptr<TextPatchPointerList> targets;

    ~ObjectLists()
    {
        if (targets)
            for (void* item : targets->items)
                delete static_cast<TextPatchAttributeList*>(item);
    }
};

// Two assignments that drive the same thing the same way.
bool sameAssignment(const BAutomationObject& a, const BAutomationObject& b) noexcept
{
    return a.adressMode == b.adressMode && a.softTakeOver == b.softTakeOver && a.chain == b.chain
        && a.adress == b.adress && a.parTag == b.parTag && a.objIdx == b.objIdx && a.rangeFrom == b.rangeFrom
        && a.rangeTo == b.rangeTo;
}

// Appends one assignment read from `list`; it is dropped again when it names
// no parameter or repeats an earlier one of the same list.
void addAutomation(BHeapArray<BAutomationObject>& automation, BEngine* engine, int32_t address, int32_t group,
                   const TextPatchAttributeList& list)
{
    const int32_t count = automation.elementCount();
    if (automation.setCount(count + 1) != kHeapOk || automation.elementCount() != count + 1)
        return;
    BAutomationObject& entry = *automation.element(count);
    SER::readAutomationKeys(entry, address, group, list);
    entry.ownerEngine = engine;
    bool drop = entry.parTag == 0;
    for (int32_t k = 0; k < count && !drop; ++k)
        drop = sameAssignment(*automation.element(k), entry);
    if (drop)
        automation.remove(count);
}

bool indexInRange(int32_t index, int32_t size) noexcept { return index >= 0 && index < size; }

// A script slot read from the text; a preset leaves the slot's source
// editor as open or closed as it was.
void readScript(BParScript& slot, const TextPatchAttributeList& list, bool preset)
{
    const bool editorOpen = slot.sourceEditorOpen;
    SER::readScriptKeys(slot, list);
    if (preset)
        slot.sourceEditorOpen = editorOpen;
}

// A source-mode preset changed a group of an instrument that may be
// playing: the zones get the analysis data the new mode needs, and a move
// to or from streaming reloads the samples.
void sourceModeChanged(BEngine& engine, BProgram& program, int32_t address, int32_t group, int32_t before)
{
    prepareGroupForSourceMode(engine, program, group);
    const int32_t mode = program.group(group)->sourceMode.type;
    if ((before == BParSrcMode::kStreaming) != (mode == BParSrcMode::kStreaming))
        parameterWriteServices(engine).reloadInstrumentSamples(engine, address, group, false);
}

// Settings go to the object of the block that encloses them.
void placeSettings(BZ2PatchParser& parser, const TextPatchAttributeList& list, BProgram* program, BGroup* group,
                   BZone* zone, BProgramContainer* slot)
{
    BBank& rack = *parser.rack;
    switch (parser.topBlock()) {
    case Z2Block::kMulti:
        if (!parser.merge)
            SER::readMultiKeys(rack, list);
        break;
    case Z2Block::kBank:
        if (slot)
            SER::readBankKeys(*slot, rack.outputs, list);
        break;
    case Z2Block::kProgram:
        if (program) {
            SER::readInstrumentKeys(*program, list, parser.patchFolder);
            parser.libraryId = int32_t(program->libraryID);
            BPath& picture = program->editor.wallpaperFile;
            if (!picture.isEmpty() && !picture.exists())
                picture = rack.owner().resolveFilePath(picture);
        }
        break;
    case Z2Block::kGroup:
        if (group)
            SER::readGroupKeys(*group, &rack.outputs, list);
        break;
    case Z2Block::kZone:
        if (zone)
            SER::readZoneKeys(*zone, list);
        break;
    case Z2Block::kOutputs:
        if (!parser.merge)
            SER::readPhysOutMappingKeys(rack.outputs.physOutMapping, list);
        break;
    default:
        break;
    }
}

} // namespace

void BZ2PatchParser::buildObject(int32_t kind, TextPatchAttributeList* list, TextPatchAttributeList* subList,
                                 TextPatchAttributeList* extra1, TextPatchAttributeList* extra2,
                                 TextPatchPointerList* targets)
{
    ObjectLists owned{std::unique_ptr<TextPatchAttributeList>(list), std::unique_ptr<TextPatchAttributeList>(subList),
                      std::unique_ptr<TextPatchAttributeList>(extra1), std::unique_ptr<TextPatchAttributeList>(extra2),
                      std::unique_ptr<TextPatchPointerList>(targets)};
    if (aborted || !list || !rack)
        return;
    if (scanOnly || loadKind == kLoadScan) {
        try {
            Z2Placement::scanObject(*this, kind, *list, subList);
        } catch (const std::bad_alloc&) {
            aborted = true;
        }
        return;
    }

    BEngine* owner = &rack->owner();
    BProgram* program = rack->program(currentAddress);
    BGroup* group = program ? program->group(currentGroup) : nullptr;
    BZone* zone = program ? program->zone(currentZone) : nullptr;
    BProgramContainer* slot = rack->slot(currentSlot);
    const int32_t code = list->code;

    try {
        switch (kind) {
        case Z2Object::kEffect:
            Z2Placement::placeEffect(*this, *list, subList);
            break;
        case Z2Object::kInternalModulator:
            Z2Placement::placeInternalModulator(*this, *list, subList, targets);
            break;
        case Z2Object::kExternalModulator:
            Z2Placement::placeExternalModulator(*this, *list, subList, targets);
            break;
        case Z2Object::kModulationTable:
            Z2Placement::placeModulationTable(*this, *list);
            break;
        case Z2Object::kStartCriterion:
            if (group && indexInRange(code, BGroup::kStartCriteria))
                SER::readStartCriterionKeys(group->startCriteria[code], *list);
            break;
        case Z2Object::kSourceMode:
            if (group) {
                const int32_t before = group->sourceMode.type;
                SER::readSourceKeys(group->sourceMode, *list);
                if (group->sourceMode.type == BParSrcMode::kStreaming
                    && groupHasUnstreamableSample(*program, currentGroup))
                    group->sourceMode.type = BParSrcMode::kSampler;
                if (loadKind == kLoadPreset)
                    sourceModeChanged(*owner, *program, currentAddress, currentGroup, before);
            }
            break;
        case Z2Object::kLoop:
            // Eight loops reach a zone's player; the ninth entry stays the
            // zone's own.
            if (zone && indexInRange(code, kLoopsPerZone - 1))
                SER::readLoopKeys(zone->loops[code], *list);
            break;
        case Z2Object::kSample:
            if (zone) {
                const int32_t result
                    = SER::readSampleKeys(owner, *program, currentZone, *list, patchFolder, deferredLoad);
                if (result == SER::TreeServices::kStopLoading)
                    aborted = true;
                else if (zone->sample)
                    sampleBytesLoaded += uint64_t(zone->sample->playback.dataSize > 0
                                                      ? zone->sample->playback.dataSize : 0);
            }
            break;
        case Z2Object::kSettings:
            placeSettings(*this, *list, program, group, zone, slot);
            break;
        case Z2Object::kSlices:
            if (zone)
                SER::readSliceKeys(*zone, *list);
            break;
        case Z2Object::kZoneEnvelope:
            if (zone)
                SER::readZoneEnvelopeKeys(*zone, *list);
            break;
        case Z2Object::kVoiceGroup:
            if (ownerBlock() == Z2Block::kProgram) {
                if (program && indexInRange(code, BProgram::kVoiceLimits))
                    SER::readVoiceGroupKeys(program->voiceLimits[code], *list);
            } else if (slot) {
                SER::readVoiceGroupKeys(slot->voiceLimit, *list);
            }
            break;
        case Z2Object::kOutputBus:
            if (topBlock() == Z2Block::kOutputs && !merge && indexInRange(currentOutput, BOutputConfiguration::kStrips))
                SER::readOutputBusKeys(rack->outputs, currentOutput, *list);
            break;
        case Z2Object::kScript: {
            const int32_t index = loadKind == kLoadPreset ? presetSlot : code;
            if (ownerBlock() == Z2Block::kProgram) {
                if (program && indexInRange(index, BProgram::kScriptSlots)) {
                    ScriptProcessor*& processor = program->scriptProcessors[index];
                    if (processor) {
                        BPoolMem::deleteObject(globalObjectPool(), processor);
                        processor = nullptr;
                    }
                    readScript(program->scriptSlots[index], *list, loadKind == kLoadPreset);
                }
            } else if (ownerBlock() == Z2Block::kMulti && !merge && indexInRange(index, BBank::kScriptSlots)) {
                if (rack->multiScripts[index])
                    rack->multiScripts[index]->reset();
                readScript(rack->multiScriptSlots[index], *list, loadKind == kLoadPreset);
            }
            break;
        }
        case Z2Object::kAutomation:
            if (topBlock() != Z2Block::kAutomation)
                break;
            if (ownerBlock() == Z2Block::kBank && slot)
                addAutomation(slot->automation, owner, currentAddress, -1, *list);
            else if (ownerBlock() == Z2Block::kProgram && program)
                addAutomation(program->automation, owner, currentAddress, -1, *list);
            else if (ownerBlock() == Z2Block::kGroup && group)
                addAutomation(group->automation, owner, currentAddress, currentGroup, *list);
            break;
        case Z2Object::kMorphGroup:
            if (topBlock() == Z2Block::kMorphGroups && program) {
                program->morphGroups.emplace_back();
                SER::readMorphGroupKeys(program->morphGroups.back(), *list);
            }
            break;
        case Z2Object::kMorphMap:
            if (topBlock() == Z2Block::kMorphMaps && program) {
                program->morphMaps.emplace_back();
                SER::readMorphMapKeys(program->morphMaps.back(), *list);
            }
            break;
        default:
            // Effects, modulators and tables are built elsewhere; the offset
            // objects carry nothing to place.
            break;
        }
    } catch (const std::bad_alloc&) {
        // A reader that runs out of memory ends the load instead of leaving
        // a half-read object behind.
        aborted = true;
    }
}

void BZ2PatchParser::finishZoneRead()
{
    if (aborted || scanOnly || !rack)
        return;
    BProgram* program = rack->program(currentAddress);
    if (BZone* zone = program ? program->zone(currentZone) : nullptr)
        SER::finishTextZone(*zone);
}

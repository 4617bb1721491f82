#include "engine/model/engine.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/instrument_refresh.h"
#include "engine/model/object_operations.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/patchio/system_scripts.h"
#include "engine/script/script_host.h"

#include <string>
#include <vector>

namespace {

bool& initPending(BParScript& block) noexcept { return block.initPending(); }
bool& valuesSaved(BParScript& block) noexcept { return block.valuesSaved(); }

bool hasText(const BString& text) noexcept { return text.length() > 0; }

bool compiled(const ScriptProcessor& processor) noexcept { return !hasText(processor.errorText); }

// Pass 1: the processors made to match the blocks, each bound and reset.
void rebuildProcessors(BEngine& engine, BProgram& program, BInstrumentRefreshServices& services)
{
    services.convertLegacySettings(program);
    for (int32_t j = 0; j < BProgram::kScriptSlots; ++j) {
        BParScript& block = program.scriptSlots[j];
        ScriptProcessor*& processor = program.scriptProcessors[j];
        if (processor && initPending(block) && valuesSaved(block))
            SER::treeServices().captureScriptValues(block, *processor);
        valuesSaved(block) = true;
        if (processor && (!hasText(block.sourceText) || initPending(block)))
            releaseScriptSlot(program.scriptProcessors, j);
        if (!hasText(block.sourceText) && !hasText(block.textFileName))
            continue;
        // A slot whose initialisation is not pending keeps its processor as
        // it is: pass 2 only parses it again, which builds nothing, so a
        // reset here would leave it without program, variables and controls
        // until it is applied again. Only a fresh processor starts reset.
        if (!processor) {
            BEngine* owner = &engine;
            processor = BPoolMem::allocateArray<ScriptProcessor>(globalObjectPool(), 1, owner);
            if (!processor)
                continue;
            processor->reset();
        }
        processor->conditionNames = &program.reservedVector;
        processor->setOwner(program.address, j);
        program.resizeScriptGroupArrays(false);
    }
    program.reservedVector.clear();
}

// Pass 2: every slot with a source that is not being edited is compiled
// (only parsed when its initialisation is not pending). A linked script
// that compiles replaces the block's source; one that does not gives way
// to it. The performance-view slots are those whose script asks for the
// view.
// A slot being edited whose initialisation is pending had its processor
// built afresh in pass 1 (as after a load): its text is the only source
// left, so it is compiled too, and counts as applied once it compiles;
// one that does not keeps its mark and its processor keeps the error.
void compileSlots(BEngine& engine, BProgram& program)
{
    const int32_t remembered = program.editor.perfViewScriptIdx;
    program.editor.perfViewScriptIdx = -1;
    program.activeScriptSlots = 0;
    ScriptHost* host = engine.scriptHost();
    for (int32_t j = 0; j < BProgram::kScriptSlots; ++j) {
        BParScript& block = program.scriptSlots[j];
        ScriptProcessor* processor = program.scriptProcessors[j];
        if (!processor || !hasText(block.sourceText) || (block.touchedButNotApplied && !initPending(block)))
            continue;
        const bool parseOnly = !initPending(block);
        BString linkedText;
        if (hasText(block.textFileName) && host && host->loadLinkedScriptText(program.address, j, linkedText)
            && hasText(linkedText)) {
            processor->CompileScript(linkedText.text(), parseOnly, true);
            if (compiled(*processor)) {
                block.sourceText = linkedText;
            } else if (parseOnly) {
                // A parse builds nothing: the kept program stays, only the
                // failed text's messages go.
                processor->errorText = BString();
                processor->warningText = BString();
                processor->CompileScript(block.sourceText.text(), parseOnly, true);
            } else {
                processor->reset();
                processor->CompileScript(block.sourceText.text(), parseOnly, true);
            }
        } else {
            processor->CompileScript(block.sourceText.text(), parseOnly, true);
        }
        if (block.touchedButNotApplied && compiled(*processor))
            block.touchedButNotApplied = false;
        if (processor->performanceView) {
            program.activeScriptSlots = uint8_t(program.activeScriptSlots | (1u << j));
            if (program.editor.perfViewScriptIdx < 0)
                program.editor.perfViewScriptIdx = j;
        }
        if (processor->hideInstrumentIcon)
            program.scriptByteFlag = 0;
    }
    if (remembered >= 0 && remembered < BProgram::kScriptSlots && (program.activeScriptSlots & (1u << remembered)))
        program.editor.perfViewScriptIdx = remembered;
}

// Pass 3: stored variables handed over and pending initialisations run.
// Answers whether automation assignments were removed.
bool initialiseSlots(BEngine& engine, BProgram& program, BInstrumentRefreshServices& services)
{
    bool removedAutomation = false;
    program.perKeyState.clearPerKeyCounters();
    const int32_t midiChannel = engine.rack().midiChannel[program.address / BProgramContainer::kPrograms];
    for (int32_t j = 0; j < BProgram::kScriptSlots; ++j) {
        BParScript& block = program.scriptSlots[j];
        ScriptProcessor* processor = program.scriptProcessors[j];
        if (!processor)
            continue;
        if (!initPending(block))
            block.storedVariables.clear();
        processor->pendingPersistentValues.assign(block.storedVariables.begin(), block.storedVariables.end());
        block.storedVariables.clear();
        if (!initPending(block))
            continue;
        program.scriptUiWidths[j] = 633;
        services.removeScriptSlotAutomation(program, j);
        removedAutomation = true;
        BScriptEvent event;
        event.channel = midiChannel > 0 ? midiChannel - 1 : 0;
        const uint32_t result = processor->executeCallback(5, event);
        initPending(block) = false;
        valuesSaved(block) = true;
        services.queueFollowUpCallback(engine, program.address, j, result);
    }
    return removedAutomation;
}

} // namespace

int32_t BEngine::refreshScriptSlots(int32_t index, bool bySlot)
{
    const bool all = index < 0;
    const int32_t slot = all ? -1 : (bySlot ? index : index / BProgramContainer::kPrograms);
    if (!all && slot >= BBank::kSlotCount)
        return 0;
    BInstrumentRefreshServices& services = refreshServices();
    EngineLock lock(*this, slot);

    const std::vector<int32_t> addresses = instrumentsInRange(rack(), index, all || bySlot);
    for (int32_t address : addresses)
        rebuildProcessors(*this, *rack().program(address), services);
    for (int32_t address : addresses)
        compileSlots(*this, *rack().program(address));
    bool removedAutomation = false;
    for (int32_t address : addresses)
        removedAutomation = initialiseSlots(*this, *rack().program(address), services) || removedAutomation;
    services.notifyHostOfRefresh(*this);
    // The maps link into the assignment arrays the removal just changed:
    // rebuild them before the audio thread reads them again.
    if (removedAutomation)
        rebuildAutomationMaps(slot);
    return all ? 0 : slot;
}

void BEngine::rebuildSystemScript(int32_t address, bool byAddressOnly)
{
    const bool all = address < 0;
    const int32_t slot = all ? -1 : address / BProgramContainer::kPrograms;
    if (!all && slot >= BBank::kSlotCount)
        return;
    EngineLock lock(*this, slot);
    for (int32_t instrument : instrumentsInRange(rack(), all ? -1 : (byAddressOnly ? address : slot), !byAddressOnly))
        generateSystemScripts(*rack().program(instrument), false);
    if (all)
        refreshScriptSlots(-1, false);
    else if (byAddressOnly)
        refreshScriptSlots(address, false);
    else
        refreshScriptSlots(slot, true);
}

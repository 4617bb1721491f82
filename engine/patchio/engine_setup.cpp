#include "engine/patchio/engine_setup.h"
#include "engine/patchio/host_automation_numbering.h"
#include "engine/patchio/loaded_group_conversions.h"

#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/instrument_refresh.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/streaming/background_loader.h"
#include "snapshot_identity.h"

#include <string>

namespace {

constexpr uint32_t kLastLibraryId = 20479;
constexpr const char* kIconNames[] = {"Info/InstIcon.tga", "Info/InstIcon.png"};

BPath pathFromText(const std::string& text)
{
    BPath path;
    path.setText(text, BPath::kPosix);
    return path;
}

// The programs of `slot` that a finishLoad for `address` concerns.
template <class F>
void forEachProgramConcerned(BProgramContainer& slot, int32_t address, bool isBank, F&& f)
{
    if (address < 0 || isBank) {
        for (int32_t p = 0; p < BProgramContainer::kPrograms; ++p)
            if (BProgram* program = slot.program(p))
                f(*program);
        return;
    }
    if (BProgram* program = slot.program(address % BProgramContainer::kPrograms))
        f(*program);
}

// Hands the samples of the program that are not in memory to the
// background loader.
void queueMissingSamples(BProgram& program)
{
    BBackgroundLoader& loader = BBackgroundLoader::instance();
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        BZone* zone = program.zone(z);
        if (zone && zone->sample && !zone->sample->audioInMemory())
            loader.queueSampleLoad(*zone->sample, false);
    }
}

// The editor's zone selection after a load: the remembered zone (the first
// when none is remembered or it is gone) when the program has zones, else
// none; the zone shows its remembered loop, else its first active one.
void selectRememberedZone(BProgram& program)
{
    const int32_t zones = program.zoneCount();
    if (zones <= 0) {
        program.editor.masterZoneIdx = -1;
        return;
    }
    int32_t& remembered = program.editor.masterZoneIdx;
    if (remembered < 0 || remembered >= zones)
        remembered = 0;
    // Selected as a click selects it: the wave editor opens on its first
    // active loop instead of showing no loop at all.
    if (BZone* zone = program.zone(remembered)) {
        zone->editorState.selected = true;
        zone->showFirstActiveLoop();
    }
}

} // namespace

BPath findInstrumentIcon(const BProgram& program)
{
    if (program.libraryID < 1 || program.libraryID > kLastLibraryId)
        return BPath();
    const BPath folder = instrumentLibraryFolder(program);
    if (folder.isEmpty())
        return BPath();
    const std::string root = folder.toText(false, BPath::kPosix);
    const std::string base = root.empty() || root.back() == '/' ? root : root + "/";
    const BPath container = pathFromText(base + "_info.zqx");
    for (const char* name : kIconNames) {
        BPath inside;
        if (inside.setContainerPath(container, pathFromText(name)) && inside.exists())
            return inside;
    }
    for (const char* name : kIconNames) {
        BPath file = pathFromText(base + name);
        if (file.exists())
            return file;
    }
    return BPath();
}

int32_t BEngine::finishLoad(int32_t address, bool isBank, int32_t /*groupIndex*/, bool resetScripts)
{
    BInstrumentRefreshServices& services = refreshServices();
    updateTempoSyncMark();
    // One sizing for the whole rack; a ring or pool that cannot be had
    // keeps its old size and memory together.
    resizeVoiceStructures();

    const bool wholeRack = address < 0;
    const int32_t first = wholeRack ? 0 : address / BProgramContainer::kPrograms;
    const int32_t last = wholeRack ? BBank::kSlotCount - 1 : first;
    auto forEachOccupiedSlot = [&](auto&& f) {
        for (int32_t s = first; s <= last && s < BBank::kSlotCount; ++s) {
            BProgramContainer* slot = rack().slot(s);
            if (slot && slot->kind() != BProgramContainer::kEmpty)
                f(s, *slot);
        }
    };

    if (wholeRack)
        forEachOccupiedSlot([&](int32_t s, BProgramContainer&) { services.refreshSlotFolderText(*this, s); });
    forEachOccupiedSlot([&](int32_t, BProgramContainer& slot) {
        // The slot and its instruments run with the channel count of the
        // output strip the slot feeds; without it their buffers have no
        // channels and a loaded instrument plays into nothing.
        slot.setOutputStrip(slot.outputStrip, true);
        forEachProgramConcerned(slot, address, isBank, [&](BProgram& program) {
            for (int32_t g = 0; g < program.groupCount(); ++g)
                services.pruneGroupModulation(*this, program.address, g);
            assignModulatorLinkIds(program);
            program.updateDefaultKeySwitch();
            // Groups loaded in the time machine pro play through the
            // instrument's pool of time-stretch voices, sized for them here
            // as a mode change sizes it.
            program.updateTimeStretchResources();
            if (resetScripts)
                services.resetScriptState(program);
            for (BParScript& script : program.scriptSlots)
                script.initPending() = true;
            if (!isBank) {
                program.iconPath = findInstrumentIcon(program);
                selectRememberedZone(program);
            }
            if (gPreferences.loadSamplesInBackground)
                queueMissingSamples(program);
        });
    });

    if (wholeRack) {
        {
            EngineLock lock(*this, -1);
            for (BBank::MultiScriptState& state : rack().multiScriptStates)
                state.pendingInit = true;
        }
        reportUsedOutputs();
    }

    // The derived group data and per-key tables of every program concerned,
    // and their scripts (whose slots were flagged above).
    if (wholeRack) {
        refreshInstruments(-1, false, resetScripts);
        // The flagged multi scripts compile and start now, or a loaded
        // multi's scripts would wait for the next apply or restart.
        reinitialiseMultiScripts();
    } else {
        refreshInstruments(first, true, resetScripts);
    }
    // A slot loaded into a rack that holds others: its host automation
    // numbers move past theirs, so that no two instruments answer one.
    if (!wholeRack && gPreferences.unwindAutomationIDs)
        unwindHostParameters(*this, first);
    forEachOccupiedSlot([&](int32_t s, BProgramContainer& slot) {
        rebuildAutomationMaps(s);
        // Soft take-overs start from the values just loaded.
        refreshAutomationValues(wholeRack || isBank ? s * BProgramContainer::kPrograms : address,
                                !wholeRack && !isBank);
        forEachProgramConcerned(slot, -1, true, [&](BProgram& program) {
            program.markStartKeys();
            program.markMappedKeys();
            program.publishModulatorIndex(&jobQueue());
        });
    });
    services.refreshOutputChannelNames(*this);
    notifyAllParametersChanged();

    if (!loadFinishedEvent.isCreated())
        loadFinishedEvent.create();
    loadFinishedEvent.set();
    return 0;
}

// The hooks around reading and writing the program tree: what a multi, a
// rack slot, an instrument and a group do before they are written and after
// they were read, so that run-time state reaches the record and a freshly
// read object is consistent before anything plays it.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include "engine/settings/preferences.h"
#include "engine/serialisation/blocks/par_fx_irc.h"
#include "engine/serialisation/context.h"
#include "rack_tables.h"
#include "record_values.h"
#include "tree_access.h"
#include "tree_services.h"

namespace {

// Shared by the multi and the instrument, so both script arrays must hold at least this many
// entries.
constexpr int32_t kCapturedScriptSlots = 5;
constexpr uint16_t kAutomationVector = 169; // versions above 168 store it apart
constexpr uint16_t kPerSlotSendLevels = 160;

// Slots and processors are parallel arrays. A slot with no processor or no source text is passed
// over and keeps its stored values; for the others the service decides whether the running
// script's values replace them.
void captureScripts(BParScript* slots, ScriptProcessor* const* processors, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const BString& source = slots[k].sourceText;
        if (processors[k] && !source.isNull() && source.length() > 0)
            SER::treeServices().captureScriptValues(slots[k], *processors[k]);
    }
}

void resolveConvolutionPaths(BEffectSlotArray& chain, const BPath& folder)
{
    for (int32_t s = 0; s < int32_t(BEffectSlotArray::kSlots); ++s)
        if (BParFX* fx = chain.slot(s); fx && fx->type == BParFX::kConvolution)
            resolveImpulseResponsePath(fx->irc, folder);
}

} // namespace

// --- The multi -----------------------------------------------------------------

void BBank::prepareWrite(SER::WriteContext&)
{
    // Done before the record is written, so that writeSlotOrder emits normalised pages.
    SER::normaliseSlotOrderPages(reorderIdx, reorderPos);
    ScriptProcessor* processors[kCapturedScriptSlots];
    // Borrowed pointers only; multiScripts keeps ownership of the processors.
    for (int32_t k = 0; k < kCapturedScriptSlots; ++k)
        processors[k] = multiScripts[k].get();
    captureScripts(multiScriptSlots, processors, kCapturedScriptSlots);
}

void BBank::finishRead(uint16_t, SER::ReadContext&)
{
    // Tuning and volume come from the preferences too, replacing whatever the multi's record has
    // put there.
    masterTune = gPreferences.masterTune;
    masterVolume = gPreferences.masterVolume;
    currentMasterVolume = gPreferences.masterVolume;
    // The program's own clock runs at the preference's tempo whatever a
    // multi stored: the rack's copy (the master panel's tempo, the tempo
    // synchronised values are converted at) follows it, not the file.
    tempo = gPreferences.masterTempo;
    SER::normaliseSlotOrderPages(reorderIdx, reorderPos);
    // The persistent values the multi scripts stored wait for the scripts'
    // initialisation after the load.
    for (int32_t k = 0; k < kScriptSlots; ++k)
        multiScriptStates[k].savedValues = multiScriptSlots[k].storedVariables;
    syncOutputEffectObjects(false, true, false, -1, -1, true);
    SER::treeServices().updateSlotMuteStates(owner());
}

// --- A rack slot ---------------------------------------------------------------

void BProgramContainer::finishRead(uint16_t, SER::ReadContext&)
{
    attributesPending = false;
}

// --- A group -------------------------------------------------------------------

void BGroup::prepareRead(SER::ReadContext&)
{
    // Stays set while the rest of the instrument is read; BProgram::finishRead clears it once
    // zones and automation have been tidied.
    holdOutputRouting = true;
}

void BGroup::finishRead(uint16_t, SER::ReadContext&)
{
    text = name.c_str();
}

// --- An instrument -------------------------------------------------------------

void BProgram::prepareWrite(SER::WriteContext&)
{
    // Fills automationCopies with the objects whose first runtime flag is zero; flagged ones stay
    // out of the copies. They are copies, so the live automation is untouched, and finishWrite
    // drops them again.
    captureScripts(scriptSlots, scriptProcessors, kCapturedScriptSlots);
    automationCopies.clear();
    const int32_t count = automation.elementCount();
    automationCopies.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const BAutomationObject& object = *automation.at(i);
        if (object.runtimeFlags[0] == 0)
            automationCopies.push_back(object);
    }
}

void BProgram::finishWrite()
{
    automationCopies.clear();
}

void BProgram::finishRead(uint16_t version, SER::ReadContext& context)
{
    SER::TreeServices& services = SER::treeServices();

    // The record has filled automationCopies, and the live automation is built from them here.
    // This comes before the pruning calls below, so that they see the objects just read.
    if (version >= kAutomationVector) {
        SER::assignAutomation(automation, automationCopies);
        automationCopies.clear();
    }

    bool removed = false;
    // Runs from the end because removeZone erases from the zone list and shifts later zones down.
    // With zones 1 and 2 both lacking a sample, an ascending loop would remove 1, then move on to
    // index 2 and miss the zone that had slid into place 1.
    for (int32_t z = zoneCount() - 1; z >= 0; --z) {
        if (!zone(z)->hasSample()) {
            services.removeZone(*this, z);
            removed = true;
        }
    }

    for (int32_t z = 0; z < zoneCount(); ++z) {
        const BZone& zn = *zone(z);
        // One zone that is not purged is enough to clear its group's flag; a group whose zones are
        // all purged keeps it.
        if (BGroup* g = group(zn.groupIndex); g && !zn.purged && g->groupPurged)
            g->groupPurged = false;
    }

    bool stretching = false;
    for (int32_t gi = 0; gi < groupCount(); ++gi) {
        BGroup& g = *group(gi);
        // Zones of a slice machine group that have no grid are given the fixed one; zones with a
        // grid mode already set keep it.
        if (g.sourceMode.type == BParSrcMode::kSliceMachine)
            for (int32_t z = 0; z < zoneCount(); ++z)
                if (BZone& zn = *zone(z); zn.groupIndex == gi && zn.gridMode == BZone::kGridModeNone)
                    zn.gridMode = BZone::kGridModeFixed;
        services.pruneInvalidAutomation(*this, g);
        // Routing is released before the modulator objects are synchronised.
        g.holdOutputRouting = false;
        if (g.sourceMode.type == BParSrcMode::kTimeMachine3)
            stretching = true;
        g.syncModulatorObjects(true, false, false, true);
    }
    // Requested once per instrument, however many groups use the mode. The default service does
    // nothing here.
    if (stretching)
        services.prepareTimeStretch(*this);

    // Without an engine access the folder is an empty path, and the impulse responses are still
    // resolved, against that.
    const BPath irFolder = context.engine ? context.engine->impulseResponseFolder(address) : BPath();
    resolveConvolutionPaths(sendBlocks, irFolder);
    resolveConvolutionPaths(insertBus.effectBlocks, irFolder);
    for (BInsertBus& bus : buses)
        resolveConvolutionPaths(bus.effectBlocks, irFolder);

    // For versions below 160 the common send factor is folded into the level of each occupied send
    // slot whose outPartition is -1: a level of 0.8 with a factor of 0.5 becomes 0.4. Newer
    // records keep their levels as read.
    if (version < kPerSlotSendLevels)
        for (int32_t s = 0; s < int32_t(BEffectSlotArray::kSlots); ++s)
            if (BParFX* fx = sendBlocks.slot(s); fx && fx->type != BParFX::kNone && fx->outPartition == -1)
                fx->outLevel *= sendLevelFactor;

    ensureActiveGroupSelected();

    services.pruneInvalidAutomation(*this);
    updateGroupMuteStates();
    collectGroupTargetBits();

    BBank* rack = SER::rackOf(context);
    // In a staged read this is the staged rack's slot. The division undoes the address built in
    // readProgramPlaces, so 261 gives slot 2.
    BProgramContainer* slot = rack ? rack->slot(address / BProgramContainer::kPrograms) : nullptr;
    // Passes the slot's own current number back in, so the choice of program stays the same.
    if (slot)
        slot->selectProgram(slot->curProgramChangeNum, true);
    for (BInsertBus& bus : buses)
        bus.syncEffectObjects(true, true, false, -1, true);
    syncInsertEffectObjects(true, true, false, -1, true);
    syncFxSlotObjects(true, true, false, -1);
    if (slot)
        slot->selectProgram(slot->curProgramChangeNum, true);

    // A removal shifts zone indices, and a stored master index can lie past the end; in both cases
    // the selection flags of the remaining zones are cleared.
    if (removed || editor.masterZoneIdx >= zoneCount())
        services.deselectAllZones(*this);

    if (SER::ProgressObserver* progress = context.progress())
        progress->stepPhase();

    fileName = name;
    // A library instrument without a library name takes its own name; a stored one is kept.
    if (libraryFlag && (libraryName.isNull() || libraryName.length() == 0))
        libraryName = name;
}

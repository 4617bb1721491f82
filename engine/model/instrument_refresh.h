#pragma once
// What the refreshes of derived instrument state (BEngine::refreshInstruments,
// refreshScriptSlots, reinitialiseMultiScripts) need of the layers above the
// object model: the editing operations (zone lists, morph data, pending
// script events and values), the voice render (key maps), the loader (legacy
// conversion, resource-container texts), the automation and the host. The
// layers install their implementation on the engine
// (BEngine::setRefreshServices); until then the defaults below are used,
// each doing the least its caller can rely on.
//
// Threads: the refreshing control thread, under the engine or slot lock the
// refresh holds.

#include <cstdint>
#include <string>
#include <vector>

class BEngine;
class BProgram;
class ScriptProcessor;

class BInstrumentRefreshServices {
public:
    virtual ~BInstrumentRefreshServices() = default;

    // --- Derived instrument data (refreshInstruments), in call order --------
    // Whether some instrument of the range (an address, or a rack slot with
    // `wholeSlot`; negative: all) needs its scripts re-initialised. Default:
    // none does.
    virtual bool anyInstrumentNeeds(BEngine& /*engine*/, int32_t /*index*/, bool /*wholeSlot*/) { return false; }
    // The per-group zone lists. Default: the zones-by-group index
    // (BProgram::buildZonesByGroupIndex).
    virtual void rebuildGroupZoneLists(BProgram& program);
    // The morph layers are checked against their zones, and the samples of
    // a layer whose zones changed analysed (BEngine::checkMorphLayers; a
    // program outside the rack only records them,
    // BProgram::checkMorphLayerMembers), then zones referring to a morph
    // group that no longer exists refer to -1
    // (BProgram::dropLostMorphLayerReferences).
    virtual void repairMorphGroupReferences(BProgram& program);
    // The morph maps' lookup tables. Default: BProgram::rebuildMorphMaps.
    virtual void rebuildMorphData(BProgram& program);
    // The 128-key zone map (a zone under every key of its range, keys above
    // 127 ignored) and the 128-key state table (keys inside a zone's range).
    // Default of the map: the voice render's key table (buildKeyZoneTable,
    // engine/voices/key_zone_table.h), without which no note finds a zone;
    // when the pool gives no table the current one stays. Default of the
    // state table: the keyboard display's mapped keys
    // (BProgram::markMappedKeys), so that the keyboard follows an edited map.
    virtual void rebuildKeyZoneMap(BProgram& program);
    virtual void rebuildKeyStateTable(BProgram& program);

    // --- Script slots (refreshScriptSlots) ----------------------------------
    // Turns the instrument's settings into its system-script texts when
    // they no longer match (a check, then the generation). Default: the
    // system script generator (engine/patchio/system_scripts.h).
    virtual void convertLegacySettings(BProgram& program);
    // Removes the instrument's automation assignments of script slot `slot`.
    // The refresh rebuilds the rack slot's automation map afterwards.
    virtual void removeScriptSlotAutomation(BProgram& /*program*/, int32_t /*slot*/) {}
    // After the initialisation callback answered `callbackResult`: queues
    // the slot's follow-up callback event when the script asks for it.
    // Default: the persistence_changed callback of a script that has one
    // (BEngine::queueScriptSlotEvent).
    virtual void queueFollowUpCallback(BEngine& engine, int32_t address, int32_t slot, uint32_t callbackResult);
    // After a refresh: when the engine has a host interface whose
    // notification flag is set, clears it and tells the host that every
    // parameter changed.
    virtual void notifyHostOfRefresh(BEngine& /*engine*/) {}

    // --- After a load (BEngine::finishLoad), in call order ---------------------
    // Refreshes the folder text the editor shows for an occupied rack slot
    // (whole-rack loads only). Default: nothing shown, nothing to do.
    virtual void refreshSlotFolderText(BEngine& /*engine*/, int32_t /*slot*/) {}
    // Removes the group's modulation assignments that point at modulators,
    // effect slots, morph maps or a source mode that no longer exist, and
    // the zone envelopes and zone-envelope sources that no longer match.
    // Default: the modulation clean-up (engine/edit/modulation_cleanup.h).
    virtual void pruneGroupModulation(BEngine& engine, int32_t address, int32_t group);
    // Resets the instrument's script state before its slots re-initialise.
    // Default: nothing kept, nothing to reset.
    virtual void resetScriptState(BProgram& /*program*/) {}
    // Renames the output configuration's channels after the rack changed.
    // Default: the names stay.
    virtual void refreshOutputChannelNames(BEngine& /*engine*/) {}

    // --- Multi scripts (reinitialiseMultiScripts) ----------------------------
    // Takes every pending script event of the multi (address -1) out of the
    // engine's list, marks it done and answers the bits of their script
    // slots (bit j for slot j). Default: no events.
    virtual uint32_t takeMultiScriptEvents(BEngine& /*engine*/) { return 0; }
    // Drops the engine's pending script value records for (address, slot).
    virtual void dropPendingScriptValues(BEngine& /*engine*/, int32_t /*address*/, int32_t /*slot*/) {}
};

// The defaults, shared by every engine that has none installed.
BInstrumentRefreshServices& defaultRefreshServices() noexcept;

class BBank;
// The addresses of the instruments a refresh covers, in rack order: a
// negative index every listed program of the rack, with `wholeSlot` those
// rack slot `index` lists, else `index` itself when an instrument is there.
std::vector<int32_t> instrumentsInRange(const BBank& rack, int32_t index, bool wholeSlot);

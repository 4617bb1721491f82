/*
 * Forwards mapping edits to the engine and translates where the two sides differ: axis numbers
 * become flags, a result code becomes yes or no, and an address is split into slot and program.
 * One stateless object does this; engineMappingEditOps hands it out, and the installed pointer
 * shares it once it has been set. Values written with setZoneMapValue take no refresh with them,
 * so a run of them is to be followed by refreshInstrument.
 */
#include "ui/controls/mapping_edit_ops.h"

#include "engine/files/file_type_detection.h"
#include "engine/paths/path.h"
#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"

namespace {

class EngineMappingEditOps final : public MappingEditOps {
public:
    void deselectAllZones(BEngine& engine, int32_t address) override
    {
        // A negative address names no instrument, and the engine is not asked.
        if (address >= 0)
            engine.deselectAllZones(address);
    }
    void selectAllZones(BEngine& engine, int32_t address) override { engine.selectAllZones(address); }
    void selectOnlyZone(BEngine& engine, int32_t address, int32_t zone) override { engine.selectOnlyZone(address, zone); }
    void toggleZoneSelection(BEngine& engine, int32_t address, int32_t zone) override
    {
        engine.toggleZoneSelection(address, zone);
    }

    void setZoneMapValue(BEngine& engine, int32_t address, int32_t zone, int32_t kind, int32_t value) override
    {
        // The last argument leaves the refresh out, so a run over many zones can end with one
        // refreshInstrument instead of paying for one per value.
        engine.setZoneMapValue(address, zone, kind, value, false);
    }
    void autoCrossfadeZone(BEngine& engine, int32_t address, int32_t zone, int32_t axis) override
    {
        // The flag is true for velocities here, so axis 1 gives true; clearZoneCrossfade below
        // takes the opposite flag, true for keys. Making the two tests alike would edit the wrong
        // axis.
        engine.autoCrossfadeZones(address, zone, axis != 0, false);
    }
    void removeZoneFades(BEngine& engine, int32_t address, int32_t zone, int32_t axis) override
    {
        engine.clearZoneCrossfade(address, zone, axis == 0);
    }
    void refreshInstrument(BEngine& engine, int32_t address) override
    {
        if (engine.hasInstrument(address))
            engine.refreshInstrument(address);
    }
    void instrumentChanged(BEngine& engine, int32_t address, int32_t kind, int32_t a, int32_t b) override
    {
        engine.instrumentChanged(address, kind, a, b);
    }

    bool isSlicedLoopFile(const BPath& path) override { return isSlicedLoop(path); }
    int32_t addSampleZone(BEngine& engine, int32_t address, const BPath& path, int32_t group) override
    {
        return engine.addZoneFromSample(address, -1, path, group, false);
    }
    int32_t addSlicedLoopZone(BEngine& engine, int32_t address, const BPath& path) override
    {
        return engine.addSampleFileAsZone(address, path, -1);
    }
    int32_t mapSlicesToZones(BEngine& engine, int32_t address, int32_t zone, float fadeMs,
                             const std::vector<SliceRectangle>& rectangles) override
    {
        return engine.mapSelectedSlices(address, zone, fadeMs, rectangles);
    }

    int32_t addGroup(BEngine& engine, int32_t address, int32_t templateGroup) override
    {
        const int32_t index = engine.addGroup(address, -1, false);
        // The settings can be copied only once the new group has an index; a refused add answers a
        // negative index and copies nothing.
        if (index >= 0 && templateGroup >= 0)
            engine.copyGroupSettings(address, templateGroup, index);
        return index;
    }
    void setGroupName(BEngine& engine, int32_t address, int32_t group, const std::string& name) override
    {
        engine.setGroupName(address, group, name);
    }
    bool removeEmptyGroup(BEngine& engine, int32_t address, int32_t group) override
    {
        // The engine answers 0 for a removed group; any other code becomes false.
        return engine.removeGroup(address, group) == 0;
    }
    int32_t moveZoneToGroup(BEngine& engine, int32_t address, int32_t zone, int32_t group) override
    {
        return engine.moveZoneToGroup(address, zone, group);
    }
    void copySelectedZones(BEngine& engine, int32_t address) override { engine.copyZonesToClipboard(address, -1); }
    void deleteSelectedZones(BEngine& engine, int32_t address) override { engine.removeSelectedZones(address); }
    int32_t pasteZones(BEngine& engine, int32_t address, int32_t group) override
    {
        return engine.pasteZonesIntoGroup(address, group);
    }
    bool exchangeZoneSample(BEngine& engine, int32_t address) override { return engine.chooseZoneSample(address); }
    void copySelectedGroups(BEngine& engine, int32_t address) override { engine.copyGroupsToClipboard(address); }
    void deleteSelectedGroups(BEngine& engine, int32_t address) override { engine.removeGroups(address, false, -1); }
    void purgeEmptyGroups(BEngine& engine, int32_t address) override { engine.removeEmptyGroups(address); }
    int32_t pasteGroups(BEngine& engine, int32_t address, bool withSamples) override
    {
        return engine.pasteGroups(address, withSamples);
    }

    bool hasFlaggedSamples(BEngine& engine, int32_t address, int32_t group) override
    {
        return group >= 0 && engine.hasFlaggedSamples(address, true, group);
    }
    bool groupUsesCompressedSamples(BEngine& engine, int32_t address, int32_t group) override
    {
        return engine.groupUsesCompressedSamples(address, group);
    }
    int32_t saveGroup(BEngine& engine, int32_t address, int32_t group, const BPath& path, const BPath& sampleFolder,
                      int32_t mode, bool absolutePaths, bool compress) override
    {
        // An address is slot times 128 plus program, so 261 is slot 2, program 5. The sign is
        // tested first because -1 / 128 rounds to 0 and would pick slot 0.
        const BProgramContainer* slot = address >= 0 ? engine.rack().slot(address / BProgramContainer::kPrograms)
                                                     : nullptr;
        if (!slot || group < 0 || !engine.rack().program(address))
            return PatchSaveResult::kFailed;
        // The program number goes along only when the slot is a bank: address 261 gives 5. Other
        // kinds pass -1.
        const int32_t program =
            slot->kind() == BProgramContainer::kBank ? address % BProgramContainer::kPrograms : -1;
        const int32_t result = SavePatch(engine, address / BProgramContainer::kPrograms, group, path, sampleFolder,
                                         mode, absolutePaths, false, program, compress, false, nullptr);
        // The file is put forward for the database only after a successful save and when the
        // preference asks for it.
        if (result == PatchSaveResult::kSaved && gPreferences.addFilesToDB)
            path.scheduleDatabaseUpdate(false);
        return result;
    }
    int32_t loadGroupFile(BEngine& engine, int32_t address, int32_t group, const BPath& path) override
    {
        return LoadPatchFileIntoGroup(engine, address, group, path, false, false);
    }

    // Lock and unlock must name the same -1, the whole engine, and each lockEngine needs its
    // releaseEngine, also when the caller returns early.
    void lockEngine(BEngine& engine) override { engine.lock(-1); }
    void releaseEngine(BEngine& engine) override { engine.unlock(-1); }
    bool copySoundingNotes(BEngine& engine, int32_t address, HeldNotes& out) override
    {
        BProgram* program = address >= 0 ? engine.rack().program(address) : nullptr;
        if (!program)
            return false;
        // The bound fits the array because HeldNotes has kNoteTablePairs entries and is taken by
        // reference. On the false return above the caller's table stays untouched.
        for (int32_t i = 0; i < BProgram::kNoteTablePairs; ++i)
            out[i] = program->heldNote(i);
        // Set only when a program was found. Relaxed order makes the store atomic but does not
        // order it against the reads of the table.
        program->notesWatched.store(1, std::memory_order_relaxed);
        return true;
    }
};

// Not owned, and null until something is installed. It has no guard of its own, which relies on
// use from the GUI thread alone.
MappingEditOps* gInstalledMappingEditOps = nullptr;

} // namespace

MappingEditOps& engineMappingEditOps() noexcept
{
    // Built on the first call and kept until the program exits, so its address can be installed
    // without passing on ownership.
    static EngineMappingEditOps ops;
    return ops;
}

// Replaces what was installed before and deletes nothing; the object must outlive its
// installation, and null takes it out.
void installMappingEditOps(MappingEditOps* ops) noexcept { gInstalledMappingEditOps = ops; }
MappingEditOps* installedMappingEditOps() noexcept { return gInstalledMappingEditOps; }

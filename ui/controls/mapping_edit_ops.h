#pragma once
// MappingEditOps: the engine operations the zone map, the zone list and the
// zone and group edit menus change an instrument through. The program
// installs the engine's own (engineMappingEditOps, at
// registerProgramControls); a control or menu uses the one it was given or
// else the installed one, and changes nothing while there is none. Tests
// give a recording double.
//
// Every operation names the instrument by its address (slot × 128 +
// program) and answers as the engine does for a missing instrument, group
// or zone: nothing changes. Mapping values go one per call, without
// suspending the audio engine; the adding, moving, removing and pasting
// operations lock for themselves. lockEngine and releaseEngine bracket a
// run of edits under the whole-engine lock (taken again by the same thread
// at once).
//
// Threads: GUI thread.

#include "engine/edit/slice_mapping.h"
#include "engine/model/group.h"
#include "engine/model/program.h"

#include <cstdint>
#include <string>
#include <vector>

class BEngine;
class BPath;

class MappingEditOps {
public:
    using HeldNotes = BProgram::HeldNote[BProgram::kNoteTablePairs];

    virtual ~MappingEditOps() = default;

    // --- Selection ----------------------------------------------------------------------------
    virtual void deselectAllZones(BEngine& engine, int32_t address) = 0;
    // Every zone the map shows; the first becomes current when there was none.
    virtual void selectAllZones(BEngine& engine, int32_t address) = 0;
    // The zone alone, current.
    virtual void selectOnlyZone(BEngine& engine, int32_t address, int32_t zone) = 0;
    // Flips its selection; the current zone follows.
    virtual void toggleZoneSelection(BEngine& engine, int32_t address, int32_t zone) = 0;

    // --- Mapping values -----------------------------------------------------------------------
    // One value by the kinds of BEngine::setZoneMapValue (1 high key … 9
    // high-velocity fade), clamped by the engine, without a refresh.
    virtual void setZoneMapValue(BEngine& engine, int32_t address, int32_t zone, int32_t kind, int32_t value) = 0;
    // Both fades of an axis from the overlapping zones (axis 0 keys, 1
    // velocities), or both set to 0.
    virtual void autoCrossfadeZone(BEngine& engine, int32_t address, int32_t zone, int32_t axis) = 0;
    virtual void removeZoneFades(BEngine& engine, int32_t address, int32_t zone, int32_t axis) = 0;
    virtual void refreshInstrument(BEngine& engine, int32_t address) = 0;
    // Marks the instrument changed with a change kind (13 mapping values,
    // 14 zones removed, 15 zones pasted, 16 groups removed, 17 groups
    // pasted, 18 zones moved to other groups).
    virtual void instrumentChanged(BEngine& engine, int32_t address, int32_t kind, int32_t a, int32_t b) = 0;

    // --- Zones from files ---------------------------------------------------------------------
    virtual bool isSlicedLoopFile(const BPath& path) = 0;
    // A new zone of the group playing the file: its index, or negative when
    // the engine refuses the file.
    virtual int32_t addSampleZone(BEngine& engine, int32_t address, const BPath& path, int32_t group) = 0;
    // A sliced loop as zones (a group of their own when needed): a zone's
    // index, or negative.
    virtual int32_t addSlicedLoopZone(BEngine& engine, int32_t address, const BPath& path) = 0;
    // One zone per selected slice of the zone, each at the next rectangle,
    // in a new group; -1 when the zone has no slices.
    virtual int32_t mapSlicesToZones(BEngine& engine, int32_t address, int32_t zone, float fadeMs,
                                     const std::vector<SliceRectangle>& rectangles) = 0;

    // --- Zones and groups ---------------------------------------------------------------------
    // A new group, empty (template −1) or with the settings of the template
    // group: its index, negative on refusal.
    virtual int32_t addGroup(BEngine& engine, int32_t address, int32_t templateGroup) = 0;
    virtual void setGroupName(BEngine& engine, int32_t address, int32_t group, const std::string& name) = 0;
    // Removes a group without zones: false when the engine keeps it (the
    // last group, or one that holds zones).
    virtual bool removeEmptyGroup(BEngine& engine, int32_t address, int32_t group) = 0;
    // −1 when the engine refuses (another channel count).
    virtual int32_t moveZoneToGroup(BEngine& engine, int32_t address, int32_t zone, int32_t group) = 0;
    virtual void copySelectedZones(BEngine& engine, int32_t address) = 0;
    virtual void deleteSelectedZones(BEngine& engine, int32_t address) = 0;
    // 0 pasted, 1 .. 6 failure.
    virtual int32_t pasteZones(BEngine& engine, int32_t address, int32_t group) = 0;
    // Asks for a new sample for the current zone: whether it was exchanged.
    virtual bool exchangeZoneSample(BEngine& engine, int32_t address) = 0;
    // The selected groups, or the current one when none is.
    virtual void copySelectedGroups(BEngine& engine, int32_t address) = 0;
    virtual void deleteSelectedGroups(BEngine& engine, int32_t address) = 0;
    virtual void purgeEmptyGroups(BEngine& engine, int32_t address) = 0;
    // 0 pasted, 1 .. 6 failure.
    virtual int32_t pasteGroups(BEngine& engine, int32_t address, bool withSamples) = 0;

    // --- Group files --------------------------------------------------------------------------
    // Volatile samples (from an import or a destructive edit) in the group.
    virtual bool hasFlaggedSamples(BEngine& engine, int32_t address, int32_t group) = 0;
    virtual bool groupUsesCompressedSamples(BEngine& engine, int32_t address, int32_t group) = 0;
    // Mode 0 patch only, 1 with samples, 2 monolith: 0 saved, negative on
    // failure.
    virtual int32_t saveGroup(BEngine& engine, int32_t address, int32_t group, const BPath& path,
                              const BPath& sampleFolder, int32_t mode, bool absolutePaths, bool compress) = 0;
    // Into an existing group: 0 or 1 loaded, 2 .. 6 failure (format), 7 and
    // above failure without a message.
    virtual int32_t loadGroupFile(BEngine& engine, int32_t address, int32_t group, const BPath& path) = 0;

    // --- The engine lock and the sounding notes -------------------------------------------------
    virtual void lockEngine(BEngine& engine) = 0;
    virtual void releaseEngine(BEngine& engine) = 0;
    // The instrument's sounding-notes table, whole, and the notes-watched
    // mark set; false (nothing copied) without an instrument.
    virtual bool copySoundingNotes(BEngine& engine, int32_t address, HeldNotes& out) = 0;
};

// The engine's operations.
MappingEditOps& engineMappingEditOps() noexcept;

// The operations the controls and menus use without their own (null: none).
void installMappingEditOps(MappingEditOps* ops) noexcept;
MappingEditOps* installedMappingEditOps() noexcept;
inline MappingEditOps* mappingEditOpsOr(MappingEditOps* own) noexcept
{
    return own ? own : installedMappingEditOps();
}

// The instrument's display list (group entries are group index +
// kZoneListGroupEntry, zone entries zone indexes) as the list views walk
// it, and a zone list row's facts.
inline constexpr int32_t kZoneListGroupEntry = BProgram::kZonesByGroupMarker;
inline bool isGroupEntry(int32_t entry) noexcept { return entry >= kZoneListGroupEntry; }

// Walks the rows of the instrument's list view in display-list order: every
// group entry takes a row, a zone entry one while its group is expanded.
// visit(entry, row) answers false to stop.
template <class Visit>
void forEachListRow(const BProgram& program, Visit visit)
{
    int32_t row = 0;
    bool expanded = true;
    for (int32_t entry : program.zonesByGroupIndex) {
        if (isGroupEntry(entry)) {
            const BGroup* group = program.group(entry - kZoneListGroupEntry);
            expanded = group && group->zonesVisibleInMapListView;
        } else if (!expanded) {
            continue;
        }
        if (!visit(entry, row++))
            return;
    }
}

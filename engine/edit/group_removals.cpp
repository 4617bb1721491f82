// The editor's removals of zones and groups, and the group settings it
// changes beside them (name, mute, group solo, channel routing). An
// instrument keeps at least one group, a group goes only once it holds no
// zones, and the current group and zone never name something removed.

#include "engine/base/message_box.h"
#include "engine/edit/modulation_cleanup.h"
#include "varave/gp/message_box.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/records/tree_services.h"

#include <cstdint>
#include <vector>

namespace {

int32_t lockScopeFor(int32_t address) { return address < 0 ? -1 : address / BProgramContainer::kPrograms; }

void setCurrentGroup(BProgram& program, int32_t index)
{
    program.editor.activeGroupIdx = index;
    program.editor.activeGroupAux = index;
}

int32_t indexOfGroup(const BProgram& program, const BGroup* group)
{
    for (int32_t g = 0; g < program.groupCount(); ++g)
        if (program.group(g) == group)
            return g;
    return -1;
}

} // namespace

int32_t BEngine::removeZone(int32_t address, int32_t zoneIndex, bool refresh)
{
    EngineLock lock(*this, lockScopeFor(address));
    BProgram* program = rack().program(address);
    const BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!zone)
        return 0;
    const int32_t groupIndex = zone->groupIndex;
    SER::treeServices().removeZone(*program, zoneIndex);
    BGroup* group = program->group(groupIndex);
    if (group && group->zoneCount == 0)
        setGroupChannelCount(address, groupIndex, 0, true);
    if (refresh)
        refreshInstrument(address);
    // The later zones moved down one index: an overview cached for one of
    // them would now be shown for another zone.
    zoneOverviewCache.forgetFromZone(address, zoneIndex);
    pruneZoneEnvelopes(*this, address, groupIndex);
    return 0;
}

int32_t BEngine::removeGroup(int32_t address, int32_t groupIndex)
{
    BProgram* program = rack().program(address);
    if (!program)
        return -1;
    if (program->groupCount() <= 1)
        return -2;
    const BGroup* group = program->group(groupIndex);
    if (!group)
        return -1;
    if (group->zoneCount > 0)
        return -3;
    EngineLock lock(*this, lockScopeFor(address));
    // The list's removal moves a later current group down with it.
    const bool wasCurrent = program->editor.activeGroupIdx == groupIndex;
    if (!program->removeGroup(groupIndex))
        return -1;
    program->resizeScriptGroupArrays(false);
    updateTempoSyncMark();
    setCurrentGroup(*program, wasCurrent ? 0 : program->editor.activeGroupIdx);
    return 0;
}

void BEngine::removeEmptyGroups(int32_t address)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    const int32_t current = program->editor.activeGroupIdx;
    std::vector<int32_t> empty;
    for (int32_t g = 0; g < program->groupCount(); ++g)
        if (program->group(g)->zoneCount == 0)
            empty.push_back(g);
    if (int32_t(empty.size()) == program->groupCount())
        std::erase(empty, current);
    const BGroup* currentGroup = program->group(current);
    EngineLock lock(*this, lockScopeFor(address));
    for (auto g = empty.rbegin(); g != empty.rend(); ++g)
        removeGroup(address, *g);
    rebuildAutomationMaps(lockScopeFor(address));
    program->publishModulatorIndex(&jobQueue());
    refreshInstrument(address);
    const int32_t now = indexOfGroup(*program, currentGroup);
    setCurrentGroup(*program, now < 0 ? 0 : now);
    if (program->editor.activeGroupIdx != current)
        instrumentDisplayCache.clear();
    // An empty current group may have been the only one flagged for edits:
    // with none flagged an edit of the group's values would reach no group,
    // so the new current group takes the flag.
    bool flagged = false;
    for (int32_t g = 0; g < program->groupCount() && !flagged; ++g)
        flagged = program->group(g)->selectedForEdit;
    if (!flagged)
        if (BGroup* edited = program->group(program->editor.activeGroupIdx))
            edited->selectedForEdit = true;
}

void BEngine::removeGroups(int32_t address, bool noConfirmation, int32_t groupIndex)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    const int32_t current = program->editor.activeGroupIdx;
    std::vector<int32_t> listed;
    if (groupIndex < 0) {
        // The groups the user selected, as a copy takes them: the edit
        // flags, on for every group of a new instrument, say which groups
        // an edit of values reaches, not which ones go.
        for (int32_t g = 0; g < program->groupCount(); ++g)
            if (program->group(g)->selectedInGroupEditor || g == current)
                listed.push_back(g);
        if (int32_t(listed.size()) == program->groupCount())
            std::erase(listed, current);
    } else if (program->group(groupIndex)) {
        listed.push_back(groupIndex);
    }
    if (listed.empty())
        return;

    bool holdsZones = false;
    for (int32_t g : listed)
        holdsZones = holdsZones || program->group(g)->zoneCount > 0;
    if (!noConfirmation && holdsZones) {
        const int answer = BMessageBox().show("The group(s) you are trying to remove contain(s) zones.\n"
                                              "Really remove group(s) and associated zone(s)?",
                                              QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::okCancel, 0);
        if (answer == QV::GP::MessageBoxResult::cancel)
            return;
    }

    const BGroup* currentGroup = program->group(current);
    EngineLock lock(*this, lockScopeFor(address));
    for (auto g = listed.rbegin(); g != listed.rend(); ++g) {
        for (int32_t z = program->zoneCount() - 1; z >= 0; --z)
            if (program->zone(z)->groupIndex == *g)
                removeZone(address, z, false);
        removeGroup(address, *g);
    }
    rebuildAutomationMaps(lockScopeFor(address));
    program->publishModulatorIndex(&jobQueue());
    refreshInstrument(address);

    const int32_t now = indexOfGroup(*program, currentGroup);
    setCurrentGroup(*program, currentGroup && now < 0 ? 0 : now);
    if (current != 0)
        instrumentDisplayCache.clear();
    int32_t selected = 0;
    for (int32_t g = 0; g < program->groupCount(); ++g)
        selected += program->group(g)->selectedForEdit ? 1 : 0;
    // With the only edit-flagged group gone none is left flagged, and an
    // edit of the group's values would reach no group at all: the current
    // group takes the flag, as it always takes part in edits.
    if (selected <= 1 && program->group(program->editor.activeGroupIdx))
        for (int32_t g = 0; g < program->groupCount(); ++g)
            program->group(g)->selectedForEdit = g == program->editor.activeGroupIdx;
}

void BEngine::removeSelectedZones(int32_t address)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    EngineLock lock(*this, lockScopeFor(address));
    for (int32_t z = program->zoneCount() - 1; z >= 0; --z)
        if (program->zone(z)->editorState.selected)
            removeZone(address, z, false);
    deselectAllZones(address);
    refreshInstrument(address);
}

void BEngine::setGroupName(int32_t address, int32_t groupIndex, const std::string& name)
{
    BProgram* program = rack().program(address);
    if (BGroup* group = program ? program->group(groupIndex) : nullptr)
        group->name = name;
}

void BEngine::setGroupMute(int32_t address, int32_t groupIndex, bool on)
{
    // As the solo: the render sees the flags and the effective mutes change
    // between two blocks.
    jobQueue().runSync([this, address, groupIndex, on]() noexcept {
        BProgram* program = rack().program(address);
        if (BGroup* group = program ? program->group(groupIndex) : nullptr) {
            group->muted = on;
            program->updateGroupMuteStates();
        }
    });
}

void BEngine::setGroupSoloMode(int32_t address, bool on)
{
    if (BProgram* program = rack().program(address))
        program->groupSolo = on;
}

void BEngine::setGroupChannelRouting(int32_t address, int32_t groupIndex, int32_t input, int32_t output,
                                     int32_t value)
{
    BProgram* program = rack().program(address);
    BGroup* group = program ? program->group(groupIndex) : nullptr;
    if (!group)
        return;
    if (BGroupOutputRoutingBase* table = group->routing.forChannels(program->channelCount))
        table->set(output, input, value);
}

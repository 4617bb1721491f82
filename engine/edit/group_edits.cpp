// The editor's group operations that add or find groups: a new group in an
// instrument, the current group, lookups by name and index, and the
// per-instrument index of zones by group.

#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kMissingGroupName = "<non-existing group>";

} // namespace

int32_t BEngine::addGroup(int32_t address, int32_t channelCount, bool lockHeld)
{
    BProgram* program = rack().program(address);
    if (!program)
        return -1;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms, !lockHeld);
    bool allSelected = true;
    for (int32_t g = 0; g < program->groupCount(); ++g)
        allSelected = allSelected && program->group(g)->selectedForEdit;
    const int32_t index = program->addGroup(-1, lockHeld ? &jobQueue() : nullptr, !lockHeld);
    if (index < 0)
        return -1;
    BGroup& group = *program->group(index);
    group.selectedForEdit = allSelected;
    if (channelCount >= 0) {
        group.channelCount = channelCount;
        group.resetOutputRouting();
    }
    program->resizeScriptGroupArrays(lockHeld);
    rebuildAutomationMaps(address / BProgramContainer::kPrograms);
    program->publishModulatorIndex(&jobQueue());
    return index;
}

bool BEngine::isCurrentGroup(int32_t address, int32_t group) const noexcept
{
    if (address < 0 || address != rack().currentInstrument())
        return false;
    const BProgram* program = rack().program(address);
    return program && program->editor.activeGroupIdx == group;
}

int32_t BEngine::groupIndexByName(int32_t address, const std::string& name) const
{
    const BProgram* program = rack().program(address);
    if (!program)
        return -1;
    for (int32_t g = 0; g < program->groupCount(); ++g)
        if (program->group(g)->name == name)
            return g;
    return -1;
}

std::string BEngine::groupName(int32_t address, int32_t group) const
{
    const BProgram* program = rack().program(address);
    const BGroup* g = program ? program->group(group) : nullptr;
    return g ? g->name : kMissingGroupName;
}

BString BEngine::groupNameText(int32_t address, int32_t group) const
{
    const BProgram* program = rack().program(address);
    const BGroup* g = program ? program->group(group) : nullptr;
    return g ? BString(g->name.c_str()) : BString();
}

void BProgram::buildZonesByGroupIndex()
{
    zonesByGroupIndex.clear();
    std::vector<std::pair<int16_t, int32_t>> byKey;
    for (int32_t g = 0; g < groupCount(); ++g) {
        zonesByGroupIndex.push_back(kZonesByGroupMarker + g);
        byKey.clear();
        for (int32_t z = 0; z < zoneCount(); ++z)
            if (zone(z)->groupIndex == g)
                byKey.emplace_back(zone(z)->lowKey, z);
        std::stable_sort(byKey.begin(), byKey.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : byKey)
            zonesByGroupIndex.push_back(entry.second);
    }
}

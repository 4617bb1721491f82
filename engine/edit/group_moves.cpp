// Moving a zone into another group of its instrument, and copying one
// group's settings into another. A group renders all its zones with one
// channel layout, so both keep the groups' channel counts consistent.

#include "engine/memory/pool_mem.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/serializable.h"
#include "varave/gp/stream.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

int32_t moveLockScope(int32_t address) { return address < 0 ? -1 : address / BProgramContainer::kPrograms; }

} // namespace

void BProgram::setZoneGroup(int32_t zoneIndex, int32_t groupIndex)
{
    BZone* moved = zone(zoneIndex);
    BGroup* target = group(groupIndex);
    if (!moved || !target)
        return;
    if (BGroup* old = group(moved->groupIndex)) {
        if (old->zoneCount > 0)
            --old->zoneCount;
        if (old->referenceZoneIdx == zoneIndex)
            old->referenceZoneIdx = -1;
    }
    moved->groupIndex = groupIndex;
    ++target->zoneCount;
    // The moved zone is the only one of its new group with the flag.
    if (zoneMoveIndex_) {
        std::vector<std::vector<int32_t>>& lists = zoneMoveIndex_->flagged_;
        if (lists.size() <= size_t(groupIndex))
            lists.resize(size_t(groupIndex) + 1);
        for (int32_t z : lists[size_t(groupIndex)])
            if (BZone* other = zone(z); other && other->groupIndex == groupIndex)
                other->isReferenceZone = false;
        lists[size_t(groupIndex)].assign(1, zoneIndex);
        moved->isReferenceZone = true;
    } else {
        for (int32_t z = 0; z < zoneCount(); ++z)
            if (zone(z)->groupIndex == groupIndex)
                zone(z)->isReferenceZone = z == zoneIndex;
    }
    target->referenceZoneIdx = zoneIndex;
}

BProgram::ZoneMoveIndex::ZoneMoveIndex(BProgram& program) : program_(program)
{
    flagged_.resize(size_t(std::max(program.groupCount(), 0)));
    // A zone naming a group past the list still loses its flag when that
    // group is added and a zone moves into it; no group lies past the cap.
    for (int32_t z = 0; z < program.zoneCount(); ++z)
        if (const BZone* zone = program.zone(z);
            zone && zone->isReferenceZone && zone->groupIndex >= 0 && zone->groupIndex < kMaxGroups) {
            if (flagged_.size() <= size_t(zone->groupIndex))
                flagged_.resize(size_t(zone->groupIndex) + 1);
            flagged_[size_t(zone->groupIndex)].push_back(z);
        }
    program_.zoneMoveIndex_ = this;
}

BProgram::ZoneMoveIndex::~ZoneMoveIndex() { program_.zoneMoveIndex_ = nullptr; }

int32_t BEngine::moveZoneToGroup(int32_t address, int32_t zoneIndex, int32_t groupIndex)
{
    BProgram* program = rack().program(address);
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    BGroup* target = program ? program->group(groupIndex) : nullptr;
    if (!zone || !target)
        return -1;
    BGroup* old = program->group(zone->groupIndex);
    const int32_t channels = old ? old->channelCount : 0;
    if (target->channelCount > 0 && target->channelCount != channels)
        return -1;
    if (old == target)
        return 0;

    EngineLock lock(*this, moveLockScope(address));
    const int32_t oldIndex = zone->groupIndex;
    program->setZoneGroup(zoneIndex, groupIndex);
    if (target->channelCount == 0)
        setGroupChannelCount(address, groupIndex, channels, false);
    if (old && old->zoneCount == 0)
        setGroupChannelCount(address, oldIndex, 0, false);
    refreshChannelDependentEffects(address, -1);
    program->analyseZoneForGroup(zoneIndex);
    return 0;
}

bool BEngine::copyGroupSettings(int32_t address, int32_t sourceIndex, int32_t targetIndex)
{
    BProgram* program = rack().program(address);
    BGroup* source = program ? program->group(sourceIndex) : nullptr;
    BGroup* target = program ? program->group(targetIndex) : nullptr;
    if (!source || !target || source == target)
        return false;

    EngineLock lock(*this, moveLockScope(address));
    // The settings go through the group record into a new group, which
    // replaces the target only once the whole record was read: a damaged
    // read leaves the target as it was.
    BGroup* copy = nullptr;
    try {
        QV::GP::MemoryStream buffer;
        if (!buffer.memoryStorage().open(QV::GP::kModeReadWrite, 4096, 2.0f))
            return false;
        SER::WriteContext written(this, BPath(), 0, 0, 0);
        SER::writeObjectChunk(buffer, *source, written);
        buffer.memoryStorage().seek(0, QV::GP::kSeekStart);
        copy = BPoolMem::allocateArray<BGroup>(globalObjectPool(), 1);
        copy->setEngine(this);
        SER::ReadContext reading(this, BPath(), 0, 0, 0);
        reading.currentAddress = address;
        reading.currentGroup = targetIndex;
        SER::readObjectChunk(buffer, *copy, reading);
    } catch (const SER::BSerError&) {
        BPoolMem::deleteObject(globalObjectPool(), copy);
        return false;
    } catch (const std::bad_alloc&) {
        BPoolMem::deleteObject(globalObjectPool(), copy);
        return false;
    }

    removeGroupZones(address, targetIndex);
    copy->selectedForEdit = target->selectedForEdit;
    copy->selectedInGroupEditor = target->selectedInGroupEditor;
    copy->zoneCount = 0;
    copy->referenceZoneIdx = -1;
    copy->channelCount = 0;
    copy->resetOutputRouting();
    // Under the slot lock the list changes in place.
    (*program->groups)[size_t(targetIndex)] = copy;
    BPoolMem::deleteObject(globalObjectPool(), target);
    copy->syncModulatorObjects(true, true, false, false);
    program->updateGroupMuteStates();
    program->resizeScriptGroupArrays(false);
    rebuildAutomationMaps(moveLockScope(address));
    program->publishModulatorIndex(&jobQueue());
    refreshInstrument(address);
    return true;
}

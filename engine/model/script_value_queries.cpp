// The engine queries behind the script language's value functions: the
// slices and slice loops of a zone, a note's time at its playing speed, and
// the editor's reference group and slot. Everything here is read on the
// audio thread while a callback runs: no lock, no allocation.

#include "engine/model/engine.h"

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include <cstdint>

namespace {

int32_t clampedMicros(int64_t micros) noexcept
{
    if (micros > INT32_MAX)
        return INT32_MAX;
    return micros < 0 ? 0 : int32_t(micros);
}

// A plain field the GUI thread writes, read once without tearing.
int32_t relaxedRead(const int32_t& field) noexcept { return __atomic_load_n(&field, __ATOMIC_RELAXED); }

} // namespace

int32_t BEngine::sliceQueryZone(int32_t address, int32_t groupOrZone, bool byZone) const noexcept
{
    const BProgram* program = rack().program(address);
    if (program == nullptr)
        return -1;
    if (byZone)
        return zoneIndexById(address, groupOrZone);
    if (groupOrZone < 0 || groupOrZone >= program->groupCount())
        return -1;
    int32_t first = -1;
    const int32_t count = program->zoneCount();
    for (int32_t z = 0; z < count; ++z) {
        const BZone* zone = program->zone(z);
        if (zone == nullptr || zone->groupIndex != groupOrZone)
            continue;
        if (zone->editorState.selected)
            return z;
        if (first < 0)
            first = z;
    }
    return first;
}

int32_t BEngine::sliceCount(int32_t address, int32_t group, int32_t zoneId) const noexcept
{
    const int32_t zone = zoneId >= 0 ? sliceQueryZone(address, zoneId, true) : sliceQueryZone(address, group, false);
    if (zone < 0)
        return 0;
    const BZone* z = rack().program(address)->zone(zone);
    const BSliceList* list = z->sliceList();
    if (list == nullptr)
        return 0;
    return BZone::sliceCountMinusOne(*this, address, zone);
}

int32_t BEngine::sliceStart(int32_t address, int32_t groupOrZone, int32_t slice, bool byZone) const noexcept
{
    const int32_t zone = sliceQueryZone(address, groupOrZone, byZone);
    return zone < 0 ? 0 : clampedMicros(BZone::sliceStartMicros(*this, address, zone, slice));
}

int32_t BEngine::sliceLength(int32_t address, int32_t group, int32_t slice) const noexcept
{
    const int32_t zone = sliceQueryZone(address, group, false);
    return zone < 0 ? 0 : clampedMicros(BZone::sliceMachineLengthMicros(*this, address, zone, slice));
}

int32_t BEngine::zoneSliceLength(int32_t address, int32_t zoneId, int32_t slice) const noexcept
{
    const int32_t zone = sliceQueryZone(address, zoneId, true);
    return zone < 0 ? 0 : clampedMicros(BZone::sliceMachineLengthMicros(*this, address, zone, slice));
}

const BLoop* BEngine::sliceLoop(int32_t address, int32_t groupOrZone, int32_t loop, bool byZone) const noexcept
{
    // The slice table holds nine loops; the scripts reach the first eight.
    if (loop < 0 || loop > 7)
        return nullptr;
    const int32_t zone = sliceQueryZone(address, groupOrZone, byZone);
    if (zone < 0)
        return nullptr;
    return &rack().program(address)->zone(zone)->sliceTables[0].loops[loop];
}

bool BEngine::timeWithPitch(int32_t eventId, int32_t address, int32_t time, int32_t& out) const noexcept
{
    // The event's frames at its playing speed are the script's time scaled
    // by the pitch.
    return eventFramesToOutputFrames(eventId, address, time, out);
}

int32_t BEngine::referenceGroup(int32_t address) const noexcept
{
    const BProgram* program = rack().program(address);
    if (program == nullptr || program->groupCount() <= 0)
        return -1;
    const int32_t group = relaxedRead(program->editor.activeGroupIdx);
    return group >= 0 && group < program->groupCount() ? group : -1;
}

int32_t BEngine::referenceSlot() const noexcept
{
    const int32_t slot = relaxedRead(guiState.selectedSlot);
    if (slot >= 0)
        return slot;
    const int32_t address = relaxedRead(guiState.selectedAddress);
    return address >= 0 ? address / BProgramContainer::kPrograms : -1;
}

// The loop editor's meter and length writes (zone_meter_edits.h).

#include "zone_meter_edits.h"

#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include <algorithm>

namespace {

// Each slot holds 128 instruments, so address 300 gives slot 2. A negative address is passed on as
// -1.
int32_t meterLockSlot(int32_t address) { return address < 0 ? -1 : address / 128; }

BZone* zoneAt(BEngine& engine, int32_t address, int32_t zone)
{
    BProgram* program = address >= 0 ? engine.instrumentAt(address) : nullptr;
    return program ? program->zone(zone) : nullptr;
}

} // namespace

int32_t setZoneMeasure(BEngine& engine, int32_t address, int32_t zone, int32_t numerator, int32_t denominator)
{
    // Locked before the lookup, so the zone is found and changed within one hold.
    EngineLock lock(engine, meterLockSlot(address));
    BZone* z = zoneAt(engine, address, zone);
    if (!z)
        return -1;
    // Both limits fit in 8 bits, so the narrowing loses nothing.
    z->measureNum = int8_t(std::clamp(numerator, 1, 99));
    z->measureDenom = int8_t(std::clamp(denominator, 1, 64));
    // The conditions run left to right: the grid is laid out only for a fixed grid with a sample,
    // and the slices are rebuilt only when that yields some.
    if (z->sample && z->gridMode == BZone::kGridModeFixed && z->buildGridSlices() > 0)
        z->rebuildSlices();
    return 0;
}

int32_t setZoneLength(BEngine& engine, int32_t address, int32_t zone, int32_t bars, int32_t beats,
                      int32_t thousandths)
{
    EngineLock lock(engine, meterLockSlot(address));
    BZone* z = zoneAt(engine, address, zone);
    if (!z || !z->sample)
        return -1;
    // The tempo the length display counts in, so that a typed length reads
    // back as typed.
    const float tempo = z->lengthTempo();
    // Written as a negated comparison so that a NaN tempo is refused along with zero and negative
    // ones.
    if (!(tempo > 0.0f))
        return -1;
    z->setZoneBeatLength(std::max(bars, 0), std::max(beats, 0), std::max(thousandths, 0), false, tempo);
    // Follows the length change, because it is the newly fitted range that has to be held inside
    // the sample.
    z->clampPlayRange(-1, true);
    return 0;
}

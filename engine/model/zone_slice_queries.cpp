// The slice queries the script built-ins ask of a zone.

#include "engine/model/zone.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/object_operations.h"

#include <cmath>

namespace {

const BSliceList* slicesOf(const BZone* zone) noexcept
{
    // A list without entries counts as no list, so callers may index the entries once they have
    // checked the slice number.
    const BSliceList* list = zone != nullptr ? zone->sliceList() : nullptr;
    return list != nullptr && list->entries() != nullptr ? list : nullptr;
}

double sampleRateOf(const BZone& zone) noexcept
{
    // A rate of 0 stands for a zone without a sample; callers turn it away before dividing by it.
    return zone.sample != nullptr ? double(zone.sample->playback.sampleRate) : 0.0;
}

int64_t roundedMicros(double frames, double rate) noexcept
{
    return int64_t(std::llround(frames / rate * 1'000'000.0));
}

// The slice's length in microseconds; `machineOnly` answers 0 outside the
// slice source mode.
int64_t sliceLength(const BEngine& engine, int32_t address, int32_t zoneIndex, int32_t slice, bool machineOnly) noexcept
{
    const BZone* zone = zoneAtAddress(engine, address, zoneIndex);
    const BSliceList* list = slicesOf(zone);
    const double rate = zone != nullptr ? sampleRateOf(*zone) : 0.0;
    // A length needs the following entry, so the last entry has none: with 5 entries, slices 0 to
    // 3 get an answer. A list is only found on an existing zone, so `zone` is not null from here
    // on.
    if (list == nullptr || !(rate > 0.0) || slice < 0 || slice + 1 >= list->count())
        return 0;
    const BGroup* group = groupAtAddress(engine, address, zone->groupIndex);
    const bool sliceMode = group != nullptr && group->sourceMode.type == BParSrcMode::kSliceMachine;
    if (machineOnly && !sliceMode)
        return 0;
    double start = list->entries()[slice].position;
    double next = list->entries()[slice + 1].position;
    // In this mode the group's speed alone scales the length: 44,100 frames at 44,100 Hz and speed
    // 2 give 500,000.
    if (sliceMode) {
        const double speed = group->sourceMode.speed;
        if (!(speed > 0.0))
            return 0;
        return roundedMicros(next / speed - start / speed, rate);
    }
    double micros = (next - start) / rate * 1'000'000.0;
    const double zoneTempo = zone->tempoBpm();
    const double tempo = engine.tempo();
    // A slower engine stretches the slice: one second in a 120 bpm zone at engine tempo 60 is
    // divided by 0.5 and gives 2,000,000. Without two tempos above 0 the length stays unscaled.
    if (zoneTempo > 0.0 && tempo > 0.0)
        micros /= tempo / zoneTempo;
    return int64_t(std::llround(micros));
}

} // namespace

int32_t BZone::sliceCountMinusOne(const BEngine& engine, int32_t address, int32_t zone) noexcept
{
    const BZone* z = zoneAtAddress(engine, address, zone);
    // An unknown zone answers 0, a zone without slice data -1.
    if (z == nullptr)
        return 0;
    const BSliceList* list = slicesOf(z);
    return list != nullptr ? list->count() - 1 : -1;
}

int64_t BZone::sliceStartMicros(const BEngine& engine, int32_t address, int32_t zone, int32_t slice) noexcept
{
    const BZone* z = zoneAtAddress(engine, address, zone);
    const BSliceList* list = slicesOf(z);
    const double rate = z != nullptr ? sampleRateOf(*z) : 0.0;
    // Unlike a length, a start can be asked of the last entry too. It is the position in the
    // sample, with neither speed nor tempo applied.
    if (list == nullptr || !(rate > 0.0) || slice < 0 || slice >= list->count())
        return 0;
    return roundedMicros(list->entries()[slice].position, rate);
}

int64_t BZone::sliceLengthMicros(const BEngine& engine, int32_t address, int32_t zone, int32_t slice) noexcept
{
    return sliceLength(engine, address, zone, slice, false);
}

int64_t BZone::sliceMachineLengthMicros(const BEngine& engine, int32_t address, int32_t zone, int32_t slice) noexcept
{
    return sliceLength(engine, address, zone, slice, true);
}

bool BZone::sliceHasFlag(const BEngine& engine, int32_t address, int32_t zone, int32_t slice, int32_t flagBits) noexcept
{
    const BSliceList* list = slicesOf(zoneAtAddress(engine, address, zone));
    // One matching bit is enough; `flagBits` of 0 always answers false.
    return list != nullptr && slice >= 0 && slice < list->count() && (list->entries()[slice].flags & flagBits) != 0;
}

// Automatic crossfades of overlapping zones: a zone gets fades across the
// part of its key (or velocity) range that other zones cover, so that the
// zones blend instead of sounding together at full level; optionally the
// other zones get the matching opposite fades.

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <cstdint>

namespace {

// One axis of a zone: its range and its two fades.
struct ZoneAxis {
    int16_t& low;
    int16_t& high;
    int16_t& fadeLow;
    int16_t& fadeHigh;

    int32_t width() const { return high - low + 1; }
};

ZoneAxis axisOf(BZone& zone, bool velocity)
{
    if (velocity)
        return {zone.lowVelocity, zone.highVelocity, zone.fadeLowVelo, zone.fadeHighVelo};
    return {zone.lowKey, zone.highKey, zone.fadeLowKey, zone.fadeHighKey};
}

// A fade grown to cover `overlap`, never wider than the zone.
void widenFade(int16_t& fade, int32_t overlap, int32_t width)
{
    fade = int16_t(std::min(std::max(int32_t(fade), overlap), width));
}

// Two fades that together exceed the zone's width give up the excess, the
// high fade the smaller half.
void balanceFades(const ZoneAxis& axis)
{
    const int32_t excess = axis.fadeLow + axis.fadeHigh - axis.width();
    if (excess <= 0)
        return;
    axis.fadeHigh = int16_t(axis.fadeHigh - excess / 2);
    axis.fadeLow = int16_t(axis.fadeLow - (excess - excess / 2));
}

bool bothRangesEmpty(const BZone& zone)
{
    return zone.lowKey == zone.highKey + 1 && zone.lowVelocity == zone.highVelocity + 1;
}

bool takesPartInCrossfades(const BProgram& program, const BZone& zone)
{
    if (!program.storedEditor.mapOwnGroupsOnly)
        return true;
    if (zone.groupIndex == program.editor.activeGroupIdx)
        return true;
    const BGroup* group = program.group(zone.groupIndex);
    return group && group->selectedInGroupEditor;
}

} // namespace

void BProgram::autoCrossfadeZone(int32_t zoneIndex, bool velocity, bool bothSides)
{
    BZone* chosen = zone(zoneIndex);
    if (!chosen)
        return;
    const ZoneAxis z = axisOf(*chosen, velocity);
    z.fadeLow = 0;
    z.fadeHigh = 0;
    for (int32_t i = 0; i < zoneCount(); ++i) {
        BZone& other = *zone(i);
        if (i == zoneIndex || !takesPartInCrossfades(*this, other) || !zonesOverlap(*chosen, other) ||
            bothRangesEmpty(*chosen) || bothRangesEmpty(other))
            continue;
        const ZoneAxis y = axisOf(other, velocity);
        if (z.low >= y.low && z.low <= y.high) {
            const int32_t overlap = y.high - z.low + 1;
            widenFade(z.fadeLow, overlap, z.width());
            if (bothSides)
                widenFade(y.fadeHigh, overlap, y.width());
        } else if (z.high >= y.low && z.high <= y.high) {
            const int32_t overlap = z.high - y.low + 1;
            widenFade(z.fadeHigh, overlap, z.width());
            if (bothSides)
                widenFade(y.fadeLow, overlap, y.width());
        }
        if (bothSides)
            balanceFades(y);
    }
    balanceFades(z);
}

void BEngine::autoCrossfadeZones(int32_t address, int32_t zoneIndex, bool velocity, bool bothSides)
{
    if (BProgram* program = rack().program(address))
        program->autoCrossfadeZone(zoneIndex, velocity, bothSides);
}

void BEngine::clearZoneCrossfade(int32_t address, int32_t zoneIndex, bool keys)
{
    BProgram* program = rack().program(address);
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!zone)
        return;
    if (keys) {
        zone->fadeLowKey = 0;
        zone->fadeHighKey = 0;
    } else {
        zone->fadeLowVelo = 0;
        zone->fadeHighVelo = 0;
    }
}

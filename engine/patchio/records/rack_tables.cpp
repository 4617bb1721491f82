/*
 * Repairs slot order tables and translates output strips to and from layout-independent
 * references. Repair comes before inversion, because only a table holding each index once fills
 * its whole inverse. The references pair a channel count with a place among strips of that count.
 */
#include "rack_tables.h"

#include "engine/model/output_configuration.h"

namespace SER {

void normaliseSlotOrder(int32_t (&table)[kSlotOrderEntries]) noexcept
{
    bool seen[kSlotOrderEntries] = {};
    bool free[kSlotOrderEntries] = {};
    // The first holder of a valid value keeps it; duplicates and values out of range are marked
    // for refilling. With four entries, 2, 2, -1, 0 becomes 2, 1, 3, 0.
    for (int32_t i = 0; i < kSlotOrderEntries; ++i) {
        const int32_t v = table[i];
        if (v >= 0 && v < kSlotOrderEntries && !seen[v])
            seen[v] = true;
        else
            free[i] = true;
    }
    int32_t next = 0;
    for (int32_t i = 0; i < kSlotOrderEntries; ++i) {
        if (!free[i])
            continue;
        // Cannot run past the end, as there are as many unused values as marked entries.
        while (seen[next])
            ++next;
        table[i] = next;
        seen[next] = true;
    }
}

void invertSlotOrder(const int32_t (&table)[kSlotOrderEntries], int32_t (&inverse)[kSlotOrderEntries]) noexcept
{
    for (int32_t i = 0; i < kSlotOrderEntries; ++i) {
        const int32_t v = table[i];
        if (v >= 0 && v < kSlotOrderEntries)
            inverse[v] = i;
    }
}

void normaliseSlotOrderPages(int32_t (&order)[4 * kSlotOrderEntries], int32_t (&positions)[4 * kSlotOrderEntries]) noexcept
{
    for (int32_t page = 0; page < 4; ++page) {
        auto& table = *reinterpret_cast<int32_t(*)[kSlotOrderEntries]>(&order[page * kSlotOrderEntries]);
        auto& inverse = *reinterpret_cast<int32_t(*)[kSlotOrderEntries]>(&positions[page * kSlotOrderEntries]);
        normaliseSlotOrder(table);
        invertSlotOrder(table, inverse);
    }
}

int32_t encodeOutputReference(const BOutputConfiguration& outputs, int32_t index) noexcept
{
    if (index < 0 || index >= BOutputConfiguration::kStrips)
        return -1;
    const int32_t channels = outputs.strips[index].numChannels;
    if (channels <= 0)
        return -1;
    // The third two-channel strip has two before it, giving (2 << 16) + 2 = 131074.
    int32_t before = 0;
    for (int32_t k = 0; k < index; ++k)
        if (outputs.strips[k].numChannels == channels)
            ++before;
    return (channels << 16) + before;
}

int32_t decodeOutputReference(const BOutputConfiguration& outputs, uint32_t reference) noexcept
{
    const int32_t strip = outputs.stripWithIdentifier(int32_t(reference >> 16), int32_t(reference & 0xFFFFu));
    // An unmatched reference falls back to strip 0.
    return strip < 0 ? 0 : strip;
}

} // namespace SER

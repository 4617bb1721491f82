#include "sampleimport/writer/round_robins.h"

#include "sampleimport/support/file_types.h"

#include <algorithm>
#include <vector>

namespace morvex {

namespace {

bool sameRoundRobinCell(const CZantrelStruct& zone, const CZantrelStruct& representative)
{
    const CWAVFileInfo& a = zone.sample;
    const CWAVFileInfo& b = representative.sample;
    return a.lowKey == b.lowKey && a.highKey == b.highKey && a.lowVelocity == b.lowVelocity
        && a.highVelocity == b.highVelocity && zone.keySwitchLow == representative.keySwitchLow
        && zone.keySwitchHigh == representative.keySwitchHigh
        && zone.releaseTrigger == representative.releaseTrigger && zone.HasSameConditions(representative);
}

} // namespace

bool AssignRoundRobins(ZoneList& zones, int32_t target)
{
    // Each cell: the positions of its members in the list; the first is the
    // representative.
    std::vector<std::vector<size_t>> cells;
    for (size_t i = 0; i < zones.size(); ++i) {
        if (zones[i]->cycleClass <= 0)
            continue;
        const auto cell = std::find_if(cells.begin(), cells.end(),
            [&](const std::vector<size_t>& members) { return sameRoundRobinCell(*zones[i], *zones[members.front()]); });
        if (cell == cells.end())
            cells.push_back({ i });
        else
            cell->push_back(i);
    }
    if (cells.empty())
        return false;

    if (IsOwnFormatType(target)) {
        size_t fullest = 0;
        for (const auto& members : cells)
            fullest = std::max(fullest, members.size());
        for (auto& members : cells) {
            const size_t originals = members.size();
            for (size_t k = 0; members.size() < fullest; k = (k + 1) % originals) {
                // A complete copy: the member's group and voice group too, so
                // that the copy plays where the member plays.
                zones.push_back(std::make_unique<CZantrelStruct>(*zones[members[k]]));
                members.push_back(zones.size() - 1);
            }
        }
    }
    for (const auto& members : cells) {
        int32_t position = 0;
        for (const size_t i : members)
            zones[i]->cycleClass = ++position;
    }
    return true;
}

} // namespace morvex

// Round-robin cells of a zone list: which zones share a cell, how they are
// numbered, and which copies fill up the smaller cells.

#include "sampleimport/writer/round_robins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex {
namespace {

// The trailing defaults let a case name just tag and position; such zones share low key 36 and
// have no conditions.
struct RoundRobinTestZone {
    int tag; // kept in `pan`, to follow the zone through the list
    int position;
    int lowKey = 36;
    std::vector<std::vector<int>> conditions = {};
};

ZoneList roundRobinZones(const std::vector<RoundRobinTestZone>& specs)
{
    ZoneList zones;
    for (const RoundRobinTestZone& s : specs) {
        auto zone = std::make_unique<CZantrelStruct>();
        zone->pan = s.tag;
        zone->cycleClass = s.position;
        zone->sample.lowKey = s.lowKey;
        // The key range follows from the low key alone, so zones of equal lowKey always agree in
        // range and a case can separate cells by that one number.
        zone->sample.highKey = s.lowKey + 2;
        // Each condition must hold exactly three numbers; the indexing below does not check.
        for (const auto& c : s.conditions)
            zone->AddListEntry(c[0], c[1], c[2]);
        zones.push_back(std::move(zone));
    }
    return zones;
}

TEST(RoundRobins, CellsNumbersAndCopies)
{
    struct Case {
        const char* what;
        std::vector<RoundRobinTestZone> zones;
        int target;
        bool result;
        // (tag, position) of every zone of the list afterwards, in order.
        std::vector<std::pair<int, int>> after;
    };
    const std::vector<std::vector<int>> twoControllers { { 1, 0, 64 }, { 2, 0, 127 } };
    // In the fourth case both triples of zone 2 are the same one. The counts agree at two and each
    // is found in zone 1, so the zones share a cell although { 2, 0, 127 } is never matched. In
    // the sixth, the cell at key 36 is the largest with five zones. Key 48 has tags 2 and 6 and
    // gains 2, 6, 2 as numbers 3 to 5; key 60 has tag 4 alone and gains four copies, 2 to 5.
    // Targets 271 and 272 add copies, 198 does not.
    const std::vector<Case> cases {
        { "no positive position", { { 1, 0 }, { 2, -3 } }, 271, false, { { 1, 0 }, { 2, -3 } } },
        { "alone in a cell", { { 1, 5 } }, 271, true, { { 1, 1 } } },
        { "condition counts differ",
            { { 1, 4, 36, { { 1, 0, 64 } } }, { 2, 4, 36, twoControllers } }, 198, true, { { 1, 1 }, { 2, 1 } } },
        { "each triple found among the representative's",
            { { 1, 4, 36, twoControllers }, { 2, 4, 36, { { 1, 0, 64 }, { 1, 0, 64 } } } }, 198, true,
            { { 1, 1 }, { 2, 2 } } },
        { "another target numbers without copies", { { 1, 7 }, { 2, 7 }, { 3, 7, 48 } }, 198, true,
            { { 1, 1 }, { 2, 2 }, { 3, 1 } } },
        { "copies after the originals, cell by cell, members walked cyclically",
            { { 1, 1 }, { 2, 1, 48 }, { 3, 1 }, { 4, 1, 60 }, { 5, 1 }, { 6, 1, 48 }, { 7, 1 }, { 8, 1 } }, 271,
            true,
            { { 1, 1 }, { 2, 1 }, { 3, 2 }, { 4, 1 }, { 5, 3 }, { 6, 2 }, { 7, 4 }, { 8, 5 }, { 2, 3 }, { 6, 4 },
                { 2, 5 }, { 4, 2 }, { 4, 3 }, { 4, 4 }, { 4, 5 } } },
        { "positions of 0 and below stay and are not copied", { { 1, 2 }, { 2, 2 }, { 3, 0, 48 }, { 4, -1, 48 }, { 5, 9, 60 } },
            272, true, { { 1, 1 }, { 2, 2 }, { 3, 0 }, { 4, -1 }, { 5, 1 }, { 5, 2 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, since AssignRoundRobins renumbers and extends the list in
        // place.
        ZoneList zones = roundRobinZones(c.zones);
        EXPECT_EQ(AssignRoundRobins(zones, c.target), c.result);
        std::vector<std::pair<int, int>> after;
        for (const auto& zone : zones)
            after.emplace_back(zone->pan, zone->cycleClass);
        EXPECT_EQ(after, c.after);
    }
}

TEST(RoundRobins, CopiesAreWholeCopiesOfTheirMember)
{
    // Two zones at key 36 and one at 48 make the second cell one short, so exactly one copy is
    // appended, at index 3, and it can only come from zones[2].
    ZoneList zones = roundRobinZones({ { 1, 1 }, { 2, 1 }, { 3, 1, 48 } });
    zones[2]->groupName = u"Snare";
    zones[2]->groupIndex = -2;
    zones[2]->voiceGroup = 3;
    zones[2]->sampleFile = u"/s/snare.wav";
    zones[2]->AddListEntry(64, 0, 63);
    ASSERT_TRUE(AssignRoundRobins(zones, 271));
    ASSERT_EQ(zones.size(), 4u);
    const CZantrelStruct& copy = *zones[3];
    EXPECT_EQ(copy.groupName, u"Snare");
    EXPECT_EQ(copy.groupIndex, -2);
    EXPECT_EQ(copy.voiceGroup, 3);
    EXPECT_EQ(copy.sampleFile, u"/s/snare.wav");
    EXPECT_EQ(copy.sample.lowKey, 48);
    EXPECT_TRUE(copy.HasSameConditions(*zones[2]));
    // The number is what tells the copy from its member: the original keeps 1 and the copy takes
    // the next, 2.
    EXPECT_EQ(copy.cycleClass, 2);
    EXPECT_EQ(zones[2]->cycleClass, 1);
}

} // namespace
} // namespace morvex

#include "sf2_test_support.h"

#include <set>

namespace morvex {
namespace {

using test::LoadedImage;

// The instrument zone positions found at one key and velocity, layer by layer.
std::vector<int32_t> zonesAt(const SoundFontZoneTable& table, int32_t key, int32_t velocity)
{
    std::vector<int32_t> zones;
    for (int32_t layer = 0; layer < SoundFontZoneTable::kLayers; ++layer)
        if (table.taken(layer, key, velocity))
            zones.push_back(table.at(layer, key, velocity, 1));
    return zones;
}

TEST(Sf2Layers, OverlappingZonesTakeTheLowestFreeLayer)
{
    const LoadedImage loaded(test::madeBank("layers.sf2"));
    const SoundFontBank& bank = *loaded.bank;

    const auto three = test::mapPreset(bank, 0);
    EXPECT_EQ(three->layersUsed(), 3);
    const std::vector<int32_t> layered = zonesAt(*three, 0, 0);
    ASSERT_EQ(layered.size(), 3u);
    EXPECT_LT(layered[0], layered[1]); // zone order is layer order
    EXPECT_LT(layered[1], layered[2]);
    EXPECT_EQ(zonesAt(*three, 127, 127), layered);

    // Seventeen zones over the same cells: the last one finds no layer.
    const auto seventeen = test::mapPreset(bank, 1);
    EXPECT_EQ(seventeen->layersUsed(), 16);
    const std::vector<int32_t> full = zonesAt(*seventeen, 64, 64);
    ASSERT_EQ(full.size(), 16u);
    int32_t first = 0;
    int32_t end = 0;
    bank.instrumentBags(1, first, end);
    ASSERT_EQ(end - first, 17);
    EXPECT_EQ(std::set<int32_t>(full.begin(), full.end()).count(int32_t(bank.instrumentZone(end - 1).position)), 0u);

    // Slots 0 and 5 carry the caller's values.
    EXPECT_EQ(three->at(0, 5, 5, 0), test::mapPreset(bank, 0)->at(2, 5, 5, 0));
    EXPECT_GT(three->at(0, 5, 5, 0), 0);
    EXPECT_EQ(three->at(0, 5, 5, 5), 4); // the preset zone holds one generator
}

TEST(Sf2Layers, GlobalZonesAndZonesThatPlayNothing)
{
    const LoadedImage loaded(test::madeBank("layers.sf2"));
    const SoundFontBank& bank = *loaded.bank;

    // A global zone fills values 2 and 3 of the later zones' cells.
    const auto global = test::mapPreset(bank, 2);
    int32_t first = 0;
    int32_t end = 0;
    bank.instrumentBags(2, first, end);
    const SoundFontZoneSpan globalZone = bank.instrumentZone(first);
    for (const int32_t key : { 0, 60, 61, 127 }) {
        EXPECT_EQ(global->at(0, key, 0, 2), globalZone.position) << key;
        EXPECT_EQ(global->at(0, key, 0, 3), 4) << key;
    }
    EXPECT_EQ(global->layersUsed(), 1);

    // Outside the preset zone's limits a zone takes no cell.
    SoundFontZoneSpan span;
    SoundFontZoneLimits limits;
    ASSERT_TRUE(test::presetZone(bank, 2, span, limits));
    limits.lowKey = 70;
    limits.highKey = 80;
    SoundFontZoneTable limited;
    MapSoundFontZones(bank, limited, limits, 1, 2);
    EXPECT_FALSE(limited.taken(0, 60, 0));
    EXPECT_FALSE(limited.taken(0, 69, 0));
    EXPECT_TRUE(limited.taken(0, 70, 0));
    EXPECT_TRUE(limited.taken(0, 80, 127));
    EXPECT_FALSE(limited.taken(0, 81, 0));
    EXPECT_EQ(limited.layersUsed(), 1);

    // A first zone that starts with its key range but has no sample is the
    // global zone, not a zone of its own.
    const auto keyFirst = test::mapPreset(bank, 3);
    EXPECT_EQ(zonesAt(*keyFirst, 60, 60).size(), 1u);
    EXPECT_EQ(keyFirst->at(0, 60, 60, 3), 8);

    // A later zone without a sample, and a zone of a ROM sample, are left out.
    EXPECT_EQ(zonesAt(*test::mapPreset(bank, 4), 60, 60).size(), 1u);
    EXPECT_EQ(test::mapPreset(bank, 5)->layersUsed(), 0);
}

TEST(Sf2Layers, ResetAndCopyTouchOnlyUsedLayers)
{
    const LoadedImage loaded(test::madeBank("layers.sf2"));
    const auto three = test::mapPreset(*loaded.bank, 0);
    SoundFontZoneTable copy;
    copy.CopyFrom(*three);
    EXPECT_EQ(zonesAt(copy, 10, 10), zonesAt(*three, 10, 10));
    three->Reset();
    EXPECT_EQ(three->layersUsed(), 0);
    EXPECT_TRUE(zonesAt(*three, 10, 10).empty());
    EXPECT_EQ(three->at(2, 127, 127, 5), -1);
}

} // namespace
} // namespace morvex

// The key table (which zones each key plays, laid out as one int32 block)
// and the order in which a group's modulators are computed.
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/modulation/modulator_order.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/voices/key_zone_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Range = BKeyZoneTable::Range;

// The zone list of `key` as the table holds it, with its closing -1.
std::vector<int32_t> keyList(const int32_t* table, int32_t key)
{
    std::vector<int32_t> list;
    const int32_t s = BKeyZoneTable::listStart(table, key);
    if (s < 0)
        return list;
    for (int32_t i = s;; ++i) {
        list.push_back(BKeyZoneTable::entry(table, i));
        if (list.back() < 0)
            return list;
    }
}

class KeyZoneTableTest : public enginetest::PoolsTest {
protected:
    int32_t* make(std::vector<Range> ranges)
    {
        int32_t* table = BKeyZoneTable::make(ranges, globalObjectPool());
        EXPECT_NE(table, nullptr);
        tables.push_back(table);
        return table;
    }
    void TearDown() override
    {
        for (int32_t* t : tables)
            globalObjectPool()->free(t);
        PoolsTest::TearDown();
    }
    std::vector<int32_t*> tables;
};

TEST_F(KeyZoneTableTest, WithoutZonesTheLowestKeyAndEveryStartAreMinusOne)
{
    const int32_t* table = make({});
    EXPECT_EQ(BKeyZoneTable::lowestKey(table), -1);
    EXPECT_EQ(BKeyZoneTable::length(table), 128);
    for (int32_t key = 0; key < 128; ++key)
        EXPECT_EQ(table[2 + key], -1) << key;
    // Header and 128 starts: (128 - 1) × 4 + 12 bytes.
    EXPECT_EQ(BPoolMem::blockSize(table), 520u);
}

TEST_F(KeyZoneTableTest, OverlappingZonesListInZoneOrderAndTheBlockHasTheStatedSize)
{
    const int32_t* table = make({{60, 62}, {61, 61}});
    EXPECT_EQ(BKeyZoneTable::lowestKey(table), 60);
    EXPECT_EQ(keyList(table, 60), (std::vector<int32_t>{0, -1}));
    EXPECT_EQ(keyList(table, 61), (std::vector<int32_t>{0, 1, -1}));
    EXPECT_EQ(keyList(table, 62), (std::vector<int32_t>{0, -1}));
    EXPECT_TRUE(keyList(table, 59).empty());
    EXPECT_TRUE(keyList(table, 63).empty());
    // The lists start at entry 128, in key order, back to back.
    EXPECT_EQ(table[2 + 60], 128);
    EXPECT_EQ(table[2 + 61], 130);
    EXPECT_EQ(table[2 + 62], 133);
    const int32_t running = 128 + 2 + 3 + 2;
    EXPECT_EQ(BKeyZoneTable::length(table), running);
    EXPECT_EQ(BPoolMem::blockSize(table), uint32_t((running - 1) * 4 + 12));
}

TEST_F(KeyZoneTableTest, KeysAreClampedAndAReversedRangeAddsNothing)
{
    struct Case {
        Range range;
        int32_t firstKey, lastKey; // -1, -1: no key
    };
    const Case cases[] = {
        {{-5, 1}, 0, 1},       // a negative low key from a file
        {{126, 300}, 126, 127}, // keys above 127
        {{70, 60}, -1, -1},     // low above high
        {{-10, -2}, -1, -1},
        {{200, 210}, -1, -1},
        {{64, 64}, 64, 64},
    };
    for (const Case& c : cases) {
        const int32_t* table = make({c.range});
        for (int32_t key = 0; key < 128; ++key) {
            const bool mapped = c.firstKey >= 0 && key >= c.firstKey && key <= c.lastKey;
            const std::vector<int32_t> expected = mapped ? std::vector<int32_t>{0, -1} : std::vector<int32_t>();
            EXPECT_EQ(keyList(table, key), expected) << c.range.lowKey << ".." << c.range.highKey << " key " << key;
        }
        EXPECT_EQ(BKeyZoneTable::lowestKey(table), c.firstKey);
    }
}

class ProgramKeyTableTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    }
    BZone& zone(int32_t low, int32_t high)
    {
        const int32_t z = program->addZone(0, nullptr);
        EXPECT_GE(z, 0);
        BZone* zone = program->zone(z);
        zone->lowKey = int16_t(low);
        zone->highKey = int16_t(high);
        return *zone;
    }
    BProgram* program = nullptr;
};

TEST_F(ProgramKeyTableTest, BuildingPublishesTheInstrumentsZonesAndARebuildReplacesThem)
{
    EXPECT_EQ(program->keyTable.current(), nullptr);
    zone(60, 62);
    BZone& second = zone(61, 61);
    ASSERT_TRUE(buildKeyZoneTable(*program));
    const int32_t* first = program->keyTable.current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(keyList(first, 61), (std::vector<int32_t>{0, 1, -1}));

    second.lowKey = second.highKey = 20;
    ASSERT_TRUE(buildKeyZoneTable(*program));
    const int32_t* rebuilt = program->keyTable.current();
    EXPECT_EQ(BKeyZoneTable::lowestKey(rebuilt), 20);
    EXPECT_EQ(keyList(rebuilt, 61), (std::vector<int32_t>{0, -1}));
    EXPECT_EQ(keyList(rebuilt, 20), (std::vector<int32_t>{1, -1}));
    // The program frees the last table with itself (the leak check sees it).
}

TEST_F(ProgramKeyTableTest, TheRefreshAfterALoadBuildsTheTableWithoutInstalledServices)
{
    // The engine's default refresh services: a refreshed (loaded)
    // instrument gets the key table its notes are dispatched through.
    zone(40, 41);
    ASSERT_EQ(program->keyTable.current(), nullptr);
    engine->refreshInstruments(0, false, false);
    const int32_t* table = program->keyTable.current();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(keyList(table, 41), (std::vector<int32_t>{0, -1}));
    EXPECT_EQ(BKeyZoneTable::listStart(table, 42), -1);
}

// --- Modulator order -----------------------------------------------------------

constexpr int32_t kVolume = 2;
constexpr int32_t kIntensity = 18;
constexpr int32_t kFrequency = 19;

class ModulatorOrderTest : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        group = BPoolMem::allocateArray<BGroup>(globalObjectPool(), 1);
        ASSERT_NE(group, nullptr);
    }
    void TearDown() override
    {
        BPoolMem::deleteObject(globalObjectPool(), group);
        PoolsTest::TearDown();
    }
    // Adds a target to a block: destination, and the slot it names.
    static void target(BParModBase& block, int32_t destination, int32_t slot = -1)
    {
        BModTarget& t = block.targets[block.targetCount++];
        t.destination = destination;
        t.objectIndex = uint8_t(slot);
    }
    BParInternalMod& lfo(int32_t slot)
    {
        BParInternalMod* block = group->internalModulators.resetSlot(slot);
        EXPECT_NE(block, nullptr);
        block->type = BParInternalMod::kLFO;
        return *block;
    }
    BParExternalMod& source(int32_t slot, int32_t type, int32_t kind)
    {
        BParExternalMod* block = group->externalModulators.resetSlot(slot - 16);
        EXPECT_NE(block, nullptr);
        block->sourceType = type;
        block->source = kind;
        return *block;
    }
    std::vector<int32_t> order()
    {
        orderGroupModulators(*group);
        std::vector<int32_t> placed;
        for (int16_t slot : group->modulationOrder)
            if (slot >= 0)
                placed.push_back(slot);
        // Every position after the placed ones is -1.
        EXPECT_TRUE(std::all_of(group->modulationOrder + placed.size(), group->modulationOrder + 48,
                                [](int16_t s) { return s == -1; }));
        return placed;
    }
    BGroup* group = nullptr;
};

TEST_F(ModulatorOrderTest, AnLfoWhoseFrequencyASecondLfoModulatesComesAfterIt)
{
    target(lfo(0), kVolume);
    target(lfo(3), kFrequency, 0);
    EXPECT_EQ(order(), (std::vector<int32_t>{3, 0}));

    // A chain of three: 5 drives 3's intensity, 3 drives 0's frequency.
    target(lfo(5), kIntensity, 3);
    EXPECT_EQ(order(), (std::vector<int32_t>{5, 3, 0}));
}

TEST_F(ModulatorOrderTest, SelfTargetsAndCyclesEnd)
{
    BParInternalMod& self = lfo(0);
    target(self, kFrequency, 0);
    target(self, kVolume);
    EXPECT_EQ(order(), (std::vector<int32_t>{0}));

    // 1 and 2 drive each other's frequency: each is placed once.
    target(lfo(1), kFrequency, 2);
    target(lfo(2), kFrequency, 1);
    std::vector<int32_t> placed = order();
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed, (std::vector<int32_t>{0, 1, 2}));

    int32_t counts[48] = {};
    uint64_t visited = 0;
    modulatorDependencyCount(*group, counts, 1, visited);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(visited, 0b110u);
}

TEST_F(ModulatorOrderTest, MidiSourcesComeFirstZoneEnvelopesWithoutTargetsLastAndBypassedSlotsNowhere)
{
    target(lfo(0), kVolume);
    target(lfo(1), kFrequency, 0);
    lfo(2).bypass = true;
    target(*group->internalModulators.slot(2), kVolume);
    target(source(16 + 4, BParExternalMod::kExternalSource, 4), kIntensity, 1); // a controller
    source(16 + 1, BParExternalMod::kZoneEnvelope, 0);                          // no target
    source(16 + 2, BParExternalMod::kExternalSource, 0);                        // holds no source
    target(*group->externalModulators.slot(2), kVolume);
    EXPECT_EQ(order(), (std::vector<int32_t>{20, 1, 0, 17}));

    // Without the first class's flag the controller takes its place by level.
    orderGroupModulators(*group, false);
    EXPECT_EQ(std::vector<int32_t>(group->modulationOrder, group->modulationOrder + 4),
              (std::vector<int32_t>{20, 1, 0, 17}));
    target(lfo(7), kIntensity, 1);
    orderGroupModulators(*group, false);
    EXPECT_EQ(std::vector<int32_t>(group->modulationOrder, group->modulationOrder + 5),
              (std::vector<int32_t>{7, 20, 1, 0, 17}));
}

} // namespace

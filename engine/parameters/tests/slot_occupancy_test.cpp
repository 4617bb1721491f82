/*
 * Checks when an effect, internal modulator or external source slot counts as in use. The tests
 * reset one slot of a block array, then change its type, source, row count or destination and ask
 * the occupancy functions again. An answer thus shows the effect of the fields just changed, so
 * the order of the steps matters.
 */
#include "engine/parameters/slot_occupancy.h"

#include "engine/model/tests/engine_test_support.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

namespace {

class SlotOccupancyTest : public enginetest::SuitePoolsTest { };

TEST_F(SlotOccupancyTest, EffectSlots)
{
    BEffectSlotArray slots;
    ASSERT_NE(slots.resetSlot(2), nullptr);
    EXPECT_FALSE(effectSlotOccupied(slots, 2)) << "a block of type 0";
    slots.slot(2)->type = 8;
    EXPECT_TRUE(effectSlotOccupied(slots, 2));
    // Slot 0 has not been reset in this test; negative and large indexes must answer false too.
    for (int32_t index : {0, -1, 8, 1000})
        EXPECT_FALSE(effectSlotOccupied(slots, index)) << index;
}

TEST_F(SlotOccupancyTest, InternalModulatorsNeedATypeAndADestination)
{
    BInternalModSlotArray modulators;
    BParInternalMod* m = modulators.resetSlot(3);
    ASSERT_NE(m, nullptr);
    m->type = BParInternalMod::kLFO;
    m->targetCount = 2;
    EXPECT_FALSE(modulatorSlotActive(modulators, 3)) << "no destination";
    // Only row 1 gets a destination, so with two rows in use the check has to look beyond row 0.
    m->targets[1].destination = 6;
    EXPECT_TRUE(modulatorSlotActive(modulators, 3));
    m->targetCount = 1;
    EXPECT_FALSE(modulatorSlotActive(modulators, 3)) << "the destination lies past the rows in use";
    m->targetCount = 2;
    m->type = BParInternalMod::kNone;
    EXPECT_FALSE(modulatorSlotActive(modulators, 3));
    EXPECT_FALSE(modulatorSlotActive(modulators, 16));
    EXPECT_FALSE(modulatorSlotActive(modulators, 0));
}

TEST_F(SlotOccupancyTest, ExternalSourcesByType)
{
    BExternalModSlotArray sources;
    BParExternalMod* s = sources.resetSlot(31);
    ASSERT_NE(s, nullptr);
    s->targetCount = 1;
    s->targets[0].destination = 2;
    const struct {
        int32_t type, source;
        // With a destination set, type 2 counts even with source 0, type 1 needs a nonzero source,
        // and types 0 and 3 stay unflagged with source 4.
        bool flagged;
    } cases[] = {{2, 0, true}, {1, 4, true}, {1, 0, false}, {0, 4, false}, {3, 4, false}};
    for (const auto& c : cases) {
        s->sourceType = c.type;
        s->source = c.source;
        EXPECT_EQ(modulatorSlotFlagged(sources, 31), c.flagged) << c.type << " " << c.source;
    }
    s->sourceType = 2;
    s->targets[0].destination = 0;
    EXPECT_FALSE(modulatorSlotFlagged(sources, 31)) << "no destination";
    EXPECT_FALSE(modulatorSlotFlagged(sources, 32));
}

} // namespace

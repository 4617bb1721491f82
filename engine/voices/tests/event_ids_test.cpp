// Event ids: one counter for every event record of the engine, counting up
// from 1 and starting over at 1 after the largest positive 32-bit id.
#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using EventIds = enginetest::OneEngineTest;

TEST_F(EventIds, CountFromOneAndWrapPastTheLargestPositiveId)
{
    EXPECT_EQ(engine->nextEventId(), 1);
    EXPECT_EQ(engine->nextEventId(), 2);
    EXPECT_EQ(engine->eventIdCounter, 2);

    engine->eventIdCounter = 0x7FFFFFFE;
    EXPECT_EQ(engine->nextEventId(), 0x7FFFFFFF);
    EXPECT_EQ(engine->nextEventId(), 1);
    EXPECT_EQ(engine->nextEventId(), 2);

    // A counter that is not positive (never handed out by nextEventId, but
    // the field is plain) still yields a positive id.
    engine->eventIdCounter = INT32_MIN;
    EXPECT_EQ(engine->nextEventId(), 1);
}

} // namespace

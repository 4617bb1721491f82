// Event ids: one counter for every event record of the engine, counting up
// from 1 and starting over at 1 after the largest positive 32-bit id; the
// notification records made from the editor's requests carry them.
#include "engine/midi/editor_requests.h"
#include "engine/model/tests/engine_test_support.h"
#include "testsupport/allocation_counter.h"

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

// A request table whose slot s holds the values 10s, 10s + 1, 10s + 2 and
// a data pointer into `marks`.
struct RequestTable final : BEditorRequestTable {
    BEditorRequest request(int32_t slot) const noexcept override
    {
        ++reads;
        BEditorRequest r;
        for (int32_t i = 0; i < 3; ++i)
            r.values[i] = slot * 10 + i;
        r.data = slot < kRefreshSlot ? &marks[slot] : nullptr;
        return r;
    }
    char marks[kParameterSlots] = {};
    mutable int32_t reads = 0;
};

TEST_F(EventIds, ParameterAndRefreshNotificationsCarryTheRequestAndAFreshId)
{
    engine->editorRequests = nullptr;
    EXPECT_EQ(engine->queueParameterNotification(0), nullptr) << "no request table";
    EXPECT_EQ(engine->queueRefreshNotification(), nullptr);
    EXPECT_EQ(engine->eventIdCounter, 0) << "nothing queued, no id used";

    RequestTable table;
    engine->editorRequests = &table;
    engine->eventIdCounter = 40;

    BEventRecordE* stale = engine->eventPools.e.allocate();
    ASSERT_NE(stale, nullptr);
    stale->head.fields[2] = 99;
    stale->l0 = 5;
    engine->eventPools.e.unlinkInUse(stale);

    BEventRecordE* p = nullptr;
    BEventRecordF* r = nullptr;
    {
        zt::CountAllocations counter;
        p = engine->queueParameterNotification(15);
        r = engine->queueRefreshNotification();
        EXPECT_EQ(counter.count(), 0);
    }
    ASSERT_NE(p, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(p->head.first, 41);
    EXPECT_EQ(p->head.second[0], 150);
    EXPECT_EQ(p->head.second[2], 152);
    EXPECT_EQ(p->l0, int64_t(reinterpret_cast<intptr_t>(&table.marks[15])));
    EXPECT_EQ(p->head.fields[1], -1) << "the rest of the record starts from its defaults";
    EXPECT_EQ(engine->eventPools.e.inUseTail(), p);
    EXPECT_EQ(r->head.first, 42);
    EXPECT_EQ(r->head.second[0], 160) << "the refresh request is the table's 17th slot";
    EXPECT_EQ(engine->eventPools.f.inUseTail(), r);

    for (int32_t slot : {-1, 16}) {
        const int32_t reads = table.reads;
        EXPECT_EQ(engine->queueParameterNotification(slot), nullptr) << slot;
        EXPECT_EQ(table.reads, reads) << slot;
    }

    // A full list drops the request: no record, no id.
    while (engine->eventPools.e.allocate()) {
    }
    const int32_t counterBefore = engine->eventIdCounter;
    EXPECT_EQ(engine->queueParameterNotification(3), nullptr);
    EXPECT_EQ(engine->eventIdCounter, counterBefore);
    engine->editorRequests = nullptr;
}

} // namespace

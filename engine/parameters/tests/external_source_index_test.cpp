#include "engine/parameters/external_source_index.h"

#include "engine/base/sync_job_executor.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/serialisation/blocks/par_external_mod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Entry = std::tuple<int32_t, int32_t, int32_t, int32_t>; // slot, group, controller, kind

std::vector<Entry> entries(const BProgram& program)
{
    std::vector<Entry> out;
    if (program.externalSourceIndex)
        for (const BExternalSourceEntry& e : *program.externalSourceIndex)
            out.emplace_back(e.slot, e.group, e.controller, e.kind);
    return out;
}

struct FakeHost : SyncJobHost {
    bool hostProcessingStopped() const noexcept override { return false; }
};

class ExternalSourceIndexTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        for (int32_t g = 0; g < 3; ++g)
            ASSERT_EQ(program->addGroup(-1, nullptr, true), g);
    }

    // A source of `family` and `kind` in group g, slot s, with one target
    // row whose destination is `destination` (0: not in use).
    BParExternalMod& source(int32_t g, int32_t s, int32_t family, int32_t kind, int32_t controller,
                            int32_t destination = 5)
    {
        BParExternalMod* m = program->group(g)->externalModulators.resetSlot(s);
        EXPECT_NE(m, nullptr);
        m->sourceType = family;
        m->source = kind;
        m->ccNumber = uint8_t(controller);
        m->targetCount = 1;
        m->targets[0].destination = destination;
        return *m;
    }

    BProgram* program = nullptr;
};

TEST_F(ExternalSourceIndexTest, PublishKeepsIndexedKindsWithActiveTargetsInOrder)
{
    source(0, 3, BParExternalMod::kExternalSource, 4, 1);  // controller 1
    source(2, 0, BParExternalMod::kExternalSource, 1, 77); // pitch bend: controller ignored
    source(1, 5, BParExternalMod::kExternalSource, 2, 0);  // poly pressure: never indexed
    source(1, 6, BParExternalMod::kExternalSource, 4, 9, 0); // no target in use
    source(1, 7, BParExternalMod::kZoneEnvelope, 3, 0);    // channel pressure through family 2
    source(1, 8, BParExternalMod::kExternalSource, 7, 0);  // velocity: not a controller kind
    ASSERT_TRUE(program->publishModulatorIndex(nullptr));
    EXPECT_EQ(entries(*program), (std::vector<Entry>{{0, 2, 0, 1}, {7, 1, 0, 3}, {3, 0, 1, 4}}));
}

TEST_F(ExternalSourceIndexTest, AddRemoveAndRekeyKeepTheListSorted)
{
    for (SyncJobExecutor* executor : {static_cast<SyncJobExecutor*>(nullptr), &engine->jobQueue()}) {
        SCOPED_TRACE(executor ? "with executor" : "direct");
        ASSERT_TRUE(program->publishModulatorIndex(executor));
        ASSERT_TRUE(entries(*program).empty());

        EXPECT_TRUE(program->addExternalSource(1, 64, 0, 2, executor));
        EXPECT_EQ(entries(*program), (std::vector<Entry>{{2, 0, 0, 1}})); // controller stored as 0
        EXPECT_FALSE(program->addExternalSource(1, 5, 0, 2, executor)); // same key
        EXPECT_FALSE(program->addExternalSource(5, 0, 0, 1, executor));
        EXPECT_FALSE(program->removeExternalSource(5, 0, 0, 2, executor));
        EXPECT_FALSE(program->removeExternalSource(4, 3, 0, 2, executor));
        EXPECT_TRUE(program->addExternalSource(4, 10, 1, 0, executor));
        EXPECT_TRUE(program->addExternalSource(4, 3, 2, 0, executor));
        EXPECT_TRUE(program->addExternalSource(3, 0, 0, 9, executor));
        EXPECT_EQ(entries(*program),
                  (std::vector<Entry>{{2, 0, 0, 1}, {9, 0, 0, 3}, {0, 2, 3, 4}, {0, 1, 10, 4}}));

        // Unchanged keys, a missing old key, a taken new key.
        EXPECT_TRUE(program->rekeyExternalSource(4, 3, 4, 3, 2, 0, executor));
        EXPECT_TRUE(program->rekeyExternalSource(1, 1, 1, 2, 0, 2, executor));
        EXPECT_FALSE(program->rekeyExternalSource(4, 99, 4, 100, 2, 0, executor));
        // Moving forward and backward through the list.
        EXPECT_TRUE(program->rekeyExternalSource(1, 0, 4, 20, 0, 2, executor));
        EXPECT_EQ(entries(*program),
                  (std::vector<Entry>{{9, 0, 0, 3}, {0, 2, 3, 4}, {0, 1, 10, 4}, {2, 0, 20, 4}}));
        EXPECT_TRUE(program->rekeyExternalSource(4, 10, 1, 0, 1, 0, executor));
        EXPECT_EQ(entries(*program),
                  (std::vector<Entry>{{0, 1, 0, 1}, {9, 0, 0, 3}, {0, 2, 3, 4}, {2, 0, 20, 4}}));

        // A new key already present: the old entry goes and the answer is false.
        ASSERT_TRUE(program->addExternalSource(4, 21, 0, 2, executor));
        EXPECT_FALSE(program->rekeyExternalSource(4, 20, 4, 21, 0, 2, executor));
        EXPECT_EQ(entries(*program),
                  (std::vector<Entry>{{0, 1, 0, 1}, {9, 0, 0, 3}, {0, 2, 3, 4}, {2, 0, 21, 4}}));
        // A kind the index never holds takes the source out of it.
        EXPECT_FALSE(program->rekeyExternalSource(3, 0, 7, 0, 0, 9, executor));
        EXPECT_EQ(entries(*program), (std::vector<Entry>{{0, 1, 0, 1}, {0, 2, 3, 4}, {2, 0, 21, 4}}));

        EXPECT_TRUE(program->removeExternalSource(4, 3, 2, 0, executor));
        EXPECT_EQ(entries(*program), (std::vector<Entry>{{0, 1, 0, 1}, {2, 0, 21, 4}}));
    }
}

// Without memory for a new list an edit keeps the live index whole.
TEST_F(ExternalSourceIndexTest, ExhaustedPoolKeepsTheOldIndex)
{
    ASSERT_TRUE(program->addExternalSource(4, 1, 0, 0, nullptr));
    const BExternalSourceIndex* live = program->externalSourceIndex;
    BPoolMem& pool = engine->enginePool;
    pool.setFixed(true);
    std::vector<void*> taken;
    for (uint64_t size : {4096u, 64u, 1u})
        for (void* block = pool.alloc(size); block != nullptr; block = pool.alloc(size))
            taken.push_back(block);
    EXPECT_FALSE(program->addExternalSource(4, 2, 0, 1, &engine->jobQueue()));
    EXPECT_FALSE(program->rekeyExternalSource(4, 1, 4, 3, 0, 0, &engine->jobQueue()));
    EXPECT_EQ(program->externalSourceIndex, live);
    EXPECT_EQ(entries(*program), (std::vector<Entry>{{0, 0, 1, 4}}));
    for (void* block : taken)
        pool.free(block);
    pool.setFixed(false);
}

// A fake audio thread runs process calls that search the index all through
// the block while the editing thread adds, removes, re-keys and rebuilds
// through the executor: every list it sees is whole and sorted, and the old
// lists go back to the pool.
TEST_F(ExternalSourceIndexTest, AudioThreadSeesOnlyWholeSortedLists)
{
    FakeHost host;
    SyncJobExecutor executor(host);
    ASSERT_TRUE(program->publishModulatorIndex(&executor));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::atomic<int64_t> faults{0};
    std::thread audio([&] {
        while (!stop.load()) {
            executor.beginProcess();
            for (int pass = 0; pass < 50; ++pass) {
                const BExternalSourceIndex* list = program->externalSourceIndex;
                if (!list || !std::is_sorted(list->begin(), list->end(), externalSourceBefore) || list->size() > 64) {
                    faults.fetch_add(1);
                    continue;
                }
                const BExternalSourceEntry key = externalSourceKey(4, pass, 0, 0);
                const BExternalSourceEntry* at = externalSourceLowerBound(list, key);
                if (at && (at < list->begin() || at > list->end()))
                    faults.fetch_add(1);
            }
            executor.runQueued();
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() == 0)
        std::this_thread::yield();

    const uint64_t before = engine->enginePool.bytesInUse();
    for (int32_t round = 0; round < 40; ++round) {
        for (int32_t s = 0; s < 16; ++s)
            ASSERT_TRUE(program->addExternalSource(4, (s * 7) % 128, round % 3, s, &executor));
        for (int32_t s = 0; s < 16; s += 2)
            ASSERT_TRUE(program->rekeyExternalSource(4, (s * 7) % 128, 4, 127 - s, round % 3, s, &executor));
        for (int32_t s = 0; s < 16; ++s) {
            const int32_t controller = s % 2 == 0 ? 127 - s : (s * 7) % 128;
            ASSERT_TRUE(program->removeExternalSource(4, controller, round % 3, s, &executor));
        }
        ASSERT_TRUE(program->publishModulatorIndex(&executor));
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_TRUE(entries(*program).empty());
    EXPECT_EQ(engine->enginePool.bytesInUse(), before);
}

} // namespace

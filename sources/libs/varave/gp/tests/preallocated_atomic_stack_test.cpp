#include "varave/gp/preallocated_atomic_stack.h"

#include "allocation_counter.h"

#include "varave/gp/critical_section.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

using QV::GP::PreAllocatedAtomicQueue;
using QV::GP::PreAllocatedAtomicStack;
namespace Growth = QV::GP::PreAllocatedGrowth;

namespace {

// Runs each test once on the 16-byte compare-and-swap and once on the
// lock fallback that processors without it take.
class PreAllocatedStackTest : public testing::TestWithParam<int32_t> {
protected:
    void SetUp() override
    {
        if (GetParam() == QV::GP::kCas16Available && !QV::GP::hasCas16())
            GTEST_SKIP() << "the processor has no 16-byte compare-and-swap";
        QV::GP::DETAIL::setCas16Capability(GetParam());
    }
    void TearDown() override { QV::GP::DETAIL::setCas16Capability(QV::GP::kCas16Untested); }
};

INSTANTIATE_TEST_SUITE_P(Paths, PreAllocatedStackTest,
                         testing::Values(QV::GP::kCas16Available, QV::GP::kCas16Missing),
                         [](const auto& info) { return info.param == QV::GP::kCas16Available ? "cas16" : "lock"; });

TEST_P(PreAllocatedStackTest, GrowthPolicyDecidesWhatAnExhaustedPushDoes)
{
    struct Case {
        int32_t policy;
        int32_t preset;
        int32_t pushes;
        int32_t expectedNodes;
        int32_t expectedStored;
    };
    const Case cases[] = {
        {Growth::doubleNodes, 2048, 2049, 4096, 2049},
        {Growth::doubleNodes, 0, 3, 4, 3}, // 0 -> 1 -> 2 -> 4
        {Growth::oneNode, 4, 7, 7, 7},
        {Growth::never, 0, 5, 0, 0},
        {Growth::never, 4, 6, 4, 4},
        {99, 2, 3, 2, 2}, // an unknown policy forbids growth too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "policy " << c.policy << " preset " << c.preset);
        PreAllocatedAtomicStack<int> stack;
        EXPECT_EQ(stack.growthPolicy(), Growth::never);
        stack.grow(c.preset);
        stack.setGrowthPolicy(c.policy);
        int32_t stored = 0;
        for (int i = 0; i < c.pushes; ++i)
            stored += stack.push(i) ? 1 : 0;
        EXPECT_EQ(stored, c.expectedStored);
        EXPECT_EQ(stack.nodeCount(), c.expectedNodes);
        // The stored items come back newest first; dropped ones never do.
        for (int i = c.expectedStored - 1; i >= 0; --i) {
            int value = -1;
            ASSERT_TRUE(stack.pop(value));
            EXPECT_EQ(value, i);
        }
        int value = -1;
        EXPECT_FALSE(stack.pop(value));
    }
}

TEST_P(PreAllocatedStackTest, QueueKeepsArrivalOrderAcrossInterleavedPops)
{
    PreAllocatedAtomicQueue<std::string> queue;
    queue.input().grow(2);
    queue.output().grow(2);
    std::string out;
    EXPECT_FALSE(queue.tryPop(out));
    queue.push("a");
    queue.push("b");
    ASSERT_TRUE(queue.tryPop(out));
    EXPECT_EQ(out, "a");
    queue.push("c");
    ASSERT_TRUE(queue.tryPop(out));
    EXPECT_EQ(out, "b");
    ASSERT_TRUE(queue.tryPop(out));
    EXPECT_EQ(out, "c");
    EXPECT_FALSE(queue.tryPop(out));
    // Nodes are reused: no push above needed more than the preset ones.
    EXPECT_EQ(queue.input().nodeCount(), 2);
}

TEST_P(PreAllocatedStackTest, QueueMakesRoomOnTheOutputForEverythingWaiting)
{
    // The output stack never grows on its own here, yet a batch larger than
    // it must come out whole and in order.
    PreAllocatedAtomicQueue<int> queue;
    queue.input().grow(8);
    queue.input().setGrowthPolicy(Growth::doubleNodes);
    queue.output().grow(2);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(queue.push(i));
    for (int i = 0; i < 20; ++i) {
        int out = -1;
        ASSERT_TRUE(queue.tryPop(out));
        EXPECT_EQ(out, i);
    }
}

TEST_P(PreAllocatedStackTest, FourProducersLoseNothingAndKeepTheirOrder)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 20000;
    PreAllocatedAtomicQueue<int> queue;
    queue.input().grow(64);
    queue.output().grow(64);
    queue.input().setGrowthPolicy(Growth::doubleNodes);
    queue.output().setGrowthPolicy(Growth::doubleNodes);

    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kPerProducer; ++i)
                queue.push(p * kPerProducer + i);
        });
    }
    go = true;
    std::vector<int> next(kProducers, 0);
    int received = 0;
    while (received < kProducers * kPerProducer) {
        int value = -1;
        if (!queue.tryPop(value)) {
            std::this_thread::yield();
            continue;
        }
        const int p = value / kPerProducer;
        ASSERT_GE(p, 0);
        ASSERT_LT(p, kProducers);
        ASSERT_EQ(value % kPerProducer, next[p]) << "producer " << p << " out of order";
        ++next[p];
        ++received;
    }
    for (auto& t : producers)
        t.join();
    int value = -1;
    EXPECT_FALSE(queue.tryPop(value));
}

TEST_P(PreAllocatedStackTest, ASecondConsumerIsTurnedAwayWhileOneIsInside)
{
    // A consumer whose item's move re-enters tryPop sees the queue busy.
    struct Probe {
        PreAllocatedAtomicQueue<Probe>* queue = nullptr;
        bool* reentered = nullptr;
        Probe() = default;
        Probe(PreAllocatedAtomicQueue<Probe>* q, bool* r) : queue(q), reentered(r) {}
        Probe(const Probe&) = default;
        Probe& operator=(Probe&& other) noexcept
        {
            queue = other.queue;
            reentered = other.reentered;
            if (queue) {
                Probe inner;
                *reentered = queue->tryPop(inner);
            }
            return *this;
        }
    };
    PreAllocatedAtomicQueue<Probe> queue;
    queue.input().grow(2);
    queue.output().grow(2);
    bool reentered = true;
    queue.push(Probe(&queue, &reentered));
    queue.push(Probe(&queue, &reentered));
    Probe out;
    ASSERT_TRUE(queue.tryPop(out));
    EXPECT_FALSE(reentered);
}

TEST_P(PreAllocatedStackTest, ClearDestroysItemsWithoutRunningThem)
{
    auto token = std::make_shared<int>(0);
    int runs = 0;
    struct Referee {
        int calls = 0;
        bool alive = true;
        void operator()() { ++calls; }
        ~Referee() { alive = false; }
    } referee;

    PreAllocatedAtomicQueue<std::function<void()>> queue;
    queue.input().grow(4);
    queue.output().grow(4);
    queue.push([token, &runs] { ++runs; });
    queue.push(std::ref(referee));
    // One item moves to the output stack and stays there.
    queue.push([token, &runs] { ++runs; });
    std::function<void()> first;
    ASSERT_TRUE(queue.tryPop(first));
    first = nullptr;
    EXPECT_EQ(runs, 0);
    queue.push([token, &runs] { ++runs; });
    EXPECT_EQ(token.use_count(), 3);

    queue.clear();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(referee.calls, 0);
    EXPECT_TRUE(referee.alive);
    EXPECT_EQ(queue.input().nodeCount(), 0);
    EXPECT_EQ(queue.output().nodeCount(), 0);

    // Deleting a queue with pending items destroys them too.
    auto owned = std::make_unique<PreAllocatedAtomicQueue<std::function<void()>>>();
    owned->input().grow(1);
    owned->push([token, &runs] { ++runs; });
    EXPECT_EQ(token.use_count(), 2);
    owned.reset();
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(runs, 0);
}

TEST_P(PreAllocatedStackTest, PushAllocatesNothingWhilePresetNodesLast)
{
    PreAllocatedAtomicQueue<std::function<void()>> queue;
    queue.input().grow(256);
    queue.input().setGrowthPolicy(Growth::doubleNodes);
    int value = 0;
    const std::function<void()> closure = [&value] { ++value; };

    {
        zt::CountAllocations counter;
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(queue.push(closure));
        EXPECT_EQ(counter.count(), 0);
    }
    {
        // The counter does see the heap: the 257th push has to grow.
        zt::CountAllocations counter;
        ASSERT_TRUE(queue.push(closure));
        EXPECT_GT(counter.count(), 0);
    }
    EXPECT_EQ(queue.input().nodeCount(), 512);
}

} // namespace

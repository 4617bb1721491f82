#include "varave/gp/atomic_stack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using QV::GP::AtomicStack;

struct Plain {
    Plain* next = nullptr;
    int value = 0;
};

struct Item : QV::GP::Atomic::StackItemImpl<Item> {
    uint64_t padding = 0; // keeps the link away from the first word
    int value = 0;
};

// Runs a body with the processor capability word forced, restoring it after.
class Cas16Mode {
public:
    explicit Cas16Mode(int32_t mode) { QV::GP::DETAIL::setCas16Capability(mode); }
    ~Cas16Mode() { QV::GP::DETAIL::setCas16Capability(QV::GP::kCas16Untested); }
};

class AtomicStackModes : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!GetParam())
            mode_ = std::make_unique<Cas16Mode>(QV::GP::kCas16Missing);
    }
    void TearDown() override { mode_.reset(); }
    std::unique_ptr<Cas16Mode> mode_;
};

TEST_P(AtomicStackModes, PushPopTakeAllOrder)
{
    AtomicStack<Plain> stack;
    EXPECT_EQ(stack.usesLock(), !GetParam());
    EXPECT_EQ(stack.pop(), nullptr);
    EXPECT_EQ(stack.takeAll(), nullptr);

    Plain n[4];
    for (int i = 0; i < 4; ++i) {
        n[i].value = i;
        stack.push(&n[i]);
    }
    EXPECT_EQ(stack.pop(), &n[3]);
    // takeAll answers the most recently pushed first.
    Plain* chain = stack.takeAll();
    std::vector<int> seen;
    for (Plain* p = chain; p; p = AtomicStack<Plain>::next(p))
        seen.push_back(p->value);
    EXPECT_EQ(seen, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(stack.pop(), nullptr);
}

TEST_P(AtomicStackModes, StackItemLinksThroughItsBase)
{
    Item a, b;
    EXPECT_EQ(a.stackNext(), nullptr); // null at construction
    a.padding = b.padding = 0xDEADBEEF;
    AtomicStack<Item> stack;
    stack.push(&a);
    stack.push(&b);
    EXPECT_EQ(b.stackNext(), &a);
    EXPECT_EQ(b.padding, 0xDEADBEEFu); // the first word is left alone
    EXPECT_EQ(stack.pop(), &b);
    EXPECT_EQ(stack.pop(), &a);
    EXPECT_EQ(stack.pop(), nullptr);
}

// Four producers push against one consumer that mixes pop and takeAll: every
// node arrives exactly once.
TEST_P(AtomicStackModes, ProducersAgainstConsumerLoseAndDuplicateNothing)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 100'000;
    std::vector<Plain> nodes(kProducers * kPerProducer);
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i].value = static_cast<int>(i);

    AtomicStack<Plain> stack;
    std::vector<uint8_t> seen(nodes.size(), 0);
    std::atomic<int> producersLeft{kProducers};
    size_t received = 0;
    size_t duplicates = 0;

    auto take = [&](Plain* p) {
        if (seen[p->value]++)
            ++duplicates;
        ++received;
    };

    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerProducer; ++i)
                stack.push(&nodes[t * kPerProducer + i]);
            producersLeft.fetch_sub(1);
        });
    }
    for (uint64_t round = 0;; ++round) {
        const bool done = producersLeft.load() == 0;
        if (received > nodes.size())
            break; // duplicates: a corrupted chain could go on for ever
        if (round % 2) {
            for (Plain* p = stack.takeAll(); p && received <= nodes.size();) {
                Plain* next = AtomicStack<Plain>::next(p);
                take(p);
                p = next;
            }
        } else if (Plain* p = stack.pop()) {
            take(p);
        }
        if (done && received == nodes.size())
            break;
        if (done && round > 100 * nodes.size())
            break; // something was lost; the check below reports it
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(received, nodes.size());
    EXPECT_EQ(duplicates, 0u);
    EXPECT_EQ(stack.pop(), nullptr);
}

// Several threads pop and push back the same few nodes: a pop that raced
// with a pop and push of its node must fail on the counter, or the stack
// would hand one node to two threads at once.
TEST_P(AtomicStackModes, ConcurrentPopPushHandsNoNodeToTwoThreads)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 50'000;
    struct Owned {
        Owned* next = nullptr;
        std::atomic<int> owner{0};
    };
    std::vector<Owned> nodes(3);
    AtomicStack<Owned> stack;
    for (auto& n : nodes)
        stack.push(&n);

    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                Owned* n = stack.pop();
                if (!n)
                    continue;
                if (n->owner.exchange(t) != 0)
                    clashes.fetch_add(1);
                if (n->owner.exchange(0) != t)
                    clashes.fetch_add(1);
                stack.push(n);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(clashes.load(), 0);
    int count = 0;
    for (Owned* p = stack.takeAll(); p && count <= 3; p = AtomicStack<Owned>::next(p))
        ++count;
    EXPECT_EQ(count, 3);
}

INSTANTIATE_TEST_SUITE_P(Paths, AtomicStackModes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Cas16" : "LockFallback"; });

} // namespace

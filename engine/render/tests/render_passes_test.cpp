// The render passes a control thread waits for before it frees what render
// threads read: the wait never returns while a pass it saw is under way, a
// pass stepped out of (the direct load mode's loading) is not waited for,
// and a thread never waits for its own pass.
#include "engine/render/render_passes.h"

#include "varave/gp/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(RenderPasses, AWaitReturnsOnlyOnceThePassItSawHasEnded)
{
    for (int round = 0; round < 50; ++round) {
        BRenderPasses passes;
        QV::GP::Event entered;
        QV::GP::Event go;
        ASSERT_TRUE(entered.create());
        ASSERT_TRUE(go.create());
        std::atomic<bool> finished{false};
        std::thread render([&] {
            BRenderPasses::Scope pass(passes);
            entered.set();
            go.wait();
            finished.store(true);
        });
        ASSERT_TRUE(entered.waitFor(10'000));
        EXPECT_TRUE(passes.passUnderWay());
        bool sawFinished = false;
        std::thread waiter([&] {
            passes.waitForPassUnderWay();
            sawFinished = finished.load();
        });
        go.set();
        waiter.join();
        render.join();
        EXPECT_TRUE(sawFinished) << "round " << round;
        EXPECT_FALSE(passes.passUnderWay());
        EXPECT_EQ(passes.count(), 2u);
    }
}

TEST(RenderPasses, APausedPassAndTheWaitersOwnPassAreNotWaitedFor)
{
    BRenderPasses passes;
    {
        BRenderPasses::Scope pass(passes);
        // Its own pass: at once (it would wait for itself).
        passes.waitForPassUnderWay();
        {
            BRenderPassPause loading;
            EXPECT_FALSE(passes.passUnderWay());
            std::thread other([&] { passes.waitForPassUnderWay(); });
            other.join();
        }
        EXPECT_TRUE(passes.passUnderWay());
    }
    EXPECT_FALSE(passes.passUnderWay());
    // Outside a pass a pause does nothing.
    BRenderPassPause nothing;
    EXPECT_EQ(passes.count(), 4u);
}

} // namespace

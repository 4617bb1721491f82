// The window layer on the X11 back end, against a private Xvfb server.
#include "window_test_support.h"

#include "ui/window/key_codes.h"
#include "ui/window/key_tables.h"

#include "platform/window/virtual_keys.h"
#include "platform/x11/x11_backend.h"
#include "xvfb_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace uia_test {
namespace {

class X11LayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.running())
            GTEST_SKIP() << server.skipReason();
        ASSERT_TRUE(backend.open(server.display().c_str())) << backend.error();
        session.start(backend);
        application = session.application;
    }
    void TearDown() override
    {
        if (server.running())
            session.stop();
    }

    zt::XvfbServer server;
    platform::x11::X11Backend backend;
    LayerSession session;
    TestApplication* application = nullptr;
};

class Poster : public QV::UIA::AsyncEventTarget<QV::UIA::EventTarget> {
public:
    bool handleEvent(int32_t code, intptr_t) override
    {
        codes.push_back(code);
        QV::UIA::getApplication()->requestQuit();
        return true;
    }
    std::vector<int32_t> codes;
};

TEST_F(X11LayerTest, AWorkersPostWakesTheLoopSleepingInPoll)
{
    Poster target;
    // Should the wake-up fail, end the loop after a while so the test fails
    // instead of hanging.
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> rescued{false};
    ScriptedWindow rescue(backend);
    rescue.on[pw::WM_USER] = [&](uintptr_t, intptr_t) -> intptr_t {
        backend.messages().postQuitMessage(0);
        return 0;
    };
    std::thread worker([&] {
        while (backend.queue().sleepCount() == 0)
            std::this_thread::yield();
        QV::UIA::postCommand(target.targetId(), 42);
        std::unique_lock guard(lock);
        if (!finished.wait_for(guard, std::chrono::seconds(20), [&] { return done; })) {
            rescued = true;
            backend.messages().postMessage(rescue.handle(), pw::WM_USER, 0, 0);
        }
    });
    application->runLoop();
    {
        std::lock_guard guard(lock);
        done = true;
    }
    finished.notify_all();
    worker.join();
    EXPECT_FALSE(rescued.load());
    EXPECT_EQ(target.codes, std::vector<int32_t>{42});
}

TEST_F(X11LayerTest, TimerTicksArrive)
{
    TickRecorder ticks;
    ticks.onTick = [&](const QV::UIA::TimerTick&) {
        if (ticks.times.size() == 3)
            application->requestQuit();
    };
    QV::UIA::TimerNode* node = QV::UIA::startTimer(&ticks, 40);
    application->runLoop();
    QV::UIA::cancelTimer(&ticks, node);
    EXPECT_EQ(ticks.times.size(), 3u);
    EXPECT_EQ(ticks.intervals, std::vector<int32_t>(3, 40));
}

TEST_F(X11LayerTest, AControlPressOnTheServerShowsInTheModifierState)
{
    EXPECT_EQ(QV::UIA::getModifierState(), 0);
    ASSERT_TRUE(backend.synthesizeKey("Control_L", true));
    EXPECT_EQ(QV::UIA::getModifierState(), QV::UIA::KeyCode::ModCtrl);
    ASSERT_TRUE(backend.synthesizeKey("Control_L", false));
    EXPECT_EQ(QV::UIA::getModifierState(), 0);
    EXPECT_FALSE(backend.synthesizeKey("NoSuchKeysym", true));
}

TEST_F(X11LayerTest, TheServersLayoutGivesTheKeysTheirCharacters)
{
    ASSERT_NE(backend.keyboardLayout(), nullptr);
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry('Q'), 'Q');
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry(pw::VK_SPACE), QV::UIA::KeyCode::Space);
}

} // namespace
} // namespace uia_test

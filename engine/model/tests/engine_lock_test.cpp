/*
 * Exercises the engine lock, which silences playback so that a control thread can change the
 * model, and its variant for a single instrument slot. A lock taken while audio runs hands the
 * release of the voices to the audio thread and waits for it; without audio the calling thread
 * frees them itself. Levels are counted per owner, and playback resumes when the last one is
 * released. FakeVoices records which thread did what to which slot, AudioDevice plays the audio
 * thread, and a replaceable clock turns waits of seconds into virtual time.
 */
#include "engine/model/engine_lock.h"

#include "engine/base/gui_calls.h"
#include "engine/model/engine.h"
#include "varave/gp/async_events.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace enginetest;

// Fixture with an engine whose voices are fakes. The device is not started by SetUp, so a test
// without startDevice covers the lock with no audio running.
class EngineLockTest : public PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        engine = std::make_unique<BEngine>();
        voices = std::make_unique<FakeVoices>(*engine);
    }
    // The device calls into both the engine and the voices, and the voices refer to the engine, so
    // they go in this order.
    void TearDown() override
    {
        device.reset();
        voices.reset();
        engine.reset();
        PoolsTest::TearDown();
    }

    // Returns after two calls of the audio thread, so that a following lock finds audio running
    // and takes the path through the audio thread. Tests that replace the clock do so before
    // calling it.
    AudioDevice& startDevice()
    {
        device = std::make_unique<AudioDevice>(*engine, voices.get());
        device->thread().runFreely();
        device->thread().waitForCalls(2);
        return *device;
    }

    // Counts recorded calls that match in both name and slot. Slot -1 is the whole engine, so a
    // call for slot 4 is not included in a count for -1.
    int32_t countCalls(const char* what, int32_t slot)
    {
        int32_t n = 0;
        for (const FakeVoices::Call& call : voices->calls())
            n += call.what == what && call.slot == slot ? 1 : 0;
        return n;
    }

    std::unique_ptr<BEngine> engine;
    std::unique_ptr<FakeVoices> voices;
    std::unique_ptr<AudioDevice> device;
};

TEST_F(EngineLockTest, WithoutAudioTheLockFreesAllVoicesAtOnceAndNeverWaits)
{
    BManualClock clock;
    ScopedClock useClock(clock);
    voices->add(3, 2);
    engine->lockEngine(false);
    // Still at 0, so nothing waited on the clock.
    EXPECT_EQ(clock.nowMicros(), 0);
    EXPECT_EQ(engine->lockCount(), 1);
    EXPECT_EQ(engine->lockState(), BEngine::kLockSilent);
    EXPECT_EQ(voices->active(3), 0);
    EXPECT_EQ(countCalls("free", -1), 1);
    EXPECT_TRUE(engine->jobQueue().isLocked());
    // A timeout of 0 only asks whether the event is set, without waiting for it.
    EXPECT_TRUE(engine->noVoicesEvent.waitFor(0));
    engine->unlockEngine();
    EXPECT_EQ(engine->lockState(), BEngine::kLockRunning);
    EXPECT_FALSE(engine->jobQueue().isLocked());
}

TEST_F(EngineLockTest, LevelsCountAndOnlyTheLastUnlockResumes)
{
    engine->lockEngine(false);
    engine->lockEngine(false);
    EXPECT_EQ(engine->lockCount(), 2);
    engine->unlockEngine();
    EXPECT_EQ(engine->lockCount(), 1);
    EXPECT_EQ(engine->lockState(), BEngine::kLockSilent);
    engine->unlockEngine();
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_EQ(engine->lockState(), BEngine::kLockRunning);
    // An unlock without a level is ignored: the count stays at 0 instead of going to -1, which
    // would swallow the next lock.
    engine->unlockEngine(); // one more
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_EQ(engine->engineLockGate().owner.load(), 0u);
}

// The lock returns only when the voices have ended and one block has been faded to silence, so the
// listener hears no click and the caller finds no voice in use. The steps are release on the audio
// thread, fade, silent blocks, and sound again after the unlock.
TEST_F(EngineLockTest, ARunningDeviceFadesOutItsVoicesAndOneBlockBeforeTheLockReturns)
{
    FastClock clock;
    ScopedClock useClock(clock);
    voices->add(0, 3);
    AudioDevice& audio = startDevice();
    engine->lockEngine(false);
    EXPECT_EQ(engine->lockState(), BEngine::kLockSilent);
    // The call that faded its block has finished with it.
    audio.thread().waitForCalls(audio.thread().calls() + 2);
    const int64_t silentBefore = audio.silentBlocks.load();
    EXPECT_EQ(engine->lockCount(), 1);
    EXPECT_EQ(voices->active(0), 0);

    // The release began on the audio thread, through the job queue.
    const auto calls = voices->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().what, "release");
    EXPECT_EQ(calls.front().thread, audio.thread().threadId());
    EXPECT_EQ(countCalls("free", -1), 0);

    // The faded block: frame n holds 1 - n / frames.
    for (const std::vector<float>& channel : audio.fadedBlock) {
        ASSERT_EQ(channel.size(), size_t(AudioDevice::kFrames));
        // The gain falls in a straight line from 1 at the first frame to 1 / kFrames at the last.
        // Full silence begins with the following block.
        for (int32_t n = 0; n < AudioDevice::kFrames; ++n)
            EXPECT_FLOAT_EQ(channel[size_t(n)], 1.0f - float(n) / float(AudioDevice::kFrames)) << n;
    }
    // From then on the device renders silence.
    audio.thread().waitForCalls(audio.thread().calls() + 3);
    // Two of the three calls are required, which leaves room for one that was under way when the
    // counter was read.
    EXPECT_GE(audio.silentBlocks.load(), silentBefore + 2);

    engine->unlockEngine();
    EXPECT_EQ(engine->lockState(), BEngine::kLockRunning);
    const int64_t silentAfter = audio.silentBlocks.load();
    audio.thread().waitForCalls(audio.thread().calls() + 3);
    // One more silent block is allowed, for a call that had begun before the unlock.
    EXPECT_LE(audio.silentBlocks.load(), silentAfter + 1);
}

// Some voices don't end on a fast release. The lock gives them kLockVoicesWaitMicros and then has
// the audio thread free them, so the wait has a limit even though the voices never finish by
// themselves.
TEST_F(EngineLockTest, VoicesThatPlayOnThroughTheFastReleaseAreFreedByTheAudioThreadAndTheLockReturns)
{
    FastClock clock;
    ScopedClock useClock(clock);
    voices->add(4, 2);
    voices->keepThroughRelease(4);
    AudioDevice& audio = startDevice();
    const int64_t start = clock.nowMicros();
    engine->lockEngine(false);
    EXPECT_GE(clock.nowMicros() - start, kLockVoicesWaitMicros);
    EXPECT_LT(clock.nowMicros() - start, 2 * kLockVoicesWaitMicros) << "no longer than the wait and a block";
    EXPECT_EQ(engine->lockState(), BEngine::kLockSilent);
    EXPECT_EQ(engine->lockCount(), 1);
    EXPECT_EQ(voices->active(4), 0);
    EXPECT_TRUE(engine->audioRunning()) << "the device ran on; the lock did not take the stopped-audio path";
    ASSERT_EQ(countCalls("free", -1), 1);
    for (const FakeVoices::Call& call : voices->calls())
        if (call.what == "free") {
            // The free has to happen on the audio thread because it is still rendering; freed from
            // here, a voice could vanish in the middle of a block.
            EXPECT_EQ(call.thread, audio.thread().threadId()) << "freed between two blocks";
        }
    engine->unlockEngine();
    EXPECT_EQ(engine->lockState(), BEngine::kLockRunning);
}

// The audio thread can't wait for a block to be rendered, as it is the one that renders it. Its
// lock must therefore take effect inside the call.
TEST_F(EngineLockTest, TheAudioThreadLocksDirectlyWithoutWaiting)
{
    voices->add(1, 1);
    AudioDevice& audio = startDevice();
    // Held, so that duringBlock can be replaced without a race and runs in exactly one block.
    audio.thread().hold();
    std::atomic<int32_t> countInside{0};
    audio.duringBlock = [&] {
        engine->lockEngine(false);
        engine->lockEngine(false);
        countInside = engine->lockCount();
        engine->unlockEngine();
        engine->unlockEngine();
    };
    audio.thread().step();
    audio.duringBlock = nullptr;
    EXPECT_EQ(countInside.load(), 2);
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_EQ(engine->lockState(), BEngine::kLockRunning);
    EXPECT_FALSE(engine->jobQueue().isLocked());
    // Two nested levels, one free: only the first level touches the voices.
    ASSERT_EQ(countCalls("free", -1), 1);
    EXPECT_EQ(voices->calls().front().thread, audio.thread().threadId());
    EXPECT_EQ(engine->engineLockGate().owner.load(), 0u);
}

// Here the release has been handed to an audio thread that then stops and will never carry on.
// After two seconds of virtual time the lock treats audio as stopped and finishes the work on its
// own thread.
TEST_F(EngineLockTest, ADeviceThatStopsAfterTheHandOverLetsTheLockReturnDirectlyAfterTwoSeconds)
{
    FastClock clock;
    ScopedClock useClock(clock);
    voices->add(2, 1); // never released: the device dies first
    AudioDevice& audio = startDevice();
    audio.dieWhenLocked = true;
    const int64_t start = clock.nowMicros();
    engine->lockEngine(false);
    EXPECT_GE(clock.nowMicros() - start, 2'000'000);
    EXPECT_EQ(engine->lockState(), BEngine::kLockSilent);
    EXPECT_EQ(engine->lockCount(), 1);
    EXPECT_EQ(countCalls("release", -1), 1);
    // The locking thread freed the voices itself.
    ASSERT_EQ(countCalls("free", -1), 1);
    for (const FakeVoices::Call& call : voices->calls()) {
        if (call.what == "free") {
            // With no audio thread left, the caller is the only one that can free the voices.
            EXPECT_EQ(call.thread, thisThread());
        }
    }
    EXPECT_EQ(voices->active(2), 0);
    EXPECT_FALSE(engine->audioRunning());
    engine->unlockEngine();
}

TEST_F(EngineLockTest, WithFlushStreamsTheQueuedStreamRequestsHaveRunWhenTheLockReturns)
{
    // Static, so the lambda can reach it without a capture. It is set to 0 separately because the
    // initialiser runs once per process, not once per test run.
    static std::atomic<int> flushes{0};
    flushes = 0;
    setStreamRequestFlush([] { flushes.fetch_add(1); });
    engine->lockEngine(true);
    EXPECT_EQ(flushes.load(), 1);
    engine->lockEngine(true); // a further level flushes nothing
    EXPECT_EQ(flushes.load(), 1);
    engine->unlockEngine();
    engine->unlockEngine();
    engine->lockEngine(false);
    EXPECT_EQ(flushes.load(), 1);
    engine->unlockEngine();
    // The hook is not part of this engine and would stay installed for later tests.
    setStreamRequestFlush(nullptr);
}

// Ownership ends with the last level, not with the first unlock. With two levels held, the other
// thread must still be waiting after one of them is gone.
TEST_F(EngineLockTest, ASecondControlThreadWaitsForTheHoldersLastLevel)
{
    FastClock clock;
    ScopedClock useClock(clock);
    engine->lockEngine(false);
    engine->lockEngine(false);
    std::atomic<bool> otherHasIt{false};
    std::thread other([&] {
        engine->lockEngine(false);
        otherHasIt = true;
        engine->unlockEngine();
    });
    // The other thread is seen waiting: it polls the clock. (Bounded, so
    // that a thread that does not wait fails the test instead of hanging it.)
    auto waitForPolls = [&](int64_t n) {
        const int64_t target = clock.sleeps.load() + n;
        for (int i = 0; i < 1'000'000 && clock.sleeps.load() < target && !otherHasIt.load(); ++i)
            std::this_thread::yield();
    };
    waitForPolls(5);
    EXPECT_FALSE(otherHasIt.load());
    engine->unlockEngine();
    waitForPolls(5);
    EXPECT_FALSE(otherHasIt.load()); // one level is still held
    engine->unlockEngine();
    other.join();
    EXPECT_TRUE(otherHasIt.load());
    EXPECT_EQ(engine->lockCount(), 0);
}

// Dialogs that run the progress task on a worker, as the application's do.
class WorkerDialogs final : public BEngineDialogs {
public:
    using BEngineDialogs::runWithProgress;
    // Passes the caller's thread id along with the task, so that a lock taken on the worker can be
    // recognised as made on behalf of the thread that waits here. The join keeps the captured
    // locals alive until the worker has ended.
    void runWithProgress(ProgressTask task, void* context, const char*) override
    {
        const uint32_t caller = currentSystemThreadId();
        QGLProgressDialogFrontend frontend;
        std::thread worker([&] { runTaskFor(caller, task, frontend, context); });
        worker.join();
    }
};

// The holder sits in join until the task ends, and the task needs the lock. If it had to wait for
// the holder, neither would go on, so it is granted a level on top: 1 outside, 2 inside, 1 again
// afterwards.
TEST_F(EngineLockTest, ATaskTheHolderWaitsForIsGrantedItsLock)
{
    WorkerDialogs dialogs;
    engine->lockEngine(false);
    // Travels to the task as a void pointer, and carries the results back, since the lambda
    // captures nothing.
    struct Context {
        BEngine* engine;
        int32_t countInside = 0;
        uint32_t thread = 0;
    } context{engine.get()};
    dialogs.runWithProgress(
        [](QGLProgressDialogFrontend&, void* raw) {
            auto* c = static_cast<Context*>(raw);
            c->thread = currentSystemThreadId();
            EngineLock lock(*c->engine, -1);
            c->countInside = c->engine->lockCount();
        },
        &context, "Progress");
    EXPECT_NE(context.thread, thisThread());
    EXPECT_EQ(context.countInside, 2);
    EXPECT_EQ(engine->lockCount(), 1);
    engine->unlockEngine();
    EXPECT_EQ(engine->lockCount(), 0);
}

// The holder won't release the lock until a closure has run on the GUI thread, while the GUI
// thread is waiting for that lock. This only resolves if the wait in lockEngine keeps running
// queued closures.
TEST_F(EngineLockTest, AWaitingGuiThreadStillRunsItsQueuedClosures)
{
    QV::UIA::pumpAsyncEvents(); // this thread is the GUI thread
    ASSERT_EQ(QV::UIA::asyncEventThreadId(), thisThread());
    ASSERT_TRUE(startGuiThreadQueue());
    std::atomic<bool> holding{false};
    std::atomic<bool> ranOnGui{false};
    std::atomic<bool> guiAnswered{false};
    const uint32_t gui = thisThread();
    std::thread holder([&] {
        engine->lockEngine(false);
        holding = true;
        // The holder needs the GUI thread before it lets go.
        invokeInGuiThread([&] { ranOnGui = thisThread() == gui; });
        // Gives up after 20 seconds of real time, so that a closure that never runs fails the test
        // and still leads to the unlock.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ranOnGui.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        guiAnswered = ranOnGui.load();
        engine->unlockEngine();
    });
    // The lock must already be taken when the GUI thread asks for it, or there would be no wait to
    // test.
    while (!holding.load())
        std::this_thread::yield();
    engine->lockEngine(false);
    holder.join();
    stopGuiThreadQueue();
    EXPECT_TRUE(guiAnswered.load());
    EXPECT_EQ(engine->lockCount(), 1);
    engine->unlockEngine();
}

// A stopped engine keeps its own level for good. If other threads had to wait for that level to
// end they would hang, so they pass without a single sleep and leave the count at 1.
TEST_F(EngineLockTest, AfterStopEveryThreadIsGrantedALevelAtOnce)
{
    engine->stop(false);
    EXPECT_EQ(engine->lockCount(), 1);
    FastClock clock;
    ScopedClock useClock(clock);
    std::thread other([&] {
        engine->lockEngine(false);
        engine->unlockEngine();
    });
    other.join();
    EXPECT_EQ(clock.sleeps.load(), 0);
    EXPECT_EQ(engine->lockCount(), 1); // stop's level is kept
}

// Valid slots are 0 to 63. The direct slot call ignores both 64 and -2, whereas EngineLock takes
// -2 as a lock of the whole engine and ignores 64.
TEST_F(EngineLockTest, SlotLocksTakeOnlyRackSlots)
{
    for (int32_t slot : {64, -2}) {
        engine->lockInstrumentSlot(slot);
        EXPECT_EQ(engine->lockCount(), 0) << slot;
    }
    {
        EngineLock minusTwo(*engine, -2);
        EXPECT_EQ(engine->lockCount(), 1);
    }
    EXPECT_EQ(engine->lockCount(), 0);
    {
        EngineLock sixtyFour(*engine, 64);
        EXPECT_EQ(engine->lockCount(), 0);
    }
    {
        EngineLockGuard five(*engine, 5);
        EngineLockGuard seventy(*engine, 70);
        EXPECT_TRUE(five.engaged());
        // A guard on a slot outside the rack holds nothing, and its destructor has nothing to
        // release.
        EXPECT_FALSE(seventy.engaged());
        EXPECT_EQ(engine->rack().slot(5)->lock.count.load(), 1);
    }
    EXPECT_EQ(engine->rack().slot(5)->lock.count.load(), 0);
    {
        // The third argument leaves the guard without a lock at construction.
        EngineLockGuard later(*engine, -1, false);
        EXPECT_EQ(engine->lockCount(), 0);
        EngineLockGuard engine1(*engine, -1);
        // After an early release the destructor must not unlock a second time.
        engine1.release();
        EXPECT_EQ(engine->lockCount(), 0);
    } // released once only
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_TRUE(countCalls("free", 5) == 1 && countCalls("kill", 5) == 1);
}

// A slot lock silences one instrument while the rest plays on: the voices of slot 4 are gone, the
// one of slot 9 still sounds, and the engine's own count stays at 0.
TEST_F(EngineLockTest, ASlotLockWithAudioRunningWaitsForTheSlotsVoicesOnly)
{
    FastClock clock;
    ScopedClock useClock(clock);
    voices->add(4, 2);
    voices->add(9, 1);
    AudioDevice& audio = startDevice();
    engine->lockInstrumentSlot(4);
    EXPECT_EQ(engine->rack().slot(4)->lock.count.load(), 1);
    EXPECT_EQ(voices->active(4), 0);
    EXPECT_EQ(voices->active(9), 1);
    EXPECT_EQ(engine->lockCount(), 0); // the engine plays on
    EXPECT_EQ(countCalls("release", 4), 1);
    EXPECT_EQ(countCalls("drop", 4), 1);
    EXPECT_EQ(countCalls("kill", 4), 1) << "a locked slot is not rendered: its voices cannot wait to end";
    for (const FakeVoices::Call& call : voices->calls())
        EXPECT_EQ(call.thread, audio.thread().threadId()) << call.what;
    EXPECT_TRUE(engine->rack().slot(4)->noVoicesEvent.waitFor(0));
    engine->unlockInstrumentSlot(4);
    EXPECT_EQ(engine->rack().slot(4)->lock.count.load(), 0);
}

// The guard switches the busy display on in its constructor and off in its destructor, so a load
// that throws can't leave it on. With false, or without a form manager, it does neither.
TEST_F(EngineLockTest, TheGuiBusyBracketEndsOnceEvenOnAnException)
{
    CountingFormManager manager;
    engine->setFormManager(&manager);
    try {
        EngineGuiNotifyGuard busy(*engine, true);
        EXPECT_EQ(manager.busyOn.load(), 1);
        throw std::runtime_error("load failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(manager.busyOn.load(), 1);
    EXPECT_EQ(manager.busyOff.load(), 1);
    {
        EngineGuiNotifyGuard idle(*engine, false);
    }
    // Still one on and one off: the idle guard added nothing.
    EXPECT_EQ(manager.busyOn.load() + manager.busyOff.load(), 2);
    engine->setFormManager(nullptr);
    {
        EngineGuiNotifyGuard noGui(*engine, true);
    }
    EXPECT_EQ(manager.busyOn.load() + manager.busyOff.load(), 2);

    // Of the two levels one is released at the end of the scope; the null pointer is accepted and
    // changes nothing.
    std::atomic<int32_t> counter{2};
    {
        CounterRelease release(&counter);
        CounterRelease none(nullptr);
    }
    EXPECT_EQ(counter.load(), 1);
}

// The form manager belongs to the caller and is only told once to let go, while the dialogs were
// moved into the engine and are destroyed by it. Both pointers read null afterwards, which matters
// because the manager here dies before the engine does.
TEST_F(EngineLockTest, StopWithTheGuiReleaseLetsGoOfTheFormManagerAndDeletesTheDialogs)
{
    CountingFormManager manager;
    engine->setFormManager(&manager);
    engine->setEngineDialogs(std::make_unique<BEngineDialogs>());
    engine->stop(true);
    EXPECT_EQ(manager.released, 1);
    EXPECT_EQ(engine->formManager(), nullptr);
    EXPECT_EQ(engine->engineDialogs(), nullptr);
    EXPECT_TRUE(engine->isStopped());
}

} // namespace

#include "services/operations/operation_manager.h"
#include "services/operations/thread_operation.h"
#include "services/operations/engine_operation_parts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace QV::Pelvar {
namespace {

constexpr auto kBound = std::chrono::seconds(60);

struct Received {
    std::uint32_t id;
    Operation2::eMessage message;
    std::uint32_t code;
};

// Collects messages from any thread and waits for a condition on them.
class Recorder : public OperationManager::Client {
public:
    void onOperationMessage(const OperationManager::tOperationInfo& info, Operation2::eMessage message,
                            std::uint32_t code, std::shared_ptr<PA::MessageData>) override {
        std::lock_guard lock(mutex_);
        messages_.push_back({info.id, message, code});
        changed_.notify_all();
    }
    void record(Operation2::eMessage message, std::uint32_t code) {
        onOperationMessage({0, 0}, message, code, nullptr);
    }
    std::size_t count(Operation2::eMessage message, std::uint32_t code) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& m : messages_)
            n += m.message == message && m.code == code;
        return n;
    }
    bool waitFor(Operation2::eMessage message, std::uint32_t code, std::size_t times = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] {
            std::size_t n = 0;
            for (const auto& m : messages_)
                n += m.message == message && m.code == code;
            return n >= times;
        });
    }
    std::vector<Received> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> messages_;
};

enum class Mode { keepRunning, finishAtOnce, failAtOnce };

struct Counts {
    std::atomic<int> starts{0};
    std::atomic<int> aborts{0};
};

class ProbeOperation : public Operation2 {
public:
    ProbeOperation(std::string work, Mode mode, Counts& counts, bool finishOnAbort = true)
        : Operation2(7), work_(std::move(work)), mode_(mode), counts_(counts), finishOnAbort_(finishOnAbort) {}
    ~ProbeOperation() override { finishLifetime(); }

    bool isEqual(const Operation2& other) const override {
        auto* probe = dynamic_cast<const ProbeOperation*>(&other);
        return probe && probe->work_ == work_;
    }
    void report(std::uint32_t phase) { sendMessage(progress, phase, nullptr); }
    void endNow(bool wasAborted) { onFinished(0, nullptr, wasAborted); }

protected:
    void onStartImpl() override {
        ++counts_.starts;
        if (mode_ == Mode::finishAtOnce)
            onFinished(0, nullptr, false);
        else if (mode_ == Mode::failAtOnce)
            fail(7, std::make_shared<PA::ErrorStack>(7, "broken"), true);
    }
    void onPauseImpl() override {}
    void onResumeImpl() override {}
    void onAbortImpl() override {
        ++counts_.aborts;
        if (finishOnAbort_)
            onFinished(0, nullptr, true);
    }

private:
    std::string work_;
    Mode mode_;
    Counts& counts_;
    bool finishOnAbort_;
};

class ProbeDefinition : public OperationDefinition {
public:
    ProbeDefinition(std::string work, Mode mode, Counts& counts) : work_(std::move(work)), mode_(mode), counts_(counts) {}
    std::unique_ptr<Operation2> create() const override {
        auto operation = std::make_unique<ProbeOperation>(work_, mode_, counts_);
        created = operation.get();
        return operation;
    }
    mutable ProbeOperation* created = nullptr;

private:
    std::string work_;
    Mode mode_;
    Counts& counts_;
};

void ensureStarted() {
    if (!TaskScheduler::instance().isStarted()) {
        ASSERT_EQ(TaskScheduler::instance().start(), 0u);
    }
}

// Task ids count from the start of the process, so the first two tasks are
// built in a fresh copy of this program (the threadsafe death-test style
// starts one) whatever other tests of this program ran before.
TEST(TaskIds, FirstTaskGetsOneAndIdsAreNeverReused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Task first;
            Task second;
            std::fprintf(stderr, "ids %u %u\n", static_cast<unsigned>(first.taskId()),
                         static_cast<unsigned>(second.taskId()));
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "ids 1 2\n");
}

TEST(TaskScheduler, EachNewTaskAddsAWorkerUpToFour) {
    TaskScheduler& scheduler = TaskScheduler::instance();
    if (scheduler.isStarted()) {
        ASSERT_EQ(scheduler.stop(), 0u);
    }
    EXPECT_EQ(scheduler.stop(), 2u);
    ASSERT_EQ(scheduler.start(), 0u);
    EXPECT_EQ(scheduler.start(), 1u);
    EXPECT_EQ(scheduler.workerCount(), 1u);

    std::vector<std::unique_ptr<Task>> tasks;
    const std::size_t expected[] = {2, 3, 4, 4};
    for (std::size_t want : expected) {
        tasks.push_back(std::make_unique<Task>());
        ASSERT_TRUE(tasks.back()->attach());
        EXPECT_EQ(scheduler.workerCount(), want);
    }
    // A registered task is not taken twice.
    EXPECT_EQ(scheduler.registerTask(tasks.front().get()), nullptr);

    EXPECT_EQ(scheduler.stop(), 3u);
    EXPECT_TRUE(scheduler.isStarted());
    tasks.clear();
    EXPECT_EQ(scheduler.taskCount(), 0u);
    EXPECT_EQ(scheduler.stop(), 0u);
    EXPECT_EQ(scheduler.workerCount(), 0u);
    // Runs again after a stop.
    ASSERT_EQ(scheduler.start(), 0u);
    Counts counts;
    Recorder recorder;
    ProbeOperation operation("again", Mode::finishAtOnce, counts);
    operation.addListener(&recorder, [&](Operation2::eMessage m, std::uint32_t c, std::shared_ptr<PA::MessageData>) {
        recorder.record(m, c);
    });
    ASSERT_EQ(operation.start(), 0u);
    EXPECT_TRUE(recorder.waitFor(Operation2::stateChanged, Operation2::idle));
}

TEST(Operation2, OperationBuiltWhileSchedulerStoppedCanNeverStart) {
    TaskScheduler& scheduler = TaskScheduler::instance();
    if (scheduler.isStarted()) {
        ASSERT_EQ(scheduler.stop(), 0u);
    }
    Counts counts;
    ProbeOperation operation("x", Mode::finishAtOnce, counts);
    EXPECT_EQ(operation.state(), Operation2::failed);
    EXPECT_EQ(operation.errorCode(), 1u);
    EXPECT_EQ(operation.start(), 3u);
    EXPECT_EQ(operation.abort(true), 3u);

    OperationManager manager;
    manager.setInitialised();
    Recorder client;
    ProbeDefinition definition("x", Mode::finishAtOnce, counts);
    std::uint32_t id = 0;
    EXPECT_EQ(manager.startOperation(&client, definition, id), 3u);
    EXPECT_EQ(engineResultForStart(3), 13u);
    EXPECT_EQ(counts.starts, 0);
}

TEST(Operation2, StartTwiceAndAbortTwiceQueueTheirWorkOnce) {
    ensureStarted();
    Counts counts;
    Recorder recorder;
    ProbeOperation operation("run", Mode::keepRunning, counts, /*finishOnAbort=*/false);
    operation.addListener(&recorder, [&](Operation2::eMessage m, std::uint32_t c, std::shared_ptr<PA::MessageData>) {
        recorder.record(m, c);
    });
    EXPECT_EQ(operation.abort(false), 3u);
    EXPECT_FALSE(operation.abortPending());

    ASSERT_EQ(operation.start(), 0u);
    EXPECT_EQ(operation.start(), 5u);
    ASSERT_TRUE(recorder.waitFor(Operation2::stateChanged, Operation2::started));
    EXPECT_EQ(operation.start(), 5u);

    EXPECT_EQ(operation.abort(false), 0u);
    EXPECT_EQ(operation.abort(false), 0u);
    operation.report(42); // queued behind the abort job
    ASSERT_TRUE(recorder.waitFor(Operation2::progress, 42));
    EXPECT_EQ(counts.aborts, 1);
    operation.endNow(true);
    ASSERT_TRUE(recorder.waitFor(Operation2::stateChanged, Operation2::idle));

    EXPECT_EQ(counts.starts, 1);
    EXPECT_EQ(recorder.count(Operation2::stateChanged, Operation2::started), 1u);
    const auto messages = recorder.messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2].message, Operation2::aborted);
    EXPECT_EQ(operation.state(), Operation2::idle);
}

class OperationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureStarted();
        manager.setInitialised();
    }
    OperationManager manager;
    Counts counts;
};

TEST_F(OperationManagerTest, EqualRequestsShareOneRunAndTheSameClientIsRefused) {
    Recorder first, second;
    ProbeDefinition definitionA("fetch list", Mode::keepRunning, counts);
    ProbeDefinition definitionB("fetch list", Mode::keepRunning, counts);
    std::uint32_t idA = 0, idB = 0, idC = 0;
    ASSERT_EQ(manager.startOperation(&first, definitionA, idA), 0u);
    EXPECT_EQ(idA, definitionA.created->taskId());
    ASSERT_EQ(manager.startOperation(&second, definitionB, idB), 0u);
    EXPECT_EQ(idB, idA);
    EXPECT_EQ(manager.startOperation(&first, definitionB, idC), 3u);
    EXPECT_EQ(engineResultForStart(3), 13u);
    EXPECT_EQ(manager.runningCount(), 1u);

    // Other work is another operation.
    ProbeDefinition other("other", Mode::keepRunning, counts);
    std::uint32_t idD = 0;
    ASSERT_EQ(manager.startOperation(&first, other, idD), 0u);
    EXPECT_NE(idD, idA);

    manager.shutdown();
    EXPECT_EQ(counts.starts, 2);
    EXPECT_EQ(counts.aborts, 2);
    EXPECT_EQ(manager.runningCount(), 0u);
    // The joining client had no listener of its own.
    EXPECT_EQ(second.messages().size(), 0u);
    EXPECT_TRUE(first.waitFor(Operation2::aborted, 0, 2));
}

TEST_F(OperationManagerTest, StartRefusalsAndTheirEngineResults) {
    Recorder client;
    ProbeDefinition definition("x", Mode::keepRunning, counts);
    struct NoneDefinition : OperationDefinition {
        std::unique_ptr<Operation2> create() const override { return nullptr; }
    } none;
    std::uint32_t id = 0;
    EXPECT_EQ(manager.startOperation(nullptr, definition, id), 2u);
    EXPECT_EQ(manager.startOperation(&client, none, id), 2u);
    OperationManager uninitialised;
    EXPECT_EQ(uninitialised.startOperation(&client, definition, id), 3u);
    EXPECT_EQ(uninitialised.addClient(&client), 3u);

    const std::pair<std::uint32_t, std::uint32_t> table[] = {{0, 0},  {2, 12}, {3, 13}, {4, 13},
                                                             {5, 21}, {6, 24}, {1, 1},  {9, 1}};
    for (auto [managerResult, engineResult] : table)
        EXPECT_EQ(engineResultForStart(managerResult), engineResult) << managerResult;
}

TEST_F(OperationManagerTest, AnErrorEndsTheEntryAtOnceANormalEndWithStateZero) {
    Recorder registered, direct;
    ASSERT_EQ(manager.addClient(&registered), 0u);
    EXPECT_EQ(manager.addClient(&registered), 2u);

    ProbeDefinition failing("fail", Mode::failAtOnce, counts);
    std::uint32_t failId = 0;
    ASSERT_EQ(manager.startOperation(&direct, failing, failId), 0u);
    ASSERT_TRUE(registered.waitFor(Operation2::error, 7));
    // The registered client is called with the manager's lock held and the
    // entry moves in the same step.
    EXPECT_TRUE(manager.isFinishedEntry(failId));
    EXPECT_FALSE(manager.isRunningEntry(failId));
    EXPECT_TRUE(direct.waitFor(Operation2::error, 7));

    ProbeDefinition finishing("finish", Mode::finishAtOnce, counts);
    std::uint32_t finishId = 0;
    ASSERT_EQ(manager.startOperation(&direct, finishing, finishId), 0u);
    ASSERT_TRUE(registered.waitFor(Operation2::stateChanged, Operation2::idle));
    EXPECT_TRUE(manager.isFinishedEntry(finishId));
    std::vector<Operation2::eMessage> order;
    for (const auto& m : registered.messages())
        if (m.id == finishId)
            order.push_back(m.message);
    EXPECT_EQ(order, (std::vector<Operation2::eMessage>{Operation2::stateChanged, Operation2::finished,
                                                         Operation2::stateChanged}));
    // A registered client that started an operation gets each message once.
    Recorder own;
    ASSERT_EQ(manager.addClient(&own), 0u);
    ProbeDefinition third("third", Mode::finishAtOnce, counts);
    std::uint32_t thirdId = 0;
    ASSERT_EQ(manager.startOperation(&own, third, thirdId), 0u);
    ASSERT_TRUE(own.waitFor(Operation2::stateChanged, Operation2::idle));
    EXPECT_EQ(own.messages().size(), 3u);
    // The manager may still be handing the last message to `registered`:
    // it lets go of its clients, under the lock that delivery holds, before
    // they end with the test.
    manager.shutdown();
}

TEST_F(OperationManagerTest, MessagesOfAFinishedEntryReachDirectListenersOnly) {
    Recorder registered, direct;
    ASSERT_EQ(manager.addClient(&registered), 0u);
    ProbeDefinition failing("fail", Mode::failAtOnce, counts);
    std::uint32_t id = 0;
    ASSERT_EQ(manager.startOperation(&direct, failing, id), 0u);
    ASSERT_TRUE(registered.waitFor(Operation2::error, 7));
    ASSERT_TRUE(manager.isFinishedEntry(id));

    failing.created->report(5);
    failing.created->report(6); // delivered after every listener saw 5
    ASSERT_TRUE(direct.waitFor(Operation2::progress, 6));
    EXPECT_EQ(direct.count(Operation2::progress, 5), 1u);
    EXPECT_EQ(registered.count(Operation2::progress, 5), 0u);
    EXPECT_EQ(registered.count(Operation2::progress, 6), 0u);
}

TEST_F(OperationManagerTest, ShutdownReturnsAtOnceWhenIdleAndForgetsClients) {
    Recorder client;
    ASSERT_EQ(manager.addClient(&client), 0u);
    manager.stopAll();
    manager.shutdown();
    EXPECT_FALSE(manager.isInitialised());
    EXPECT_EQ(manager.addClient(&client), 3u);
    manager.setInitialised();
    EXPECT_EQ(manager.addClient(&client), 0u);
}

} // namespace
} // namespace QV::Pelvar

namespace QV::Pelvar {
namespace {

// Runs until asked to abort, or ends at once with a given result.
class CountingScan : public ThreadOperation {
public:
    CountingScan(std::int32_t endResult, bool waitForAbort)
        : ThreadOperation(2), endResult_(endResult), waitForAbort_(waitForAbort) {}
    ~CountingScan() override = default;

protected:
    std::uint32_t startImpl() override {
        runOnOwnThread([this] {
            reportProgress("scanning", PA::tProgressData{});
            while (waitForAbort_ && !isAbortRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finish(endResult_, PA::OperationData(static_cast<std::uint32_t>(endResult_), "scan ended"));
            finish(99, PA::OperationData(99, "a second end is ignored"));
        });
        return 0;
    }

private:
    std::int32_t endResult_;
    bool waitForAbort_;
};

class StartRefused : public ThreadOperation {
public:
    StartRefused() : ThreadOperation(3) {}

protected:
    std::uint32_t startImpl() override { return 17; }
};

class UpdateRecorder : public PA::ClientBase {
public:
    void onNotification(std::int32_t, PA::NotificationData&) override {}
    void onOperationUpdate(const PA::OperationUpdate& update, std::int32_t result, const PA::OperationData*) override {
        std::lock_guard lock(mutex);
        updates.emplace_back(update.updateKind, result);
    }
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::int32_t>> updates;
};

// Alone in its suite: the first older operation of a process.
TEST(ThreadOperationIds, FirstThreadOperationGetsTenThousand) {
    StartRefused first, second;
    EXPECT_EQ(first.id(), 10000u);
    EXPECT_EQ(second.id(), 10001u);
}

TEST(ThreadOperation, WaitingStartReturnsTheOperationsOwnResult) {
    EngineBase engine;
    UpdateRecorder requester;
    std::uint32_t id = 0;
    auto scan = std::make_shared<CountingScan>(6, false);
    EXPECT_EQ(engine.startOperation(&requester, id, scan, true), 6u);
    EXPECT_EQ(id, scan->id());
    EXPECT_EQ(scan->state(), ThreadOperation::finished);
    EXPECT_EQ(scan->result(), 6);
    EXPECT_EQ(scan->resultData().message, "scan ended");
    {
        std::lock_guard lock(requester.mutex);
        EXPECT_EQ(requester.updates,
                  (std::vector<std::pair<std::uint32_t, std::int32_t>>{{1u, 0}, {3u, 6}}));
    }

    auto refused = std::make_shared<StartRefused>();
    EXPECT_EQ(engine.startOperation(&requester, id, refused, true), 17u);
    EXPECT_EQ(engine.pendingCount(), 0u);
}

TEST(ThreadOperation, AbortRequestIsSeenByTheWorkAndWaitedFor) {
    EngineBase engine;
    std::uint32_t id = 0;
    auto scan = std::make_shared<CountingScan>(0, true);
    ASSERT_EQ(engine.startOperation(nullptr, id, scan, false), 0u);
    scan->requestAbort(true);
    EXPECT_EQ(scan->state(), ThreadOperation::finished);
    EXPECT_EQ(scan->result(), 0);
    // A finished operation stays finished.
    scan->requestAbort(false);
    EXPECT_EQ(scan->state(), ThreadOperation::finished);
}

// The engine's cancellations of operations that end only once asked to:
// the operation's end reports to the engine while the cancel waits.
TEST(ThreadOperation, CancellationsWaitForOperationsThatEndWhenAsked) {
    EngineBase engine;
    std::uint32_t id = 0;
    auto one = std::make_shared<CountingScan>(0, true);
    ASSERT_EQ(engine.startOperation(nullptr, id, one, false), 0u);
    EXPECT_EQ(engine.cancelOperation(one.get(), true), 0u);
    EXPECT_EQ(one->state(), ThreadOperation::finished);
    EXPECT_EQ(engine.pendingCount(), 0u);

    auto removed = std::make_shared<CountingScan>(0, true);
    ASSERT_EQ(engine.startOperation(nullptr, id, removed, false), 0u);
    EXPECT_EQ(engine.cancelAllOperations(true), 0u);
    EXPECT_EQ(engine.pendingCount(), 0u);
    EXPECT_EQ(removed->state(), ThreadOperation::finished);
}

} // namespace
} // namespace QV::Pelvar

namespace QV::Pelvar {
namespace {

TEST(EngineOperationParts, StartAndStopTheSchedulerAndTheManagerForTheEngine) {
    TaskScheduler& scheduler = TaskScheduler::instance();
    if (scheduler.isStarted()) {
        ASSERT_EQ(scheduler.stop(), 0u);
    }
    SchedulerWorker worker;
    EXPECT_TRUE(worker.start(4));
    EXPECT_FALSE(worker.start(4));
    EXPECT_EQ(scheduler.workerCount(), 1u);

    OperationManager manager;
    ManagerOperationService service(manager);
    EngineBase engine;
    ASSERT_EQ(service.initialise(engine), 0u);
    EXPECT_TRUE(manager.isInitialised());
    EXPECT_EQ(service.initialise(engine), 2u);

    // The engine's listener gets the messages of an operation another
    // client started.
    Counts counts;
    Recorder client;
    ProbeDefinition definition("work", Mode::keepRunning, counts);
    std::uint32_t id = 0;
    ASSERT_EQ(manager.startOperation(&client, definition, id), 0u);
    ASSERT_TRUE(client.waitFor(Operation2::stateChanged, Operation2::started));

    // Shutting down aborts the running operation and waits for it.
    service.shutDown();
    EXPECT_FALSE(manager.isInitialised());
    EXPECT_EQ(counts.aborts, 1);
    EXPECT_EQ(manager.runningCount(), 0u);
    worker.stop();
    EXPECT_FALSE(scheduler.isStarted());
}

} // namespace
} // namespace QV::Pelvar

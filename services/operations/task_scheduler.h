#pragma once
// Tasks and the process-wide scheduler that runs them. Every task owns a
// strand on the scheduler's I/O service: the jobs posted to one task run one
// at a time, in posting order, on a pool of at most four worker threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace QV::Pelvar {

class TaskIoService;
class TaskStrand;

class Task {
public:
    Task();
    virtual ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Registers with the scheduler and takes a strand; false when the
    // scheduler is not started or the task is registered already.
    virtual bool attach();
    virtual void detach();

    std::uint32_t taskId() const { return taskId_; }
    bool isAttached() const { return strand_ != nullptr; }

protected:
    // Queues a job on this task's strand; false (and nothing queued) when
    // the task is detached.
    bool post(std::function<void()> job);
    // A function that queues jobs on this task's strand and stays safe to
    // call after the task is gone (it then does nothing harmful: the job
    // runs, so it must check for itself); null when detached.
    std::function<void(std::function<void()>)> poster() const;

private:
    std::uint32_t taskId_;
    TaskIoService* service_ = nullptr;
    std::shared_ptr<TaskStrand> strand_;
};

class TaskScheduler {
public:
    static TaskScheduler& instance();

    TaskScheduler();
    ~TaskScheduler();
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    // 0 started (one worker runs), 1 already started.
    std::uint32_t start();
    // 0 stopped, 2 not started, 3 tasks still registered (nothing changes).
    std::uint32_t stop();
    bool isStarted() const;

    // The I/O service for a new task, or null when the scheduler is not
    // started or the task is registered already. Each accepted task adds a
    // worker until the maximum runs.
    TaskIoService* registerTask(Task* task);
    void unregisterTask(Task* task);

    std::size_t workerCount() const;
    std::size_t taskCount() const;
    static constexpr std::size_t maxWorkerThreads = 4;

private:
    void addWorkerThread();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace QV::Pelvar

#include "services/operations/task_scheduler.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace QV::Pelvar {

class TaskIoService {
public:
    asio::io_context io;
};

class TaskStrand {
public:
    explicit TaskStrand(asio::io_context& io) : strand(asio::make_strand(io)) {}
    asio::strand<asio::io_context::executor_type> strand;
};

namespace {
// Task ids are never reused; the first task gets 1.
std::atomic<std::uint32_t> nextTaskId{1};
} // namespace

Task::Task() : taskId_(nextTaskId.fetch_add(1)) {}

Task::~Task() { detach(); }

bool Task::attach() {
    if (service_)
        return true;
    service_ = TaskScheduler::instance().registerTask(this);
    if (service_)
        strand_ = std::make_shared<TaskStrand>(service_->io);
    return service_ != nullptr;
}

void Task::detach() {
    if (!service_)
        return;
    service_ = nullptr;
    strand_.reset();
    TaskScheduler::instance().unregisterTask(this);
}

bool Task::post(std::function<void()> job) {
    std::shared_ptr<TaskStrand> strand = strand_;
    if (!strand)
        return false;
    asio::post(strand->strand, std::move(job));
    return true;
}

std::function<void(std::function<void()>)> Task::poster() const {
    std::shared_ptr<TaskStrand> strand = strand_;
    if (!strand)
        return nullptr;
    return [strand](std::function<void()> job) { asio::post(strand->strand, std::move(job)); };
}

struct TaskScheduler::Impl {
    TaskIoService service;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::vector<std::shared_ptr<std::thread>> workers;
    mutable std::mutex mutex;
    std::set<Task*> tasks;
};

TaskScheduler& TaskScheduler::instance() {
    static TaskScheduler scheduler;
    return scheduler;
}

TaskScheduler::TaskScheduler() : impl_(std::make_unique<Impl>()) {}

TaskScheduler::~TaskScheduler() {
    std::lock_guard lock(impl_->mutex);
    impl_->tasks.clear();
    impl_->guard.reset();
    impl_->service.io.stop();
    for (auto& worker : impl_->workers)
        if (worker->joinable())
            worker->join();
}

std::uint32_t TaskScheduler::start() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->guard)
        return 1;
    impl_->guard.emplace(asio::make_work_guard(impl_->service.io));
    addWorkerThread();
    return 0;
}

std::uint32_t TaskScheduler::stop() {
    std::vector<std::shared_ptr<std::thread>> workers;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->guard)
            return 2;
        if (!impl_->tasks.empty())
            return 3;
        impl_->guard.reset();
        workers.swap(impl_->workers);
    }
    for (auto& worker : workers)
        worker->join();
    // A later start runs the service again.
    impl_->service.io.restart();
    return 0;
}

bool TaskScheduler::isStarted() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->guard.has_value();
}

TaskIoService* TaskScheduler::registerTask(Task* task) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->guard || !task)
        return nullptr;
    if (!impl_->tasks.insert(task).second)
        return nullptr;
    if (impl_->workers.size() < maxWorkerThreads)
        addWorkerThread();
    return &impl_->service;
}

void TaskScheduler::unregisterTask(Task* task) {
    std::lock_guard lock(impl_->mutex);
    impl_->tasks.erase(task);
}

std::size_t TaskScheduler::workerCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->workers.size();
}

std::size_t TaskScheduler::taskCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tasks.size();
}

// Called with the mutex held. A worker runs the service until it returns
// normally; a standard exception from a handler is swallowed and the service
// runs again, so one faulty job never takes a worker away.
void TaskScheduler::addWorkerThread() {
    asio::io_context& io = impl_->service.io;
    impl_->workers.push_back(std::make_shared<std::thread>([&io] {
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception&) {
            }
        }
    }));
}

} // namespace QV::Pelvar

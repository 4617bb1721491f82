#include "services/operations/thread_operation.h"

#include <chrono>

namespace QV::Pelvar {

namespace {
std::atomic<std::uint32_t> nextThreadOperationId{10000};
} // namespace

ThreadOperation::ThreadOperation(std::int32_t kind) : id_(nextThreadOperationId.fetch_add(1)), kind_(kind) {}

ThreadOperation::~ThreadOperation() {
    if (!thread_.joinable())
        return;
    // The last owner can be the operation's own thread (the engine drops a
    // retired operation from the next one's report).
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

std::uint32_t ThreadOperation::start(EngineBase& engine) {
    owner_ = &engine;
    state_ = running;
    const std::uint32_t started = startImpl();
    if (started != 0) {
        result_ = static_cast<std::int32_t>(started);
        state_ = finished;
    }
    return started;
}

void ThreadOperation::requestAbort(bool wait) {
    std::int32_t expected = running;
    state_.compare_exchange_strong(expected, abortRequested);
    if (wait && state_.load() != created)
        waitUntilFinished();
}

void ThreadOperation::runOnOwnThread(std::function<void()> work) { thread_ = std::thread(std::move(work)); }

void ThreadOperation::finish(std::int32_t result, const PA::OperationData& data) {
    if (state_.load() == finished)
        return;
    if (result != 0)
        log("Operation " + std::to_string(kind_) + " failed: " + data.message, 1);
    else
        log("Operation " + std::to_string(kind_) + " succeeded", 6);
    result_ = result;
    resultData_ = data;
    if (owner_)
        owner_->onOperationUpdate(*this, 3, result, &resultData_);
    state_ = finished;
}

void ThreadOperation::reportProgress(const std::string& text, const PA::tProgressData& progress) {
    PA::OperationData data(0, text);
    data.setProgress(std::make_unique<PA::tProgressData>(progress));
    if (owner_)
        owner_->onOperationUpdate(*this, 1, 0, &data);
}

} // namespace QV::Pelvar

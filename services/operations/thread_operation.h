#pragma once
// The older operations of the service engine: each runs its work on a
// thread of its own and reports to the engine that started it, through
// EngineBase::onOperationUpdate (1 progress, 3 finished).

#include "services/engine/engine_base.h"
#include "services/support/operation_data.h"
#include "services/support/service_log.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace QV::Pelvar {

class ThreadOperation : public Operation, public SupportsLogging {
public:
    enum eState : std::int32_t { created = 0, running = 1, abortRequested = 2, finished = 3 };

    // Ids come from a process-wide counter starting at 10000.
    explicit ThreadOperation(std::int32_t kind);
    // Waits for the operation's thread.
    ~ThreadOperation() override;

    std::uint32_t id() const override { return id_; }
    std::uint32_t kind() const override { return static_cast<std::uint32_t>(kind_); }
    std::int32_t state() const override { return state_.load(); }
    std::int32_t result() const override { return result_.load(); }
    const PA::OperationData& resultData() const { return resultData_; }

    // State 1 and startImpl; a start error leaves the operation finished
    // with that error as its result.
    std::uint32_t start(EngineBase& engine) override;
    // A running operation becomes abort-requested; the work decides when it
    // looks. With wait, returns once it has finished.
    void requestAbort(bool wait) override;

protected:
    // 0 when the work is under way.
    virtual std::uint32_t startImpl() = 0;

    // Runs the work on the operation's own thread.
    void runOnOwnThread(std::function<void()> work);
    bool isAbortRequested() const { return state_.load() == abortRequested; }

    // Once only: logs, stores, tells the owner (3), then state 3.
    void finish(std::int32_t result, const PA::OperationData& data);
    void reportProgress(const std::string& text, const PA::tProgressData& progress);
    EngineBase* owner() const { return owner_; }

private:
    std::uint32_t id_;
    std::int32_t kind_;
    std::atomic<std::int32_t> state_{created};
    std::atomic<std::int32_t> result_{0};
    PA::OperationData resultData_;
    EngineBase* owner_ = nullptr;
    std::thread thread_;
};

} // namespace QV::Pelvar

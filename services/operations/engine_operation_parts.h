#pragma once
// The task scheduler and the operation manager as the engine starts and
// stops them in its initialisation.

#include "services/engine/engine_parts.h"
#include "services/operations/operation_manager.h"

#include <memory>

namespace QV::Pelvar {

class SchedulerWorker : public EngineWorker {
public:
    explicit SchedulerWorker(TaskScheduler& scheduler = TaskScheduler::instance()) : scheduler_(scheduler) {}
    // The scheduler's own maximum holds; false when it runs already.
    bool start(unsigned maxThreads) override;
    void stop() override;

private:
    TaskScheduler& scheduler_;
};

class ManagerOperationService : public OperationService {
public:
    explicit ManagerOperationService(OperationManager& manager = OperationManager::instance()) : manager_(manager) {}
    ~ManagerOperationService() override;
    // 2 when the engine is a client already.
    std::uint32_t initialise(EngineBase& engine) override;
    void shutDown() override;
    OperationManager* manager() override { return &manager_; }
    // 3 before initialise.
    std::uint32_t startForEngine(const OperationDefinition& definition, std::uint32_t& id) override;

private:
    // The engine's part as a manager client: every operation's messages
    // reach the engine's log.
    class EngineListener : public OperationManager::Client {
    public:
        explicit EngineListener(EngineBase& engine) : engine_(engine) {}
        void onOperationMessage(const OperationManager::tOperationInfo& info, Operation2::eMessage message,
                                std::uint32_t code, std::shared_ptr<PA::MessageData> data) override;

    private:
        EngineBase& engine_;
    };

    OperationManager& manager_;
    std::unique_ptr<EngineListener> listener_;
};

} // namespace QV::Pelvar

#include "services/operations/engine_operation_parts.h"

#include "services/engine/engine_base.h"

#include <string>

namespace QV::Pelvar {

bool SchedulerWorker::start(unsigned) { return scheduler_.start() == 0; }

void SchedulerWorker::stop() { scheduler_.stop(); }

ManagerOperationService::~ManagerOperationService() {
    // The manager must not keep a pointer to the listener it outlives.
    if (listener_)
        manager_.shutdown();
}

std::uint32_t ManagerOperationService::initialise(EngineBase& engine) {
    if (listener_)
        return 2;
    manager_.setInitialised();
    auto listener = std::make_unique<EngineListener>(engine);
    if (std::uint32_t added = manager_.addClient(listener.get()))
        return added;
    listener_ = std::move(listener);
    return 0;
}

void ManagerOperationService::shutDown() {
    manager_.shutdown();
    listener_.reset();
}

std::uint32_t ManagerOperationService::startForEngine(const OperationDefinition& definition, std::uint32_t& id) {
    if (!listener_)
        return 3;
    return manager_.startOperation(listener_.get(), definition, id);
}

void ManagerOperationService::EngineListener::onOperationMessage(const OperationManager::tOperationInfo& info,
                                                                 Operation2::eMessage message, std::uint32_t code,
                                                                 std::shared_ptr<PA::MessageData>) {
    engine_.log("Operation " + std::to_string(info.id) + " (kind " + std::to_string(info.kind) + "): message " +
                    std::to_string(message) + ", code " + std::to_string(code),
                6);
}

} // namespace QV::Pelvar

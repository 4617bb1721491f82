#include "services/operations/operation_manager.h"

#include <chrono>
#include <thread>

namespace QV::Pelvar {

OperationManager& OperationManager::instance() {
    // The operations detach from the scheduler when the manager releases
    // them at exit, so the scheduler must be built first and outlive it.
    TaskScheduler::instance();
    static OperationManager manager;
    return manager;
}

OperationManager::~OperationManager() { OperationManager::shutdown(); }

void OperationManager::shutdown() {
    if (!initialised_)
        return;
    stopAll();
    {
        std::lock_guard lock(mutex_);
        clients_.clear();
    }
    initialised_ = false;
}

std::uint32_t OperationManager::addClient(Client* client) {
    if (!initialised_)
        return 3;
    std::lock_guard lock(mutex_);
    return clients_.insert(client).second ? 0 : 2;
}

std::uint32_t OperationManager::startOperation(Client* client, const OperationDefinition& definition,
                                               std::uint32_t& id) {
    if (!initialised_)
        return 3;
    if (!client)
        return 2;
    std::shared_ptr<Operation2> operation = definition.create();
    if (!operation)
        return 2;

    std::lock_guard lock(mutex_);
    for (auto& [runningId, entry] : running_) {
        if (!entry.operation->isEqual(*operation))
            continue;
        if (!entry.clients.insert(client).second)
            return 3;
        id = runningId;
        return 0;
    }

    const tOperationInfo info{operation->taskId(), operation->kind()};
    if (!clients_.count(client))
        operation->addListener(client, [client, info](Operation2::eMessage message, std::uint32_t code,
                                                      std::shared_ptr<PA::MessageData> data) {
            client->onOperationMessage(info, message, code, std::move(data));
        });
    operation->addListener(this, [this, info](Operation2::eMessage message, std::uint32_t code,
                                              std::shared_ptr<PA::MessageData> data) {
        onOperationMessage(info, message, code, std::move(data));
    });

    if (std::uint32_t result = operation->start())
        return result;
    running_[info.id] = OperationEntry{std::move(operation), {client}};
    id = info.id;
    return 0;
}

void OperationManager::onOperationMessage(const tOperationInfo& info, Operation2::eMessage message,
                                          std::uint32_t code, std::shared_ptr<PA::MessageData> data) {
    std::lock_guard lock(mutex_);
    auto found = running_.find(info.id);
    if (found == running_.end())
        return;
    for (Client* client : clients_)
        client->onOperationMessage(info, message, code, data);
    if (message == Operation2::error || (message == Operation2::stateChanged && code == Operation2::idle)) {
        found->second.operation->removeListener(this);
        finished_.insert(running_.extract(found));
    }
}

void OperationManager::stopAll() {
    if (!initialised_)
        return;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, entry] : running_)
            if (entry.operation->isRunning())
                entry.operation->requestAbort();
    }
    while (runningCount() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::map<std::uint32_t, OperationEntry> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(finished_);
    }
}

bool OperationManager::isRunningEntry(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    return running_.count(id) != 0;
}

bool OperationManager::isFinishedEntry(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    return finished_.count(id) != 0;
}

std::size_t OperationManager::runningCount() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

std::uint32_t engineResultForStart(std::uint32_t managerResult) {
    switch (managerResult) {
    case 0: return 0;
    case 2: return 12;
    case 3:
    case 4: return 13;
    case 5: return 21;
    case 6: return 24;
    default: return 1;
    }
}

} // namespace QV::Pelvar

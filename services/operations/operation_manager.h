#pragma once
// The process-wide manager of the asynchronous operations: it builds them
// from definitions, gives each its task id, joins a request for work that
// already runs to the running operation, and relays every message to the
// registered clients while the operation runs.

#include "services/operations/operation2.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace QV::Pelvar {

class OperationDefinition {
public:
    virtual ~OperationDefinition() = default;
    // A new operation built from the definition's parameters, or null.
    virtual std::unique_ptr<Operation2> create() const = 0;
};

class OperationManager {
public:
    struct tOperationInfo {
        std::uint32_t id = 0;
        std::uint32_t kind = 0;
    };

    class Client {
    public:
        virtual ~Client() = default;
        // Called on the operation's strand. Must not call back into the
        // manager's start, addClient, stopAll or shutdown.
        virtual void onOperationMessage(const tOperationInfo& info, Operation2::eMessage message, std::uint32_t code,
                                        std::shared_ptr<PA::MessageData> data) = 0;
    };

    static OperationManager& instance();

    OperationManager() = default;
    virtual ~OperationManager();
    OperationManager(const OperationManager&) = delete;
    OperationManager& operator=(const OperationManager&) = delete;

    // Stops every operation, forgets the clients and leaves the manager
    // uninitialised.
    virtual void shutdown();

    void setInitialised() { initialised_ = true; }
    bool isInitialised() const { return initialised_; }

    // 0 added, 2 already registered, 3 not initialised.
    std::uint32_t addClient(Client* client);
    // 0 started or joined (the id written), 2 no client or nothing created,
    // 3 not initialised, the operation failed at construction, or the
    // client already waits for an equal operation; else the start's result.
    std::uint32_t startOperation(Client* client, const OperationDefinition& definition, std::uint32_t& id);
    // Asks every running operation to abort and waits until none runs;
    // then releases the finished operations.
    void stopAll();

    // The manager's own listener on every operation it started.
    void onOperationMessage(const tOperationInfo& info, Operation2::eMessage message, std::uint32_t code,
                            std::shared_ptr<PA::MessageData> data);

    bool isRunningEntry(std::uint32_t id) const;
    bool isFinishedEntry(std::uint32_t id) const;
    std::size_t runningCount() const;

private:
    struct OperationEntry {
        std::shared_ptr<Operation2> operation;
        std::set<Client*> clients;
    };

    std::atomic<bool> initialised_{false};
    std::map<std::uint32_t, OperationEntry> running_;
    std::map<std::uint32_t, OperationEntry> finished_;
    std::set<Client*> clients_;
    mutable std::mutex mutex_;
};

// The engine's result for a startOperation result.
std::uint32_t engineResultForStart(std::uint32_t managerResult);

} // namespace QV::Pelvar

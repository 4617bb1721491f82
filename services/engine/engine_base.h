#pragma once
// The engine's clients and the older-style operations it runs itself (the
// product scans, each on a thread of its own): the table of pending
// operations with their requesters, the callbacks through which they report,
// and their cancellation.

#include "services/engine/client_base.h"
#include "services/support/service_log.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace QV::UIA {
class Picture;
}

namespace QV::Pelvar {

class EngineBase;

// An operation of the older family as the engine sees it. The operation
// itself reports through `EngineBase::onOperationUpdate` on its own thread;
// its state becomes 3 once it has finished.
class Operation {
public:
    static constexpr std::int32_t kStateFinished = 3;

    virtual ~Operation() = default;
    virtual std::uint32_t id() const = 0;
    virtual std::uint32_t kind() const = 0;
    // 0 when the operation runs; any other value is its start error.
    virtual std::uint32_t start(EngineBase& engine) = 0;
    virtual void requestAbort(bool wait) = 0;
    virtual std::int32_t state() const = 0;
    virtual std::int32_t result() const = 0;
    // A product scan that asks for a resource scan after it.
    virtual bool resourceScanFollows() const { return false; }

    // Returns once the state is 3, checking every 100 ms.
    void waitUntilFinished() const;
};

class EngineBase : public SupportsLogging {
public:
    using OperationPtr = std::shared_ptr<Operation>;

    EngineBase();
    ~EngineBase() override;

    virtual std::uint32_t init() { return 0; }
    virtual void deInit() { cancelAllOperations(true); }

    // 0 when added or removed; 12 for a null pointer, a client already
    // registered (add) or one not registered (remove).
    virtual std::uint32_t registerClient(PA::ClientBase* client);
    virtual std::uint32_t unregisterClient(PA::ClientBase* client);
    virtual void onOperationUpdate(Operation& operation, std::uint32_t updateKind, std::int32_t result,
                                   const PA::OperationData* data);
    virtual void onOperationFinished(Operation& operation, std::int32_t result, const PA::OperationData* data);
    virtual void onOperationRemoved(Operation& operation);
    // A pending operation's finished update, before its requester hears of
    // it (under the operations mutex; not for one removed already).
    virtual void onOperationEnding(Operation& operation);

    // 21 when an operation of the same kind is pending; the operation's own
    // start error; else 0 with the id, and with wait the operation's result
    // once it has finished.
    std::uint32_t startOperation(PA::ClientBase* requester, std::uint32_t& id, OperationPtr operation, bool wait);
    OperationPtr findOperationByType(std::uint32_t kind) const;
    // 12 when the operation is not pending; a null operation cancels all,
    // with the wait flag as the remove flag.
    std::uint32_t cancelOperation(Operation* operation, bool wait);
    std::uint32_t cancelAllOperations(bool remove);
    // Kind 0 asks every pending operation to abort and returns at once;
    // another kind cancels the first pending one of that kind (0 when none).
    std::uint32_t cancelOperations(std::uint32_t kind, bool wait);

    // Every registered client's first slot, in set order.
    void notifyClients(std::int32_t code, PA::NotificationData& data);
    // Asks the clients to fill the picture ("image needed", 7).
    bool requestImage(UIA::Picture& picture, const std::string& name);

    const std::set<PA::ClientBase*>& clients() const { return clients_; }
    std::size_t pendingCount() const;

private:
    std::set<PA::ClientBase*> clients_;
    mutable std::mutex operationsMutex_;
    std::map<OperationPtr, PA::ClientBase*, std::owner_less<OperationPtr>> pending_;
    OperationPtr lastRetired_;
};

} // namespace QV::Pelvar

#include "services/engine/engine_base.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace QV::Pelvar {

void Operation::waitUntilFinished() const
{
    while (state() != kStateFinished)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

EngineBase::EngineBase() = default;

EngineBase::~EngineBase() = default;

std::uint32_t EngineBase::registerClient(PA::ClientBase* client)
{
    if (!client || !clients_.insert(client).second)
        return 12;
    return 0;
}

std::uint32_t EngineBase::unregisterClient(PA::ClientBase* client)
{
    if (!client || clients_.erase(client) == 0)
        return 12;
    return 0;
}

std::size_t EngineBase::pendingCount() const
{
    std::lock_guard lock(operationsMutex_);
    return pending_.size();
}

void EngineBase::onOperationUpdate(Operation& operation, std::uint32_t updateKind, std::int32_t result,
                                   const PA::OperationData* data)
{
    OperationPtr retiredBefore;
    {
        std::lock_guard lock(operationsMutex_);
        const auto entry = std::find_if(pending_.begin(), pending_.end(),
                                        [&](const auto& pending) { return pending.first.get() == &operation; });
        if (entry == pending_.end())
            return;
        if (updateKind == static_cast<std::uint32_t>(Operation::kStateFinished))
            onOperationEnding(operation);
        if (PA::ClientBase* requester = entry->second)
            requester->onOperationUpdate({operation.id(), operation.kind(), updateKind}, result, data);
        if (updateKind == static_cast<std::uint32_t>(Operation::kStateFinished)) {
            onOperationFinished(operation, result, data);
            retiredBefore = std::move(lastRetired_);
            lastRetired_ = entry->first;
            pending_.erase(entry);
        }
    }
    // The operation retired before this one dies outside the mutex: its
    // destruction waits for its thread.
    retiredBefore.reset();
}

void EngineBase::onOperationFinished(Operation&, std::int32_t, const PA::OperationData*) {}

void EngineBase::onOperationRemoved(Operation&) {}

void EngineBase::onOperationEnding(Operation&) {}

std::uint32_t EngineBase::startOperation(PA::ClientBase* requester, std::uint32_t& id, OperationPtr operation,
                                         bool wait)
{
    if (!operation)
        return 1;
    {
        std::lock_guard lock(operationsMutex_);
        for (const auto& [pending, client] : pending_)
            if (pending->kind() == operation->kind())
                return 21;
        pending_.emplace(operation, requester);
    }
    if (const std::uint32_t started = operation->start(*this); started != 0) {
        std::lock_guard lock(operationsMutex_);
        pending_.erase(operation);
        return started;
    }
    id = operation->id();
    if (!wait)
        return 0;
    operation->waitUntilFinished();
    return static_cast<std::uint32_t>(operation->result());
}

EngineBase::OperationPtr EngineBase::findOperationByType(std::uint32_t kind) const
{
    std::lock_guard lock(operationsMutex_);
    for (const auto& [operation, client] : pending_)
        if (operation->kind() == kind)
            return operation;
    return nullptr;
}

std::uint32_t EngineBase::cancelOperation(Operation* operation, bool wait)
{
    if (!operation)
        return cancelAllOperations(wait);
    OperationPtr held;
    {
        std::lock_guard lock(operationsMutex_);
        for (const auto& [pending, client] : pending_)
            if (pending.get() == operation)
                held = pending;
        if (!held)
            return 12;
        held->requestAbort(false); // waited for below, outside the mutex
    }
    if (wait)
        held->waitUntilFinished();
    return 0;
}

std::uint32_t EngineBase::cancelAllOperations(bool remove)
{
    std::vector<OperationPtr> removed;
    {
        std::lock_guard lock(operationsMutex_);
        for (auto entry = pending_.begin(); entry != pending_.end();) {
            // Never waited for here: the operation's finish reports through
            // onOperationUpdate, which takes this mutex.
            entry->first->requestAbort(false);
            if (!remove) {
                ++entry;
                continue;
            }
            onOperationRemoved(*entry->first);
            removed.push_back(entry->first);
            entry = pending_.erase(entry);
        }
        if (remove && lastRetired_)
            removed.push_back(std::move(lastRetired_));
    }
    // Outside the mutex each removed operation is waited for as its abort
    // says; its end finds no entry any more. Releasing it joins its thread.
    for (const OperationPtr& operation : removed)
        operation->requestAbort(true);
    removed.clear();
    return 0;
}

std::uint32_t EngineBase::cancelOperations(std::uint32_t kind, bool wait)
{
    if (kind == 0)
        return cancelAllOperations(false);
    const OperationPtr operation = findOperationByType(kind);
    return operation ? cancelOperation(operation.get(), wait) : 0;
}

void EngineBase::notifyClients(std::int32_t code, PA::NotificationData& data)
{
    for (PA::ClientBase* client : clients_)
        client->onNotification(code, data);
}

bool EngineBase::requestImage(UIA::Picture& picture, const std::string& name)
{
    PA::NeedImageNotificationData data(name);
    data.picture = &picture;
    notifyClients(7, data);
    return data.handled;
}

} // namespace QV::Pelvar

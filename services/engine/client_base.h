#pragma once
// What the service engine calls on its clients: engine notifications
// (state changed 0, products changed 4, image needed 7) on the first slot,
// and the updates of an operation the client asked for on the second.

#include "services/support/operation_data.h"

#include <cstdint>

namespace QV::PA {

// {operation id, operation kind, update kind}; for the older operation
// family the update kind is the operation's state: 1 progress, 3 finished.
struct OperationUpdate {
    std::uint32_t operationId = 0;
    std::uint32_t operationKind = 0;
    std::uint32_t updateKind = 0;
};

class ClientBase {
public:
    virtual ~ClientBase() = default;
    // The data stays the caller's.
    virtual void onNotification(std::int32_t code, NotificationData& data) = 0;
    // Called on the operation's thread with the engine's operations mutex
    // held: a client only records what it keeps (the data may be null).
    virtual void onOperationUpdate(const OperationUpdate& update, std::int32_t result, const OperationData* data) = 0;
};

} // namespace QV::PA

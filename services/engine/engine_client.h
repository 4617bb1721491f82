#pragma once
// The facade's part as a client of the operation manager: the messages of
// the task operations the facade started (downloads, installers) arrive
// here on the operations' strands and go on to the facade's queue.

#include "services/operations/operation_manager.h"

#include <cstdint>
#include <memory>

namespace QV::PA {

class StaticCommunicator;

class EngineClient : public Pelvar::OperationManager::Client {
public:
    explicit EngineClient(StaticCommunicator& facade) : facade_(facade) {}
    void onOperationMessage(const Pelvar::OperationManager::tOperationInfo& info, Pelvar::Operation2::eMessage message,
                            std::uint32_t code, std::shared_ptr<MessageData> data) override;

private:
    StaticCommunicator& facade_;
};

} // namespace QV::PA

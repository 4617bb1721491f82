#pragma once
// The process-wide facade and the plain functions the host calls it by.
// Each answers 3 while the process-wide facade is not ready.

#include "services/engine/static_communicator.h"

#include <cstdint>

namespace QV::PA {

// Creates and connects the process-wide facade and checks the engine's
// version (9 when older than required); 0 at once once ready. A failed
// connect leaves it not ready, so that a later call tries again.
std::uint32_t communicatorInit();
// Closes the process-wide facade (which shuts the engine down) and drops it.
std::uint32_t communicatorExit();
bool communicatorReady();

std::uint32_t communicatorGetInstalledProduct(SNPID number, ProductHandle& out, bool installed);
std::uint32_t communicatorAddListener(ClientBase* listener);
std::uint32_t communicatorRemoveListener(ClientBase* listener);
std::uint32_t communicatorDeliverOperationUpdates();

} // namespace QV::PA

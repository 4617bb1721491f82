#pragma once
// The process-wide facade and the plain functions the host calls it by.
// Each answers 3 while the process-wide facade is not ready. Handles stay
// safe to ask after communicatorExit (they answer non-zero): a facade that
// handed them out is retired, not freed, until the process ends.

#include "services/engine/static_communicator.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace QV::PA {

// Creates and connects the process-wide facade and checks the engine's
// version (9 when older than required); 0 at once once ready. A failed
// connect leaves it not ready, so that a later call tries again.
std::uint32_t communicatorInit();
// Closes the process-wide facade (which shuts the engine down) and drops it.
std::uint32_t communicatorExit();
bool communicatorReady();

std::uint32_t communicatorGetInstalledProduct(SNPID number, ProductHandle& out, bool installed);
// The installed content products meant for the application at that version
// (every kind for application 11; superseded ones left out), by display
// name; the list is cleared first.
std::uint32_t communicatorGetInstalledProducts(std::int32_t appId, const qv::commons::VersionNumber& appVersion,
                                               std::vector<ProductHandle>& out);
// The products a ".qvcnt" descriptor describes, added to the engine and
// appended to the list: 3 while there is no facade, 4 while it is not
// connected, else the engine's answer (2 when the path names no file).
std::uint32_t communicatorDescriptorProducts(const std::string& descriptor, std::vector<ProductHandle>& out);
std::uint32_t communicatorAddListener(ClientBase* listener);
std::uint32_t communicatorRemoveListener(ClientBase* listener);
std::uint32_t communicatorDeliverOperationUpdates();
// The scans of the process-wide facade for a host client (null: none);
// the host starts the complete scan at start-up and product scans with
// after-scan 1, both waiting.
std::uint32_t communicatorRunCompleteScan(ClientBase* client, bool wait);
std::uint32_t communicatorRunProductScan(ClientBase* client, const SNPID* product, std::int32_t afterScan, bool wait);

// The program's start-up scan: the complete scan for no client, waited for
// at most the bound. 0 once it has ended; 11 when it still runs at the
// bound (it goes on, and the product queries wait for it); else the start's
// answer (3 while there is no ready facade).
inline constexpr std::chrono::milliseconds kStartupScanBound {30000};
std::uint32_t communicatorRunStartupScan(std::chrono::milliseconds bound = kStartupScanBound);

// The text of the application's own product, and its product number.
inline constexpr const char* kOwnProductText = "322";
SNPID ownProductNumber();

} // namespace QV::PA

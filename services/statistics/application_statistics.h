#pragma once
// How the program starts and stops its usage statistics: the offline cache
// in "UsageData" of its local application-data folder, the version and
// host properties, "Application start" and, at the end, "Application end"
// with a wait of at most 10 s.

#include <cstdint>
#include <string>

namespace qv::tovk {

inline constexpr uint64_t kOfflineCacheLimit = 1500;
inline constexpr uint32_t kEndEventWaitMs = 10000;

struct HostRecord {
    int32_t plugInType = 0; // 0 standalone, 1 AAX, 2 AU, 3 VST
    std::string hostName;
    std::string hostVersion;
};

// "Standalone", "AAX", "AU", "VST"; empty for any other code.
std::string plugInTypeName(int32_t type);

// Once per process (a second call does nothing): the offline cache file
// "offlineCache" in the folder "UsageData" (created when missing) of the
// local application-data folder, the client started as version 5.6.6.0,
// flavour 0 with system information, the host providers, then
// "Application start".
void startEngineStatistics(const std::string& applicationName, const HostRecord& host,
                           const std::string& localAppDataFolder);
// "Application end", waited for at most 10 s, then the shutdown.
void stopEngineStatistics();

// The usage-data page's choice.
bool getUsageDataTransferAllowed();
void setUsageDataTransferAllowed(bool allowed);

} // namespace qv::tovk

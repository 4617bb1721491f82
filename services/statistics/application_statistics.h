#pragma once
// How the program starts and stops its usage statistics: the offline cache
// in "UsageData" of its local application-data folder, the version and
// host properties, "Application start" and, at the end, "Application end"
// with a wait of at most 10 s.

#include "services/statistics/statistics.h"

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

// The calls of the client that the start and the stop make. The client's
// own functions answer them; tests put a recording stand-in in their place.
class StatisticsClientCalls {
public:
    virtual ~StatisticsClientCalls() = default;
    virtual void setSendStartEventOnInit(bool send) = 0;
    virtual void setSendEndEventOnShutdown(bool send) = 0;
    virtual void setOfflineCache(const std::u16string& path, uint64_t limit) = 0;
    virtual void start(const std::string& applicationName, const qv::commons::VersionNumber& version,
                       int32_t flavour, bool withSystemInformation) = 0;
    virtual void registerProvider(const std::string& name, PropertyProvider provider) = 0;
    virtual void track(const Event& event) = 0;
    virtual bool flush(const Event& event, uint32_t timeoutMs) = 0;
    virtual void shutdown() = 0;
    virtual bool transferAllowed() = 0;
    virtual void setTransferAllowed(bool allowed) = 0;
};
// Null restores the client's own functions.
void setStatisticsClientCalls(StatisticsClientCalls* calls);

// Once per process (a second call does nothing): the offline cache
// (setupEngineStatisticsOfflineCache), the client started as version
// 5.6.6.0, flavour 0 with system information, the host providers, then
// "Application start".
void startEngineStatistics(const std::string& applicationName, const HostRecord& host,
                           const std::string& localAppDataFolder);
// The offline cache file "offlineCache" in the folder "UsageData" (created
// when missing; a folder that cannot be made is not reported) of the local
// application-data folder, with the limit 1500.
void setupEngineStatisticsOfflineCache(const std::string& localAppDataFolder);
// "Application end", waited for at most 10 s, then the shutdown.
void stopEngineStatistics();

// The usage-data page's choice.
bool getUsageDataTransferAllowed();
void setUsageDataTransferAllowed(bool allowed);

} // namespace qv::tovk

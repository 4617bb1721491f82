#include "services/statistics/application_statistics.h"

#include "services/statistics/statistics.h"
#include "services/statistics/statistics_names.h"
#include "varave/gp/text_encoding.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace qv::tovk {

namespace {

std::mutex gHostMutex;
std::unique_ptr<HostRecord> gHost;

} // namespace

std::string plugInTypeName(int32_t type)
{
    return type >= 0 && type < 4 ? names::plugInTypes[type] : "";
}

void startEngineStatistics(const std::string& applicationName, const HostRecord& host,
                           const std::string& localAppDataFolder)
{
    {
        std::lock_guard<std::mutex> lock(gHostMutex);
        if (gHost)
            return;
        gHost = std::make_unique<HostRecord>(host);
    }
    setSendStartEventOnInit(false);
    setSendEndEventOnShutdown(false);
    const std::filesystem::path folder = std::filesystem::path(localAppDataFolder) / "UsageData";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    setStatisticsOfflineCache(QV::GP::toWideString((folder / "offlineCache").string()), kOfflineCacheLimit);
    startStatisticsClient(applicationName, qv::commons::VersionNumber(5, 6, 6, 0), 0, true);
    const HostRecord record = host;
    registerStatisticsPropertyProvider(names::plugInType,
                                       [record](void*) { return Value(plugInTypeName(record.plugInType)); });
    registerStatisticsPropertyProvider(names::hostName, [record](void*) { return Value(record.hostName); });
    registerStatisticsPropertyProvider(names::hostVersion, [record](void*) { return Value(record.hostVersion); });
    trackStatisticsEvent(makeApplicationStartEvent(), nullptr);
}

void stopEngineStatistics()
{
    flushStatistics(makeApplicationEndEvent(), nullptr, kEndEventWaitMs);
    shutdownStatistics();
}

bool getUsageDataTransferAllowed()
{
    return isStatisticsTransferAllowed();
}

void setUsageDataTransferAllowed(bool allowed)
{
    setStatisticsTransferAllowed(allowed);
}

} // namespace qv::tovk

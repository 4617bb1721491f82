#include "services/statistics/application_statistics.h"

#include "services/statistics/statistics.h"
#include "services/statistics/statistics_names.h"
#include "varave/gp/text_encoding.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

namespace qv::tovk {

namespace {

std::mutex gHostMutex;
std::unique_ptr<HostRecord> gHost;

class ClientFunctions : public StatisticsClientCalls {
public:
    void setSendStartEventOnInit(bool send) override { qv::tovk::setSendStartEventOnInit(send); }
    void setSendEndEventOnShutdown(bool send) override { qv::tovk::setSendEndEventOnShutdown(send); }
    void setOfflineCache(const std::u16string& path, uint64_t limit) override
    {
        setStatisticsOfflineCache(path, limit);
    }
    void start(const std::string& applicationName, const qv::commons::VersionNumber& version, int32_t flavour,
               bool withSystemInformation) override
    {
        startStatisticsClient(applicationName, version, flavour, withSystemInformation);
    }
    void registerProvider(const std::string& name, PropertyProvider provider) override
    {
        registerStatisticsPropertyProvider(name, std::move(provider));
    }
    void track(const Event& event) override { trackStatisticsEvent(event, nullptr); }
    bool flush(const Event& event, uint32_t timeoutMs) override { return flushStatistics(event, nullptr, timeoutMs); }
    void shutdown() override { shutdownStatistics(); }
    bool transferAllowed() override { return isStatisticsTransferAllowed(); }
    void setTransferAllowed(bool allowed) override { setStatisticsTransferAllowed(allowed); }
};

std::atomic<StatisticsClientCalls*> gCalls{nullptr};

StatisticsClientCalls& client()
{
    static ClientFunctions functions;
    StatisticsClientCalls* calls = gCalls.load();
    return calls ? *calls : functions;
}

} // namespace

void setStatisticsClientCalls(StatisticsClientCalls* calls) { gCalls.store(calls); }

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
    StatisticsClientCalls& calls = client();
    calls.setSendStartEventOnInit(false);
    calls.setSendEndEventOnShutdown(false);
    setupEngineStatisticsOfflineCache(localAppDataFolder);
    calls.start(applicationName, qv::commons::VersionNumber(5, 6, 6, 0), 0, true);
    const HostRecord record = host;
    calls.registerProvider(names::plugInType, [record](void*) { return Value(plugInTypeName(record.plugInType)); });
    calls.registerProvider(names::hostName, [record](void*) { return Value(record.hostName); });
    calls.registerProvider(names::hostVersion, [record](void*) { return Value(record.hostVersion); });
    calls.track(makeApplicationStartEvent());
}

void setupEngineStatisticsOfflineCache(const std::string& localAppDataFolder)
{
    const std::filesystem::path folder = std::filesystem::path(localAppDataFolder) / "UsageData";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    client().setOfflineCache(QV::GP::toWideString((folder / "offlineCache").string()), kOfflineCacheLimit);
}

void stopEngineStatistics()
{
    client().flush(makeApplicationEndEvent(), kEndEventWaitMs);
    client().shutdown();
}

bool getUsageDataTransferAllowed()
{
    return client().transferAllowed();
}

void setUsageDataTransferAllowed(bool allowed)
{
    client().setTransferAllowed(allowed);
}

} // namespace qv::tovk

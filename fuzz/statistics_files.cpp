// The usage-statistics client's files (the first input byte picks one): the
// configuration text the configuration server serves, read as the client
// reads it (`parseStatisticsConfig`, then the URL check), and the offline
// cache file: `EventStore::loadOfflineCache` of the input as the cache, the
// loaded events written back trimmed to a small limit and loaded again.

#include "fuzz_support.h"

#include "services/statistics/event_store.h"
#include "services/statistics/statistics_configuration.h"
#include "varave/gp/text_encoding.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t kind = data[0];
    ++data;
    --size;
    if ((kind & 1) == 0) {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        qv::tovk::Configuration configuration;
        qv::tovk::parseStatisticsConfig(in, configuration);
        qv::tovk::isAcceptedServiceUrl(configuration.serviceUrl);
        return 0;
    }
    const std::string path = fuzz::writeScratchFile("offlineCache", data, size);
    qv::tovk::EventStore store;
    store.setOfflineCache(QV::GP::toWideString(path), 1 + (kind >> 1) % 8, "Session ID");
    store.loadOfflineCache();
    store.writeOfflineCache();
    store.loadOfflineCache();
    store.takeKeptEvents();
    return 0;
}

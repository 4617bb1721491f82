#include "services/statistics/statistics_settings.h"

#include "varave/gp/digest.h"
#include "varave/gp/registry_key.h"
#include "varave/gp/uuid.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>

#ifndef ZANTREL_STATISTICS_CONFIG_SERVER
#define ZANTREL_STATISTICS_CONFIG_SERVER ""
#endif
#ifndef ZANTREL_STATISTICS_TOKEN
#define ZANTREL_STATISTICS_TOKEN "5f0c2a9e7b14d3866e21a0fb9c4d7e53"
#endif
#ifndef ZANTREL_STATISTICS_SECOND_TOKEN
#define ZANTREL_STATISTICS_SECOND_TOKEN "a83d61f0c2e94b7d15f8069e3c2ab4d7"
#endif

namespace qv::tovk {

namespace {

struct SettingsRecord {
    std::mutex mutex; // guards subKey, which the sender reads at every turn
    std::string subKey = kSharedSubKey;
    std::atomic<int32_t> transferState{kTransferNotRead};
};

SettingsRecord& settings()
{
    static SettingsRecord record;
    return record;
}

bool readInt(const std::string& subKey, const char* name, int32_t& out)
{
    QV::GP::RegistryKey key;
    return openVendorRegistryKey(key, subKey, false) && key.getInt(name, out);
}

bool readText(const std::string& subKey, const char* name, std::string& out)
{
    QV::GP::RegistryKey key;
    return openVendorRegistryKey(key, subKey, false) && key.getString(name, out);
}

bool writeInt(const std::string& subKey, const char* name, int32_t value)
{
    QV::GP::RegistryKey key;
    return openVendorRegistryKey(key, subKey, true) && key.setInt(name, value);
}

std::string randomUuidText()
{
    return QV::GP::uuidToString(QV::GP::generateUUID());
}

std::string buildSetting(const char* environment, const char* valueName, const char* fallback)
{
    if (const char* set = std::getenv(environment); set != nullptr && *set != '\0')
        return set;
    std::string stored;
    if (readText(kSharedSubKey, valueName, stored) && !stored.empty())
        return stored;
    return fallback;
}

} // namespace

bool openVendorRegistryKey(QV::GP::RegistryKey& key, const std::string& subKey, bool forWriting)
{
    using K = QV::GP::RegistryKey;
    const uint32_t mode = forWriting ? (K::rootUser | K::modeCreate | K::modeReadWrite | K::modeRead)
                                     : (K::rootUser | K::modeRead);
    return key.open("Software\\Quorvane\\" + subKey, mode);
}

std::string statisticsSubKey()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().subKey;
}

void setStatisticsSettings(const std::string& applicationName)
{
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        settings().subKey = applicationName;
    }
    settings().transferState.store(kTransferNotRead);
}

void resetStatisticsSettings()
{
    setStatisticsSettings(kSharedSubKey);
}

int32_t readTransferState()
{
    int32_t state = settings().transferState.load();
    if (state != kTransferNotRead)
        return state;
    settings().transferState.store(kTransferNoChoice);
    int32_t stored = 0;
    if (readInt(statisticsSubKey(), kAllowTransferValue, stored) || readInt(kSharedSubKey, kAllowTransferValue, stored))
        settings().transferState.store(stored != 0 ? kTransferOn : kTransferOff);
    return settings().transferState.load();
}

void storeTransferState(int32_t state)
{
    if (settings().transferState.load() == state)
        return;
    settings().transferState.store(state);
    writeInt(statisticsSubKey(), kAllowTransferValue, state == kTransferOn ? 1 : 0);
}

std::string getOrCreateStoredId(const char* valueName)
{
    const std::string subKey = statisticsSubKey();
    std::string id;
    if (readText(subKey, valueName, id) && !id.empty())
        return id;
    id = randomUuidText();
    QV::GP::RegistryKey key;
    if (!openVendorRegistryKey(key, subKey, true) || !key.setString(valueName, id))
        return {};
    return id;
}

std::string machineId()
{
    return getOrCreateStoredId(kMachineIdValue);
}

std::string storedDistinctId()
{
    return getOrCreateStoredId(kDistinctIdValue);
}

std::pair<std::string, std::string> deriveDistinctId()
{
    std::string name;
    std::string source = "user";
    readText(kInstallerToolSubKey, "LastLoggedInUsername", name);
    if (name.empty())
        readText(kAccountToolSubKey, "Username", name);
    if (name.empty()) {
        source = "machine";
        name = storedDistinctId();
    }
    if (name.empty()) {
        source = "random";
        name = randomUuidText();
    }
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {source, "UID" + QV::GP::digestHexOfString(kDistinctIdSalt + name, QV::GP::kDigestSHA256)};
}

std::string makeAliasId()
{
    return "ALIAS" + randomUuidText();
}

SessionMarker::SessionMarker(const std::string& applicationName) : subKey_(applicationName)
{
    int32_t running = 0;
    if (readInt(subKey_, kSessionValue, running) && running != 0)
        previousSessionAborted_ = true;
    else
        writeInt(subKey_, kSessionValue, 1);
}

SessionMarker::~SessionMarker()
{
    writeInt(subKey_, kSessionValue, 0);
}

std::string configurationServer()
{
    return buildSetting("ZANTREL_STATISTICS_CONFIG_SERVER", "tovk-configuration-server",
                        ZANTREL_STATISTICS_CONFIG_SERVER);
}

std::string defaultProjectToken()
{
    return buildSetting("ZANTREL_STATISTICS_TOKEN", "tovk-project-token", ZANTREL_STATISTICS_TOKEN);
}

std::string secondProjectToken()
{
    return buildSetting("ZANTREL_STATISTICS_SECOND_TOKEN", "tovk-second-project-token",
                        ZANTREL_STATISTICS_SECOND_TOKEN);
}

} // namespace qv::tovk

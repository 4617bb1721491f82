#include "ui/browser/browser_search_settings.h"

#include "app/shell_helpers.h"

#include "varave/gp/base64.h"
#include "varave/gp/library.h"
#include "varave/gp/registry_key.h"

namespace BRWS {

namespace {

constexpr uint32_t kSearchSettingsRead = 0x9;
constexpr uint32_t kSearchSettingsWrite = 0xF;

bool openSearchSettingsKey(QV::GP::RegistryKey& key, uint32_t mode)
{
    const char* application = QV::GP::applicationName();
    return openMakerRegistryKey(key, application ? application : "", mode);
}

} // namespace

bool loadSearchSettings(SearchLayouts& layouts)
{
    QV::GP::RegistryKey key;
    if (!openSearchSettingsKey(key, kSearchSettingsRead))
        return loadSearchLayouts(nullptr, nullptr, layouts);
    int32_t size = 0;
    std::string data;
    const bool haveSize = key.getInt(searchSettingsSizeName(), size);
    const bool haveData = key.getString(searchSettingsDataName(), data);
    return loadSearchLayouts(haveSize ? &size : nullptr, haveData ? &data : nullptr, layouts);
}

bool saveSearchSettings(const SearchLayouts& layouts)
{
    const std::vector<uint8_t> blob = writeSearchLayouts(layouts);
    QV::GP::RegistryKey key;
    if (!openSearchSettingsKey(key, kSearchSettingsWrite))
        return false;
    std::string text = QV::GP::base64Encode(blob);
    std::erase(text, '\n');
    return key.setInt(searchSettingsSizeName(), int32_t(blob.size()))
        && key.setString(searchSettingsDataName(), text);
}

} // namespace BRWS

/*
 * Keeps the browser's search layouts in the user's preferences as two values, a byte count and a
 * Base64 text, under one key that loading and saving open through the same helper. Loading passes
 * whatever it found to loadSearchLayouts, with null for a value that is absent.
 */
#include "ui/browser/browser_search_settings.h"

#include "app/shell_helpers.h"

#include "varave/gp/base64.h"
#include "varave/gp/library.h"
#include "varave/gp/registry_key.h"

namespace BRWS {

namespace {

// Read access, and full access that creates the key when missing.
constexpr uint32_t kSettingsRead = 0x9;
constexpr uint32_t kSettingsWrite = 0xF;

} // namespace

bool openBrowserSettingsKey(QV::GP::RegistryKey& key, bool write)
{
    const char* application = QV::GP::applicationName();
    return openMakerRegistryKey(key, application ? application : "", write ? kSettingsWrite : kSettingsRead);
}

bool loadSearchSettings(SearchLayouts& layouts)
{
    QV::GP::RegistryKey key;
    if (!openBrowserSettingsKey(key, false))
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
    if (!openBrowserSettingsKey(key, true))
        return false;
    std::string text = QV::GP::base64Encode(blob);
    std::erase(text, '\n');
    // The size counts the blob's raw bytes, not the characters of the text: a 30-byte blob stores
    // 30 beside 40 characters. The text is written only once the size has been stored.
    return key.setInt(searchSettingsSizeName(), int32_t(blob.size()))
        && key.setString(searchSettingsDataName(), text);
}

} // namespace BRWS

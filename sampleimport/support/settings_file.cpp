#include "sampleimport/support/settings_file.h"

#include "sampleimport/support/collection.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"

#include <mutex>
#include <vector>

namespace morvex {

namespace {

std::mutex settingsMutex;
bool settingsLoaded = false;
CCollection settings;

bool isComment(const std::u16string& line)
{
    return line.starts_with(u";") || line.starts_with(u"'") || line.starts_with(u"\\") || line.starts_with(u"//");
}

std::u16string unquote(const std::u16string& value)
{
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
        return value.substr(1, value.size() - 2);
    return value;
}

void loadSettings(CCollection& table)
{
    const std::u16string path = AddPathSeparator(GetAppPath()) + u"morvex.ini";
    if (!FileExists(path))
        return;
    std::vector<std::u16string> lines;
    SplitStr(LoadTextFile(path), u"\r\n", lines);
    std::vector<std::u16string> pieces;
    for (const std::u16string& line : lines) {
        if (InStr(line, u"=") == 0 || isComment(line))
            continue;
        SplitStr(line, u"=", pieces);
        table.Add(unquote(pieces[1]), LCaseStr(pieces[0]));
    }
}

} // namespace

std::u16string ReadIniValue(const std::u16string& key)
{
    std::lock_guard lock(settingsMutex);
    if (!settingsLoaded) {
        // Marked first: a file that fails to load is not tried again.
        settingsLoaded = true;
        loadSettings(settings);
    }
    return settings.Lookup(LCaseStr(key));
}

void ResetSettingsForTests()
{
    std::lock_guard lock(settingsMutex);
    settingsLoaded = false;
    settings = CCollection();
}

} // namespace morvex

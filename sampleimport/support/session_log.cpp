#include "sampleimport/support/session_log.h"

#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_system.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/session_clock.h"
#include "sampleimport/support/text_helpers.h"

#include <cstdio>
#include <mutex>

namespace morvex {

namespace {

constexpr uint32_t kKeptSeconds = 604'800; // seven days

std::mutex logMutex;
bool logOpen = false;
std::u16string logPath;

// Deletes the old logs of the folder: only its own files, never anything in
// a sub-folder.
void removeOldLogs(const std::u16string& folder, int32_t now)
{
    std::vector<std::u16string> entries;
    ScanFolder(folder, {}, entries, kScanAllEntries);
    for (const std::u16string& path : entries) {
        const std::u16string extension = GetExtension(path, true);
        if ((extension != u".log" && extension != u".txt") || IsFolder(path))
            continue;
        bool expired = InStr(path, u"morvexlog") > 0;
        if (!expired) {
            const int32_t named = ValInt(StripExtension(GetFileNamePart(path)));
            expired = static_cast<uint32_t>(now) - static_cast<uint32_t>(named) > kKeptSeconds;
        }
        if (expired)
            KillFile(path);
    }
}

void appendLine(const std::u16string& path, const std::u16string& text)
{
    std::string native;
    if (path.empty() || !ToNativePath(path, native))
        return;
    std::string bytes = NarrowText(text);
    bytes += "\r\n";
    if (std::FILE* file = std::fopen(native.c_str(), "abe")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

} // namespace

void OpenSessionLog(const std::u16string& firstLine, const std::u16string& baseFolder)
{
    std::u16string path;
    {
        std::lock_guard lock(logMutex);
        if (!logOpen) {
            const auto now = static_cast<int32_t>(UnixSeconds());
            const std::u16string base = baseFolder.empty() ? GetTargetProgramFolder() : baseFolder;
            const std::u16string folder = AddPathSeparator(base) + u"Morvex Logs";
            const std::u16string file = AddPathSeparator(folder) + IntToStr(now) + u".log";
            CreateFolder(folder, true);
            removeOldLogs(folder, now);
            KillFile(file);
            logPath = file;
            logOpen = true;
        }
        path = logPath;
    }
    appendLine(path, firstLine);
}

void WriteLog(const std::u16string& text) { appendLine(SessionLogPath(), text); }

std::u16string SessionLogPath()
{
    std::lock_guard lock(logMutex);
    return logPath;
}

void ResetSessionLogForTests()
{
    std::lock_guard lock(logMutex);
    logOpen = false;
    logPath.clear();
}

} // namespace morvex

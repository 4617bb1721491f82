/*
 * Keeps the host's description for the process, passes it to the usage statistics and builds the
 * paths of the REX libraries. The host accessors read one shared record, which stays at its
 * defaults until initUsageStatistics has stored the host. The statistics calls hand over to
 * qv::tovk, with the local application data folder as a plain path text. The library paths share
 * one folder lookup, and each is returned as a C string in its own static buffer.
 */
#include "engine/settings/startup_services.h"

#include "engine/paths/path.h"
#include "engine/paths/program_folders.h"

#include "services/statistics/application_statistics.h"
#include "varave/gp/file_name.h"
#include "varave/gp/special_folders.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <mutex>

namespace {

BHostInfo gHostInfo;
std::once_flag gStatisticsStart;

std::string trimmed(const std::string& text)
{
    // The isspace overload that takes a locale accepts a plain char, so bytes above 127 need no
    // cast. " Live " gives begin 1 and end 5, hence "Live"; a text of blanks alone ends with begin
    // equal to end and gives an empty string.
    const std::locale locale;
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(text[begin], locale))
        ++begin;
    while (end > begin && std::isspace(text[end - 1], locale))
        --end;
    return text.substr(begin, end - begin);
}

// The maker's folder of the common program files, found once.
const BPath& rexLibraryFolder()
{
    // A failed lookup is kept too: the empty path then stands until the process ends.
    static const BPath folder = [] {
        QV::GP::FileName name;
        if (!QV::GP::getCommonProgramFilesFolder(name, true))
            return BPath();
        BPath path = BPath::fromFileName(name);
        path.markAsFolder();
        return path;
    }();
    return folder;
}

const char* rexPathInto(char (&buffer)[1024], const char* fileName)
{
    std::string text;
    // A copy, because append changes the path and the cached folder must stay as it is.
    BPath path = rexLibraryFolder();
    if (!path.isEmpty() && path.append(BPath(fileName, false)))
        text = path.toFileName().fullPath();
    // Leaves room for the terminator: at most 1023 bytes are copied, and a missing folder gives
    // "".
    const std::size_t length = std::min(text.size(), sizeof buffer - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return buffer;
}

} // namespace

BHostInfo::BHostInfo(int32_t plugInType, const std::string& hostName, const std::string& hostVersion)
    : plugInType_(plugInType)
{
    // Type 0 leaves name and version empty. A version is kept only with a name that is not blank.
    if (plugInType_ != 0)
        hostName_ = trimmed(hostName);
    if (!hostName_.empty())
        hostVersion_ = trimmed(hostVersion);
}

const BHostInfo& hostInfo() { return gHostInfo; }
std::string hostPlugInTypeName() { return pluginTypeText(gHostInfo.plugInType()); }
std::string hostName() { return gHostInfo.hostName(); }
std::string hostVersion() { return gHostInfo.hostVersion(); }

std::string pluginTypeText(int32_t plugInType) { return qv::tovk::plugInTypeName(plugInType); }

void initUsageStatistics(const std::string& productName, const HostDescription& host)
{
    // Later calls do nothing, even with another host. If the start throws, the flag stays unset
    // and the next call tries again.
    std::call_once(gStatisticsStart, [&] {
        gHostInfo = host;
        const qv::tovk::HostRecord record{gHostInfo.plugInType(), gHostInfo.hostName(), gHostInfo.hostVersion()};
        qv::tovk::startEngineStatistics(productName, record, localAppDataFolder().toFileName().fullPath());
    });
}

void setupStatisticsOfflineCache()
{
    qv::tovk::setupEngineStatisticsOfflineCache(localAppDataFolder().toFileName().fullPath());
}

void finishUsageStatistics() { qv::tovk::stopEngineStatistics(); }

bool statisticsTransferAllowed() { return qv::tovk::getUsageDataTransferAllowed(); }

void allowStatisticsTransfer(bool allowed) { qv::tovk::setUsageDataTransferAllowed(allowed); }

const char* rexLibraryPath()
{
    // Static, so the returned pointer outlives the call; the next call rewrites the same buffer.
    static char buffer[1024];
    return rexPathInto(buffer, "REX Shared Library 64.dll");
}

const char* rexLibraryPathBeta()
{
    static char buffer[1024];
    return rexPathInto(buffer, "REX Shared Library 64 Beta.dll");
}

const char* rexLibraryPathDebug()
{
    static char buffer[1024];
    return rexPathInto(buffer, "REX Shared Library 64 Debug.dll");
}

#pragma once
// What the program's start and exit sequence calls of the engine base: the
// host description and the usage-statistics glue, and the file names of the
// optional REX Shared Library.
//
// The host description is copied once into a process-wide record by the
// first initUsageStatistics; the statistics properties "PlugIn Type",
// "Host name" and "Host version" are read from it.
//
// Threads: the GUI thread (start-up, exit, the options dialog).

#include <cstdint>
#include <string>

// The host the program runs in, as the application hands it to the
// statistics start: plug-in type 0 standalone, 1 AAX, 2 AU, 3 VST.
class BHostInfo {
public:
    BHostInfo() = default;
    // For type 0 both texts stay empty; otherwise the name is kept without
    // leading and trailing white space, and the version likewise when the
    // kept name is not empty (else it stays empty too).
    BHostInfo(int32_t plugInType, const std::string& hostName, const std::string& hostVersion);

    int32_t plugInType() const { return plugInType_; }
    const std::string& hostName() const { return hostName_; }
    const std::string& hostVersion() const { return hostVersion_; }

private:
    int32_t plugInType_ = 0;
    std::string hostName_;
    std::string hostVersion_;
};
// The name the application shell uses for the record.
using HostDescription = BHostInfo;

// The process-wide record (type 0 and empty texts until the statistics
// start copies the application's in) and its three readers.
const BHostInfo& hostInfo();
std::string hostPlugInTypeName();
std::string hostName();
std::string hostVersion();

// "Standalone", "AAX", "AU", "VST" for 0 to 3; the empty text otherwise.
std::string pluginTypeText(int32_t plugInType);

// The statistics start, once per process: later calls return at once,
// whatever description they bring. The application shell passes "Zantrel 5".
void initUsageStatistics(const std::string& productName, const HostDescription& host);
// The offline cache "UsageData/offlineCache" below localAppDataFolder(),
// limit 1500 events (initUsageStatistics calls it).
void setupStatisticsOfflineCache();
// "Application end", delivered within at most 10,000 ms, then the client
// shuts down: the first step of the exit sequence.
void finishUsageStatistics();
// The user's choice whether statistics may be sent (the options dialog).
bool statisticsTransferAllowed();
void allowStatisticsTransfer(bool allowed);

// The REX Shared Library's file in the maker's folder of the common program
// files: the release, "Beta" and "Debug" files. Each answers a buffer of
// 1024 bytes of its own (the text cut to 1023 characters), overwritten by
// the next call of the same variant. The library does not exist on this
// system; the binding tries the files and reports REX files as unsupported.
const char* rexLibraryPath();
const char* rexLibraryPathBeta();
const char* rexLibraryPathDebug();

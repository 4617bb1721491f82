#pragma once
// Where the statistics client keeps its per-user state (registry values
// under "Software\Quorvane\" and a sub-key), the user's transfer choice, the
// anonymous identifiers and the session marker behind "Abnormal
// termination"; and the settings of the build: the configuration server,
// the project tokens, the keys the user name is read from.

#include <cstdint>
#include <string>
#include <utility>

namespace QV::GP {
class RegistryKey;
}

namespace qv::tovk {

// Registry value names.
inline constexpr const char* kAllowTransferValue = "tovk-allow-transfer";
inline constexpr const char* kMachineIdValue = "tovk-machine-id";
inline constexpr const char* kDistinctIdValue = "tovk-distinct-id";
inline constexpr const char* kSessionValue = "tovk-init";
inline constexpr const char* kConfigurationValue = "tovk-configuration";
inline constexpr const char* kSharedSubKey = "Shared";

// Transfer states.
enum : int32_t { kTransferNotRead = 0, kTransferNoChoice = 1, kTransferOff = 2, kTransferOn = 3 };

// The sub-key of the statistics values: "Shared" until the client starts,
// the application's name from then on, "Shared" again after the shutdown.
// Setting or resetting it reads the transfer choice again at its next use.
std::string statisticsSubKey();
void setStatisticsSettings(const std::string& applicationName);
void resetStatisticsSettings();

// The cached choice, read first when not read yet: the value under the
// statistics sub-key, else under "Shared"; 1 when neither has it.
int32_t readTransferState();
// Caches the state and stores 1 for state 3, else 0 (nothing when it equals
// the cached one; a failed write is ignored).
void storeTransferState(int32_t state);

// The text value under the statistics sub-key, created as a random UUID text
// when missing or empty; empty when the new one cannot be stored.
std::string getOrCreateStoredId(const char* valueName);
std::string machineId();
std::string storedDistinctId();
// (source, identifier): the source "user", "machine" or "random", the
// identifier "UID" + the SHA-256 (hex) of the salt and the lower-cased name.
std::pair<std::string, std::string> deriveDistinctId();
// "ALIAS" + a fresh random UUID text.
std::string makeAliasId();

// "tovk-init" under the application's sub-key: 1 while a session runs, 0
// after a clean end. A marker that finds 1 says the previous session was
// aborted.
class SessionMarker {
public:
    explicit SessionMarker(const std::string& applicationName);
    ~SessionMarker();
    SessionMarker(const SessionMarker&) = delete;
    SessionMarker& operator=(const SessionMarker&) = delete;

    bool previousSessionAborted() const { return previousSessionAborted_; }

private:
    std::string subKey_;
    bool previousSessionAborted_ = false;
};

// --- Settings of the build -------------------------------------------------
// Each is read from its environment variable when set, else from the
// registry value of that name under "Software\Quorvane\Shared", else the
// build's default:
//   ZANTREL_STATISTICS_CONFIG_SERVER   "tovk-configuration-server"
//   ZANTREL_STATISTICS_TOKEN           "tovk-project-token"
//   ZANTREL_STATISTICS_SECOND_TOKEN    "tovk-second-project-token"
// The configuration server is a base address (scheme and host). The build
// names none unless its packager gives one (CMake's
// ZANTREL_STATISTICS_DEFAULT_CONFIG_SERVER): without a server the client
// fetches and sends nothing, and its events wait in the offline cache.
std::string configurationServer();
std::string defaultProjectToken();
std::string secondProjectToken();
// Sub-keys under the maker's key of the two tools the user name is read
// from ("LastLoggedInUsername", then "Username").
inline constexpr const char* kInstallerToolSubKey = "Installer";
inline constexpr const char* kAccountToolSubKey = "Account Manager";
// Prepended as text to the user name before hashing; the same in every
// build, so that one user keeps one identifier.
inline constexpr const char* kDistinctIdSalt = "tQ7mV2xK9pL4sN8cR1wZ6g==";

// Opens "Software\Quorvane\" + the sub-key of the current user for
// reading, or for writing with the key created when missing.
bool openVendorRegistryKey(QV::GP::RegistryKey& key, const std::string& subKey, bool forWriting);

} // namespace qv::tovk

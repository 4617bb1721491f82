#pragma once
// The statistics service's configuration: fetched at every start from the
// configuration server as "/tracking.cfg", kept in the registry
// ("tovk-configuration": the version, one space, the service URL) when it is
// at least as new as the stored one, and read from there by the sender at
// every turn of its loop.

#include <cstdint>
#include <istream>
#include <string>

namespace qv::tovk {

inline constexpr const char* kConfigurationPath = "/tracking.cfg";

struct Configuration {
    // "nothing" is no usable URL: every post fails until a configuration is
    // stored.
    std::string serviceUrl = "nothing";
    std::string projectToken;
    int32_t version = 0;
};

// The defaults with the default project token.
Configuration defaultConfiguration();

// Reads "TrackingServiceURL" and "Version" from the configuration-file text
// ("name=value" lines, "#" comments). Any error (an unknown or repeated
// name, a line without "=", a version that is no unsigned 32-bit number, a
// URL that is not an absolute http or https URL) rejects the whole file:
// false, and the record is left as it was.
bool parseStatisticsConfig(std::istream& in, Configuration& configuration);
// True for an absolute http or https URL with a host, written as one word.
bool isAcceptedServiceUrl(const std::string& url);

// Reads the stored configuration into a record holding the defaults; false
// (record untouched) when none is stored.
bool readStoredConfiguration(Configuration& configuration);
// Stores the record when none is stored or its version is at least the
// stored one.
void storeConfigurationIfNewer(const Configuration& configuration);
// What the sender uses: the defaults, the stored configuration, and the
// second project token once it was chosen.
Configuration effectiveConfiguration();
// The second project token serves the flavours "Beta" and "Test".
void chooseSecondProjectToken(bool chosen);

} // namespace qv::tovk

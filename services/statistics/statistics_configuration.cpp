#include "services/statistics/statistics_configuration.h"

#include "services/statistics/statistics_settings.h"
#include "varave/gp/registry_key.h"

#include <boost/program_options.hpp>

#include <atomic>
#include <limits>
#include <sstream>

namespace qv::tovk {

namespace {

std::atomic<bool> gSecondTokenChosen{false};

bool parseUnsigned32(const std::string& text, uint32_t& out)
{
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<uint32_t>::max())
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

} // namespace

Configuration defaultConfiguration()
{
    Configuration configuration;
    configuration.projectToken = defaultProjectToken();
    return configuration;
}

bool isAcceptedServiceUrl(const std::string& url)
{
    // scheme "://" host [rest], no blanks or control characters: the stored
    // form ends the URL at the first blank.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    std::string_view rest;
    if (url.rfind("http://", 0) == 0)
        rest = std::string_view(url).substr(7);
    else if (url.rfind("https://", 0) == 0)
        rest = std::string_view(url).substr(8);
    else
        return false;
    const size_t hostEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, hostEnd);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    const std::string_view host = authority.substr(0, authority.find(':'));
    return !host.empty();
}

bool parseStatisticsConfig(std::istream& in, Configuration& configuration)
{
    namespace po = boost::program_options;
    po::options_description options;
    options.add_options()("TrackingServiceURL", po::value<std::string>())("Version", po::value<std::string>());
    po::variables_map values;
    try {
        po::store(po::parse_config_file(in, options, false), values);
    } catch (const std::exception&) {
        return false;
    }
    uint32_t version = 0;
    if (values.count("Version") != 0 && !parseUnsigned32(values["Version"].as<std::string>(), version))
        return false;
    if (values.count("TrackingServiceURL") != 0 &&
        !isAcceptedServiceUrl(values["TrackingServiceURL"].as<std::string>()))
        return false;
    if (values.count("TrackingServiceURL") != 0)
        configuration.serviceUrl = values["TrackingServiceURL"].as<std::string>();
    if (values.count("Version") != 0)
        configuration.version = static_cast<int32_t>(version);
    return true;
}

bool readStoredConfiguration(Configuration& configuration)
{
    QV::GP::RegistryKey key;
    std::string stored;
    if (!openVendorRegistryKey(key, statisticsSubKey(), false) || !key.getString(kConfigurationValue, stored))
        return false;
    std::istringstream in(stored);
    int32_t version = 0;
    in >> version;
    configuration.version = version;
    std::string url;
    if (in >> url)
        configuration.serviceUrl = url;
    configuration.projectToken = defaultProjectToken();
    return true;
}

void storeConfigurationIfNewer(const Configuration& configuration)
{
    Configuration stored = defaultConfiguration();
    if (readStoredConfiguration(stored) && configuration.version < stored.version)
        return;
    QV::GP::RegistryKey key;
    if (openVendorRegistryKey(key, statisticsSubKey(), true))
        key.setString(kConfigurationValue, std::to_string(configuration.version) + " " + configuration.serviceUrl);
}

Configuration effectiveConfiguration()
{
    Configuration configuration = defaultConfiguration();
    readStoredConfiguration(configuration);
    if (gSecondTokenChosen.load())
        configuration.projectToken = secondProjectToken();
    return configuration;
}

void chooseSecondProjectToken(bool chosen)
{
    gSecondTokenChosen.store(chosen);
}

} // namespace qv::tovk

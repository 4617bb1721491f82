#include "services/engine/network_settings.h"

namespace QV::Pelvar {

NetworkSettings& NetworkSettings::instance()
{
    static NetworkSettings settings;
    return settings;
}

void NetworkSettings::setProxy(const std::string& host, std::int32_t port)
{
    std::lock_guard lock(mutex_);
    proxyHost_ = host;
    proxyPort_ = port;
}

void NetworkSettings::getProxy(std::string& host, std::int32_t& port) const
{
    std::lock_guard lock(mutex_);
    host = proxyHost_;
    port = proxyPort_;
}

void NetworkSettings::setDownloadFolder(const std::string& folder)
{
    std::lock_guard lock(mutex_);
    downloadFolder_ = folder;
}

std::string NetworkSettings::downloadFolder() const
{
    std::lock_guard lock(mutex_);
    return downloadFolder_;
}

void NetworkSettings::setClientIdentification(const std::string& text)
{
    std::lock_guard lock(mutex_);
    clientIdentification_ = text;
}

std::string NetworkSettings::clientIdentification() const
{
    std::lock_guard lock(mutex_);
    return clientIdentification_;
}

} // namespace QV::Pelvar

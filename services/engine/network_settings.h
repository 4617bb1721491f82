#pragma once
// The service's process-wide network settings: the proxy, the download
// folder and the identification text its HTTP clients send. The engine
// fills them from the registry at start-up; the HTTP clients read them.
// Thread-safe.

#include <cstdint>
#include <mutex>
#include <string>

namespace QV::Pelvar {

class NetworkSettings {
public:
    static NetworkSettings& instance();

    void setProxy(const std::string& host, std::int32_t port);
    void getProxy(std::string& host, std::int32_t& port) const;
    void setDownloadFolder(const std::string& folder);
    std::string downloadFolder() const;
    void setClientIdentification(const std::string& text);
    std::string clientIdentification() const;

private:
    mutable std::mutex mutex_;
    std::string proxyHost_;
    std::int32_t proxyPort_ = 0;
    std::string downloadFolder_;
    std::string clientIdentification_;
};

} // namespace QV::Pelvar

#pragma once
// One HTTP/1.1 request at a time over an owned Socket2, directly or through
// the connection service's HTTP proxy (plain requests in absolute form,
// HTTPS through a CONNECT tunnel that then turns to TLS with the origin's
// host name). The client builds the request text, reads the status and the
// header block, follows redirects (at most kMaxRedirects), and hands the
// body, framed by Content-Length, chunked coding or the connection's end,
// to the owner's data sink. Everything else reaches the owner as messages:
// state changes, sent (1), completed (2), aborted (6) and errors (7, with
// the error stack: for an HTTP failure the status and "HTTP Error <status>"
// first, then the client's code).
//
// A new request needs state 1: after a completed or failed one, reset().
// Each request opens a new connection.
//
// Credentials from the URL are sent as Basic authorization and never
// written to the log.

#include "services/net/connection_base.h"
#include "services/net/http_response.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV::Pelvar {

class Socket2;

class HTTPClient2 : public ConnectionBase, public ConnectionClientBase {
public:
    enum Method : std::int32_t { kNone = 0, kGet = 1, kPost = 2, kHead = 3, kPut = 4, kDelete = 5 };

    static constexpr std::int32_t kStateAccepted = 3;
    static constexpr std::int32_t kStateConnecting = 4;
    static constexpr std::int32_t kStateConnected = 5;
    static constexpr std::int32_t kStateDone = 7;
    static constexpr std::int32_t kStateSending = 8;
    static constexpr std::int32_t kStateReceiving = 9;
    static constexpr std::int32_t kStateTunnel = 10;
    static constexpr std::int32_t kStateRedirecting = 11;
    static constexpr std::int32_t kStateAborting = 13;
    static constexpr int kMaxRedirects = 10;
    static constexpr std::size_t kBufferStep = 4096;

    using DataSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    using HeaderHandler = std::function<bool(const std::string& value)>;

    HTTPClient2();
    ~HTTPClient2() override;

    // 112 in the error state, 111 unless idle; else the request's start.
    eError getFile(const std::string& url, std::uint64_t offset, std::uint64_t length);
    eError perform();
    void reset();
    eError abort(bool wait);

    bool setUrl(const std::string& url);
    bool setMethod(std::int32_t method);
    void setBasicAuth(const std::string& user, const std::string& password);
    void setBearerToken(const std::string& token);
    bool setBody(const std::string& body);
    void setRange(std::uint64_t offset, std::uint64_t length);
    // The request settings by name: "host" (a URL), "user-agent",
    // "content-type"; false for another name or a refused value.
    bool setRequestValue(const std::string& name, const std::string& value);
    void setHeader(const std::string& name, const std::string& value);
    // Called with the value of each response header of that lower-case name.
    void addResponseHeaderHandler(const std::string& name, HeaderHandler handler);

    DataSink dataSink;

    const std::string& host() const { return host_; }
    const std::string& path() const { return path_; }
    std::uint32_t port() const { return port_; }
    bool tls() const { return tls_; }
    std::uint32_t status() const { return reader_.status(); }
    const std::string& requestText() const { return requestText_; }

    // The name of a method code ("" for none).
    static const std::string& methodName(std::int32_t method);

private:
    eError startRequest();
    eError buildRequest();
    bool connectPhase() const;
    bool setHost(const std::string& host);
    bool setPath(const std::string& path);
    void clearRequest();
    void clearResponse();
    void onSocketMessage(eMessage message, std::uint32_t value, const Payload& payload);
    void sendRequest();
    void receiveMore();
    void onReceived(std::size_t count);
    void handleStatus();
    void followRedirect();
    void onTunnelEstablished();
    void receiveData(const std::uint8_t* data, std::size_t size);
    void complete();
    void failHttp(eError code, const std::string& detail);
    eError abortImpl(bool wait);
    void abortSocket();
    void onAbort();
    // The step preamble on the strand; false when the step must stop.
    bool stepProceeds();

    std::int32_t method_ = kNone;
    bool tls_ = false;
    bool followRedirects_ = true;
    std::string host_;
    std::string path_;
    std::uint32_t port_ = 0;
    std::string user_;
    std::string password_;
    std::string bearerToken_;
    std::int32_t authKind_ = 0;
    std::string userAgent_;
    std::string contentType_;
    std::string body_;
    std::map<std::string, std::string> extraHeaders_;
    std::string requestText_;
    std::map<std::string, HeaderHandler> extraResponseHandlers_;

    std::shared_ptr<Socket2> socket_;

    std::vector<std::uint8_t> buffer_;
    std::size_t inBuffer_ = 0;
    HttpResponseReader reader_;
    std::uint64_t rangeLength_ = 0;
    bool hasRange_ = false;
    bool tunnel_ = false;
    int redirects_ = 0;
};

} // namespace QV::Pelvar

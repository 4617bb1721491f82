#pragma once
// The service library's older, blocking HTTP/1.x client. The caller hands
// it a whole request text (setRequest) or sets the fields one by one, then
// start() runs the exchange on a worker thread of the client's own over the
// blocking Socket: CONNECT tunnels through an HTTP proxy for HTTPS,
// redirects (the request goes out at most five times in all), retries of a
// refused connection. Progress goes to stateCallback (0 state changed, 1
// finished, 2 finished after an abort, 3 error), body bytes to
// dataCallback, headers without a handler of their own to headerCallback.
//
// States: 0 idle, 1 connecting, 3 tunnel established, 4 sending, 5 waiting,
// 6 receiving, 7 redirect pending, 8 complete, 9 error (only reset() or
// abort() leave it), 10 aborted.
//
// Callbacks run on the worker thread and must not call abort(), reset()
// or the destructor.

#include "services/net/blocking_socket.h"
#include "services/support/service_log.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QV::Pelvar {

class HTTPClient : public SupportsLogging {
public:
    enum eMessage : std::int32_t { kStateChanged = 0, kFinished = 1, kFinishedAfterAbort = 2, kError = 3 };
    enum State : std::int32_t {
        kIdle = 0,
        kConnecting = 1,
        kTunnel = 3,
        kSending = 4,
        kWaiting = 5,
        kReceiving = 6,
        kRedirect = 7,
        kComplete = 8,
        kFailed = 9,
        kAborted = 10,
    };
    // The longest response head taken in.
    static constexpr std::size_t kMaxHead = 64 * 1024;
    static constexpr const char* kDefaultUserAgent = "QV HTTP-Client v2.0";

    HTTPClient();
    ~HTTPClient() override;

    void setRequest(const std::string& text);
    bool setProxy(const std::string& text);
    bool setHost(const std::string& text);
    int start();
    int abort();
    int reset();

    // The socket's data callback: one batch of received bytes.
    void onData(const std::uint8_t* bytes, std::uint64_t length);

    static std::string methodName(std::int32_t method);
    static std::int32_t methodId(const std::string& name);

    std::int32_t state() const { return state_.load(); }
    std::int32_t error() const { return error_.load(); }
    std::int32_t status = 0;
    std::string targetHost;
    std::int32_t targetPort = 0;
    std::string proxyHost;
    std::int32_t proxyPort = 0;
    std::int32_t scheme = 0;
    std::int32_t httpVersion = 0;
    std::int32_t method = 0;
    std::string path;
    std::string userAgent = kDefaultUserAgent;
    std::string user;
    std::string password;
    std::string proxyUser;
    std::string proxyPassword;
    std::string contentType;
    std::string body;
    std::vector<std::string> extraHeaders;
    std::string requestText;
    std::string headerBuffer;
    std::string location;
    std::string statusLine;
    std::string responseContentType;
    std::string contentMd5;
    std::uint64_t expectedLength = 0;
    std::uint64_t announcedLength = 0;
    std::int32_t transferCoding = 1;
    std::uint64_t chunkRemaining = 0;
    std::int32_t crlfPending = 0;
    bool readUntilClose = false;
    bool headersComplete = false;
    bool tunnelEstablished = false;
    std::uint64_t receivedLength = 0;

    std::function<void(eMessage)> stateCallback;
    std::function<bool(const std::uint8_t* bytes, std::uint64_t length)> dataCallback;
    std::function<void(const std::string& name, const std::string& value)> headerCallback;

    // The pause between attempts at a refused connection.
    std::chrono::milliseconds retryPause {1500};

    bool buildRequest(std::string& out);

private:
    bool parseUrl(const std::string& text, std::string& host, std::int32_t& port, bool takePath);
    bool isConnectPhase() const;
    std::string hostPort() const;
    void resetResponse();
    void performRequestImpl();
    bool setState(std::int32_t state);
    int setError(int code);
    int setSocketError(int socketCode);
    std::size_t parseHeaders(const std::uint8_t* bytes, std::size_t length);
    bool processHeaderBlock();
    int parseStatusLine(const std::string& line);
    void handleHeaderLine(const std::string& line);
    // Decodes chunked bytes; pieces of chunk data go to `piece`. False on a
    // malformed size line.
    bool decodeChunks(const std::uint8_t* bytes, std::size_t length, bool& lastChunk,
                      const std::function<bool(const std::uint8_t*, std::size_t)>& piece);
    void handleRedirect();
    void onTunnelEstablished();

    std::atomic<std::int32_t> state_ {kIdle};
    std::atomic<std::int32_t> error_ {0};
    std::recursive_mutex stateMutex_;
    Socket socket_;
    std::thread worker_;
    std::map<std::string, std::function<void(const std::string&)>> headerHandlers_;
    // Chunk-size line state: digits read so far and whether the line's
    // digits are over (extension or line end follows).
    int chunkDigits_ = 0;
    std::uint64_t chunkSize_ = 0;
    int chunkLineState_ = 0;
    bool badLength_ = false;
};

} // namespace QV::Pelvar

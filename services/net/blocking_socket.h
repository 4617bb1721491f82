#pragma once
// The blocking TCP/TLS socket of the older HTTP client. Each operation runs
// the socket's own I/O context on the calling thread until it is over and
// returns the socket's error code (0 on success); abort() may come from
// another thread and wakes the blocked call.
//
// States: 1 idle, 5 connected and idle, 6 sending, 7 receiving, 8 closed or
// failed, 9 aborting. Results: 100 the host does not resolve, 101 connecting
// or the handshake failed (a time-out included), 102 every address refused,
// 103 the connection ended or another read failure, 104 a write failed or
// TLS was asked for without a connection, 106 sending on a closed socket,
// 107 the wrong state.
//
// Every wait has a time-out (the connection service's settings), so a
// stalled peer never blocks the caller for good. TLS verifies the chain and
// the host name, as the newer socket does.

#include "services/support/service_log.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV::Pelvar {

class Socket : public SupportsLogging {
public:
    static constexpr std::int32_t kStateIdle = 1;
    static constexpr std::int32_t kStateConnected = 5;
    static constexpr std::int32_t kStateSending = 6;
    static constexpr std::int32_t kStateReceiving = 7;
    static constexpr std::int32_t kStateClosed = 8;
    static constexpr std::int32_t kStateAborting = 9;
    static constexpr std::size_t kReceiveBuffer = 8192;

    using DataCallback = std::function<void(const std::uint8_t* bytes, std::uint64_t count)>;

    Socket();
    ~Socket() override;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int connect(const std::string& host, const std::string& port);
    int sendData(const std::uint8_t* begin, const std::uint8_t* end);
    // One read; its bytes go to the data callback.
    int waitForData();
    int abort();
    int reset();
    // On over an open connection: the next send or receive first shakes
    // hands (the proxy tunnel), verifying `serverName` (empty: the host
    // connected to); on without a connection: state 8, 104.
    int setUseViz(bool on, const std::string& serverName = {});

    DataCallback dataCallback;

    std::uint32_t id() const { return id_; }
    std::int32_t state() const { return state_.load(); }
    int error() const { return error_; }

private:
    struct Impl;
    int guardTransfer() const;
    int handshake();
    void closeConnection();

    std::uint32_t id_;
    std::atomic<std::int32_t> state_ {kStateIdle};
    // Read by an abort on another thread while the call's thread sets it.
    std::atomic<int> error_ {0};
    std::atomic<bool> useViz_ {false};
    std::atomic<bool> busy_ {false};
    bool handshakeDue_ = false;
    bool tlsActive_ = false;
    std::string host_;
    std::unique_ptr<Impl> impl_;
    std::mutex abortMutex_;
    std::vector<std::uint8_t> buffer_;
};

} // namespace QV::Pelvar

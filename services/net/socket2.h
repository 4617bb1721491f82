#pragma once
// The service library's asynchronous TCP client connection with optional
// TLS, owned by one HTTP client.
//
// Every call returns at once except a waiting abort() and reset(); the work
// runs as a chain of steps on the connection's strand, and the owner learns
// the outcome only through messages: state changes (4 resolving, 5
// connecting, 6 handshaking, 7 connected, 8 sending, 9 receiving, 14 error),
// sent (1), completed (2, with the bytes received), aborted (6) and errors
// (7). The owner starts its next step when a state change reports 7.
//
// TLS verifies the peer's chain against the system's trust store (plus the
// connection service's extra anchor file) and the host name, which also goes
// out as the server name; verification is never switched off.
//
// Connecting, the handshake and each read or write have a time-out (the
// connection service's settings); an expired one is error 104 with a text
// ending in "timed out".
//
// The socket neither owns the caller's send data nor its receive buffer:
// both stay valid until the sent or completed message, or until the
// operation ends by error or abort.

#include "services/net/connection_base.h"
#include "services/net/network.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::Pelvar {

class Socket2 : public ConnectionBase, private DeadlineWatched {
public:
    static constexpr std::int32_t kStateResolving = 4;
    static constexpr std::int32_t kStateConnecting = 5;
    static constexpr std::int32_t kStateHandshaking = 6;
    static constexpr std::int32_t kStateConnected = 7;
    static constexpr std::int32_t kStateSending = 8;
    static constexpr std::int32_t kStateReceiving = 9;
    static constexpr std::int32_t kStateAborting = 13;
    // The largest piece one write hands the network.
    static constexpr std::size_t kSendPiece = 2048;

    Socket2();
    ~Socket2() override;

    // 1 without an I/O context, 111 unless idle, 0 when started.
    eError connect(const std::string& host, const std::string& port, bool tls);
    // 111 while operations are pending; switching on over a busy (tunnelled)
    // connection starts the handshake with `serverName`.
    eError setTls(bool on, const std::string& serverName);
    // 113 null or empty, 110 idle or failed, 111 in the wrong state.
    eError send(const std::uint8_t* data, std::size_t size);
    // Reads until min(capacity, wanted) bytes arrived; wanted 0 completes
    // after the first read.
    eError receive(std::uint8_t* buffer, std::size_t capacity, std::size_t wanted);
    // 112 when there is nothing to abort. With `wait` the abort is silent
    // and the call returns once it is over.
    eError abort(bool wait);
    // Back to idle from any state, without a message.
    void reset();

    bool tls() const { return tls_; }

private:
    struct Impl;

    eError abortImpl(bool wait);
    void resetImpl();
    void abortSocket();
    void onAbort();
    // Queues onAbort for the abort under way; it does nothing once that
    // abort is over.
    void queueAbortEnd();
    // Step preamble: uncounts the step; false when the step must stop (an
    // abort is under way, or the operation was cancelled).
    bool stepProceeds(bool cancelled);
    void onResolve(int error, const std::string& message);
    void startConnect();
    void onConnect(int error, const std::string& message);
    void prepareTls();
    void startHandshake();
    void onHandshake(int error, const std::string& message);
    void startSend();
    void onSend(int error, const std::string& message, std::size_t written);
    void startReceive();
    void onReceive(int error, bool endOfStream, const std::string& message, std::size_t read);
    void onTimeout();
    void armDeadline(std::chrono::milliseconds span);
    void disarmDeadline();
    void checkDeadline(std::chrono::steady_clock::time_point now) override;
    void releaseTlsAndResolver();

    // Declared in the order the teardown releases the network objects
    // after the connection is reset.
    std::unique_ptr<Impl> impl_;
    bool tls_ = false;
    std::string serverName_;
    const std::uint8_t* sendCursor_ = nullptr;
    std::uint64_t sendLeft_ = 0;
    std::uint8_t* receiveCursor_ = nullptr;
    std::uint64_t receiveCapacity_ = 0;
    std::uint64_t receiveTarget_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t endpointIndex_ = 0;
    std::vector<std::uint8_t> buffer_;
    // Nanoseconds of the clock's epoch; 0 when nothing waits.
    std::atomic<std::int64_t> deadline_ {0};
    std::atomic<bool> timeoutQueued_ {false};
    bool timedOut_ = false;
};

} // namespace QV::Pelvar

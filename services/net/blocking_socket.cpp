/*
 * Implements a blocking socket on asynchronous asio calls: each operation's handler fills locals
 * of the calling method, while runUntil drives the private context on the calling thread until
 * that handler has run. state_ decides which calls are accepted, and a network failure in connect,
 * send or receive leaves the socket closed until reset makes it idle again. The TLS handshake runs
 * inside connect or is left due for the next transfer. abort posts the close into the same context
 * and waits for busy_ to drop.
 */
#include "services/net/blocking_socket.h"

#include "services/net/network.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <thread>

namespace QV::Pelvar {

namespace {
using Tcp = asio::ip::tcp;
std::atomic<std::uint32_t> nextSocketId {1};

// Marks a call that runs the context, for abort() on another thread.
struct BusyMark {
    // The destructor clears the flag on every way out of the call, early returns included; abort
    // waits for exactly that.
    explicit BusyMark(std::atomic<bool>& flag) : flag(flag) { flag = true; }
    ~BusyMark() { flag = false; }
    std::atomic<bool>& flag;
};
} // namespace

struct Socket::Impl {
    asio::io_context io;
    Tcp::resolver resolver {io};
    Tcp::socket socket {io};
    asio::ssl::context context {asio::ssl::context::tls_client};
    std::unique_ptr<asio::ssl::stream<Tcp::socket&>> tls;
    std::atomic<bool> abortRequested {false};

    // Runs the context until `done`; past the deadline the connection is
    // closed, which ends the wait with an error. True when it timed out.
    bool runUntil(const bool& done, std::chrono::milliseconds timeout)
    {
        io.restart();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        bool timedOut = false;
        while (!done) {
            // Even after the deadline the handler has to run before this returns: it writes
            // through references to the caller's locals, which would dangle otherwise. The close
            // below makes it finish with an error.
            if (timedOut) {
                io.run_one();
                continue;
            }
            // A result of 0 means the deadline passed or the context stopped. After a handler that
            // did not set `done`, such as the close posted by abort, the loop goes on towards the
            // same deadline.
            if (io.run_one_until(deadline) == 0 && !done) {
                if (io.stopped())
                    io.restart();
                if (std::chrono::steady_clock::now() >= deadline) {
                    timedOut = true;
                    std::error_code ignored;
                    resolver.cancel();
                    socket.close(ignored);
                }
            }
        }
        return timedOut;
    }
};

Socket::Socket() : SupportsLogging(6), id_(nextSocketId.fetch_add(1)), impl_(std::make_unique<Impl>())
{
    impl_->context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_compression |
                               asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3);
    std::error_code error;
    impl_->context.set_default_verify_paths(error);
    const std::string caFile = Network::instance().caFile();
    if (!caFile.empty())
        impl_->context.load_verify_file(caFile, error);
    impl_->context.set_verify_mode(asio::ssl::verify_peer);
}

Socket::~Socket()
{
    closeConnection();
}

// Leaves state_ and error_ to the caller, as failures map to different codes. The TLS stream goes
// first because it refers to the socket.
void Socket::closeConnection()
{
    std::error_code ignored;
    impl_->tls.reset();
    impl_->socket.close(ignored);
    tlsActive_ = false;
    handshakeDue_ = false;
}

// Each wait gets the full connect time-out: at 10 seconds, three silent addresses take 30 seconds,
// on top of resolving. After a failed attempt reset has to come before the next connect.
int Socket::connect(const std::string& host, const std::string& port)
{
    const BusyMark mark(busy_);
    if (state() != kStateIdle)
        return 107;
    host_ = host;
    const auto timeouts = Network::instance().timeouts();
    std::error_code error;
    Tcp::resolver::results_type results;
    bool done = false;
    impl_->resolver.async_resolve(host, port, Tcp::resolver::address_configured,
                                  [&](const std::error_code& e, Tcp::resolver::results_type r) {
                                      error = e;
                                      results = std::move(r);
                                      done = true;
                                  });
    if (impl_->runUntil(done, timeouts.connect) || error) {
        error_ = 100;
        state_ = kStateClosed;
        return error_;
    }
    bool refusedAll = true;
    bool connected = false;
    for (const auto& entry : results) {
        if (impl_->abortRequested)
            break;
        // async_connect opens the socket for the endpoint's protocol, so the last attempt's socket
        // is closed to let an IPv6 address follow an IPv4 one.
        std::error_code ignored;
        impl_->socket.close(ignored);
        done = false;
        impl_->socket.async_connect(entry.endpoint(), [&](const std::error_code& e) {
            error = e;
            done = true;
        });
        const bool timedOut = impl_->runUntil(done, timeouts.connect);
        if (!error && !timedOut) {
            log("Connected to " + entry.endpoint().address().to_string(), 6);
            connected = true;
            break;
        }
        log("Connect error: " + (timedOut ? std::string("timed out") : error.message()), 1);
        if (timedOut || error != asio::error::connection_refused)
            refusedAll = false;
    }
    if (!connected) {
        // An abort outranks the addresses' own results. Otherwise two refusals give 102, while one
        // refusal and one time-out give 101.
        error_ = impl_->abortRequested ? 103 : (refusedAll ? 102 : 101);
        state_ = kStateClosed;
        return error_;
    }
    state_ = kStateConnected;
    handshakeDue_ = useViz_.load();
    if (handshakeDue_)
        return handshake();
    return 0;
}

int Socket::handshake()
{
    handshakeDue_ = false;
    impl_->tls = std::make_unique<asio::ssl::stream<Tcp::socket&>>(impl_->socket, impl_->context);
    SSL* ssl = impl_->tls->native_handle();
    std::error_code error;
    // Parsing only tells an address literal from a name. A literal is matched against the
    // certificate's IP entries; a name is also sent as the server name indication, which does not
    // allow literals. Both have to be set before the handshake starts.
    asio::ip::make_address(host_, error);
    if (!error) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host_.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, host_.c_str());
        SSL_set1_host(ssl, host_.c_str());
    }
    impl_->tls->set_verify_mode(asio::ssl::verify_peer);
    bool done = false;
    impl_->tls->async_handshake(asio::ssl::stream_base::client, [&](const std::error_code& e) {
        error = e;
        done = true;
    });
    const bool timedOut = impl_->runUntil(done, Network::instance().timeouts().connect);
    if (timedOut || error) {
        log("VIZ error: " + (timedOut ? std::string("timed out") : error.message()), 1);
        closeConnection();
        state_ = kStateClosed;
        error_ = 101;
        return error_;
    }
    tlsActive_ = true;
    return 0;
}

// -1 lets the transfer go on; any value from 0 up is what the caller returns at once. Idle gives
// 0, so a send on an idle socket sends nothing and still reports success.
int Socket::guardTransfer() const
{
    switch (state()) {
    case kStateIdle:
    case kStateAborting:
        return 0;
    case kStateClosed:
        return 106;
    case kStateConnected:
        return -1;
    default:
        return 107;
    }
}

int Socket::sendData(const std::uint8_t* begin, const std::uint8_t* end)
{
    const BusyMark mark(busy_);
    if (const int guard = guardTransfer(); guard >= 0)
        return guard;
    if (handshakeDue_)
        if (const int result = handshake(); result != 0)
            return result;
    state_ = kStateSending;
    std::error_code error;
    std::size_t written = 0;
    bool done = false;
    const auto bytes = asio::buffer(begin, static_cast<std::size_t>(end - begin));
    auto handler = [&](const std::error_code& e, std::size_t n) {
        error = e;
        written = n;
        done = true;
    };
    if (tlsActive_)
        asio::async_write(*impl_->tls, bytes, handler);
    else
        asio::async_write(impl_->socket, bytes, handler);
    // The idle time-out covers the whole write, not each piece: async_write completes only when
    // all bytes are out or an error occurs.
    const bool timedOut = impl_->runUntil(done, Network::instance().timeouts().idle);
    if (timedOut || error) {
        log("Send error: " + (timedOut ? std::string("timed out") : error.message()), 1);
        // Part of the bytes may already be out, so the stream cannot be continued and the
        // connection is given up.
        closeConnection();
        state_ = kStateClosed;
        error_ = 104;
        return error_;
    }
    state_ = kStateConnected;
    return 0;
}

int Socket::waitForData()
{
    const BusyMark mark(busy_);
    if (const int guard = guardTransfer(); guard >= 0)
        return guard;
    if (handshakeDue_)
        if (const int result = handshake(); result != 0)
            return result;
    state_ = kStateReceiving;
    buffer_.resize(kReceiveBuffer);
    std::error_code error;
    std::size_t read = 0;
    bool done = false;
    auto handler = [&](const std::error_code& e, std::size_t n) {
        error = e;
        read = n;
        done = true;
    };
    if (tlsActive_)
        impl_->tls->async_read_some(asio::buffer(buffer_), handler);
    else
        impl_->socket.async_read_some(asio::buffer(buffer_), handler);
    const bool timedOut = impl_->runUntil(done, Network::instance().timeouts().idle);
    // Every read is handed on at once: holding back a short last piece
    // would stall a response whose end comes in a small packet.
    if (read != 0 && dataCallback) {
        // The callback runs in the connected state; in the receiving state guardTransfer would
        // answer a transfer started from it with 107.
        state_ = kStateConnected;
        dataCallback(buffer_.data(), read);
    }
    if (timedOut || error) {
        // Bytes that came with an error count as a successful read, and the error is left to the
        // next one. An orderly close by the peer also arrives as an error, without bytes, and ends
        // in 103.
        if (read != 0 && !timedOut)
            return 0;
        log("Receive error: " + (timedOut ? std::string("timed out") : error.message()), 1);
        closeConnection();
        state_ = kStateClosed;
        error_ = 103;
        return error_;
    }
    // Only the receiving state is turned back, so a state set during the callback, such as closed
    // after a failed send, stays.
    if (state() == kStateReceiving)
        state_ = kStateConnected;
    return 0;
}

// With no call running, the socket is reset at once and ends idle. Otherwise the result is what
// the running call left in error_, for example 103 when a receive was cut off. It waits for that
// call to return, so it has to come from another thread.
int Socket::abort()
{
    log("Socket(" + std::to_string(id_) + ")::abort", 5);
    if (!busy_.load()) {
        const std::int32_t current = state();
        if (current == kStateIdle || current == kStateConnected || current == kStateClosed)
            return reset();
    }
    // A call is blocked in the context: the close runs on its thread and
    // ends the call's wait.
    impl_->abortRequested = true;
    // The flag is set before the close is posted, so connect sees it when its wait ends and tries
    // no further address.
    asio::post(impl_->io, [this] {
        std::error_code ignored;
        impl_->resolver.cancel();
        impl_->socket.close(ignored);
    });
    while (busy_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return error_;
}

int Socket::reset()
{
    const std::int32_t current = state();
    if (current != kStateIdle && current != kStateConnected && current != kStateClosed && current != kStateAborting) {
        log("Socket::reset busy!", 5);
        return 107;
    }
    closeConnection();
    // A cancellation posted after the last call is dropped here.
    impl_->io.restart();
    // A stopped context would run nothing, hence the restart before this. Running a leftover close
    // now keeps it from hitting the next connection.
    impl_->io.poll();
    impl_->abortRequested = false;
    buffer_.clear();
    state_ = kStateIdle;
    error_ = 0;
    log("Socket::reset done!", 5);
    return 0;
}

// On an idle socket only the flag matters: connect replaces host_ with its own host and shakes
// hands itself. Turning it off leaves a running TLS layer in place.
int Socket::setUseViz(bool on, const std::string& serverName)
{
    useViz_ = on;
    if (on && !serverName.empty())
        host_ = serverName;
    if (!on)
        return 0;
    const std::int32_t current = state();
    if (current == kStateConnected || current == kStateSending || current == kStateReceiving) {
        if (!tlsActive_)
            handshakeDue_ = true;
        return 0;
    }
    if (current == kStateIdle)
        return 0;
    state_ = kStateClosed;
    error_ = 104;
    return 104;
}

} // namespace QV::Pelvar

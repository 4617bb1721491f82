/*
 * Drives one TCP or TLS connection as a chain of asynchronous steps on the connection's strand.
 * connect() resolves the name, tries the addresses in turn and adds a handshake if asked; send()
 * and receive() then each leave kStateConnected and return to it. Each asynchronous step is
 * counted by beginOperation() and ended by its completion, and an abort finishes only when that
 * count is zero. The public calls hold mutex(), while completions run on the strand. The watchdog
 * thread touches only the atomic deadline and queues onTimeout().
 */
#include "services/net/socket2.h"

#include "services/net/connection_strand.h"
#include "varave/gp/text_encoding.h"

#include <asio/bind_executor.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>

#include <boost/format.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <thread>

namespace QV::Pelvar {

namespace {
using Tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<Tcp::socket&>;

std::string socketLine(const char* format, std::uint32_t id)
{
    return (boost::format(format) % id).str();
}

// These two errors mean "not now": onSend() and onReceive() treat them as a transfer of zero bytes
// and go on.
bool isWouldBlock(const std::error_code& error)
{
    return error == asio::error::would_block || error == asio::error::try_again;
}

// System error text need not be valid UTF-8, so it is converted before it goes out with
// setError().
std::string validText(const std::string& text)
{
    return GP::makeValidUTF8String(text.data(), text.size());
}
} // namespace

// tlsStream holds a reference to *socket, not a share of it, so it must go before the socket is
// replaced or destroyed. The member order gives the same sequence on destruction.
struct Socket2::Impl {
    std::shared_ptr<Tcp::resolver> resolver;
    std::shared_ptr<Tcp::socket> socket;
    std::shared_ptr<asio::ssl::context> tlsContext;
    std::shared_ptr<TlsStream> tlsStream;
    std::vector<Tcp::endpoint> endpoints;

    void closeSocket()
    {
        if (socket) {
            std::error_code ignored;
            // Closing makes a waiting read, write or connect complete with operation_aborted; the
            // error argument keeps close() from throwing.
            socket->close(ignored);
        }
    }
};

Socket2::Socket2() : impl_(std::make_unique<Impl>())
{
    // Without an I/O context the socket stays an empty shell, and connect() answers 1.
    if (!hasIoService())
        return;
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_compression |
                         asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3);
    std::error_code error;
    context->set_default_verify_paths(error);
    const std::string caFile = Network::instance().caFile();
    if (!caFile.empty()) {
        context->load_verify_file(caFile, error);
        // An unreadable file is only logged; the socket stays usable with the system's trust
        // anchors.
        if (error)
            log("Socket: the trust anchor file cannot be read: " + error.message(), 2);
    }
    context->set_verify_mode(asio::ssl::verify_peer);
    impl_->tlsContext = std::move(context);
    // Watched only once the TLS context is in place, since the watchdog may call checkDeadline()
    // from here on.
    Network::instance().watch(this);
    setState(kStateIdle, true);
}

Socket2::~Socket2()
{
    if (hasIoService()) {
        // Comes first: after it returns no new time-out step can be queued, so the wait below has
        // an end. The completions capture this, which is why the object must outlast them.
        Network::instance().unwatch(this);
        reset();
        // A queued time-out check still counts: let it run out.
        while (pendingOperations() != 0 && !onOwnStrand())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        drainStrand();
        impl_->tlsContext.reset();
    }
    buffer_.clear();
    impl_->tlsStream.reset();
    impl_->tlsContext.reset();
    impl_->socket.reset();
    impl_->resolver.reset();
}

// --- Deadlines -------------------------------------------------------------

void Socket2::armDeadline(std::chrono::milliseconds span)
{
    const auto at = Network::instance().now() + span;
    deadline_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
}

void Socket2::disarmDeadline()
{
    deadline_.store(0);
}

void Socket2::checkDeadline(std::chrono::steady_clock::time_point now)
{
    const std::int64_t at = deadline_.load();
    if (at == 0 || std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() < at)
        return;
    // Allows one queued step at a time; otherwise each watchdog round would add another until the
    // strand gets to it. A failed post clears the flag so that a later round tries again.
    if (timeoutQueued_.exchange(true))
        return;
    if (!postToStrand([this] { onTimeout(); }))
        timeoutQueued_.store(false);
}

void Socket2::onTimeout()
{
    // The queued step was counted as an operation, so it is ended before the count is looked at.
    endOperation();
    timeoutQueued_.store(false);
    if (interruptMode() == kInterruptAbort) {
        if (pendingOperations() == 0)
            onAbort();
        return;
    }
    const std::int64_t at = deadline_.load();
    const auto now = Network::instance().now();
    // The deadline is read again because the operation may have finished, or armed a later one,
    // while this step waited in the queue.
    if (at == 0 || std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() < at)
        return;
    disarmDeadline();
    // Set before anything is cancelled: the completion arrives as cancelled, and this flag alone
    // makes it report error 104 instead of stopping silently.
    timedOut_ = true;
    log(socketLine("Socket(%1%): the peer did not answer in time", id()), 1);
    // With nothing outstanding no completion will follow, so the error is raised here.
    if (pendingOperations() == 0) {
        setError(104, "timed out", true);
        return;
    }
    // The waiting operation completes cancelled and reports the time-out.
    if (impl_->resolver)
        impl_->resolver->cancel();
    impl_->closeSocket();
}

// --- Steps -----------------------------------------------------------------

bool Socket2::stepProceeds(bool cancelled)
{
    endOperation();
    if (interruptMode() == kInterruptAbort) {
        if (pendingOperations() == 0)
            onAbort();
        return false;
    }
    return !cancelled;
}

// A return of 0 means only that resolving has begun; the outcome arrives through the state changes
// or an error. 111 means the socket was not idle.
Socket2::eError Socket2::connect(const std::string& host, const std::string& port, bool tls)
{
    std::lock_guard<std::mutex> lock(mutex());
    log((boost::format("Socket(%1%)::connect: %2%:%3%") % id() % host % port).str(), 5);
    if (!hasIoService())
        return 1;
    if (!checkAndSetState(kStateIdle, kStateResolving, true))
        return 111;
    impl_->resolver = std::make_shared<Tcp::resolver>(*ioService());
    tls_ = tls;
    serverName_ = host;
    timedOut_ = false;
    if (!beginOperation()) {
        // A refused operation is treated as an abort under way. Its end is queued as a strand step
        // of its own, as this call still holds mutex().
        queueAbortEnd();
        return 0;
    }
    // This one span covers the name lookup and all address attempts, since startConnect() does not
    // arm again.
    armDeadline(Network::instance().timeouts().connect);
    impl_->resolver->async_resolve(
        host, port, Tcp::resolver::address_configured,
        asio::bind_executor(strand()->strand, [this](const std::error_code& error, Tcp::resolver::results_type results) {
            impl_->endpoints.clear();
            for (const auto& entry : results)
                impl_->endpoints.push_back(entry.endpoint());
            // The completions share one code: -1 cancelled, 0 done, 1 failed; sending and
            // receiving add 2 for would-block.
            onResolve(error == asio::error::operation_aborted ? -1 : (error ? 1 : 0), error.message());
        }));
    return 0;
}

void Socket2::onResolve(int error, const std::string& message)
{
    log(socketLine("Socket(%1%)::onResolve", id()), 5);
    // Checked before stepProceeds(), which would drop the cancelled step without an error. As that
    // call is skipped, the operation has to be ended here. An abort takes precedence over the
    // time-out.
    if (timedOut_ && interruptMode() != kInterruptAbort) {
        endOperation();
        setError(104, "Connect error: timed out", true);
        return;
    }
    if (!stepProceeds(error < 0))
        return;
    if (error > 0) {
        disarmDeadline();
        setError(101, validText(message), true);
        return;
    }
    if (!checkAndSetState(kStateResolving, kStateConnecting, true)) {
        disarmDeadline();
        setError(102, std::string(), true);
        return;
    }
    // The old stream refers to the old socket, so it goes before the socket is replaced.
    impl_->tlsStream.reset();
    impl_->socket = std::make_shared<Tcp::socket>(*ioService());
    endpointIndex_ = 0;
    startConnect();
}

void Socket2::startConnect()
{
    // Reached when the list is empty or each address has failed: with three addresses the third
    // failure makes the index 3 and ends in error 102.
    if (endpointIndex_ >= impl_->endpoints.size()) {
        disarmDeadline();
        setError(102, std::string(), true);
        return;
    }
    const Tcp::endpoint endpoint = impl_->endpoints[endpointIndex_];
    log(socketLine("Socket(%1%)", id()) + "trying host " + endpoint.address().to_string() + (tls_ ? " (VIZ)" : ""),
        6);
    // Already on the strand, so the abort can be finished directly, unless another counted step is
    // still to come and will do it.
    if (!beginOperation()) {
        if (pendingOperations() == 0)
            onAbort();
        return;
    }
    impl_->socket->async_connect(endpoint, asio::bind_executor(strand()->strand, [this](const std::error_code& error) {
                                     onConnect(error == asio::error::operation_aborted ? -1 : (error ? 1 : 0),
                                               error.message());
                                 }));
}

void Socket2::onConnect(int error, const std::string& message)
{
    log(socketLine("Socket(%1%)::onConnect", id()), 5);
    if (timedOut_ && interruptMode() != kInterruptAbort) {
        endOperation();
        setError(104, "Connect error: timed out", true);
        return;
    }
    if (!stepProceeds(error < 0))
        return;
    if (error > 0) {
        log("Connect error: " + message, 1);
        // The next async_connect() opens a closed socket again with the protocol of its own
        // endpoint, so an IPv4 address can follow an IPv6 one.
        impl_->closeSocket();
        ++endpointIndex_;
        startConnect();
        return;
    }
    std::error_code ignored;
    // The peer may be gone already; the error is ignored because the address serves only the log.
    log("Connected to " + impl_->socket->remote_endpoint(ignored).address().to_string(), 6);
    if (!tls_) {
        disarmDeadline();
        setState(kStateConnected, true);
        return;
    }
    if (!checkAndSetState(kStateConnecting, kStateHandshaking, true)) {
        disarmDeadline();
        setError(102, std::string(), true);
        return;
    }
    prepareTls();
    if (!beginOperation()) {
        if (pendingOperations() == 0)
            onAbort();
        return;
    }
    startHandshake();
}

void Socket2::prepareTls()
{
    // An existing stream is kept, and without a socket or context nothing is built.
    if (impl_->tlsStream || !impl_->socket || !impl_->tlsContext)
        return;
    auto stream = std::make_shared<TlsStream>(*impl_->socket, *impl_->tlsContext);
    SSL* ssl = stream->native_handle();
    std::error_code error;
    asio::ip::make_address(serverName_, error);
    if (!error) {
        // An address is checked against the certificate's address entries;
        // it is no server name to announce.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), serverName_.c_str());
    } else {
        // The first call announces the name to the peer, the second sets the name the certificate
        // must match. verify_peer alone checks the chain but not whom the certificate was issued
        // to.
        SSL_set_tlsext_host_name(ssl, serverName_.c_str());
        SSL_set1_host(ssl, serverName_.c_str());
    }
    stream->set_verify_mode(asio::ssl::verify_peer);
    impl_->tlsStream = std::move(stream);
}

// Called with one operation counted.
void Socket2::startHandshake()
{
    // Needed for setTls() on an open connection too, where onConnect() has already disarmed the
    // deadline.
    armDeadline(Network::instance().timeouts().connect);
    impl_->tlsStream->async_handshake(
        asio::ssl::stream_base::client, asio::bind_executor(strand()->strand, [this](const std::error_code& error) {
            onHandshake(error == asio::error::operation_aborted ? -1 : (error ? 1 : 0), error.message());
        }));
}

void Socket2::onHandshake(int error, const std::string& message)
{
    log(socketLine("Socket(%1%)::onHandshake", id()), 5);
    if (timedOut_ && interruptMode() != kInterruptAbort) {
        endOperation();
        setError(104, "Connect error: timed out", true);
        return;
    }
    if (!stepProceeds(error < 0))
        return;
    disarmDeadline();
    // A certificate that fails verification ends here as well, as a handshake error with code 102.
    if (error > 0) {
        log("VIZ error: " + message, 1);
        setError(102, validText("VIZ error: " + message), true);
        return;
    }
    setState(kStateConnected, true);
}

// Turns an open plain connection into TLS over the same socket, as a proxy tunnel needs. It is
// refused with 111 while any operation is pending, because a plain read or write must not overlap
// the handshake. Success is seen when the state returns to kStateConnected.
Socket2::eError Socket2::setTls(bool on, const std::string& serverName)
{
    std::lock_guard<std::mutex> lock(mutex());
    if (pendingOperations() != 0)
        return 111;
    if (on == tls_)
        return 0;
    tls_ = on;
    if (!on)
        return lastError();
    serverName_ = serverName;
    if (!isBusy())
        return 0;
    prepareTls();
    if (!setState(kStateHandshaking, true)) {
        // Back to plain, so that send() and receive() do not take the TLS path without a
        // handshake.
        tls_ = false;
    } else if (impl_->tlsStream && beginOperation()) {
        // A flag left from an earlier step would make onHandshake() report a time-out.
        timedOut_ = false;
        startHandshake();
    } else {
        setError(120, std::string(), true);
    }
    return lastError();
}

// Keeps the pointer and copies nothing: the caller's bytes must stay valid until the sent message,
// an error or the end of an abort. The move from kStateConnected to kStateSending admits one
// transfer at a time, so a send during a receive gets 111.
Socket2::eError Socket2::send(const std::uint8_t* data, std::size_t size)
{
    std::lock_guard<std::mutex> lock(mutex());
    log(socketLine("Socket(%1%)::send", id()), 5);
    if (data == nullptr || size == 0)
        return 113;
    if (state() != kStateConnected && !isBusy())
        return 110;
    if (interruptMode() == kInterruptAbort || !checkAndSetState(kStateConnected, kStateSending, true))
        return 111;
    sendCursor_ = data;
    sendLeft_ = size;
    timedOut_ = false;
    startSend();
    return 0;
}

void Socket2::startSend()
{
    if (!beginOperation()) {
        queueAbortEnd();
        return;
    }
    // Armed anew for each piece, so the idle span limits a stall and not the whole transfer.
    armDeadline(Network::instance().timeouts().idle);
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(sendLeft_, kSendPiece));
    auto done = asio::bind_executor(strand()->strand, [this](const std::error_code& error, std::size_t written) {
        const bool cancelled = error == asio::error::operation_aborted;
        onSend(cancelled ? -1 : (error && !isWouldBlock(error) ? 1 : (error ? 2 : 0)), error.message(), written);
    });
    if (tls_ && impl_->tlsStream)
        impl_->tlsStream->async_write_some(asio::buffer(sendCursor_, piece), std::move(done));
    else
        impl_->socket->async_write_some(asio::buffer(sendCursor_, piece), std::move(done));
}

void Socket2::onSend(int error, const std::string& message, std::size_t written)
{
    log(socketLine("Socket(%1%)::onSend", id()), 5);
    if (timedOut_ && interruptMode() != kInterruptAbort) {
        endOperation();
        setError(104, "Send error: timed out", true);
        return;
    }
    if (!stepProceeds(error < 0))
        return;
    if (error == 2) {
        log("Send error: " + message, 6);
        // Nothing was taken, so the same bytes are offered again by startSend() below.
        written = 0;
    } else if (error == 1) {
        disarmDeadline();
        log("Send error: " + message, 1);
        setError(104, validText("Send error: " + message), true);
        return;
    }
    // A write may take less than the piece offered: with 10 bytes left and 4 written, the cursor
    // moves by 4 and the remaining 6 start another step.
    sendCursor_ += written;
    sendLeft_ -= std::min<std::uint64_t>(written, sendLeft_);
    if (sendLeft_ != 0) {
        startSend();
        return;
    }
    disarmDeadline();
    sendCursor_ = nullptr;
    // The message goes out while the state is still kStateSending; the next transfer needs
    // kStateConnected, which follows.
    notify(kMessageSent, 0, nullptr);
    setState(kStateConnected, true);
}

// wanted is a minimum, not a limit. With capacity 4096 and wanted 10, reads of 4 and then 8 bytes
// complete with 12. A wanted of 0 completes after the first successful read. The buffer must stay
// valid until the step has ended.
Socket2::eError Socket2::receive(std::uint8_t* buffer, std::size_t capacity, std::size_t wanted)
{
    std::lock_guard<std::mutex> lock(mutex());
    log(socketLine("Socket(%1%)::receive", id()), 5);
    if (buffer == nullptr || capacity == 0)
        return 113;
    if (state() != kStateConnected && !isBusy())
        return 110;
    if (interruptMode() == kInterruptAbort || !checkAndSetState(kStateConnected, kStateReceiving, true))
        return 111;
    receiveCursor_ = buffer;
    receiveCapacity_ = capacity;
    receiveTarget_ = std::min(capacity, wanted);
    received_ = 0;
    timedOut_ = false;
    startReceive();
    return 0;
}

void Socket2::startReceive()
{
    if (!beginOperation()) {
        queueAbortEnd();
        return;
    }
    armDeadline(Network::instance().timeouts().idle);
    auto done = asio::bind_executor(strand()->strand, [this](const std::error_code& error, std::size_t read) {
        const bool cancelled = error == asio::error::operation_aborted;
        // A TLS peer that closes without its closing message also counts as the end of the stream.
        const bool end = error == asio::error::eof || error == asio::ssl::error::stream_truncated;
        onReceive(cancelled ? -1 : (error && !isWouldBlock(error) ? 1 : (error ? 2 : 0)), end, error.message(),
                  read);
    });
    const auto space = asio::buffer(receiveCursor_, static_cast<std::size_t>(receiveCapacity_));
    if (tls_ && impl_->tlsStream)
        impl_->tlsStream->async_read_some(space, std::move(done));
    else
        impl_->socket->async_read_some(space, std::move(done));
}

void Socket2::onReceive(int error, bool endOfStream, const std::string& message, std::size_t read)
{
    log(socketLine("Socket(%1%)::onReceive", id()), 5);
    if (timedOut_ && interruptMode() != kInterruptAbort) {
        endOperation();
        setError(104, "Receive error: timed out", true);
        return;
    }
    if (!stepProceeds(error < 0))
        return;
    if (error == 2) {
        log("Receive error: " + message, 6);
        read = 0;
    } else if (error == 1) {
        disarmDeadline();
        if (!endOfStream)
            log("Receive error: " + message, 1);
        // 108 stands for the peer's end and 104 for a failure, so an owner that reads until the
        // close can tell them apart.
        setError(endOfStream ? 108 : 104, validText("Receive error: " + message), true);
        return;
    }
    received_ += read;
    receiveCursor_ += read;
    receiveCapacity_ -= std::min<std::uint64_t>(read, receiveCapacity_);
    if (received_ < receiveTarget_ && receiveTarget_ != 0 && receiveCapacity_ != 0) {
        startReceive();
        return;
    }
    disarmDeadline();
    receiveCursor_ = nullptr;
    notify(kMessageCompleted, static_cast<std::uint32_t>(received_), nullptr);
    setState(kStateConnected, true);
}

// --- Abort and reset -------------------------------------------------------

Socket2::eError Socket2::abort(bool wait)
{
    std::lock_guard<std::mutex> lock(mutex());
    log(socketLine("Socket(%1%)::abort", id()), 5);
    return abortImpl(wait);
}

// Separate from abort() because reset() already holds mutex(), which cannot be locked twice.
// Returns 0 when an abort is under way and 112 when there was nothing to abort.
Socket2::eError Socket2::abortImpl(bool wait)
{
    if (isBusy() && state() != kStateAborting) {
        // A completion queued before this step can end the abort first: the
        // step then belongs to an interrupt that is over, and must not cancel
        // the connection started after it.
        if (requestAbort(wait))
            dispatchToStrand([this, episode = interruptEpisode()] {
                if (interruptPending(episode))
                    abortSocket();
            });
        // Waiting on the own strand would wait for itself: the abort then
        // completes once the caller's step has returned.
        if (wait && !onOwnStrand())
            waitWhileAborting();
        return 0;
    }
    releaseTlsAndResolver();
    setState(kStateIdle, true);
    return 112;
}

void Socket2::abortSocket()
{
    log(socketLine("Socket(%1%)::abortSocket", id()), 5);
    disarmDeadline();
    if (impl_->resolver)
        impl_->resolver->cancel();
    impl_->closeSocket();
    // With an operation pending, its cancelled completion ends the abort; with none, as on an idle
    // connected socket, the end has to be queued.
    if (pendingOperations() == 0)
        queueAbortEnd();
}

void Socket2::queueAbortEnd()
{
    // The episode number is taken now and compared when the step runs, so a step that comes late
    // cannot end a newer abort.
    postUncounted([this, episode = interruptEpisode()] {
        if (interruptPending(episode))
            onAbort();
    });
}

void Socket2::onAbort()
{
    log(socketLine("Socket(%1%)::onAbort", id()), 5);
    // Several paths can lead here for one abort; the first completes it and a later one returns.
    if (interruptMode() != kInterruptAbort)
        return;
    setState(kStateAborting, false);
    releaseTlsAndResolver();
    impl_->closeSocket();
    disarmDeadline();
    // Last, because the owner may reset and connect again from then on, and nothing here may touch
    // the new connection.
    completeAbort();
}

// The TLS context stays: it is built only in the constructor, and prepareTls() needs it for the
// next connection.
void Socket2::releaseTlsAndResolver()
{
    impl_->tlsStream.reset();
    impl_->resolver.reset();
}

void Socket2::reset()
{
    std::lock_guard<std::mutex> lock(mutex());
    log(socketLine("Socket(%1%)::reset", id()), 5);
    // An abort under way (also one that is just completing) is awaited.
    if (interruptMode() == kInterruptAbort && !onOwnStrand())
        waitWhileAborting();
    // The aborted message goes out before the strand leaves the aborting
    // state: the owner can reset us in between, and that late step would
    // then overwrite the state of the connection started next.
    if (!onOwnStrand())
        for (int i = 0; i < 10000 && state() == kStateAborting; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (isBusy() && state() != kStateConnected)
        abortImpl(true);
    resetImpl();
}

// The caller holds mutex(), and no operation may still be using the cursors, which point into the
// owner's buffers.
void Socket2::resetImpl()
{
    log(socketLine("Socket(%1%)::resetImpl", id()), 6);
    releaseTlsAndResolver();
    disarmDeadline();
    resetState();
    tls_ = false;
    timedOut_ = false;
    sendCursor_ = nullptr;
    sendLeft_ = 0;
    receiveCursor_ = nullptr;
    receiveCapacity_ = 0;
    receiveTarget_ = 0;
    received_ = 0;
    endpointIndex_ = 0;
}

} // namespace QV::Pelvar

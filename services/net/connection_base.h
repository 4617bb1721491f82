#pragma once
// The common base of the service library's asynchronous network and download
// objects (socket, HTTP client, download thread, download job, file
// download).
//
// - Every object takes an instance number from one process-wide counter
//   (starting at 1) that tags its log lines.
// - The state is an integer with a guarded setter: 1 is idle, 14 the error
//   state that nothing but resetState() leaves, 15 paused, 0 not yet ready;
//   the subclasses give 2 to 13 their own meanings.
// - The object reports through one message signal (state changes, sent,
//   completed, part done, progress, paused, aborted, errors). Errors carry an
//   ErrorStack that the layers above extend, so the top listener sees every
//   layer's code and text in one stack.
// - Abort and pause are two-phase: a request, then completion once no
//   counted asynchronous operation is outstanding.
// - The object registers with the connection service (network.h) and runs
//   its completion handlers on a strand of its own there, one at a time.
//
// The asynchronous I/O library stays out of this header: the strand is held
// behind an opaque type.

#include "services/support/operation_data.h"
#include "services/support/service_log.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace asio {
class io_context;
}

namespace QV::Pelvar {

class ConnectionStrand;

class ConnectionBase : public SupportsLogging {
public:
    enum eMessage : std::uint32_t {
        kMessageStateChanged = 0,
        kMessageSent = 1,
        kMessageCompleted = 2,
        kMessagePartDone = 3,
        kMessageProgress = 4,
        kMessagePaused = 5,
        kMessageAborted = 6,
        kMessageError = 7,
    };
    using eError = std::uint32_t;

    // States the base gives a meaning to.
    static constexpr std::int32_t kStateConstructed = 0;
    static constexpr std::int32_t kStateIdle = 1;
    static constexpr std::int32_t kStateError = 14;
    static constexpr std::int32_t kStatePaused = 15;

    // Interrupt requests.
    static constexpr std::int32_t kInterruptNone = 0;
    static constexpr std::int32_t kInterruptPause = 1;
    static constexpr std::int32_t kInterruptAbort = 2;

    using Payload = std::shared_ptr<PA::MessageData>;
    using Signal = boost::signals2::signal<void(eMessage, std::uint32_t, const Payload&)>;
    using Handler = std::function<void(eMessage, std::uint32_t, const Payload&)>;

    ConnectionBase();
    ~ConnectionBase() override;
    ConnectionBase(const ConnectionBase&) = delete;
    ConnectionBase& operator=(const ConnectionBase&) = delete;

    // Only error, warning and level-0 lines pass; the finer trace is dropped.
    void log(const std::string& text, unsigned level) const override;
    void log(const char* text, unsigned level) const override;

    // False in states 1 and 14, true otherwise (0 included).
    virtual bool isBusy() const;
    // True without effect for the current state; false out of the error
    // state. Entering 1 or 14 clears a pending pause or abort request.
    virtual bool setState(std::int32_t state, bool notify);
    virtual bool checkAndSetState(std::int32_t expected, std::int32_t state, bool notify);
    // Continues a lower layer's stack: pushes (code, text) unless the stack's
    // last entry has that code and the text is empty; an empty pointer gets a
    // new stack. Nothing changes in the error state (the first error wins).
    virtual eError setError(eError code, const std::string& text, std::shared_ptr<PA::ErrorStack>& stack,
                            bool notify);
    virtual eError setError(eError code, const std::string& text, bool notify);
    // Runs the listeners; while an abort is requested only errors go out.
    virtual void notify(eMessage message, std::uint32_t value, const Payload& payload);

    // Connects the handler at the back of the signal; the scoped connection
    // given drops what it held before.
    void connectListener(Handler handler, boost::signals2::scoped_connection& into);

    bool requestAbort(bool silent);
    bool requestPause();
    // The number of the interrupt under way: it changes when a pause or an
    // abort is requested while none is, and stays through a pause turned
    // into an abort. A step queued for an interrupt captures it: once that
    // interrupt has ended (an earlier queued step may complete it), the step
    // is stale and must not touch the request started after it.
    std::uint32_t interruptEpisode() const;
    // True while the interrupt of that number is still requested.
    bool interruptPending(std::uint32_t episode) const;
    void completeAbort();
    void completePause();
    // Counts one outstanding operation; refused while an interrupt is
    // requested.
    bool beginOperation();
    // Uncounts one, never below zero; the count before.
    std::uint32_t endOperation();
    // beginOperation, then the handler queued on the strand (never run
    // inline); false, nothing queued, while an interrupt is requested. The
    // handler starts with endOperation.
    bool postToStrand(std::function<void()> handler);
    // Queues the handler on the strand without counting it.
    void postUncounted(std::function<void()> handler);
    // Runs the handler at once when the strand allows it (the caller is on
    // this strand, or a free worker thread), else queues it.
    void dispatchToStrand(std::function<void()> handler);
    // True on a thread that runs this object's strand now.
    bool onOwnStrand() const;
    // Sleeps in 20 ms steps while an abort is requested.
    void waitWhileAborting() const;
    // Waits until every handler queued on the strand so far has run (no-op
    // on the strand itself or without one). Destructors call it: uncounted
    // steps (an abort's last step) may still hold `this`.
    void drainStrand();
    // State 1 and no error, written directly (no message; also out of 14).
    void resetState();

    // The user-visible text of a code, translated once for the service's own
    // text client; unknown codes give the text of 122.
    static const std::string& errorText(eError code);

    std::uint32_t id() const { return id_; }
    std::int32_t state() const { return state_.load(std::memory_order_acquire); }
    eError lastError() const { return lastError_.load(std::memory_order_acquire); }
    std::uint32_t pendingOperations() const { return pendingOperations_.load(); }
    std::int32_t interruptMode() const
    {
        return static_cast<std::int32_t>(interrupt_.load() & kInterruptModeMask);
    }
    bool silentAbort() const { return (interrupt_.load() & kInterruptSilent) != 0; }
    bool hasIoService() const { return ioService_ != nullptr; }

protected:
    asio::io_context* ioService() const { return ioService_; }
    const std::shared_ptr<ConnectionStrand>& strand() const { return strand_; }
    std::mutex& mutex() const { return mutex_; }

private:
    std::uint32_t id_;
    std::atomic<std::int32_t> state_ {0};
    std::atomic<eError> lastError_ {0};
    asio::io_context* ioService_ = nullptr;
    std::shared_ptr<ConnectionStrand> strand_;
    Signal messageSignal_;
    std::atomic<std::uint32_t> pendingOperations_ {0};
    // The interrupt mode in the low two bits, whether an abort is silent in
    // the next, its episode number above them, so that all change together:
    // the step that completes an abort reads the caller's choice with it.
    static constexpr std::uint32_t kInterruptModeMask = 0x3;
    static constexpr std::uint32_t kInterruptSilent = 0x4;
    static constexpr std::uint32_t kInterruptFlagsMask = kInterruptModeMask | kInterruptSilent;
    static constexpr std::uint32_t kInterruptEpisodeShift = 3;
    static constexpr std::uint32_t kInterruptEpisodeStep = 1u << kInterruptEpisodeShift;
    bool clearInterrupt(std::int32_t mode);
    std::atomic<std::uint32_t> interrupt_ { 0 };
    mutable std::mutex mutex_;
};

// The listening side: holds the connection to the lower object's signal, so
// that the listener's destruction disconnects it.
class ConnectionClientBase {
public:
    ConnectionClientBase() = default;
    virtual ~ConnectionClientBase() = default;
    ConnectionClientBase(const ConnectionClientBase&) = delete;
    ConnectionClientBase& operator=(const ConnectionClientBase&) = delete;

protected:
    boost::signals2::scoped_connection& listenerConnection() { return listenerConnection_; }
    void disconnectListener() { listenerConnection_.disconnect(); }

private:
    boost::signals2::scoped_connection listenerConnection_;
};

} // namespace QV::Pelvar

/*
 * Keeps the common part of a network connection: state, last error, listeners, strand and the
 * pause or abort under way. A request sets a mode in the atomic interrupt_ word; beginOperation
 * then refuses new work until completeAbort or completePause clears the mode and, unless the abort
 * is silent, tells the listeners. The same word counts interrupts, so a queued step can check that
 * its own is still current. Reaching idle or error also clears the interrupt, and setState cannot
 * leave the error state.
 */
#include "services/net/connection_base.h"

#include "services/net/connection_strand.h"
#include "services/net/network.h"
#include "services/support/translation.h"

#include <asio/dispatch.hpp>
#include <asio/post.hpp>

#include <boost/format.hpp>

#include <future>
#include <map>
#include <thread>

namespace QV::Pelvar {

namespace {
std::atomic<std::uint32_t> nextConnectionId {1};

// boost::format throws by default when the number of values differs from the placeholders, so both
// have to change together.
std::string formatted(const char* format, auto... values)
{
    boost::format f(format);
    ((f % values), ...);
    return f.str();
}
} // namespace

ConnectionBase::ConnectionBase() : SupportsLogging(0), id_(nextConnectionId.fetch_add(1))
{
    ioService_ = Network::instance().registerConnection(this);
    if (ioService_ != nullptr)
        strand_ = std::make_shared<ConnectionStrand>(*ioService_);
    else
        ConnectionBase::setError(1, std::string(), true);
}

ConnectionBase::~ConnectionBase()
{
    if (ioService_ != nullptr) {
        strand_.reset();
        Network::instance().unregisterConnection(this);
    }
}

// The limit drops the messages setState writes at levels 5 and 7, while those of setError at level
// 1 pass.
void ConnectionBase::log(const std::string& text, unsigned level) const
{
    if (level <= 2)
        SupportsLogging::log(text, level);
}

void ConnectionBase::log(const char* text, unsigned level) const
{
    if (level <= 2)
        SupportsLogging::log(text, level);
}

// Paused counts as busy, so a paused connection can still be aborted.
bool ConnectionBase::isBusy() const
{
    const std::int32_t current = state();
    return current != kStateIdle && current != kStateError;
}

bool ConnectionBase::setState(std::int32_t newState, bool notifyListeners)
{
    const std::int32_t current = state();
    if (newState == current)
        return true;
    log(formatted("ConnectionBase(%1%)::setState %2%", id_, newState), 5);
    if (current == kStateError) {
        log(formatted("ConnectionBase::setState: setting state %d FAILED (cannot override error state)!", newState),
            7);
        return false;
    }
    log(formatted("ConnectionBase::setState: setting state %d ok", newState), 7);
    state_.store(newState, std::memory_order_release);
    // The state is stored before the interrupt is cleared: a thread released by waitWhileAborting
    // finds the final state, and the second busy check in requestAbort relies on the same order.
    if (newState == kStateIdle || newState == kStateError)
        interrupt_.fetch_and(~kInterruptFlagsMask);
    if (notifyListeners)
        notify(kMessageStateChanged, static_cast<std::uint32_t>(newState), nullptr);
    return true;
}

bool ConnectionBase::checkAndSetState(std::int32_t expected, std::int32_t newState, bool notifyListeners)
{
    const std::int32_t current = state();
    if (current != expected) {
        log(formatted("ConnectionBase(%1%)::checkAndSetState failed: %2% != %3%", id_, current, expected), 7);
        return false;
    }
    return setState(newState, notifyListeners);
}

// The first error wins; a later call changes nothing and just gets its own code back. Listeners
// hear of the error before the state change, and lastError_ is stored ahead of both.
ConnectionBase::eError ConnectionBase::setError(eError code, const std::string& text, bool notifyListeners)
{
    if (state() == kStateError)
        return code;
    log(formatted("ConnectionBase(%1%)::setError %2%", id_, code), 1);
    lastError_.store(code);
    if (notifyListeners) {
        auto stack = std::make_shared<PA::ErrorStack>(static_cast<std::int32_t>(code), text);
        notify(kMessageError, code, std::make_shared<PA::MsgErrorData>(stack));
    }
    setState(kStateError, notifyListeners);
    return code;
}

ConnectionBase::eError ConnectionBase::setError(eError code, const std::string& text,
                                                std::shared_ptr<PA::ErrorStack>& stack, bool notifyListeners)
{
    if (state() == kStateError)
        return code;
    lastError_.store(code);
    if (notifyListeners) {
        // A null stack is created and handed back to the caller. With 104 on top, another 104
        // without text adds nothing, while 104 with a text, or 109, is pushed.
        if (!stack)
            stack = std::make_shared<PA::ErrorStack>(static_cast<std::int32_t>(code), text);
        else if (!(stack->last().code == static_cast<std::int32_t>(code) && text.empty()))
            stack->push(static_cast<std::int32_t>(code), text);
        notify(kMessageError, code, std::make_shared<PA::MsgErrorData>(stack));
    }
    setState(kStateError, notifyListeners);
    return code;
}

void ConnectionBase::notify(eMessage message, std::uint32_t value, const Payload& payload)
{
    // During an abort only errors reach the listeners, so completeAbort has to clear the mode
    // before it reports.
    if (interruptMode() == kInterruptAbort && message != kMessageError)
        return;
    messageSignal_(message, value, payload);
}

void ConnectionBase::connectListener(Handler handler, boost::signals2::scoped_connection& into)
{
    into = messageSignal_.connect(std::move(handler));
}

bool ConnectionBase::requestAbort(bool silent)
{
    if (!isBusy())
        return false;
    std::uint32_t current = interrupt_.load();
    for (;;) {
        const std::uint32_t mode = current & kInterruptModeMask;
        if (mode == kInterruptAbort)
            return false;
        // A pause turned into an abort stays the same interrupt: the steps
        // queued for the pause carry the abort on.
        const std::uint32_t episode
            = (current & ~kInterruptFlagsMask) + (mode == kInterruptNone ? kInterruptEpisodeStep : 0);
        // With no interrupt set and the count at 4, the abort becomes episode 5; a pause that is
        // already episode 5 turns into an abort still numbered 5. A failed exchange reloads
        // `current`, and the loop decides again.
        if (interrupt_.compare_exchange_weak(current, episode | kInterruptAbort | (silent ? kInterruptSilent : 0)))
            break;
    }
    // The request may have ended (idle or error, which clear the interrupt)
    // between the busy check above and the flag: nothing would then clear
    // the abort, and a caller waiting for it would wait for ever.
    if (!isBusy()) {
        clearInterrupt(kInterruptAbort);
        return false;
    }
    return true;
}

bool ConnectionBase::requestPause()
{
    if (!isBusy())
        return false;
    std::uint32_t current = interrupt_.load();
    while ((current & kInterruptModeMask) == kInterruptNone) {
        const std::uint32_t next
            = ((current & ~kInterruptFlagsMask) + kInterruptEpisodeStep) | kInterruptPause;
        if (interrupt_.compare_exchange_weak(current, next))
            return true;
    }
    return false;
}

// Clears the flags but keeps the episode count. Of several callers for one interrupt just one gets
// true, so its completion is reported once; if a pause has become an abort, completePause fails
// here and leaves it alone.
bool ConnectionBase::clearInterrupt(std::int32_t mode)
{
    std::uint32_t current = interrupt_.load();
    while ((current & kInterruptModeMask) == static_cast<std::uint32_t>(mode))
        if (interrupt_.compare_exchange_weak(current, current & ~kInterruptFlagsMask))
            return true;
    return false;
}

std::uint32_t ConnectionBase::interruptEpisode() const
{
    return interrupt_.load() >> kInterruptEpisodeShift;
}

// A step queued in episode 5 gets false once that interrupt is cleared or episode 6 has begun.
bool ConnectionBase::interruptPending(std::uint32_t episode) const
{
    const std::uint32_t current = interrupt_.load();
    return (current & kInterruptModeMask) != kInterruptNone && (current >> kInterruptEpisodeShift) == episode;
}

void ConnectionBase::completeAbort()
{
    if (silentAbort()) {
        // A silent abort has a caller waiting for the request to end: it ends
        // with the idle state (which clears it), so that caller never sees
        // the state the abort passed through.
        if (interruptMode() == kInterruptAbort) {
            setState(kStateIdle, false);
            // Also where the state could not change (already idle, or the
            // error state): the waiting caller is released either way.
            clearInterrupt(kInterruptAbort);
        }
        return;
    }
    if (!clearInterrupt(kInterruptAbort))
        return;
    notify(kMessageAborted, 0, nullptr);
    setState(kStateIdle, true);
}

void ConnectionBase::completePause()
{
    // setState does not clear the interrupt for the paused state, so it is cleared here;
    // beginOperation accepts work again afterwards.
    if (!clearInterrupt(kInterruptPause))
        return;
    notify(kMessagePaused, 0, nullptr);
    setState(kStatePaused, true);
}

bool ConnectionBase::beginOperation()
{
    if (interruptMode() != kInterruptNone)
        return false;
    pendingOperations_.fetch_add(1);
    return true;
}

// Returns the count before the decrement: 1 means the last operation has ended, 0 that none was
// pending. At 0 nothing is subtracted, so the count cannot wrap.
std::uint32_t ConnectionBase::endOperation()
{
    std::uint32_t count = pendingOperations_.load();
    while (count != 0 && !pendingOperations_.compare_exchange_weak(count, count - 1)) {
    }
    return count;
}

// False means the handler will not run. After true an endOperation has to follow, as nothing here
// lowers the count.
bool ConnectionBase::postToStrand(std::function<void()> handler)
{
    if (!strand_ || !beginOperation())
        return false;
    asio::post(strand_->strand, std::move(handler));
    return true;
}

// Goes through during an interrupt too, when counted work is refused; without a strand the handler
// is dropped.
void ConnectionBase::postUncounted(std::function<void()> handler)
{
    if (strand_)
        asio::post(strand_->strand, std::move(handler));
}

// Runs the handler before returning if the caller is already on the strand, otherwise queues it.
void ConnectionBase::dispatchToStrand(std::function<void()> handler)
{
    if (strand_)
        asio::dispatch(strand_->strand, std::move(handler));
}

bool ConnectionBase::onOwnStrand() const
{
    return strand_ && strand_->strand.running_in_this_thread();
}

// Polls until the abort is cleared, so it must not run on the thread that has to complete that
// abort.
void ConnectionBase::waitWhileAborting() const
{
    while (interruptMode() == kInterruptAbort)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The strand runs posted handlers in order, so those queued before the marker have finished when
// it runs. On the strand itself the marker could not run until this returns, hence the early exit.
void ConnectionBase::drainStrand()
{
    if (!strand_ || onOwnStrand())
        return;
    std::promise<void> drained;
    postUncounted([&drained] { drained.set_value(); });
    drained.get_future().wait();
}

// Bypasses setState, which would refuse to leave the error state; listeners hear nothing and the
// interrupt word stays as it is.
void ConnectionBase::resetState()
{
    state_.store(kStateIdle, std::memory_order_release);
    lastError_.store(0);
}

// The table is translated once, on the first call, and kept, so the returned reference stays
// valid. An unlisted code such as 110 gets the text of 122, which therefore has to remain in the
// table.
const std::string& ConnectionBase::errorText(eError code)
{
    static const std::map<eError, std::string> texts = [] {
        const std::map<eError, const char*> english = {
            {0, "no error"},
            {1, "network not avail"},
            {102, "could not connect"},
            {103, "could not connect"},
            {104, "download interrupted"},
            {109, "Network timeout"},
            {116, "Could not open download file (disk full?), download aborted"},
            {117, "File verification failed"},
            {118, "Could not open download file (disk full?), download aborted"},
            {121, "Not all parts of the file could be downloaded, download aborted"},
            {122, "Internal connection error!"},
        };
        std::map<eError, std::string> translated;
        for (const auto& [key, text] : english)
            translated[key] = translateServiceMessage(text, "");
        return translated;
    }();
    const auto found = texts.find(code);
    return found != texts.end() ? found->second : texts.at(122);
}

} // namespace QV::Pelvar

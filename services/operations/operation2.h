#pragma once
// The asynchronous operations of the service engine. Every step of an
// operation (its start, abort requests, listener changes and message
// deliveries) runs on the operation's strand, so its listeners see its
// messages one at a time and in the order sent.

#include "services/operations/task_scheduler.h"
#include "services/support/operation_data.h"
#include "services/support/service_log.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace QV::Pelvar {

class Operation2 : public Task, public SupportsLogging {
public:
    enum eState : std::uint32_t {
        idle = 0,
        startRequested = 1,
        started = 2,
        active = 3,
        finalPhase = 4,
        paused = 5,
        failed = 6,
    };
    enum eMessage : std::uint32_t {
        stateChanged = 0,
        progress = 1,
        finished = 2,
        aborted = 3,
        error = 4,
    };
    using MessageFunction =
        std::function<void(eMessage message, std::uint32_t code, std::shared_ptr<PA::MessageData> data)>;

    // A kind fixed by the subclass. When the scheduler does not take the
    // task, the operation is failed with error code 1 and can never start.
    explicit Operation2(std::uint32_t kind);
    ~Operation2() override;

    // Aborts (waiting) before it detaches.
    void detach() override;

    // True when the other operation does the same work.
    virtual bool isEqual(const Operation2& other) const = 0;

    // 0 queued, 3 the operation has failed, 5 not idle.
    std::uint32_t start();
    // 0, or 3 when the operation is not running. Only the first request
    // queues onAbortImpl; with wait, returns once the operation is idle or
    // failed.
    std::uint32_t abort(bool wait);
    bool isRunning() const;

    void addListener(const void* key, MessageFunction function);
    void removeListener(const void* key);
    // Queues the delivery; listeners are never called from inside.
    void sendMessage(eMessage message, std::uint32_t code, std::shared_ptr<PA::MessageData> data);

    std::uint32_t kind() const { return kind_; }
    eState state() const { return state_.load(); }
    std::uint32_t errorCode() const { return errorCode_.load(); }
    bool abortPending() const { return abortPending_.load(); }
    bool pausePending() const { return pausePending_.load(); }

    // Queues onAbortImpl as the first abort request does; false when an
    // abort is pending already. The manager's stop uses it.
    bool requestAbort();

protected:
    virtual void onStartImpl() = 0;
    virtual void onPauseImpl() = 0;
    virtual void onResumeImpl() = 0;
    virtual void onAbortImpl() = 0;
    virtual void onPaused();
    virtual void onFinished(std::uint32_t code, std::shared_ptr<PA::MessageData> data, bool aborted);

    // State := failed; with notify sends (error, code, the stack wrapped in
    // a MsgErrorData). Returns the code.
    std::uint32_t fail(std::uint32_t code, std::shared_ptr<PA::ErrorStack> errors, bool notify);
    // Moves to a working state and reports it, unless it is there already
    // or failed.
    void enterState(eState state);
    // Every subclass destructor calls this first, while its overrides still
    // exist: abort with waiting, then detach.
    void finishLifetime();
    // A function that runs a job on this operation's strand, for callers
    // that may outlive the operation: once it has detached, jobs are
    // dropped.
    std::function<void(std::function<void(Operation2&)>)> strandCallback() const;

private:
    // Jobs on the strand reach the operation through this, so a job that
    // runs after the operation has detached does nothing.
    struct Presence {
        std::recursive_mutex mutex;
        Operation2* self = nullptr;
    };
    bool postJob(std::function<void(Operation2&)> job);
    void runStartHandler();

    std::uint32_t kind_;
    std::atomic<eState> state_{idle};
    std::atomic<std::uint32_t> errorCode_{0};
    std::atomic<bool> abortPending_{false};
    std::atomic<bool> pausePending_{false};
    std::map<const void*, MessageFunction> listeners_;
    std::shared_ptr<Presence> presence_;
};

} // namespace QV::Pelvar

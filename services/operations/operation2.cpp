#include "services/operations/operation2.h"

#include <chrono>
#include <thread>

namespace QV::Pelvar {

Operation2::Operation2(std::uint32_t kind) : kind_(kind), presence_(std::make_shared<Presence>()) {
    presence_->self = this;
    if (!attach()) {
        state_ = failed;
        errorCode_ = 1;
    }
}

// A subclass has aborted and detached in its own destructor; here its
// overrides are gone, so queued jobs are only cut off.
Operation2::~Operation2() {
    {
        std::lock_guard lock(presence_->mutex);
        presence_->self = nullptr;
    }
    Task::detach();
}

void Operation2::finishLifetime() {
    if (isAttached())
        detach();
}

void Operation2::detach() {
    if (!isAttached())
        return;
    abort(true);
    {
        std::lock_guard lock(presence_->mutex);
        presence_->self = nullptr;
    }
    Task::detach();
}

bool Operation2::postJob(std::function<void(Operation2&)> job) {
    return post([presence = presence_, job = std::move(job)] {
        std::lock_guard lock(presence->mutex);
        if (presence->self)
            job(*presence->self);
    });
}

std::function<void(std::function<void(Operation2&)>)> Operation2::strandCallback() const {
    auto post = poster();
    if (!post)
        return [](std::function<void(Operation2&)>) {};
    return [post, presence = presence_](std::function<void(Operation2&)> job) {
        post([presence, job = std::move(job)] {
            std::lock_guard lock(presence->mutex);
            if (presence->self)
                job(*presence->self);
        });
    };
}

std::uint32_t Operation2::start() {
    eState expected = idle;
    if (state_.compare_exchange_strong(expected, startRequested)) {
        if (!postJob([](Operation2& op) { op.runStartHandler(); }))
            state_ = idle;
        return 0;
    }
    return expected == failed ? 3 : 5;
}

void Operation2::runStartHandler() {
    eState current = state_.load();
    if (current != started && current != failed) {
        state_ = started;
        sendMessage(stateChanged, started, nullptr);
    }
    if (isAttached())
        onStartImpl();
}

bool Operation2::requestAbort() {
    if (abortPending_.exchange(true))
        return false;
    postJob([](Operation2& op) { op.onAbortImpl(); });
    return true;
}

std::uint32_t Operation2::abort(bool wait) {
    if (!isRunning())
        return 3;
    requestAbort();
    if (wait)
        while (isRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}

bool Operation2::isRunning() const {
    eState current = state_.load();
    return current != idle && current != failed;
}

void Operation2::addListener(const void* key, MessageFunction function) {
    postJob([key, function = std::move(function)](Operation2& op) { op.listeners_.emplace(key, function); });
}

void Operation2::removeListener(const void* key) {
    postJob([key](Operation2& op) { op.listeners_.erase(key); });
}

void Operation2::sendMessage(eMessage message, std::uint32_t code, std::shared_ptr<PA::MessageData> data) {
    postJob([message, code, data = std::move(data)](Operation2& op) {
        // A listener may remove itself; deliver to the set as it stood.
        const auto listeners = op.listeners_;
        for (const auto& [key, function] : listeners)
            function(message, code, data);
    });
}

std::uint32_t Operation2::fail(std::uint32_t code, std::shared_ptr<PA::ErrorStack> errors, bool notify) {
    state_ = failed;
    errorCode_ = code;
    if (notify)
        sendMessage(error, code, std::make_shared<PA::MsgErrorData>(std::move(errors)));
    return code;
}

void Operation2::enterState(eState state) {
    eState current = state_.load();
    if (current == state || current == failed)
        return;
    state_ = state;
    sendMessage(stateChanged, state, nullptr);
}

void Operation2::onFinished(std::uint32_t code, std::shared_ptr<PA::MessageData> data, bool wasAborted) {
    sendMessage(wasAborted ? aborted : finished, code, std::move(data));
    if (isRunning()) {
        state_ = idle;
        sendMessage(stateChanged, idle, nullptr);
    }
}

void Operation2::onPaused() {
    pausePending_ = false;
    enterState(paused);
}

} // namespace QV::Pelvar

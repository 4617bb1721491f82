#include "ui/window/timer_manager.h"

#include "ui/window/app_module.h"
#include "ui/window/application.h"
#include "ui/window/window_platform.h"

#include "varave/gp/clock.h"

#include <algorithm>
#include <vector>

namespace QV::UIA {

namespace pw = platform::window;

namespace {

// Which bridge each running platform timer belongs to.
std::vector<EventTimerManagerWinBridge*>& runningBridges()
{
    static std::vector<EventTimerManagerWinBridge*> bridges;
    return bridges;
}

void timerCallback(pw::WindowHandle, uint32_t, uintptr_t timerId, uint32_t)
{
    if (timerId == 0)
        return;
    for (EventTimerManagerWinBridge* bridge : runningBridges()) {
        if (bridge->timerId() == timerId) {
            bridge->manager().runRound();
            return;
        }
    }
}

} // namespace

EventTimerManagerWinBridge::~EventTimerManagerWinBridge() { stop(); }

void EventTimerManagerWinBridge::start(int32_t interval)
{
    if (timerId_ != 0 || interval <= 0)
        return;
    pw::Backend* backend = windowPlatform();
    if (!backend)
        return;
    timerId_ = backend->messages().setTimer(static_cast<uint32_t>(interval), &timerCallback);
    if (timerId_ != 0) {
        queue_ = &backend->messages();
        runningBridges().push_back(this);
    }
}

void EventTimerManagerWinBridge::stop()
{
    if (timerId_ == 0)
        return;
    queue_->killTimer(timerId_);
    queue_ = nullptr;
    timerId_ = 0;
    auto& bridges = runningBridges();
    bridges.erase(std::remove(bridges.begin(), bridges.end(), this), bridges.end());
}

TimerManager::TimerManager(int32_t baseTick)
    : bridge_(std::make_unique<EventTimerManagerWinBridge>(*this)), baseTick_(baseTick), lastRound_(now())
{
}

TimerManager::TimerManager(int32_t baseTick, std::unique_ptr<EventTimerManagerOsBridge> bridge)
    : bridge_(std::move(bridge)), baseTick_(baseTick), lastRound_(now())
{
}

TimerManager::~TimerManager()
{
    if (first_ && bridge_)
        bridge_->stop();
    for (TimerNode* node = first_; node;) {
        TimerNode* next = node->next;
        delete node;
        node = next;
    }
}

void TimerManager::setBridge(std::unique_ptr<EventTimerManagerOsBridge> bridge)
{
    if (first_ && bridge_)
        bridge_->stop();
    bridge_ = std::move(bridge);
    if (first_ && bridge_)
        bridge_->start(baseTick_);
}

int64_t TimerManager::now() noexcept { return currentClock().nowMicros() * 10; }

int32_t TimerManager::roundInterval(int32_t interval, int32_t baseTick) noexcept
{
    if (interval <= baseTick)
        return baseTick;
    const int32_t multiple = baseTick * (interval / baseTick);
    return multiple + baseTick / 2 < interval ? multiple + baseTick : multiple;
}

TimerNode* TimerManager::addJob(EventTarget* target, int32_t interval, int32_t priority)
{
    auto* node = new TimerNode;
    node->interval = interval;
    node->remaining = interval;
    node->priority = priority;
    node->target = target;
    const bool wasEmpty = first_ == nullptr;
    TimerNode* before = first_;
    while (before && before->priority >= priority)
        before = before->next;
    if (before) {
        node->next = before;
        node->previous = before->previous;
        if (before->previous)
            before->previous->next = node;
        else
            first_ = node;
        before->previous = node;
    } else {
        node->previous = last_;
        if (last_)
            last_->next = node;
        else
            first_ = node;
        last_ = node;
    }
    if (wasEmpty && bridge_)
        bridge_->start(baseTick_);
    return node;
}

void TimerManager::removeJob(TimerNode* node)
{
    if (node->busy >= 1) {
        node->removed = true;
        return;
    }
    if (node->previous)
        node->previous->next = node->next;
    else
        first_ = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        last_ = node->previous;
    delete node;
    if (!first_ && bridge_)
        bridge_->stop();
}

void TimerManager::tickJob(TimerNode* node)
{
    ++node->busy;
    node->remaining -= baseTick_;
    if (node->remaining <= 0) {
        if (-node->remaining * 2 > baseTick_) {
            // Fired too early this pass: wait for the next, keeping the phase.
            const int32_t reload = node->interval + node->remaining;
            node->remaining = reload == 0 ? node->interval : reload;
        } else {
            node->remaining = node->interval;
            TimerTick tick{node, node->interval};
            node->target->send(kTimerTickEvent, reinterpret_cast<intptr_t>(&tick));
        }
    }
    --node->busy;
}

void TimerManager::runRound()
{
    lastRound_ = now();
    for (TimerNode* node = first_; node;) {
        tickJob(node);
        TimerNode* next = node->next;
        if (node->removed)
            removeJob(node);
        node = next;
    }
}

void TimerManager::checkStarvation()
{
    const int64_t elapsed = (now() - lastRound_) / 10'000;
    if (elapsed > 2 * baseTick_)
        runRound();
}

TimerNode* startTimer(EventTarget* target, int32_t interval, int32_t priority)
{
    Application* application = getApplication();
    if (!application || !target)
        return nullptr;
    TimerManager& manager = application->timerManager();
    return manager.addJob(target, TimerManager::roundInterval(interval, manager.baseTick()), priority);
}

void cancelTimer(EventTarget* target, TimerNode* node)
{
    Application* application = getApplication();
    if (!application || !node || node->target != target)
        return;
    application->timerManager().removeJob(node);
}

} // namespace QV::UIA

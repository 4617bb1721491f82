/*
 * Sends the queued statistics events from one background thread. The loop holds mutex_ while it
 * works and releases it inside waitForWakeUp, so stop waits for a send in progress. Each round
 * copies the current configuration, then sits out a back-off, sends one batch or sleeps until
 * something is queued. Wake-ups travel through signalled_ under a separate mutex. Once stop clears
 * running_, the time left before the deadline goes to the rest of the queue.
 */
#include "services/statistics/worker_thread.h"

#include "services/statistics/event_store.h"
#include "services/statistics/request_context.h"
#include "services/statistics/statistics_clock.h"
#include "services/statistics/statistics_configuration.h"
#include "services/statistics/statistics_json.h"
#include "services/statistics/statistics_names.h"
#include "services/statistics/statistics_settings.h"
#include "varave/gp/base64.h"

namespace qv::tovk {

// The JSON text [1], for instance, becomes ip=1&data=WzFd.
std::string encodeRequestBody(const std::string& jsonText)
{
    return "ip=1&data=" + QV::GP::base64Encode(jsonText.data(), jsonText.size());
}

WorkerThread::WorkerThread(EventStore& store, RequestContext& requestContext)
    : store_(&store), requestContext_(&requestContext)
{
}

WorkerThread::~WorkerThread()
{
    // Deadline 0 lies before the current time, so the drain loop in run sends nothing more.
    stop(0);
}

void WorkerThread::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_)
        return;
    started_ = true;
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void WorkerThread::stop(int64_t deadline)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_)
            return;
        running_ = false;
        drainDeadline_ = deadline;
    }
    notify();
    // Joined with mutex_ released: run must take it again to leave waitForWakeUp and see running_
    // cleared.
    thread_.join();
}

void WorkerThread::notify()
{
    {
        std::lock_guard<std::mutex> lock(signalMutex_);
        // The flag keeps a notification that arrives between the queue check and the wait, which
        // the condition variable alone would lose.
        signalled_ = true;
    }
    wakeUp_.notify_all();
}

void WorkerThread::waitForWakeUp(std::unique_lock<std::mutex>& lock, int64_t ticks, bool untilQueued)
{
    if (!untilQueued) {
        // Only an event tracked from now on ends a pause. Cleared while
        // mutex_ is still held: the wake-up of stop, which clears `running_`
        // under mutex_, always comes after it.
        std::lock_guard<std::mutex> signal(signalMutex_);
        signalled_ = false;
    }
    lock.unlock();
    {
        std::unique_lock<std::mutex> signal(signalMutex_);
        const auto done = [this] { return signalled_; };
        if (ticks <= 0)
            wakeUp_.wait(signal, done);
        else
            statisticsClock().waitFor(wakeUp_, signal, ticks, done);
        signalled_ = false;
    }
    lock.lock();
}

void WorkerThread::refresh()
{
    const Configuration configuration = effectiveConfiguration();
    serviceUrl_ = configuration.serviceUrl;
    projectToken_ = configuration.projectToken;
    configurationVersion_ = configuration.version;
}

void WorkerThread::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        refresh();
        if (backoffSeconds_ > 0) {
            // 300 seconds are 3,000,000,000 ticks of 100 ns, too many for a signed 32-bit number,
            // hence the 64-bit factor.
            waitForWakeUp(lock, int64_t{backoffSeconds_} * kTicksPerSecond, false);
            backoffSeconds_ = 0;
            continue;
        }
        {
            // Cleared before the queue is looked at: an event queued after
            // this point ends the wait below.
            std::lock_guard<std::mutex> signal(signalMutex_);
            signalled_ = false;
        }
        if (store_->queueLength() != 0)
            sendPending();
        else if (running_)
            waitForWakeUp(lock, 0, true);
    }
    StatisticsClock& clock = statisticsClock();
    // mutex_ is still held here. The deadline is tested between batches, so a post under way runs
    // to its own end or timeout.
    while (clock.now() < drainDeadline_ && store_->queueLength() != 0) {
        refresh();
        sendPending();
    }
}

std::pair<bool, std::string> WorkerThread::post(const std::string& body)
{
    auto result = std::make_shared<AsyncHttpResult>();
    requestContext_->post(serviceUrl_, body, AsyncHttpResult::completion(result));
    auto outcome = result->wait(kPostTimeoutMs * kTicksPerMillisecond);
    // Acted on by the next round of run; the drain loop does not pause.
    if (!outcome.first)
        backoffSeconds_ = kBackoffSeconds;
    return outcome;
}

bool WorkerThread::createAlias()
{
    Event alias(names::createAlias, true);
    alias.property(names::distinctId) = Value(makeAliasId());
    alias.property(names::alias) = Value(deriveDistinctId().second);
    alias.property(names::token) = Value(projectToken_);
    return post(encodeRequestBody(jsonText(toJson(alias.data)))).first;
}

void WorkerThread::sendPending()
{
    // Nothing leaves the machine once the user has switched transfers off,
    // except the "Opt out" event that the switch queued.
    const bool allowed = isStatisticsTransferAllowed();
    if (!allowed) {
        for (QueuedEvent& dropped : store_->dropUnlessSentWhenOff())
            if (dropped.callback)
                dropped.callback(false, "Transfer not allowed");
    } else if (!aliasCreated_) {
        aliasCreated_ = createAlias();
        // Without the alias no event is taken: the queue stays whole and a later round tries the
        // alias again.
        if (!aliasCreated_)
            return;
    }
    std::vector<QueuedEvent> batch = store_->takeBatch(kBatchSize);
    if (batch.empty())
        return;
    web::json::value array = web::json::value::array(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
        // The token is set at sending time and removed before a requeue, so a later attempt
        // carries the token in force then.
        setJsonProperty(batch[i].json, names::token, Value(projectToken_));
        array[i] = batch[i].json;
    }
    const auto [delivered, response] = post(encodeRequestBody(jsonText(array)));
    for (QueuedEvent& entry : batch) {
        if (!delivered && entry.keepWhenUndelivered) {
            web::json::value copy = entry.json;
            removeJsonProperty(copy, names::token);
            // The callback is not handed on: the event reports once, as undelivered, even if a
            // later batch delivers it.
            store_->requeue(copy, entry.sendWhenOff);
        }
        // Runs on the sender thread with mutex_ held, so a callback must not call stop.
        if (entry.callback)
            entry.callback(delivered, response);
    }
}

} // namespace qv::tovk

/*
 * Keeps one I/O context running on a growing set of worker threads, with a watchdog thread beside
 * them that polls deadlines. An engaged keepAlive is what "started" means: it holds the workers in
 * run() while no work is queued, and releasing it lets them finish. Three mutexes split the state:
 * mutex_ for workers and connections, settingsMutex_ for the adjustable values, watchMutex_ for
 * the watchdog. The watchdog takes settingsMutex_ while holding watchMutex_, so the reverse order
 * would risk a deadlock.
 */
#include "services/net/network.h"

#include "services/engine/network_settings.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <openssl/ssl.h>

#include <exception>
#include <optional>

namespace QV::Pelvar {

namespace {
// How often the watchdog compares deadlines with the clock.
constexpr std::chrono::milliseconds kWatchdogPeriod {250};
// A worker whose runs fail this often in all ends.
constexpr int kMaxFailedRuns = 5;
} // namespace

struct Network::Impl {
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepAlive;
};

Network& Network::instance()
{
    static Network network;
    return network;
}

Network::Network() : impl_(std::make_unique<Impl>())
{
    // The TLS library is set up first, so that its clean-up at exit comes
    // after this object's: the workers' per-thread TLS state is freed when
    // they end.
    OPENSSL_init_ssl(0, nullptr);
    // The settings outlive the service: its connections read them until
    // the end.
    NetworkSettings::instance();
}

Network::~Network()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.clear();
    }
    // Unlike stop(), this does not let queued work run out: io.stop() makes the workers return as
    // soon as their current handler ends.
    impl_->keepAlive.reset();
    impl_->io.stop();
    for (auto& worker : workers_)
        if (worker->joinable())
            worker->join();
    workers_.clear();
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        watchdogStop_ = true;
    }
    watchWake_.notify_all();
    if (watchdog_.joinable())
        watchdog_.join();
}

std::uint32_t Network::start(unsigned maxThreads)
{
    if (impl_->keepAlive)
        return 1;
    maxThreads_ = maxThreads == 0 ? 1 : maxThreads;
    // A context that ran out of work or was stopped makes run() return at once until it is
    // restarted.
    impl_->io.restart();
    impl_->keepAlive.emplace(asio::make_work_guard(impl_->io));
    {
        // Only one worker starts here. After start(4) the first three connections add one each,
        // and the fourth finds the limit reached.
        std::lock_guard<std::mutex> lock(mutex_);
        startWorker();
    }
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        // Cleared before the thread exists, or watchdogMain() would see the flag of an earlier
        // stop and end immediately.
        watchdogStop_ = false;
    }
    watchdog_ = std::thread([this] { watchdogMain(); });
    return 0;
}

std::uint32_t Network::stop()
{
    if (!impl_->keepAlive)
        return 2;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connections_.empty())
            return 3;
    }
    // Without the guard, run() returns once the queued handlers are done. The joins happen outside
    // mutex_, so a handler that needs it can still finish.
    impl_->keepAlive.reset();
    for (auto& worker : workers_)
        if (worker->joinable())
            worker->join();
    workers_.clear();
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        watchdogStop_ = true;
    }
    watchWake_.notify_all();
    if (watchdog_.joinable())
        watchdog_.join();
    impl_->io.restart();
    return 0;
}

bool Network::started() const
{
    return impl_->keepAlive.has_value();
}

// The caller holds mutex_, which guards workers_.
void Network::startWorker()
{
    asio::io_context* io = &impl_->io;
    workers_.push_back(std::make_shared<std::thread>([io] {
        int failed = 0;
        // An exception from a handler leaves run(), which is simply entered again. The count
        // covers the worker's whole life, not failures in a row.
        while (failed < kMaxFailedRuns) {
            try {
                io->run();
                return;
            } catch (const std::exception&) {
                ++failed;
            }
        }
    }));
}

asio::io_context* Network::registerConnection(ConnectionBase* connection)
{
    if (!started())
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // A second registration of the same connection is refused here, before it can add a worker.
    if (!connections_.insert(connection).second)
        return nullptr;
    if (workers_.size() < maxThreads_)
        startWorker();
    return &impl_->io;
}

void Network::unregisterConnection(ConnectionBase* connection)
{
    if (!started())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(connection);
}

void Network::setProxy(const std::string& host, std::int32_t port)
{
    NetworkSettings::instance().setProxy(host, port);
}

std::string Network::proxyHost() const
{
    std::string host;
    std::int32_t port = 0;
    NetworkSettings::instance().getProxy(host, port);
    return host;
}

std::int32_t Network::proxyPort() const
{
    std::string host;
    std::int32_t port = 0;
    NetworkSettings::instance().getProxy(host, port);
    return port;
}

std::string Network::clientIdentification() const
{
    return NetworkSettings::instance().clientIdentification();
}

// A deadline already armed keeps its old span, because Socket2 stores the finished time; the new
// values count from the next arming.
void Network::setTimeouts(const Timeouts& timeouts)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    timeouts_ = timeouts;
}

Network::Timeouts Network::timeouts() const
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return timeouts_;
}

void Network::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    clock_ = std::move(clock);
}

std::chrono::steady_clock::time_point Network::now() const
{
    Clock clock;
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        // Copied under the lock but called outside it, so a clock may itself use the settings
        // without locking settingsMutex_ twice.
        clock = clock_;
    }
    return clock ? clock() : std::chrono::steady_clock::now();
}

// Socket2 reads the path in its constructor, so a change reaches only sockets created afterwards.
void Network::setCaFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    caFile_ = path;
}

std::string Network::caFile() const
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return caFile_;
}

void Network::watch(DeadlineWatched* watched)
{
    std::lock_guard<std::mutex> lock(watchMutex_);
    watched_.insert(watched);
}

void Network::unwatch(DeadlineWatched* watched)
{
    // The watchdog holds this mutex through its whole round of checks, so getting it means no
    // check is running. A checkDeadline() that called unwatch() would lock against itself.
    std::lock_guard<std::mutex> lock(watchMutex_);
    watched_.erase(watched);
}

void Network::watchdogMain()
{
    std::unique_lock<std::mutex> lock(watchMutex_);
    while (!watchdogStop_) {
        // The wait gives up the mutex, letting watch() and unwatch() in. A spurious wake-up merely
        // brings one round of checks forward.
        watchWake_.wait_for(lock, kWatchdogPeriod);
        if (watchdogStop_)
            break;
        const auto current = now();
        for (DeadlineWatched* watched : watched_)
            watched->checkDeadline(current);
    }
}

std::size_t Network::workerCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts thread objects, including a worker that ended after its failed runs, since entries
    // leave only at stop or destruction.
    return workers_.size();
}

std::size_t Network::connectionCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.size();
}

} // namespace QV::Pelvar

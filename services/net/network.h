#pragma once
// The process-wide connection service: the asynchronous I/O context of the
// service library, the worker threads that run it and the set of live
// connections.
//
// - A connection registers at construction and gets the I/O context back
//   (none while the service is stopped, or for a connection registered
//   already). Each newly registered connection adds one worker thread until
//   the maximum given to start() is reached; threads stay until stop().
// - stop() refuses (3) while connections live, so no connection ever
//   outlives its I/O context.
// - The proxy and the identification text are the service's
//   NetworkSettings; the time-outs, the clock that measures them and the
//   extra trust anchor file are kept here.
//
// Time-outs: a connection that waits on its peer (connecting, handshaking,
// a read or a write) is watched by one watchdog thread that compares its
// deadline with the clock four times a second; an expired deadline ends the
// step with error 104 ("timed out"). Tests put in a clock of their own.
//
// start() and stop() take no lock and must not run on a worker thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace asio {
class io_context;
}

namespace QV::Pelvar {

class ConnectionBase;

// A connection whose deadline the watchdog checks.
class DeadlineWatched {
public:
    virtual ~DeadlineWatched() = default;
    // Called on the watchdog thread, with the service's lock held: it may
    // only look at its deadline and queue work.
    virtual void checkDeadline(std::chrono::steady_clock::time_point now) = 0;
};

class Network {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    struct Timeouts {
        // Resolving, connecting and the TLS handshake together.
        std::chrono::milliseconds connect {30000};
        // Each wait for a read or a write to move on.
        std::chrono::milliseconds idle {60000};
    };

    static Network& instance();

    Network();
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // 0 started now (0 threads counts as 1); 1 already started.
    std::uint32_t start(unsigned maxThreads);
    // 0 stopped; 2 not started; 3 connections still registered.
    std::uint32_t stop();
    bool started() const;

    asio::io_context* registerConnection(ConnectionBase* connection);
    void unregisterConnection(ConnectionBase* connection);

    void setProxy(const std::string& host, std::int32_t port);
    std::string proxyHost() const;
    std::int32_t proxyPort() const;
    std::string clientIdentification() const;

    void setTimeouts(const Timeouts& timeouts);
    Timeouts timeouts() const;
    // Null puts the steady clock back.
    void setClock(Clock clock);
    std::chrono::steady_clock::time_point now() const;
    // A PEM file of further trust anchors beside the system's (empty: none).
    void setCaFile(const std::string& path);
    std::string caFile() const;

    void watch(DeadlineWatched* watched);
    // Returns once no deadline check of the object runs any more.
    void unwatch(DeadlineWatched* watched);

    std::size_t workerCount() const;
    std::size_t connectionCount() const;
    unsigned maxThreads() const { return maxThreads_; }

private:
    struct Impl;
    void startWorker();
    void watchdogMain();

    unsigned maxThreads_ = 4;
    std::unique_ptr<Impl> impl_;
    std::vector<std::shared_ptr<std::thread>> workers_;
    mutable std::mutex mutex_;
    std::set<ConnectionBase*> connections_;

    mutable std::mutex settingsMutex_;
    Timeouts timeouts_;
    Clock clock_;
    std::string caFile_;

    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    std::set<DeadlineWatched*> watched_;
    bool watchdogStop_ = false;
    std::thread watchdog_;
};

// The old name of the same object.
using IoServicePool = Network;

} // namespace QV::Pelvar

#pragma once
// A thread that stands in for an audio device's thread: it runs a "process
// call" either once per step() or freely, over and over, until held again.
// Tests drive the engine's audio side through it without a sound card.

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace zt {

class ProcessThread {
public:
    explicit ProcessThread(std::function<void()> processCall)
        : call_(std::move(processCall))
        , thread_([this] { loop(); })
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return threadId_.load() != 0; });
    }

    ~ProcessThread()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    ProcessThread(const ProcessThread&) = delete;
    ProcessThread& operator=(const ProcessThread&) = delete;

    // Runs one process call on the thread and returns when it has finished.
    void step()
    {
        std::unique_lock lock(mutex_);
        const int64_t target = calls_.load() + 1;
        ++stepRequests_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return calls_.load() >= target; });
    }

    // Runs process calls one after another, `pauseMicros` of real time apart.
    void runFreely(int pauseMicros = 50)
    {
        {
            std::lock_guard lock(mutex_);
            free_ = true;
            pauseMicros_ = pauseMicros;
        }
        changed_.notify_all();
    }

    // Ends free running after the current call; returns when it has ended.
    void hold()
    {
        std::unique_lock lock(mutex_);
        free_ = false;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !inCall_; });
    }

    // Waits until at least `n` process calls have finished in all.
    void waitForCalls(int64_t n)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return calls_.load() >= n; });
    }

    uint32_t threadId() const { return threadId_.load(); }
    int64_t calls() const { return calls_.load(); }

private:
    void loop()
    {
        std::unique_lock lock(mutex_);
        threadId_.store(static_cast<uint32_t>(gettid()));
        changed_.notify_all();
        for (;;) {
            changed_.wait(lock, [this] { return quit_ || free_ || stepRequests_ > 0; });
            if (quit_)
                return;
            const bool stepping = !free_;
            if (stepping)
                --stepRequests_;
            inCall_ = true;
            lock.unlock();
            call_();
            lock.lock();
            inCall_ = false;
            calls_.fetch_add(1);
            changed_.notify_all();
            if (free_) {
                const int pause = pauseMicros_;
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::microseconds(pause));
                lock.lock();
            }
        }
    }

    std::function<void()> call_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<uint32_t> threadId_{0};
    std::atomic<int64_t> calls_{0};
    int64_t stepRequests_ = 0;
    int pauseMicros_ = 50;
    bool free_ = false;
    bool inCall_ = false;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace zt

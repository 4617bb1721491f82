#include "services/engine/read_write_spin_lock.h"

#include <thread>

namespace QV::Pelvar {

void ReadWriteSpinLock::setClock(Clock clock, std::function<void()> sleep)
{
    clock_ = std::move(clock);
    sleep_ = std::move(sleep);
}

bool ReadWriteSpinLock::tryOnce(bool exclusive)
{
    // A busy guard counts as a closed lock: the caller tries again later.
    if (guard_.exchange(true, std::memory_order_acquire))
        return false;
    bool taken = false;
    if (!writer_.load(std::memory_order_relaxed)) {
        if (!exclusive) {
            readers_.fetch_add(1, std::memory_order_relaxed);
            taken = true;
        } else if (readers_.load(std::memory_order_relaxed) == 0) {
            writer_.store(true, std::memory_order_relaxed);
            taken = true;
        }
    }
    guard_.store(false, std::memory_order_release);
    return taken;
}

bool ReadWriteSpinLock::lock(bool exclusive, bool wait, std::chrono::milliseconds timeout)
{
    if (tryOnce(exclusive))
        return true;
    if (!wait)
        return false;
    const auto now = [this] { return clock_ ? clock_() : std::chrono::steady_clock::now(); };
    const bool bounded = timeout != std::chrono::milliseconds::max();
    const auto deadline = bounded ? now() + timeout : std::chrono::steady_clock::time_point::max();
    for (;;) {
        if (sleep_)
            sleep_();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (tryOnce(exclusive))
            return true;
        if (bounded && now() >= deadline)
            return false;
    }
}

bool ReadWriteSpinLock::lockShared(bool wait, std::chrono::milliseconds timeout) { return lock(false, wait, timeout); }

bool ReadWriteSpinLock::lockExclusive(bool wait, std::chrono::milliseconds timeout) { return lock(true, wait, timeout); }

void ReadWriteSpinLock::unlockShared()
{
    while (guard_.exchange(true, std::memory_order_acquire)) {
    }
    if (readers_.load(std::memory_order_relaxed) > 0)
        readers_.fetch_sub(1, std::memory_order_relaxed);
    guard_.store(false, std::memory_order_release);
}

void ReadWriteSpinLock::unlockExclusive()
{
    while (guard_.exchange(true, std::memory_order_acquire)) {
    }
    writer_.store(false, std::memory_order_relaxed);
    guard_.store(false, std::memory_order_release);
}

bool ReadWriteSpinLock::pass(bool exclusive, bool wait, std::chrono::milliseconds timeout)
{
    if (!lock(exclusive, wait, timeout))
        return false;
    exclusive ? unlockExclusive() : unlockShared();
    return true;
}

} // namespace QV::Pelvar

#include "engine/base/rw_lock.h"

#include "varave/gp/error_handler.h"

BRWLock::BRWLock()
{
    // A lock without its wait objects would let two writers in or lose a
    // wake-up; that is an internal error, not something to run on with.
    if (!writerEvent_.create() || !writers_.create())
        QV::GP::assertionFailed(__FILE__, __LINE__, "the reader/writer lock's wait objects cannot be created");
}

BRWLock::~BRWLock() = default;

uint32_t BRWLock::lockShared() noexcept
{
    uint32_t seen = state_.load();
    for (;;) {
        if (seen & kWriterBit) {
            if (state_.compare_exchange_weak(seen, seen + kWaitingOne)) {
                readers_.wait();
                seen = state_.load();
            }
            continue;
        }
        const uint32_t before = seen;
        if (state_.compare_exchange_weak(seen, seen + 1))
            return before;
    }
}

bool BRWLock::tryLockShared() noexcept
{
    uint32_t seen = state_.load();
    while (!(seen & kWriterBit)) {
        if (state_.compare_exchange_weak(seen, seen + 1))
            return true;
    }
    return false;
}

void BRWLock::unlockShared() noexcept
{
    const uint32_t before = state_.fetch_sub(1);
    if ((before & kReaderMask) == 1 && (before & kWriterBit)) {
        writerWakeups_.fetch_add(1, std::memory_order_relaxed);
        writerEvent_.set();
    }
}

void BRWLock::lockExclusive() noexcept
{
    writers_.enter();
    state_.fetch_or(kWriterBit);
    // The event may hold a signal left by a reader that saw an earlier
    // writer's bit after that writer no longer waited: check again after
    // every wake-up.
    while (state_.load() & kReaderMask)
        writerEvent_.wait();
}

void BRWLock::letWaitingReadersIn() noexcept
{
    const uint32_t seen = state_.fetch_and(~kWriterBit);
    // Readers that register after this point see the bit clear and never
    // wait; the ones counted in `seen` each get one count.
    const uint32_t waiting = (seen & kWaitingMask) >> kWaitingShift;
    state_.fetch_sub(waiting << kWaitingShift);
    for (uint32_t i = 0; i < waiting; ++i)
        readers_.release();
}

void BRWLock::unlockExclusive() noexcept
{
    letWaitingReadersIn();
    writers_.leave();
}

void BRWLock::downgrade() noexcept
{
    state_.fetch_add(1);
    letWaitingReadersIn();
    writers_.leave();
}

void BRWLock::ScopedLock::acquire(BRWLock& lock, int32_t mode) noexcept
{
    release();
    lock_ = &lock;
    mode_ = mode;
    if (mode < 0)
        return;
    if (mode == kExclusive)
        lock.lockExclusive();
    else if (mode == kTryShared) {
        held_ = lock.tryLockShared();
        return;
    } else
        lock.lockShared();
    held_ = true;
}

void BRWLock::ScopedLock::release() noexcept
{
    if (!held_)
        return;
    held_ = false;
    if (mode_ == kExclusive)
        lock_->unlockExclusive();
    else if (mode_ >= 0)
        lock_->unlockShared();
}

void BRWLock::ScopedLock::downgrade() noexcept
{
    if (!held_ || mode_ != kExclusive)
        return;
    lock_->downgrade();
    mode_ = kShared;
}

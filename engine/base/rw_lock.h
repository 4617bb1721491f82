#pragma once
// BRWLock: the engine's reader/writer lock for process-wide lists (the list
// of engines, the monolith directory cache, the sample pool): many readers
// or one writer.
//
// State word: bits 0-15 readers inside, bits 16-29 readers waiting, bit 30 a
// writer inside or waiting. A writer holds the writer section for as long as
// it owns the lock (so writers queue there), sets bit 30 and waits on the
// writer event until the readers inside have left. Readers that arrive while
// bit 30 is set count themselves as waiting and sleep on the semaphore; the
// writer, on leaving, releases the semaphore once for each of them.
//
// Threads: any thread, the audio thread included, may take it shared; a
// shared taker sleeps only while a writer is inside or waiting. The audio
// thread uses the try-shared mode, which never sleeps: it fails at once
// while a writer is inside or waiting. Not re-entrant: a thread holding it
// shared must not ask for it exclusively.

#include "varave/gp/critical_section.h"

#include <atomic>
#include <cstdint>

class BRWLock {
public:
    static constexpr uint32_t kReaderMask = 0xFFFFu;
    static constexpr uint32_t kWaitingShift = 16;
    static constexpr uint32_t kWaitingOne = 1u << kWaitingShift;
    static constexpr uint32_t kWaitingMask = 0x3FFFu << kWaitingShift;
    static constexpr uint32_t kWriterBit = 1u << 30;

    // Scoped holder of a BRWLock. The mode says what it took and will
    // release: 0 or 1 shared, 2 exclusive, 3 try-shared (held() tells
    // whether it got in), negative nothing.
    class ScopedLock {
    public:
        static constexpr int32_t kNone = -1;
        static constexpr int32_t kShared = 1;
        static constexpr int32_t kExclusive = 2;
        static constexpr int32_t kTryShared = 3;

        // Holds nothing.
        ScopedLock() noexcept = default;
        // Takes the lock in the mode (a negative mode takes nothing).
        ScopedLock(BRWLock& lock, int32_t mode) noexcept { acquire(lock, mode); }
        ~ScopedLock() { release(); }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

        // Releases what is held, then takes the lock in the mode.
        void acquire(BRWLock& lock, int32_t mode) noexcept;
        // Releases exactly what the mode says; nothing unless held.
        void release() noexcept;
        // Turns an exclusive hold into a shared one without letting a writer
        // in between; nothing for any other hold.
        void downgrade() noexcept;

        bool held() const noexcept { return held_; }
        int32_t mode() const noexcept { return mode_; }

    private:
        BRWLock* lock_ = nullptr;
        int32_t mode_ = kNone;
        bool held_ = false;
    };

    BRWLock();
    ~BRWLock();
    BRWLock(const BRWLock&) = delete;
    BRWLock& operator=(const BRWLock&) = delete;

    // Enters as a reader; answers the state word seen when it got in.
    uint32_t lockShared() noexcept;
    // Enters as a reader unless a writer is inside or waiting; never sleeps.
    // True when it got in (leave with unlockShared).
    bool tryLockShared() noexcept;
    // Leaves as a reader; signals a waiting writer when the last reader leaves.
    void unlockShared() noexcept;
    // Enters as the writer once every reader inside has left.
    void lockExclusive() noexcept;
    // Leaves as the writer and lets every reader that waited in.
    void unlockExclusive() noexcept;
    // The writer becomes a reader: the readers that waited are let in with
    // it, and the next writer waits for it to leave.
    void downgrade() noexcept;

    // The state word (for tests and diagnostics).
    uint32_t state() const noexcept { return state_.load(); }
    // How often a leaving reader has signalled the writer (diagnostics).
    uint32_t writerWakeups() const noexcept { return writerWakeups_.load(std::memory_order_relaxed); }

private:
    // Clears the writer bit and wakes the readers that were waiting then.
    void letWaitingReadersIn() noexcept;

    std::atomic<uint32_t> state_{0};
    std::atomic<uint32_t> writerWakeups_{0};
    QV::GP::Event writerEvent_;
    QV::GP::Semaphore readers_{0};
    QV::GP::CriticalSection writers_;
};

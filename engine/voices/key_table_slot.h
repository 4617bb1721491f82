#pragma once
// KeyTableSlot: the double buffer through which an instrument's key table
// (or any table the audio thread reads every block) is handed to the audio
// thread without the audio thread ever waiting.
//
// Two table pointers and a flag word: bit 0 selects the current pointer,
// bit 8 marks the reader inside (there is one reader, the audio thread: a
// mark, not a count), bit 9 marks a writer waiting for that reader to leave.
// A writer puts the new table into the pointer that is not current and
// flips bit 0 at once when no reader is inside; otherwise it sets bit 9 and
// sleeps until the reader's leave flips the selection for it and wakes it.
//
// Threads: publishKeyTable on control threads (serialised by the slot's
// lock; it may sleep); enter and leave on the one reader thread (never
// sleep, never lock, never allocate). The slot owns no table: the publisher
// frees what publishKeyTable hands back, the owner frees the last one.

#include "engine/base/rw_lock.h"
#include "varave/gp/critical_section.h"

#include <atomic>
#include <cstdint>
#include <thread>

template <class Table>
class KeyTableSlot {
public:
    static constexpr int32_t kSelectBit = 0x1;
    static constexpr int32_t kReaderBit = 0x100;
    static constexpr int32_t kWriterWaitingBit = 0x200;

    // The event is made here so that a writer never finds it missing; an
    // event that cannot be made leaves publishKeyTable spinning instead of
    // sleeping (see waitForReader).
    KeyTableSlot() noexcept { readerLeft_.create(); }
    KeyTableSlot(const KeyTableSlot&) = delete;
    KeyTableSlot& operator=(const KeyTableSlot&) = delete;

    // Makes `table` (null: none) current and answers the table that was
    // current, which the caller frees; null when there was none. Waits while
    // the reader is inside. Control thread.
    Table* publishKeyTable(Table* table) noexcept
    {
        BRWLock::ScopedLock hold(lock_, BRWLock::ScopedLock::kExclusive);
        const int32_t a = flags_.load(std::memory_order_acquire);
        const int32_t current = a & kSelectBit;
        tables_[1 - current].store(table, std::memory_order_release);
        const int32_t next = 1 - current;
        for (;;) {
            int32_t b = flags_.load(std::memory_order_acquire);
            if ((b & kReaderBit) != 0 &&
                flags_.compare_exchange_strong(b, b | kWriterWaitingBit, std::memory_order_acq_rel)) {
                // The reader's leave makes `next` current, then signals.
                waitForReader();
                break;
            }
            if ((b & kReaderBit) == 0 && flags_.compare_exchange_strong(b, next, std::memory_order_acq_rel))
                break;
        }
        return tables_[current].exchange(nullptr, std::memory_order_acq_rel);
    }

    // The reader comes in and answers the current table (null: none). Stays
    // valid until leave. Reader thread; never waits.
    Table* enter() noexcept
    {
        const int32_t f = flags_.fetch_or(kReaderBit, std::memory_order_acq_rel) | kReaderBit;
        return tables_[f & kSelectBit].load(std::memory_order_acquire);
    }

    // The reader goes out. A writer that set bit 9 meanwhile gets its table
    // made current here and is woken. Reader thread; never waits.
    void leave() noexcept
    {
        int32_t f = flags_.load(std::memory_order_acquire);
        for (;;) {
            // Bit 9 is looked at again on every round: a writer may set it
            // between our read and our compare-and-swap.
            if ((f & kWriterWaitingBit) != 0) {
                if (flags_.compare_exchange_weak(f, (f & kSelectBit) ^ kSelectBit, std::memory_order_acq_rel)) {
                    readerLeft_.set();
                    return;
                }
                continue;
            }
            if (flags_.compare_exchange_weak(f, f & ~kReaderBit, std::memory_order_acq_rel))
                return;
        }
    }

    // The current table without entering (tests, and the owner when no
    // reader can run). Any thread.
    Table* current() const noexcept
    {
        return tables_[flags_.load(std::memory_order_acquire) & kSelectBit].load(std::memory_order_acquire);
    }

    // The flag word (tests and diagnostics).
    int32_t flags() const noexcept { return flags_.load(std::memory_order_acquire); }

private:
    void waitForReader() noexcept
    {
        if (readerLeft_.isCreated()) {
            readerLeft_.wait();
            return;
        }
        while ((flags_.load(std::memory_order_acquire) & kWriterWaitingBit) != 0)
            std::this_thread::yield();
    }

    std::atomic<Table*> tables_[2] = {nullptr, nullptr};
    std::atomic<int32_t> flags_{0};
    BRWLock lock_;
    QV::GP::Event readerLeft_;
};

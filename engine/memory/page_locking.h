#pragma once
// Keeping the program's code and data and the render threads' stacks in
// physical memory, so that rendering never waits for a page fault. Both work
// only while page locking is enabled (isMemoryLockEnabled, heap_mem.h) and
// lock through lockMemory, which raises the lock limit where the system
// allows it; a system that refuses leaves the pages unlocked, which is no
// error.
//
// Threads: lockProgramPages on any control thread; lockThreadStackPages on
// the thread whose stack it locks (each audio and render thread, at the
// start of its blocks). Neither allocates.

#include <cstdint>

// The code region (executable segments) and the main data region (writable
// segments) of the program itself: true when every one of them was locked.
bool lockProgramPages() noexcept;

// What lockThreadStackPages did on this call.
enum class StackLock : int32_t {
    kLocked = 0,      // the stack was locked
    kNotLocked = 1,   // locking is disabled or the system refused
    kDoneBefore = 2,  // this thread's stack was dealt with already
};

// Once per thread (a thread-local marker records it): touches 64 KiB of the
// stack below the current frame, one byte every 1,024 bytes, never below the
// stack's guard area, and locks the stack from there to its top. Later calls
// on the same thread do nothing.
StackLock lockThreadStackPages() noexcept;
// The calling thread's marker: 0x3FE601A4 once lockThreadStackPages dealt
// with its stack, 0 before.
uint32_t threadStackMarker() noexcept;

#pragma once
// Heap blocks of the engine and the process-wide bookkeeping of locked memory.
//
// Locked memory: sample memory and pool pages are locked in physical memory
// so that the audio thread never waits for a page fault. The state below is
// process-wide and set up once with the pools (createGlobalPools); before
// that it holds the machine's own facts and locking stays off. The memory
// facts are injected so that tests can describe any machine.
//
// Threads: the set-up runs on the GUI thread before other threads use memory.
// The counted-page total changes atomically from any thread; the two lock
// flags are written once at set-up (enabled) or only ever cleared (works).

#include <cstddef>
#include <cstdint>

// What the locked-memory bookkeeping needs to know about the machine.
struct MemoryFacts {
    std::uint64_t pageSize = 4096;       // bytes of one system memory page
    std::uint64_t totalPhysicalBytes = 0; // installed physical memory
};

// The running machine's facts (system page size, installed memory).
MemoryFacts systemMemoryFacts();

// Sets the state up for a machine: page size and total pages from the facts,
// counted pages 0, "lock works" true, and "lock enabled" set when
// `tryTestLock` is given and a 16 MiB heap block could be locked.
void setUpLockedMemory(const MemoryFacts& facts, bool tryTestLock);

std::uint64_t memoryPageSize() noexcept;
std::uint64_t totalPhysicalPages() noexcept;
// True when locking memory succeeded at set-up; pages and blocks are locked
// only then.
bool isMemoryLockEnabled() noexcept;
// Starts true; the first failed lock of a pool page or a counted block
// clears it for good.
bool doesMemoryLockWork() noexcept;
void noteMemoryLockFailed() noexcept;

// Pages counted as locked sample memory (sum over counted blocks of their
// size in pages, rounded up). Never below 0.
std::uint64_t countedSamplePages() noexcept;
void addCountedSamplePages(std::uint64_t pages) noexcept;
void subtractCountedSamplePages(std::uint64_t pages) noexcept;

// Pages kept free of sample memory (the user's preference).
void setSampleMemoryBarrier(std::uint64_t pages) noexcept;
std::uint64_t sampleMemoryBarrier() noexcept;

// The pages sample memory may take in all: total pages minus the barrier,
// but never less than 512 MiB worth of pages.
std::uint64_t lockablePages() noexcept;
// True when `bytes` more sample memory, counted in whole pages, still fits
// under lockablePages() together with the pages counted already.
bool canLockSampleMemory(std::uint64_t bytes) noexcept;
// `bytes` in pages, rounded up.
std::uint64_t pagesFor(std::uint64_t bytes) noexcept;

// Touches every page of the block and locks it in physical memory, raising
// the process's lock limit by the block's size up to four times when the
// system refuses. False when it stays unlocked (not an error: the block is
// usable). Not for the audio thread.
bool lockMemory(void* address, std::size_t bytes) noexcept;
void unlockMemory(void* address, std::size_t bytes) noexcept;

#include "engine/memory/page_locking.h"

#include "engine/memory/heap_mem.h"

#include <link.h>
#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The value of the marker once a thread's stack was dealt with.
constexpr uint32_t kStackLockedMarker = 0x3FE601A4u;
constexpr std::size_t kTouchBytes = 64 * 1024;
constexpr std::size_t kTouchStride = 1024;

thread_local uint32_t tStackMarker = 0;

struct ProgramRegions {
    bool allLocked = true;
    bool seen = false;
};

int lockMainObjectSegments(dl_phdr_info* info, std::size_t, void* data) noexcept
{
    auto& regions = *static_cast<ProgramRegions*>(data);
    // The first object listed is the program itself; the libraries follow.
    regions.seen = true;
    const std::uintptr_t page = std::uintptr_t(memoryPageSize());
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & (PF_X | PF_W)) == 0 || segment.p_memsz == 0)
            continue;
        const std::uintptr_t start = (info->dlpi_addr + segment.p_vaddr) / page * page;
        const std::uintptr_t end = (info->dlpi_addr + segment.p_vaddr + segment.p_memsz + page - 1) / page * page;
        if (!lockMemory(reinterpret_cast<void*>(start), end - start))
            regions.allLocked = false;
    }
    return 1; // the program only
}

// Reads one byte every kTouchStride bytes from `from` down to `to`, so the
// pages are present before they are locked. The bytes below the frame
// belong to no object, so the address checker is kept out of it.
__attribute__((no_sanitize_address)) void touchDown(const char* from, const char* to) noexcept
{
    for (const volatile char* p = from; p >= to; p -= kTouchStride)
        (void)*p;
}

} // namespace

bool lockProgramPages() noexcept
{
    if (!isMemoryLockEnabled())
        return false;
    ProgramRegions regions;
    dl_iterate_phdr(lockMainObjectSegments, &regions);
    return regions.seen && regions.allLocked;
}

uint32_t threadStackMarker() noexcept { return tStackMarker; }

StackLock lockThreadStackPages() noexcept
{
    if (tStackMarker == kStackLockedMarker)
        return StackLock::kDoneBefore;
    tStackMarker = kStackLockedMarker;
    if (!isMemoryLockEnabled())
        return StackLock::kNotLocked;

    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return StackLock::kNotLocked;
    void* base = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    const bool known = pthread_attr_getstack(&attributes, &base, &size) == 0 &&
                       pthread_attr_getguardsize(&attributes, &guard) == 0;
    pthread_attr_destroy(&attributes);
    if (!known || !base || size == 0)
        return StackLock::kNotLocked;

    const std::uintptr_t page = std::uintptr_t(memoryPageSize());
    const auto bottom = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t top = bottom + size;
    // The guard pages lie at the low end of the reported range for the
    // threads this program starts; for the main thread the reported range
    // has none inside it, and the guard size still keeps the walk clear of
    // its end.
    const std::uintptr_t lowest = std::min(top, (bottom + guard + page - 1) / page * page);
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (frame <= lowest || frame > top)
        return StackLock::kNotLocked;
    const std::uintptr_t low = std::max(lowest, frame > kTouchBytes ? frame - kTouchBytes : lowest) / page * page;
    const std::uintptr_t from = std::max(low, std::min(frame, top) - 1);
    touchDown(reinterpret_cast<const char*>(from), reinterpret_cast<const char*>(std::max(low, lowest)));
    return lockMemory(reinterpret_cast<void*>(std::max(low, lowest)), top - std::max(low, lowest))
               ? StackLock::kLocked
               : StackLock::kNotLocked;
}

#include "engine/base/spin_lock.h"

#include <sched.h>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

void backOff(std::uint32_t tryIndex) noexcept
{
    switch (BSpinLock::backOffFor(tryIndex)) {
    case BSpinLock::BackOff::retry:
        break;
    case BSpinLock::BackOff::pause:
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
        break;
    case BSpinLock::BackOff::yield:
        sched_yield();
        break;
    case BSpinLock::BackOff::sleep: {
        timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
        break;
    }
    }
}

} // namespace

void BSpinLock::lock() noexcept
{
    for (std::uint32_t tryIndex = 0;; ++tryIndex) {
        if (byte_.exchange(1, std::memory_order_acquire) == 0)
            return;
        backOff(tryIndex);
        // Keep the counter in the sleeping range instead of letting it wrap
        // back to busy spinning after four billion tries.
        if (tryIndex == 0xFFFFFFF0u)
            tryIndex = 32;
    }
}

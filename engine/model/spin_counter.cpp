/*
 * One atomic increment decides ownership; the blocking acquire repeats that try, pausing in
 * between.
 */
#include "engine/model/spin_counter.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int kPausesBetweenTries = 256;

inline void spinWaitHint() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

} // namespace

bool tryAcquireSpinCounter(std::atomic<int32_t>& counter) noexcept
{
    if (counter.fetch_add(1, std::memory_order_acquire) + 1 == 1)
        return true;
    // Held at 1, the counter went to 2; this restores 1.
    counter.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

void acquireSpinCounter(std::atomic<int32_t>& counter) noexcept
{
    while (!tryAcquireSpinCounter(counter))
        for (int i = 0; i < kPausesBetweenTries; ++i)
            spinWaitHint();
}

void releaseSpinCounter(std::atomic<int32_t>& counter) noexcept
{
    // Pairs with the acquire increment: the next owner sees this holder's writes.
    counter.fetch_sub(1, std::memory_order_release);
}

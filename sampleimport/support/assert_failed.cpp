/*
 * Keeps one process-wide sink pointer and forwards each report to it, or drops the report while
 * the pointer is null.
 */
#include "sampleimport/support/assert_failed.h"

#include <atomic>

namespace morvex {

namespace {

std::atomic<AssertSink*> currentSink { nullptr };

} // namespace

void AssertFailed(const char* source, const char* function, int line) noexcept
{
    // Loaded once, so the pointer tested is the pointer called.
    if (AssertSink* sink = currentSink.load(std::memory_order_acquire))
        sink->report(source ? source : "", function ? function : "", line);
}

AssertSink* SetAssertSink(AssertSink* sink) noexcept
{
    return currentSink.exchange(sink, std::memory_order_acq_rel);
}

} // namespace morvex

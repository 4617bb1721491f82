#include "host/period_pacer.h"

#include <cerrno>
#include <ctime>

namespace QV::QSA {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

} // namespace

void PeriodPacer::start(int64_t now, uint32_t streamRate, uint32_t bufferFrames) noexcept
{
    anchor = now;
    counted = 0;
    rate = streamRate;
    buffer = bufferFrames;
}

int64_t PeriodPacer::framesToNanoseconds(int64_t frames) const noexcept
{
    return rate == 0 ? 0 : frames * kNanosecondsPerSecond / rate;
}

int64_t PeriodPacer::afterPeriod(int64_t now, uint32_t frames, bool pacedByDevice) noexcept
{
    if (rate == 0)
        return 0;
    if (pacedByDevice) {
        // The device set the pace of this period: count afresh from here.
        anchor = now;
        counted = 0;
        return 0;
    }
    counted += frames;
    const int64_t due = anchor + framesToNanoseconds(counted - int64_t(buffer));
    if (due > now)
        return due;
    if (now - due > framesToNanoseconds(buffer)) {
        // Far behind (the service was held up): start again from now rather
        // than catch up with every period missed.
        anchor = now;
        counted = 0;
    }
    return 0;
}

int64_t steadyNanoseconds() noexcept
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * kNanosecondsPerSecond + t.tv_nsec;
}

void sleepUntilNanoseconds(int64_t deadline) noexcept
{
    timespec t {};
    t.tv_sec = time_t(deadline / kNanosecondsPerSecond);
    t.tv_nsec = long(deadline % kNanosecondsPerSecond);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

} // namespace QV::QSA

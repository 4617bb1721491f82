/*
 * Turns the calling thread's scheduling policy and nice level into a priority value that another
 * thread can put on itself. A failed read travels along as a cleared valid flag, through publish
 * and read, and makes restore do nothing.
 */
#include "engine/base/priority_snapshot.h"

#include "varave/gp/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

bool readCurrentThreadPriority(int32_t& priority) noexcept
{
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return false;
    // The policy decides first, because the nice level doesn't order real-time threads.
    if (policy == SCHED_FIFO || policy == SCHED_RR) {
        priority = QV::GP::kPriorityTimeCritical;
        return true;
    }
    if (policy == SCHED_IDLE) {
        priority = QV::GP::kPriorityIdle;
        return true;
    }
    // The audio thread reads its priority every block: its id is asked of
    // the system once (a system call each time otherwise).
    thread_local const id_t self = static_cast<id_t>(gettid());
    // getpriority can return -1 as a real nice level, so only errno, cleared beforehand, tells it
    // from a failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, self);
    if (nice == -1 && errno != 0)
        return false;
    // The inverse of the platform library's nice levels (-10, -5, 0, 5, 10).
    if (nice <= -10)
        priority = QV::GP::kPriorityHighest;
    else if (nice <= -5)
        priority = QV::GP::kPriorityAboveNormal;
    else if (nice < 5)
        priority = QV::GP::kPriorityNormal;
    else if (nice < 10)
        priority = QV::GP::kPriorityBelowNormal;
    else
        priority = QV::GP::kPriorityLowest;
    return true;
}

void BPrioritySnapshot::capture() noexcept
{
    int32_t p = 0;
    valid = readCurrentThreadPriority(p);
    if (!valid)
        return;
    priority = p < 0 ? QV::GP::kPriorityTimeCritical : p;
}

void BSharedPrioritySnapshot::publish(const BPrioritySnapshot& snapshot) noexcept
{
    // Going through uint32_t stops a negative priority from sign-extending into bit 32: -1 becomes
    // 0xFFFFFFFF, and an invalid snapshot stays invalid.
    const uint64_t word = (snapshot.valid ? uint64_t(1) << 32 : 0) | uint64_t(uint32_t(snapshot.priority));
    word_.store(word, std::memory_order_release);
}

BPrioritySnapshot BSharedPrioritySnapshot::read() const noexcept
{
    const uint64_t word = word_.load(std::memory_order_acquire);
    // The narrowing drops the valid bit, and the signed cast brings a negative priority back.
    return BPrioritySnapshot{(word >> 32) != 0, int32_t(uint32_t(word))};
}

void BPrioritySnapshot::restore() const noexcept
{
    if (!valid)
        return;
    QV::GP::ThreadHandle self;
    self.setToCurrentThread();
    self.setPriority(priority);
}

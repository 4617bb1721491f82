/*
 * Builds an auto-reset event on an eventfd counter and waits for two of them with a single poll.
 * Each event puts its own descriptor first and its source's after it, and the results are read
 * back in the same layout.
 */
#include "platform/audio/stream_event.h"

#include <sys/eventfd.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform::audio {

bool StreamEvent::create() noexcept
{
    if (fd >= 0)
        return true;
    fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd >= 0;
}

void StreamEvent::close() noexcept
{
    if (fd >= 0)
        ::close(fd);
    // Resetting the descriptor makes a second close harmless and lets create make a new one.
    fd = -1;
    source = nullptr;
}

bool StreamEvent::set() noexcept
{
    if (fd < 0)
        return false;
    const uint64_t one = 1;
    // A full counter (after 2^64 - 2 sets nobody took) is still signalled.
    return ::write(fd, &one, sizeof one) == sizeof one || errno == EAGAIN;
}

uint64_t StreamEvent::consume() noexcept
{
    uint64_t count = 0;
    // The read takes the whole count and resets it to zero, so three sets come out as one signal
    // with the value 3. With nothing set, the non-blocking read fails and the answer is 0.
    if (fd < 0 || ::read(fd, &count, sizeof count) != sizeof count)
        return 0;
    return count;
}

namespace {

// The descriptors of one event: its own, then its source's.
size_t fillDescriptors(int fd, PollSource* source, pollfd* fds) noexcept
{
    fds[0] = { fd, POLLIN, 0 };
    return 1 + (source != nullptr ? source->pollDescriptors(fds + 1, PollSource::kMaxDescriptors) : 0);
}

// 1 when the event is signalled (the signal taken), 0 when not, -1 when its
// descriptor failed.
int takeSignal(StreamEvent& event, PollSource* source, pollfd* fds, size_t count) noexcept
{
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0)
        return -1;
    // The source is asked only when the event itself gave no signal.
    if ((fds[0].revents & POLLIN) != 0 && event.consume() != 0)
        return 1;
    return source != nullptr && count > 1 && source->pollReady(fds + 1, count - 1) ? 1 : 0;
}

} // namespace

int waitForEvents(StreamEvent& first, StreamEvent& second) noexcept
{
    if (first.fd < 0 || second.fd < 0)
        return -1;
    constexpr size_t kPerEvent = 1 + PollSource::kMaxDescriptors;
    pollfd fds[2 * kPerEvent];
    for (;;) {
        // Filled anew each round, since a source may answer with a different number of
        // descriptors.
        const size_t firstCount = fillDescriptors(first.fd, first.source, fds);
        const size_t secondCount = fillDescriptors(second.fd, second.source, fds + firstCount);
        const int ready = ::poll(fds, static_cast<nfds_t>(firstCount + secondCount), -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Returning here leaves a signal of the second event untaken, so the next wait still finds
        // it.
        const int firstSignal = takeSignal(first, first.source, fds, firstCount);
        if (firstSignal != 0)
            return firstSignal > 0 ? 0 : -1;
        const int secondSignal = takeSignal(second, second.source, fds + firstCount, secondCount);
        if (secondSignal != 0)
            return secondSignal > 0 ? 1 : -1;
    }
}

} // namespace platform::audio

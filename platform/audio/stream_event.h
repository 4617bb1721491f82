#pragma once
// StreamEvent: an auto-reset event that a stream's service thread waits on
// together with a second one (its stop event): waitForEvents answers which
// of the two is signalled, as one wait over both. It is an eventfd, so a
// back end's clock thread signals it without locks; a back end whose
// periods are announced by descriptors of its own (an ALSA PCM) attaches a
// PollSource instead, and the event then counts as signalled whenever that
// source says its stream is ready.
//
// Threads: set on any thread; waitForEvents on the one thread that waits;
// create, close and attachSource on the control thread while nobody waits.

#include <cstddef>
#include <cstdint>

struct pollfd;

namespace platform::audio {

// Descriptors that announce a stream's periods.
class PollSource {
public:
    // The most descriptors a source may use.
    static constexpr size_t kMaxDescriptors = 14;

    // Fills at most `space` entries (descriptor and wanted events) and
    // answers how many; 0 when the stream can no longer announce periods.
    virtual size_t pollDescriptors(pollfd* fds, size_t space) noexcept = 0;
    // True when poll's results in `fds` mean a period is due (or the stream
    // needs its service to recover it).
    virtual bool pollReady(pollfd* fds, size_t count) noexcept = 0;

protected:
    ~PollSource() = default;
};

class StreamEvent {
public:
    StreamEvent() noexcept = default;
    ~StreamEvent() { close(); }
    StreamEvent(const StreamEvent&) = delete;
    StreamEvent& operator=(const StreamEvent&) = delete;

    // Makes the event, not signalled; true at once when it exists.
    bool create() noexcept;
    bool isCreated() const noexcept { return fd >= 0; }
    void close() noexcept;
    // Signals the event; false on an event that does not exist.
    bool set() noexcept;
    // Takes the signal without waiting: how many sets were made since the
    // last consume (0: not signalled).
    uint64_t consume() noexcept;
    // The eventfd, for a back end's own waits on it; -1 when not created.
    int descriptor() const noexcept { return fd; }
    // Descriptors that also signal the event; null detaches. The source must
    // outlive the attachment.
    void attachSource(PollSource* source) noexcept { this->source = source; }

private:
    friend int waitForEvents(StreamEvent& first, StreamEvent& second) noexcept;

    int fd = -1;
    PollSource* source = nullptr;
};

// Waits without time-out until `first` or `second` is signalled and takes
// the signal: 0 for `first`, 1 for `second` (the first wins when both are),
// -1 when an event does not exist or the wait fails.
int waitForEvents(StreamEvent& first, StreamEvent& second) noexcept;

} // namespace platform::audio

/*
 * Reads device events from a message source on a thread of its own and replays them to
 * deliverDeviceChange on the GUI thread. WatcherThread::run waits on two descriptors, the source
 * and an eventfd that stopDeviceWatcher writes to; a message that parseDeviceEvent accepts joins
 * the queue in the one shared WatcherState. The mutex there guards the queue and the target
 * pointer, while the thread pointer is left to the GUI-thread functions without a lock. A start
 * must publish the target before the thread runs, and a stop must join the thread before it closes
 * descriptors or drops the target.
 */
#include "varave/gp/device_watcher.h"

#include "varave/gp/async_events.h"
#include "varave/gp/thread.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace QV::GP {

namespace {

// The kernel's own multicast group of uevents (udev's re-sent ones are 2).
constexpr unsigned kKernelEventGroup = 1;
// The kernel sends at most a page-sized environment per event.
constexpr std::size_t kMessageCapacity = 8192;

// Owns the descriptor it is given and closes it when destroyed, so the object has to outlive any
// poll on descriptor().
class KernelDeviceEvents : public DeviceMessageSource {
public:
    explicit KernelDeviceEvents(int fd) : fd_(fd) {}
    ~KernelDeviceEvents() override { ::close(fd_); }
    int descriptor() const override { return fd_; }
    std::size_t receive(char* buffer, std::size_t capacity, bool& fromKernel) override
    {
        sockaddr_nl sender{};
        socklen_t length = sizeof sender;
        // Must not block: a thread stuck in this read would no longer notice a stop. When nothing
        // is read, fromKernel keeps the caller's value, so the caller sets it to false beforehand.
        const ssize_t n = ::recvfrom(fd_, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &length);
        if (n <= 0)
            return 0;
        // Any process may send to the socket; only the kernel's port 0 tells
        // the truth about devices.
        fromKernel = length == sizeof sender && sender.nl_family == AF_NETLINK && sender.nl_pid == 0;
        return std::size_t(n);
    }

private:
    int fd_;
};

struct Pending {
    int event;
    DeviceBroadcast record;
};

// Delivers what the thread queued, on the GUI thread.
class DeliveryTarget : public QV::UIA::AsyncEventTarget<> {
public:
    bool handleEvent(int32_t code, intptr_t) override;
};

class WatcherThread : public Thread {
public:
    void run() override;
    std::unique_ptr<DeviceMessageSource> source;
    // Borrowed: startDeviceWatcher creates it before the thread starts, and it is closed only
    // after the thread has been joined or has failed to start.
    int stopFd = -1;
};

struct WatcherState {
    std::mutex mutex; // the queue
    std::vector<Pending> queue;
    std::unique_ptr<WatcherThread> thread;
    std::unique_ptr<DeliveryTarget> target;
};

WatcherState& watcher()
{
    // Allocated once and never deleted, so it stays valid even for code that runs during static
    // destruction.
    static WatcherState* state = new WatcherState();
    return *state;
}

bool DeliveryTarget::handleEvent(int32_t code, intptr_t)
{
    if (code != 0)
        return false;
    // The whole queue is taken in one swap and delivered without the lock, so the watcher thread
    // can go on queueing while listeners work.
    std::vector<Pending> ready;
    {
        std::lock_guard lock(watcher().mutex);
        ready.swap(watcher().queue);
    }
    for (const Pending& p : ready)
        deliverDeviceChange(p.event, p.record);
    return true;
}

void WatcherThread::run()
{
    std::vector<char> buffer(kMessageCapacity);
    pollfd fds[2] = {{source->descriptor(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the source, so a stop wins even while messages keep arriving.
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        bool fromKernel = false;
        const std::size_t size = source->receive(buffer.data(), buffer.size(), fromKernel);
        int event = 0;
        DeviceBroadcast record;
        if (size == 0 || !fromKernel || !parseDeviceEvent(buffer.data(), size, event, record))
            continue;
        WatcherState& s = watcher();
        int32_t id = 0;
        {
            std::lock_guard lock(s.mutex);
            s.queue.push_back({event, std::move(record)});
            // Read under the lock because start and stop change the pointer under it. The post
            // follows after the lock is released, since handleEvent takes the same lock.
            id = s.target ? s.target->targetId() : 0;
        }
        // Code 0 coalesces: one delivery drains every queued change.
        QV::UIA::postCommand(id, 0);
    }
}

} // namespace

std::unique_ptr<DeviceMessageSource> openKernelDeviceEvents()
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return nullptr;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelEventGroup;
    // Binding with the group mask is what subscribes the socket to the events.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<KernelDeviceEvents>(fd);
}

bool parseDeviceEvent(const char* message, std::size_t size, int& event, DeviceBroadcast& record)
{
    // The views point into the message; only the path is copied out, at the end. Example:
    // "add@/devices/x", "ACTION=add", "DEVPATH=/devices/x", "SUBSYSTEM=sound" gives an arrival of
    // a deviceInterface named "/devices/x".
    std::string_view action, subsystem, path;
    std::size_t at = 0;
    bool header = true;
    while (at < size) {
        const void* zero = std::memchr(message + at, '\0', size - at);
        const std::size_t end = zero ? std::size_t(static_cast<const char*>(zero) - message) : size;
        const std::string_view text(message + at, end - at);
        // A last text without its zero byte ends at size, so this becomes size + 1 and the loop
        // ends.
        at = end + 1;
        if (header) {
            // "action@devpath"; udev's own messages start otherwise.
            header = false;
            if (text.find('@') == std::string_view::npos)
                return false;
            continue;
        }
        const auto eq = text.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = text.substr(0, eq), value = text.substr(eq + 1);
        if (key == "ACTION")
            action = value;
        else if (key == "SUBSYSTEM")
            subsystem = value;
        else if (key == "DEVPATH")
            path = value;
    }
    // The event is written before the subsystem is checked, so it may have changed although the
    // answer is false; the record is touched only for a sound or block device.
    if (action == "add")
        event = DeviceEvent::arrival;
    else if (action == "remove")
        event = DeviceEvent::removal;
    else
        return false;
    if (subsystem == "sound") {
        record.deviceType = DeviceBroadcast::deviceInterface;
    } else if (subsystem == "block") {
        record.deviceType = DeviceBroadcast::devnode;
    } else {
        return false;
    }
    record.unitMask = 0;
    record.name = std::string(path);
    return true;
}

bool startDeviceWatcher(std::unique_ptr<DeviceMessageSource> source)
{
    WatcherState& s = watcher();
    if (s.thread)
        return true;
    if (!source)
        source = openKernelDeviceEvents();
    if (!source)
        return false;
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0)
        return false;
    auto target = std::make_unique<DeliveryTarget>();
    auto thread = std::make_unique<WatcherThread>();
    // The source and stopFd must be in place before startThread, because run reads both at once.
    thread->source = std::move(source);
    thread->stopFd = stopFd;
    {
        std::lock_guard lock(s.mutex);
        s.target = std::move(target);
    }
    // On failure s.thread is still null, so a later start can try again from the beginning.
    if (!thread->startThread("Device watcher", 0)) {
        ::close(stopFd);
        std::lock_guard lock(s.mutex);
        s.target.reset();
        return false;
    }
    s.thread = std::move(thread);
    return true;
}

void stopDeviceWatcher()
{
    WatcherState& s = watcher();
    if (!s.thread)
        return;
    const uint64_t one = 1;
    (void)!::write(s.thread->stopFd, &one, sizeof one);
    // The thread polls both descriptors until it ends, so they are closed only after the join:
    // stopFd directly, the source's through the thread object's destruction.
    s.thread->handle.join();
    s.thread->handle.close();
    ::close(s.thread->stopFd);
    s.thread.reset();
    std::unique_ptr<DeliveryTarget> target;
    {
        std::lock_guard lock(s.mutex);
        s.queue.clear();
        target = std::move(s.target);
    }
    // Unregisters outside the queue's lock: a delivery in progress takes it.
    target.reset();
}

bool deviceWatcherRunning() { return watcher().thread != nullptr; }

} // namespace QV::GP

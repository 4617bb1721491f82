/*
 * Feeds the device watcher's thread with made-up kernel messages and checks what reaches a
 * listener. `inject` writes a datagram into a socket pair, the watcher reads it through the
 * injected source and posts an event, and the wakeup function signals an eventfd. `deliver` waits
 * for that signal and pumps the posted events on the test's own thread, which is where the
 * recorder is called. Two further tests parse messages directly and open the real kernel socket
 * where the system allows it.
 */
#include "varave/gp/device_watcher.h"

#include "varave/gp/async_events.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::GP;

// Builds a message in the kernel's layout: a header "add@/a", then fields such as "ACTION=add",
// each part ended by a zero byte.
std::string watcherUevent(const std::string& action, const std::string& subsystem, const std::string& path)
{
    std::string m = action + "@" + path;
    // Appended as a character, because a zero byte inside a literal would end the text there.
    m += '\0';
    for (const std::string& kv : {"ACTION=" + action, "DEVPATH=" + path, "SUBSYSTEM=" + subsystem, std::string("SEQNUM=7")}) {
        m += kv;
        m += '\0';
    }
    return m;
}

// Stands for the kernel's socket: the test writes datagrams into the other
// end of a socket pair, each led by one byte saying who sent it ('K' the
// kernel, anything else another process).
class InjectedUeventSource : public DeviceMessageSource {
public:
    // Takes over the descriptor and closes it on destruction, which a test below uses to see that
    // the source is gone.
    InjectedUeventSource(int readEnd) : fd_(readEnd) {}
    ~InjectedUeventSource() override { ::close(fd_); }
    int descriptor() const override { return fd_; }
    std::size_t receive(char* buffer, std::size_t capacity, bool& fromKernel) override
    {
        const ssize_t n = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
        // Covers a failed or empty read (-1 or 0) and a datagram with nothing after the sender
        // byte (1). `fromKernel` is left untouched then.
        if (n <= 1)
            return 0;
        fromKernel = buffer[0] == 'K';
        // Moves the message over the sender byte; the ranges overlap, so memcpy would not do. A
        // datagram of 20 bytes becomes a message of 19.
        std::memmove(buffer, buffer + 1, std::size_t(n - 1));
        return std::size_t(n - 1);
    }

private:
    int fd_;
};

struct WatcherRecorder : DeviceNotificationListener {
    void deviceChanged(int event) override { log.push_back("device " + std::to_string(event)); }
    void deviceInterfaceChanged(int event, const DeviceBroadcast& r) override
    {
        log.push_back("interface " + std::to_string(event) + " " + r.name);
    }
    std::vector<std::string> log;
};

// Global, because the wakeup is a plain function without arguments.
int gWatcherWakeFd = -1;
void wakeWatcherTest() noexcept
{
    // An eventfd takes exactly 8 bytes and adds them to its counter, so several wakeups before a
    // read merge into one.
    const uint64_t one = 1;
    (void)!::write(gWatcherWakeFd, &one, sizeof one);
}

class DeviceWatcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Datagrams keep their boundaries, so one receive gives one whole message.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends_), 0);
        gWatcherWakeFd = ::eventfd(0, EFD_CLOEXEC);
        QV::UIA::startAsyncEvents();
        QV::UIA::setAsyncEventWakeup(&wakeWatcherTest);
        ASSERT_TRUE(startDeviceNotifications(0x51764F35));
        addDeviceNotificationListener(&recorder_);
    }
    void TearDown() override
    {
        // Stopped first, so that no thread is left to post or signal when the wakeup is removed
        // and the descriptors are closed. It also runs when the test has already stopped the
        // watcher or never started it.
        stopDeviceWatcher();
        stopDeviceNotifications();
        QV::UIA::setAsyncEventWakeup(nullptr);
        ::close(ends_[1]);
        ::close(gWatcherWakeFd);
    }
    void inject(char sender, const std::string& message)
    {
        // The character comes first in the sum, so it becomes the leading sender byte.
        const std::string datagram = sender + message;
        ASSERT_EQ(::send(ends_[1], datagram.data(), datagram.size(), 0), ssize_t(datagram.size()));
    }
    // Waits (at most 10 s) for the watcher's post, then runs the GUI loop.
    void deliver()
    {
        pollfd p{gWatcherWakeFd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the watcher posted nothing";
        // Reading sets the counter back to zero, so the next `deliver` waits for a new post.
        uint64_t count = 0;
        (void)!::read(gWatcherWakeFd, &count, sizeof count);
        QV::UIA::pumpAsyncEvents();
    }

    int ends_[2] = {-1, -1};
    WatcherRecorder recorder_;
};

TEST_F(DeviceWatcher, InjectedEventsReachTheListenersOnceAndStopJoins)
{
    ASSERT_TRUE(startDeviceWatcher(std::make_unique<InjectedUeventSource>(ends_[0])));
    EXPECT_TRUE(deviceWatcherRunning());
    // Dropped before anything is queued: another process's message, another
    // subsystem, another action. The datagrams keep their order, so the one
    // delivery below comes after all of them were read.
    inject('U', watcherUevent("add", "sound", "/devices/spoofed"));
    inject('K', watcherUevent("add", "net", "/devices/virtual/net/tap0"));
    inject('K', watcherUevent("change", "sound", "/devices/pci0000:00/sound/card0"));
    inject('K', watcherUevent("add", "sound", "/devices/usb1/sound/card1"));
    deliver();
    // A sound device gives the general call and then the interface call with its path.
    EXPECT_EQ(recorder_.log, (std::vector<std::string>{"device 0", "interface 0 /devices/usb1/sound/card1"}));

    recorder_.log.clear();
    inject('K', watcherUevent("remove", "block", "/devices/usb1/block/sdb"));
    deliver();
    // A block device gives only the general call; removal is event 1.
    EXPECT_EQ(recorder_.log, (std::vector<std::string>{"device 1"}));

    stopDeviceWatcher();
    EXPECT_FALSE(deviceWatcherRunning());
    // The joined thread's source is gone with it: its end of the socket is
    // closed, and nothing is left to deliver.
    const std::string late = "K" + watcherUevent("add", "sound", "/devices/late");
    // Sending to a closed peer fails, which shows that the source was destroyed before the stop
    // returned.
    EXPECT_LT(::send(ends_[1], late.data(), late.size(), 0), 0);
    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 0);
    EXPECT_EQ(recorder_.log, (std::vector<std::string>{"device 1"}));
}

TEST_F(DeviceWatcher, MessagesParse)
{
    const struct {
        // The rows with zero bytes inside give their length explicitly. The one of 33 characters
        // leaves out the final zero, so its last field ends at the end of the buffer and must
        // still be read.
        std::string message;
        bool meaningful;
        int event;
        uint32_t type;
    } cases[] = {
        {watcherUevent("add", "sound", "/a"), true, 0, DeviceBroadcast::deviceInterface},
        {watcherUevent("remove", "sound", "/a"), true, 1, DeviceBroadcast::deviceInterface},
        {watcherUevent("add", "block", "/b"), true, 0, DeviceBroadcast::devnode},
        {watcherUevent("bind", "block", "/b"), false, 0, 0},
        {watcherUevent("add", "usb", "/c"), false, 0, 0},
        {std::string("libudev\0\xfe\xed\xca\xfe", 12), false, 0, 0},
        {std::string("add@/x\0ACTION=add\0SUBSYSTEM=sound", 33), true, 0, DeviceBroadcast::deviceInterface},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        // Differs from both real events, so an event that was never set is noticed.
        int event = -1;
        DeviceBroadcast record;
        EXPECT_EQ(parseDeviceEvent(c.message.data(), c.message.size(), event, record), c.meaningful) << c.message;
        if (c.meaningful) {
            EXPECT_EQ(event, c.event) << c.message;
            EXPECT_EQ(record.deviceType, c.type) << c.message;
        }
    }
}

TEST_F(DeviceWatcher, RealKernelSocketStartsAndStops)
{
    auto kernel = openKernelDeviceEvents();
    if (!kernel)
        GTEST_SKIP() << "the system refuses the kernel's uevent socket here (a sandbox or chroot)";
    ASSERT_TRUE(startDeviceWatcher(std::move(kernel)));
    // A null source is accepted here only because a watcher already runs, so none is needed.
    EXPECT_TRUE(startDeviceWatcher(nullptr)); // already running: kept
    stopDeviceWatcher();
    EXPECT_FALSE(deviceWatcherRunning());
}

} // namespace

/*
 * Delivers made-up device changes to recording listeners and compares the calls they get with an
 * exact list. All recorders of a test write into one log, so it shows the order between listeners
 * as well as within one. The fixture keeps notifications started during its tests; the others
 * cover the stopped state and the receiver's name.
 */
#include "varave/gp/device_notifications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace QV::GP;

// Records every call as text, into a log shared by all recorders.
struct Recorder : DeviceNotificationListener {
    Recorder(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
    void deviceChanged(int event) override {
        log.push_back(name + " device " + std::to_string(event));
        if (removeSelfOnce) {
            // Cleared first, then removed from inside the callback, while the delivery is still
            // going through the listeners.
            removeSelfOnce = false;
            removeDeviceNotificationListener(this);
        }
    }
    void deviceInterfaceChanged(int event, const DeviceBroadcast& r) override {
        log.push_back(name + " interface " + std::to_string(event) + " " + r.name);
    }
    void driveChanged(int event, const std::string& letter) override {
        log.push_back(name + " drive " + std::to_string(event) + " " + letter);
    }
    std::string name;
    std::vector<std::string>& log;
    bool removeSelfOnce = false;
};

// Four characters packed with the first in the highest byte: 0x51764F35.
constexpr std::uint32_t kQvO5 = 'Q' << 24 | 'v' << 16 | 'O' << 8 | '5';

struct DeviceNotifications : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(startDeviceNotifications(kQvO5)); }
    // Recorders local to a test body are already destroyed at this point, so stopping must not
    // call the listeners.
    void TearDown() override { stopDeviceNotifications(); }
    std::vector<std::string> log;
};

TEST_F(DeviceNotifications, DrivesArriveAndLeaveOnEveryListenerInOrder) {
    Recorder a("a", log), b("b", log);
    addDeviceNotificationListener(&a);
    addDeviceNotificationListener(&b);
    // Bit n of the mask stands for the nth letter counted from A, so bit 4 is E.
    deliverDeviceChange(DeviceEvent::arrival, {DeviceBroadcast::volume, 1u << 4, {}}); // a USB stick as E:
    // Bits 0 and 25 are A and Z. Each drive goes to every listener before the next drive is
    // reported.
    deliverDeviceChange(DeviceEvent::removal, {DeviceBroadcast::volume, 1u << 0 | 1u << 25, {}});
    // A port gives only the general call; its name is not passed on.
    deliverDeviceChange(DeviceEvent::arrival, {DeviceBroadcast::port, 0, "COM3"});
    deliverDeviceChange(7, {DeviceBroadcast::volume, 1u, {}}); // not an arrival or removal
    EXPECT_EQ(log, (std::vector<std::string>{"a drive 0 E", "b drive 0 E", "a drive 1 A", "b drive 1 A", "a drive 1 Z",
                                             "b drive 1 Z", "a device 0", "b device 0"}));

    log.clear();
    removeDeviceNotificationListener(&a);
    deliverDeviceChange(DeviceEvent::arrival, {DeviceBroadcast::volume, 1u << 2, {}});
    EXPECT_EQ(log, (std::vector<std::string>{"b drive 0 C"}));
}

TEST_F(DeviceNotifications, ListenerRemovingItselfSkipsNoOther) {
    Recorder a("a", log), b("b", log), c("c", log);
    for (Recorder* r : {&a, &b, &c})
        addDeviceNotificationListener(r);
    a.removeSelfOnce = true;
    deliverDeviceChange(DeviceEvent::arrival, {DeviceBroadcast::deviceInterface, 0, "usb-midi"});
    // `a` gets no interface call after removing itself, while `b` and `c` get both of theirs.
    // Unlike drives, one listener receives its two calls before the next one's turn.
    EXPECT_EQ(log, (std::vector<std::string>{"a device 0", "b device 0", "b interface 0 usb-midi", "c device 0",
                                             "c interface 0 usb-midi"}));
}

TEST(DeviceNotificationsStopped, NothingIsRegisteredOrDeliveredWhileStopped) {
    std::vector<std::string> log;
    Recorder a("a", log);
    stopDeviceNotifications(); // safe without a start
    // Registration while stopped is dropped, not kept for later: the delivery after the start
    // below finds no listener.
    addDeviceNotificationListener(&a);
    ASSERT_TRUE(startDeviceNotifications(kQvO5));
    deliverDeviceChange(DeviceEvent::arrival, {DeviceBroadcast::volume, 1u << 4, {}});
    stopDeviceNotifications();
    deliverDeviceChange(DeviceEvent::arrival, {DeviceBroadcast::volume, 1u << 4, {}});
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(deviceNotificationsStarted());
}

TEST(DeviceNotificationsStopped, ReceiverNameCarriesTheApplicationCode) {
    EXPECT_EQ(deviceNotificationWindowName(kQvO5), "QV-QvO5-DeviceNotificationWindow");
    EXPECT_EQ(deviceNotificationWindowName(0x41001F42), "QV-A??B-DeviceNotificationWindow");
}

} // namespace

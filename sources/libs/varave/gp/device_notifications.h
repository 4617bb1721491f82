#pragma once
// Device-change notifications: the library receives the system's device
// arrivals and removals in one place and passes them to registered listeners
// (the volume list, the audio and MIDI drivers).
//
// Thread rules: start, stop and delivery run on the GUI thread; listeners are
// called there, in registration order, under the listener lock, which is held
// for the whole walk. A listener may add or remove listeners (itself included)
// from inside its call. add and remove may be called from any thread and do
// nothing while notifications are not started.

#include <cstdint>
#include <string>

namespace QV::GP {

// The header and the parts that matter of a system device broadcast.
struct DeviceBroadcast {
    enum Type : std::uint32_t { oem = 0, devnode = 1, volume = 2, port = 3, network = 4, deviceInterface = 5, handle = 6 };
    std::uint32_t deviceType = oem;
    // Volumes: bit i set for the drive whose letter is 'A' + i.
    std::uint32_t unitMask = 0;
    // Device interfaces and ports: the device's name or path (UTF-8).
    std::string name;
};

// Event codes passed to listeners.
namespace DeviceEvent {
inline constexpr int arrival = 0;
inline constexpr int removal = 1;
} // namespace DeviceEvent

// Receives device changes. Every operation does nothing by default.
class DeviceNotificationListener {
public:
    virtual ~DeviceNotificationListener() = default;
    virtual void deviceChanged(int /*event*/) {}
    virtual void deviceInterfaceChanged(int /*event*/, const DeviceBroadcast& /*record*/) {}
    // letter: one character, "A" to "Z".
    virtual void driveChanged(int /*event*/, const std::string& /*letter*/) {}
};

// The base of the library's own listener, which keeps the volume list current.
class DeviceNotificationHelper : public DeviceNotificationListener {};

// Starts receiving notifications. The application code (four characters, the
// first in the highest byte) names the receiver. False when the receiver
// cannot be set up; nothing is left half started. Starting twice is harmless.
bool startDeviceNotifications(std::uint32_t applicationCode);
// Stops; safe when never started. Listeners are forgotten.
void stopDeviceNotifications();
bool deviceNotificationsStarted();

void addDeviceNotificationListener(DeviceNotificationListener* listener);
// Removes the first registration of the listener.
void removeDeviceNotificationListener(DeviceNotificationListener* listener);

// The receiver's entry: the platform's device watcher (and tests) hand each
// arrival (event 0) or removal (event 1) here on the GUI thread. Other events
// are ignored; nothing happens while notifications are not started.
void deliverDeviceChange(int event, const DeviceBroadcast& record);

// "QV-XXXX-DeviceNotificationWindow" with the four characters of the code in
// place of the X (highest byte first; a character below 32 becomes "?").
std::string deviceNotificationWindowName(std::uint32_t applicationCode);

} // namespace QV::GP

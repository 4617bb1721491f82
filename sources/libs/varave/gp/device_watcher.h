#pragma once
// The device watcher: a thread that listens to the kernel's device events
// (netlink uevents) and hands every arrival or removal of a sound device or a
// block device to deliverDeviceChange on the GUI thread, where the listeners
// of device notifications (the volume list, the audio and MIDI drivers) learn
// of it.
//
// A sound device is handed over as a device interface named by its device
// path, a block device as a plain device change (the volume list reads the
// mount table again). Other subsystems and actions ("change", "bind", ...)
// are ignored, and so is every message that does not come from the kernel.
//
// The thread only queues what it read and posts one command to the GUI loop
// (async events); the loop's delivery drains the queue. The library starts
// the watcher after device notifications and stops it before them. Where
// the system refuses the netlink socket (a sandbox, a chroot), the library
// runs without it.
//
// Threads: start and stop on the GUI thread; the watcher's own thread reads.

#include "varave/gp/device_notifications.h"

#include <cstddef>
#include <memory>
#include <string>

namespace QV::GP {

// Where the watcher reads its messages from: the kernel's uevent socket, or a
// stand-in in tests.
class DeviceMessageSource {
public:
    virtual ~DeviceMessageSource() = default;
    // A descriptor that becomes readable when a message waits.
    virtual int descriptor() const = 0;
    // Reads one waiting message into the buffer; answers its length (0: none
    // or a failed read) and whether the kernel sent it.
    virtual std::size_t receive(char* buffer, std::size_t capacity, bool& fromKernel) = 0;
};

// The kernel's uevent socket; null when the system refuses it.
std::unique_ptr<DeviceMessageSource> openKernelDeviceEvents();

// What one uevent message means: false when it names no arrival or removal
// of a sound or block device. The message is "action@devpath" followed by
// "KEY=value" texts, each ended by a zero byte.
bool parseDeviceEvent(const char* message, std::size_t size, int& event, DeviceBroadcast& record);

// Starts the watcher thread over the source (the kernel's socket when null).
// False when no source can be had or the thread cannot start; starting a
// running watcher answers true and keeps it.
bool startDeviceWatcher(std::unique_ptr<DeviceMessageSource> source = nullptr);
// Tells the thread to end and joins it; what it queued and the loop has not
// delivered is dropped. Safe when not started.
void stopDeviceWatcher();
bool deviceWatcherRunning();

} // namespace QV::GP

/*
 * Keeps one process-wide list of listeners and calls them on whichever thread runs
 * deliverDeviceChange. Starting creates the lock before it sets the started flag, and the other
 * functions test that flag before entering the lock, so they do nothing while stopped. Delivery
 * holds the lock during the callbacks; because it is recursive, a listener may add or remove
 * listeners from inside one.
 */
#include "varave/gp/device_notifications.h"

#include "varave/gp/critical_section.h"

#include <atomic>
#include <vector>

namespace QV::GP {

namespace {

struct State {
    std::atomic<bool> started{false};
    CriticalSection lock;
    // Not owned: a listener must stay alive until it is removed or notifications stop.
    std::vector<DeviceNotificationListener*> listeners;
    std::string receiverName;
};

State& state() {
    // Never destroyed: drivers may unregister from static destructors.
    static State* s = new State();
    return *s;
}

} // namespace

std::string deviceNotificationWindowName(std::uint32_t applicationCode) {
    std::string name = "QV-XXXX-DeviceNotificationWindow";
    for (int i = 0; i < 4; ++i) {
        // Takes the code's bytes from the highest down and replaces control characters: 0x41420143
        // gives "QV-AB?C-DeviceNotificationWindow".
        const auto c = static_cast<unsigned char>(applicationCode >> (24 - 8 * i));
        name[3 + static_cast<std::size_t>(i)] = c < 32 ? '?' : static_cast<char>(c);
    }
    return name;
}

bool startDeviceNotifications(std::uint32_t applicationCode) {
    State& s = state();
    // A repeated start keeps the first receiver name, whatever code it passes.
    if (s.started.load())
        return true;
    if (!s.lock.create())
        return false;
    s.receiverName = deviceNotificationWindowName(applicationCode);
    s.started.store(true);
    return true;
}

void stopDeviceNotifications() {
    State& s = state();
    // The exchange lets only one of several concurrent stops go on to the clean-up.
    if (!s.started.exchange(false))
        return;
    {
        // The inner scope makes the guard leave the lock before destroy gives its block back.
        ScopedCriticalSection guard(s.lock);
        s.listeners.clear();
    }
    s.lock.destroy();
    s.receiverName.clear();
}

bool deviceNotificationsStarted() { return state().started.load(); }

void addDeviceNotificationListener(DeviceNotificationListener* listener) {
    State& s = state();
    if (!s.started.load() || listener == nullptr)
        return;
    ScopedCriticalSection guard(s.lock);
    // Duplicates are kept: a listener added twice is called twice and needs two removals.
    s.listeners.push_back(listener);
}

void removeDeviceNotificationListener(DeviceNotificationListener* listener) {
    State& s = state();
    if (!s.started.load())
        return;
    ScopedCriticalSection guard(s.lock);
    for (auto it = s.listeners.begin(); it != s.listeners.end(); ++it) {
        if (*it == listener) {
            s.listeners.erase(it);
            return;
        }
    }
}

void deliverDeviceChange(int event, const DeviceBroadcast& record) {
    State& s = state();
    if (!s.started.load() || (event != DeviceEvent::arrival && event != DeviceEvent::removal))
        return;
    ScopedCriticalSection guard(s.lock);
    auto& list = s.listeners;
    if (record.deviceType == DeviceBroadcast::volume) {
        for (int bit = 0; bit < 26; ++bit) {
            // Each set bit is one drive, so a mask of 0x5 reports "A" and then "C".
            if ((record.unitMask >> bit & 1u) == 0)
                continue;
            const std::string letter(1, static_cast<char>('A' + bit));
            // The length is read again after each call: a listener may change the list.
            for (std::size_t i = 0; i < list.size(); ++i)
                list[i]->driveChanged(event, letter);
        }
    } else if (record.deviceType == DeviceBroadcast::deviceInterface) {
        for (std::size_t i = 0; i < list.size();) {
            DeviceNotificationListener* listener = list[i];
            listener->deviceChanged(event);
            // The listener may have removed itself in deviceChanged, and may even be gone. Its
            // pointer is therefore only compared with the list before the second call, not
            // followed.
            if (i < list.size() && list[i] == listener)
                listener->deviceInterfaceChanged(event, record);
            // A listener that removed itself is replaced by the next one at
            // this position, which must not be skipped.
            if (i < list.size() && list[i] == listener)
                ++i;
        }
    } else {
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i]->deviceChanged(event);
    }
}

} // namespace QV::GP

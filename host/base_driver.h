#pragma once
// Drivers: one per audio or MIDI technology. A driver finds its technology's
// devices and keeps them in a list that owns them; the engine hears of every
// device added and removed.
//
// BaseDriver: the abstract driver. BaseDriverList<Device, Id>: a driver with
// its locked device list; AudioDriver<Id> and MidiDriver<Id> are the lists of
// audio and MIDI devices. A concrete driver derives from one of them with the
// type its system knows devices by (an index, a GUID, an endpoint).
//
// Threads: the list is guarded by `lock`, a recursive critical section; the
// engine's audioDeviceAdded / audioDeviceRemoved (midiDeviceAdded /
// midiDeviceRemoved) run while it is held, on the thread that changes the
// list (the caller of AudioEngine::init and exit, or the GUI thread during a
// rescan). init and exit: the thread that runs AudioEngine::init and exit.

#include "host/audio_device.h"
#include "host/audio_engine.h"
#include "host/device_list_item.h"
#include "varave/gp/critical_section.h"

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace QV::QSA {

class BaseDriver {
public:
    // `engine` is the one the driver and its devices report to; not owned.
    explicit BaseDriver(AudioEngine* engine) noexcept
        : engine(engine)
    {
    }
    virtual ~BaseDriver();
    BaseDriver(const BaseDriver&) = delete;
    BaseDriver& operator=(const BaseDriver&) = delete;

    // The driver's display name ("Jack", "DirectSound", ...).
    virtual std::string getName() = 0;
    // Finds the devices and reports each arrival. True here.
    virtual bool init();
    // Removes every device. Nothing here.
    virtual void exit();

    AudioEngine* getEngine() const noexcept { return engine; }

protected:
    AudioEngine* engine;
};

template <class Device, class Id> class BaseDriverList : public BaseDriver {
public:
    using Item = DeviceListItem<Device, Id>;

    explicit BaseDriverList(AudioEngine* engine) noexcept
        : BaseDriver(engine)
    {
        lock.create();
    }
    // Frees the list without deleting devices: exit must have removed them.
    ~BaseDriverList() override { lock.destroy(); }

    // Reports and deletes every device, first to last.
    void exit() override
    {
        QV::GP::ScopedCriticalSection guard(lock);
        while (!devices.empty())
            removeDevice(0);
    }

    // Appends the device behind `item` (the list owns it from now on) and
    // tells the engine while the lock is held.
    void addDevice(Item* item)
    {
        Device* device = item->getDevice();
        QV::GP::ScopedCriticalSection guard(lock);
        devices.push_back(item);
        if constexpr (std::is_same_v<Device, AudioDevice>)
            engine->audioDeviceAdded(device);
        else
            engine->midiDeviceAdded(device);
    }

    // Tells the engine that the device at `position` goes, deletes it and
    // drops its entry. Nothing for a position past the end.
    void removeDevice(size_t position)
    {
        QV::GP::ScopedCriticalSection guard(lock);
        if (position >= devices.size())
            return;
        Device* device = devices[position]->getDevice();
        if constexpr (std::is_same_v<Device, AudioDevice>)
            engine->audioDeviceRemoved(device);
        else
            engine->midiDeviceRemoved(device);
        delete device;
        devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(position));
    }

    // Removes the first device that matches `id`; nothing without a match.
    void removeDeviceById(const Id& id)
    {
        QV::GP::ScopedCriticalSection guard(lock);
        for (size_t i = 0; i < devices.size(); ++i) {
            if (devices[i]->matchesId(id)) {
                removeDevice(i);
                return;
            }
        }
    }

    size_t getDeviceCount()
    {
        QV::GP::ScopedCriticalSection guard(lock);
        return devices.size();
    }
    // The device at `position`, or null past the end. The pointer stays
    // valid until the device is removed.
    Device* getDevice(size_t position)
    {
        QV::GP::ScopedCriticalSection guard(lock);
        return position < devices.size() ? devices[position]->getDevice() : nullptr;
    }

protected:
    QV::GP::CriticalSection lock;
    std::vector<Item*> devices;
};

template <class Id> using AudioDriver = BaseDriverList<AudioDevice, Id>;
template <class Id> using MidiDriver = BaseDriverList<MidiDevice, Id>;

} // namespace QV::QSA

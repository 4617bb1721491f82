#pragma once
// The host's entry for one MIDI port (QV::AB::LockedMidiDevice): the port's
// name, unique id, direction and the port number the user gave it, and the
// driver's device while it is present. A port the user configured stays
// listed while its device is absent, marked wanted, and is opened again when
// the device comes back.
//
// Entries form a singly linked list owned by the host: appended lock-free
// (an atomic exchange of the last `next`), walked by the audio thread
// without a lock, deleted only when the host stops.
//
// Threads: the names, type and flags are written on the GUI thread before
// the entry is linked, or under the MIDI-device lock; attach on the GUI
// thread (exclusive). The audio thread uses only the base's try-shared
// entries (isRunning, sendEvents) and getPort.

#include "host/locked_device.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace QV::AB {

class LockedMidiDevice : public QV::QSA::LockedMidiDevice {
public:
    enum Type : int32_t { kInput = 0, kOutput = 1 };

    LockedMidiDevice(BRWLock& lock, std::string name, std::string uniqueId, int32_t type, int32_t port);
    ~LockedMidiDevice() override;

    virtual const std::string& getName() const { return name; }
    virtual const std::string& getUniqueId() const { return uniqueId; }
    virtual int32_t getType() const { return type; }
    // The stored port number (−1: none). Any thread.
    virtual int32_t getPort() const noexcept { return port.load(std::memory_order_relaxed); }
    // Stores the port and passes it to the device when present.
    virtual void setPort(int32_t number);
    // Takes the device (or none) exclusively, then passes the stored port to
    // it.
    virtual void attach(QV::QSA::MidiDevice* device);

    bool isStarted() noexcept { return isRunning(); }

    // The device's reserved query, copied when it attaches.
    bool deviceFlag = false;
    // Reopen the port when its device comes back.
    std::atomic<bool> wanted { false };
    std::atomic<LockedMidiDevice*> next { nullptr };

private:
    const std::string name;
    const std::string uniqueId;
    const int32_t type;
    std::atomic<int32_t> port;
};

} // namespace QV::AB

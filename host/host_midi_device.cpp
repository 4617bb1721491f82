/*
 * Keeps the user's port number in an atomic of its own, so an entry whose device is absent still
 * has one to pass on at the next attach.
 */
#include "host/host_midi_device.h"

#include "host/midi_device.h"

#include <utility>

namespace QV::AB {

LockedMidiDevice::LockedMidiDevice(
    BRWLock& lock, std::string name, std::string uniqueId, int32_t type, int32_t port)
    : QV::QSA::LockedMidiDevice(lock)
    , name(std::move(name))
    , uniqueId(std::move(uniqueId))
    , type(type)
    , port(port)
{
}

LockedMidiDevice::~LockedMidiDevice() = default;

void LockedMidiDevice::setPort(int32_t number)
{
    port.store(number, std::memory_order_relaxed);
    QV::QSA::LockedMidiDevice::setPort(number);
}

void LockedMidiDevice::attach(QV::QSA::MidiDevice* device)
{
    setDevice(device);
    // Without a device the flag keeps its last value.
    if (device != nullptr)
        deviceFlag = device->reservedQuery();
    QV::QSA::LockedMidiDevice::setPort(getPort());
}

} // namespace QV::AB

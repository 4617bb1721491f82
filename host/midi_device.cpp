/*
 * Carries received bytes through the parser to the engine and supplies the defaults that concrete
 * ports override. parseInput feeds the parser, whose callbacks, set in the constructor, lead to
 * deliverShortMessage or sysExReceived.
 */
#include "host/midi_device.h"

#include "host/audio_engine.h"
#include "host/base_driver.h"
#include "varave/abcore/midi_event.h"

namespace QV::QSA {

MidiDevice::MidiDevice(BaseDriver* driver, int32_t direction)
    : driver(driver)
    , direction(direction)
{
    if (direction != kInput)
        return;
    // The callbacks hold a bare pointer to this device, which stays valid because the parser is a
    // member and the device cannot be copied.
    parser.setShortMessageOutput(
        [this](uint32_t message, uint64_t time) { deliverShortMessage(message, time); });
    parser.setSysExOutput(
        [this](std::shared_ptr<QV::AB::MidiSysExEvent> message) { sysExReceived(message); });
}

MidiDevice::~MidiDevice() = default;

AudioEngine* MidiDevice::getEngine() const noexcept
{
    return driver ? driver->getEngine() : nullptr;
}

std::string MidiDevice::getFullName()
{
    const std::string driverName = driver ? driver->getName() : std::string();
    return driverName + (direction == kInput ? " Input " : " Output ") + getName();
}

bool MidiDevice::reservedQuery()
{
    return false;
}

bool MidiDevice::sendEvents(const QV::AB::EventList&) noexcept
{
    return false;
}

bool MidiDevice::sendSysEx(const std::shared_ptr<QV::AB::MidiSysExEvent>&)
{
    return false;
}

void MidiDevice::parseInput(const uint8_t* bytes, uint32_t count, uint64_t timeUs) noexcept
{
    parser.parse(bytes, count, timeUs, true);
}

void MidiDevice::deliverShortMessage(uint32_t message, uint64_t timeUs) noexcept
{
    // The engine is looked up for each message, and without one the message is dropped.
    AudioEngine* engine = getEngine();
    if (engine == nullptr)
        return;
    // The event lives on the stack, so the pointer passed to the engine is valid only during the
    // call.
    QV::AB::MidiEvent event;
    event.kind = QV::AB::MidiEvent::kMidiMessage;
    event.port = getPort();
    event.setMessage(message);
    event.timestamp = timeUs;
    engine->midiEventReceived(this, &event);
}

void MidiDevice::sysExReceived(const std::shared_ptr<QV::AB::MidiSysExEvent>&) noexcept
{
}

} // namespace QV::QSA

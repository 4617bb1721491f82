#pragma once
// MidiDevice: one MIDI port of a driver, opened, started, stopped and closed
// like an audio device. An input hands every channel and real-time message
// it receives to the engine (AudioEngine::midiEventReceived) as a MidiEvent
// stamped in microseconds; an output accepts event lists and
// system-exclusive messages.
//
// Every device embeds a MidiParser with the drop mask 0xE070 (0xF4, 0xF5,
// 0xF6, 0xFD, 0xFE and 0xFF are dropped). An input's parser passes short
// messages on to the engine; complete system-exclusive messages end at
// sysExReceived, which passes nothing on in this program.
//
// States: closed → open → running → open → closed; open is refused when
// open, start when closed or running, close does nothing while running.
//
// Threads:
// - control thread (the GUI thread, through LockedMidiDevice): open, close,
//   start, stop, sendSysEx, setPort, names.
// - the port's callback thread: the input path (parser, engine calls).
// - audio thread: isRunning and sendEvents (noexcept), through the locked
//   wrapper's try-shared entry.
// Deletion: only by the owning driver list, after the engine heard
// midiDeviceRemoved; the destructor neither stops nor closes.

#include "host/device_list_item.h"
#include "varave/abcore/midi_parser.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace QV::AB {
class EventList;
class MidiSysExEvent;
} // namespace QV::AB

namespace QV::QSA {

class AudioEngine;
class BaseDriver;

class MidiDevice {
public:
    enum Direction : int32_t { kInput = 0, kOutput = 1 };

    // `driver` owns the device and gives it the engine.
    MidiDevice(BaseDriver* driver, int32_t direction);
    // Frees the parser's record and outputs.
    virtual ~MidiDevice();
    MidiDevice(const MidiDevice&) = delete;
    MidiDevice& operator=(const MidiDevice&) = delete;

    // The port's display name ("Keyboard #2").
    virtual std::string getName() = 0;
    // Unique across drivers: the driver's name, " Input " or " Output ",
    // then getName() ("WinMidi Input Keyboard #2").
    virtual std::string getFullName();
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isOpen() noexcept = 0;
    virtual bool isRunning() noexcept = 0;
    // False in every class.
    virtual bool reservedQuery();
    // Outputs: plays the list's short messages (kind 1) at their time stamps
    // (microseconds of the driver's clock). Inputs: false. Audio thread.
    virtual bool sendEvents(const QV::AB::EventList& events) noexcept;
    // Outputs: sends the message at once. Inputs: false.
    virtual bool sendSysEx(const std::shared_ptr<QV::AB::MidiSysExEvent>& message);

    int32_t getDirection() const noexcept { return direction; }
    // The port number the host gave the device, −1 until then. Stamped on
    // every event the device delivers.
    int32_t getPort() const noexcept { return port.load(std::memory_order_relaxed); }
    void setPort(int32_t number) noexcept { port.store(number, std::memory_order_relaxed); }
    BaseDriver* getDriver() const noexcept { return driver; }
    // The driver's engine, or null without a driver.
    AudioEngine* getEngine() const noexcept;

protected:
    // The input path: the bytes go through the parser with passOn set, every
    // short message found reaches the engine stamped with `timeUs`.
    void parseInput(const uint8_t* bytes, uint32_t count, uint64_t timeUs) noexcept;
    // Hands one short message to the engine: a kind 1 MidiEvent with the
    // device's port and the time stamp.
    void deliverShortMessage(uint32_t message, uint64_t timeUs) noexcept;
    // A complete system-exclusive message from the input's parser. Dropped
    // here: system-exclusive input does not reach the engine.
    virtual void sysExReceived(const std::shared_ptr<QV::AB::MidiSysExEvent>& message) noexcept;

    BaseDriver* driver;
    const int32_t direction;
    std::atomic<int32_t> port { -1 };
    QV::AB::MidiParser parser { QV::AB::MidiParser::kDeviceDropMask };
};

// A MIDI device together with the face its driver's list stores.
template <class Id> class MidiDeviceOS : public MidiDevice, public DeviceListItem<MidiDevice, Id> {
public:
    using MidiDevice::MidiDevice;
    MidiDevice* getDevice() override { return this; }
};

} // namespace QV::QSA

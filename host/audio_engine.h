#pragma once
// AudioEngine: the one interface through which the audio and MIDI drivers
// and their devices reach the rest of the program, and the owner of those
// drivers. The standalone host implements it; drivers and devices only ever
// call it.
//
// Driver life: init creates the drivers from a table of factories (ASIO,
// JACK, then the shared-mode interface or its older predecessor, chosen by
// QV::GP::windowsMajorVersion(), never both; then the MIDI driver) and
// initialises each; exit tears every driver down, MIDI first, and the
// drivers report each of their devices removed before they go.
//
// Threads:
// - processAudio runs on a device's audio thread (a device thread, or the
//   JACK server's process thread) and must not block, allocate or throw.
// - midiMessageReceived and midiEventReceived run on a MIDI input thread
//   and must not block.
// - sampleRateChanged and bufferSizeChanged may run on a driver's thread.
// - audioDeviceAdded and audioDeviceRemoved run on the thread that changes a
//   driver's device list (the caller of init and exit, or the GUI thread
//   for a rescan), while that list's lock is held.
// - init, exit and the factory table: the GUI thread.

#include "varave/abcore/midi_event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QV::AB {
class AudioBlock;
class MidiSysExEvent;
} // namespace QV::AB

namespace QV::QSA {

class AudioDevice;
class AudioEngine;
class BaseDriver;
class MidiDevice;

// Makes one driver for `engine`; null when it cannot be made.
using DriverFactory = std::function<std::unique_ptr<BaseDriver>(AudioEngine* engine)>;

// The drivers init creates, in this order. An empty entry is a driver this
// build does not have.
struct DriverFactories {
    DriverFactory asio;
    DriverFactory jack;
    DriverFactory wasapi; // made when windowsMajorVersion() is above 5
    DriverFactory directSound; // made otherwise
    DriverFactory winMidi; // the one MIDI driver
};

// The factories of the drivers this program has.
DriverFactories defaultDriverFactories();

class AudioEngine {
public:
    AudioEngine();
    // Frees the driver lists only: exit must have deleted the drivers (the
    // devices' removal reports need the derived engine, which is gone here).
    virtual ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // One buffer of audio from `device`. The engine reads `input` and must
    // fill every channel of `output` before it returns. Times are
    // microseconds of nowMicroseconds(): when the first input frame was
    // captured and when the first output frame will sound (0: unknown).
    virtual void processAudio(AudioDevice* device, QV::AB::AudioBlock* input, int64_t inputTimeUs,
        QV::AB::AudioBlock* output, int64_t outputTimeUs) noexcept = 0;
    // A system-exclusive message from a MIDI input.
    virtual void midiMessageReceived(
        MidiDevice* device, const std::shared_ptr<QV::AB::MidiSysExEvent>& message) noexcept = 0;
    // A short MIDI message from a MIDI input.
    virtual void midiEventReceived(MidiDevice* device, const QV::AB::MidiEvent* event) noexcept = 0;
    virtual void sampleRateChanged(AudioDevice* device, unsigned rate) = 0;
    // The device's buffer size or latency changed.
    virtual void bufferSizeChanged(AudioDevice* device, unsigned frames) = 0;
    virtual void audioDeviceAdded(AudioDevice* device) = 0;
    // Called before the driver deletes the device. A device the engine uses
    // must be stopped and closed before this returns: its destructor does
    // neither.
    virtual void audioDeviceRemoved(AudioDevice* device) = 0;
    // A further notification no driver sends; does nothing here.
    virtual void audioDeviceChanged(AudioDevice* device);
    virtual void midiDeviceAdded(MidiDevice* device) = 0;
    virtual void midiDeviceRemoved(MidiDevice* device) = 0;
    // The engine's channels, which drivers with one port per channel (JACK)
    // offer by name. False when the engine cannot tell.
    virtual bool getNumOutputChannels(int& count) = 0;
    virtual bool getNumInputChannels(int& count) = 0;
    // False for an index the engine does not have or a channel without a name.
    virtual bool getOutputChannelName(unsigned index, std::string& name) = 0;
    virtual bool getInputChannelName(unsigned index, std::string& name) = 0;

    // Whether the configuration the user stored names a device of the
    // driver called `driverName`. A driver whose search for devices would
    // start something of its own (a JACK server) does so only then. False
    // here.
    virtual bool isStoredDriver(const std::string& driverName);

    // Creates the drivers and initialises them, audio drivers first, then
    // MIDI drivers; their results are not looked at (a driver that found
    // nothing offers nothing). False, creating nothing, when already
    // initialised.
    bool init();
    // Exits and deletes every MIDI driver, then every audio driver, in list
    // order. Nothing when not initialised.
    void exit();
    bool isInitialised() const noexcept { return initialised; }

    // The drivers, owned by the engine, from init to exit.
    const std::vector<BaseDriver*>& getAudioDrivers() const noexcept { return audioDrivers; }
    const std::vector<BaseDriver*>& getMidiDrivers() const noexcept { return midiDrivers; }

    // Replaces the factory table that the next init uses.
    void setDriverFactories(DriverFactories factories);

private:
    std::vector<BaseDriver*> audioDrivers;
    std::vector<BaseDriver*> midiDrivers;
    bool initialised = false;
    DriverFactories factories;
};

} // namespace QV::QSA

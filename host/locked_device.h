#pragma once
// Locked device access: the host never calls its audio device or its MIDI
// devices directly, because a driver may replace or remove them from another
// thread while the GUI thread queries them or the audio thread uses them.
// Each wrapper holds a device pointer (not owned; the driver owns it) and the
// host's reader/writer lock, shared by all its wrappers:
// - calls into the device take the lock shared, or try-shared (answering the
//   no-result values at once while a replacement is under way);
// - setDevice takes it exclusively, so it waits for the calls in progress
//   and keeps new ones out until the pointer is replaced.
// Without a device, or when try-shared fails, every call answers its
// no-result values (false, 0, −1, empty) and clears its output arguments. A
// shared hold is released even when the device throws.
//
// Threads:
// - LockedAudioDevice: the GUI thread (setup pages, start-up, shutdown).
//   open, close, start and stop hold the lock only shared: they exclude a
//   replacement, not each other; the host calls them from one thread.
// - LockedMidiDevice: open, close, start, stop and setDevice on the GUI
//   thread, exclusively. isRunning and sendEvents run on the audio thread
//   once per block, try-shared only, so that a replacement never blocks it:
//   that block's MIDI output is dropped instead.

#include "engine/base/rw_lock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV::AB {
class EventList;
}

namespace QV::QSA {

class AudioDevice;
class MidiDevice;

class LockedAudioDevice {
public:
    // `lock` is the host's; it must outlive the wrapper.
    explicit LockedAudioDevice(BRWLock& lock) noexcept
        : lock(&lock)
    {
    }

    bool open();
    void close();
    bool start();
    void stop();
    bool isOpen() noexcept;
    bool isRunning() noexcept;
    bool getNumOutputChannels(int& count) noexcept;
    bool getNumInputChannels(int& count) noexcept;
    bool setOutputChannelActive(unsigned index, bool active);
    bool setInputChannelActive(unsigned index, bool active);
    bool getOutputChannelName(unsigned index, std::string& name);
    bool getInputChannelName(unsigned index, std::string& name);
    bool getSampleRates(std::vector<unsigned>& rates);
    bool getSampleRate(unsigned& rate) noexcept;
    bool setSampleRate(unsigned rate);
    bool getBufferSize(int& frames) noexcept;
    // `frames` in and out; 0 when there is no device.
    bool setBufferSize(int& frames);
    bool canSetBufferSize();
    bool getLatencies(unsigned& input, unsigned& output);
    bool getOutputLatency(unsigned& frames);
    bool hasControlPanel();
    // Checks for a device under the lock, then releases it before the
    // device's panel runs: a panel may reset the device, and the driver's
    // replacement must not wait for it. `window` is the parent window; the
    // devices here find their own.
    bool showControlPanel(int64_t window);

    // Copies the device's name and its driver's name, then setDevice. A null
    // device keeps the last names.
    void selectDevice(AudioDevice* device);
    // Replaces the device (null allowed), exclusively.
    void setDevice(AudioDevice* device);
    // The device now held, read without the lock (GUI thread).
    AudioDevice* getDevice() const noexcept { return device; }
    const std::string& getDeviceName() const noexcept { return deviceName; }
    const std::string& getDriverName() const noexcept { return driverName; }

private:
    // Runs `call` on the device under the lock in `mode`; `noResult` when
    // the lock was not taken or there is no device.
    template <class Result, class Call> Result withDevice(int32_t mode, Result noResult, Call call);

    BRWLock* lock;
    AudioDevice* device = nullptr;
    std::string deviceName;
    std::string driverName;
};

// The lock-holding part of the host's MIDI port wrapper (the host derives
// its port entries from it, with their names, flags and list link).
class LockedMidiDevice {
public:
    explicit LockedMidiDevice(BRWLock& lock) noexcept
        : lock(&lock)
    {
    }
    virtual ~LockedMidiDevice();
    LockedMidiDevice(const LockedMidiDevice&) = delete;
    LockedMidiDevice& operator=(const LockedMidiDevice&) = delete;

    // Exclusive. open and start answer the device's result, false without a
    // device, so that a caller can close a port again when starting fails.
    bool open();
    void close();
    bool start();
    void stop();
    // Try-shared; audio thread.
    bool isOpen() noexcept;
    bool isRunning() noexcept;
    bool sendEvents(const QV::AB::EventList& events) noexcept;
    // The device's port number, −1 without one.
    int32_t getPort() noexcept;
    // Writes the device's port number under a shared hold only: the device
    // itself only reads it.
    void setPort(int32_t port) noexcept;
    // Replaces the device (null allowed), exclusively.
    void setDevice(MidiDevice* device);
    // Read without the lock.
    MidiDevice* getDevice() const noexcept { return device; }
    bool hasDevice() const noexcept { return device != nullptr; }

private:
    template <class Result, class Call> Result withDevice(int32_t mode, Result noResult, Call call);

    BRWLock* lock;
    MidiDevice* device = nullptr;
};

} // namespace QV::QSA

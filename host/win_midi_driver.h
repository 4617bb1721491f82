#pragma once
// WinMidiDriver: every MIDI input and output of the platform's MIDI back end
// as a device of the driver framework ("WinMidi"). init scans the ports,
// starts a 160 ms rescan timer (DriverTimers) and listens for device
// notifications; a notification schedules a rescan four timer ticks later
// (about 640 ms), and a tick that finds a scan already running postpones it
// by another four ticks.
//
// The back end's own reports of ports that came or went (the ALSA
// sequencer's announcements) arrive on its thread; they are posted to the GUI
// thread and count there as a device notification.
//
// A scan numbers the names per direction: the first port called Keyboard is
// occurrence 0, the second 1 ("Keyboard #2"). A device survives a rescan when
// a port with its name and occurrence is still there: it keeps its object,
// state and engine port and only takes the port's current number; nobody is
// told. New ports become new devices (the engine hears midiDeviceAdded),
// devices without a port are removed (midiDeviceRemoved, then deleted). A
// port whose name cannot be read is left out.
//
// Time stamps: the driver's microsecond clock, nowMicroseconds unless a test
// installs another source (before any device runs).
//
// Threads: init, exit, scans, timer ticks and notifications on the GUI
// thread; the devices as win_midi_devices.h says.

#include "host/base_driver.h"
#include "host/midi_device.h"
#include "varave/gp/async_events.h"
#include "varave/gp/device_notifications.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/midi/midi_backend.h"

namespace QV::QSA {

class WinMidiInputDevice;
class WinMidiOutputDevice;

class WinMidiDriver : public MidiDriver<unsigned>,
                      public QV::GP::DeviceNotificationListener,
                      public QV::UIA::EventTarget {
public:
    static constexpr int32_t kRescanIntervalMs = 160;
    static constexpr int32_t kRescanTicks = 3; // the countdown: four ticks

    // `backend` null: the program's (platform::midi::backend()).
    explicit WinMidiDriver(AudioEngine* engine, platform::midi::Backend* backend = nullptr);
    // Frees the two port lists, not the devices (exit deleted them).
    ~WinMidiDriver() override;

    std::string getName() override;
    // Scans, starts the timer and listens for notifications; true.
    bool init() override;
    // Stops listening and the timer, then removes every device.
    void exit() override;

    // A device arrived or went away: rescan four ticks from now.
    void deviceChanged(int event) override;
    // Timer ticks (code 2) count the rescan down; never reported handled.
    bool handleEvent(int32_t code, intptr_t data) override;

    // Brings the device lists up to date; false, changing nothing, when a
    // scan is already running (a call from inside a scan's engine report).
    bool scan();

    int32_t getRescanCountdown() const noexcept { return rescanCountdown; }
    const std::vector<WinMidiInputDevice*>& getInputs() const noexcept { return inputs; }
    const std::vector<WinMidiOutputDevice*>& getOutputs() const noexcept { return outputs; }
    platform::midi::Backend& getBackend() const noexcept { return backend; }

    // Microseconds for time stamps. Any thread.
    int64_t now() const noexcept;
    void setTimeSource(std::function<int64_t()> source);

private:
    // Carries the back end's port reports to the GUI thread. Posts of code 0
    // coalesce: a burst of reports becomes one notification.
    class PortReports final : public QV::UIA::AsyncEventTarget<>, public platform::midi::PortWatcher {
    public:
        explicit PortReports(WinMidiDriver& driver) noexcept
            : driver(driver)
        {
        }
        void portsChanged() noexcept override;
        bool handleEvent(int32_t code, intptr_t data) override;

    private:
        WinMidiDriver& driver;
    };

    template <class Device, class Make>
    void scanDirection(std::vector<Device*>& list, bool outputs, Make make);
    void removeListedDevice(MidiDevice* device);

    platform::midi::Backend& backend;
    std::vector<WinMidiInputDevice*> inputs;
    std::vector<WinMidiOutputDevice*> outputs;
    void* rescanTimer = nullptr;
    int32_t rescanCountdown = -1;
    int32_t scanDepth = 0;
    bool listening = false;
    PortReports portReports { *this };
    std::function<int64_t()> timeSource;
};

} // namespace QV::QSA

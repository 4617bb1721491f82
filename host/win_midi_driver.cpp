/*
 * Offers the back end's MIDI ports as devices and keeps the list current while ports come and go.
 * Change notices from the device listener and from the back end's own watch meet in deviceChanged,
 * which only starts a countdown; timer ticks run it down and then scan again. A scan keeps the
 * device objects of ports it finds again, adds new ones and removes the rest.
 */
#include "host/win_midi_driver.h"

#include "host/audio_device.h"
#include "host/driver_timer.h"
#include "host/win_midi_devices.h"
#include "platform/midi/midi_backend.h"

#include <algorithm>
#include <map>

namespace QV::QSA {

WinMidiDriver::WinMidiDriver(AudioEngine* engine, platform::midi::Backend* backend)
    : MidiDriver<unsigned>(engine)
    , backend(backend != nullptr ? *backend : platform::midi::backend())
{
}

WinMidiDriver::~WinMidiDriver() = default;

std::string WinMidiDriver::getName()
{
    return "WinMidi";
}

int64_t WinMidiDriver::now() const noexcept
{
    return timeSource ? timeSource() : nowMicroseconds();
}

void WinMidiDriver::setTimeSource(std::function<int64_t()> source)
{
    timeSource = std::move(source);
}

bool WinMidiDriver::init()
{
    rescanCountdown = -1;
    if (DriverTimers* timers = driverTimers())
        rescanTimer = timers->startTimer(*this, kRescanIntervalMs);
    scan();
    QV::GP::addDeviceNotificationListener(this);
    backend.watchPorts(&portReports);
    listening = true;
    return true;
}

void WinMidiDriver::exit()
{
    // Notices and ticks end before the devices go; inputs and outputs hold bare pointers, so
    // clearing them deletes nothing.
    if (listening) {
        backend.watchPorts(nullptr);
        QV::GP::removeDeviceNotificationListener(this);
        listening = false;
    }
    if (rescanTimer != nullptr) {
        if (DriverTimers* timers = driverTimers())
            timers->cancelTimer(*this, rescanTimer);
        rescanTimer = nullptr;
    }
    MidiDriver<unsigned>::exit();
    inputs.clear();
    outputs.clear();
}

void WinMidiDriver::PortReports::portsChanged() noexcept
{
    // Only posts: the notice is taken up later, in handleEvent below.
    QV::UIA::postCommand(targetId(), 0);
}

bool WinMidiDriver::PortReports::handleEvent(int32_t, intptr_t)
{
    driver.deviceChanged(QV::GP::DeviceEvent::arrival);
    return true;
}

void WinMidiDriver::deviceChanged(int)
{
    // Each notice starts the count afresh, so a burst of them leads to one scan. From a count of
    // 3, say, ticks give 2, 1, 0, -1, and the fourth one scans.
    rescanCountdown = kRescanTicks;
}

bool WinMidiDriver::handleEvent(int32_t code, intptr_t)
{
    if (code != kTimerTickEvent || rescanCountdown < 0)
        return false;
    // A scan is refused while another is under way; the full countdown then runs again.
    if (--rescanCountdown < 0 && !scan())
        rescanCountdown = kRescanTicks;
    return false;
}

void WinMidiDriver::removeListedDevice(MidiDevice* device)
{
    QV::GP::ScopedCriticalSection guard(lock);
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i]->getDevice() == device) {
            removeDevice(i);
            return;
        }
    }
}

template <class Device, class Make>
void WinMidiDriver::scanDirection(std::vector<Device*>& list, bool outputSide, Make make)
{
    std::map<std::string, int32_t> seen;
    std::vector<Device*> kept;
    const unsigned count = outputSide ? backend.outputCount() : backend.inputCount();
    for (unsigned id = 0; id < count; ++id) {
        std::string name;
        if (!(outputSide ? backend.outputName(id, name) : backend.inputName(id, name)))
            continue;
        // Ports A, B, A become (A, 0), (B, 0), (A, 1). If the first A goes, the other is scanned
        // as (A, 0): it takes over the first device object, and the (A, 1) object is removed.
        const int32_t occurrence = seen[name]++;
        const auto match = std::find_if(list.begin(), list.end(), [&](Device* device) {
            return device->getPortName() == name && device->getOccurrence() == occurrence;
        });
        if (match != list.end()) {
            (*match)->setDeviceId(id);
            kept.push_back(*match);
            list.erase(match);
            continue;
        }
        Device* device = make(id, name, occurrence);
        kept.push_back(device);
        addDevice(device);
    }
    // Matched devices were taken out of list above, so only those whose port was not found are
    // left in it.
    for (Device* gone : list)
        removeListedDevice(gone);
    list = std::move(kept);
}

bool WinMidiDriver::scan()
{
    // Keeps a scan from starting inside another, which would change the lists under
    // scanDirection's loops.
    if (scanDepth > 0)
        return false;
    ++scanDepth;
    scanDirection(inputs, false, [this](unsigned id, const std::string& name, int32_t occurrence) {
        return new WinMidiInputDevice(this, id, name, occurrence);
    });
    scanDirection(outputs, true,
        [this](unsigned id, const std::string& name, int32_t occurrence) -> WinMidiOutputDevice* {
            return new WinMidiStreamOutputDevice(this, id, name, occurrence);
        });
    --scanDepth;
    return true;
}

} // namespace QV::QSA

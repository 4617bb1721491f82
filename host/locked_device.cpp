/*
 * Routes the wrappers' device calls through callLocked, which brings together a lambda with the
 * call, a lock mode and a fallback value. The public methods differ in these three and in how they
 * treat output arguments, since the lambda may never run. Audio open, close, start and stop wait
 * for a shared hold and their MIDI counterparts for an exclusive one, while queries and settings
 * only try. showControlPanel is the exception: it calls the device after the lock is released.
 */
#include "host/locked_device.h"

#include "host/audio_device.h"
#include "host/base_driver.h"
#include "host/midi_device.h"

namespace QV::QSA {

namespace {

using Lock = BRWLock::ScopedLock;

// The shared template of both wrappers: take the lock, call the device when
// there is one, release (also when the call throws).
template <class Device, class Result, class Call>
Result callLocked(BRWLock& lock, Device* const& device, int32_t mode, Result noResult, Call call)
{
    // The device comes in as a reference to the wrapper's pointer, so it is read below, once the
    // lock is held. Passed by value, it would be read before the lock and could name a device
    // already replaced.
    Lock guard(lock, mode);
    // The hold is tested first: when a try fails, the short circuit leaves the pointer unread.
    if (!guard.held() || device == nullptr)
        return noResult;
    return call(*device);
}

} // namespace

template <class Result, class Call>
Result LockedAudioDevice::withDevice(int32_t mode, Result noResult, Call call)
{
    return callLocked(*lock, device, mode, noResult, call);
}

bool LockedAudioDevice::open()
{
    // Waits for a replacement in progress instead of giving up, so false means no device or a
    // device that did not open.
    return withDevice(Lock::kShared, false, [](AudioDevice& d) { return d.open(); });
}

void LockedAudioDevice::close()
{
    // Result cannot be void, because callLocked has a value to return when there is no device. The
    // comma operator turns the void call into a 0 that is then ignored.
    withDevice(Lock::kShared, 0, [](AudioDevice& d) { return d.close(), 0; });
}

bool LockedAudioDevice::start()
{
    return withDevice(Lock::kShared, false, [](AudioDevice& d) { return d.start(); });
}

void LockedAudioDevice::stop()
{
    withDevice(Lock::kShared, 0, [](AudioDevice& d) { return d.stop(), 0; });
}

bool LockedAudioDevice::isOpen() noexcept
{
    // false covers a closed device, no device and a lock that was busy; the caller cannot tell
    // them apart.
    return withDevice(Lock::kTryShared, false, [](AudioDevice& d) { return d.isOpen(); });
}

bool LockedAudioDevice::isRunning() noexcept
{
    return withDevice(Lock::kTryShared, false, [](AudioDevice& d) { return d.isRunning(); });
}

bool LockedAudioDevice::getNumOutputChannels(int& count) noexcept
{
    // Cleared first, because the lambda that fills it does not run without a device or a hold.
    count = 0;
    return withDevice(Lock::kTryShared, false, [&](AudioDevice& d) { return d.getNumOutputChannels(count); });
}

bool LockedAudioDevice::getNumInputChannels(int& count) noexcept
{
    count = 0;
    return withDevice(Lock::kTryShared, false, [&](AudioDevice& d) { return d.getNumInputChannels(count); });
}

bool LockedAudioDevice::setOutputChannelActive(unsigned index, bool active)
{
    return withDevice(
        Lock::kTryShared, false, [&](AudioDevice& d) { return d.setOutputChannelActive(index, active); });
}

bool LockedAudioDevice::setInputChannelActive(unsigned index, bool active)
{
    return withDevice(
        Lock::kTryShared, false, [&](AudioDevice& d) { return d.setInputChannelActive(index, active); });
}

bool LockedAudioDevice::getOutputChannelName(unsigned index, std::string& name)
{
    name.clear();
    return withDevice(
        Lock::kTryShared, false, [&](AudioDevice& d) { return d.getOutputChannelName(index, name); });
}

bool LockedAudioDevice::getInputChannelName(unsigned index, std::string& name)
{
    name.clear();
    return withDevice(
        Lock::kTryShared, false, [&](AudioDevice& d) { return d.getInputChannelName(index, name); });
}

bool LockedAudioDevice::getSampleRates(std::vector<unsigned>& rates)
{
    rates.clear();
    return withDevice(Lock::kTryShared, false, [&](AudioDevice& d) { return d.getSampleRates(rates); });
}

bool LockedAudioDevice::getSampleRate(unsigned& rate) noexcept
{
    rate = 0;
    return withDevice(Lock::kTryShared, false, [&](AudioDevice& d) { return d.getSampleRate(rate); });
}

bool LockedAudioDevice::setSampleRate(unsigned rate)
{
    return withDevice(Lock::kTryShared, false, [&](AudioDevice& d) { return d.setSampleRate(rate); });
}

bool LockedAudioDevice::getBufferSize(int& frames) noexcept
{
    frames = 0;
    return withDevice(Lock::kTryShared, false, [&](AudioDevice& d) { return d.getBufferSize(frames); });
}

bool LockedAudioDevice::setBufferSize(int& frames)
{
    // frames carries the wanted size into the call, so it cannot be cleared beforehand as in the
    // getters. It is zeroed afterwards, also when the device itself refuses: a failed request for
    // 256 comes back as false with 0.
    const bool done
        = withDevice(Lock::kTryShared, false, [&](AudioDevice& d) { return d.setBufferSize(frames); });
    if (!done)
        frames = 0;
    return done;
}

bool LockedAudioDevice::canSetBufferSize()
{
    return withDevice(Lock::kTryShared, false, [](AudioDevice& d) { return d.canSetBufferSize(); });
}

bool LockedAudioDevice::getLatencies(unsigned& input, unsigned& output)
{
    input = output = 0;
    return withDevice(Lock::kTryShared, false, [&](AudioDevice& d) { return d.getLatencies(input, output); });
}

bool LockedAudioDevice::getOutputLatency(unsigned& frames)
{
    frames = 0;
    return withDevice(Lock::kTryShared, false, [&](AudioDevice& d) { return d.getOutputLatency(frames); });
}

bool LockedAudioDevice::hasControlPanel()
{
    return withDevice(Lock::kTryShared, false, [](AudioDevice& d) { return d.hasControlPanel(); });
}

bool LockedAudioDevice::showControlPanel(int64_t)
{
    // Replacement runs on this (the GUI) thread as well, so the device
    // cannot go between the check and the call.
    AudioDevice* current
        = withDevice(Lock::kTryShared, static_cast<AudioDevice*>(nullptr), [](AudioDevice& d) { return &d; });
    // A failed try also gives null, so no panel opens and the answer is false.
    return current != nullptr && current->showControlPanel();
}

void LockedAudioDevice::selectDevice(AudioDevice* selected)
{
    if (selected != nullptr) {
        // Copied as strings, so the names stay readable after the device is gone. They are written
        // outside the exclusive section, which covers the pointer alone.
        deviceName = selected->getName();
        BaseDriver* driver = selected->getDriver();
        // A device without a driver gives an empty driver name, not the previous one.
        driverName = driver != nullptr ? driver->getName() : std::string();
    }
    setDevice(selected);
}

void LockedAudioDevice::setDevice(AudioDevice* replacement)
{
    // Swaps the pointer and nothing else: the old device is neither stopped nor closed here.
    Lock guard(*lock, Lock::kExclusive);
    device = replacement;
}

// ---------------------------------------------------------------------------

LockedMidiDevice::~LockedMidiDevice() = default;

template <class Result, class Call>
Result LockedMidiDevice::withDevice(int32_t mode, Result noResult, Call call)
{
    return callLocked(*lock, device, mode, noResult, call);
}

bool LockedMidiDevice::open()
{
    // Exclusive, unlike the audio wrapper: while a port opens, try-shared calls such as sendEvents
    // give up at once instead of entering a device that is still opening.
    return withDevice(Lock::kExclusive, false, [](MidiDevice& d) { return d.open(); });
}

void LockedMidiDevice::close()
{
    withDevice(Lock::kExclusive, 0, [](MidiDevice& d) { return d.close(), 0; });
}

bool LockedMidiDevice::start()
{
    return withDevice(Lock::kExclusive, false, [](MidiDevice& d) { return d.start(); });
}

void LockedMidiDevice::stop()
{
    withDevice(Lock::kExclusive, 0, [](MidiDevice& d) { return d.stop(), 0; });
}

bool LockedMidiDevice::isOpen() noexcept
{
    return withDevice(Lock::kTryShared, false, [](MidiDevice& d) { return d.isOpen(); });
}

bool LockedMidiDevice::isRunning() noexcept
{
    return withDevice(Lock::kTryShared, false, [](MidiDevice& d) { return d.isRunning(); });
}

bool LockedMidiDevice::sendEvents(const QV::AB::EventList& events) noexcept
{
    return withDevice(Lock::kTryShared, false, [&](MidiDevice& d) { return d.sendEvents(events); });
}

int32_t LockedMidiDevice::getPort() noexcept
{
    // The try can fail too, so −1 may also mean that the lock was busy.
    return withDevice(Lock::kTryShared, int32_t(-1), [](MidiDevice& d) { return d.getPort(); });
}

void LockedMidiDevice::setPort(int32_t port) noexcept
{
    // Has no effect without a device or when the try fails; the 0 merely gives the template a
    // value.
    withDevice(Lock::kTryShared, 0, [&](MidiDevice& d) { return d.setPort(port), 0; });
}

void LockedMidiDevice::setDevice(MidiDevice* replacement)
{
    // Waits until no call is inside the device, open and start included; a call that gets the lock
    // later sees the new pointer.
    Lock guard(*lock, Lock::kExclusive);
    device = replacement;
}

} // namespace QV::QSA

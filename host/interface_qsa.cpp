/*
 * Runs the engine from an audio device's callback and carries MIDI to and from it. In
 * processAudio, gate admits the block, queued MIDI is placed at frame offsets, a requested clock
 * is swapped in, device buffers are attached to the engine's channel groups by the routing tables,
 * and MIDI output leaves at the end. Control calls change routes under `lock`, which a block holds
 * to its end, while clocks and the MIDI port list cross threads by atomic exchange. Blocks and
 * incoming MIDI events are refused until start succeeds, and device changes reach listeners as
 * posted codes through handleEvent.
 */
#include "host/interface_qsa.h"

#include "host/audio_device.h"
#include "host/base_driver.h"
#include "host/host_midi_device.h"
#include "host/midi_device.h"

#include "varave/abcore/instrument.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>

namespace QV::AB {

namespace {

using QV::QSA::AudioDevice;
using QV::QSA::MidiDevice;

// Engine channels a host may have: the pointer tables of a block live on the
// audio thread's stack, sized for this plus the overshoot of a last group.
constexpr uint32_t kMaxEngineChannels = 512;
constexpr uint32_t kPointerSlots = kMaxEngineChannels + 16;

// The speaker label of position `index` in a group of layout `config`.
const char* speakerLabel(int32_t config, uint32_t index) noexcept
{
    // The label depends on the layout as well as the position: position 3 is "Rs" in layout 5,
    // "Ls" in layout 6 and "LFE" in layout 7. Layout 0 has no labels at all.
    if (config == 0)
        return "?";
    switch (index) {
    case 0:
        return config == 1 ? "C" : "L";
    case 1:
        return "R";
    case 2:
        return config == 3 ? "Cs" : config == 5 ? "Ls" : "C";
    case 3:
        return config == 5 ? "Rs" : config == 6 ? "Ls" : "LFE";
    case 4:
        return config == 6 ? "Rs" : "Ls";
    case 5:
        return "Rs";
    case 6:
        return config == 8 ? "Cs" : "Lc";
    case 7:
        return "Rc";
    default:
        return "?";
    }
}

// The note offset of a computer key, -1 for a key that is taken without a
// note, -2 for a key that is not ours.
int keyOffset(uint32_t character) noexcept
{
    // Letters are folded to upper case so that both cases play the same note: 'q' becomes 'Q' and
    // gives 12. Digits and punctuation are compared as they come.
    if (character >= 'a' && character <= 'z')
        character -= 'a' - 'A';
    switch (character) {
    case 'Z': return 0;
    case 'S': return 1;
    case 'X': return 2;
    case 'D': return 3;
    case 'C': return 4;
    case 'V': return 5;
    case 'G': return 6;
    case 'B': return 7;
    case 'H': return 8;
    case 'N': return 9;
    case 'J': return 10;
    case 'M': return 11;
    // The two keyboard rows overlap from here to 16: the lower row runs on past its octave while
    // the upper row begins, so each of these offsets has two keys.
    case ',': case 'Q': return 12;
    case 'L': case '2': return 13;
    case '.': case 'W': return 14;
    case ';': case '3': return 15;
    case '/': case 'E': return 16;
    case 'R': return 17;
    case '5': return 18;
    case 'T': return 19;
    case '6': return 20;
    case 'Y': return 21;
    case '7': return 22;
    case 'U': return 23;
    case 'I': return 24;
    case '9': return 25;
    case 'O': return 26;
    case '0': return 27;
    case 'P': return 28;
    case '[': return 29;
    case '=': return 30;
    case ']': return 31;
    // These keys are claimed without a note, so a slip between the playing keys does not fall
    // through to whoever else handles the key.
    case '1': case '4': case '8': case 'A': case 'F': case 'K': return -1;
    default: return -2;
    }
}

bool isSongMessage(uint8_t status) noexcept
{
    // Song position, song select, start, continue and stop. The timing tick 0xF8 is not among
    // them, so placeEvent keeps ticks out of the engine's event list.
    return status == 0xF2 || status == 0xF3 || status == 0xFA || status == 0xFB || status == 0xFC;
}

std::string driverNameOf(AudioDevice* device)
{
    // A device without a driver counts as having an empty driver name, which then takes part in
    // comparisons like any other.
    return device->getDriver() != nullptr ? device->getDriver()->getName() : std::string();
}

} // namespace

InterfaceQSA::InterfaceQSA(uint32_t inputs, uint32_t outputs, const HostClockMaker& makeClocks)
    : InterfaceBase(inputs, outputs)
    , recordPool(sizeof(EventNode), kEventRecords, 100, 0)
{
    // The limit is checked here because processAudio's pointer table has a fixed size, and the
    // block itself has no way to report an error.
    if (inputs > kMaxEngineChannels || outputs > kMaxEngineChannels)
        throw std::invalid_argument("InterfaceQSA: more than 512 engine channels");
    if (!listenerLock.create())
        throw std::bad_alloc();
    clocks = makeClocks(*this, 120.0f);
    if (!clocks.midi)
        throw std::invalid_argument("InterfaceQSA: no MIDI clock");
    // clockHolder owns the clock and the base's raw `clock` pointer merely refers to it, so
    // whoever replaces one must replace the other, as takePendingClock does.
    clockHolder = clocks.midi;
    clock = clockHolder.get();
    // A route of -1 means unconnected; a channel stays so until a device is selected or a route is
    // set.
    inputRouting.assign(inputs, -1);
    outputRouting.assign(outputs, -1);
    setClipOutput(true);
}

InterfaceQSA::~InterfaceQSA()
{
    // An instrument whose start failed is still ours to delete.
    if (started || isInitialised() || instrument != nullptr)
        stop();
    // A requested clock that no block has picked up is still in the pending slot. The retired list
    // is emptied separately, because a clock handed back by the audio thread waits there.
    delete pendingClock.exchange(nullptr);
    collectRetiredClocks();
}

// --- life ---

bool InterfaceQSA::start()
{
    // A second start without a stop in between is refused and changes nothing.
    if (openFlag.load() || started || isInitialised())
        return false;
    if (!init())
        return false;
    // After an earlier stop the holder still names the last device, so the
    // drivers' start may have found it "come back" and opened it; emptying
    // the holder must not leave it open, or selecting it again would fail.
    holder.stop();
    holder.close();
    holder.setDevice(nullptr);
    if (!InterfaceBase::start()) {
        // Undoes init, so that a failed start leaves nothing for a later attempt to trip over.
        exit();
        return false;
    }
    // The base built the channel groups afresh: mark them as routed.
    for (uint32_t j = 0; j < inputChannels; ++j)
        markChannel(j, false, inputRouting[j] >= 0);
    for (uint32_t j = 0; j < outputChannels; ++j)
        markChannel(j, true, outputRouting[j] >= 0);
    // Set last and with release order: a block whose acquire load in gate sees the flag also sees
    // the channel marks made above.
    openFlag.store(true, std::memory_order_release);
    return true;
}

void InterfaceQSA::stop()
{
    // Cleared first, so that new blocks, incoming MIDI events and posted codes are turned away
    // before the device and the port entries are taken down. It also keeps audioDeviceRemoved from
    // counting a removal during shutdown as a lost device.
    openFlag.store(false, std::memory_order_release);
    holder.stop();
    holder.close();
    holder.setDevice(nullptr);
    exit();
    // flushMidiOutput walks these entries without a lock, so they may be deleted only after the
    // audio device has been stopped and closed above.
    deleteMidiWrappers();
    InterfaceBase::stop();
    collectRetiredClocks();
}

void InterfaceQSA::deleteMidiWrappers()
{
    LockedMidiDevice* wrapper = midiHead.exchange(nullptr, std::memory_order_acq_rel);
    // The tail points at the `next` slot to be filled by the following append. With the list empty
    // that slot is the head itself, and leaving the old value would make appendWrapper write into
    // a deleted entry.
    midiTail.store(&midiHead, std::memory_order_release);
    while (wrapper != nullptr) {
        // The link is read before the entry holding it is deleted.
        LockedMidiDevice* next = wrapper->next.load(std::memory_order_acquire);
        delete wrapper;
        wrapper = next;
    }
}

// --- notifications ---

void InterfaceQSA::post(int32_t code) noexcept
{
    QV::UIA::postCommand(targetId(), code);
}

bool InterfaceQSA::handleEvent(int32_t code, intptr_t)
{
    // Codes outside the host's own range are reported as not handled, and so is a code that
    // arrives after the host has closed.
    if (code < kAudioDeviceAdded || code > kMidiDeviceEvent)
        return false;
    if (!openFlag.load(std::memory_order_acquire))
        return false;
    if (code == kDeviceSettingsChanged) {
        // Latency depends on the device, its rate and its block size, so it is read again before
        // any listener hears of the change. A network clock also drops its host time filter, whose
        // contents were gathered under the old settings.
        const int64_t latency = getLatency();
        outputLatencyUs.store(latency, std::memory_order_relaxed);
        if (clocks.networkLatency != nullptr) {
            clocks.networkLatency->storeOutputLatency(latency);
            clocks.networkLatency->clearHostTimeFilter();
        }
    }
    // The lock stays held during the callbacks, so once removeListener returns on another thread
    // this loop no longer calls that listener. A callback must not add or remove listeners, since
    // that would change the vector being walked.
    QV::GP::ScopedCriticalSection guard(listenerLock);
    for (HostListener* listener : listeners)
        listener->hostEvent(code);
    return true;
}

void InterfaceQSA::addListener(HostListener* listener)
{
    QV::GP::ScopedCriticalSection guard(listenerLock);
    listeners.push_back(listener);
}

void InterfaceQSA::removeListener(HostListener* listener)
{
    QV::GP::ScopedCriticalSection guard(listenerLock);
    // Removes every occurrence, so a listener that was added twice is gone after one call.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

// --- devices ---

bool InterfaceQSA::listed(AudioDevice* device) const
{
    // Compares addresses without following the pointer, so a caller's pointer to a device already
    // deleted is refused rather than used. The device list lock must be held around the call.
    return device != nullptr && std::find(devices.begin(), devices.end(), device) != devices.end();
}

void InterfaceQSA::audioDeviceAdded(AudioDevice* device)
{
    {
        BRWLock::ScopedLock guard(deviceListLock, BRWLock::ScopedLock::kExclusive);
        devices.push_back(device);
        // audioDeviceRemoved empties the holder but leaves its names, and a device with both the
        // same name and the same driver is taken as the lost one returning. A device the user
        // replaced meanwhile does not match, because the holder is then not empty.
        const bool cameBack = holder.getDevice() == nullptr && !holder.getDeviceName().empty()
            && holder.getDeviceName() == device->getName() && holder.getDriverName() == driverNameOf(device);
        if (cameBack) {
            holder.selectDevice(device);
            holder.open();
            holder.setSampleRate(deviceRate);
            // Sending each kept route through setChannelRoute again activates its channel on the
            // new device object. A route beyond the channels the device now offers turns into -1.
            for (uint32_t j = 0; j < inputChannels; ++j)
                setChannelRoute(int(j), inputRouting[j], false);
            for (uint32_t j = 0; j < outputChannels; ++j)
                setChannelRoute(int(j), outputRouting[j], true);
            holder.start();
        }
    }
    // Posted once the list lock has been released at the end of the inner scope.
    post(kAudioDeviceAdded);
}

void InterfaceQSA::audioDeviceRemoved(AudioDevice* device)
{
    {
        BRWLock::ScopedLock guard(deviceListLock, BRWLock::ScopedLock::kExclusive);
        if (device != nullptr && holder.getDevice() == device) {
            if (openFlag.load(std::memory_order_acquire))
                currentDeviceLost.store(true);
            // Saved before the holder lets go, because storedDeviceName answers with an empty
            // string as soon as there is no device.
            if (configStore != nullptr)
                configStore->saveRoutingToRegistry(*this);
            // The driver deletes the device after this: stop and close it
            // while the holder still reaches it, then let go (the names stay,
            // and so does the routing, for its return).
            holder.stop();
            holder.close();
            holder.setDevice(nullptr);
        }
        devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    }
    post(kAudioDeviceRemoved);
}

void InterfaceQSA::sampleRateChanged(AudioDevice* device, unsigned rate)
{
    // Only the current device's rate is the engine's.
    if (device != nullptr && device == holder.getDevice() && rate != 0)
        setDeviceSampleRate(rate);
    post(kDeviceSettingsChanged);
}

void InterfaceQSA::bufferSizeChanged(AudioDevice*, unsigned)
{
    // The new size is not kept here: processAudio takes the length from each block, and
    // handleEvent works out the latency again when the code arrives.
    post(kDeviceSettingsChanged);
}

void InterfaceQSA::audioDeviceChanged(AudioDevice*)
{
    post(kDeviceSettingsChanged);
}

// Makes a listed device the current one and returns true once it has opened. An unlisted device is
// refused before anything is touched, so the current device carries on.
bool InterfaceQSA::selectDevice(AudioDevice* device, bool startDevice)
{
    BRWLock::ScopedLock guard(deviceListLock, BRWLock::ScopedLock::kShared);
    if (!listed(device))
        return false;
    if (holder.getDevice() != nullptr) {
        // The old device's routes are saved now, because routeByDefault below overwrites the
        // tables.
        if (configStore != nullptr)
            configStore->saveRoutingToRegistry(*this);
        holder.stop();
        holder.close();
    }
    holder.selectDevice(device);
    if (!holder.open()) {
        // The previous device is already closed at this point, so a failed open leaves the host
        // without a current device and with every channel unrouted.
        resetRouting();
        holder.setDevice(nullptr);
        return false;
    }
    // This has to follow the open: setChannelRoute treats a closed device as having no channels
    // and would turn each route into -1.
    routeByDefault();
    if (startDevice)
        holder.start();
    post(kDeviceSettingsChanged);
    return true;
}

bool InterfaceQSA::routeByDefault()
{
    bool all = true;
    // The call stands before `&& all`, so an earlier failure does not skip the remaining channels.
    // With four engine outputs on a two-channel device, outputs 0 and 1 get device channels 0 and
    // 1, outputs 2 and 3 become -1, and the answer is still true.
    for (uint32_t k = 0; k < inputChannels; ++k)
        all = setChannelRoute(int(k), int(k), false) && all;
    for (uint32_t k = 0; k < outputChannels; ++k)
        all = setChannelRoute(int(k), int(k), true) && all;
    return all;
}

bool InterfaceQSA::isStoredDriver(const std::string& driverName)
{
    return configStore != nullptr && configStore->storesDeviceOf(driverName);
}

AudioDevice* InterfaceQSA::findStoredDevice(const std::string& storedName)
{
    BRWLock::ScopedLock guard(deviceListLock, BRWLock::ScopedLock::kShared);
    for (AudioDevice* device : devices) {
        // The same form as storedDeviceName builds: driver name, blank, device name. If two
        // devices share both names, the first in the list is returned.
        if (driverNameOf(device) + ' ' + device->getName() == storedName)
            return device;
    }
    return nullptr;
}

std::string InterfaceQSA::storedDeviceName() const
{
    if (holder.getDevice() == nullptr)
        return {};
    return holder.getDriverName() + ' ' + holder.getDeviceName();
}

bool InterfaceQSA::useDevice(AudioDevice* device)
{
    const bool selected = selectDevice(device, true);
    unsigned rate = 0;
    // Sends the device's own rate back through setSampleRate so that the engine adopts it too. If
    // the wanted device was not listed, the earlier one is still open and this is done for it
    // instead.
    if (holder.isOpen() && holder.getSampleRate(rate) && rate != 0)
        setSampleRate(rate);
    return selected;
}

void InterfaceQSA::listDriverNames(std::vector<std::string>& names)
{
    BRWLock::ScopedLock guard(deviceListLock, BRWLock::ScopedLock::kShared);
    names.clear();
    for (AudioDevice* device : devices) {
        std::string name = driverNameOf(device);
        // Each driver appears once, at the place of its first device in the list.
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
}

void InterfaceQSA::listDevices(std::map<AudioDevice*, std::string>& map, const std::string& driverName)
{
    BRWLock::ScopedLock guard(deviceListLock, BRWLock::ScopedLock::kShared);
    map.clear();
    for (AudioDevice* device : devices) {
        // An empty driver name selects every device. The map is ordered by pointer, so callers
        // that need the list's own order, such as a probe resuming after a given device, use
        // listDevicesInOrder.
        if (driverName.empty() || driverNameOf(device) == driverName)
            map[device] = device->getName();
    }
}

void InterfaceQSA::listDevicesInOrder(std::vector<std::pair<AudioDevice*, std::string>>& list,
                                      const std::string& driverName)
{
    BRWLock::ScopedLock guard(deviceListLock, BRWLock::ScopedLock::kShared);
    list.clear();
    for (AudioDevice* device : devices) {
        if (driverName.empty() || driverNameOf(device) == driverName)
            list.emplace_back(device, device->getName());
    }
}

// --- routing ---

void InterfaceQSA::markChannel(uint32_t engineChannel, bool isOutput, bool connected)
{
    // Turns a flat channel number into a group and a position inside it. With groups of 2, 2 and 6
    // channels, channel 5 passes the first two groups, `first` is then 4, and the mark goes to
    // group 2, channel 1. Without groups the call does nothing; start marks all channels again
    // once they have been built.
    const AudioBlockList* groups = isOutput ? instrumentOutputs : instrumentInputs;
    if (groups == nullptr)
        return;
    uint32_t first = 0;
    for (size_t group = 0; group < groups->blocks.size(); ++group) {
        const uint32_t count = groups->blocks[group]->channelCount;
        if (engineChannel < first + count) {
            if (isOutput)
                setOutputChannelEnabled(int(group), int(engineChannel - first), connected);
            else
                setInputChannelEnabled(int(group), int(engineChannel - first), connected);
            return;
        }
        first += count;
    }
}

bool InterfaceQSA::setChannelRoute(int engineChannel, int deviceChannel, bool isOutput)
{
    std::vector<int32_t>& routing = isOutput ? outputRouting : inputRouting;
    if (engineChannel < 0 || size_t(engineChannel) >= routing.size())
        return false;
    int m = 0;
    // A closed device, or one that cannot tell its count, is taken to have no channels, so any
    // route asked of it becomes -1 below.
    if (holder.isOpen() && !(isOutput ? holder.getNumOutputChannels(m) : holder.getNumInputChannels(m)))
        m = 0;
    if (deviceChannel < -1 || deviceChannel >= m)
        deviceChannel = -1;

    setSuspended(true);
    int32_t old;
    {
        // A block holds this lock from gate to its end, so taking it waits out a running block
        // before the tables it reads are changed.
        QV::GP::ScopedCriticalSection guard(lock);
        // A device channel feeds or is fed by one engine channel at most, so it is first taken
        // from its present owner. With outputs 0 to 0 and 1 to 1, routing output 0 to device
        // channel 1 sets output 1 to -1, then switches device channel 0 off and channel 1 on.
        if (deviceChannel != -1) {
            for (size_t j = 0; j < routing.size(); ++j) {
                if (routing[j] == deviceChannel) {
                    routing[j] = -1;
                    markChannel(uint32_t(j), isOutput, false);
                }
            }
        }
        // Read after the loop on purpose: if the channel already had this route, the loop has just
        // set it to -1, so the device channel is not switched off before it is switched on.
        old = routing[size_t(engineChannel)];
        routing[size_t(engineChannel)] = deviceChannel;
        markChannel(uint32_t(engineChannel), isOutput, deviceChannel >= 0);
    }
    // The old route may date from a device with more channels, so it is passed on only if the
    // present device has that channel.
    if (old >= 0 && old < m)
        isOutput ? holder.setOutputChannelActive(unsigned(old), false)
                 : holder.setInputChannelActive(unsigned(old), false);
    if (deviceChannel >= 0)
        isOutput ? holder.setOutputChannelActive(unsigned(deviceChannel), true)
                 : holder.setInputChannelActive(unsigned(deviceChannel), true);
    setSuspended(false);
    return true;
}

void InterfaceQSA::clearRoutes()
{
    // Changes just the tables. The channel marks are left to resetRouting, and neither of the two
    // touches the device's active channels.
    QV::GP::ScopedCriticalSection guard(lock);
    std::fill(inputRouting.begin(), inputRouting.end(), -1);
    std::fill(outputRouting.begin(), outputRouting.end(), -1);
}

void InterfaceQSA::resetRouting()
{
    clearRoutes();
    for (uint32_t j = 0; j < inputChannels; ++j)
        markChannel(j, false, false);
    for (uint32_t j = 0; j < outputChannels; ++j)
        markChannel(j, true, false);
}

bool InterfaceQSA::routeFromMenu(int engineChannel, int menuIndex, bool isInput)
{
    // Menu entry 0 means no connection and becomes -1, entry 1 is device channel 0. The direction
    // flag is inverted because setChannelRoute asks for output, not input.
    return setChannelRoute(engineChannel, menuIndex - 1, !isInput);
}

int32_t InterfaceQSA::getRoute(int engineChannel, bool isOutput) const
{
    const std::vector<int32_t>& routing = isOutput ? outputRouting : inputRouting;
    if (engineChannel < 0 || size_t(engineChannel) >= routing.size())
        return -1;
    return routing[size_t(engineChannel)];
}

// --- device settings ---

bool InterfaceQSA::setSampleRate(unsigned rate)
{
    // The device is stopped around the change and started again only if it was running before, so
    // a rate can also be set on an idle device.
    const bool wasRunning = holder.isRunning();
    if (wasRunning)
        holder.stop();
    unsigned old = 0;
    holder.getSampleRate(old);
    setDeviceSampleRate(rate);
    const bool accepted = holder.setSampleRate(rate);
    // After a refusal both the engine and the device go back to the old rate, so the two stay in
    // step. When the old rate could not be read, `old` is 0 and the engine keeps the rate asked
    // for.
    if (!accepted && old != 0) {
        setDeviceSampleRate(old);
        holder.setSampleRate(old);
    }
    if (wasRunning)
        holder.start();
    return accepted;
}

void InterfaceQSA::setBlockSize(int frames)
{
    const bool wasRunning = holder.isRunning();
    if (wasRunning)
        holder.stop();
    holder.setBufferSize(frames);
    if (wasRunning)
        holder.start();
}

unsigned InterfaceQSA::getSampleRate()
{
    unsigned rate = 0;
    return holder.getSampleRate(rate) ? rate : 0;
}

int InterfaceQSA::getBlockSize()
{
    int frames = 0;
    return holder.getBufferSize(frames) ? frames : 0;
}

bool InterfaceQSA::getSupportedSampleRates(std::vector<unsigned>& rates)
{
    std::vector<unsigned> offered;
    rates.clear();
    if (!holder.getSampleRates(offered))
        return false;
    // Of the rates the device offers, those the engine cannot use are left out, so the result can
    // be true with an empty list. False means the device gave no list.
    for (unsigned rate : offered) {
        if (isSampleRateUsable(rate))
            rates.push_back(rate);
    }
    return true;
}

void InterfaceQSA::showControlPanel(int64_t window)
{
    if (window != 0)
        holder.showControlPanel(window);
}

int InterfaceQSA::getDeviceChannelCount(bool isInput)
{
    int count = 0;
    if (!(isInput ? holder.getNumInputChannels(count) : holder.getNumOutputChannels(count)))
        count = 0;
    // Counts the menu's "no connection" entry as well: two device channels give 3, and no device
    // gives 1. routeFromMenu subtracts that entry again.
    return count + 1;
}

int64_t InterfaceQSA::getLatency()
{
    unsigned frames = 0;
    unsigned rate = 0;
    if (!holder.getOutputLatency(frames) || frames == 0 || !holder.getSampleRate(rate) || rate == 0)
        return 0;
    // Frames to microseconds, cut to a whole number: 512 frames at 48000 give 10666. A latency or
    // rate that is unknown or zero gives 0 above, which also rules out dividing by zero.
    return int64_t(double(frames) * 1000.0 / double(rate) * 1000.0);
}

bool InterfaceQSA::loadConfiguration()
{
    return configStore != nullptr && configStore->loadConfiguration(*this);
}

void InterfaceQSA::saveConfiguration()
{
    if (configStore != nullptr)
        configStore->saveConfiguration(*this);
}

// --- engine-facing ---

bool InterfaceQSA::getNumOutputChannels(int& count)
{
    // This is the engine's channel count, which does not change with the device;
    // getDeviceChannelCount answers for the device.
    count = int(outputChannels);
    return true;
}

bool InterfaceQSA::getNumInputChannels(int& count)
{
    count = int(inputChannels);
    return true;
}

bool InterfaceQSA::channelName(unsigned index, std::string& name, bool isOutput)
{
    name.clear();
    const AudioBlockList* groups = isOutput ? instrumentOutputs : instrumentInputs;
    if (index >= (isOutput ? outputChannels : inputChannels) || groups == nullptr || instrument == nullptr)
        return false;
    // Builds the shown name from the instrument's name and the speaker label: "Main" in layout 2
    // at position 1 becomes "Main R". Layout 1 has a single speaker, so the name stands alone. An
    // empty name counts as a failure.
    const auto label = [&name](const ChannelInfo& info, uint32_t position) {
        if (info.name.empty())
            return false;
        name = info.name;
        if (info.channelConfig != 1) {
            name += ' ';
            name += speakerLabel(info.channelConfig, position);
        }
        return true;
    };
    if (isOutput) {
        // For an output the instrument is first asked which channel feeds it. Only if it has no
        // answer does the search by group below decide, which walks the groups just as markChannel
        // does.
        ChannelInfo info;
        info.nameRoom = 200;
        uint32_t position = 0;
        if (instrument->getOutputChannelSource(index, info, position))
            return label(info, position);
    }
    uint32_t first = 0;
    for (size_t group = 0; group < groups->blocks.size(); ++group) {
        const uint32_t count = groups->blocks[group]->channelCount;
        if (index < first + count) {
            ChannelInfo info;
            info.nameRoom = 200;
            const bool named = isOutput ? instrument->getOutputChannelInfo(uint32_t(group), info)
                                        : instrument->getInputChannelInfo(uint32_t(group), info);
            return named && label(info, index - first);
        }
        first += count;
    }
    return false;
}

bool InterfaceQSA::getOutputChannelName(unsigned index, std::string& name)
{
    return channelName(index, name, true);
}

bool InterfaceQSA::getInputChannelName(unsigned index, std::string& name)
{
    return channelName(index, name, false);
}

void InterfaceQSA::reportUsedOutputs(const std::bitset<128>& used)
{
    usedOutputs = used;
}

// --- clock ---

MasterClock* InterfaceQSA::liveClock() const noexcept
{
    // The base's pointer is a plain one that the audio thread replaces in takePendingClock, so it
    // has to be read atomically here. Replaced clocks are freed by requestClock, stop and the
    // destructor; a pointer obtained here must not be kept across any of them.
    return std::atomic_ref<MasterClock*>(const_cast<MasterClock*&>(clock)).load(std::memory_order_acquire);
}

void InterfaceQSA::getTimeInfo(TransportInfo& info)
{
    const MasterClock* current = liveClock();
    // Without a clock `info` is left as the caller passed it, and the caller can tell by the valid
    // flags not having been set.
    if (current == nullptr)
        return;
    info.flags = TransportInfo::kValidFlags | (current->playing ? TransportInfo::kPlaying : 0u)
        | (current->loopEnabled ? TransportInfo::kLoopEnabled : 0u);
    info.position = current->position;
    info.tempo = current->tempo;
    info.loopStart = current->loopStart;
    info.loopEnd = current->loopEnd;
    info.numerator = current->numerator;
    info.denominator = current->denominator;
}

void InterfaceQSA::setMidiClockInput(bool on)
{
    if (midiClockInput.load(std::memory_order_relaxed) == on)
        return;
    MasterClock* current = liveClock();
    // Switching off returns the clock to mode 0 only if it is in mode 1, so a clock synchronised
    // in some other way keeps its mode.
    if (on || current->mode == 1)
        current->setSyncMode(on ? 1 : 0);
    midiClockInput.store(on, std::memory_order_relaxed);
}

void InterfaceQSA::setDelayCompensation(int milliseconds)
{
    // Clamped while still signed, so -5 becomes 0 instead of a huge unsigned number; 250 becomes
    // 200.
    liveClock()->setLatencyMs(uint32_t(std::clamp(milliseconds, 0, 200)));
}

int InterfaceQSA::getDelayCompensation() const
{
    return int(liveClock()->getLatencyMs());
}

void InterfaceQSA::requestClock(std::shared_ptr<MasterClock> next)
{
    collectRetiredClocks();
    auto* box = new ClockBox { std::move(next), nullptr };
    // If an earlier request has not been taken yet, the exchange hands it back and it is deleted
    // here, so the latest request wins. The audio thread and this one can never both hold the same
    // box.
    delete pendingClock.exchange(box, std::memory_order_acq_rel);
}

void InterfaceQSA::collectRetiredClocks() noexcept
{
    // The whole list is detached in one step, so the audio thread can go on pushing boxes while
    // these are freed.
    ClockBox* box = retiredClocks.exchange(nullptr, std::memory_order_acq_rel);
    while (box != nullptr) {
        ClockBox* next = box->next;
        delete box;
        box = next;
    }
}

void InterfaceQSA::takePendingClock() noexcept
{
    ClockBox* box = pendingClock.exchange(nullptr, std::memory_order_acq_rel);
    if (box == nullptr)
        return;
    // An empty request keeps the current clock. Its box is still retired rather than deleted,
    // because memory is not freed on the audio thread.
    if (!box->clock) {
        retire(box);
        return;
    }
    // The new clock takes over the old one's state before it is published through `clock`, so a
    // thread reading the pointer does not meet a clock that has yet to be filled in.
    box->clock->copyFrom(*clockHolder);
    // The old clock goes back in the box, to be freed on the control thread.
    clockHolder.swap(box->clock);
    std::atomic_ref<MasterClock*>(clock).store(clockHolder.get(), std::memory_order_release);
    clockHolder->rateChanged();
    retire(box);
}

void InterfaceQSA::retire(ClockBox* box) noexcept
{
    box->next = retiredClocks.load(std::memory_order_relaxed);
    // When another thread changed the head, the failed exchange writes the new head into
    // box->next, so the loop needs no body. The release order makes the box's contents visible to
    // the acquiring exchange in collectRetiredClocks.
    while (!retiredClocks.compare_exchange_weak(
        box->next, box, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

// --- the audio block ---

bool InterfaceQSA::gate(uint32_t frames) noexcept
{
    if (!openFlag.load(std::memory_order_acquire) || !running.load(std::memory_order_acquire)
        || suspendCount.load(std::memory_order_acquire) != 0)
        return false;
    if (!applyOverloadWatchdog(frames))
        return false;
    // Tries the lock instead of waiting, so a control thread changing routes costs a silent block
    // rather than a stalled audio thread. When this returns true the lock is held, and
    // processAudio has to leave it.
    return lock.tryEnter();
}

void InterfaceQSA::silenceOutputs(AudioBlock& output) noexcept
{
    if (output.channels == nullptr)
        return;
    for (uint32_t c = 0; c < output.channelCount; ++c) {
        // A channel already marked silent is skipped, as is one without a buffer. For the rest the
        // stored peak is set along with the zeros, so that the two agree.
        if (output.isChannelSilent(c) || output.channels[c] == nullptr)
            continue;
        std::memset(output.channels[c], 0, sizeof(float) * output.frames);
        output.channelState[c].peak = 0.0f;
        output.channelState[c].peakValid = true;
    }
}

void InterfaceQSA::addRecord(EventList& list, uint32_t offset, uint32_t message, int32_t port, uint64_t time) noexcept
{
    EventNode* node = list.tryAddMidiEvent(offset, message);
    // No record was available: the event is given up and counted, since the audio thread must not
    // wait or allocate to keep it.
    if (node == nullptr) {
        droppedRecords.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    node->event.port = port;
    node->event.timestamp = time;
}

void InterfaceQSA::placeEvent(const MidiEvent& event) noexcept
{
    if ((clockEventFlags & kMidiInputEnabled) == 0)
        return;
    uint64_t offset = 0;
    // An event stamped at or before the block's start, for instance one that arrived while blocks
    // were refused, is placed at frame 0.
    if (event.timestamp > blockInputTime) {
        // Microseconds to device frames: 5000 after the block's start at 48000 gives frame 240.
        // The product is formed in 128 bits because a far-off timestamp times the rate can exceed
        // 64, and the result is capped at 32 bits.
        const unsigned __int128 scaled
            = (unsigned __int128)(event.timestamp - blockInputTime) * deviceRate / 1000000u;
        offset = scaled > UINT32_MAX ? UINT32_MAX : uint64_t(scaled);
    }
    // An event beyond this block waits for a later one and is then placed afresh from its
    // timestamp. Frame 240 does not fit a block of 128; if the next block starts 2667 microseconds
    // later, the event falls on frame 111 there.
    if (offset >= blockFrames) {
        if (!deferredInput.push(event))
            droppedRecords.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Scaled only after the test above, because blockFrames counts the device's frames and not the
    // engine's.
    if (conversionActive)
        offset = uint64_t(double(offset) * rateRatio);
    const uint32_t message = event.message();
    // System messages go to the clock when clock input is on, and song messages also to the engine
    // when the flag asks for them. A start message can therefore land in both lists, while one
    // wanted by neither ends here.
    if (event.status >= 0xF0) {
        if (midiClockInput.load(std::memory_order_relaxed))
            addRecord(clockInputList, uint32_t(offset), message, event.port, event.timestamp);
        if ((clockEventFlags & kSongMessagesToEngine) == 0 || !isSongMessage(event.status))
            return;
    }
    addRecord(events.list(), uint32_t(offset), message, event.port, event.timestamp);
}

void InterfaceQSA::flushMidiOutput(int64_t outputTimeUs) noexcept
{
    // The clock has read these events in this block, so the list is emptied for the next one.
    clockInputList.clear();
    midiOutput.drain([this](const MidiEvent& event) {
        // Events queued by sendEvent join those the clock wrote during the block. Their time stays
        // 0 for now, since it is worked out per output port below.
        addRecord(midiOutputList, event.offset, event.message(), event.port, 0);
    });
    if (midiOutputList.count() != 0 && deviceRate != 0) {
        for (LockedMidiDevice* wrapper = midiHead.load(std::memory_order_acquire); wrapper != nullptr;
             wrapper = wrapper->next.load(std::memory_order_acquire)) {
            if (wrapper->getType() != LockedMidiDevice::kOutput || !wrapper->isStarted())
                continue;
            const int32_t port = wrapper->getPort();
            for (const EventNode* node = midiOutputList.first(); node != nullptr; node = node->next) {
                // A negative port number addresses every started output, while an event for port 2
                // goes only to entries whose port is 2.
                if (node->event.port != port && node->event.port >= 0)
                    continue;
                // The frame offset becomes a time on the device's output clock: 480 frames at
                // 48000 is 10000 microseconds after the block's start. The test for a deviceRate
                // of 0 above guards this division.
                const uint64_t time
                    = uint64_t(outputTimeUs) + uint64_t(node->event.offset) * 1000000u / deviceRate;
                // Events are copied because each port gets its own selection with times filled in,
                // while midiOutputList must stay whole for the next port.
                addRecord(scratchList, node->event.offset, node->event.message(), node->event.port, time);
            }
            if (scratchList.count() != 0)
                wrapper->sendEvents(scratchList);
            // Emptied before the next port, which would otherwise also receive this one's events.
            scratchList.clear();
        }
    }
    midiOutputList.clear();
}

void InterfaceQSA::processAudio(
    AudioDevice*, AudioBlock* input, int64_t inputTimeUs, AudioBlock* output, int64_t outputTimeUs) noexcept
{
    if (output == nullptr)
        return;
    const uint32_t frames = output->frames;
    if (!gate(frames)) {
        // The device plays whatever its buffers hold, so a refused block must be cleared. MIDI
        // that is waiting stays in its queues for the next admitted block.
        silenceOutputs(*output);
        return;
    }

    blockInputTime = uint64_t(inputTimeUs);
    blockFrames = frames;
    // Events put off by earlier blocks are placed before the newly arrived ones. placeEvent relies
    // on the input time and frame count set just above.
    deferredInput.drain([this](const MidiEvent& event) { placeEvent(event); });
    midiInput.drain([this](const MidiEvent& event) { placeEvent(event); });
    // The clock changes here, before it is used, so one and the same clock serves the whole block.
    takePendingClock();
    clockHolder->processBlock(
        clockInputList, midiOutputList, events.list(), clockEventFlags, frames, uint64_t(outputTimeUs));
    mergePendingEvents();

    // Masks first, so that the pointers below and their silent marks agree
    // with what the instrument is told.
    if (inputMasksChanged.load(std::memory_order_acquire) != 0)
        refreshInputMasks();
    if (outputMasksChanged.load(std::memory_order_acquire) != 0)
        refreshOutputMasks();

    std::array<float*, kPointerSlots> pointers {};
    const uint32_t inputCount = input != nullptr && input->channels != nullptr ? input->channelCount : 0;
    for (uint32_t j = 0; j < inputChannels; ++j) {
        const int32_t i = inputRouting[j];
        // An unrouted channel, or one whose device channel is not in this block, gets a null
        // pointer, which attachGroups turns into a silent mark.
        pointers[j] = i >= 0 && uint32_t(i) < inputCount ? input->channels[i] : nullptr;
    }
    attachGroups(*activeInputs, pointers.data(), frames);

    // The table is used again for the outputs. The loop below skips unrouted channels, which would
    // otherwise keep an input buffer's pointer and be written to.
    pointers.fill(nullptr);
    const uint32_t outputCount = output->channels != nullptr ? output->channelCount : 0;
    for (uint32_t j = 0; j < outputChannels; ++j) {
        const int32_t i = outputRouting[j];
        // A device whose channel count fell below the routing is never
        // written past its buffers.
        if (i < 0 || uint32_t(i) >= outputCount)
            continue;
        pointers[j] = output->channels[i];
        // Raised for the time of the block and lowered again after it. Both loops use the same
        // test, and the routing cannot change between them while the lock is held, so each raise
        // has its matching decrement.
        ++output->channelState[i].busy;
    }
    attachGroups(*activeOutputs, pointers.data(), frames);

    processBlock();

    // A channel still marked silent after the engine has run may hold old samples, so it is zeroed
    // before the device plays it.
    for (uint32_t c = 0; c < outputCount; ++c) {
        if (!output->isChannelSilent(c) || output->channels[c] == nullptr)
            continue;
        std::memset(output->channels[c], 0, sizeof(float) * frames);
        output->channelState[c].peak = 0.0f;
        output->channelState[c].peakValid = true;
    }
    flushMidiOutput(outputTimeUs);
    for (uint32_t j = 0; j < outputChannels; ++j) {
        const int32_t i = outputRouting[j];
        if (i < 0 || uint32_t(i) >= outputCount)
            continue;
        --output->channelState[i].busy;
        // The engine has written to routed channels, so a peak stored earlier no longer describes
        // them.
        output->channelState[i].peakValid = false;
    }
    processed.fetch_add(1, std::memory_order_relaxed);
    // Releases what gate took. Any new return after the gate has to do this too, or every later
    // block would be silent and setChannelRoute would wait forever.
    lock.leave();
}

void InterfaceQSA::attachGroups(AudioBlockList& list, float** pointers, uint32_t frames) noexcept
{
    uint32_t first = 0;
    for (auto& block : list.blocks) {
        const uint32_t count = block->channelCount;
        if (first + count > kPointerSlots) {
            // A group that would reach past the pointer table is silenced rather than attached.
            block->allSilent = true;
            continue;
        }
        // The layout is held across attach and put back, so the group keeps its speaker
        // arrangement whatever attach sets.
        const int32_t config = block->channelConfig;
        block->attach(count, frames, pointers + first, true);
        block->channelConfig = config;
        for (uint32_t c = 0; c < count; ++c) {
            if (pointers[first + c] == nullptr)
                block->setChannelSilent(c, true);
        }
        first += count;
    }
    list.frames = frames;
    list.frameOffset = 0;
}

// --- MIDI ---

void InterfaceQSA::midiEventReceived(MidiDevice*, const MidiEvent* event) noexcept
{
    if (event != nullptr && openFlag.load(std::memory_order_acquire))
        midiInput.push(*event);
}

void InterfaceQSA::midiMessageReceived(MidiDevice* device, const std::shared_ptr<MidiSysExEvent>& message) noexcept
{
    // These messages bypass the audio block: the callback runs at once on the calling thread,
    // stamped with the current time. Port -1 stands for a message without a device.
    if (sysExCallback && message)
        sysExCallback(QV::QSA::nowMicroseconds(), message, device != nullptr ? device->getPort() : -1);
}

void InterfaceQSA::setSysExCallback(
    std::function<void(int64_t, const std::shared_ptr<MidiSysExEvent>&, int32_t)> callback)
{
    sysExCallback = std::move(callback);
}

void InterfaceQSA::sendEvent(const MidiEvent& event)
{
    // Only queued here; the event leaves through flushMidiOutput at the end of the next admitted
    // block.
    midiOutput.push(event);
}

void InterfaceQSA::appendWrapper(LockedMidiDevice* wrapper) noexcept
{
    wrapper->next.store(nullptr, std::memory_order_relaxed);
    // The exchange reserves the place at the end and the store then links it. Between the two
    // steps a walker simply sees the list end one entry early. `next` must be null beforehand,
    // because the entry can be walked as soon as it is linked.
    std::atomic<LockedMidiDevice*>* last = midiTail.exchange(&wrapper->next, std::memory_order_acq_rel);
    last->store(wrapper, std::memory_order_release);
}

LockedMidiDevice* InterfaceQSA::findWrapper(MidiDevice* device) const
{
    for (LockedMidiDevice* wrapper = midiHead.load(std::memory_order_acquire); wrapper != nullptr;
         wrapper = wrapper->next.load(std::memory_order_acquire)) {
        // The device must not be null, since entries whose device is absent hold null and the
        // first of them would match.
        if (wrapper->getDevice() == device)
            return wrapper;
    }
    return nullptr;
}

void InterfaceQSA::listMidiDevices(std::vector<LockedMidiDevice*>& list)
{
    list.clear();
    for (LockedMidiDevice* wrapper = midiHead.load(std::memory_order_acquire); wrapper != nullptr;
         wrapper = wrapper->next.load(std::memory_order_acquire))
        list.push_back(wrapper);
}

void InterfaceQSA::midiDeviceAdded(MidiDevice* device)
{
    const std::string uniqueId = device->getFullName();
    for (LockedMidiDevice* wrapper = midiHead.load(std::memory_order_acquire); wrapper != nullptr;
         wrapper = wrapper->next.load(std::memory_order_acquire)) {
        if (wrapper->getUniqueId() != uniqueId)
            continue;
        // A returning port is matched by its unique id and keeps its entry, so attach gives the
        // new device object the port number the user chose.
        wrapper->attach(device);
        // The mark is taken and cleared in one step, so the port is reopened once per return and
        // not at every later arrival.
        if (wrapper->wanted.exchange(false)) {
            wrapper->open();
            wrapper->start();
        }
        post(kMidiDeviceAdded);
        return;
    }

    // Set before the entry is built, because the constructor takes its port number from the
    // device.
    device->setPort(defaultMidiPort);
    auto* wrapper = new LockedMidiDevice(
        midiDeviceLock, device->getName(), uniqueId, device->getDirection(), device->getPort());
    wrapper->attach(device);
    appendWrapper(wrapper);

    bool known = false;
    bool hint = false;
    for (const KnownMidiDevice& entry : knownMidi) {
        if (entry.uniqueId == uniqueId) {
            known = true;
            break;
        }
        // A port with the same name but another id gives a hint: whether it was running when it
        // was last removed. It counts only if the id itself proves to be unknown.
        if (entry.name == wrapper->getName())
            hint = entry.started;
    }
    if (!known)
        knownMidi.push_back({ wrapper->getName(), uniqueId, device->isRunning() });

    // Inputs are opened as soon as they appear. An output is opened only if its id is new and a
    // port of the same name was running before, so a port returning under another id resumes. A
    // set deviceFlag prevents both.
    if (openFlag.load() && !wrapper->deviceFlag
        && (wrapper->getType() == LockedMidiDevice::kInput || (!known && hint))) {
        wrapper->open();
        wrapper->start();
    }
    post(kMidiDeviceAdded);
}

void InterfaceQSA::midiDeviceRemoved(MidiDevice* device)
{
    LockedMidiDevice* wrapper = findWrapper(device);
    // Read before anything is stopped, because it decides whether the port is opened again on its
    // return.
    const bool wasRunning = device->isRunning();
    if (wrapper != nullptr) {
        wrapper->wanted.store(wasRunning);
        // Detached first, so the audio thread no longer reaches the device through the entry while
        // it is stopped and closed below.
        wrapper->attach(nullptr);
    }
    const std::string uniqueId = device->getFullName();
    for (KnownMidiDevice& entry : knownMidi) {
        if (entry.uniqueId == uniqueId)
            entry.started = wasRunning;
    }
    if (wasRunning)
        device->stop();
    if (device->isOpen())
        device->close();
    if (wrapper != nullptr)
        post(kMidiDeviceRemoved);
}

void InterfaceQSA::applyMidiConfiguration(
    std::vector<MidiConfigEntry>& entries, bool open, bool closeUnlisted, bool setPorts, bool createMissing)
{
    std::vector<LockedMidiDevice*> kept;
    for (MidiConfigEntry& entry : entries) {
        auto matches = [&](bool byId, bool byName) -> LockedMidiDevice* {
            for (LockedMidiDevice* wrapper = midiHead.load(std::memory_order_acquire); wrapper != nullptr;
                 wrapper = wrapper->next.load(std::memory_order_acquire)) {
                if (wrapper->getType() != entry.type)
                    continue;
                if (byId && wrapper->getUniqueId() != entry.uniqueId)
                    continue;
                if (byName && wrapper->getName() != entry.name)
                    continue;
                return wrapper;
            }
            return nullptr;
        };
        LockedMidiDevice* found = nullptr;
        // Tries the strictest match first: id and name, then the id alone, then the name alone. An
        // entry whose port now has a different id is thus still found by its name. The direction
        // must agree in each pass.
        if (!entry.uniqueId.empty() && !entry.name.empty())
            found = matches(true, true);
        if (found == nullptr && !entry.uniqueId.empty())
            found = matches(true, false);
        if (found == nullptr && !entry.name.empty())
            found = matches(false, true);

        if (found != nullptr) {
            entry.found = true;
            if (setPorts)
                found->setPort(entry.portId);
            kept.push_back(found);
        } else if (createMissing) {
            // The configured port is absent, so an entry without a device takes its place. Marked
            // wanted, it is opened by midiDeviceAdded when a device with this unique id appears.
            auto* wrapper = new LockedMidiDevice(midiDeviceLock, entry.name, entry.uniqueId, entry.type, entry.portId);
            wrapper->wanted.store(true);
            appendWrapper(wrapper);
            kept.push_back(wrapper);
            entry.found = true;
        }
    }

    for (LockedMidiDevice* wrapper = midiHead.load(std::memory_order_acquire); wrapper != nullptr;
         wrapper = wrapper->next.load(std::memory_order_acquire)) {
        const bool isKept = std::find(kept.begin(), kept.end(), wrapper) != kept.end();
        if (isKept) {
            // A wanted entry is still waiting for its device, so there is nothing to open yet.
            if (!open || wrapper->wanted.load())
                continue;
            if (!wrapper->isOpen())
                wrapper->open();
            // A port that opened but will not start is closed again, so it is not left occupied
            // without use.
            if (wrapper->isOpen() && !wrapper->isRunning() && !wrapper->start())
                wrapper->close();
        } else if (closeUnlisted) {
            // The port number is reset before the close, so the entry does not bring its old
            // number back when it is used again.
            if (setPorts)
                wrapper->setPort(-1);
            if (wrapper->isRunning())
                wrapper->stop();
            if (wrapper->isOpen())
                wrapper->close();
        }
    }
}

// --- computer keyboard ---

bool InterfaceQSA::takesComputerKey(const ComputerKeyEvent& key) const
{
    if (keyOffset(key.character) == -2)
        return false;
    const bool up = (key.modifiers & ComputerKeyEvent::kOctaveUp) != 0;
    const bool down = (key.modifiers & ComputerKeyEvent::kOctaveDown) != 0;
    // The octave-down modifier alone belongs to someone else; together with octave-up it selects
    // the low range.
    return !(down && !up);
}

bool InterfaceQSA::playComputerKey(const ComputerKeyEvent& key, int velocity)
{
    const int offset = keyOffset(key.character);
    if (offset == -2)
        return false;
    if (offset == -1)
        return true;
    const bool up = (key.modifiers & ComputerKeyEvent::kOctaveUp) != 0;
    const bool down = (key.modifiers & ComputerKeyEvent::kOctaveDown) != 0;
    if (down && !up)
        return false;
    // Without modifiers 'Q' gives 48 + 12 = 60, with octave-up 84, with both 36. The highest note
    // is 72 + 31 = 103, within the MIDI range of 127.
    const int base = up ? (down ? 24 : 72) : 48;
    MidiEvent event;
    event.kind = MidiEvent::kMidiMessage;
    event.port = -1;
    event.offset = 0;
    event.status = 0x90;
    event.data1 = uint8_t(base + offset);
    // The strength is fixed at 80. A velocity below 1 sends a note-on with velocity 0, which MIDI
    // defines as a note-off, so key releases take this same path.
    event.data2 = velocity >= 1 ? 80 : 0;
    queueEvent(event);
    return true;
}

} // namespace QV::AB

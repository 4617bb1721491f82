#pragma once
// InterfaceQSA: the standalone program's host side of the audio bridge. It
// completes InterfaceBase (the instrument's rate, blocks and masks) and is
// the AudioEngine the drivers report to. It keeps the list of audio devices
// the drivers offer and the one current device, routes engine channels to
// device channels by pointer (the instrument renders straight into the
// device's buffers), takes every device block on the driver's audio thread,
// places received MIDI at its sample offset, sends the instrument's MIDI to
// the output ports and hands device notifications (15708 to 15713) to the
// GUI thread, where the listeners hear them.
//
// Life: construct (0 inputs and 128 outputs in the program), set the
// instrument, start (drivers up, instrument open), select a device, ...,
// stop (device stopped and closed, drivers down, MIDI wrappers deleted).
//
// Threads:
// - audio thread: processAudio (noexcept, no allocation, no waiting: the
//   process lock is only tried);
// - MIDI input threads: midiEventReceived, midiMessageReceived (lock-free);
// - any thread: sendEvent (lock-free), requestClock;
// - driver threads: sampleRateChanged, bufferSizeChanged,
//   audioDeviceChanged (they only post);
// - GUI thread: everything else. Device arrival and removal come on the
//   thread that changes a driver's list (init, exit, rescans on the GUI
//   thread). Configuration changes raise the suspend count or hold `lock`,
//   so that a block meanwhile is silence.

#include "host/audio_engine.h"
#include "host/locked_device.h"
#include "host/midi_event_queue.h"

#include "engine/base/rw_lock.h"
#include "varave/abcore/event_queue.h"
#include "varave/abcore/interface_base.h"
#include "varave/gp/async_events.h"

#include "varave/gp/block_allocator.h"
#include "varave/gp/critical_section.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV::AB {

class InterfaceQSA;
class LockedMidiDevice;

// The stored audio configuration, which a later part of the program
// supplies; without one, loading fails and saving does nothing.
class HostConfigurationStore {
public:
    virtual ~HostConfigurationStore() = default;
    virtual bool loadConfiguration(InterfaceQSA& host) = 0;
    virtual void saveConfiguration(InterfaceQSA& host) = 0;
    // Stores the routing of the current device before it is left.
    virtual void saveRoutingToRegistry(InterfaceQSA& host) = 0;
    virtual bool probeStartupDevice(InterfaceQSA& host, const std::string& driverName) = 0;
    // Whether the stored device is one of the driver called `driverName`.
    virtual bool storesDeviceOf(const std::string& /*driverName*/) { return false; }
};

// A form of the setup dialog: hears the notifications on the GUI thread.
class HostListener {
public:
    virtual ~HostListener() = default;
    virtual void hostEvent(int32_t code) = 0;
};

// What the host gives the network clock: its output latency, after every
// change of the device's settings. Both calls may come from any thread.
class NetworkClockLatency {
public:
    virtual ~NetworkClockLatency() = default;
    virtual void storeOutputLatency(int64_t microseconds) noexcept = 0;
    virtual void clearHostTimeFilter() noexcept = 0;
};

// The clocks a host runs. The MIDI clock is current from construction on;
// the network clock only ever through requestClock.
struct HostClocks {
    std::shared_ptr<MasterClock> midi;
    std::shared_ptr<MasterClock> network; // may be empty
    NetworkClockLatency* networkLatency = nullptr; // may be null; lives as long as `network`
};
// Builds the clocks for `host`, each at tempo 120.
using HostClockMaker = std::function<HostClocks(InterfaceBase& host, float tempo)>;

// A computer-keyboard key as the window layer reports it.
struct ComputerKeyEvent {
    uint32_t character = 0; // upper-case letters, digits and punctuation as typed
    uint32_t modifiers = 0; // kOctaveUp, kOctaveDown and others
    static constexpr uint32_t kOctaveUp = 0x10000000;
    static constexpr uint32_t kOctaveDown = 0x20000000;
};

// One stored MIDI port, built while the configuration loads.
struct MidiConfigEntry {
    std::string uniqueId;
    std::string name;
    int32_t type = 0; // 0 input, 1 output
    int32_t portId = -1;
    bool found = false;
};

// One MIDI device the host has ever seen.
struct KnownMidiDevice {
    std::string name;
    std::string uniqueId;
    bool started = false;
};

class InterfaceQSA : public InterfaceBase,
                     public QV::QSA::AudioEngine,
                     public QV::UIA::AsyncEventTarget<> {
public:
    enum Notification : int32_t {
        kAudioDeviceAdded = 15708,
        kAudioDeviceRemoved = 15709,
        kDeviceSettingsChanged = 15710,
        kMidiDeviceAdded = 15711,
        kMidiDeviceRemoved = 15712,
        kMidiDeviceEvent = 15713,
    };
    // Option word bits (clockEventFlags).
    static constexpr int32_t kMidiInputEnabled = 0x1;
    static constexpr int32_t kSongMessagesToEngine = 0x20;
    // Event records the clock, output and scratch lists share; a block that
    // needs more drops the rest and counts it.
    static constexpr uint64_t kEventRecords = 2048;

    // Routing all −1, the MIDI clock current, output clipping on. Throws
    // std::bad_alloc when memory runs out.
    InterfaceQSA(uint32_t inputs, uint32_t outputs, const HostClockMaker& makeClocks);
    // stop when still started.
    ~InterfaceQSA() override;

    // --- InterfaceBase ---
    // Starts the drivers (AudioEngine::init), empties the holder, then the
    // base's start. False when already started, or when either fails (the
    // drivers are then stopped again).
    bool start() override;
    // Stops and closes the current device, stops the drivers
    // (AudioEngine::exit), deletes the MIDI wrappers and stops the base.
    void stop() override;
    // Pushes the instrument's event into the MIDI output queue. Any thread.
    void sendEvent(const MidiEvent& event) override;
    void beginParameterEdit(int, int) override { }
    void parameterChanged(int, float, int) override { }
    void endParameterEdit(int, int) override { }
    void hostSync(int) override { }
    void hostStart() override { }
    void hostStop(int) override { }
    void notifyParametersChanged(int, int) override { }
    void hostReserved15() override { }
    // From the current clock: flags 0x3000 (+2 playing, +4 loop), block
    // start, tempo, loop bounds, metre.
    void getTimeInfo(TransportInfo& info) override;
    void setStandalone(bool) override { }
    void reportUsedOutputs(const std::bitset<128>& used) override;
    // Sync mode 1 on, 0 off, taking effect with the next block.
    void setMidiClockInput(bool on) override;
    uint16_t hostStateWord() override { return 0; }
    float hostValue() override { return 0.0f; }
    // The MIDI clock of hostClocks(), current or not.
    MasterClock* midiClock() override { return clocks.midi.get(); }

    // --- AudioEngine ---
    void processAudio(QV::QSA::AudioDevice* device, AudioBlock* input, int64_t inputTimeUs,
        AudioBlock* output, int64_t outputTimeUs) noexcept override;
    // Received system-exclusive messages go to the callback when one is set.
    void midiMessageReceived(
        QV::QSA::MidiDevice* device, const std::shared_ptr<MidiSysExEvent>& message) noexcept override;
    // While started, into the MIDI input queue.
    void midiEventReceived(QV::QSA::MidiDevice* device, const MidiEvent* event) noexcept override;
    void sampleRateChanged(QV::QSA::AudioDevice* device, unsigned rate) override;
    void bufferSizeChanged(QV::QSA::AudioDevice* device, unsigned frames) override;
    void audioDeviceChanged(QV::QSA::AudioDevice* device) override;
    void audioDeviceAdded(QV::QSA::AudioDevice* device) override;
    void audioDeviceRemoved(QV::QSA::AudioDevice* device) override;
    void midiDeviceAdded(QV::QSA::MidiDevice* device) override;
    void midiDeviceRemoved(QV::QSA::MidiDevice* device) override;
    bool getNumOutputChannels(int& count) override;
    bool getNumInputChannels(int& count) override;
    bool getOutputChannelName(unsigned index, std::string& name) override;
    bool getInputChannelName(unsigned index, std::string& name) override;
    // What the configuration store says (false without one).
    bool isStoredDriver(const std::string& driverName) override;

    // --- GUI-side operations ---
    // Makes `device` (one of the listed ones) current: stores the old
    // device's routing, stops and closes it, opens the new one and routes
    // engine channel k to device channel k where it exists; starts it when
    // asked; posts 15710. False when not listed or it does not open (the
    // holder is then empty and the routing all −1).
    bool selectDevice(QV::QSA::AudioDevice* device, bool start);
    // selectDevice(device, true), then the device's own rate through
    // setSampleRate.
    bool useDevice(QV::QSA::AudioDevice* device);
    // False when engineChannel is out of range; a device channel below −1 or
    // not below the device's count is stored as −1.
    bool setChannelRoute(int engineChannel, int deviceChannel, bool isOutput);
    void clearRoutes();
    // Routing all −1 and every engine channel marked disconnected.
    void resetRouting();
    // Engine channel k on device channel k, inputs first; the logical and of
    // the routes' results.
    bool routeByDefault();
    // The listed device whose driver name, a blank and device name give
    // `storedName`; null when none does.
    QV::QSA::AudioDevice* findStoredDevice(const std::string& storedName);
    // "driver device" of the current device, empty without one.
    std::string storedDeviceName() const;
    void setOutputLatency(int64_t microseconds) noexcept { outputLatencyUs.store(microseconds, std::memory_order_relaxed); }
    // Menu index 0 is "not routed", index n is device channel n − 1.
    bool routeFromMenu(int engineChannel, int menuIndex, bool isInput);
    int32_t getRoute(int engineChannel, bool isOutput) const;
    bool setSampleRate(unsigned rate);
    void setBlockSize(int frames);
    unsigned getSampleRate();
    int getBlockSize();
    std::string getDeviceName() const { return holder.getDeviceName(); }
    std::string getDriverName() const { return holder.getDriverName(); }
    bool isDeviceRunning() { return holder.isRunning(); }
    bool hasNoDevice() const { return holder.getDevice() == nullptr; }
    // True once after the current device went away while the interface was
    // open (unplugged, or its server shut down; the holder keeps its names):
    // the listener that hears the kAudioDeviceRemoved posted then asks. GUI
    // thread.
    bool takeCurrentDeviceLost() noexcept { return currentDeviceLost.exchange(false); }
    // The device's rates the instrument can run at, in the device's order.
    bool getSupportedSampleRates(std::vector<unsigned>& rates);
    bool hasControlPanel() { return holder.hasControlPanel(); }
    void showControlPanel(int64_t window);
    // The device's channel count plus one (the "not routed" entry).
    int getDeviceChannelCount(bool isInput);
    int getChannelCount(bool isInput) const { return int(isInput ? inputChannels : outputChannels); }
    // Output latency in microseconds: frames × 1000 / rate × 1000, truncated.
    int64_t getLatency();
    void listDriverNames(std::vector<std::string>& names);
    void listDevices(std::map<QV::QSA::AudioDevice*, std::string>& devices, const std::string& driverName);
    // The same in the order the drivers listed them (fixed from run to run).
    void listDevicesInOrder(std::vector<std::pair<QV::QSA::AudioDevice*, std::string>>& devices,
                            const std::string& driverName);
    // Clamped to 0..200 ms, then the current clock's latency.
    void setDelayCompensation(int milliseconds);
    int getDelayCompensation() const;
    void addListener(HostListener* listener);
    void removeListener(HostListener* listener);
    // A computer-keyboard key as a note to the instrument (velocity ≥ 1:
    // note on at 80, else note off). True when the key was taken.
    bool playComputerKey(const ComputerKeyEvent& key, int velocity);
    // Whether playComputerKey takes the key (without playing it).
    bool takesComputerKey(const ComputerKeyEvent& key) const;
    bool loadConfiguration();
    void saveConfiguration();
    void setConfigurationStore(HostConfigurationStore* store) noexcept { configStore = store; }
    // A clock to become current at the start of the next processed block.
    // A later request replaces one not yet taken. Control thread.
    void requestClock(std::shared_ptr<MasterClock> next);
    // The current clock; the control thread may use it until its next
    // requestClock or stop.
    MasterClock* currentClock() const noexcept { return liveClock(); }
    // The MIDI clock and the network clock.
    const HostClocks& hostClocks() const noexcept { return clocks; }
    const std::bitset<128>& getUsedOutputs() const noexcept { return usedOutputs; }

    // --- MIDI ports ---
    void applyMidiConfiguration(
        std::vector<MidiConfigEntry>& entries, bool open, bool closeUnlisted, bool setPorts, bool createMissing);
    void listMidiDevices(std::vector<LockedMidiDevice*>& list);
    const std::vector<KnownMidiDevice>& knownMidiDevices() const noexcept { return knownMidi; }
    void setSysExCallback(std::function<void(int64_t, const std::shared_ptr<MidiSysExEvent>&, int32_t)> callback);

    // The GUI-thread side of the notifications.
    bool handleEvent(int32_t code, intptr_t data) override;

    // Diagnostics a test can read.
    uint64_t droppedRecordCount() const noexcept { return droppedRecords.load(std::memory_order_relaxed); }
    bool isOpen() const noexcept { return openFlag.load(std::memory_order_acquire); }
    QV::QSA::LockedAudioDevice& currentDevice() noexcept { return holder; }
    int64_t outputLatency() const noexcept { return outputLatencyUs.load(std::memory_order_relaxed); }
    uint64_t processedBlocks() const noexcept { return processed.load(std::memory_order_relaxed); }

private:
    // A clock on its way in (pending) or out (retired): the audio thread
    // swaps clocks without freeing one; the control thread frees the boxes.
    struct ClockBox {
        std::shared_ptr<MasterClock> clock;
        ClockBox* next;
    };

    void post(int32_t code) noexcept;
    bool listed(QV::QSA::AudioDevice* device) const;
    void markChannel(uint32_t engineChannel, bool isOutput, bool connected);
    bool channelName(unsigned index, std::string& name, bool isOutput);
    MasterClock* liveClock() const noexcept;
    void collectRetiredClocks() noexcept;
    void retire(ClockBox* box) noexcept;
    void silenceOutputs(AudioBlock& output) noexcept;
    bool gate(uint32_t frames) noexcept;
    // Hands the groups of `list` consecutive pointers from the table; a null
    // pointer's channel is marked silent.
    void attachGroups(AudioBlockList& list, float** pointers, uint32_t frames) noexcept;
    void placeEvent(const MidiEvent& event) noexcept;
    void flushMidiOutput(int64_t outputTimeUs) noexcept;
    void addRecord(EventList& list, uint32_t offset, uint32_t message, int32_t port, uint64_t time) noexcept;
    void takePendingClock() noexcept;
    void deleteMidiWrappers();
    LockedMidiDevice* findWrapper(QV::QSA::MidiDevice* device) const;
    void appendWrapper(LockedMidiDevice* wrapper) noexcept;

    BRWLock deviceListLock;
    BRWLock currentDeviceLock;
    BRWLock midiDeviceLock;
    QV::GP::CriticalSection listenerLock;
    std::vector<HostListener*> listeners;
    std::vector<QV::QSA::AudioDevice*> devices;
    QV::QSA::LockedAudioDevice holder { currentDeviceLock };
    std::atomic<LockedMidiDevice*> midiHead { nullptr };
    std::atomic<std::atomic<LockedMidiDevice*>*> midiTail { &midiHead };
    std::vector<int32_t> inputRouting;
    std::vector<int32_t> outputRouting;
    std::atomic<bool> openFlag { false };
    // The current device was removed while open; see takeCurrentDeviceLost.
    std::atomic<bool> currentDeviceLost { false };
    std::atomic<bool> midiClockInput { false };
    std::shared_ptr<MasterClock> clockHolder;
    HostClocks clocks;
    std::atomic<ClockBox*> pendingClock { nullptr };
    std::atomic<ClockBox*> retiredClocks { nullptr };
    std::bitset<128> usedOutputs;
    std::atomic<int64_t> outputLatencyUs { 0 };
    uint64_t blockInputTime = 0;
    uint32_t blockFrames = 0;
    MidiEventQueue midiInput;
    MidiEventQueue midiOutput;
    MidiEventQueue deferredInput;
    QV::GP::Atomic::RegularAllocator recordPool;
    EventList clockInputList { recordPool };
    EventList midiOutputList { recordPool };
    EventList scratchList { recordPool };
    std::function<void(int64_t, const std::shared_ptr<MidiSysExEvent>&, int32_t)> sysExCallback;
    std::vector<KnownMidiDevice> knownMidi;
    HostConfigurationStore* configStore = nullptr;
    std::atomic<uint64_t> droppedRecords { 0 };
    std::atomic<uint64_t> processed { 0 };
};

} // namespace QV::AB

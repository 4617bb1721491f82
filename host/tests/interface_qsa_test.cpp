/*
 * Drives the standalone host with fake devices, recording MIDI ports and logging clocks, and
 * checks what comes out at each end. The fixture's driver factory makes two devices, one that
 * works and one that fails to open. A test starts the host with an instrument, picks a device and
 * mostly delivers its blocks by hand, so rendering, routing, MIDI placement and clock changes
 * happen inside that call. Host notices reach the listener when the async event queue is pumped.
 * Two tests swap in the real WASAPI and MIDI drivers over fake back ends to cover unplugging.
 */
#include "host/interface_qsa.h"

#include "host/audio_device.h"
#include "host/driver_timer.h"
#include "host/host_midi_device.h"
#include "host/midi_device.h"
#include "host/wasapi_driver.h"
#include "host/win_midi_driver.h"
#include "platform/audio/fake_backend.h"
#include "platform/midi/virtual_midi.h"

#include "varave/abcore/instrument.h"

#include "testsupport/allocation_counter.h"
#include "varave/gp/async_events.h"

#include "idle_clock.h"
#include "test_devices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::AB::AudioBlock;
using QV::AB::ChannelInfo;
using QV::AB::ComputerKeyEvent;
using QV::AB::EventList;
using QV::AB::EventNode;
using QV::AB::HostClocks;
using QV::AB::InterfaceBase;
using QV::AB::InterfaceQSA;
using QV::AB::MasterClock;
using QV::AB::MidiEvent;
using QV::QSA::AudioEngine;
using QV::QSA::BaseDriver;
using QV::QSA::DriverFactories;
using zt::EventLog;
using zt::FakeAudioDriver;
using zt::FakeDevice;
using zt::FakeSettings;

// A master clock that logs what the host asks of it, by name.
class TestClock : public zt::IdleClock {
public:
    // The name prefixes each log line, because both of the fixture's clocks write to one log and a
    // test has to tell them apart.
    TestClock(InterfaceBase* host, float bpm, std::string name, EventLog& log)
        : IdleClock(host, bpm)
        , name(std::move(name))
        , log(log)
    {
        // Room up front, so that recording clock messages inside a block needs no allocation for
        // the first 1024.
        clockInput.reserve(1024);
    }
    void rateChanged() override { log.add(name + " rateChanged"); }
    void processBlock(EventList& input, EventList&, EventList&, int32_t, uint32_t frames, uint64_t) override
    {
        // Counting blocks shows which of the two clocks the host is driving: after a hand-over one
        // count goes on and the other stands still.
        ++blocks;
        lastFrames = frames;
        for (const EventNode* node = input.first(); node != nullptr; node = node->next)
            clockInput.push_back(node->event.status);
    }
    void copyFrom(const MasterClock& other) override
    {
        // Logged before the base class copies the state. The base call has to stay: the hand-over
        // test expects the new clock to have the old one's tempo.
        log.add(name + " copyFrom");
        MasterClock::copyFrom(other);
    }

    std::string name;
    EventLog& log;
    int blocks = 0;
    uint32_t lastFrames = 0;
    std::vector<uint8_t> clockInput;
};

// Takes the place of the network clock's latency sink. A stored value of -1 means that nothing has
// been reported yet, which 0 could not show.
struct Latency : QV::AB::NetworkClockLatency {
    void storeOutputLatency(int64_t us) noexcept override { stored = us; }
    void clearHostTimeFilter() noexcept override { ++cleared; }
    int64_t stored = -1;
    int cleared = 0;
};

// The fields are copied out of the event node, so a test can still read them after the block is
// over. The defaulted comparison lets a test check all five in one assertion.
struct EngineEvent {
    uint32_t offset;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    int32_t port;
    bool operator==(const EngineEvent&) const = default;
};

// An instrument of stereo groups "Out 1", "Out 2", ... that writes `value`
// (or a sine of `sineHz`) into every output channel not marked silent and
// records the events it is given.
class TestInstrument : public QV::AB::IInstrument {
public:
    explicit TestInstrument(InterfaceQSA* host)
        : IInstrument(host, 0)
        , host(host)
    {
        // Enough for the largest batch in these tests, 500 events in one block, so that recording
        // does not allocate while a block is being counted for allocations.
        events.reserve(2048);
    }
    void process() override
    {
        // Events are appended block after block, so a test that looks at a single block clears the
        // vector first.
        for (const EventNode* node = host->events.list().first(); node != nullptr; node = node->next)
            events.push_back({ node->event.offset, node->event.status, node->event.data1, node->event.data2,
                node->event.port });
        for (const auto& block : outputs.blocks) {
            if (!block->hasData())
                continue;
            for (uint32_t c = 0; c < block->channelCount; ++c) {
                // A silent channel is left untouched here, so whatever value it holds after the
                // block was put there by the host or was there before.
                if (block->isChannelSilent(c))
                    continue;
                // The phase comes from the running frame count, so the sine goes on smoothly over
                // block borders. The count moves on after the channel loops, which gives all
                // channels of a block the same phase. A frequency of 0 selects the constant value
                // instead.
                for (uint32_t i = 0; i < outputs.frames; ++i)
                    block->channels[c][i] = sineHz == 0.0
                        ? value
                        : float(0.5 * std::sin(2.0 * M_PI * sineHz * double(rendered + i) / double(rate)));
            }
        }
        rendered += outputs.frames;
    }
    void activate() override { }
    void channelsChanged() override { }
    void setSampleRate(uint32_t r) override { rate = r; }
    void reset() override { }
    bool getOutputChannelInfo(uint32_t group, ChannelInfo& info) override
    {
        // Groups count from 0 and their names from 1. Engine channels 0 and 1 are therefore "Out
        // 1", channel 2 alone is "Out 2", and "Out 3" starts at channel 3.
        info.channelConfig = group == 1 ? 1 : 2; // group 1 is mono
        if (info.nameRoom > 0)
            info.name = "Out " + std::to_string(group + 1);
        return true;
    }

    InterfaceQSA* host;
    float value = 0.5f;
    double sineHz = 0.0;
    uint32_t rate = 0;
    uint64_t rendered = 0;
    std::vector<EngineEvent> events;
};

// The stored configuration, recorded.
struct RecordingStore : QV::AB::HostConfigurationStore {
    // The comma operator counts the call first and then returns the preset result.
    bool loadConfiguration(InterfaceQSA&) override { return ++loads, loadResult; }
    void saveConfiguration(InterfaceQSA&) override { ++saves; }
    // The route is read at the moment of the call. If the host stored its routing after dropping
    // the device's routes, -1 would be recorded here instead of the route the test had set.
    void saveRoutingToRegistry(InterfaceQSA& host) override { savedRouteOf10.push_back(host.getRoute(10, true)); }
    bool probeStartupDevice(InterfaceQSA&, const std::string&) override { return false; }
    int loads = 0;
    int saves = 0;
    bool loadResult = true;
    std::vector<int32_t> savedRouteOf10;
};

// Collects notice codes in order of arrival; the fixture's pump() empties the list before each
// delivery.
class Listener : public QV::AB::HostListener {
public:
    void hostEvent(int32_t code) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

// A MIDI output that records the lists it is sent.
class RecordingMidiOut : public QV::QSA::MidiDeviceOS<int> {
public:
    // Despite its name it can also be an input, through the direction argument; one test uses that
    // to see inputs opened on arrival.
    RecordingMidiOut(std::string name, int32_t direction = kOutput)
        : MidiDeviceOS<int>(nullptr, direction)
        , name(std::move(name))
    {
    }
    std::string getName() override { return name; }
    std::string getFullName() override { return "Test " + name; }
    // True just for the change from closed to open: opening an open port returns false.
    bool open() override { return !opened ? (opened = true) : false; }
    // A running port ignores the call and stays open, so a test that finds a port closed also
    // knows that it was stopped first.
    void close() override { opened = running ? opened : false; }
    bool start() override { return opened && !running ? (running = true) : false; }
    void stop() override { running = false; }
    bool isOpen() noexcept override { return opened; }
    bool isRunning() noexcept override { return running; }
    bool matchesId(const int&) override { return false; }
    bool sendEvents(const EventList& list) noexcept override
    {
        // Note number and time are enough to tell which event arrived and when it is due; the list
        // itself is not kept.
        for (const EventNode* node = list.first(); node != nullptr; node = node->next)
            sent.push_back({ node->event.data1, node->event.timestamp });
        return true;
    }
    struct Sent {
        uint8_t note;
        uint64_t time;
    };
    std::string name;
    bool opened = false;
    bool running = false;
    std::vector<Sent> sent;
};

// Builds a MIDI message with data2 fixed at 64, which serves as the velocity of a note. The time
// is in microseconds on the same scale as the input time given to a block.
MidiEvent shortMessage(uint8_t status, uint8_t data1, uint64_t time, int32_t port = 0)
{
    MidiEvent event;
    event.kind = MidiEvent::kMidiMessage;
    event.status = status;
    event.data1 = data1;
    event.data2 = 64;
    event.timestamp = time;
    event.port = port;
    return event;
}

// Owns the host and everything it is wired to. The log, the latency sink, the listener and the
// device settings are reached by reference or pointer from the host and its fakes, so they have to
// outlive it.
class InterfaceQSATest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QV::UIA::startAsyncEvents();
        // Empties the queue, so that events left from before do not turn up in the first pump of
        // this test.
        QV::UIA::pumpAsyncEvents();
        // No engine inputs and 128 outputs. Both clocks are made here, so a test can ask for a
        // hand-over between them.
        host = std::make_unique<InterfaceQSA>(0, 128, [this](InterfaceBase& h, float bpm) {
            HostClocks made;
            made.midi = std::make_shared<TestClock>(&h, bpm, "midi", log);
            made.network = std::make_shared<TestClock>(&h, bpm, "network", log);
            made.networkLatency = &latency;
            return made;
        });
        DriverFactories factories;
        factories.wasapi = [this](AudioEngine* engine) -> std::unique_ptr<BaseDriver> {
            return std::make_unique<FakeAudioDriver>(engine, "Fake", log, [this](FakeAudioDriver* driver) {
                std::vector<QV::QSA::DeviceListItem<QV::QSA::AudioDevice, int>*> made;
                // The settings are added further down, after this lambda is made: it reads the
                // list when the driver asks for its devices, which is once the host starts. The
                // devices are handed over as raw pointers and go with the driver when the host
                // stops.
                for (const FakeSettings& s : devices)
                    made.push_back(new FakeDevice(driver, s, &log));
                return made;
            });
        };
        host->setDriverFactories(factories);
        host->addListener(&listener);
        FakeSettings one;
        one.name = "Four";
        one.outputs = 4;
        one.inputs = 2;
        one.bufferSize = 64;
        one.outputLatency = 512;
        devices.push_back(one);
        FakeSettings two;
        two.name = "Broken";
        two.opens = false;
        two.id = 1;
        devices.push_back(two);
    }
    void TearDown() override
    {
        // The host goes first, while the listener and the log it uses still exist. The pump then
        // clears what its shutdown has queued, so that nothing waits for the next test.
        host.reset();
        QV::UIA::pumpAsyncEvents();
    }

    // Gives the host a new instrument on each start, and does so before start(), which refuses to
    // run without one. Returns null if the start failed, so callers assert on the result before
    // using it.
    TestInstrument* startHost()
    {
        auto* instrument = new TestInstrument(host.get());
        host->instrument = instrument;
        if (!host->start())
            return nullptr;
        return instrument;
    }
    // The cast holds for the fixture's own factory, which makes a FakeAudioDriver. A test that
    // installs other factories must not use driver() or device().
    FakeAudioDriver* driver() { return static_cast<FakeAudioDriver*>(host->getAudioDrivers().at(0)); }
    FakeDevice* device(size_t i) { return static_cast<FakeDevice*>(driver()->getDevice(i)); }
    TestClock& midiClock() { return static_cast<TestClock&>(*host->hostClocks().midi); }
    // One device block with input time `in` and output time `out`.
    void block(FakeDevice* d, int64_t in = 1'000'000, int64_t out = 1'010'000) { d->processAudio(in, out); }
    // Looks at the first frame alone. That is enough for the constant value the instrument writes
    // by default, but a sine starts at 0 and would look like silence.
    float sample(FakeDevice* d, uint32_t channel) { return d->getOutputBlock().channels[channel][0]; }
    void receive(const MidiEvent& event) { host->midiEventReceived(nullptr, &event); }
    // Clears the codes before delivering, so the result holds what this one pump brought and
    // nothing from earlier ones.
    std::vector<int32_t> pump()
    {
        listener.codes.clear();
        QV::UIA::pumpAsyncEvents();
        return listener.codes;
    }

    EventLog log;
    Latency latency;
    Listener listener;
    std::vector<FakeSettings> devices;
    std::unique_ptr<InterfaceQSA> host;
};

TEST_F(InterfaceQSATest, ConstructionStartAndStop)
{
    // The flag means inputs here, so true gives 0 and false gives the 128 outputs. In getRoute and
    // setChannelRoute it is the other way round: true picks the outputs.
    EXPECT_EQ(host->getChannelCount(true), 0);
    EXPECT_EQ(host->getChannelCount(false), 128);
    for (int j = 0; j < 128; ++j)
        ASSERT_EQ(host->getRoute(j, true), -1);
    EXPECT_EQ(host->currentClock(), host->hostClocks().midi.get());
    EXPECT_EQ(host->currentClock()->tempo, 120.0f);
    EXPECT_TRUE(host->clipOutput);
    // No device: nothing to read.
    EXPECT_TRUE(host->hasNoDevice());
    EXPECT_EQ(host->getSampleRate(), 0u);
    EXPECT_EQ(host->getBlockSize(), 0);

    ASSERT_NE(startHost(), nullptr);
    EXPECT_TRUE(host->isOpen());
    // A second start of an open host is refused.
    EXPECT_FALSE(host->start());
    ASSERT_EQ(host->getAudioDrivers().size(), 1u);
    FakeDevice* four = device(0);
    ASSERT_TRUE(host->selectDevice(four, true));
    EXPECT_TRUE(four->isRunning());
    EXPECT_EQ(host->getSampleRate(), 48000u);
    EXPECT_EQ(host->getBlockSize(), 64);

    RecordingMidiOut out("Synth");
    host->midiDeviceAdded(&out);
    std::vector<QV::AB::LockedMidiDevice*> ports;
    host->listMidiDevices(ports);
    EXPECT_EQ(ports.size(), 1u);

    host->stop();
    EXPECT_FALSE(host->isOpen());
    EXPECT_FALSE(host->isInitialised()); // AudioEngine::exit ran
    EXPECT_TRUE(host->getAudioDrivers().empty());
    EXPECT_TRUE(host->hasNoDevice());
    host->listMidiDevices(ports);
    EXPECT_TRUE(ports.empty());
    const auto lines = log.lines();
    // The later searches begin at the driver's exit, so they pass only if the device and the
    // driver were deleted after it. If the exit is missing, they fail too.
    const auto exited = std::find(lines.begin(), lines.end(), "exit Fake");
    EXPECT_NE(exited, lines.end());
    EXPECT_NE(std::find(exited, lines.end(), "device deleted Four"), lines.end());
    EXPECT_NE(std::find(exited, lines.end(), "delete Fake"), lines.end());
}

TEST_F(InterfaceQSATest, AStoppedHostStartsAgainAndUsesTheSameDevice)
{
    // The second round shows that a stop leaves nothing behind that hinders a new start. The
    // device is looked up again each time, because stopping the host deletes its drivers and their
    // devices.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_NE(startHost(), nullptr);
        FakeDevice* four = device(0);
        EXPECT_FALSE(four->isOpen()) << "the start leaves no device open behind the empty holder";
        ASSERT_TRUE(host->useDevice(four));
        EXPECT_TRUE(four->isRunning());
        EXPECT_EQ(host->getDeviceName(), "Four");
        host->stop();
        EXPECT_TRUE(host->hasNoDevice());
    }
}

// With no instrument set the start fails, and the audio engine must not stay initialised after the
// failure.
TEST_F(InterfaceQSATest, StartFailsWithoutInstrumentAndLeavesDriversDown)
{
    EXPECT_FALSE(host->start());
    EXPECT_FALSE(host->isInitialised());
    EXPECT_FALSE(host->isOpen());
}

TEST_F(InterfaceQSATest, RoutingRules)
{
    TestInstrument* instrument = startHost();
    ASSERT_NE(instrument, nullptr);
    FakeDevice* four = device(0);
    ASSERT_TRUE(host->selectDevice(four, true));
    // Engine channel k to device channel k where the device has it.
    EXPECT_EQ(host->getRoute(0, true), 0);
    EXPECT_EQ(host->getRoute(3, true), 3);
    EXPECT_EQ(host->getRoute(4, true), -1);

    // Two outputs to one device channel leave only the later.
    EXPECT_TRUE(host->setChannelRoute(5, 1, true));
    EXPECT_EQ(host->getRoute(5, true), 1);
    EXPECT_EQ(host->getRoute(1, true), -1);

    struct Case {
        int deviceChannel;
        int32_t stored;
    };
    // With four device channels the usable targets are 0 to 3. A target outside them, such as -2
    // or 4, is accepted but stored as -1, so a return of true does not mean that the output is
    // connected.
    for (const Case c : { Case { -2, -1 }, Case { 4, -1 }, Case { 99, -1 }, Case { -1, -1 }, Case { 2, 2 } }) {
        EXPECT_TRUE(host->setChannelRoute(7, c.deviceChannel, true));
        EXPECT_EQ(host->getRoute(7, true), c.stored) << c.deviceChannel;
    }
    // The engine's channels are 0 to 127, so 128 is one too far. A bad engine channel is refused,
    // unlike a bad device channel.
    EXPECT_FALSE(host->setChannelRoute(128, 0, true));
    EXPECT_FALSE(host->setChannelRoute(0, 0, false)); // no engine inputs
    // Here false stands for outputs again. Menu item 0 leaves the output unrouted, and the counts
    // below are one higher than the device's four outputs and two inputs.
    EXPECT_TRUE(host->routeFromMenu(9, 0, false));
    EXPECT_EQ(host->getRoute(9, true), -1);
    EXPECT_EQ(host->getDeviceChannelCount(false), 5);
    EXPECT_EQ(host->getDeviceChannelCount(true), 3);
}

TEST_F(InterfaceQSATest, BlocksRenderIntoRoutedChannelsOnly)
{
    TestInstrument* instrument = startHost();
    ASSERT_NE(instrument, nullptr);
    FakeDevice* four = device(0);
    ASSERT_TRUE(host->useDevice(four));
    // Outputs 0 → 0, 1 → 1, 3 → 3; device channel 2 is routed from nothing.
    ASSERT_TRUE(host->setChannelRoute(2, -1, true));
    // Device channel 3 is excluded: whatever it holds stays.
    four->getOutputBlock().setChannelSilent(3, true);
    four->getOutputBlock().channels[3][0] = 0.75f;
    // A value other than zero is planted beforehand, so that the 0 expected later proves the host
    // cleared the channel.
    four->getOutputBlock().channels[2][0] = 0.9f;
    instrument->value = 2.0f; // clipped to 1.0

    block(four);
    EXPECT_EQ(host->processedBlocks(), 1u);
    EXPECT_EQ(sample(four, 0), 1.0f);
    EXPECT_EQ(sample(four, 1), 1.0f);
    // Unrouted: the device channel was switched off, so it is cleared.
    EXPECT_EQ(sample(four, 2), 0.0f);
    EXPECT_TRUE(four->getOutputBlock().isChannelSilent(2));
    EXPECT_EQ(sample(four, 3), 0.0f); // excluded: cleared after the instrument
    const auto& state = four->getOutputBlock().channelState;
    EXPECT_EQ(state[0].busy, 0);
    EXPECT_FALSE(state[0].peakValid);
    EXPECT_TRUE(state[2].peakValid); // cleared and not routed

    // A device whose count fell below the routing is never written past it.
    four->getOutputBlock().channelCount = 2;
    four->getOutputBlock().channels[3][0] = 0.6f;
    instrument->value = 0.25f;
    block(four);
    EXPECT_EQ(sample(four, 0), 0.25f);
    EXPECT_EQ(sample(four, 3), 0.6f);
    four->getOutputBlock().channelCount = 4;
}

TEST_F(InterfaceQSATest, GateFailureIsSilenceAndKeepsMidi)
{
    TestInstrument* instrument = startHost();
    ASSERT_NE(instrument, nullptr);
    FakeDevice* four = device(0);
    ASSERT_TRUE(host->useDevice(four));
    AudioBlock& out = four->getOutputBlock();
    out.setChannelSilent(3, true);

    MidiEvent note;
    note.kind = MidiEvent::kMidiMessage;
    note.status = 0x90;
    note.data1 = 60;
    note.data2 = 100;
    note.timestamp = 1;

    // Two ways to keep the host from processing: suspended in the first round, and the process
    // lock held by another thread in the second. Both must give silence at once and hold back the
    // note sent before.
    for (int way = 0; way < 2; ++way) {
        for (uint32_t c = 0; c < 4; ++c)
            out.channels[c][0] = 0.5f;
        host->midiEventReceived(nullptr, &note);
        // The process lock is held by another thread (the lock is recursive
        // for its owner).
        std::promise<void> entered;
        std::promise<void> release;
        std::thread holder;
        if (way == 0) {
            host->setSuspended(true);
        } else {
            // The lock is released only after the block has returned. A host that waited for it
            // would hang here, so the test also shows that the audio call merely tries the lock.
            holder = std::thread([&] {
                host->lock.enter();
                entered.set_value();
                release.get_future().wait();
                host->lock.leave();
            });
            // Without this wait the block could run before the other thread has the lock, and
            // would then be processed normally.
            entered.get_future().wait();
        }
        block(four);
        EXPECT_EQ(sample(four, 0), 0.0f) << way;
        EXPECT_EQ(sample(four, 2), 0.0f) << way;
        // The silence of a refused block leaves an excluded channel as it is, whereas a processed
        // block clears it, as the rendering test shows.
        EXPECT_EQ(sample(four, 3), 0.5f) << way; // excluded channels are not touched
        EXPECT_TRUE(out.channelState[0].peakValid);
        if (way == 0) {
            host->setSuspended(false);
        } else {
            release.set_value();
            holder.join();
        }
    }
    EXPECT_TRUE(instrument->events.empty());
    block(four);
    ASSERT_EQ(instrument->events.size(), 2u); // both kept for the first processed block
    EXPECT_EQ(instrument->events[0].status, 0x90);
}

// A device that vanishes and returns must get back its sample rate and routing. Output 10 on
// channel 2 and an unrouted output 0 both differ from the default of channel k to channel k, so a
// host that merely set the defaults again would fail.
TEST_F(InterfaceQSATest, DeviceComesBackWithRateAndRouting)
{
    RecordingStore store;
    host->setConfigurationStore(&store);
    EXPECT_TRUE(host->loadConfiguration());
    host->saveConfiguration();
    EXPECT_EQ(store.loads, 1);
    EXPECT_EQ(store.saves, 1);
    ASSERT_NE(startHost(), nullptr);
    ASSERT_TRUE(host->useDevice(device(0)));
    ASSERT_TRUE(host->setSampleRate(96000));
    ASSERT_TRUE(host->setChannelRoute(10, 2, true));
    ASSERT_TRUE(host->setChannelRoute(0, -1, true));
    // Delivers the notices of the set-up, so that the last pump holds just the removal and the
    // arrival.
    pump();

    driver()->removeDeviceById(0);
    EXPECT_EQ(store.savedRouteOf10, std::vector<int32_t> { 2 }); // stored before it went
    EXPECT_TRUE(host->hasNoDevice());
    EXPECT_EQ(host->getDeviceName(), "Four");
    EXPECT_EQ(host->getRoute(10, true), 2);

    // Built from the same settings, so it has the same name and id as the lost device, but it is a
    // new object. The host must therefore recognise the device by its data and not by its address.
    FakeSettings back = devices[0];
    auto* again = new FakeDevice(driver(), back);
    driver()->addDevice(again);
    EXPECT_EQ(host->currentDevice().getDevice(), again);
    EXPECT_TRUE(again->isRunning());
    EXPECT_EQ(host->getSampleRate(), 96000u);
    EXPECT_EQ(host->getRoute(10, true), 2);
    EXPECT_EQ(host->getRoute(0, true), -1);
    EXPECT_EQ(host->getRoute(1, true), 1);
    bool active = false;
    ASSERT_TRUE(again->isOutputChannelActive(2, active));
    EXPECT_TRUE(active);
    EXPECT_EQ(pump(), (std::vector<int32_t> { InterfaceQSA::kAudioDeviceRemoved, InterfaceQSA::kAudioDeviceAdded }));
}

TEST_F(InterfaceQSATest, OpenFailureLeavesNothingRouted)
{
    ASSERT_NE(startHost(), nullptr);
    ASSERT_TRUE(host->selectDevice(device(0), false));
    EXPECT_EQ(host->getRoute(0, true), 0);
    // Changing to a device that fails to open also gives up the working one: the host does not
    // fall back to it.
    EXPECT_FALSE(host->selectDevice(device(1), true));
    EXPECT_TRUE(host->hasNoDevice());
    for (int j = 0; j < 128; ++j)
        ASSERT_EQ(host->getRoute(j, true), -1);
    // This device names the right driver and has known settings but was never added to the
    // driver's list, and that is enough for a refusal.
    FakeDevice stranger(driver(), devices[0]);
    EXPECT_FALSE(host->selectDevice(&stranger, true)); // not listed
}

// The current device's card unplugged while it plays: the host hears it
// as the current device lost (what the program's notice to the user waits
// for) on the GUI thread, and keeps its name for a later start.
TEST_F(InterfaceQSATest, ACardUnpluggedWhilePlayingIsTheCurrentDeviceLost)
{
    platform::audio::FakeEndpointSettings settings;
    settings.adapterName = "USB Card";
    auto speakers = std::make_shared<platform::audio::FakeEndpoint>(settings);
    DriverFactories factories;
    factories.wasapi = [speakers](AudioEngine* engine) -> std::unique_ptr<BaseDriver> {
        // The real driver runs over a fake end point. Test and factory share its ownership, so the
        // test can take the device away while the driver is using it.
        return std::make_unique<QV::QSA::WASAPIDriver>(engine, [speakers] {
            return std::make_unique<platform::audio::FakeEnumerator>(
                std::vector<std::shared_ptr<platform::audio::FakeEndpoint>> { speakers });
        });
    };
    host->setDriverFactories(factories);
    ASSERT_NE(startHost(), nullptr);
    QV::QSA::BaseDriver* wasapi = host->getAudioDrivers().at(0);
    auto* driver = dynamic_cast<QV::QSA::WASAPIDriver*>(wasapi);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->getDeviceCount(), 1u);
    ASSERT_TRUE(host->useDevice(driver->getDevice(0)));
    ASSERT_TRUE(host->isDeviceRunning());
    pump();
    EXPECT_FALSE(host->takeCurrentDeviceLost());

    speakers->loseDevice();
    speakers->play(speakers->totalFrames());
    ASSERT_TRUE(speakers->signalPeriod());
    std::vector<int32_t> codes;
    // The loss arrives asynchronously, so the loop alternates short sleeps with pumps, for at most
    // 2000 × 5 ms = 10 s. Since pump() clears the listener's list, the codes are gathered here
    // across the rounds.
    for (int i = 0; i < 2000 && !host->hasNoDevice(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::vector<int32_t> more = pump();
        codes.insert(codes.end(), more.begin(), more.end());
    }
    ASSERT_TRUE(host->hasNoDevice()) << "the unplugged card is still the current device";
    // One more pump catches a notice that was queued while the host was already letting the device
    // go. The comparison then also proves that there was exactly one.
    const std::vector<int32_t> more = pump();
    codes.insert(codes.end(), more.begin(), more.end());
    EXPECT_EQ(codes, std::vector<int32_t> { InterfaceQSA::kAudioDeviceRemoved });
    EXPECT_TRUE(host->takeCurrentDeviceLost());
    EXPECT_EQ(host->getDeviceName(), "Speakers (USB Card)");
    host->stop();
}

TEST_F(InterfaceQSATest, LatencyNamesAndSettingsNotification)
{
    ASSERT_NE(startHost(), nullptr);
    ASSERT_TRUE(host->useDevice(device(0)));
    ASSERT_TRUE(host->setSampleRate(48000));
    // 512 × 1,000,000 / 48,000 is 10,666.67 µs, and the fraction is cut off.
    EXPECT_EQ(host->getLatency(), 10666); // 512 frames at 48,000 Hz
    pump();
    // After the pump the same figure must be in the host's own copy and in the network clock's
    // sink, whose time filter has been cleared as well.
    EXPECT_EQ(host->outputLatency(), 10666);
    EXPECT_EQ(latency.stored, 10666);
    EXPECT_GE(latency.cleared, 1);

    std::string name;
    ASSERT_TRUE(host->getOutputChannelName(0, name));
    EXPECT_EQ(name, "Out 1 L");
    ASSERT_TRUE(host->getOutputChannelName(1, name));
    EXPECT_EQ(name, "Out 1 R");
    ASSERT_TRUE(host->getOutputChannelName(2, name)); // group 2 is mono
    EXPECT_EQ(name, "Out 2");
    ASSERT_TRUE(host->getOutputChannelName(3, name));
    EXPECT_EQ(name, "Out 3 L");
    EXPECT_FALSE(host->getOutputChannelName(128, name));
    EXPECT_FALSE(host->getInputChannelName(0, name));

    std::vector<std::string> drivers;
    host->listDriverNames(drivers);
    EXPECT_EQ(drivers, std::vector<std::string> { "Fake" });
    std::map<QV::QSA::AudioDevice*, std::string> listed;
    host->listDevices(listed, "Fake");
    EXPECT_EQ(listed.size(), 2u);
    // An unknown driver name must empty the map, which still holds the two devices of the call
    // before.
    host->listDevices(listed, "Other");
    EXPECT_TRUE(listed.empty());
}

TEST_F(InterfaceQSATest, ProcessAudioAllocatesNothing)
{
    TestInstrument* instrument = startHost();
    ASSERT_NE(instrument, nullptr);
    FakeDevice* four = device(0);
    ASSERT_TRUE(host->useDevice(four));
    RecordingMidiOut out("Synth");
    // The recorder must not allocate inside the counted block either, so its room is taken
    // beforehand.
    out.sent.reserve(4096);
    host->midiDeviceAdded(&out);
    ASSERT_TRUE(out.open() && out.start());
    block(four); // masks settle
    MidiEvent note;
    note.kind = MidiEvent::kMidiMessage;
    note.status = 0x90;
    note.data1 = 60;
    note.port = -1;
    for (int i = 0; i < 64; ++i) {
        // The stamps run from 1,000,000 to 1,000,063 µs. The counted block starts at 1,000,000 and
        // lasts about 1,333 µs at 48 kHz, so all 64 notes fall into it and the count covers real
        // work in both directions.
        note.timestamp = 1'000'000 + uint64_t(i);
        host->midiEventReceived(nullptr, &note);
        host->sendEvent(note);
    }
    zt::CountAllocations counter;
    block(four);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(out.sent.size(), 64u);
    EXPECT_EQ(instrument->events.size(), 64u);
}

TEST_F(InterfaceQSATest, ClockHandOverAtBlockStart)
{
    ASSERT_NE(startHost(), nullptr);
    FakeDevice* four = device(0);
    ASSERT_TRUE(host->useDevice(four));
    block(four);
    EXPECT_EQ(midiClock().blocks, 1);

    auto& network = static_cast<TestClock&>(*host->hostClocks().network);
    midiClock().setTempo(90.0f);
    // Drops the lines of the set-up, so that the log shows what the hand-over alone does and in
    // which order.
    log.clear();
    // This merely records the wish; the change is made at the start of the next processed block.
    // The new clock first copies the old one's state, then hears of the rate, and already runs
    // that same block, as its count of 1 shows.
    host->requestClock(host->hostClocks().network);
    EXPECT_EQ(host->currentClock(), &midiClock()); // not before the next block
    block(four);
    EXPECT_EQ(host->currentClock(), &network);
    EXPECT_EQ(host->clock, &network);
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "network copyFrom", "network rateChanged" }));
    EXPECT_EQ(network.getTempo(), 90.0f);
    EXPECT_EQ(network.blocks, 1);
    EXPECT_EQ(midiClock().blocks, 1);

    // A hand-over asked for while suspended waits for a processed block.
    host->requestClock(host->hostClocks().midi);
    host->setSuspended(true);
    block(four);
    EXPECT_EQ(host->currentClock(), &network);
    host->setSuspended(false);
    block(four);
    EXPECT_EQ(host->currentClock(), &midiClock());
}

TEST_F(InterfaceQSATest, ClockInputSwitchAndDelayCompensation)
{
    host->setMidiClockInput(true);
    EXPECT_EQ(midiClock().mode, 1u);
    host->setMidiClockInput(false);
    EXPECT_EQ(midiClock().mode, 0u);

    struct Case {
        int asked;
        int kept;
    };
    // Values are held to 0 to 200: -5 becomes 0, and 201 becomes 200.
    for (const Case c : { Case { -5, 0 }, Case { 0, 0 }, Case { 120, 120 }, Case { 200, 200 }, Case { 201, 200 } }) {
        host->setDelayCompensation(c.asked);
        EXPECT_EQ(host->getDelayCompensation(), c.kept) << c.asked;
    }
}

TEST_F(InterfaceQSATest, MidiInputPlacement)
{
    TestInstrument* instrument = startHost();
    ASSERT_NE(instrument, nullptr);
    FakeDevice* four = device(0); // 64 frames
    ASSERT_TRUE(host->useDevice(four));
    ASSERT_TRUE(host->setSampleRate(48000));

    // 501 events while suspended: the first 500 in order, the last lost.
    host->setSuspended(true);
    // The host holds 500 waiting events. The note number i % 128 stays within the seven bits of a
    // MIDI data byte and still shows whether the order was kept.
    for (int i = 0; i < 501; ++i)
        receive(shortMessage(0x90, uint8_t(i % 128), 10));
    // A block while suspended must not use up the waiting events.
    block(four);
    host->setSuspended(false);
    block(four, 1'000'000);
    ASSERT_EQ(instrument->events.size(), 500u);
    for (size_t i = 0; i < 500; ++i)
        ASSERT_EQ(instrument->events[i].data1, uint8_t(i % 128)) << i;
    EXPECT_EQ(instrument->events[0].offset, 0u); // older than the block

    // Two blocks of 64 frames at 48 kHz are 1,333 µs each. An event 2 blocks
    // and 100 frames' worth ahead lands in the third block.
    instrument->events.clear();
    const uint64_t start = 2'000'000;
    // 1334 is the block length rounded up. The third block starts at 2,002,668 and the stamp is
    // 2,003,168, so the event is 500 µs in: 500 × 48,000 / 1,000,000 gives frame 24 of 64.
    const uint64_t stamp = start + 2 * 1334 + 500; // 500 µs into the third block
    receive(shortMessage(0x90, 61, stamp));
    block(four, int64_t(start));
    block(four, int64_t(start + 1334));
    EXPECT_TRUE(instrument->events.empty());
    block(four, int64_t(start + 2 * 1334));
    ASSERT_EQ(instrument->events.size(), 1u);
    EXPECT_EQ(instrument->events[0].offset, uint32_t((stamp - (start + 2 * 1334)) * 48000 / 1'000'000));

    // Start (0xFA) with bit 0x20 off: to the clock list (clock input on), not
    // to the engine; with the bit on, to both.
    instrument->events.clear();
    host->setMidiClockInput(true);
    host->clockEventFlags = 7;
    receive(shortMessage(0xFA, 0, 1));
    receive(shortMessage(0xF8, 0, 1));
    block(four, 3'000'000);
    EXPECT_TRUE(instrument->events.empty());
    EXPECT_EQ(midiClock().clockInput, (std::vector<uint8_t> { 0xFA, 0xF8 }));
    // The bit lets Start through to the engine, but the timing clock 0xF8 still stays out of it,
    // so one event is expected from the two messages.
    host->clockEventFlags = 7 | InterfaceQSA::kSongMessagesToEngine;
    receive(shortMessage(0xFA, 0, 1));
    receive(shortMessage(0xF8, 0, 1));
    block(four, 3'100'000);
    ASSERT_EQ(instrument->events.size(), 1u);
    EXPECT_EQ(instrument->events[0].status, 0xFA);

    // MIDI input switched off: dropped.
    instrument->events.clear();
    // This is 7 with the lowest bit cleared, the bit that lets MIDI input in.
    host->clockEventFlags = 6;
    receive(shortMessage(0x90, 1, 1));
    block(four, 3'200'000);
    EXPECT_TRUE(instrument->events.empty());
}

TEST_F(InterfaceQSATest, MidiOutputGoesToMatchingStartedPorts)
{
    ASSERT_NE(startHost(), nullptr);
    FakeDevice* four = device(0);
    ASSERT_TRUE(host->useDevice(four));
    ASSERT_TRUE(host->setSampleRate(48000));
    RecordingMidiOut a("A"), b("B"), stopped("C"), in("D", RecordingMidiOut::kInput);
    for (RecordingMidiOut* d : { &a, &b, &stopped, &in })
        host->midiDeviceAdded(d);
    std::vector<QV::AB::LockedMidiDevice*> ports;
    host->listMidiDevices(ports);
    ASSERT_EQ(ports.size(), 4u);
    // The ports are listed in the order in which they were added. "A" and the stopped "C" share
    // port 3, which shows that a matching number is not enough: the port must also be started.
    ports[0]->setPort(3);
    ports[1]->setPort(4);
    ports[2]->setPort(3);
    ASSERT_TRUE(a.open() && a.start() && b.open() && b.start());
    EXPECT_TRUE(in.isRunning()); // inputs open and start on arrival

    // Port -1 goes to every started output, so both "A" and "B" receive note 10.
    host->sendEvent(shortMessage(0x90, 10, 0, -1));
    MidiEvent onThree = shortMessage(0x90, 11, 0, 3);
    onThree.offset = 48; // 1 ms at 48 kHz
    host->sendEvent(onThree);
    // Sent events are timed from the block's output time, not its input time. 48 frames at 48,000
    // Hz are 1,000 µs, so the second note is due at 5,001,000.
    block(four, 1'000'000, 5'000'000);
    ASSERT_EQ(a.sent.size(), 2u);
    EXPECT_EQ(a.sent[0].note, 10);
    EXPECT_EQ(a.sent[0].time, 5'000'000u);
    EXPECT_EQ(a.sent[1].note, 11);
    EXPECT_EQ(a.sent[1].time, 5'001'000u);
    ASSERT_EQ(b.sent.size(), 1u);
    EXPECT_EQ(b.sent[0].note, 10);
    EXPECT_TRUE(stopped.sent.empty());
}

TEST_F(InterfaceQSATest, MidiPortsComeAndGo)
{
    ASSERT_NE(startHost(), nullptr);
    auto running = std::make_unique<RecordingMidiOut>("Run");
    auto idle = std::make_unique<RecordingMidiOut>("Idle");
    host->midiDeviceAdded(running.get());
    host->midiDeviceAdded(idle.get());
    ASSERT_TRUE(running->open() && running->start());
    pump();

    host->midiDeviceRemoved(running.get());
    host->midiDeviceRemoved(idle.get());
    // The port ignores a close while it runs, so the host must have stopped it first.
    EXPECT_FALSE(running->isOpen());
    EXPECT_EQ(pump(), (std::vector<int32_t> { InterfaceQSA::kMidiDeviceRemoved, InterfaceQSA::kMidiDeviceRemoved }));

    // New objects with the old names play the part of ports plugged back in. The host remembers by
    // name that "Run" was running and "Idle" was not, and restores just that.
    auto runningAgain = std::make_unique<RecordingMidiOut>("Run");
    auto idleAgain = std::make_unique<RecordingMidiOut>("Idle");
    host->midiDeviceAdded(runningAgain.get());
    host->midiDeviceAdded(idleAgain.get());
    EXPECT_TRUE(runningAgain->isRunning());
    EXPECT_FALSE(idleAgain->isOpen());
    std::vector<QV::AB::LockedMidiDevice*> ports;
    host->listMidiDevices(ports);
    EXPECT_EQ(ports.size(), 2u); // the same entries, not new ones
    EXPECT_EQ(host->knownMidiDevices().size(), 2u);

    // A stored port that is absent stays wanted and opens when it arrives.
    std::vector<QV::AB::MidiConfigEntry> entries { { "Test Later", "Later", 1, 5, false },
        { "Test Idle", "Idle", 1, 2, false } };
    host->applyMidiConfiguration(entries, true, true, true, true);
    // An absent port counts as found too: it gets an entry of its own, the third, which has no
    // device yet but is marked as wanted.
    EXPECT_TRUE(entries[0].found);
    EXPECT_TRUE(entries[1].found);
    EXPECT_TRUE(idleAgain->isRunning()); // listed and present: opened and started
    EXPECT_FALSE(runningAgain->isOpen()); // not listed: closed
    host->listMidiDevices(ports);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_TRUE(ports[2]->wanted.load());
    EXPECT_FALSE(ports[2]->hasDevice());
    RecordingMidiOut later("Later");
    host->midiDeviceAdded(&later);
    EXPECT_TRUE(later.isRunning());
    // The port number stored in the configuration waited in the entry and is given to the device
    // when it arrives.
    EXPECT_EQ(later.getPort(), 5);
    host->stop();
}

TEST_F(InterfaceQSATest, ComputerKeyboard)
{
    TestInstrument* instrument = startHost();
    ASSERT_NE(instrument, nullptr);
    FakeDevice* four = device(0);
    ASSERT_TRUE(host->useDevice(four));
    block(four);
    instrument->events.clear();

    struct Case {
        uint32_t character;
        uint32_t modifiers;
        int velocity;
        bool taken;
        int note; // -1: none
        uint8_t noteVelocity;
    };
    const uint32_t up = ComputerKeyEvent::kOctaveUp;
    const uint32_t down = ComputerKeyEvent::kOctaveDown;
    // A velocity of 0 stays 0, which in MIDI ends the note, and the others tried, 1 and 100,
    // become 80. Q is note 60: the up modifier adds 24, both modifiers together take away 24, and
    // down alone is refused. The digits and the letters A, F and K are taken but play nothing, so
    // "taken" does not imply a note.
    const Case cases[] = {
        { 'Q', 0, 100, true, 60, 80 },
        { 'Q', up, 1, true, 84, 80 },
        { 'Q', up | down, 1, true, 36, 80 },
        { 'Q', down, 1, false, -1, 0 },
        { 'Z', 0, 0, true, 48, 0 },
        { ']', 0, 1, true, 79, 80 },
        { '1', 0, 1, true, -1, 0 },
        { '4', 0, 1, true, -1, 0 },
        { '8', 0, 1, true, -1, 0 },
        { 'A', 0, 1, true, -1, 0 },
        { 'F', 0, 1, true, -1, 0 },
        { 'K', 0, 1, true, -1, 0 },
        { '*', 0, 1, false, -1, 0 },
    };
    for (const Case& c : cases) {
        instrument->events.clear();
        EXPECT_EQ(host->playComputerKey({ c.character, c.modifiers }, c.velocity), c.taken) << char(c.character);
        block(four);
        if (c.note < 0) {
            EXPECT_TRUE(instrument->events.empty()) << char(c.character);
            continue;
        }
        ASSERT_EQ(instrument->events.size(), 1u) << char(c.character);
        // Key events start at the first frame of the block and carry port -1. The status is 0x90
        // even for velocity 0.
        EXPECT_EQ(instrument->events[0], (EngineEvent { 0, 0x90, uint8_t(c.note), c.noteVelocity, -1 }));
    }
}

} // namespace

namespace {

// Timers the test ticks by hand, for the MIDI driver's rescans.
class TickedTimers : public QV::QSA::DriverTimers {
public:
    void* startTimer(QV::UIA::EventTarget& owner, int32_t) override
    {
        target = &owner;
        // The address of a member serves as the timer handle: it is not null, and cancelTimer goes
        // by the owner instead.
        return &job;
    }
    void cancelTimer(QV::UIA::EventTarget& owner, void*) override
    {
        if (&owner == target)
            target = nullptr;
    }
    void tick(int times)
    {
        // The target is looked at again for each tick, because handling one may cancel the timer.
        for (int i = 0; i < times; ++i)
            if (target != nullptr)
                target->handleEvent(QV::QSA::kTimerTickEvent, 0);
    }
    QV::UIA::EventTarget* target = nullptr;
    int job = 0;
};

// Output ports of the virtual MIDI back end, unplugged and plugged back in:
// the running one is restarted, the stopped one stays stopped.
TEST_F(InterfaceQSATest, ReplugOnVirtualMidiPorts)
{
    TickedTimers timers;
    QV::QSA::setDriverTimers(&timers);
    platform::midi::VirtualMidi ports;
    const int running = ports.addOutput("Synth");
    const int idle = ports.addOutput("Drums");
    ports.addInput("Keys");
    DriverFactories factories;
    factories.winMidi = [&ports](AudioEngine* engine) -> std::unique_ptr<BaseDriver> {
        return std::make_unique<QV::QSA::WinMidiDriver>(engine, &ports);
    };
    host->setDriverFactories(factories);
    // The drivers go before the ports and timers they use, however the test ends.
    struct StopFirst {
        InterfaceQSA& host;
        ~StopFirst()
        {
            host.stop();
            QV::QSA::setDriverTimers(nullptr);
        }
    } stopFirst { *host };
    ASSERT_NE(startHost(), nullptr);

    // Looks the entry up anew on every call and returns null if there is none, so each check sees
    // the host's present list.
    auto byName = [this](const std::string& name) -> QV::AB::LockedMidiDevice* {
        std::vector<QV::AB::LockedMidiDevice*> list;
        host->listMidiDevices(list);
        for (auto* port : list)
            if (port->getName() == name)
                return port;
        return nullptr;
    };
    ASSERT_NE(byName("Synth"), nullptr);
    ASSERT_TRUE(byName("Synth")->open());
    ASSERT_TRUE(byName("Synth")->start());
    EXPECT_FALSE(byName("Drums")->isStarted());

    ports.unplug(running);
    ports.unplug(idle);
    QV::UIA::pumpAsyncEvents(); // the port watcher's report asks for a rescan
    // The rescan runs on timer ticks, so the pump alone would not yet show the change.
    timers.tick(4);
    EXPECT_FALSE(byName("Synth")->hasDevice());
    // The entry outlives its device and keeps the wish to run: set for "Synth", which was started,
    // and not for "Drums".
    EXPECT_TRUE(byName("Synth")->wanted.load());
    EXPECT_FALSE(byName("Drums")->wanted.load());

    ports.addOutput("Synth");
    ports.addOutput("Drums");
    QV::UIA::pumpAsyncEvents();
    timers.tick(4);
    ASSERT_TRUE(byName("Synth")->hasDevice());
    EXPECT_TRUE(byName("Synth")->isStarted());
    ASSERT_TRUE(byName("Drums")->hasDevice());
    EXPECT_FALSE(byName("Drums")->isOpen());
    std::vector<QV::AB::LockedMidiDevice*> list;
    host->listMidiDevices(list);
    // Two outputs and the input "Keys". The returned ports were matched to their old entries; new
    // entries would have made five.
    EXPECT_EQ(list.size(), 3u);
}

} // namespace

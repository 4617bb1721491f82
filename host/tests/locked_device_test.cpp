/*
 * Exercises the locked audio and MIDI device wrappers against fake devices that share one
 * reader/writer lock. Device calls hold the lock shared, and replacing the device takes it
 * exclusively. The tests check what callers get with no device selected, while a writer holds or
 * waits for the lock, when the device throws, and when its control panel swaps the device. After
 * most scenarios the lock state must be back at 0, which shows that no hold was left behind.
 */
#include "host/locked_device.h"
#include "host/midi_device.h"
#include "test_devices.h"
#include "varave/abcore/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using QV::QSA::LockedAudioDevice;
using QV::QSA::LockedMidiDevice;

// Polls until the condition holds or ten seconds pass, so a thread that never arrives fails the
// test instead of hanging it. The deadline is looked at only after a failed poll, so the condition
// is tried at least once.
template <class Predicate> bool eventually(Predicate ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A device whose isRunning can be held at a gate, whose sample-rate list
// throws on demand, and whose control panel runs a given action.
class GatedDevice : public zt::FakeDevice {
public:
    using zt::FakeDevice::FakeDevice;

    bool isRunning() noexcept override
    {
        // Raised before the gate loop: a test that sees it while the gate is shut knows the caller
        // is inside the device and still has its shared hold.
        inside = true;
        while (holdAtGate.load())
            std::this_thread::yield();
        inside = false;
        return zt::FakeDevice::isRunning();
    }
    bool getSampleRates(std::vector<unsigned>& rates) override
    {
        if (throws)
            throw std::runtime_error("device failure");
        return zt::FakeDevice::getSampleRates(rates);
    }
    bool hasControlPanel() override { return true; }
    bool showControlPanel() override
    {
        // Counted before the action runs, since the action may replace this device in the wrapper.
        ++panels;
        if (panel)
            panel();
        return true;
    }

    // The gate and its flag are atomic because the test thread and a reader thread both use them;
    // the plain members below are used from the test thread alone.
    std::atomic<bool> holdAtGate { false };
    std::atomic<bool> inside { false };
    bool throws = false;
    int panels = 0;
    std::function<void()> panel;
};

class PlainMidiDevice : public QV::QSA::MidiDevice {
public:
    PlainMidiDevice()
        : QV::QSA::MidiDevice(nullptr, kOutput)
    {
    }
    std::string getName() override { return "Plain"; }
    bool open() override { return opened = true; }
    void close() override { opened = false; }
    // A refused start also leaves running false, so isRunning agrees with the reported result.
    bool start() override { return running = startSucceeds; }
    void stop() override { running = false; }
    bool isOpen() noexcept override { return opened; }
    bool isRunning() noexcept override { return running; }
    bool sendEvents(const QV::AB::EventList& events) noexcept override
    {
        // Adds up events, not calls, so a list of one event raises it by 1.
        sent += events.count();
        return true;
    }

    bool opened = false;
    bool running = false;
    bool startSucceeds = true;
    uint32_t sent = 0;
};

// Every output starts with a value the wrapper must overwrite, so a zero or an empty string proves
// it was written and not merely left alone. Outputs used twice are seeded again in between.
void expectNoResults(LockedAudioDevice& wrapper)
{
    int count = 7;
    unsigned rate = 7;
    unsigned input = 7;
    unsigned output = 7;
    int frames = 7;
    std::string name = "x";
    std::vector<unsigned> rates { 1 };
    EXPECT_FALSE(wrapper.open());
    wrapper.close();
    EXPECT_FALSE(wrapper.start());
    wrapper.stop();
    EXPECT_FALSE(wrapper.isOpen());
    EXPECT_FALSE(wrapper.isRunning());
    EXPECT_FALSE(wrapper.getNumOutputChannels(count));
    EXPECT_EQ(count, 0);
    count = 7;
    EXPECT_FALSE(wrapper.getNumInputChannels(count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(wrapper.setOutputChannelActive(0, true));
    EXPECT_FALSE(wrapper.setInputChannelActive(0, true));
    EXPECT_FALSE(wrapper.getOutputChannelName(0, name));
    EXPECT_TRUE(name.empty());
    name = "x";
    EXPECT_FALSE(wrapper.getInputChannelName(0, name));
    EXPECT_TRUE(name.empty());
    EXPECT_FALSE(wrapper.getSampleRates(rates));
    EXPECT_TRUE(rates.empty());
    EXPECT_FALSE(wrapper.getSampleRate(rate));
    EXPECT_EQ(rate, 0u);
    EXPECT_FALSE(wrapper.setSampleRate(44100));
    EXPECT_FALSE(wrapper.getBufferSize(frames));
    EXPECT_EQ(frames, 0);
    // The size is passed in and out: 256 is the request, and a refusal must turn it into 0.
    frames = 256;
    EXPECT_FALSE(wrapper.setBufferSize(frames));
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(wrapper.canSetBufferSize());
    EXPECT_FALSE(wrapper.getLatencies(input, output));
    EXPECT_EQ(input + output, 0u);
    output = 7;
    EXPECT_FALSE(wrapper.getOutputLatency(output));
    EXPECT_EQ(output, 0u);
    EXPECT_FALSE(wrapper.hasControlPanel());
    EXPECT_FALSE(wrapper.showControlPanel(0));
}

class LockedDeviceTest : public testing::Test {
protected:
    // Order matters: the driver takes the engine and the log, and the device takes the driver, so
    // each is built after what it refers to and destroyed before it.
    zt::EventLog log;
    zt::RecordingEngine engine;
    zt::FakeAudioDriver driver { &engine, "FakeDriver", log };
    GatedDevice device { &driver, zt::FakeSettings {} };
    BRWLock lock;
};

TEST_F(LockedDeviceTest, WithoutADeviceEveryCallGivesItsNoResultValues)
{
    LockedAudioDevice wrapper(lock);
    expectNoResults(wrapper);

    // Same wrapper, now with a device: the real values must come through, which shows the earlier
    // results came from the missing device.
    wrapper.selectDevice(&device);
    EXPECT_EQ(wrapper.getDeviceName(), "Fake");
    EXPECT_EQ(wrapper.getDriverName(), "FakeDriver");
    ASSERT_TRUE(wrapper.open());
    ASSERT_TRUE(wrapper.start());
    EXPECT_TRUE(wrapper.isRunning());
    unsigned rate = 0;
    EXPECT_TRUE(wrapper.getSampleRate(rate));
    EXPECT_EQ(rate, 48000u);
    int frames = 0;
    EXPECT_TRUE(wrapper.getBufferSize(frames));
    EXPECT_EQ(frames, 512);
    wrapper.stop();
    wrapper.close();

    wrapper.selectDevice(nullptr);
    EXPECT_EQ(wrapper.getDeviceName(), "Fake") << "selecting nothing keeps the names";
    expectNoResults(wrapper);
    EXPECT_EQ(lock.state(), 0u);
    EXPECT_EQ(lock.writerWakeups(), 0u) << "no writer ever waited";

    LockedMidiDevice midi(lock);
    EXPECT_EQ(midi.getPort(), -1);
    EXPECT_FALSE(midi.open());
    EXPECT_FALSE(midi.start());
    EXPECT_FALSE(midi.isOpen());
    EXPECT_FALSE(midi.isRunning());
    QV::GP::Atomic::RegularAllocator pool(sizeof(QV::AB::EventNode), 4, 4, 0);
    QV::AB::EventList events(pool);
    EXPECT_FALSE(midi.sendEvents(events));
    // These three have no result to check; they need only return without a device.
    midi.setPort(3);
    midi.close();
    midi.stop();
    EXPECT_FALSE(midi.hasDevice());
}

TEST_F(LockedDeviceTest, TrySharedCallsAnswerAtOnceWhileAWriterHoldsTheLock)
{
    LockedAudioDevice wrapper(lock);
    PlainMidiDevice plain;
    LockedMidiDevice midi(lock);
    wrapper.setDevice(&device);
    midi.setDevice(&plain);
    ASSERT_TRUE(wrapper.open());
    ASSERT_TRUE(wrapper.start());
    ASSERT_TRUE(midi.open());
    ASSERT_TRUE(midi.start());
    plain.setPort(4);
    EXPECT_EQ(midi.getPort(), 4);

    // Taken on the test's own thread, so any wrapper call below that waited for the lock would
    // never return.
    lock.lockExclusive(); // a replacement at its gate
    EXPECT_FALSE(wrapper.isRunning());
    unsigned rate = 9;
    EXPECT_FALSE(wrapper.getSampleRate(rate));
    EXPECT_EQ(rate, 0u);
    EXPECT_FALSE(midi.isRunning());
    // The device's port is still 4; -1 is the answer for a lock that could not be had.
    EXPECT_EQ(midi.getPort(), -1);
    QV::GP::Atomic::RegularAllocator pool(sizeof(QV::AB::EventNode), 4, 4, 0);
    QV::AB::EventList events(pool);
    events.addMidiEvent(0, 0x90);
    EXPECT_FALSE(midi.sendEvents(events));
    EXPECT_EQ(plain.sent, 0u) << "that block's MIDI output is dropped";
    lock.unlockExclusive();

    // The same list is sent again once the lock is free, and its single event takes the count from
    // 0 to 1.
    EXPECT_TRUE(midi.sendEvents(events));
    EXPECT_EQ(plain.sent, 1u);
    midi.stop();
    plain.startSucceeds = false;
    EXPECT_FALSE(midi.start()) << "a failed start is reported, so the host can close the port";
    midi.close();
    EXPECT_FALSE(plain.isOpen());
    wrapper.stop();
    wrapper.close();
}

TEST_F(LockedDeviceTest, TheLastReaderLeavingWakesTheWaitingWriter)
{
    LockedAudioDevice wrapper(lock);
    wrapper.setDevice(&device);
    // Shut before the reader starts, or the reader could pass through unheld.
    device.holdAtGate = true;
    std::thread reader([&] { EXPECT_FALSE(wrapper.isRunning()); });
    ASSERT_TRUE(eventually([&] { return device.inside.load(); }));

    std::atomic<bool> replaced { false };
    std::thread writer([&] {
        wrapper.setDevice(nullptr);
        replaced = true;
    });
    // The writer bit shows that setDevice has reached the lock, so the checks below really run
    // against a waiting writer.
    ASSERT_TRUE(eventually([&] { return (lock.state() & BRWLock::kWriterBit) != 0; }));
    // Gives a writer that wrongly ignored the reader time to finish and be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(replaced.load()) << "the writer must wait for the reader inside";
    EXPECT_EQ(lock.writerWakeups(), 0u);
    // While setDevice waits at the gate, a try-shared call answers at once
    // (it would hang at the device's gate if it got in).
    EXPECT_FALSE(wrapper.isRunning());
    unsigned rate = 9;
    EXPECT_FALSE(wrapper.getSampleRate(rate));
    EXPECT_EQ(rate, 0u);

    // Opening the gate lets the reader leave, which wakes the writer; both joins come before the
    // results are read.
    device.holdAtGate = false;
    reader.join();
    writer.join();
    EXPECT_TRUE(replaced.load());
    EXPECT_EQ(lock.writerWakeups(), 1u);
    EXPECT_EQ(lock.state(), 0u);
    expectNoResults(wrapper);
    EXPECT_EQ(lock.writerWakeups(), 1u) << "readers without a waiting writer signal nothing";
}

TEST_F(LockedDeviceTest, ASharedHoldIsReleasedWhenTheDeviceThrows)
{
    LockedAudioDevice wrapper(lock);
    wrapper.setDevice(&device);
    ASSERT_TRUE(wrapper.open());
    device.throws = true;
    std::vector<unsigned> rates;
    // The exception must reach the caller through the wrapper, and the shared hold must be gone by
    // then.
    EXPECT_THROW(wrapper.getSampleRates(rates), std::runtime_error);
    EXPECT_EQ(lock.state(), 0u);
    wrapper.setDevice(nullptr); // would wait for ever on a leaked hold
    // Closed directly, because the wrapper no longer refers to the device it opened.
    device.close();
}

TEST_F(LockedDeviceTest, TheControlPanelRunsWithTheLockReleased)
{
    LockedAudioDevice wrapper(lock);
    wrapper.setDevice(&device);
    GatedDevice other(&driver, zt::FakeSettings {});
    // Replacing needs the lock exclusively, on the very thread that is inside showControlPanel. A
    // shared hold kept during the panel would make it wait for itself.
    device.panel = [&] { wrapper.setDevice(&other); };
    EXPECT_TRUE(wrapper.hasControlPanel());
    EXPECT_TRUE(wrapper.showControlPanel(0));
    EXPECT_EQ(device.panels, 1);
    EXPECT_EQ(wrapper.getDevice(), &other) << "the panel replaced the device without a deadlock";
    EXPECT_EQ(lock.state(), 0u);
}

} // namespace

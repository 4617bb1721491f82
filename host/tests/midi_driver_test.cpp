/*
 * Drives WinMidiDriver and its devices against a VirtualMidi back end, with the clock, the timer
 * and the engine replaced by objects the test controls. Plugging or unplugging a port starts a
 * countdown; ticks run it down to a rescan, which reports added and removed devices to
 * MidiEngine's log. Input goes from the virtual port through the device into MidiEngine's event
 * list, output from an OutList through the device to the port's played list. Event stamps follow
 * nowUs in microseconds, while output streams run on the ports' own millisecond clock, so tests
 * move the two separately.
 */
#include "host/driver_timer.h"
#include "host/locked_device.h"
#include "host/win_midi_devices.h"
#include "host/win_midi_driver.h"
#include "platform/midi/virtual_midi.h"
#include "test_devices.h"
#include "varave/abcore/event_queue.h"
#include "varave/abcore/midi_sysex_event.h"
#include "varave/gp/async_events.h"
#include "varave/gp/device_notifications.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::midi::VirtualMidi;
using QV::QSA::MidiDevice;
using QV::QSA::WinMidiDriver;
using QV::QSA::WinMidiInputDevice;
using QV::QSA::WinMidiStreamOutputDevice;

// Timers the test ticks by hand.
class ManualTimers : public QV::QSA::DriverTimers {
public:
    // Keeps a single target, so a second start replaces the first. The address of job serves as
    // the handle, which cancelTimer only compares.
    void* startTimer(QV::UIA::EventTarget& target, int32_t intervalMs) override
    {
        this->target = &target;
        interval = intervalMs;
        return &job;
    }
    // Clears the target only when both the owner and the handle match, so a stale or foreign
    // cancel leaves the running timer alone. After a matching cancel, tick does nothing.
    void cancelTimer(QV::UIA::EventTarget& owner, void* started) override
    {
        if (&owner == target && started == &job)
            target = nullptr;
    }
    // Delivers ticks synchronously, so a rescan has finished by the time this returns. The target
    // is checked again before each tick because the handler may cancel its own timer halfway.
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            if (target != nullptr)
                target->handleEvent(QV::QSA::kTimerTickEvent, 0);
    }

    QV::UIA::EventTarget* target = nullptr;
    int32_t interval = 0;
    int job = 0;
};

// Records the MIDI the driver reports: device names and received events.
class MidiEngine : public zt::RecordingEngine {
public:
    void midiEventReceived(MidiDevice*, const QV::AB::MidiEvent* event) noexcept override
    {
        // Stored by value, so a test can inspect the event after the callback has returned.
        events.push_back(*event);
    }
    void midiMessageReceived(MidiDevice*, const std::shared_ptr<QV::AB::MidiSysExEvent>&) noexcept override
    {
        ++sysExMessages;
    }
    void midiDeviceAdded(MidiDevice* device) override
    {
        log.add("midi added " + device->getFullName());
        if (onAdded)
            onAdded(device);
    }
    void midiDeviceRemoved(MidiDevice* device) override
    {
        // The name is logged first, then the device is shut down in order: stop before close. A
        // device that is neither running nor open is only logged.
        log.add("midi removed " + device->getFullName());
        if (device->isRunning())
            device->stop();
        if (device->isOpen())
            device->close();
    }

    std::vector<QV::AB::MidiEvent> events;
    int sysExMessages = 0;
    std::function<void(MidiDevice*)> onAdded;
};

class MidiDriverTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The hand-ticked timers go in before a test calls init, so that the driver's timer lands
        // in them.
        QV::QSA::setDriverTimers(&timers);
        ASSERT_TRUE(QV::GP::startDeviceNotifications(0x51764F35));
        driver.setTimeSource([this] { return nowUs.load(); });
    }
    void TearDown() override
    {
        // The driver exits while the notifications and timers are still in place. Some tests have
        // already called exit and others never call init on this driver, so exit has to cope with
        // both.
        driver.exit();
        QV::GP::stopDeviceNotifications();
        QV::QSA::setDriverTimers(nullptr);
    }

    // Returns the lines beginning with midi and then empties the whole log, so each call reports
    // what happened since the previous one. A call that ignores the result just discards earlier
    // lines.
    std::vector<std::string> midiLog()
    {
        std::vector<std::string> lines;
        for (const auto& line : engine.log.lines())
            if (line.rfind("midi", 0) == 0)
                lines.push_back(line);
        engine.log.clear();
        return lines;
    }

    ManualTimers timers;
    VirtualMidi ports;
    MidiEngine engine;
    // Declared after the engine and ports it points to, so it is built after them and destroyed
    // before them.
    WinMidiDriver driver { &engine, &ports };
    // Fifty seconds, in microseconds, so a stamp a few milliseconds in the past stays positive.
    std::atomic<int64_t> nowUs { 50'000'000 };
};

TEST_F(MidiDriverTest, PortsOfOneNameAreNumberedAndSurviveUnplugging)
{
    // Keys are handed out in order across both directions: the second input is first + 1 and the
    // output first + 2, which the last step relies on.
    const int first = ports.addInput("Keyboard");
    ports.addInput("Keyboard");
    ports.addOutput("Keyboard");
    ASSERT_TRUE(driver.init());
    EXPECT_EQ(timers.interval, 160);
    EXPECT_EQ(midiLog(),
        (std::vector<std::string> { "midi added WinMidi Input Keyboard",
            "midi added WinMidi Input Keyboard #2", "midi added WinMidi Output Keyboard" }))
        << "the name counter is per direction";
    ASSERT_EQ(driver.getInputs().size(), 2u);
    WinMidiInputDevice* kept = driver.getInputs()[0];
    EXPECT_EQ(driver.getInputs()[1]->getName(), "Keyboard #2");

    ports.unplug(first);
    EXPECT_EQ(driver.getRescanCountdown(), 3);
    // Four ticks of 160 ms put the rescan at most 640 ms after the unplugging.
    timers.tick(3);
    EXPECT_TRUE(midiLog().empty()) << "no rescan before the fourth tick";
    timers.tick();
    // The first port was unplugged, yet the object named #2 goes. Names are counted afresh on a
    // rescan, so the surviving port is now plain Keyboard and matches the first object, which is
    // rebound to it.
    EXPECT_EQ(midiLog(), (std::vector<std::string> { "midi removed WinMidi Input Keyboard #2" }));
    ASSERT_EQ(driver.getInputs().size(), 1u);
    EXPECT_EQ(driver.getInputs()[0], kept);
    EXPECT_EQ(kept->getDeviceId(), 0u) << "bound to the remaining port's number";
    EXPECT_EQ(driver.getDeviceCount(), 2u);
    timers.tick(10);
    EXPECT_TRUE(midiLog().empty()) << "one notification, one rescan";

    // A port whose name cannot be read is left out, and removed when known.
    ports.setNameReadable(first + 2, false);
    ASSERT_TRUE(driver.scan());
    EXPECT_EQ(midiLog(), (std::vector<std::string> { "midi removed WinMidi Output Keyboard" }));
}

TEST_F(MidiDriverTest, ARenumberedPortKeepsItsObjectStateAndEnginePort)
{
    const int x = ports.addInput("X");
    const int y = ports.addInput("Y");
    ASSERT_TRUE(driver.init());
    WinMidiInputDevice* device = driver.getInputs()[1];
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->start());
    device->setPort(5);
    midiLog();

    // Y moves from number 1 to 0 when X goes. Its device is open and running at that point, and
    // the rescan must rebind the same object and leave it running with its port.
    ports.unplug(x);
    timers.tick(4);
    EXPECT_EQ(midiLog(), (std::vector<std::string> { "midi removed WinMidi Input X" }));
    ASSERT_EQ(driver.getInputs().size(), 1u);
    EXPECT_EQ(driver.getInputs()[0], device);
    EXPECT_EQ(device->getDeviceId(), 0u);
    EXPECT_TRUE(device->isRunning());
    EXPECT_EQ(device->getPort(), 5);
    // The virtual port is addressed by its key, which does not change with the number. The low
    // byte is the status: 0x403C90 is 0x90, 0x3C, 0x40.
    ports.sendShortMessage(y, 0x403C90);
    ASSERT_EQ(engine.events.size(), 1u);
    EXPECT_EQ(engine.events[0].port, 5);
}

TEST_F(MidiDriverTest, ANotificationDuringAScanRescansFourTicksLater)
{
    ASSERT_TRUE(driver.init());
    // The Late port also triggers this callback when it is added. Without the flag that scan would
    // plug in yet another port.
    bool nested = false;
    engine.onAdded = [&](MidiDevice*) {
        if (nested)
            return;
        nested = true;
        ports.addInput("Late"); // notifies while the scan runs
        timers.tick(4); // the countdown runs out inside the scan: refused
        // The refused rescan is not lost: the countdown is back at 3, so it takes four further
        // ticks after the outer scan ends.
        EXPECT_EQ(driver.getRescanCountdown(), 3);
    };
    ports.addInput("Trigger");
    timers.tick(4);
    EXPECT_EQ(midiLog(), (std::vector<std::string> { "midi added WinMidi Input Trigger" }));
    timers.tick(3);
    EXPECT_TRUE(midiLog().empty());
    timers.tick();
    EXPECT_EQ(midiLog(), (std::vector<std::string> { "midi added WinMidi Input Late" }));
}

// Where the system sends no device notification, the back end's own report
// of a new port is carried to the GUI thread and schedules the rescan there.
TEST_F(MidiDriverTest, TheBackEndsPortReportsScheduleARescanOnTheGuiThread)
{
    QV::UIA::startAsyncEvents();
    QV::UIA::pumpAsyncEvents(); // nothing left over from an earlier test
    ASSERT_TRUE(driver.init());
    // With the system notifications off, only the back end's own reports can start the countdown.
    QV::GP::stopDeviceNotifications();
    ports.addInput("Hot");
    // Gone is plugged and unplugged before the rescan, so it adds two reports but no line in the
    // log.
    ports.unplug(ports.addInput("Gone"));
    // A countdown of -1 means no rescan is pending.
    EXPECT_EQ(driver.getRescanCountdown(), -1) << "nothing before the GUI loop runs";
    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 1) << "three reports, one notification";
    EXPECT_EQ(driver.getRescanCountdown(), 3);
    timers.tick(4);
    EXPECT_EQ(midiLog(), (std::vector<std::string> { "midi added WinMidi Input Hot" }));

    driver.exit();
    ports.addInput("After exit");
    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 0) << "exit stops the reports";
}

TEST_F(MidiDriverTest, InputDeliversShortMessagesAndDropsSysEx)
{
    const int key = ports.addInput("In");
    ASSERT_TRUE(driver.init());
    WinMidiInputDevice* device = driver.getInputs()[0];
    EXPECT_FALSE(device->start()) << "not open";
    ASSERT_TRUE(device->open());
    EXPECT_FALSE(device->open());
    EXPECT_EQ(device->sysExBufferCount(), 4);
    EXPECT_EQ(ports.queuedBuffers(key), 4u);
    ports.sendShortMessage(key, 0xF8);
    EXPECT_TRUE(engine.events.empty()) << "nothing before start";
    ASSERT_TRUE(device->start());
    device->setPort(2);

    // Stamps come from the driver's time source at arrival, so setting the clock before a send
    // makes them exact.
    nowUs = 1'000'000;
    ports.sendShortMessage(key, 0xFE);
    ports.sendShortMessage(key, 0xF8);
    ASSERT_EQ(engine.events.size(), 1u) << "active sensing is dropped";
    EXPECT_EQ(engine.events[0].kind, 1u);
    EXPECT_EQ(engine.events[0].size, 40u);
    EXPECT_EQ(engine.events[0].status, 0xF8);
    EXPECT_EQ(engine.events[0].port, 2);
    EXPECT_EQ(engine.events[0].timestamp, 1'000'000u);

    nowUs = 2'000'000;
    // Real-time bytes may sit inside a SysEx. The 0xF8 is picked out as an event of its own, the
    // trailing 0xFE is dropped as before, and the rest is swallowed.
    EXPECT_EQ(ports.sendSysEx(key, { 0xF0, 0x41, 0x10, 0xF8, 0x42, 0xF7, 0xFE }), 7u);
    ASSERT_EQ(engine.events.size(), 2u) << "only the clock byte inside the SysEx";
    EXPECT_EQ(engine.events[1].status, 0xF8);
    EXPECT_EQ(engine.events[1].timestamp, 2'000'000u) << "the buffer's arrival time";
    EXPECT_EQ(engine.sysExMessages, 0) << "a complete SysEx never reaches the engine";
    EXPECT_EQ(ports.queuedBuffers(key), 4u) << "the filled buffer went back";

    // A message longer than one buffer spans two; its bytes are parsed in
    // order, so a note after it arrives whole.
    std::vector<uint8_t> bytes { 0xF0, 0x41 };
    // resize counts the two bytes already there, so 4998 bytes of 0x11 are added; with the four
    // below the total is 5004.
    bytes.resize(5000, 0x11);
    bytes.insert(bytes.end(), { 0xF7, 0x90, 0x3C, 0x64 });
    EXPECT_EQ(ports.sendSysEx(key, bytes), bytes.size());
    ASSERT_EQ(engine.events.size(), 3u);
    EXPECT_EQ(engine.events[2].message() & 0xFFFFFF, 0x643C90u);

    // Stopping makes the port return its queued buffers empty. The device must neither parse them
    // nor queue them again, or the count would not fall to zero.
    device->stop();
    EXPECT_EQ(ports.queuedBuffers(key), 0u) << "reset's empty buffers are not handed back";
    EXPECT_EQ(engine.events.size(), 3u) << "nor parsed";
    EXPECT_FALSE(device->isRunning());
    device->close();
    EXPECT_FALSE(device->isOpen());
    EXPECT_EQ(device->sysExBufferCount(), 0);
}

// A list of short messages stamped in microseconds.
struct OutList {
    // The pool comes first because the list draws its nodes from it and has to be destroyed before
    // it.
    QV::GP::Atomic::RegularAllocator pool { sizeof(QV::AB::EventNode), 300, 100, 0 };
    QV::AB::EventList list { pool };

    void add(uint32_t message, int64_t stamp)
    {
        // The stamp is written after the node is in the list, so it has no say in the order:
        // messages reach the device as they were added, even with stamps that run backwards.
        list.addMidiEvent(0, message)->event.timestamp = uint64_t(stamp);
    }
};

TEST_F(MidiDriverTest, StreamOutputTimesEventsInMilliseconds)
{
    const int key = ports.addOutput("Out");
    ASSERT_TRUE(driver.init());
    auto* device = static_cast<WinMidiStreamOutputDevice*>(driver.getOutputs()[0]);
    OutList events;
    events.add(0x643C90, nowUs + 5'400);
    // The refused send leaves the list as it was, so this event goes out with the others below.
    EXPECT_FALSE(device->sendEvents(events.list)) << "not running";
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->start());
    // One tick per quarter at 1000 microseconds per quarter makes a stream tick one millisecond.
    EXPECT_EQ(ports.streamTicksPerQuarter(key), 1u);
    EXPECT_EQ(ports.streamTempo(key), 1000u);

    // The stream stands at 1000 ms while nowUs has not moved, so a stamp's distance from nowUs is
    // added to 1000. The 5'400 us become 1005 and the 5'600 us round up to 1006. The third would
    // be 1002 and the fourth 1000, but the stream cannot step back behind 1006, so both land
    // there.
    ports.advanceTo(1'000);
    events.add(0x643E90, nowUs + 5'600);
    events.add(0x003C80, nowUs + 2'000); // earlier than the last queued: delta 0
    events.add(0x00B0, nowUs - 9'000); // in the past: at the position
    events.list.addTempoEvent(0, 120.0f, 4, 4); // not a short message: skipped
    ASSERT_TRUE(device->sendEvents(events.list));
    EXPECT_EQ(device->getLastQueuedMs(), 1'006u);
    ports.advanceTo(1'010);
    const auto played = ports.played(key);
    ASSERT_EQ(played.size(), 4u);
    const uint32_t times[] = { 1'005, 1'006, 1'006, 1'006 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(played[i].streamTimeMs, times[i]) << i;
    EXPECT_EQ(played[0].bytes, (std::vector<uint8_t> { 0x90, 0x3C, 0x64 }));
    EXPECT_EQ(played[3].bytes, (std::vector<uint8_t> { 0xB0, 0x00, 0x00 }));
    EXPECT_EQ(device->poolBlocksInUse(), 0) << "the done callback returned the block";
}

TEST_F(MidiDriverTest, StreamOutputUsesItsPoolWithoutTheHeap)
{
    const int key = ports.addOutput("Out");
    ASSERT_TRUE(driver.init());
    auto* device = static_cast<WinMidiStreamOutputDevice*>(driver.getOutputs()[0]);
    BRWLock lock;
    QV::QSA::LockedMidiDevice wrapper(lock);
    wrapper.setDevice(device);
    ASSERT_TRUE(wrapper.open());
    ASSERT_TRUE(wrapper.start());

    const int64_t later = nowUs + 60'000'000; // held in flight until the clock gets there
    // A block holds 128 short messages: 128 fill one, and the 129th needs a second.
    for (const int count : { 128, 129 }) {
        OutList events;
        for (int i = 0; i < count; ++i)
            events.add(0x40 << 16 | uint32_t(i & 0x7F) << 8 | 0x90, later);
        {
            // The list is built before counting starts, since only sending has to do without the
            // heap.
            zt::CountAllocations counter;
            EXPECT_TRUE(wrapper.sendEvents(events.list));
            EXPECT_EQ(counter.count(), 0) << count << " events";
        }
        EXPECT_EQ(device->poolBlocksInUse(), count == 128 ? 1 : 2) << count << " events";
        // nowUs stands still, so in either round the events are due 60 s after the current stream
        // position, and 61 s is enough to play them. The played list accumulates: 128 + 129 = 257.
        ports.advanceTo(ports.nowMs() + 61'000);
        EXPECT_EQ(device->poolBlocksInUse(), 0);
        EXPECT_EQ(ports.played(key).size(), count == 128 ? 128u : 257u);
    }
    EXPECT_EQ(device->droppedEventCount(), 0u);

    // Four blocks in flight: a fifth send is dropped and counted.
    OutList one;
    // A send takes a whole block even for one event, so four sends exhaust the pool.
    one.add(0x90, nowUs + 60'000'000);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(wrapper.sendEvents(one.list));
    EXPECT_EQ(device->poolBlocksInUse(), 4);
    {
        zt::CountAllocations counter;
        // The send still returns true; only the dropped count shows the loss.
        EXPECT_TRUE(wrapper.sendEvents(one.list));
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(device->droppedEventCount(), 1u);
    // The blocks are not due for another 60 s, so here stop itself must return them.
    wrapper.stop();
    EXPECT_EQ(device->poolBlocksInUse(), 0) << "stopping hands every block back";
    wrapper.close();
}

TEST_F(MidiDriverTest, SysExLeavesAsOnePaddedLongMessage)
{
    const int key = ports.addOutput("Out");
    ASSERT_TRUE(driver.init());
    auto* device = static_cast<WinMidiStreamOutputDevice*>(driver.getOutputs()[0]);
    // Builds a record with the identifier behind the 0xF0 and the payload kept apart; length
    // counts the payload alone. Neither the closing 0xF7 nor the identifier's size is stored, so
    // the device has to add the one and work out the other.
    auto message = [](std::vector<uint8_t> identifier, std::vector<uint8_t> payload) {
        QV::AB::MidiSysExEvent* record = QV::AB::MidiSysExEvent::create(payload.size());
        record->header[0] = 0xF0;
        std::copy(identifier.begin(), identifier.end(), record->header + 1);
        std::copy(payload.begin(), payload.end(), record->payload());
        record->length = uint32_t(payload.size());
        return QV::AB::MidiSysExEvent::share(record);
    };
    EXPECT_FALSE(device->sendSysEx(message({ 0x41 }, { 1 }))) << "not running";
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->start());
    EXPECT_FALSE(device->sendSysEx(nullptr));

    ports.advanceTo(500);
    ASSERT_TRUE(device->sendSysEx(message({ 0x00, 0x20, 0x29 }, { 1, 2, 3, 4, 5 })));
    // The first 12 is the event header. The message is 0xF0, three identifier bytes, five payload
    // bytes and 0xF7, rounded up to a multiple of four. With one identifier byte it comes to 8 as
    // it is.
    EXPECT_EQ(ports.lastBlockLength(key), 12u + 12u) << "10 bytes padded to 12";
    ASSERT_TRUE(device->sendSysEx(message({ 0x41 }, { 1, 2, 3, 4, 5 })));
    EXPECT_EQ(ports.lastBlockLength(key), 12u + 8u) << "8 bytes, no padding";
    ports.pump();
    const auto played = ports.played(key);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].bytes, (std::vector<uint8_t> { 0xF0, 0x00, 0x20, 0x29, 1, 2, 3, 4, 5, 0xF7 }));
    EXPECT_EQ(played[1].bytes, (std::vector<uint8_t> { 0xF0, 0x41, 1, 2, 3, 4, 5, 0xF7 }));
    EXPECT_EQ(played[0].streamTimeMs, 500u) << "sent at once";

    // A SysEx while later events are queued does not pull the stream time back.
    OutList later;
    later.add(0x90, nowUs + 20'000);
    ASSERT_TRUE(device->sendEvents(later.list));
    EXPECT_EQ(device->getLastQueuedMs(), 520u);
    ASSERT_TRUE(device->sendSysEx(message({ 0x41 }, { 9 })));
    EXPECT_EQ(device->getLastQueuedMs(), 520u);
    // Otherwise the 0x90 would go out a second time.
    later.list.clear();
    // The stream is still at 500, so this is due at 530, a delta of 10 from the last queued 520.
    // Had the SysEx set that time back to 500, the delta would be 30 and the message would land at
    // 550.
    later.add(0x80, nowUs + 30'000);
    ASSERT_TRUE(device->sendEvents(later.list));
    ports.advanceTo(600);
    const auto after = ports.played(key);
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[2].streamTimeMs, 520u);
    EXPECT_EQ(after[3].streamTimeMs, 520u);
    EXPECT_EQ(after[4].streamTimeMs, 530u);
    device->stop();
    device->close();
}

TEST_F(MidiDriverTest, WithoutTheSequencerTheSystemDriverStartsWithNoPorts)
{
    if (std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "this machine has an ALSA sequencer: its ports are the system's, not ours to count";
    // Given no back end, this driver uses the system's.
    WinMidiDriver system(&engine);
    EXPECT_TRUE(system.init());
    EXPECT_EQ(system.getDeviceCount(), 0u);
    EXPECT_TRUE(midiLog().empty());
    system.exit();
}

TEST_F(MidiDriverTest, TheEngineMakesTheMidiDriverFromItsTable)
{
    ports.addInput("Keys");
    // The factory table is not handed the ports, so they are installed as the global back end
    // before init.
    platform::midi::setBackend(&ports);
    QV::QSA::DriverFactories factories = QV::QSA::defaultDriverFactories();
    // Only the MIDI driver: the audio drivers would report their devices too.
    factories.jack = nullptr;
    factories.wasapi = nullptr;
    factories.directSound = nullptr;
    MidiEngine owner;
    owner.setDriverFactories(factories);
    ASSERT_TRUE(owner.init());
    ASSERT_EQ(owner.getMidiDrivers().size(), 1u);
    EXPECT_EQ(owner.getMidiDrivers()[0]->getName(), "WinMidi");
    // Compares the whole log rather than midiLog's filtered lines, so a line from an audio driver
    // would fail it.
    EXPECT_EQ(owner.log.lines(), (std::vector<std::string> { "midi added WinMidi Input Keys" }));
    owner.exit();
    // The back end is taken away only after exit, which still has to report the port's removal.
    platform::midi::setBackend(nullptr);
    EXPECT_EQ(owner.log.lines().back(), "midi removed WinMidi Input Keys");
}

} // namespace

// One MIDI event through the multi scripts into the rack, the render
// threads' output strip marks, and the small record operations beside them:
// marker moves, texts with their digest, version digits.
#include "engine/text/bstring.h"
#include "engine/files/patch_header.h"
#include "engine/midi/engine_events.h"
#include "engine/midi/midi_event_dispatch.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/samples/slice_table.h"
#include "engine/services/engine_record_operations.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records, in fixed storage (the allocation test sees only the dispatch),
// what the dispatch hands the multi scripts and the routing.
struct MidiEventDispatchCall {
    char what; // 's' script, 'n' note on, 'f' note off, 'c' controller, 'k' key byte
    // Calls to the routing have no script slot and record -1; fields that a call does not supply
    // are logged as 0.
    int32_t slot, type, data1, data2, time, channel, address, extra;
    bool operator==(const MidiEventDispatchCall&) const = default;
};

// Serving as both interfaces puts script runs and routed calls into one log, so their relative
// order can be checked as well.
class Recorder final : public BMultiScriptMidi, public BMidiRouting {
public:
    void runMidiCallback(BEngine&, int32_t slot, BEngineEvent& event) noexcept override
    {
        // The fields are copied before the event is marked as taken over, so the log shows what
        // the script was given.
        add({'s', slot, event.kind, event.data1, event.data2, event.timeKey, event.channel, event.address, 0});
        if (slot == takeOverAt)
            event.takenOverBy = slot;
    }
    void routeNoteOn(BEngine&, BEngineEvent& e, int32_t key, int32_t velocity, int32_t time,
                     const int32_t (&extras)[4]) noexcept override
    {
        // The first and last extras are folded into one number, enough to show that the whole
        // array arrived: 4 and 7 are logged as 11.
        add({'n', -1, 0x90, key, velocity, time, e.channel, e.address, extras[0] + extras[3]});
    }
    void routeNoteOff(BEngine&, BEngineEvent& e, int32_t key, int32_t velocity, int32_t time) noexcept override
    {
        add({'f', -1, 0x80, key, velocity, time, e.channel, e.address, 0});
    }
    void routeControllerEvent(BEngine&, BEngineEvent& e, int32_t type, int32_t data1, int32_t data2,
                              int32_t time) noexcept override
    {
        add({'c', -1, type, data1, data2, time, e.channel, e.address, e.extras[0] + e.extras[1]});
    }
    void clearKeyByte(BEngine&, int32_t key) noexcept override { add({'k', -1, 0, key, 0, 0, 0, 0, 0}); }
    int32_t controllerListCount(const BEngine&, int32_t controller) const noexcept override
    {
        // Only the listed controller has extra targets, the two addresses returned by
        // controllerListTarget.
        return controller == listedController ? 2 : 0;
    }
    int32_t controllerListTarget(const BEngine&, int32_t, int32_t index) const noexcept override
    {
        return index == 0 ? 130 : 515;
    }

    void add(const MidiEventDispatchCall& call) noexcept
    {
        // Calls beyond the 64th are dropped, so count is also the number of valid entries, which
        // log() relies on.
        if (count < 64)
            calls[count++] = call;
    }
    // Builds a vector and so allocates; the test that counts allocations reads count instead.
    std::vector<MidiEventDispatchCall> log() const { return {calls, calls + count}; }

    MidiEventDispatchCall calls[64] = {};
    int32_t count = 0;
    // No slot has the number -1, so by default no script takes an event over.
    int32_t takeOverAt = -1;
    int32_t listedController = 11;
};

class MidiEventDispatch : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        // The engine keeps plain pointers to the fixture's recorder. A test may assign a fresh
        // Recorder to it, which resets the log but leaves the address, and so these pointers,
        // valid.
        engine->engineEvents.multiScriptMidi = &recorder;
        engine->engineEvents.midiRouting = &recorder;
    }

    static BEngineEvent event(int32_t kind, int32_t data1, int32_t data2, int32_t channel = 5, int32_t time = 2048)
    {
        // The address is left at its default of -1, the value expected wherever a call passes on
        // the event's own address.
        BEngineEvent e;
        e.kind = kind;
        e.data1 = data1;
        e.data2 = data2;
        e.channel = channel;
        e.timeKey = time;
        return e;
    }
    // The calls the routing received (the script runs left out).
    std::vector<MidiEventDispatchCall> routed() const
    {
        std::vector<MidiEventDispatchCall> out;
        for (const MidiEventDispatchCall& c : recorder.log())
            if (c.what != 's')
                out.push_back(c);
        return out;
    }

    Recorder recorder;
};

TEST_F(MidiEventDispatch, EachKindReachesItsRoute)
{
    BEngineEvent off = event(0x80, 60, 33);
    BEngineEvent on = event(0x90, 61, 90);
    on.extras[0] = 4;
    on.extras[3] = 7;
    // A note on with velocity 0 counts as a note off in MIDI, so this one event is expected to
    // produce two calls.
    BEngineEvent silentOn = event(0x90, 62, 0);
    BEngineEvent pressure = event(0xD0, 40, 0);
    BEngineEvent rpn = event(BEngineEvent::kRpn, 0x81, 0x2000);
    for (BEngineEvent* e : {&off, &on, &silentOn, &pressure, &rpn})
        EXPECT_TRUE(dispatchMidiEvent(*engine, *e));
    // Comparing the whole list checks the order too: for the silent note on, the key byte is
    // cleared before the note off is routed.
    const std::vector<MidiEventDispatchCall> expected = {
        {'f', -1, 0x80, 60, 33, 2048, 5, -1, 0},
        {'n', -1, 0x90, 61, 90, 2048, 5, -1, 11},
        // Velocity 0: the key's byte is cleared and the note released at 100.
        {'k', -1, 0, 62, 0, 0, 0, 0, 0},
        {'f', -1, 0x80, 62, 100, 2048, 5, -1, 0},
        {'c', -1, 0xD0, 40, 0, 2048, 5, -1, 0},
        {'c', -1, BEngineEvent::kRpn, 0x81, 0x2000, 2048, 5, -1, 0},
    };
    EXPECT_EQ(routed(), expected);
}

TEST_F(MidiEventDispatch, AControllerGoesOnceMoreToEachListedInstrument)
{
    BEngineEvent listed = event(0xB0, 11, 64);
    // The extras tell the original from its resends: the original is logged with 9, the copies
    // with 0.
    listed.extras[0] = 9;
    BEngineEvent unlisted = event(0xB0, 12, 1);
    BEngineEvent bend = event(0xE0, 11, 64); // not a controller: no list
    for (BEngineEvent* e : {&listed, &unlisted, &bend})
        dispatchMidiEvent(*engine, *e);
    // The event first goes out unchanged on its channel. The resends follow in list order with
    // time and channel at -1, so that only their address selects the instrument.
    const std::vector<MidiEventDispatchCall> expected = {
        {'c', -1, 0xB0, 11, 64, 2048, 5, -1, 9},
        {'c', -1, 0xB0, 11, 64, -1, -1, 130, 0},
        {'c', -1, 0xB0, 11, 64, -1, -1, 515, 0},
        {'c', -1, 0xB0, 12, 1, 2048, 5, -1, 0},
        {'c', -1, 0xE0, 11, 64, 2048, 5, -1, 0},
    };
    EXPECT_EQ(routed(), expected);
    EXPECT_EQ(listed.address, -1) << "the resends are copies";
}

TEST_F(MidiEventDispatch, MultiScriptsAfterTheLastSlotSeeTheEventUntilOneTakesItOver)
{
    BBank& rack = engine->rack();
    rack.multiScriptSlots[4].bypass = true;
    recorder.takeOverAt = 6;
    BEngineEvent e = event(0x90, 60, 100);
    // The scripts start at the slot after this one. From 3 on, slot 4 is bypassed and slot 6 takes
    // the event, so slot 7 does not see it and the log reads 3, 5, 6.
    e.lastMultiSlot = 2;
    dispatchMidiEvent(*engine, e);
    std::vector<int32_t> slots;
    for (const MidiEventDispatchCall& c : recorder.log())
        if (c.what == 's')
            slots.push_back(c.slot);
    EXPECT_EQ(slots, (std::vector<int32_t>{3, 5, 6}));
    EXPECT_TRUE(routed().empty()) << "a taken-over event ends its dispatch";

    // Nobody takes it: every later slot sees it, then it is routed.
    recorder = Recorder();
    BEngineEvent passed = event(0x80, 60, 0);
    // Slots 6 and 7 remain, and with no taker the note off is routed after them, which makes three
    // calls.
    passed.lastMultiSlot = 5;
    dispatchMidiEvent(*engine, passed);
    EXPECT_EQ(recorder.count, 3);
    EXPECT_EQ(recorder.calls[0].slot, 6);
    EXPECT_EQ(recorder.calls[1].slot, 7);
    EXPECT_EQ(recorder.calls[2].what, 'f');
    rack.multiScriptSlots[4].bypass = false;
}

TEST_F(MidiEventDispatch, AProgramChangeReachesTheBanksOfItsChannelOnly)
{
    BBank& rack = engine->rack();
    // Channel settings count from 1 with 0 for omni, while events count channels from 0: the
    // change on channel 2 matches setting 3. The last row would wrongly match if the two were
    // compared directly.
    struct Slot {
        int32_t channel;
        bool bank;
        int16_t pending;
    } const slots[] = {
        {0, true, 17},   // omni
        {3, true, 17},   // the event's channel + 1
        {4, true, -1},   // another channel
        {3, false, -1},  // one instrument, not a bank
        {2, true, -1},   // the event's channel counted from 0
    };
    for (int32_t s = 0; s < 5; ++s) {
        // An instrument at the first address of each block of kPrograms gives slot s a container,
        // whose kind and pending change can then be set and read.
        ASSERT_NE(rack.createInstrument(s * BProgramContainer::kPrograms), nullptr);
        rack.midiChannel[s] = slots[s].channel;
        if (slots[s].bank)
            rack.slot(s)->setKind(BProgramContainer::kBank);
    }
    BEngineEvent change = event(0xC0, 17, 0, 2);
    dispatchMidiEvent(*engine, change);
    for (int32_t s = 0; s < 5; ++s)
        EXPECT_EQ(rack.slot(s)->pendingProgramChange, slots[s].pending) << "slot " << s;
    // A program change ends at the banks and is not passed on to the note or controller routes.
    EXPECT_TRUE(routed().empty());
}

TEST_F(MidiEventDispatch, NothingHappensWhileTheEngineIsSuspended)
{
    enginetest::FastClock clock;
    ScopedClock useClock(clock);
    engine->lockEngine(false);
    // The same event object is dispatched twice. The refused attempt must leave it usable, because
    // the caller is to offer it again after the unlock.
    BEngineEvent on = event(0x90, 60, 100);
    EXPECT_FALSE(dispatchMidiEvent(*engine, on)) << "held back: the caller keeps the event";
    // Not even the scripts may see the event here, since they would run a second time when it is
    // dispatched again.
    EXPECT_EQ(recorder.count, 0);
    engine->unlockEngine();
    dispatchMidiEvent(*engine, on);
    EXPECT_GT(recorder.count, 0);
}

TEST_F(MidiEventDispatch, DispatchAndStripMarksAllocateNothing)
{
    BBank& rack = engine->rack();
    rack.outputs.strips[0].numChannels = 2;
    // An omni bank that switches to its program 3 on the program change.
    ASSERT_NE(rack.createInstrument(0), nullptr);
    // Program 3 has to exist before the change to it is dispatched: creating it belongs to the
    // setup, which may allocate.
    ASSERT_NE(rack.createInstrument(3), nullptr);
    rack.slot(0)->setKind(BProgramContainer::kBank);
    rack.midiChannel[0] = 0;
    BEngineEvent events[] = {event(0x90, 60, 100), event(0x90, 60, 0), event(0xB0, 11, 5), event(0xC0, 3, 0)};
    // Counting starts after the rack and the events have been built, so only the dispatches and
    // the strip calls fall under it.
    zt::CountAllocations count;
    for (BEngineEvent& e : events)
        dispatchMidiEvent(*engine, e);
    rack.markOutputStrip(0, 0, 64);
    // The result is kept in a variable so that the count is read before any other assertion runs.
    const bool marked = rack.outputStripMarked(0, 0);
    EXPECT_EQ(count.count(), 0);
    EXPECT_TRUE(marked);
    EXPECT_EQ(rack.slot(0)->curProgramChangeNum, 3);
    // Eight script runs per event; routed: the note on, the key byte and
    // note off, the controller and its two resends.
    EXPECT_EQ(recorder.count, 4 * 8 + 6);
}

// Strips lie end to end over the output channels: strip 2 of widths
// {2, 1, 2} starts at channel 3.
TEST_F(MidiEventDispatch, StripMarksArePerThreadAndReadFromTheFirstChannel)
{
    BBank& rack = engine->rack();
    const int16_t widths[] = {2, 1, 2};
    for (int32_t s = 0; s < 3; ++s)
        rack.outputs.strips[s].numChannels = widths[s];
    // The arguments are render thread, strip and frames. Strip 2 follows 2 + 1 = 3 channels and is
    // two wide, so channels 3 and 4 get the mark and their neighbours 2 and 5 stay at 0.
    rack.markOutputStrip(1, 2, 64);
    EXPECT_EQ(rack.processBuffer(1, 2).framesWritten, 0);
    EXPECT_EQ(rack.processBuffer(1, 3).framesWritten, 64);
    EXPECT_EQ(rack.processBuffer(1, 4).framesWritten, 64);
    EXPECT_EQ(rack.processBuffer(1, 5).framesWritten, 0);
    EXPECT_EQ(rack.processBuffer(0, 3).framesWritten, 0) << "another thread's table";
    // The signal flag is indexed by strip alone, so a mark made by one thread shows there for all,
    // unlike the frame counts kept for each thread.
    EXPECT_TRUE(rack.stripSignal[2]);
    EXPECT_FALSE(rack.stripSignal[1]);
    EXPECT_TRUE(rack.outputStripMarked(1, 2));
    EXPECT_FALSE(rack.outputStripMarked(0, 2));
    EXPECT_FALSE(rack.outputStripMarked(1, 1));

    // Only the first channel's mark counts.
    rack.processBuffer(1, 4).framesWritten = 0;
    EXPECT_TRUE(rack.outputStripMarked(1, 2));
    // The reverse case: the strip's second channel has frames but its first has none, so the strip
    // reads as unmarked.
    rack.processBuffer(1, 3).framesWritten = 0;
    rack.processBuffer(1, 4).framesWritten = 64;
    EXPECT_FALSE(rack.outputStripMarked(1, 2));
    rack.processBuffer(1, 4).framesWritten = 0;
    rack.stripSignal[2] = false;
}

TEST(MarkerMove, KeepsMarkersApartOrShiftsTheFollowingOnes)
{
    struct Case {
        int32_t index, position;
        bool shift;
        std::vector<int32_t> after;
    } const cases[] = {
        {2, 1005, false, {0, 1000, 1032, 3000}}, // within 10 of marker 1: 32 after it
        {1, 2990, false, {0, 1968, 2000, 3000}}, // pulled back to 32 before the next
        {1, 2990, true, {0, 2990, 3990, 4990}},  // the following ones move along
        {3, 100, false, {0, 1000, 2000, 2032}},  // the last has no next marker
        {0, -50, false, {-50, 1000, 2000, 3000}}, // the first has no previous one
        {4, 10, false, {0, 1000, 2000, 3000}},   // outside the list
        {-1, 10, false, {0, 1000, 2000, 3000}},
    };
    for (const Case& c : cases) {
        BSliceList list;
        // Each case gets a fresh list with markers at 0, 1000, 2000 and 3000, so neither positions
        // nor the changed flag carry over.
        ASSERT_EQ(list.resizeList(4, 4000), kHeapOk);
        for (int32_t i = 0; i < 4; ++i)
            list.entries()[i].position = i * 1000;
        // Without shift a marker is held between its neighbours: 2990 for marker 1 would pass the
        // next one at 2000, so it ends at 2000 - 32 = 1968. With shift it goes to 2990 and the
        // following markers move by the same 1990, to 3990 and 4990.
        moveMarker(list, c.index, c.position, c.shift);
        std::vector<int32_t> after;
        for (int32_t i = 0; i < 4; ++i)
            after.push_back(list.entries()[i].position);
        EXPECT_EQ(after, c.after) << c.index << " to " << c.position;
        // The flag depends on the index alone: a position that had to be corrected still counts as
        // a change, while an index outside the list leaves the flag unset.
        EXPECT_EQ(list.changed, c.index >= 0 && c.index < 4);
    }
}

TEST(TextDigest, StoresTheMd5OfTheTextAndClearsItForAnEmptyText)
{
    // The second text has a byte above 0x7F and a control byte, so the digest must cover the raw
    // bytes without any conversion. The spaces after the escapes also end them, as a hex escape
    // would swallow further hex digits.
    const char* texts[] = {"The quick brown fox", "caf\xe9 \x01 end"};
    // Python's hashlib serves as an independent reference. Each digest prints as 16 decimal
    // numbers, so the bytes of text t start at index t * 16, and the 32 values are checked before
    // they are indexed.
    const std::vector<double> expected = voicestest::pythonNumbers(
        "import hashlib\n"
        "print(*hashlib.md5(b'The quick brown fox').digest())\n"
        "print(*hashlib.md5(b'caf\\xe9 \\x01 end').digest())\n");
    ASSERT_EQ(expected.size(), 32u);
    BString text;
    std::vector<uint8_t> digest;
    for (int32_t t = 0; t < 2; ++t) {
        setTextWithDigest(text, digest, texts[t]);
        EXPECT_STREQ(text.text(), texts[t]);
        ASSERT_EQ(digest.size(), 16u);
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(digest[i], uint8_t(expected[size_t(t) * 16 + i])) << t << ": byte " << i;
    }
    setTextWithDigest(text, digest, "");
    EXPECT_TRUE(digest.empty());
    EXPECT_EQ(text.length(), 0u);
}

TEST(VersionDigits, DecimalDigitsBecomeHexadecimalDigits)
{
    // Each decimal digit moves into its own four bits, so the number reads the same in
    // hexadecimal: 5060 becomes 0x5060, which is 20576.
    EXPECT_EQ(decimalToHexDigits(5060), 0x5060);
    EXPECT_EQ(decimalToHexDigits(4210), 0x4210);
    EXPECT_EQ(decimalToHexDigits(9), 0x9);
    EXPECT_EQ(decimalToHexDigits(1999), 0x1999);
}

} // namespace

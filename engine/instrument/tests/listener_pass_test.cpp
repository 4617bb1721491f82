// Script listeners through the process call: timers keep their grid over
// blocks of any size, beat timers follow the tempo playing or stopped, and
// the transport signals fire once per change.
#include "engine/instrument/listener_pass.h"

#include "engine/model/bank.h"
#include "engine/script/script_event_services.h"
#include "process_harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using processtest::ProcessHarness;

// Two different things are called listeners here: instrument->listeners is the table of registered
// listeners, while the fixture's own listeners collects the events that a block raises.
class ListenerPass : public ProcessHarness {
protected:
    // Runs blocks of the given sizes and answers the absolute frame of each
    // event (block start + offset), checking that offsets lie in their block.
    std::vector<int64_t> eventFrames(const std::vector<uint32_t>& blocks, bool playing = false,
                                     double framesPerBeat = 24000.0)
    {
        std::vector<int64_t> frames;
        int64_t start = 0;
        for (uint32_t n : blocks) {
            // The collector is emptied for each block, because an event's position is relative to
            // the block that raised it.
            listeners.clear();
            clock.playing = playing;
            processtest::setClockBlock(clock, start, n, framesPerBeat);
            processBlock(n);
            for (const BListenerEvent& e : listeners.taken()) {
                // Positions count 1/1024 of a frame, and events lie on whole frames. The upper
                // bound is strict: an event due exactly at a block's end belongs to the next block
                // at offset 0.
                EXPECT_EQ(e.position % 1024, 0);
                EXPECT_GE(e.position, 0);
                EXPECT_LT(e.position / 1024, int32_t(n)) << "an event falls inside its block";
                frames.push_back(start + e.position / 1024);
            }
            start += n;
        }
        return frames;
    }
};

TEST_F(ListenerPass, ATimerFallsDueInTheBlockThatHoldsItsFrame)
{
    instrument->listeners.insert(130, 2, kListenerTimer, 480);
    // Address 130 is program 2 of slot 1 (130 = 128 + 2), so it is this slot's channel that the
    // event must carry, as 3 - 1 = 2.
    instrument->rack().midiChannel[1] = 3;
    std::vector<std::vector<BListenerEvent>> perBlock;
    for (int32_t b = 0; b < 4; ++b) {
        listeners.clear();
        processBlock(256);
        perBlock.push_back(listeners.taken());
    }
    // The four blocks start at frames 0, 256, 512 and 768. The timer is due at 480 = 256 + 224 and
    // at 960 = 768 + 192, so the first and third blocks stay empty, and 224 * 1024 gives 229376.
    ASSERT_EQ(perBlock[0].size(), 0u);
    ASSERT_EQ(perBlock[1].size(), 1u);
    EXPECT_EQ(perBlock[1][0].position, 229376) << "offset 224 of the second block";
    EXPECT_EQ(perBlock[1][0].address, 130);
    EXPECT_EQ(perBlock[1][0].scriptSlot, 2);
    EXPECT_EQ(perBlock[1][0].signal, kListenerTimer);
    EXPECT_EQ(perBlock[1][0].midiChannel, 2) << "the slot's MIDI channel - 1";
    ASSERT_EQ(perBlock[2].size(), 0u);
    ASSERT_EQ(perBlock[3].size(), 1u);
    EXPECT_EQ(perBlock[3][0].position, 192 * 1024);
}

TEST_F(ListenerPass, ATimerKeepsItsGridWhenBlockSizesVary)
{
    instrument->listeners.insert(0, 0, kListenerTimer, 480);
    // The sizes cover several cases. The block of 700 spans frames 450 to 1149 and holds two due
    // frames, 480 and 960; the block of 37 spans 2406 to 2442 and holds none. A timer restarted at
    // block edges would drift off the multiples of 480.
    const std::vector<int64_t> frames = eventFrames({100, 300, 50, 700, 256, 1000, 37, 2000, 400});
    std::vector<int64_t> expected;
    for (int64_t due = 480; due < 100 + 300 + 50 + 700 + 256 + 1000 + 37 + 2000 + 400; due += 480)
        expected.push_back(due);
    EXPECT_EQ(frames, expected);
}

TEST_F(ListenerPass, ABeatTimerFiresEverySixThousandFramesPlayingOrStopped)
{
    // Divisor 4 at 120 bpm and 48 kHz: a quarter beat is 6,000 frames.
    clock.tempo = 120.0f;
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing);
        // Inserting over an existing listener keeps the old entry, so it is removed first and the
        // second round begins with a fresh one.
        instrument->listeners.remove(0, 0);
        instrument->listeners.insert(0, 0, kListenerBeatTimer, 4);
        // The blocks add up to 28,409 frames, enough for the four beats at 6,000, 12,000, 18,000
        // and 24,000 that the check below requires.
        const std::vector<int64_t> frames = eventFrames({1000, 2500, 4096, 333, 4096, 4096, 4096, 4096, 4096},
                                                        playing);
        ASSERT_GE(frames.size(), 4u);
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_EQ(frames[i] - frames[i - 1], 6000);
        // Equal gaps alone would accept a shifted grid; this ties it to frame 0, where the clock
        // started.
        EXPECT_EQ(frames.front() % 6000, 0);
    }
}

TEST_F(ListenerPass, TransportSignalsFireOncePerChange)
{
    instrument->listeners.insert(0, 0, kListenerTransportStart, 0);
    instrument->listeners.insert(0, 0, kListenerTransportStop, 0);
    struct Step {
        bool playing;
        int32_t signal; // expected, 0 for none
    };
    // The first step is stopped like the initial state, so it must raise nothing. Repeated states
    // follow each change to show that a signal is tied to the change and not to the state.
    const Step steps[] = {{false, 0}, {true, kListenerTransportStart}, {true, 0}, {false, kListenerTransportStop},
                          {false, 0}};
    int64_t start = 0;
    for (const Step& s : steps) {
        listeners.clear();
        clock.playing = s.playing;
        processtest::setClockBlock(clock, start, 512, 24000.0);
        processBlock(512);
        start += 512;
        if (s.signal == 0) {
            EXPECT_EQ(listeners.count, 0);
            continue;
        }
        ASSERT_EQ(listeners.count, 1);
        EXPECT_EQ(listeners.events[0].signal, s.signal);
        // A transport change is placed at the start of the block in which it is noticed.
        EXPECT_EQ(listeners.events[0].position, 0);
    }
}

// The transport copy belongs to the audio thread: a locked engine leaves it
// (a start meanwhile is raised once the lock ends), and another thread's
// request to adopt the clock's state is carried out by the next unlocked
// pass, without a signal.
TEST_F(ListenerPass, TheTransportCopyChangesOnlyInAnUnlockedPass)
{
    instrument->listeners.insert(0, 0, kListenerTransportStart, 0);
    instrument->listeners.insert(0, 0, kListenerTransportStop, 0);
    // With a timer due every 100 frames, an ordinary block of 512 always raises something, so an
    // empty collector under the lock shows that the whole pass was skipped.
    instrument->listeners.insert(0, 0, kListenerTimer, 100);
    // Drops the timer events and empties the collector, so each call answers only for the blocks
    // since the previous one.
    auto startsAndStops = [this] {
        std::vector<int32_t> signals;
        for (const BListenerEvent& e : listeners.taken())
            if (e.signal != kListenerTimer)
                signals.push_back(e.signal);
        listeners.clear();
        return signals;
    };

    instrument->lockEngine(false);
    clock.playing = true;
    processBlock(512);
    instrument->unlockEngine();
    EXPECT_EQ(listeners.count, 0) << "a locked engine raises nothing";
    // Because the copy still says stopped, the next unlocked pass sees a difference from the clock
    // and raises the start then.
    EXPECT_EQ(instrument->transportPlaying, 0) << "nor follows the clock";
    processBlock(512);
    EXPECT_EQ(startsAndStops(), std::vector<int32_t>{kListenerTransportStart}) << "the start, late but once";
    processBlock(512);
    EXPECT_TRUE(startsAndStops().empty());

    // A script's init run on this thread while the transport stops.
    clock.playing = false;
    // The copy says playing while the clock has stopped, so without this request the next unlocked
    // pass would raise a stop. The call only sets a flag; the pass itself writes the copy and
    // clears the flag.
    instrument->scriptEventServices()->recordListenerTransportState();
    EXPECT_EQ(instrument->transportPlaying, 1) << "the request writes nothing of the audio thread's";
    instrument->lockEngine(false);
    processBlock(512);
    instrument->unlockEngine();
    EXPECT_TRUE(instrument->transportStateAdoptRequest.load()) << "kept while the engine is locked";
    processBlock(512);
    EXPECT_TRUE(startsAndStops().empty()) << "the adopted state raises no stop";
    EXPECT_EQ(instrument->transportPlaying, 0);
    EXPECT_FALSE(instrument->transportStateAdoptRequest.load());
    clock.playing = true;
    processBlock(512);
    EXPECT_EQ(startsAndStops(), std::vector<int32_t>{kListenerTransportStart}) << "changes after it are raised";
}

TEST_F(ListenerPass, ALostEventKeepsTheGrid)
{
    instrument->listeners.insert(0, 0, kListenerTimer, 300);
    // A full collector refuses the event due at 300. The timer must move on all the same: the next
    // block covers frames 512 to 1023 and holds just 600 and 900, at offsets 88 and 388, with no
    // late delivery of the lost one.
    listeners.full = true;
    processBlock(512); // due at 300: lost
    listeners.full = false;
    processBlock(512); // due at 600 and 900
    ASSERT_EQ(listeners.count, 2);
    EXPECT_EQ(listeners.events[0].position, (600 - 512) * 1024);
    EXPECT_EQ(listeners.events[1].position, (900 - 512) * 1024);
}

TEST(ListenerTable, InsertsInOrderKeepsExistingAndRemovesBySlot)
{
    BListenerTable table;
    EXPECT_TRUE(table.insert(5, 1, kListenerTimer, 100));
    EXPECT_TRUE(table.insert(2, 0, kListenerBeatTimer, 4));
    // The same address, slot and signal again: the call answers true, but adds no entry and leaves
    // the parameter at 100.
    EXPECT_TRUE(table.insert(5, 1, kListenerTimer, 999));
    EXPECT_TRUE(table.insert(5, 1, kListenerTransportStart, 0));
    // (2, 0, 4) is not at most (5, 1, 3) in every field: it goes last;
    // (5, 1, 1) goes before (5, 1, 3).
    ASSERT_EQ(table.count(), 3);
    EXPECT_EQ(table[0].signal, kListenerTransportStart);
    EXPECT_EQ(table[1].signal, kListenerTimer);
    EXPECT_EQ(table[2].address, 2);
    EXPECT_EQ(table.find(5, 1, kListenerTimer)->parameter, 100) << "an existing listener keeps its parameter";
    // Removal goes by address and slot, so both signals registered for (5, 1) go in one call.
    table.remove(5, 1);
    ASSERT_EQ(table.count(), 1);
    EXPECT_EQ(table[0].address, 2);
    // Each address is new, so each insert adds one entry and the loop ends with the table exactly
    // full.
    for (int32_t i = 0; table.count() < BListenerTable::kCapacity; ++i)
        ASSERT_TRUE(table.insert(100 + i, 0, kListenerTimer, 1));
    EXPECT_FALSE(table.insert(9000, 0, kListenerTimer, 1)) << "a full table refuses";
}

} // namespace

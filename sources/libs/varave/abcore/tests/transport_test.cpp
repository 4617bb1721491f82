/*
 * Checks the beat and tick arithmetic, the change bits and block timing of the musical clock, and
 * the order in which one clock takes over another's state. The SyncedClock tests run without a
 * host and read the public fields after each update. Bits in `changes` add up until they are
 * cleared, so the tests set it back to 0 wherever they need to see what the next calls add. The
 * takeover test uses a subclass that logs requests instead of applying them.
 */
#include "varave/abcore/transport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using QV::AB::BeatTickTime;
using QV::AB::ClockInfo;
using QV::AB::SyncedClock;

TEST(BeatTickTime, TicksCarryAndBorrow)
{
    EXPECT_EQ(BeatTickTime(0, 240010), BeatTickTime(1, 10));
    EXPECT_EQ(BeatTickTime(0, 240010).ticks, 10u);
    // Equality compares only beats and ticks, so the real value needs a check of its own.
    EXPECT_EQ(BeatTickTime(0, 240010).beatsReal, 1.0 + 10.0 / 240000.0);
    // The remainder -10 becomes 239,990 and costs one beat, 3 to 2.
    EXPECT_EQ(BeatTickTime(3, -10), BeatTickTime(2, 239990));
    // An exact negative multiple leaves remainder 0, so no further beat is borrowed.
    EXPECT_EQ(BeatTickTime(0, -240000), BeatTickTime(-1, 0));
    EXPECT_EQ(BeatTickTime(0, -10).beatsReal, -1.0 + 239990.0 / 240000.0);
    // Beats give 1 and ticks give -10, which borrows down to beat 0.
    EXPECT_EQ(BeatTickTime(2, 10) - BeatTickTime(1, 20), BeatTickTime(0, 239990));
    EXPECT_EQ(BeatTickTime(1, 239995) + BeatTickTime(0, 10), BeatTickTime(2, 5));
    // Beats decide before ticks do: this position lies one tick before 0 despite its high tick
    // count.
    EXPECT_LT(BeatTickTime(-1, 239999), BeatTickTime(0, 0));
    EXPECT_EQ(BeatTickTime(1, 120000).beatsTo(BeatTickTime(2, 0)), 0.5);
}

TEST(SyncedClock, UpdatesStoreOnlyChangesAndNoteThem)
{
    SyncedClock clock(nullptr, 120.0f);
    EXPECT_EQ(clock.numerator, 4);
    EXPECT_EQ(clock.denominator, 4);
    EXPECT_FALSE(clock.playing);

    // NaN equals nothing, so the comparison with the stored tempo alone would let it through.
    clock.updateTempo(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(clock.tempo, 120.0f);
    clock.updateTempo(120.0f);
    EXPECT_EQ(clock.changes, 0u);
    clock.updateTempo(90.0f);
    EXPECT_EQ(clock.tempo, 90.0f);
    EXPECT_EQ(clock.changes, QV::AB::kClockTempoChanged);

    clock.changes = 0;
    clock.updateTimeSignature(4, 4);
    EXPECT_EQ(clock.changes, 0u);
    clock.updateTimeSignature(6, 8);
    EXPECT_EQ(clock.numerator, 6);
    EXPECT_EQ(clock.denominator, 8);
    EXPECT_EQ(clock.changes, QV::AB::kClockMetreChanged);

    clock.changes = 0;
    clock.updateLoopEnabled(false);
    EXPECT_EQ(clock.changes, 0u);
    clock.updateLoopEnabled(true);
    // Storing the bounds sets no bit; the loop bit expected below comes from switching the loop
    // on.
    clock.storeLoopStart(BeatTickTime(4, 0));
    clock.storeLoopEnd(BeatTickTime(8, 0));
    EXPECT_TRUE(clock.loopEnabled);
    EXPECT_EQ(clock.loopEnd, BeatTickTime(8, 0));
    EXPECT_EQ(clock.changes, QV::AB::kClockLoopChanged);
}

TEST(SyncedClock, EqualPositionKeepsItsRealValue)
{
    SyncedClock clock(nullptr, 120.0f);
    clock.updatePosition(BeatTickTime(3, 60000));
    EXPECT_EQ(clock.changes, QV::AB::kClockPositionChanged);
    EXPECT_EQ(clock.position.beatsReal, 3.25);

    clock.changes = 0;
    BeatTickTime same(3, 60000);
    // Makes the real value disagree on purpose. The positions still count as equal, so the update
    // returns early and 3 + 60,000 / 240,000 = 3.25 stays.
    same.beatsReal = 99.0;
    clock.updatePosition(same);
    EXPECT_EQ(clock.position.beatsReal, 3.25);
    EXPECT_EQ(clock.changes, 0u);
}

TEST(SyncedClock, StoppingTwiceRewinds)
{
    SyncedClock clock(nullptr, 120.0f);
    clock.markPlaying();
    EXPECT_TRUE(clock.playing);
    clock.updatePosition(BeatTickTime(5, 10));
    // Drops the bits of starting and moving, so that the first stop shows only its own.
    clock.changes = 0;

    clock.markStopped(false);
    EXPECT_FALSE(clock.playing);
    EXPECT_EQ(clock.position, BeatTickTime(5, 10));
    EXPECT_EQ(clock.changes, QV::AB::kClockPlayStateChanged);

    // The clock is already stopped, so even without a rewind request it goes to 0. `changes` was
    // not cleared in between, so it holds the bits of both stops.
    clock.markStopped(false);
    EXPECT_EQ(clock.position, BeatTickTime());
    EXPECT_EQ(clock.position.beatsReal, 0.0);
    EXPECT_EQ(clock.changes, QV::AB::kClockPlayStateChanged | QV::AB::kClockPositionChanged);

    // A playing clock asked to rewind stops at 0 at once.
    clock.markPlaying();
    clock.updatePosition(BeatTickTime(2, 0));
    clock.markStopped(true);
    EXPECT_FALSE(clock.playing);
    EXPECT_EQ(clock.position, BeatTickTime());
}

TEST(SyncedClock, ReadBlockTiming)
{
    SyncedClock clock(nullptr, 120.0f);
    // Written directly, since the block timing depends on the fields and not on `changes`.
    clock.position = BeatTickTime(1, 0);
    clock.blockEnd = BeatTickTime(2, 0);
    clock.blockFrames = 512;

    ClockInfo info;
    // A marker value: it survives only if the refused call leaves `info` untouched.
    info.frames = 7;
    EXPECT_FALSE(clock.readBlockTiming(info)) << "not playing";
    EXPECT_EQ(info.frames, 7u);

    clock.markPlaying();
    ASSERT_TRUE(clock.readBlockTiming(info));
    EXPECT_EQ(info.start, BeatTickTime(1, 0));
    EXPECT_EQ(info.end, BeatTickTime(2, 0));
    EXPECT_EQ(info.frames, 512u);
    EXPECT_EQ(info.framesPerBeat, 512.0);

    // Half a beat across a beat line: 239,000 ticks to 119,000 ticks later.
    clock.position = BeatTickTime(3, 239000);
    // The distance is 1 + (119,000 - 239,000) / 240,000 = 0.5 beats, and 512 / 0.5 = 1024.
    clock.blockEnd = BeatTickTime(4, 119000);
    ASSERT_TRUE(clock.readBlockTiming(info));
    EXPECT_DOUBLE_EQ(info.framesPerBeat, 1024.0);

    // A block that does not advance, or runs backwards, has no tempo.
    for (const BeatTickTime& end : { BeatTickTime(3, 239000), BeatTickTime(3, 0) }) {
        clock.blockEnd = end;
        // A marker that shows the call writes 0 itself and does not merely skip the field.
        info.framesPerBeat = -1.0;
        ASSERT_TRUE(clock.readBlockTiming(info));
        EXPECT_EQ(info.framesPerBeat, 0.0);
    }
    clock.blockEnd = BeatTickTime(9, 0);
    // The distance is positive here, about 5.004 beats, so the 0 comes from the missing frames.
    clock.blockFrames = 0;
    ASSERT_TRUE(clock.readBlockTiming(info));
    EXPECT_EQ(info.framesPerBeat, 0.0);
}

// Records every request, so that copyFrom's use of them shows.
class RecordingClock : public QV::AB::MasterClock {
public:
    RecordingClock()
        : MasterClock(nullptr, 120.0f)
    {
    }

    void rateChanged() override { }
    // Logs the request and leaves the `tempo` field alone; the other requests work the same way.
    // The cast drops any fraction, which keeps the text simple to compare.
    void setTempo(float bpm) override { log.push_back("tempo " + std::to_string(int(bpm))); }
    void setTimeSignature(int n, int d) override
    {
        log.push_back("metre " + std::to_string(n) + "/" + std::to_string(d));
    }
    // Answers from the plain field, so a test can set up a source clock by assigning its members.
    float getTempo() const override { return tempo; }
    int getNumerator() const override { return numerator; }
    int getDenominator() const override { return denominator; }
    void play() override { log.push_back("play"); }
    void stop(bool rewind) override { log.push_back(rewind ? "stop rewind" : "stop"); }
    // Only whole beats reach the log; ticks are left out.
    void setPosition(const BeatTickTime& p) override { log.push_back("position " + std::to_string(p.beats)); }
    void setLoopEnabled(bool on) override { log.push_back(on ? "loop on" : "loop off"); }
    void setLoopStart(const BeatTickTime& p) override
    {
        log.push_back("loop start " + std::to_string(p.beats));
    }
    void setLoopEnd(const BeatTickTime& p) override { log.push_back("loop end " + std::to_string(p.beats)); }
    void setSyncMode(int m) override { log.push_back("mode " + std::to_string(m)); }
    void processBlock(
        QV::AB::EventList&, QV::AB::EventList&, QV::AB::EventList&, int32_t, uint32_t, uint64_t) override
    {
    }
    uint32_t getLatencyMs() const override { return latency; }
    void setLatencyMs(uint32_t ms) override { log.push_back("latency " + std::to_string(ms)); }
    double getLatencyFrames() const override { return 0.0; }
    double getTicksPerFrame() const override { return 0.0; }

    uint32_t latency = 0;
    std::vector<std::string> log;
};

TEST(MasterClock, CopyFromTakesOverThroughTheRequests)
{
    RecordingClock other;
    // These values differ from the defaults, so a log entry built from the receiving clock's own
    // state would stand out.
    other.tempo = 96.0f;
    other.numerator = 3;
    other.denominator = 8;
    other.position = BeatTickTime(12, 5);
    other.loopStart = BeatTickTime(4, 0);
    other.loopEnd = BeatTickTime(16, 0);
    other.loopEnabled = true;
    other.mode = 2;
    other.latency = 20;
    other.playing = true;

    RecordingClock clock;
    clock.copyFrom(other);
    // The vector comparison fixes the order as well as the content: bounds come before the loop
    // switch, and the play state comes last. Beat 12 with 5 ticks reads "position 12".
    const std::vector<std::string> expected = { "tempo 96", "metre 3/8", "position 12", "loop start 4",
        "loop end 16", "loop on", "mode 2", "latency 20", "play" };
    EXPECT_EQ(clock.log, expected);

    other.playing = false;
    // Without this the entries of the first takeover would stay in front of the new ones.
    clock.log.clear();
    clock.copyFrom(other);
    // "stop" and not "stop rewind" shows that no rewind was requested.
    EXPECT_EQ(clock.log.back(), "stop");
}

} // namespace

/*
 * Checks how the host clock's state reaches the readings that scripts see. The first test sets up
 * a host's clock, copies it through the transport object and checks that the copy allocates
 * nothing. The second calls the conversion function directly with values the scripts could not
 * use.
 */
#include "host/host_script_transport.h"

#include "host/interface_qsa.h"

#include "testsupport/allocation_counter.h"

#include "idle_clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using QV::AB::BeatTickTime;
using QV::AB::HostClocks;
using QV::AB::InterfaceBase;
using QV::AB::InterfaceQSA;

std::unique_ptr<InterfaceQSA> quietHost()
{
    // No inputs and two outputs. Just the MIDI clock is filled in, and its blocks do nothing, so
    // the values a test sets are still there when it reads them.
    return std::make_unique<InterfaceQSA>(0, 2, [](InterfaceBase& h, float bpm) {
        HostClocks clocks;
        clocks.midi = std::make_shared<zt::IdleClock>(&h, bpm);
        return clocks;
    });
}

TEST(HostScriptTransport, TheScriptsReadTheHostClocksTempoSignaturePlayStateAndPositions)
{
    auto host = quietHost();
    QV::AB::MasterClock* clock = host->midiClock();
    ASSERT_NE(clock, nullptr);
    clock->setTempo(90.0f);
    clock->setTimeSignature(3, 8);
    clock->play();
    // A beat has 240,000 ticks here: 60,000 of them read back as 0.25, giving 8.25, and the loop
    // end's 120,000 as 0.5, giving 12.5.
    clock->setPosition(BeatTickTime(8, 60000));
    clock->setLoopEnabled(true);
    clock->setLoopStart(BeatTickTime(4, 0));
    clock->setLoopEnd(BeatTickTime(12, 120000));

    QV::AB::HostScriptTransport transport(*host);
    ScriptHostReadings readings;
    int64_t allocations = 0;
    {
        // The count is copied out before this scope ends, so the checks below, which may allocate
        // themselves, stay out of it.
        zt::CountAllocations counter;
        transport.writeTransport(readings);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_FLOAT_EQ(readings.tempo, 90.0f);
    EXPECT_EQ(readings.numerator, 3);
    EXPECT_EQ(readings.denominator, 8);
    EXPECT_EQ(readings.running, 1);
    EXPECT_EQ(readings.looping, 1);
    EXPECT_DOUBLE_EQ(readings.songPosition, 8.25);
    EXPECT_DOUBLE_EQ(readings.blockSongPosition, 8.25);
    EXPECT_DOUBLE_EQ(readings.loopStart, 4.0);
    EXPECT_DOUBLE_EQ(readings.loopEnd, 12.5);

    // Stopped, the loop off: the flags follow; the rest stays the clock's.
    clock->stop(false);
    clock->setLoopEnabled(false);
    transport.writeTransport(readings);
    EXPECT_EQ(readings.running, 0);
    EXPECT_EQ(readings.looping, 0);
    EXPECT_FLOAT_EQ(readings.tempo, 90.0f);
}

TEST(HostScriptTransport, ATempoOrSignatureTheScriptsCannotUseLeavesTheLastGoodOne)
{
    ScriptHostReadings readings;
    QV::AB::TransportInfo info;
    info.flags = QV::AB::TransportInfo::kValidFlags;
    const struct {
        float tempo;
        int32_t numerator;
        int32_t denominator;
    } cases[] = {{0.0f, 0, 0}, {-5.0f, -1, -4}, {std::numeric_limits<float>::quiet_NaN(), 0, 4}};
    for (const auto& c : cases) {
        // Good values are put back in every round, so one that survives was kept in this round and
        // not left over from the last.
        readings.tempo = 133.0f;
        readings.numerator = 7;
        readings.denominator = 8;
        info.tempo = c.tempo;
        info.numerator = c.numerator;
        info.denominator = c.denominator;
        QV::AB::writeScriptTransport(info, readings);
        EXPECT_FLOAT_EQ(readings.tempo, 133.0f) << c.tempo;
        EXPECT_EQ(readings.numerator, 7);
        // Numerator and denominator are judged apart: the third case, 0 over 4, keeps the
        // numerator 7 but takes the 4.
        EXPECT_EQ(readings.denominator, c.denominator >= 1 ? c.denominator : 8);
    }
}

} // namespace

/*
 * Checks the statistics of the engines in a process from two sides, as text and as collected data.
 * The first test formats records filled by hand and compares the whole text, so each space and
 * line break counts. The second has the records collected from a live engine with a reset asked
 * for, and looks at both the records and the engine, because values must be copied out before the
 * peaks are cleared.
 */
#include "engine/services/instance_overview.h"

#include "engine/script/tests/fake_script_controls.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(InstanceOverview, LinesPerEngineThenTheTotalHeading)
{
    BEngineStatistics a;
    a.cpuLoad = 12.5f;
    a.peakCpuLoad = 40.25f;
    a.voices = 17;
    a.voicesKilledCpu = 2;
    a.voicesKilledDisk = 1;
    a.processBufferFrames = 512;
    a.noteEvents = 30;
    a.controllerEvents = 4;
    // A record left at its defaults still gets its full block of lines, numbered by its place in
    // the list and not by its contents.
    const BEngineStatistics b;
    EXPECT_EQ(formatInstanceOverview({a, b}),
              "#01: CPU: 12.50 % (40.25 %)\n"
              "#01: Voices: 17\n"
              "#01: Voices killed (CPU / DFD overload): 2 / 1\n"
              "#01: Process Buffer: 512 Samples\n"
              "#01: Events (Note / Ctrl): 30 / 4\n\n"
              "#02: CPU: 0.00 % (0.00 %)\n"
              "#02: Voices: 0\n"
              "#02: Voices killed (CPU / DFD overload): 0 / 0\n"
              "#02: Process Buffer: 0 Samples\n"
              "#02: Events (Note / Ctrl): 0 / 0\n\n"
              "\nTotal:\n\n");
    EXPECT_EQ(formatInstanceOverview({}), "\nTotal:\n\n");
}

using InstanceStatisticsTest = ScriptControlEngineTest;

TEST_F(InstanceStatisticsTest, CollectsEveryEngineAndResetsPeaks)
{
    engine->activeVoiceCount = 3;
    engine->statistics.peakCpuLoad = 55.0f;
    engine->statistics.voicesKilledDisk = 2;
    // Deliberately too long: the collection must cut the list to the number of engines, or stale
    // records would be reported.
    std::vector<BEngineStatistics> records(5);
    BEngine::collectInstanceStatistics(records, true);
    ASSERT_EQ(records.size(), 1u) << "one engine in this process";
    EXPECT_EQ(records[0].voices, 3) << "the voices sounding in the engine";
    EXPECT_FLOAT_EQ(records[0].peakCpuLoad, 55.0f) << "read before the reset";
    // The reset clears the peak load and the killed voices, while the number of sounding voices is
    // current state and has to stay.
    EXPECT_FLOAT_EQ(engine->statistics.peakCpuLoad, 0.0f);
    EXPECT_EQ(engine->statistics.voicesKilledDisk, 0);
    EXPECT_EQ(engine->activeVoiceCount, 3) << "not a peak";
}

} // namespace

// The shared-mode device's pacing: periods the endpoint takes early wait
// for their time, periods the device paces itself never wait; and on ALSA's
// null PCM, which takes every period at once, two seconds of periods take
// two seconds.

#include "host/period_pacer.h"
#include "host/wasapi_driver.h"

#include "platform/audio/alsa_backend.h"
#include "platform/audio/tests/alsa_test_config.h"
#include "stream_engine.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using QV::QSA::PeriodPacer;

constexpr int64_t kPacerMs = 1'000'000;

// 480 frames at 48 kHz: 10 ms periods, an endpoint buffer of three.
constexpr uint32_t kPacerRate = 48000;
constexpr uint32_t kPacerPeriod = 480;
constexpr uint32_t kPacerBuffer = 3 * kPacerPeriod;

TEST(PeriodPacer, EarlyPeriodsWaitForTheirTimeAndDevicePacedOnesNever)
{
    struct Step {
        int64_t nowMs;
        uint32_t frames;
        bool pacedByDevice;
        int64_t dueMs; // -1: no wait
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        // The null PCM takes everything at once: the endpoint's buffer goes
        // out at once, every later period at its own time.
        {"never blocks",
         {{0, kPacerPeriod, false, -1},
          {0, kPacerPeriod, false, -1},
          {0, kPacerPeriod, false, -1},
          {0, kPacerPeriod, false, 10},
          {10, 2 * kPacerPeriod, false, 30},
          {31, kPacerPeriod, false, 40}}},
        // A card that holds frames paces the stream itself: however soon its
        // periods come, none waits, and the count starts afresh each time.
        {"card",
         {{0, kPacerPeriod, false, -1},
          {1, kPacerPeriod, true, -1},
          {1, kPacerPeriod, true, -1},
          {2, kPacerPeriod, true, -1},
          {2, kPacerPeriod, false, -1},
          {2, kPacerPeriod, false, -1},
          {2, kPacerPeriod, false, -1},
          {2, kPacerPeriod, false, 12}}},
        // A card that ran dry while the service was slow: its periods are
        // late, not early, and nothing waits.
        {"late",
         {{0, kPacerPeriod, true, -1}, {15, kPacerPeriod, false, -1}, {40, kPacerPeriod, false, -1}, {70, kPacerPeriod, false, -1}}},
        // Held up for longer than a buffer: the backlog is dropped, not
        // rendered in a burst; pacing starts again from then.
        {"held up",
         {{0, kPacerBuffer, false, -1},
          {0, kPacerPeriod, false, 10},
          {500, kPacerPeriod, false, -1},
          {500, kPacerBuffer, false, -1},
          {500, kPacerPeriod, false, 510}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeriodPacer pacer;
        pacer.start(0, kPacerRate, kPacerBuffer);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(pacer.afterPeriod(s.nowMs * kPacerMs, s.frames, s.pacedByDevice), s.dueMs < 0 ? 0 : s.dueMs * kPacerMs)
                << "step " << i;
        }
    }
    // A stream without a rate is never held.
    PeriodPacer unknown;
    unknown.start(0, 0, kPacerBuffer);
    EXPECT_EQ(unknown.afterPeriod(0, 10 * kPacerBuffer, false), 0);
}

TEST(PeriodPacer, TheNullPcmRendersTwoSecondsOfPeriodsInTwoSeconds)
{
    zt::TempDir folder;
    zt::AlsaTestConfig config(folder.path(), folder / "float.raw", folder / "int.raw");
    zt::StreamEngine engine;
    platform::audio::AlsaOptions options;
    options.scanCards = false;
    options.pcms = {{"zt_null", false}};
    QV::QSA::WASAPIDriver driver(&engine, [options] { return std::make_unique<platform::audio::AlsaEnumerator>(options); });
    ASSERT_TRUE(driver.init());
    ASSERT_EQ(driver.getDeviceCount(), 1u);
    QV::QSA::AudioDevice* device = driver.getDevice(0);
    ASSERT_TRUE(device->open());
    int frames = 0;
    ASSERT_TRUE(device->getBufferSize(frames));
    unsigned rate = 0;
    ASSERT_TRUE(device->getSampleRate(rate));
    ASSERT_GT(frames, 0);
    const uint64_t periods = 2 * uint64_t(rate) / uint64_t(frames);
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(engine.waitForPeriods(periods));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    device->stop();
    device->close();
    driver.exit();
    // Unpaced, the null PCM takes the two seconds in a few milliseconds.
    EXPECT_GT(seconds, 1.8);
    EXPECT_LT(seconds, 2.2);
}

} // namespace

/*
 * Drives the null backend with a hand-stepped clock, so that each period happens exactly when a
 * test asks for it. The stream tests initialize a client, attach an event, start, then step the
 * clock and wait for the signal before reading any state, because the period is handled on the
 * client's clock thread. Two further tests cover the event pair that stream threads wait on and
 * the conversion between periods and frame counts.
 */
#include "platform/audio/null_backend.h"

#include "platform/audio/step_clock.h"
#include "platform/audio/stream_event.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace platform::audio;

namespace {

// Waits for the event's next signal with a safety limit, so that a broken
// clock thread fails the test instead of hanging it; answers the signals taken.
uint64_t awaitSignal(StreamEvent& event)
{
    // The limit is 20 seconds. A timeout or a failed poll gives 0, and two signals would give 2,
    // so comparing the answer with 1 catches both a missing and a doubled signal.
    pollfd fd { event.descriptor(), POLLIN, 0 };
    if (::poll(&fd, 1, 20'000) != 1)
        return 0;
    return event.consume();
}

// One activated client on a null backend with a single endpoint. The options take the clock by
// pointer, so the tests declare the clock before the stream and it outlives the client's thread.
// at(0) throws when nothing was enumerated, which fails the test instead of reading past an empty
// vector.
struct NullStream {
    explicit NullStream(bool capture, StepClock& clock)
    {
        NullOptions options;
        options.endpoints = { { "Null Audio", capture ? "Null Input" : "Null Output", capture } };
        options.clock = &clock;
        NullEnumerator enumerator(options);
        std::vector<std::shared_ptr<Endpoint>> endpoints;
        enumerator.enumerate(endpoints);
        endpoint = endpoints.at(0);
        client = endpoint->activate();
    }
    std::shared_ptr<Endpoint> endpoint;
    std::unique_ptr<AudioClient> client;
};

} // namespace

// The buffer holds two periods of 480 frames. Filled with 960, it shows 480 queued after the first
// step and 0 after the second; the third step finds it empty and must still signal. Three steps of
// 10 ms put the clock at 30000 microseconds.
TEST(NullBackendTest, EachClockPeriodSignalsOnceAndPlaysOnePeriod)
{
    StepClock clock;
    NullStream stream(false, clock);
    EXPECT_EQ(stream.endpoint->adapterName(), "Null Audio");
    EXPECT_FALSE(stream.endpoint->isCapture());
    WaveFormat mix;
    ASSERT_TRUE(stream.client->getMixFormat(mix));
    EXPECT_EQ(mix, floatFormat(48000, 2));
    int64_t period = 0;
    ASSERT_TRUE(stream.client->getDevicePeriod(period));
    EXPECT_EQ(framesForPeriod(48000, period), 480u);
    EXPECT_FALSE(stream.client->initialize(pcm16Format(48000, 2))) << "only the mix format";
    ASSERT_TRUE(stream.client->initialize(mix));
    EXPECT_FALSE(stream.client->initialize(mix)) << "once";
    uint32_t total = 0;
    ASSERT_TRUE(stream.client->getBufferSize(total));
    EXPECT_EQ(total, 960u);
    RenderService* render = stream.client->getRenderService();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(stream.client->getCaptureService(), nullptr);

    StreamEvent event;
    ASSERT_TRUE(event.create());
    ASSERT_TRUE(stream.client->setEventHandle(&event));
    ASSERT_TRUE(stream.client->start());
    uint8_t* data = nullptr;
    ASSERT_TRUE(render->getBuffer(960, data));
    ASSERT_TRUE(render->releaseBuffer(960));
    EXPECT_FALSE(render->getBuffer(1, data)) << "no room left";
    uint32_t queued = 0;
    for (const uint32_t expected : { 480u, 0u, 0u }) {
        clock.step();
        ASSERT_EQ(awaitSignal(event), 1u) << "one signal per period";
        ASSERT_TRUE(stream.client->getCurrentPadding(queued));
        EXPECT_EQ(queued, expected);
    }
    EXPECT_EQ(clock.nowMicros(), 30'000);
    ASSERT_TRUE(stream.client->stop());
    // With the thread gone nobody takes this step, so it stays pending.
    clock.step();
    EXPECT_EQ(clock.pendingSteps(), 1) << "the clock thread ended with stop";
    // The event is destroyed before the stream, which was declared earlier, so the client must
    // drop its pointer here.
    stream.client->setEventHandle(nullptr);
}

TEST(NullBackendTest, CaptureReceivesOnePeriodOfSilencePerClockPeriod)
{
    StepClock clock;
    NullStream stream(true, clock);
    WaveFormat mix;
    ASSERT_TRUE(stream.client->getMixFormat(mix));
    ASSERT_TRUE(stream.client->initialize(mix));
    CaptureService* capture = stream.client->getCaptureService();
    ASSERT_NE(capture, nullptr);
    StreamEvent event;
    ASSERT_TRUE(event.create());
    ASSERT_TRUE(stream.client->setEventHandle(&event));
    ASSERT_TRUE(stream.client->start());
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint32_t packet = 1;
    ASSERT_TRUE(capture->getNextPacketSize(packet));
    EXPECT_EQ(packet, 0u);
    clock.step();
    ASSERT_EQ(awaitSignal(event), 1u);
    ASSERT_TRUE(capture->getNextPacketSize(packet));
    EXPECT_EQ(packet, 480u);
    uint8_t* data = nullptr;
    uint32_t frames = 0;
    ASSERT_TRUE(capture->getBuffer(data, frames));
    ASSERT_EQ(frames, 480u);
    // 480 frames of two 4-byte float samples are 3840 bytes.
    EXPECT_TRUE(std::all_of(data, data + 480 * 8, [](uint8_t b) { return b == 0; }));
    ASSERT_TRUE(capture->releaseBuffer(frames));
    ASSERT_TRUE(capture->getNextPacketSize(packet));
    EXPECT_EQ(packet, 0u);
    // Deleting a running client stops its clock thread.
    stream.client.reset();
    clock.step();
    EXPECT_EQ(clock.pendingSteps(), 1);
}

// waitForEvents answers 0 for its first event, 1 for its second and -1 on failure. With both set
// the first is reported and only that one is reset, so a stop is seen ahead of a waiting period
// without losing the period.
TEST(StreamEventTest, OneWaitServesTwoEventsAndTheFirstWins)
{
    StreamEvent stop;
    StreamEvent period;
    EXPECT_EQ(waitForEvents(stop, period), -1) << "events that do not exist";
    ASSERT_TRUE(stop.create());
    ASSERT_TRUE(period.create());
    ASSERT_TRUE(period.set());
    ASSERT_TRUE(period.set());
    EXPECT_EQ(waitForEvents(stop, period), 1);
    EXPECT_EQ(period.consume(), 0u) << "auto-reset: the wait took both sets";
    ASSERT_TRUE(period.set());
    ASSERT_TRUE(stop.set());
    EXPECT_EQ(waitForEvents(stop, period), 0);
    EXPECT_EQ(waitForEvents(stop, period), 1) << "the second stays signalled";
}

TEST(PeriodTest, PeriodsAndFramesConvertBothWays)
{
    EXPECT_EQ(framesForPeriod(48000, 100'000), 480u);
    EXPECT_EQ(framesForPeriod(48000, 101'670), 488u);
    EXPECT_EQ(framesForPeriod(48000, 99'994), 479u) << "rounded to whole microseconds, then down";
    EXPECT_EQ(framesForPeriod(48000, 99'995), 480u);
    EXPECT_EQ(framesForPeriod(48000, -1), 0u);
    EXPECT_EQ(framesForPeriod(192000, 10'000'000'000), 192'000'000u) << "no 32-bit overflow";
    for (const uint32_t rate : { 8000u, 22050u, 44100u, 48000u, 96000u, 192000u })
        for (const uint32_t frames : { 1u, 64u, 441u, 480u, 512u, 1000u, 4096u })
            EXPECT_EQ(framesForPeriod(rate, periodForFrames(rate, frames)), frames) << rate << " " << frames;
    EXPECT_EQ(periodForFrames(0, 480), 0);
}

/*
 * Drives one shared-mode device, most often over a scripted fake endpoint, and checks what reaches
 * the engine and what reaches the endpoint. The fixture builds the device, run() opens it,
 * activates its channels and starts it, and the tests then either call serviceStream on their own
 * thread or signal the endpoint so that the device's thread does the work. Room in the endpoint is
 * set through its padding, so a test decides how many periods one service renders. The engine
 * counts periods across a whole test, which is why loops compare against a count taken beforehand.
 * The last test swaps the fake for the null endpoint on a stepped clock.
 */
#include "host/wasapi_device.h"

#include "allocation_counter.h"
#include "host/wasapi_driver.h"
#include "platform/audio/fake_backend.h"
#include "platform/audio/null_backend.h"
#include "platform/audio/step_clock.h"
#include "stream_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using platform::audio::FakeEndpoint;
using platform::audio::FakeEndpointSettings;
using platform::audio::WaveFormat;
using QV::QSA::WASAPIDevice;
using QV::QSA::WASAPIDriver;

namespace {

// A stand-alone device over one fake endpoint, with an engine whose
// output pattern the test chooses. The device is stopped and closed at the
// end, as the host would.
class WasapiDeviceTest : public ::testing::Test {
protected:
    // Can be called several times in a test, once TearDown has finished with the previous device.
    // The name is built as "description (adapter)", for example "Speakers (Fake Card)", which the
    // log and thread-name tests rely on.
    void make(FakeEndpointSettings settings)
    {
        fake = std::make_shared<FakeEndpoint>(settings);
        device = std::make_unique<WASAPIDevice>(
            &driver, fake, settings.description + " (" + settings.adapterName + ")", settings.capture);
    }

    // Opens, activates every channel and starts.
    void run()
    {
        // A second open() returns false, so a test that has already opened the device must not
        // open it again here.
        if (!device->isOpen()) {
            ASSERT_TRUE(device->open());
        }
        int count = 0;
        // A fake endpoint has one direction, so its capture flag picks which channel count and
        // which activation call apply.
        const bool outputs = !fake->settings.capture;
        ASSERT_TRUE(outputs ? device->getNumOutputChannels(count) : device->getNumInputChannels(count));
        for (int c = 0; c < count; ++c)
            ASSERT_TRUE(outputs ? device->setOutputChannelActive(unsigned(c), true)
                                : device->setInputChannelActive(unsigned(c), true));
        ASSERT_TRUE(device->start());
    }

    // Also called by hand at the end of loop passes, so that each pass checks its own client
    // count. The framework then calls it once more, when device is already null; fake stays null
    // in tests that don't call make().
    void TearDown() override
    {
        if (device) {
            device->stop();
            device->close();
            // The device goes before the count is read, so a client still held after this point
            // shows up as a failure.
            device.reset();
        }
        if (fake) {
            EXPECT_EQ(fake->liveClients.load(), 0) << "close lets go of the client";
        }
    }

    // Reads the endpoint's released bytes as samples of type T. The copy avoids reading a byte
    // buffer through another type, and the division drops a trailing partial sample.
    template <class T> std::vector<T> releasedSamples() const
    {
        std::vector<T> samples(fake->released.size() / sizeof(T));
        std::memcpy(samples.data(), fake->released.data(), samples.size() * sizeof(T));
        return samples;
    }

    // Declaration order matters: the driver takes the engine's address and the device the
    // driver's, and members are destroyed in reverse, so the device goes first.
    zt::StreamEngine engine;
    // Has no endpoint factory and is never initialised; it only serves as the owner a device must
    // be given.
    WASAPIDriver driver { &engine, {} };
    std::shared_ptr<FakeEndpoint> fake;
    std::unique_ptr<WASAPIDevice> device;
};

// Leaves the period at its default, which gives 480 frames at 48000 Hz; the fixed frame counts in
// the tests below depend on that.
FakeEndpointSettings renderSettings(WaveFormat mix = platform::audio::floatFormat(48000, 2))
{
    FakeEndpointSettings s;
    s.adapterName = "Fake Card";
    s.description = "Speakers";
    s.mixFormat = mix;
    return s;
}

// Keeps the adapter name of the render settings, which lets the driver put a microphone and
// speakers into one group.
FakeEndpointSettings captureSettings(WaveFormat mix = platform::audio::floatFormat(48000, 2))
{
    FakeEndpointSettings s = renderSettings(mix);
    s.description = "Microphone";
    s.capture = true;
    return s;
}

} // namespace

TEST_F(WasapiDeviceTest, ThePeriodDecidesTheBufferSizeAndTheMixFormatTheRate)
{
    struct Case {
        uint32_t rate;
        int64_t period;
        int frames;
    };
    // Periods are in units of 100 ns: 48000 × 100000 / 10000000 = 480 frames. The fractional cases
    // pin down the rounding, which is neither plain truncation nor rounding to nearest: 192000 ×
    // 26666 gives 511.99 and must become 512, while 48000 × 99994 gives 479.97 and must become
    // 479.
    const Case cases[] = { { 48000, 100'000, 480 }, { 48000, 101'670, 488 }, { 44100, 100'000, 441 },
        { 48000, 30'000, 144 }, { 192000, 26'666, 512 }, { 48000, 99'994, 479 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, period " + std::to_string(c.period));
        FakeEndpointSettings s = renderSettings(platform::audio::floatFormat(c.rate, 2));
        s.defaultPeriod = c.period;
        make(s);
        int frames = 0;
        EXPECT_FALSE(device->getBufferSize(frames)) << "closed";
        ASSERT_TRUE(device->open());
        EXPECT_FALSE(device->open()) << "already open";
        EXPECT_TRUE(device->getBufferSize(frames));
        EXPECT_EQ(frames, c.frames);
        unsigned rate = 0;
        EXPECT_TRUE(device->getSampleRate(rate));
        EXPECT_EQ(rate, c.rate);
        std::vector<unsigned> rates;
        EXPECT_TRUE(device->getSampleRates(rates));
        EXPECT_EQ(rates, std::vector<unsigned> { c.rate });
        // Starts at a value other than the expected 0, so the check proves that a render device
        // writes its input latency too.
        unsigned in = 1;
        unsigned out = 0;
        EXPECT_TRUE(device->getLatencies(in, out));
        EXPECT_EQ(in, 0u);
        EXPECT_EQ(out, unsigned(c.frames));
        TearDown();
    }
}

TEST_F(WasapiDeviceTest, TheBufferSizeCannotBeChosenAndOnlyTheMixRateIsTaken)
{
    // The same setters are tried closed, open and running, because their answers depend on the
    // state as well as on the value.
    make(renderSettings());
    int frames = 256;
    EXPECT_FALSE(device->setBufferSize(frames)) << "closed";
    EXPECT_FALSE(device->setSampleRate(48000)) << "closed";
    ASSERT_TRUE(device->open());
    frames = 256;
    // Succeeds although 256 is not taken: callers must read the size back from the argument
    // instead of trusting the one they passed.
    EXPECT_TRUE(device->setBufferSize(frames));
    EXPECT_EQ(frames, 480) << "the period's size is written back";
    EXPECT_FALSE(device->canSetBufferSize());
    int minimum = -1;
    int maximum = -1;
    EXPECT_FALSE(device->getBufferSizeLimits(minimum, maximum));
    EXPECT_EQ(minimum, -1) << "untouched";
    EXPECT_FALSE(device->setSampleRate(44100));
    EXPECT_TRUE(device->setSampleRate(48000));
    int outputs = 0;
    int inputs = -1;
    EXPECT_TRUE(device->getNumOutputChannels(outputs));
    EXPECT_TRUE(device->getNumInputChannels(inputs));
    EXPECT_EQ(outputs, 2);
    EXPECT_EQ(inputs, 0);

    // The device is already open, so this only activates the channels and starts it.
    run();
    frames = 256;
    EXPECT_FALSE(device->setBufferSize(frames)) << "running";
    EXPECT_FALSE(device->setSampleRate(48000)) << "running";
    device->stop();
    device->close();
    EXPECT_FALSE(device->getNumOutputChannels(outputs));
    // The variable held 2 from the earlier query, so 0 shows that the failing call on a closed
    // device still writes its result.
    EXPECT_EQ(outputs, 0);
}

TEST_F(WasapiDeviceTest, OpenMovesTheRateToTheMixFormatsAndTheNextStartReportsIt)
{
    make(renderSettings(platform::audio::floatFormat(44100, 2)));
    ASSERT_TRUE(device->open());
    unsigned rate = 0;
    EXPECT_TRUE(device->getSampleRate(rate));
    EXPECT_EQ(rate, 44100u);
    EXPECT_TRUE(engine.log.lines().empty()) << "open itself reports nothing";
    ASSERT_TRUE(device->start());
    EXPECT_EQ(engine.log.lines(), std::vector<std::string> { "rate Speakers (Fake Card) 44100" });
    device->stop();
    ASSERT_TRUE(device->start());
    EXPECT_EQ(engine.log.lines().size(), 1u) << "reported once";
    device->stop();
    // Two starts make two initialisations, so open() does not count as one.
    EXPECT_EQ(fake->initializations.load(), 2) << "each start initialises a fresh client";
}

TEST_F(WasapiDeviceTest, AGroupMemberReportsItsRateToTheGroup)
{
    // Both endpoints share an adapter name, so the driver offers them as a single device. They are
    // locals and the fixture's fake stays null, so TearDown has nothing to check here.
    auto speakers = std::make_shared<FakeEndpoint>(renderSettings(platform::audio::floatFormat(44100, 2)));
    auto mic = std::make_shared<FakeEndpoint>(captureSettings(platform::audio::floatFormat(44100, 2)));
    WASAPIDriver groupDriver(&engine, [speakers, mic] {
        return std::make_unique<platform::audio::FakeEnumerator>(
            std::vector<std::shared_ptr<FakeEndpoint>> { speakers, mic });
    });
    ASSERT_TRUE(groupDriver.init());
    ASSERT_EQ(groupDriver.getDeviceCount(), 1u);
    QV::QSA::AudioDevice* group = groupDriver.getDevice(0);
    // Emptied after init so that the exact comparison below sees only what open and start log.
    engine.log.clear();
    ASSERT_TRUE(group->open());
    ASSERT_TRUE(group->setOutputChannelActive(0, true));
    ASSERT_TRUE(group->start());
    // The line carries the group's name, not "Speakers (Fake Card)": the engine hears of the group
    // and not of its member.
    EXPECT_EQ(engine.log.lines(), std::vector<std::string> { "rate Fake Card 44100" })
        << "the member tells its group, which tells the engine";
    groupDriver.exit();
}

TEST_F(WasapiDeviceTest, RenderPeriodsQueueWhenThereIsRoomAndTheFirstEventRendersTwo)
{
    make(renderSettings());
    // Each value is a multiple of 1/1024 and exact in float, so the samples can be compared with
    // ==. The test later calls the same function to get its expected values.
    engine.pattern = [](uint64_t period, uint32_t channel, uint32_t frame) {
        return float(period) + float(channel) * 0.25f + float(frame) / 1024.0f;
    };
    run();
    // The endpoint holds two periods of 480 frames. With nothing queued, one service therefore
    // finds room for both.
    ASSERT_EQ(fake->totalFrames(), 960u);
    constexpr int64_t kPeriodUs = 10'000;

    const int64_t before = QV::QSA::nowMicroseconds();
    // Called directly on the test's thread. The endpoint's event is not signalled in this test, so
    // the device's own thread adds no periods to the counts.
    device->serviceStream();
    const int64_t after = QV::QSA::nowMicroseconds();
    ASSERT_EQ(engine.periodCount(), 2u);
    std::vector<int64_t> times = engine.outputTimes();
    // The clock readings on either side of the call bracket the moment the device read the time,
    // so no tolerance has to be guessed.
    EXPECT_GE(times[0], before + kPeriodUs);
    EXPECT_LE(times[0], after + kPeriodUs);
    EXPECT_EQ(times[1], times[0] + kPeriodUs) << "the second period sounds one period later";
    EXPECT_EQ(fake->releasedFrames.load(), 960u);
    EXPECT_EQ(fake->padding.load(), 960u);

    // Float samples interleave as they are, in period order.
    const std::vector<float> samples = releasedSamples<float>();
    ASSERT_EQ(samples.size(), 1920u);
    // Takes the frames at both ends of each period. Frame 480, for instance, is period 1, frame 0,
    // and its left sample sits at index 960.
    for (uint32_t f : { 0u, 1u, 479u, 480u, 959u }) {
        const uint64_t period = f / 480;
        EXPECT_EQ(samples[2 * f], engine.pattern(period, 0, f % 480)) << f;
        EXPECT_EQ(samples[2 * f + 1], engine.pattern(period, 1, f % 480)) << f;
    }

    // More than total − period queued: nothing this time.
    fake->padding = 481;
    // With 481 of 960 frames queued, 479 are free, one short of a period; a partial period is
    // never written.
    device->serviceStream();
    EXPECT_EQ(engine.periodCount(), 2u);
    EXPECT_EQ(fake->releasedFrames.load(), 960u);
    // Exactly one period of room: one period.
    fake->padding = 480;
    device->serviceStream();
    EXPECT_EQ(engine.periodCount(), 3u);
    EXPECT_EQ(fake->releasedFrames.load(), 1440u);
    EXPECT_EQ(fake->protocolErrors.load(), 0);
}

TEST_F(WasapiDeviceTest, SixteenBitRenderSaturatesAndAPlainFloatMixIsTakenAsSixteenBit)
{
    static const float kValues[] = { 1.0f, -1.0f, 0.99999f, 1.5f, -1.5f, 0.5f, -0.00001f, 0.0f };
    // Samples are clamped to ±1, scaled by 32767 and cut towards zero: 0.99999 gives 32766.67 and
    // becomes 32766, 0.5 gives 16383.5 and becomes 16383, and -0.00001 gives -0.33 and becomes 0.
    // The lowest result is -32767, not -32768.
    static const int16_t kExpected[] = { 32767, -32767, 32766, 32767, -32767, 16383, 0, 0 };
    // A 32-bit float tag without the extensible sub-format. The device still writes 16-bit samples
    // for it.
    const WaveFormat plainFloat { platform::audio::kFormatIeeeFloat, 2, 48000, 32,
        platform::audio::SubFormat::none };
    const WaveFormat extensiblePcm { platform::audio::kFormatExtensible, 2, 48000, 16,
        platform::audio::SubFormat::pcm };
    for (const WaveFormat& mix : { platform::audio::pcm16Format(48000, 2), plainFloat, extensiblePcm }) {
        SCOPED_TRACE(mix.formatTag);
        make(renderSettings(mix));
        // The index equals the position in the interleaved stream modulo 8, so sample i of the
        // output must be entry i % 8 of the expected table.
        engine.pattern = [](uint64_t, uint32_t channel, uint32_t frame) { return kValues[(2 * frame + channel) % 8]; };
        run();
        // Leaves room for exactly one period, where an empty buffer would take two.
        fake->padding = 480;
        device->serviceStream();
        ASSERT_EQ(fake->releasedFrames.load(), 480u);
        const std::vector<int16_t> samples = releasedSamples<int16_t>();
        // Not an equality, because the plain float mix reserves 480 × 8 = 3840 bytes, which read
        // as 1920 16-bit values; only the first 960 are written.
        ASSERT_GE(samples.size(), 960u);
        for (size_t i = 0; i < 960; ++i)
            ASSERT_EQ(samples[i], kExpected[i % 8]) << i;
        if (mix.bitsPerSample == 32) {
            // 960 samples of two bytes end at byte 1919, so byte 1920 is the first that must still
            // hold the fake's filler.
            EXPECT_EQ(fake->released[1920], FakeEndpoint::kUnwrittenByte) << "16-bit samples fill half the buffer";
        }
        TearDown();
    }
}

TEST_F(WasapiDeviceTest, AFailedBufferRequestLeavesTheEndpointsBufferUntouched)
{
    // Two ways for the request to go wrong: the call itself fails, or it succeeds but hands back
    // no memory. Both must end the same way.
    for (const bool noMemory : { false, true }) {
        SCOPED_TRACE(noMemory ? "no memory" : "request fails");
        FakeEndpointSettings s = renderSettings();
        s.getBufferFails = !noMemory;
        s.getBufferGivesNoMemory = noMemory;
        make(s);
        run();
        const uint64_t before = engine.periodCount();
        fake->padding = 480;
        device->serviceStream();
        // The engine has moved on by one period although its samples went nowhere, so that period
        // is lost and not rendered again.
        EXPECT_EQ(engine.periodCount(), before + 1) << "the engine ran before the request";
        EXPECT_EQ(fake->releasedFrames.load(), 0u) << "nothing released";
        EXPECT_TRUE(fake->released.empty());
        EXPECT_EQ(fake->padding.load(), 480u);
        TearDown();
    }
}

TEST_F(WasapiDeviceTest, CaptureHandsWholePeriodsToTheEngineAndDropsOtherPackets)
{
    constexpr int64_t kPeriodUs = 10'000;
    for (const bool sixteenBit : { false, true }) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "float");
        make(captureSettings(
            sixteenBit ? platform::audio::pcm16Format(48000, 2) : platform::audio::floatFormat(48000, 2)));
        run();
        const uint64_t before = engine.periodCount();
        // 441 frames of two channels, at 2 or 4 bytes a sample. The packet must be released even
        // though it is dropped, or it would stay at the head of the endpoint's queue.
        fake->queuePacket(std::vector<uint8_t>(441 * (sixteenBit ? 4 : 8)), 441);
        device->serviceStream();
        EXPECT_EQ(engine.periodCount(), before) << "a packet of another length is dropped";
        EXPECT_EQ(fake->releasedPackets.load(), 1u);
        EXPECT_EQ(fake->lastPacketRelease.load(), 441u);

        std::vector<uint8_t> bytes;
        static const int16_t kInts[] = { 32767, -32768, 1, -1, 16384, 0, -16384, 12345 };
        for (uint32_t i = 0; i < 960; ++i) {
            if (sixteenBit) {
                const int16_t v = kInts[i % 8];
                // Little-endian, low byte first. The cast to unsigned comes before the shift so
                // that negative values give their plain high byte: -32768 is 0x8000 and goes in as
                // 00 80.
                bytes.insert(bytes.end(), { uint8_t(v & 0xFF), uint8_t(uint16_t(v) >> 8) });
            } else {
                // The left channel rises by 1/512 a frame and the right is its negative: i = 3 is
                // frame 1, right, and gives -1/512. All values are exact in float.
                const float v = (i % 2 == 0 ? 1.0f : -1.0f) * float(i / 2) / 512.0f;
                uint8_t raw[4];
                std::memcpy(raw, &v, 4);
                bytes.insert(bytes.end(), raw, raw + 4);
            }
        }
        fake->queuePacket(bytes, 480);
        const int64_t start = QV::QSA::nowMicroseconds();
        device->serviceStream();
        const int64_t end = QV::QSA::nowMicroseconds();
        ASSERT_EQ(engine.periodCount(), before + 1);
        EXPECT_EQ(fake->lastPacketRelease.load(), 480u);
        const int64_t inputTime = engine.inputTimes().back();
        // The stamp is the time of the period's first sample, one period before the service ran,
        // again bracketed by the two clock readings.
        EXPECT_GE(inputTime, start - kPeriodUs);
        EXPECT_LE(inputTime, end - kPeriodUs);
        EXPECT_EQ(engine.outputTimes().back(), 0);
        ASSERT_EQ(engine.keptInputFrames.load(), 480u);
        for (uint32_t f = 0; f < 480; ++f) {
            for (uint32_t c = 0; c < 2; ++c) {
                const uint32_t i = 2 * f + c;
                // Written as a multiplication by the reciprocal to match the device's result bit
                // for bit; a division by 32767 could differ in the last place.
                const float expected = sixteenBit ? float(kInts[i % 8]) * (1.0f / 32767.0f)
                                                  : (c == 0 ? 1.0f : -1.0f) * float(f) / 512.0f;
                ASSERT_EQ(engine.keptInput[c][f], expected) << f << " " << c;
            }
        }
        if (sixteenBit) {
            // 32767 times the rounded reciprocal need not be exactly 1, hence the tolerant
            // comparison.
            EXPECT_FLOAT_EQ(engine.keptInput[0][0], 1.0f);
            EXPECT_LT(engine.keptInput[1][0], -1.0f) << "-32768 reads just below -1";
        }
        auto& state = device->getInputBlock().channelState;
        EXPECT_FALSE(state[0].peakValid) << "the new samples' peak is not known yet";
        EXPECT_EQ(state[0].busy, 0);
        EXPECT_EQ(fake->protocolErrors.load(), 0);
        TearDown();
    }
}

TEST_F(WasapiDeviceTest, StreamsOfOtherChannelCountsTakeTheGeneralPath)
{
    make(renderSettings(platform::audio::floatFormat(48000, 4)));
    // Each channel has its own offset, so swapped channels show: frame 3 of channel 2 must read 3
    // + 3 = 6.
    engine.pattern = [](uint64_t, uint32_t channel, uint32_t frame) { return float(channel + 1) + float(frame); };
    run();
    fake->padding = 480;
    device->serviceStream();
    const std::vector<float> samples = releasedSamples<float>();
    ASSERT_EQ(samples.size(), 480u * 4);
    for (uint32_t f : { 0u, 3u, 479u })
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_EQ(samples[4 * f + c], float(c + 1) + float(f));
    TearDown();

    make(captureSettings(platform::audio::pcm16Format(48000, 1)));
    run();
    std::vector<uint8_t> bytes(480 * 2);
    bytes[2] = 0x00;
    // Mono 16-bit frames are two bytes long, so bytes 2 and 3 are frame 1, and 00 40 reads as
    // 0x4000 = 16384.
    bytes[3] = 0x40; // frame 1: 16384
    fake->queuePacket(bytes, 480);
    device->serviceStream();
    ASSERT_EQ(engine.keptInputFrames.load(), 480u);
    EXPECT_EQ(engine.keptInput[0][0], 0.0f);
    EXPECT_EQ(engine.keptInput[0][1], 16384.0f * (1.0f / 32767.0f));
}

TEST_F(WasapiDeviceTest, TheServiceAllocatesNothing)
{
    struct Case {
        bool capture;
        WaveFormat format;
    };
    const Case cases[] = {
        { false, platform::audio::floatFormat(48000, 2) },
        { false, platform::audio::pcm16Format(48000, 2) },
        { false, platform::audio::floatFormat(48000, 3) },
        { true, platform::audio::floatFormat(48000, 2) },
        { true, platform::audio::pcm16Format(48000, 2) },
        { true, platform::audio::pcm16Format(48000, 6) },
    };
    // Covers both directions, both sample types, and stereo as well as other channel counts, since
    // each may run different conversion code.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.capture ? "capture " : "render ") + std::to_string(c.format.channels) + " x "
            + std::to_string(c.format.bitsPerSample));
        make(c.capture ? captureSettings(c.format) : renderSettings(c.format));
        run();
        const uint64_t before = engine.periodCount();
        // The packet is built and queued before the counter exists, so the test's own vectors are
        // not counted.
        if (c.capture)
            fake->queuePacket(std::vector<uint8_t>(480 * c.format.blockAlign()), 480);
        {
            zt::CountAllocations counter;
            device->serviceStream();
            EXPECT_EQ(counter.count(), 0);
        }
        // An empty render buffer takes two periods in one service; a capture service delivers the
        // single queued packet.
        EXPECT_EQ(engine.periodCount(), before + (c.capture ? 1 : 2));
        TearDown();
    }
}

namespace {

// A pattern that holds the service thread inside its period while the test
// says so (the first frame of each channel waits).
std::atomic<bool> gHoldPeriod { false };
// Raised by the service thread once it is inside a period. The test clears it before signalling
// and then waits for it.
std::atomic<bool> gInPeriod { false };
float heldPattern(uint64_t, uint32_t, uint32_t frame)
{
    // The flag is raised before the wait begins; otherwise the test would wait for the period
    // while the period waits for the test.
    if (frame == 0) {
        gInPeriod = true;
        while (gHoldPeriod.load())
            std::this_thread::yield();
    }
    return 0.5f;
}

} // namespace

// The period reads which channels are silent: the program switching its
// routes while the device runs waits for the period being serviced, and
// the next one renders with the new channels (ThreadSanitizer watches).
TEST_F(WasapiDeviceTest, AChannelSwitchedWhileTheDeviceRunsWaitsForThePeriod)
{
    make(renderSettings());
    engine.pattern = &heldPattern;
    run();
    // Must be set before the endpoint is signalled, or the period could run through before the
    // switch is tried.
    gHoldPeriod = true;
    gInPeriod = false;
    ASSERT_TRUE(fake->signalPeriod());
    while (!gInPeriod.load())
        std::this_thread::yield();
    std::atomic<bool> switched { false };
    std::thread control([&] {
        EXPECT_TRUE(device->setOutputChannelActive(1, false));
        switched = true;
    });
    // Gives the control thread time to get through if nothing held it back. A slow machine can't
    // make the check below fail, since a switch that properly waits stays pending however long
    // this takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(switched.load()) << "the switch waits while a period is serviced";
    // Has to come before the join: the control thread waits for the period, and the period waits
    // for this flag.
    gHoldPeriod = false;
    control.join();
    EXPECT_TRUE(switched.load());
    const uint64_t before = engine.periodCount();
    fake->padding = 0; // the endpoint played what was queued: room again
    ASSERT_TRUE(fake->signalPeriod());
    ASSERT_TRUE(engine.waitForPeriods(before + 1));
    // Starts as true so that reading false proves the switch took effect.
    bool active = true;
    ASSERT_TRUE(device->isOutputChannelActive(1, active));
    EXPECT_FALSE(active);
}

TEST_F(WasapiDeviceTest, TheServiceThreadIsNamedAfterTheDeviceAndStopJoinsIt)
{
    // The iterator's own descriptor is in the listing too, but it is there in both counts and
    // cancels out.
    const auto descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    };
    make(renderSettings());
    // Both baselines are taken after make(), so whatever the endpoint itself holds is not mistaken
    // for a leak.
    const size_t threadsBefore = zt::threadNames().size();
    const auto descriptorsBefore = descriptors();
    run();
    EXPECT_EQ(zt::threadsNamed("WASAPI: Speaker", 1), 1) << "\"WASAPI: Speakers (Fake Card)\" cut to 15 bytes";
    ASSERT_TRUE(fake->signalPeriod());
    ASSERT_TRUE(engine.waitForPeriods(2));
    device->stop();
    EXPECT_EQ(zt::threadsNamed("WASAPI: Speaker", 0), 0) << "stop joined the thread";
    EXPECT_EQ(fake->stops.load(), 1);

    for (int cycle = 0; cycle < 50; ++cycle) {
        ASSERT_TRUE(device->start());
        // A restart must let go of the previous client before it counts a new one; stop alone
        // keeps the old one alive.
        ASSERT_LE(fake->liveClients.load(), 1);
        const uint64_t before = engine.periodCount();
        ASSERT_TRUE(fake->signalPeriod());
        // Each start has a fresh, empty client, so the first signal of each cycle renders two
        // periods.
        ASSERT_TRUE(engine.waitForPeriods(before + 2)) << "cycle " << cycle;
        device->stop();
    }
    // One start in run() and 50 in the loop.
    EXPECT_EQ(fake->initializations.load(), 51);
    EXPECT_EQ(fake->liveClients.load(), 1) << "stop leaves the client initialised";
    device->close();
    EXPECT_EQ(fake->liveClients.load(), 0);
    EXPECT_EQ(zt::threadNames().size(), threadsBefore);
    EXPECT_EQ(descriptors(), descriptorsBefore) << "no event is left open";
}

TEST_F(WasapiDeviceTest, FailedStartsLeaveNothingRunning)
{
    struct Case {
        const char* what;
        void (*spoil)(FakeEndpointSettings&);
    };
    const Case cases[] = {
        { "initialise", [](FakeEndpointSettings& s) { s.initializeFails = true; } },
        { "event", [](FakeEndpointSettings& s) { s.setEventFails = true; } },
        { "start", [](FakeEndpointSettings& s) { s.startFails = true; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(renderSettings());
        ASSERT_TRUE(device->open());
        // Spoiled only after open() has succeeded, so the failure is met inside start().
        c.spoil(fake->settings);
        EXPECT_FALSE(device->start());
        EXPECT_FALSE(device->isRunning());
        // A failed start leaves the device open, so the caller can try again without reopening it.
        EXPECT_TRUE(device->isOpen());
        fake->settings = renderSettings();
        EXPECT_TRUE(device->start()) << "a later start succeeds";
        TearDown();
    }
    make(renderSettings());
    EXPECT_FALSE(device->start()) << "not open";
}

TEST_F(WasapiDeviceTest, ADeviceOnTheNullEndpointRunsFromStartToStopOnTheInjectedClock)
{
    platform::audio::StepClock clock;
    platform::audio::NullOptions options;
    options.clock = &clock;
    platform::audio::NullEnumerator enumerator(options);
    std::vector<std::shared_ptr<platform::audio::Endpoint>> endpoints;
    ASSERT_TRUE(enumerator.enumerate(endpoints));
    ASSERT_EQ(endpoints.size(), 1u);
    device = std::make_unique<WASAPIDevice>(&driver, endpoints[0], "Null Output (Null Audio)", false);
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->start());
    // Each step of the clock is one period: the first event renders two.
    for (uint64_t step = 1; step <= 10; ++step) {
        clock.step();
        // Waiting after each step keeps the steps apart. The first gives two periods and each
        // later one gives one, so step 3 must reach 4 periods.
        ASSERT_TRUE(engine.waitForPeriods(step + 1)) << step;
    }
    device->stop();
    const uint64_t stopped = engine.periodCount();
    // Ten steps give 2 + 9 = 11 periods; the upper bound leaves room for one more.
    EXPECT_GE(stopped, 11u);
    EXPECT_LE(stopped, 12u);
    EXPECT_EQ(clock.nowMicros(), 10 * 10'000) << "the clock moved only by the steps";
    clock.step();
    // The step made after stop stays untaken, which shows that the endpoint's thread has ended
    // along with the stream.
    EXPECT_EQ(clock.pendingSteps(), 1) << "no clock thread is left to take a step";
    EXPECT_EQ(engine.periodCount(), stopped);
    // Closed while the local clock still exists; TearDown runs only after this function's locals
    // are gone.
    device->close();
}

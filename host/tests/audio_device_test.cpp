/*
 * Checks what AudioDevice does for its derived devices: naming channels, preparing buffers,
 * keeping the activity masks, stamping times and converting counter ticks. A fake device answers
 * from a settings record that tests may change after construction, as if the hardware had begun to
 * report something else. The usual path is open, then prepareBuffers or a channel switch, then
 * start, after which processAudio hands the device to a recording engine whose fields the tests
 * read.
 */
#include "host/audio_device.h"

#include "allocation_counter.h"
#include "test_devices.h"
#include "varave/gp/thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

using QV::QSA::AudioDevice;
using zt::FakeAudioDriver;
using zt::FakeDevice;
using zt::FakeSettings;
using zt::RecordingEngine;

namespace {

class AudioDeviceTest : public ::testing::Test {
protected:
    // The device keeps a pointer to the fixture's driver; as a local of the test body it is gone
    // before the fixture is.
    std::unique_ptr<FakeDevice> makeDevice(FakeSettings settings)
    {
        return std::make_unique<FakeDevice>(&driver, std::move(settings));
    }

    // Must stay ahead of the driver, whose initialiser takes the engine's address and its log.
    RecordingEngine engine;
    FakeAudioDriver driver { &engine, "Fake", engine.log };
};

// Fields not set here keep the defaults of FakeSettings, among them the 512-frame buffer that
// later tests count on.
FakeSettings channels(const std::string& name, int inputs, int outputs)
{
    FakeSettings s;
    s.name = name;
    s.inputs = inputs;
    s.outputs = outputs;
    return s;
}

} // namespace

TEST_F(AudioDeviceTest, ChannelNamesFollowTheChannelCount)
{
    struct Case {
        int inputs;
        int outputs;
        bool outputSide;
        unsigned index;
        const char* expected;
    };
    // The count of the side asked for picks the form: two channels give L and R, more give the
    // direction and an index from 0, and one or none gives the bare name. The index is not held
    // against the count, as index 3 of no outputs shows.
    const Case cases[] = {
        { 0, 2, true, 0, "Line L" },
        { 0, 2, true, 1, "Line R" },
        { 2, 0, false, 1, "Line R" },
        { 1, 1, true, 0, "Line" },
        { 1, 1, false, 0, "Line" },
        { 0, 0, true, 3, "Line" },
        { 0, 4, true, 0, "Line Out 0" },
        { 0, 4, true, 3, "Line Out 3" },
        { 3, 0, false, 2, "Line In 2" },
    };
    for (const Case& c : cases) {
        auto device = makeDevice(channels("Line", c.inputs, c.outputs));
        // Filled beforehand to prove that a refused call empties the string and does not leave the
        // old text.
        std::string name = "stale";
        const auto ask = [&] {
            return c.outputSide ? device->getOutputChannelName(c.index, name)
                                : device->getInputChannelName(c.index, name);
        };
        EXPECT_FALSE(ask()) << c.expected;
        EXPECT_EQ(name, "") << "a closed device names nothing";
        ASSERT_TRUE(device->open());
        EXPECT_TRUE(ask());
        EXPECT_EQ(name, c.expected);
    }

    // A device that cannot tell its count uses its bare name.
    FakeSettings unknown = channels("Line", 4, 4);
    unknown.countsKnown = false;
    auto device = makeDevice(unknown);
    ASSERT_TRUE(device->open());
    std::string name;
    EXPECT_TRUE(device->getOutputChannelName(2, name));
    EXPECT_EQ(name, "Line");
}

TEST_F(AudioDeviceTest, BuffersOnlyGrowAndTheBlocksUseThem)
{
    auto device = makeDevice(channels("Card", 8, 8));
    EXPECT_FALSE(device->prepareBuffers()) << "a closed device prepares nothing";
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->prepareBuffers());
    ASSERT_EQ(device->getInputBufferChannels(), 8u);
    ASSERT_EQ(device->getOutputBufferFrames(), 512u);
    float* const* inputArray = device->getInputBuffers();
    // The pointers are copied because the device's own array could be refilled in place, which
    // comparing the array's address would miss.
    std::vector<float*> eight(device->getOutputBuffers(), device->getOutputBuffers() + 8);
    for (float* buffer : eight)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 32, 0u) << "32-byte aligned";

    device->settings.inputs = 2;
    device->settings.outputs = 2;
    // Dirties a sample so that the next preparation can be seen to clear it.
    device->getOutputBuffers()[1][5] = 0.75f;
    ASSERT_TRUE(device->prepareBuffers());
    EXPECT_EQ(device->getInputBuffers(), inputArray) << "the 8 allocated input buffers stay";
    EXPECT_EQ(device->getOutputBufferChannels(), 8u);
    EXPECT_EQ(std::vector<float*>(device->getOutputBuffers(), device->getOutputBuffers() + 8), eight);
    QV::AB::AudioBlock& out = device->getOutputBlock();
    // The block follows the current count of 2 even though 8 buffers remain allocated.
    EXPECT_EQ(out.channelCount, 2u);
    EXPECT_EQ(out.frames, 512u);
    EXPECT_EQ(out.channels[1], eight[1]);
    EXPECT_EQ(out.channels[1][5], 0.0f) << "prepared channels are cleared";
    EXPECT_TRUE(out.channelState[1].peakValid);
    EXPECT_EQ(out.channelState[1].peak, 0.0f);
    EXPECT_EQ(device->getInputBlock().channelCount, 2u);

    // Stop and close keep the buffers; a larger size replaces them.
    ASSERT_TRUE(device->start());
    device->stop();
    device->close();
    EXPECT_EQ(device->getOutputBuffers()[0], eight[0]);
    ASSERT_TRUE(device->open());
    device->settings.bufferSize = 1024;
    ASSERT_TRUE(device->prepareBuffers());
    EXPECT_EQ(device->getOutputBufferFrames(), 1024u);
    // Replacing the buffers for a larger frame size allocates for the current 2 channels, not for
    // the former 8.
    EXPECT_EQ(device->getOutputBufferChannels(), 2u);
    EXPECT_EQ(device->getOutputBlock().frames, 1024u);

    // A device without inputs keeps a block without channels.
    device->settings.inputs = 0;
    // Having no inputs is a valid answer and the preparation succeeds, unlike the unreadable count
    // below.
    ASSERT_TRUE(device->prepareBuffers());
    EXPECT_EQ(device->getInputBlock().channelCount, 0u);

    // A count that cannot be read refuses the preparation.
    device->settings.countsKnown = false;
    EXPECT_FALSE(device->prepareBuffers());
}

TEST_F(AudioDeviceTest, TheFirstThirtyTwoChannelsStartInactive)
{
    auto device = makeDevice(channels("Wide", 40, 40));
    bool active = true;
    EXPECT_FALSE(device->setInputChannelActive(32, false)) << "closed";
    // A set bit means inactive, with 32 channels to a word. Word 0 starts full and word 1 empty,
    // so channels 0 to 31 begin inactive and those from 32 on begin active.
    EXPECT_EQ(device->getInputBlock().silentMask[0], 0xFFFFFFFFu) << "the mask is left alone";
    EXPECT_EQ(device->getInputBlock().silentMask[1], 0u);
    EXPECT_FALSE(device->isInputChannelActive(32, active));
    // A refused query also writes false, so a caller that ignores the return value does not see an
    // active channel.
    EXPECT_FALSE(active);

    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->prepareBuffers());
    for (unsigned channel = 0; channel < 40; ++channel) {
        bool in = true;
        bool out = true;
        ASSERT_TRUE(device->isInputChannelActive(channel, in));
        ASSERT_TRUE(device->isOutputChannelActive(channel, out));
        EXPECT_EQ(in, channel >= 32) << channel;
        EXPECT_EQ(out, channel >= 32) << channel;
    }
    active = true;
    EXPECT_FALSE(device->isOutputChannelActive(40, active)) << "beyond the channel count";
    EXPECT_FALSE(active);
    EXPECT_FALSE(device->setOutputChannelActive(40, true));

    // Channels 3 and 35 share bit 3 in different words (35 = 32 + 3), so mixing up the words would
    // show in the checks that follow.
    ASSERT_TRUE(device->setInputChannelActive(3, true));
    ASSERT_TRUE(device->setInputChannelActive(35, false));
    ASSERT_TRUE(device->isInputChannelActive(3, active));
    EXPECT_TRUE(active);
    ASSERT_TRUE(device->isInputChannelActive(35, active));
    EXPECT_FALSE(active);
    EXPECT_TRUE(device->hasActiveChannels());
}

TEST_F(AudioDeviceTest, ChannelSwitchesPrepareTheBuffersOfAStoppedDevice)
{
    auto device = makeDevice(channels("Card", 0, 4));
    ASSERT_TRUE(device->open());
    // Opening alone prepares nothing; the first channel switch below does it, for all four outputs
    // and not just the one switched.
    EXPECT_EQ(device->getOutputBlock().channelCount, 0u);
    EXPECT_FALSE(device->hasActiveChannels());
    ASSERT_TRUE(device->setOutputChannelActive(2, true));
    EXPECT_EQ(device->getOutputBlock().channelCount, 4u);
    EXPECT_EQ(device->getOutputBufferChannels(), 4u);
    EXPECT_TRUE(device->hasActiveChannels());

    // A preparation that fails refuses the switch.
    device->settings.countsKnown = false;
    EXPECT_FALSE(device->setOutputChannelActive(1, true));
    device->settings.countsKnown = true;

    // While running, only the mask changes.
    ASSERT_TRUE(device->start());
    // The buffers must not move while the device runs, since the audio path may be using them.
    float* const* buffers = device->getOutputBuffers();
    ASSERT_TRUE(device->setOutputChannelActive(2, false));
    EXPECT_EQ(device->getOutputBuffers(), buffers);
    // Channel 2 was the only active one, so this also shows that the refused switch left channel 1
    // inactive.
    EXPECT_FALSE(device->hasActiveChannels());
}

TEST_F(AudioDeviceTest, ProcessAudioStampsAMissingInputTime)
{
    struct Case {
        unsigned rate;
        bool rateKnown;
        int frames;
        int64_t bufferMicros;
    };
    // The last column is frames × 1,000,000 / rate: 1000 frames at 96,000 Hz give 10,416.7, cut to
    // 10,416.
    const Case cases[] = {
        { 48000, true, 480, 10'000 }, { 96000, true, 1000, 10'416 }, // integer division
        { 48000, false, 441, 10'000 }, // 44,100 when the rate is unknown
        { 0, true, 441, 10'000 }, // a rate of 0 counts as unknown
    };
    for (const Case& c : cases) {
        FakeSettings s = channels("Card", 2, 2);
        s.rate = c.rate;
        s.rateKnown = c.rateKnown;
        s.bufferSize = c.frames;
        auto device = makeDevice(s);
        ASSERT_TRUE(device->open());
        ASSERT_TRUE(device->start());

        // The clock reading inside processAudio cannot be seen, so it is bracketed by one reading
        // before and one after. The stamped input time must lie between the two, each moved back
        // by one buffer.
        const int64_t before = QV::QSA::nowMicroseconds();
        device->processAudio(0, 0);
        const int64_t after = QV::QSA::nowMicroseconds();
        EXPECT_EQ(engine.lastDevice.load(), device.get());
        EXPECT_GE(engine.lastInputTime.load(), before - c.bufferMicros) << c.rate;
        EXPECT_LE(engine.lastInputTime.load(), after - c.bufferMicros) << c.rate;
        EXPECT_EQ(engine.lastOutputTime.load(), 0) << "the output time passes as it came";

        // A nonzero input time is passed on untouched.
        device->processAudio(123, 456);
        EXPECT_EQ(engine.lastInputTime.load(), 123);
        EXPECT_EQ(engine.lastOutputTime.load(), 456);
    }
}

TEST_F(AudioDeviceTest, TheAudioPathDoesNotAllocate)
{
    auto device = makeDevice(channels("Card", 2, 2));
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->start());
    const uint64_t callsBefore = engine.calls.load();
    // Counting begins here, after the switch and the start have prepared the buffers, so only
    // processAudio is measured.
    zt::CountAllocations allocations;
    device->processAudio(0, 0);
    device->processAudio(5, 6);
    EXPECT_EQ(allocations.count(), 0);
    EXPECT_EQ(engine.calls.load(), callsBefore + 2);
    // Sample 511 is the last of the 512 frames, so the engine has reached the end of the buffer.
    EXPECT_EQ(device->getOutputBlock().channels[0][511], 0.25f) << "the engine filled the active channel";
}

TEST(MicrosecondsTest, CounterConversionNeverOverflows)
{
    struct Case {
        uint64_t counter;
        uint64_t frequency;
    };
    // The case of 1,000,001 ticks at 3 Hz needs the remainder: the result is 333,333,666,666, but
    // dividing first and dropping the rest would give 333,333,000,000.
    const Case cases[] = {
        { 0, 10'000'000 },
        { 10'000'000, 10'000'000 },
        { 123'456'789, 10'000'000 },
        { uint64_t(1) << 62, 10'000'000 }, // counter × 1,000,000 would overflow
        { UINT64_MAX, 10'000'000 },
        { 1'000'001, 3 },
        { UINT64_MAX, 2'500'000'000 },
    };
    for (const Case& c : cases) {
        // The 128-bit product holds even UINT64_MAX × 1,000,000, which gives an exact reference
        // for the 64-bit code.
        __extension__ using Wide = unsigned __int128;
        const auto expected = static_cast<uint64_t>(Wide(c.counter) * 1'000'000 / c.frequency);
        EXPECT_EQ(QV::QSA::counterToMicroseconds(c.counter, c.frequency), expected) << c.counter;
    }
    // A frequency of 0 yields 0 and does not divide.
    EXPECT_EQ(QV::QSA::counterToMicroseconds(12345, 0), 0u);
    EXPECT_EQ(QV::QSA::counterToMicroseconds(10'000'000, 10'000'000), 1'000'000u);

    // Read before the clock call, so the later time cannot be smaller. Ten ticks make a
    // microsecond, and a delay of up to a second between the two readings is tolerated.
    const int64_t ticks = QV::GP::getPerformanceCounter();
    const int64_t now = QV::QSA::nowMicroseconds();
    EXPECT_GE(now, ticks / 10);
    EXPECT_LT(now - ticks / 10, 1'000'000) << "the counter runs at 10 MHz";
}

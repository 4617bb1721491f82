/*
 * Checks the ALSA backend against named PCMs defined in a configuration of the test's own. Both
 * tests put that configuration in place first, enumerate endpoints from an explicit PCM list,
 * activate a client, and then go through mix format, initialize and services in that order. The
 * first test covers which format a playback PCM settles on and what it refuses; the second runs a
 * capture stream driven by events.
 */
#include "platform/audio/alsa_backend.h"

#include "alsa_test_config.h"
#include "platform/audio/stream_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace platform::audio;

// Without a card, through the plug-ins of the test's own configuration.
TEST(AlsaBackendTest, NamedPcmsAreEndpointsWhoseMixFormatIsWhatThePcmTakes)
{
    zt::TempDir folder;
    zt::AlsaTestConfig config(folder.path(), folder / "float.raw", folder / "int.raw");
    AlsaOptions options;
    options.scanCards = false;
    options.pcms = { { "zt_float_file", false }, { "zt_linear", false }, { "zt_missing", false } };
    AlsaEnumerator enumerator(options);
    std::vector<std::shared_ptr<Endpoint>> endpoints;
    ASSERT_TRUE(enumerator.enumerate(endpoints));
    // A PCM that cannot be opened still counts as an endpoint; its failure shows only in
    // activate().
    ASSERT_EQ(endpoints.size(), 3u);
    EXPECT_EQ(endpoints[1]->adapterName(), "zt_linear") << "each named PCM is an adapter of its own";
    EXPECT_EQ(endpoints[1]->description(), "zt_linear");

    // The file PCM passes floats on to the null PCM, while zt_linear refuses them, so its mix
    // format has to be 16-bit.
    const WaveFormat expected[] = { floatFormat(48000, 2), pcm16Format(48000, 2) };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(endpoints[i]->description());
        std::unique_ptr<AudioClient> client = endpoints[i]->activate();
        ASSERT_NE(client, nullptr);
        WaveFormat mix;
        ASSERT_TRUE(client->getMixFormat(mix));
        EXPECT_EQ(mix, expected[i]);
        int64_t period = 0;
        ASSERT_TRUE(client->getDevicePeriod(period));
        EXPECT_EQ(framesForPeriod(mix.samplesPerSecond, period), 480u) << "the period nearest 10 ms";
        // Each client is offered the other one's format first; the refusal must leave it able to
        // initialize with its own.
        EXPECT_FALSE(client->initialize(i == 0 ? pcm16Format(48000, 2) : floatFormat(48000, 2)))
            << "only the mix format";
        ASSERT_TRUE(client->initialize(mix));
        uint32_t total = 0;
        ASSERT_TRUE(client->getBufferSize(total));
        EXPECT_GE(total, 2 * 480u);
        EXPECT_NE(client->getRenderService(), nullptr);
        EXPECT_EQ(client->getCaptureService(), nullptr);
    }
    EXPECT_EQ(endpoints[2]->activate(), nullptr) << "a PCM that cannot be opened";
}

TEST(AlsaBackendTest, ACaptureStreamOnTheNullPcmAnnouncesAndDeliversPeriods)
{
    zt::TempDir folder;
    zt::AlsaTestConfig config(folder.path(), folder / "float.raw", folder / "int.raw");
    AlsaOptions options;
    options.scanCards = false;
    options.pcms = { { "zt_null", true } };
    AlsaEnumerator enumerator(options);
    std::vector<std::shared_ptr<Endpoint>> endpoints;
    ASSERT_TRUE(enumerator.enumerate(endpoints));
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_TRUE(endpoints[0]->isCapture());
    std::unique_ptr<AudioClient> client = endpoints[0]->activate();
    ASSERT_NE(client, nullptr);
    WaveFormat mix;
    ASSERT_TRUE(client->getMixFormat(mix));
    EXPECT_EQ(mix, floatFormat(48000, 2));
    ASSERT_TRUE(client->initialize(mix));
    CaptureService* capture = client->getCaptureService();
    ASSERT_NE(capture, nullptr);
    StreamEvent stop;
    StreamEvent period;
    ASSERT_TRUE(stop.create());
    ASSERT_TRUE(period.create());
    ASSERT_TRUE(client->setEventHandle(&period));
    ASSERT_TRUE(client->start());
    uint32_t delivered = 0;
    for (int i = 0; i < 4; ++i) {
        // 1 stands for the second argument, the period event; stop is not set in this test.
        ASSERT_EQ(waitForEvents(stop, period), 1) << "the PCM's descriptors announce a period";
        uint32_t packet = 0;
        ASSERT_TRUE(capture->getNextPacketSize(packet));
        // A wake-up with nothing to read is accepted, so only the sum over the four rounds has to
        // be above zero.
        if (packet == 0)
            continue;
        EXPECT_EQ(packet, 480u);
        uint8_t* data = nullptr;
        uint32_t frames = 0;
        ASSERT_TRUE(capture->getBuffer(data, frames));
        EXPECT_EQ(frames, 480u);
        ASSERT_TRUE(capture->releaseBuffer(frames));
        delivered += frames;
    }
    EXPECT_GT(delivered, 0u);
    EXPECT_TRUE(client->stop());
    // The events are declared after the client and so are destroyed before it; the client has to
    // let go of them first.
    ASSERT_TRUE(client->setEventHandle(nullptr));
}

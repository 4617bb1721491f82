#include "platform/audio/alsa_backend.h"

#include "alsa_test_config.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace platform::audio;

// Without a card, through the plug-ins of the test's own configuration.
TEST(AlsaBackendTest, NamedPcmsAreEndpointsWhoseMixFormatIsWhatThePcmTakes)
{
    zt::TempDir folder;
    zt::useAlsaTestConfig(folder.path(), folder / "float.raw", folder / "int.raw");
    AlsaOptions options;
    options.scanCards = false;
    options.pcms = { { "zt_float_file", false }, { "zt_linear", false }, { "zt_missing", false } };
    AlsaEnumerator enumerator(options);
    std::vector<std::shared_ptr<Endpoint>> endpoints;
    ASSERT_TRUE(enumerator.enumerate(endpoints));
    ASSERT_EQ(endpoints.size(), 3u);
    EXPECT_EQ(endpoints[1]->adapterName(), "zt_linear") << "each named PCM is an adapter of its own";
    EXPECT_EQ(endpoints[1]->description(), "zt_linear");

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

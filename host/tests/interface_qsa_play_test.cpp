// The standalone host end to end: a test instrument's 1 kHz sine on engine
// outputs 0 and 1, routed to device channels 0 and 1 of the shared-mode
// driver's device on an ALSA file PCM (over the null PCM, no sound card), is
// what the file records. Python reads the raw floats back with struct.

#include "host/interface_qsa.h"
#include "host/wasapi_driver.h"

#include "varave/abcore/instrument.h"

#include "idle_clock.h"
#include "platform/audio/alsa_backend.h"
#include "platform/audio/tests/alsa_test_config.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

namespace {

using QV::AB::InterfaceBase;

// A 1 kHz sine of amplitude 0.5 on outputs 0 and 1 only.
class SineInstrument : public QV::AB::IInstrument {
public:
    explicit SineInstrument(InterfaceBase* host)
        : IInstrument(host, 0)
    {
    }
    void process() override
    {
        const auto& block = outputs.blocks.at(0);
        for (uint32_t c = 0; c < 2 && block->hasData(); ++c) {
            if (block->isChannelSilent(c))
                continue;
            for (uint32_t i = 0; i < outputs.frames; ++i)
                block->channels[c][i] = float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(rendered + i) / rate));
        }
        rendered += outputs.frames;
    }
    void activate() override { }
    void channelsChanged() override { }
    void setSampleRate(uint32_t r) override { rate = double(r); }
    void reset() override { }
    double rate = 48000.0;
    uint64_t rendered = 0;
};

TEST(InterfaceQSAPlay, SineReachesTheFilePcm)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 reads the file back";
    zt::TempDir folder;
    const std::filesystem::path floatFile = folder / "float.raw";
    zt::AlsaTestConfig config(folder.path(), floatFile, folder / "int.raw");

    QV::AB::InterfaceQSA host(0, 128, [](InterfaceBase& h, float bpm) {
        QV::AB::HostClocks clocks;
        clocks.midi = std::make_shared<zt::IdleClock>(&h, bpm);
        return clocks;
    });
    QV::QSA::DriverFactories factories;
    factories.wasapi = QV::QSA::WASAPIDriver::overAlsaPcms({{"zt_float_file", false}});
    host.setDriverFactories(factories);
    host.instrument = new SineInstrument(&host);
    ASSERT_TRUE(host.start());
    std::map<QV::QSA::AudioDevice*, std::string> devices;
    host.listDevices(devices, "");
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_TRUE(host.useDevice(devices.begin()->first));
    for (int j = 2; j < 128; ++j)
        ASSERT_TRUE(host.setChannelRoute(j, -1, true));
    EXPECT_EQ(host.getRoute(0, true), 0);
    EXPECT_EQ(host.getRoute(1, true), 1);
    const unsigned rate = host.getSampleRate();
    ASSERT_GT(rate, 0u);

    // The device's own thread delivers the blocks: wait for half a second of
    // them after the set-up (the rate change restarted the device, and the
    // file PCM started its file again), at most 20 s.
    const uint64_t wanted
        = host.processedBlocks() + rate / 2 / uint64_t(std::max(host.getBlockSize(), 1)) + 4;
    for (int i = 0; i < 20000 && host.processedBlocks() < wanted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(host.processedBlocks(), wanted);
    host.stop();

    zt::TempDir scripts;
    const std::filesystem::path script = scripts / "check.py";
    zt::writeFile(script,
        "import struct, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "s = struct.unpack('<%df' % (len(data) // 4), data)\n"
        "left, right = s[0::2], s[1::2]\n"
        "# skip the leading silence before the first processed block\n"
        "start = next((i for i, v in enumerate(left) if v != 0.0), len(left))\n"
        "left, right = left[start:], right[start:]\n"
        "n = min(len(left), int(sys.argv[2]) // 4)\n"
        "ups = [i for i in range(1, n) if left[i - 1] < 0.0 <= left[i]]\n"
        "# the period is the median distance of upward crossings: a block the\n"
        "# device filled with silence while a loaded machine starved the\n"
        "# render leaves a gap, not a different pitch\n"
        "gaps = sorted(b - a for a, b in zip(ups, ups[1:]))\n"
        "crossings = round(len(left[:n]) / gaps[len(gaps) // 2]) if gaps else 0\n"
        "peak = max(abs(v) for v in left[:n]) if n else 0.0\n"
        "same = all(left[i] == right[i] for i in range(n))\n"
        "print(n, crossings, round(peak, 3), int(same), len(s), start)\n");
    std::istringstream result(
        zt::runCommand("python3 " + script.string() + " " + floatFile.string() + " " + std::to_string(rate)).output);
    uint64_t frames = 0, crossings = 0;
    double peak = 0.0;
    int same = 0;
    uint64_t total = 0, lead = 0;
    ASSERT_TRUE(result >> frames >> crossings >> peak >> same >> total >> lead) << "python3 could not read the file";
    ASSERT_EQ(frames, rate / 4) << total << " samples, the first non-zero one at " << lead;
    // 1 kHz: one period per millisecond, 250 periods in a quarter second.
    EXPECT_NEAR(double(crossings), 250.0, 2.0);
    EXPECT_NEAR(peak, 0.5, 0.01);
    EXPECT_EQ(same, 1);
}

} // namespace

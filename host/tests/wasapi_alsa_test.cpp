// The shared-mode driver over the ALSA back end, on the PCMs of the test's
// own configuration (no sound card needed): what the engine renders reaches
// the raw files of two file PCMs in order, as floats where the PCM takes
// them and as 16-bit samples behind a linear PCM that refuses floats.

#include "host/directsound_driver.h"
#include "host/wasapi_driver.h"

#include "platform/audio/alsa_backend.h"
#include "platform/audio/tests/alsa_test_config.h"
#include "stream_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using QV::QSA::WASAPIDriver;

namespace {

constexpr uint32_t kPeriodFrames = 480;
constexpr uint64_t kPeriods = 100;

// Frame n of the ramp (n counted over the engine's periods): a saw of 512
// steps of 1/32768, exact in float and in the 16-bit conversion; the right
// channel is the left one negated.
float ramp(uint64_t period, uint32_t channel, uint32_t frame)
{
    const uint64_t n = period * kPeriodFrames + frame;
    const float left = (float(n % 512) - 256.0f) / 32768.0f;
    return channel == 0 ? left : -left;
}

// Python reads each raw file back with struct and counts, among its first
// `checked` frames, those that differ from the ramp starting at the file's
// first frame; prints "<frames in the file> <wrong>" per file. One run for
// all files: starting python3 is the slow part.
struct RawFile {
    std::filesystem::path path;
    bool sixteenBit = false;
    uint64_t first = 0;
};

std::string checkWithPython(const std::vector<RawFile>& files, uint64_t checked)
{
    zt::TempDir scripts;
    const std::filesystem::path script = scripts / "check.py";
    zt::writeFile(script,
        "import struct, sys, math\n"
        "checked = int(sys.argv[1])\n"
        "for path, int16, first in zip(sys.argv[2::3], sys.argv[3::3], sys.argv[4::3]):\n"
        "    int16, first = int16 == '1', int(first)\n"
        "    data = open(path, 'rb').read()\n"
        "    width = 2 if int16 else 4\n"
        "    samples = struct.unpack('<%d%s' % (len(data) // width, 'h' if int16 else 'f'), data)\n"
        "    frames = len(samples) // 2\n"
        "    wrong = 0\n"
        "    for i in range(min(frames, checked)):\n"
        "        v = ((first + i) % 512 - 256) / 32768\n"
        "        expected = (math.trunc(v * 32767), math.trunc(-v * 32767)) if int16 else (v, -v)\n"
        "        wrong += samples[2 * i:2 * i + 2] != expected\n"
        "    print(frames, wrong)\n");
    std::string command = "python3 " + script.string() + " " + std::to_string(checked);
    for (const RawFile& file : files)
        command += " " + file.path.string() + (file.sixteenBit ? " 1 " : " 0 ") + std::to_string(file.first);
    return zt::runCommand(command).output;
}

} // namespace

TEST(WasapiAlsaTest, RenderDevicesOnFilePcmsWriteTheEnginesSamplesInOrder)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 reads the files back";
    zt::TempDir folder;
    const std::filesystem::path floatFile = folder / "float.raw";
    const std::filesystem::path intFile = folder / "int.raw";
    zt::AlsaTestConfig config(folder.path(), floatFile, intFile);

    zt::StreamEngine engine;
    engine.pattern = ramp;
    platform::audio::AlsaOptions options;
    options.scanCards = false;
    options.pcms = { { "zt_float_file", false }, { "zt_linear", false } };
    WASAPIDriver driver(&engine, [options] { return std::make_unique<platform::audio::AlsaEnumerator>(options); });
    ASSERT_TRUE(driver.init());
    ASSERT_EQ(driver.getDeviceCount(), 2u);

    const std::string names[] = { "zt_float_file (zt_float_file)", "zt_linear (zt_linear)" };
    std::vector<RawFile> files = { { floatFile, false, 0 }, { intFile, true, 0 } };
    std::vector<uint64_t> rendered;
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        QV::QSA::AudioDevice* device = driver.getDevice(i);
        ASSERT_EQ(device->getName(), names[i]);
        ASSERT_TRUE(device->open());
        int frames = 0;
        ASSERT_TRUE(device->getBufferSize(frames));
        ASSERT_EQ(frames, int(kPeriodFrames));
        ASSERT_TRUE(device->setOutputChannelActive(0, true));
        ASSERT_TRUE(device->setOutputChannelActive(1, true));
        const uint64_t first = engine.periodCount();
        files[i].first = first * kPeriodFrames;
        ASSERT_TRUE(device->start());
        ASSERT_TRUE(engine.waitForPeriods(first + kPeriods));
        device->stop();
        device->close();
        rendered.push_back(engine.periodCount() - first);
    }

    std::istringstream result(checkWithPython(files, kPeriods * kPeriodFrames));
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        uint64_t written = 0;
        uint64_t wrong = 1;
        ASSERT_TRUE(result >> written >> wrong) << "python3 could not read the file";
        EXPECT_GE(written, kPeriods * kPeriodFrames);
        EXPECT_LE(written, rendered[i] * kPeriodFrames) << "nothing the engine did not render";
        EXPECT_EQ(wrong, 0u);
    }
    driver.exit();
}

// The DirectSound driver on the same stand-in: its looping halves reach a
// 16-bit file PCM in order.
TEST(WasapiAlsaTest, DirectSoundHalvesReachASixteenBitFilePcm)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 reads the file back";
    zt::TempDir folder;
    const std::filesystem::path floatFile = folder / "float.raw";
    const std::filesystem::path intFile = folder / "int.raw";
    zt::AlsaTestConfig config(folder.path(), floatFile, intFile);

    zt::StreamEngine engine;
    engine.pattern = ramp;
    platform::audio::AlsaOptions options;
    options.scanCards = false;
    options.pcms = { { "zt_linear", false } };
    QV::QSA::DirectSoundDriver driver(
        &engine, [options] { return std::make_unique<platform::audio::AlsaEnumerator>(options); });
    ASSERT_TRUE(driver.init());
    ASSERT_EQ(driver.getDeviceCount(), 1u);
    QV::QSA::AudioDevice* device = driver.getDevice(0);
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->setSampleRate(48000));
    int frames = int(kPeriodFrames);
    ASSERT_TRUE(device->setBufferSize(frames));
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->setOutputChannelActive(1, true));
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(engine.waitForPeriods(kPeriods));
    device->stop();
    const uint64_t rendered = engine.periodCount();
    driver.exit();

    std::istringstream result(checkWithPython({ { intFile, true, 0 } }, kPeriods * kPeriodFrames / 2));
    uint64_t written = 0;
    uint64_t wrong = 1;
    ASSERT_TRUE(result >> written >> wrong) << "python3 could not read the file";
    EXPECT_GE(written, kPeriods * kPeriodFrames / 2);
    EXPECT_LE(written, rendered * kPeriodFrames);
    EXPECT_EQ(wrong, 0u);
}

// A disk sample streamed through the "Disk" thread by a driver that plays it
// as a voice would: a 10 s stereo 24-bit WAV made by sox comes out equal to
// python3's reading of it, and a file cut short while it streams raises the
// sample-missing flag and gives silence where the data is gone (a read
// error, never a crash).

#include "engine/samples/tests/sample_file_doubles.h"
#include "streaming_driver.h"

#include "engine/model/tests/engine_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 10;
constexpr int32_t kChannels = 2;
constexpr int32_t kFrameBytes = 6;
// 40 blocks of 3,072 bytes: the preload and every region.
constexpr int32_t kPreloadBytes = 122'880;

class StreamingDriverTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        if (zt::runCommand("command -v sox").exitCode != 0)
            GTEST_SKIP() << "sox makes the test file";
        wav = dir / "stream.wav";
        const zt::CommandResult made = zt::runCommand("sox -q -D -n -r 44100 -c 2 -b 24 -t wavpcm '" + wav.string() +
                                                      "' synth 10 sine 440 sine 661 gain -3");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        expected = pythonReading();
        ASSERT_EQ(expected.size(), size_t(kRate) * kSeconds * kChannels);

        reader = std::make_unique<voicestest::TestSampleReader>();
        ASSERT_EQ(file.open(BPath(wav.string().c_str()), false, false), BFileBase::kOk);
        sample = BSamplePoolItem::create(BPath(wav.string().c_str()));
        ASSERT_NE(sample, nullptr);
        sample->fileKind = BSample::kKindWav;
        sample->playback.preloadSize = kPreloadBytes;
        sample->playback.preloadStart = 0;
        ASSERT_EQ(sample->loadData(file), 0);
        ASSERT_TRUE(sample->isStreamed());
        ASSERT_GT(sample->regionCount, 10);

        executor = std::make_unique<voicestest::CountingExecutor>();
        setStreamRequestExecutor(executor.get());
        takeSampleMissing();
        ASSERT_TRUE(BStreamingEngine::instance().startStreamingThread());
    }
    void TearDown() override
    {
        if (sample) {
            // What the driver gave back is freed before the sample goes.
            runPendingStreamRequests(sample);
            BStreamingEngine::instance().stopStreamingThread();
            runPendingStreamRequests(sample);
            for (int32_t r = 0; r < sample->regionCount; ++r)
                EXPECT_EQ(sample->regions[r].data, nullptr) << "region " << r << " left in memory";
            setStreamRequestExecutor(nullptr);
            BSamplePoolItem::destroy(sample);
        }
        reader.reset();
        takeSampleMissing();
        OneEngineTest::TearDown();
    }

    // The file's samples as python3 reads them with the wave module.
    std::vector<int32_t> pythonReading()
    {
        const std::filesystem::path out = dir / "expected.i32";
        const std::string script = "import wave, numpy\n"
                                   "w = wave.open('" + wav.string() + "', 'rb')\n"
                                   "assert w.getsampwidth() == 3 and w.getnchannels() == 2\n"
                                   "raw = numpy.frombuffer(w.readframes(w.getnframes()), dtype=numpy.uint8)\n"
                                   "b = raw.reshape(-1, 3).astype(numpy.int32)\n"
                                   "v = (b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16))\n"
                                   "v = numpy.where(v >= 1 << 23, v - (1 << 24), v).astype('<i4')\n"
                                   "v.tofile('" + out.string() + "')\n";
        zt::writeFile(dir / "read.py", script);
        const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        const zt::CommandResult r = zt::runCommand(python + " '" + (dir / "read.py").string() + "'");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const std::vector<uint8_t> bytes = zt::readFile(out);
        std::vector<int32_t> values(bytes.size() / 4);
        if (!values.empty())
            std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    zt::TempDir dir;
    std::filesystem::path wav;
    std::vector<int32_t> expected;
    std::unique_ptr<voicestest::TestSampleReader> reader;
    BFile file;
    BSamplePoolItem* sample = nullptr;
    std::unique_ptr<voicestest::CountingExecutor> executor;
};

TEST_F(StreamingDriverTest, PlaysTheWholeFileEqualToPythonsReading)
{
    voicestest::StreamingDriver driver(*engine, *sample);
    const std::vector<float> out = driver.play();
    ASSERT_EQ(out.size(), expected.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] * 8388608.0f != float(expected[i]) && mismatches++ < 5)
            ADD_FAILURE() << "sample " << i << ": " << out[i] * 8388608.0f << " against " << expected[i];
    EXPECT_EQ(mismatches, 0u);
    EXPECT_FALSE(takeSampleMissing());
    // Every region but the preload was read once, and is freed once given back.
    runPendingStreamRequests(sample);
    EXPECT_EQ(executor->reads.load(), sample->regionCount - 1);
    EXPECT_EQ(executor->frees.load(), executor->reads.load());
    for (int32_t r = 0; r < sample->regionCount; ++r)
        EXPECT_EQ(sample->regions[r].claimCount.load(), 0);
}

TEST_F(StreamingDriverTest, AFileCutShortWhileStreamingRaisesSampleMissingAndGivesSilence)
{
    // At 2.3 s the file loses everything after 5 s of data: the regions read
    // later come short.
    const int32_t cutFrame = 5 * kRate;
    const auto cutSize = uintmax_t(sample->playback.audioDataOffset) + uintmax_t(cutFrame) * kFrameBytes;
    voicestest::StreamingDriver driver(*engine, *sample);
    const std::vector<float> out = driver.play([&](int32_t block) {
        if (block == 200)
            std::filesystem::resize_file(wav, cutSize);
    });
    EXPECT_TRUE(takeSampleMissing());
    ASSERT_EQ(out.size(), expected.size());
    // Block by block: the file's data, or silence; silence from the cut on;
    // the file's data before the cut was made.
    const int32_t blocks = sample->blockCount();
    int32_t silent = 0;
    for (int32_t b = 0; b < blocks; ++b) {
        const size_t first = size_t(b) * BSample::kBlockFrames * kChannels;
        const size_t end = std::min(out.size(), first + size_t(BSample::kBlockFrames) * kChannels);
        bool equal = true, zero = true;
        for (size_t i = first; i < end; ++i) {
            equal = equal && out[i] * 8388608.0f == float(expected[i]);
            zero = zero && out[i] == 0.0f;
        }
        EXPECT_TRUE(equal || zero) << "block " << b;
        if (b <= 200) {
            EXPECT_TRUE(equal) << "block " << b << " was read before the cut";
        }
        if (b * BSample::kBlockFrames >= cutFrame) {
            EXPECT_TRUE(zero) << "block " << b << " lies past the cut";
        }
        silent += zero ? 1 : 0;
    }
    EXPECT_GE(silent, blocks - cutFrame / BSample::kBlockFrames);
}

} // namespace

// The voice layer's sample services as the object model reaches them
// through the sample pool: loading a sample from its file, reading frames
// for display, and stopping a disk sample's streaming. WAV files from
// python3's wave module; the stream requests run through the engine's executor.
#include "engine/model/process_state.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/samples/sample_file_cache.h"
#include "engine/samples/sample_frame_reader.h"
#include "engine/samples/sample_services.h"
#include "engine/streaming/stream_region.h"
#include "engine/streaming/tests/counting_executor.h"
#include "engine/voices/tests/python_oracle.h"
#include "engine/voices/voice.h"
#include "sample_file_doubles.h"
#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A 16-bit WAV of `frames` frames whose sample i of channel c is
// (i * 37 + c * 1001) mod 65536 - 32768, and python3's values of frames
// [first, end) of channel `channel` divided by 32,768.
void writeWavSampleServices(const std::filesystem::path& file, int32_t frames, int32_t channels)
{
    // The two channels differ by 1001, so a mix-up of channels shows in the values. Frame 1000 of
    // channel 1 is 37000 + 1001 - 32768 = 5233; frame 2000 of channel 0 wraps round to 8464 -
    // 32768 = -24304. The script prints nothing, so the returned list is not used.
    voicestest::pythonNumbers("import wave, struct\n"
                              "f = wave.open('" + file.string() + "', 'wb')\n"
                              "f.setnchannels(" + std::to_string(channels) + ")\n"
                              "f.setsampwidth(2)\n"
                              "f.setframerate(44100)\n"
                              "f.writeframes(b''.join(struct.pack('<h', (i * 37 + c * 1001) % 65536 - 32768)\n"
                              "    for i in range(" + std::to_string(frames) + ") for c in range(" +
                              std::to_string(channels) + ")))\n"
                              "f.close()\n");
}

// Reads the interleaved frames and takes every n-th value from `channel` on. repr prints enough
// digits to give back the same double, and a 16-bit value divided by 32,768 fits a float exactly,
// so the tests can compare without a tolerance.
std::vector<double> wavValues(const std::filesystem::path& file, int32_t first, int32_t end, int32_t channel)
{
    return voicestest::pythonNumbers("import wave, struct\n"
                                     "f = wave.open('" + file.string() + "', 'rb')\n"
                                     "n = f.getnchannels()\n"
                                     "f.setpos(" + std::to_string(first) + ")\n"
                                     "d = f.readframes(" + std::to_string(end - first) + ")\n"
                                     "v = struct.unpack('<%dh' % (len(d) // 2), d)\n"
                                     "for x in v[" + std::to_string(channel) + "::n]:\n"
                                     "    print(repr(x / 32768.0))\n");
}

// Installs the real sample services and sends the stream requests to an executor that counts reads
// and frees. Requests are carried out when a test calls runPendingStreamRequests, so a test
// decides when blocks arrive.
class SampleServices : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        enginetest::PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        installSampleServices();
        ASSERT_TRUE(createStreamRequestLock());
        setStreamRequestExecutor(&executor);
    }
    // The order matters. The executor is a member and is unhooked first; requests still waiting
    // are dealt with while the samples they refer to exist, and the services stay installed until
    // the samples are gone. The cached file and the missing flag are shared between tests and are
    // cleared as well.
    void TearDown() override
    {
        setStreamRequestExecutor(nullptr);
        runPendingStreamRequests(nullptr);
        samples.clear();
        installSampleServices(false);
        closeCachedSampleFile();
        takeSampleMissing();
        enginetest::PoolsTest::TearDown();
    }
    // The samples are held by pointer, so a returned reference stays valid when the vector grows
    // with a later call.
    BSample& make(const std::filesystem::path& file, int32_t preloadSize)
    {
        samples.push_back(std::make_unique<BSample>(BPath(file.string().c_str()), BSample::kKindWav));
        samples.back()->playback.preloadSize = preloadSize;
        return *samples.back();
    }
    std::vector<double> display(const BSample& sample, int32_t first, int32_t end, int32_t channel)
    {
        std::vector<float> out(size_t(end - first));
        EXPECT_TRUE(readFramesCached(sample, first, end, channel, channel + 1, out.data()));
        return std::vector<double>(out.begin(), out.end());
    }

    zt::TempDir dir;
    voicestest::TestSampleReader reader;
    voicestest::CountingExecutor executor;
    std::vector<std::unique_ptr<BSample>> samples;
};

TEST_F(SampleServices, LoadFromTheFileOnceAndReadForDisplay)
{
    const auto file = dir / "s.wav";
    writeWavSampleServices(file, 1500, 2);
    BSample& sample = make(file, 0);
    BSampleServices& services = samplePool().services();

    EXPECT_EQ(services.loadAudioData(sample), 0);
    EXPECT_TRUE(sample.audioInMemory());
    // A second load of a sample whose audio is in memory is refused with 6 rather than reading the
    // file again.
    EXPECT_EQ(services.loadAudioData(sample), 6);
    EXPECT_EQ(display(sample, 1400, 1500, 0), wavValues(file, 1400, 1500, 0));
    // Released again: the display reads the file.
    sample.releaseAudio();
    EXPECT_EQ(display(sample, 500, 1100, 1), wavValues(file, 500, 1100, 1));

    float out[4];
    // The file has frames 0 to 1499, so the range [1499, 1501) asks for one frame too many and the
    // whole read fails.
    EXPECT_FALSE(readFramesCached(sample, 1499, 1501, 0, 1, out)) << "past the end";
    // The channel range is half open too: [1, 3) means channels 1 and 2, and a stereo file has
    // only 0 and 1.
    EXPECT_FALSE(readFramesCached(sample, 0, 2, 1, 3, out)) << "a channel the sample lacks";

    BSample& gone = make(dir / "missing.wav", 0);
    EXPECT_EQ(services.loadAudioData(gone), 1);
    EXPECT_FALSE(gone.audioInMemory());
}

TEST_F(SampleServices, StoppingADiskSampleFreesEveryRegionItRead)
{
    const auto file = dir / "d.wav";
    writeWavSampleServices(file, 12 * 512, 2); // 2,048 bytes a block
    // A preload of 6,144 bytes is three blocks of 2,048, so blocks 0 to 2 stay in memory and the
    // rest is streamed.
    BSample& sample = make(file, 6144);
    ASSERT_EQ(samplePool().services().loadAudioData(sample), 0);
    // 12 blocks at three to a region make four regions: region 1 holds blocks 3 to 5, region 2
    // blocks 6 to 8 and region 3 blocks 9 to 11.
    ASSERT_EQ(sample.regionCount, 4);

    // Two voices read regions 1 and 2; the blocks arrive from the file.
    auto engine = std::make_unique<BEngine>();
    engine->sampleRate = 44100.0f;
    BVoice a, b;
    a.sample = b.sample = &sample;
    claimStreamRegion(*engine, a, 1, 0);
    claimStreamRegion(*engine, b, 1, 0);
    claimStreamRegion(*engine, b, 2, 1);
    runPendingStreamRequests(nullptr);
    // Three claims but two reads: both voices claim region 1 and share the one read of it.
    EXPECT_EQ(executor.reads.load(), 2);
    // Frames 3 * 512 up to 9 * 512 are just the two streamed regions, so the display is tested on
    // blocks that came in by streaming.
    EXPECT_EQ(display(sample, 3 * 512, 9 * 512, 0), wavValues(file, 3 * 512, 9 * 512, 0));
    for (int32_t block = 0; block < 9; ++block)
        EXPECT_NE(sample.blockData(block, BSample::kPlaybackAccess), nullptr) << block;

    samplePool().services().stopStreaming(sample);
    // One free for each region that was read, not one for each claim.
    EXPECT_EQ(executor.frees.load(), 2);
    for (int32_t i = 0; i < sample.regionCount; ++i) {
        EXPECT_EQ(sample.regions[i].data, nullptr) << i;
        EXPECT_LE(sample.regions[i].claimCount.load(), 0) << i;
        EXPECT_EQ(sample.regions[i].queuedCount.load(), 0) << i;
    }
    // No block past the preload may still have a pointer, since the memory it pointed into has
    // been freed.
    for (int32_t block = 3; block < 12; ++block)
        EXPECT_EQ(sample.blockData(block, BSample::kPlaybackAccess), nullptr) << block;
    EXPECT_NE(sample.blockData(0, BSample::kPlaybackAccess), nullptr) << "the preload stays";

    // Releasing the audio while a region is read stops the streaming first.
    claimStreamRegion(*engine, a, 3, 2);
    runPendingStreamRequests(nullptr);
    ASSERT_NE(sample.regions[3].data, nullptr);
    sample.releaseAudio();
    // The two frees from before and one for region 3, which was claimed after the stop: a stopped
    // sample can be streamed again.
    EXPECT_EQ(executor.frees.load(), 3);
    EXPECT_EQ(sample.regions, nullptr);
    EXPECT_EQ(sample.blockPointers, nullptr);
}

TEST_F(SampleServices, ACutShortFileRaisesTheMissingFlagAndStreamsSilence)
{
    const auto file = dir / "t.wav";
    writeWavSampleServices(file, 12 * 512, 2);
    BSample& sample = make(file, 6144);
    ASSERT_EQ(samplePool().services().loadAudioData(sample), 0);
    // Cut after loading, so the sample still counts on 12 blocks. What is left is the 44-byte
    // header and five blocks, 0 to 4.
    std::filesystem::resize_file(file, 44 + 5 * 2048);

    auto engine = std::make_unique<BEngine>();
    BVoice voice;
    voice.sample = &sample;
    claimStreamRegion(*engine, voice, 1, 0); // blocks 3 .. 5: the file ends after block 4
    runPendingStreamRequests(nullptr);
    EXPECT_TRUE(takeSampleMissing());
    // The blocks read whole play; the one the file lost is silence.
    EXPECT_EQ(sample.blockData(5, BSample::kPlaybackAccess), nullptr);
    // Read after the cut, so the comparison uses the bytes that the stream could still find. Block
    // 3 begins 3 * 2,048 = 6,144 bytes after the start of the audio data.
    const std::vector<uint8_t> bytes = zt::readFile(file);
    for (int32_t block = 3; block < 5; ++block) {
        const uint8_t* data = sample.blockData(block, BSample::kPlaybackAccess);
        ASSERT_NE(data, nullptr) << block;
        EXPECT_EQ(std::memcmp(data, bytes.data() + sample.dataFilePosition() + size_t(block) * 2048, 2048), 0) << block;
    }
    EXPECT_NE(sample.blockData(2, BSample::kPlaybackAccess), nullptr) << "the preload is in memory";
    // The claim is given up and the requests that follow from it are run while the engine and the
    // voice, both local to this test, still exist.
    releaseAllRegionClaims(*engine, voice);
    runPendingStreamRequests(nullptr);
}

} // namespace

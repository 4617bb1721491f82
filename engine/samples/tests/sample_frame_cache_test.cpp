// The sample frame read cache: WAVs written by sox (and their twins in other
// widths and the compressed format), python3's values as the oracle, the
// cache's fill count as the counting block source.
#include "engine/settings/preferences.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/samples/sample_file_cache.h"
#include "engine/samples/sample_file_header.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_frame_reader.h"
#include "engine/samples/sample_services.h"
#include "engine/samples/slice_markers.h"
#include "engine/voices/tests/python_oracle.h"
#include "sample_file_doubles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

void runOk(const std::string& command)
{
    // The fatal assertion leaves only this helper, so the calling test carries on; the command and
    // its output are in the message to explain any failures that follow.
    const zt::CommandResult r = zt::runCommand(command);
    ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.output;
}

// python3's values of channel `channel` of a 16-bit WAV, divided by 32,768.
std::vector<double> pythonWavValues(const std::filesystem::path& file, int32_t channel)
{
    // The frames are interleaved, so the slice takes every n-th value from the channel's own
    // position: channel 1 of a stereo file is values 1, 3, 5 and so on. Printing with repr keeps
    // the full double, for example 16384 as 0.5.
    return voicestest::pythonNumbers("import wave, struct\n"
                                     "f = wave.open('" + file.string() + "', 'rb')\n"
                                     "n = f.getnchannels()\n"
                                     "d = f.readframes(f.getnframes())\n"
                                     "v = struct.unpack('<%dh' % (len(d) // 2), d)\n"
                                     "for x in v[" + std::to_string(channel) + "::n]:\n"
                                     "    print(repr(x / 32768.0))\n");
}

// Base for the cache tests. The cache, its two switches and the open file behind it are shared by
// the whole process, so TearDown puts all of them back, whatever a test left set.
class SampleFrameCache : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        enginetest::PoolsTest::SetUp();
        installSampleServices();
    }
    void TearDown() override
    {
        // The switches go back first, since a test may end with one still on, as the reversed test
        // does with zero reads. The samples are then destroyed while the sample services and the
        // pools still exist.
        setSampleFrameCacheReversed(false);
        setSampleFrameCacheZeroReads(false);
        samples.clear();
        clearSampleFrameCache();
        installSampleServices(false);
        closeCachedSampleFile();
        takeSampleMissing();
        enginetest::PoolsTest::TearDown();
    }
    // A sox-made WAV: `frames` frames of a 440 Hz sine (channel 2 at 660 Hz).
    std::filesystem::path soxWav(const std::string& leaf, int32_t frames, int32_t channels, const char* format = "-b 16")
    {
        const auto file = dir / leaf;
        // The two sines give the channels different contents, so a read of the wrong channel shows
        // up in the values. The gain of -3 dB holds the peaks at about 0.71 of full scale, clear
        // of clipping.
        runOk(std::string("sox -r 44100 -n ") + format + " -c " + std::to_string(channels) + " '" + file.string() +
              "' synth " + std::to_string(frames) + "s sine 440 sine 660 gain -3");
        return file;
    }
    BSample& load(const std::filesystem::path& file, int32_t kind)
    {
        // Held by pointer so that the returned reference stays valid when a later load makes the
        // vector grow; several tests keep one sample while loading another.
        samples.push_back(std::make_unique<BSample>(BPath(file.string().c_str()), kind));
        EXPECT_EQ(samplePool().services().loadAudioData(*samples.back()), 0) << file;
        return *samples.back();
    }
    std::vector<double> frames(const BSample& sample, int32_t first, int32_t end, int32_t channel)
    {
        // Reads one channel of the frames from first up to, but not including, end. The cache
        // delivers floats, so an expected value has to pass through float as well before it is
        // compared as a double.
        std::vector<float> out(size_t(end - first));
        float* channels[] = {out.data()};
        EXPECT_TRUE(readFramesCached(sample, first, end, channel, channel + 1, channels));
        return std::vector<double>(out.begin(), out.end());
    }

    zt::TempDir dir;
    voicestest::TestSampleReader reader;
    std::vector<std::unique_ptr<BSample>> samples;
};

TEST_F(SampleFrameCache, AlternatingRegionsFillEachEntryOnceThenHit)
{
    BSample& sample = load(soxWav("long.wav", 120000, 1), BSample::kKindWav);
    const std::vector<double> expected = pythonWavValues(dir / "long.wav", 0);
    ASSERT_EQ(expected.size(), 120000u);
    // Tests compare differences of the fill counter, as it is not reset between them.
    const uint64_t before = sampleFrameCacheFills();
    float v = 0.0f;
    float* out[] = {&v};
    // Five rounds of two single-frame reads in distant regions make ten reads but only two fills.
    // A cache that kept just one region would fill ten times.
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(readFramesCached(sample, 0, 1, 0, 1, out));
        EXPECT_EQ(v, float(expected[0]));
        ASSERT_TRUE(readFramesCached(sample, 100000, 100001, 0, 1, out));
        EXPECT_EQ(v, float(expected[100000]));
    }
    EXPECT_EQ(sampleFrameCacheFills() - before, 2u);

    // A third region evicts the entry refilled longest ago (entry order
    // alternates), never the one just filled.
    ASSERT_TRUE(readFramesCached(sample, 50000, 50001, 0, 1, out));
    // Frame 50001 lies in the block just filled for frame 50000, so the pair costs one fill and
    // the total is 3. Had the new block been evicted at once, it would be 4.
    ASSERT_TRUE(readFramesCached(sample, 50001, 50002, 0, 1, out));
    EXPECT_EQ(sampleFrameCacheFills() - before, 3u);
}

TEST_F(SampleFrameCache, ReversedReadsMirrorAndAnotherSampleEmptiesTheCache)
{
    BSample& a = load(soxWav("a.wav", 3000, 2), BSample::kKindWav);
    const std::vector<double> a0 = pythonWavValues(dir / "a.wav", 0);
    const std::vector<double> a1 = pythonWavValues(dir / "a.wav", 1);

    setSampleFrameCacheReversed(true);
    // Reversed frame i is frame 2999 - i of the file, so the last index gives the first frame and
    // index 0 gives the last.
    EXPECT_EQ(frames(a, 2999, 3000, 0), std::vector<double>{double(float(a0[0]))});
    EXPECT_EQ(frames(a, 0, 1, 1), std::vector<double>{double(float(a1[2999]))});
    // A block filled reversed is not valid forwards.
    setSampleFrameCacheReversed(false);
    // Counted from after the switch back to forward reading, so the fills of the reversed reads
    // are left out.
    const uint64_t before = sampleFrameCacheFills();
    EXPECT_EQ(frames(a, 0, 1, 0), std::vector<double>{double(float(a0[0]))});
    EXPECT_EQ(sampleFrameCacheFills() - before, 1u);

    // Another sample at the same block numbers: its own values, and the first
    // sample's block is gone.
    runOk("sox '" + (dir / "a.wav").string() + "' '" + (dir / "b.wav").string() + "' remix 2");
    BSample& b = load(dir / "b.wav", BSample::kKindWav);
    EXPECT_EQ(frames(b, 0, 1, 0), std::vector<double>{double(float(a1[0]))});
    EXPECT_EQ(frames(a, 0, 1, 0), std::vector<double>{double(float(a0[0]))});
    // One forward fill of a, one for b, and one for a again. If the block of a had survived the
    // change of sample, the total would be 2.
    EXPECT_EQ(sampleFrameCacheFills() - before, 3u);

    // The read still succeeds and gives zeros, although the block with these frames has just been
    // filled with real data.
    setSampleFrameCacheZeroReads(true);
    EXPECT_EQ(frames(a, 10, 12, 1), (std::vector<double>{0.0, 0.0}));
}

TEST_F(SampleFrameCache, EveryFormatReadsTheWavValues)
{
    // Widening 16-bit values to 24 bits or to float loses nothing, and the compressed twin must be
    // lossless, so the values below are compared for equality without a tolerance.
    const auto wav = soxWav("w16.wav", 1800, 2);
    runOk("sox '" + wav.string() + "' -b 24 '" + (dir / "w24.wav").string() + "'");
    runOk("sox '" + wav.string() + "' -e floating-point -b 32 '" + (dir / "wf.wav").string() + "'");
    BSample& w16 = load(wav, BSample::kKindWav);
    ASSERT_TRUE(w16.exportToFile(BPath((dir / "packed.qcw").string().c_str()), true, false));

    const std::vector<double> c0 = pythonWavValues(wav, 0);
    const std::vector<double> c1 = pythonWavValues(wav, 1);
    std::vector<double> e0, e1;
    for (size_t i = 0; i < c0.size(); ++i) {
        // A 16-bit value over 32,768 fits a float exactly, so this cast changes no value and only
        // matches the type the cache returns.
        e0.push_back(double(float(c0[i])));
        e1.push_back(double(float(c1[i])));
    }
    const std::pair<const char*, int32_t> twins[] = {
        {"w16.wav", BSample::kKindWav}, {"w24.wav", BSample::kKindWav},
        {"wf.wav", BSample::kKindWav},  {"packed.qcw", BSample::kKindCompressed}};
    for (const auto& [leaf, kind] : twins) {
        BSample& s = load(dir / leaf, kind);
        EXPECT_EQ(frames(s, 0, 1800, 0), e0) << leaf;
        EXPECT_EQ(frames(s, 0, 1800, 1), e1) << leaf;
        // From the file as well as from memory.
        s.releaseAudio();
        // Needed after releasing the audio, since blocks filled from memory could otherwise answer
        // the next read without touching the file. That read begins at frame 700, so the seek into
        // the file is covered too.
        clearSampleFrameCache();
        EXPECT_EQ(frames(s, 700, 1800, 1), std::vector<double>(e1.begin() + 700, e1.end())) << leaf;
    }
}

// A sample whose data was never read (its header came with the instrument)
// is loaded when the cache turns to it while background loading is on, and
// read from its file block by block when it is off.
TEST_F(SampleFrameCache, UnreadSamplesLoadFirstWithBackgroundLoading)
{
    const auto wav = soxWav("bg.wav", 2000, 1);
    const std::vector<double> expected = pythonWavValues(wav, 0);
    // The preference is global, so its value is kept here and restored after both rounds.
    const bool background = gPreferences.loadSamplesInBackground;
    for (const bool on : {true, false}) {
        gPreferences.loadSamplesInBackground = on;
        BSample& s = load(wav, BSample::kKindWav);
        // Releasing the audio and clearing kDataRead together put the sample in the state of one
        // whose header alone is known; load has already read it in full.
        s.releaseAudio();
        s.flags &= ~BSample::kDataRead;
        clearSampleFrameCache();
        // Taken after the setup, so that the difference shows only what the cached read does: one
        // change when it loads the sample, none when it reads blocks from the file.
        const uint32_t changes = samplePool().changeCounter.load();
        EXPECT_EQ(frames(s, 1500, 1502, 0), (std::vector<double>{double(float(expected[1500])),
                                                                  double(float(expected[1501]))}))
            << on;
        EXPECT_EQ(s.audioInMemory(), on);
        EXPECT_EQ(samplePool().changeCounter.load() - changes, on ? 1u : 0u);
        // With background loading on, the cached read has already brought the data in. With it
        // off, this call does the loading and answers 0, so the audio is in memory after either
        // round.
        EXPECT_EQ(s.ensureAvailable(), on ? BSample::kAlreadyLoaded : 0) << on;
        EXPECT_TRUE(s.audioInMemory());
    }
    gPreferences.loadSamplesInBackground = background;
}

TEST_F(SampleFrameCache, RangesOutsideTheSampleReadNothing)
{
    BSample& s = load(soxWav("r.wav", 600, 2), BSample::kKindWav);
    // The value 7 cannot come from the sample, whose values stay within -1 to 1, so finding it
    // afterwards proves that a refused read wrote nothing.
    std::vector<float> a(700, 7.0f), b(700, 7.0f);
    float* out[] = {a.data(), b.data()};
    EXPECT_FALSE(readFramesCached(s, 599, 601, 0, 2, out)) << "past the end";
    EXPECT_FALSE(readFramesCached(s, -1, 1, 0, 2, out)) << "before the start";
    EXPECT_FALSE(readFramesCached(s, 0, 1, 1, 3, out)) << "a channel the sample lacks";
    // The array has only two pointers, so the channel range must be refused before an output is
    // touched.
    EXPECT_FALSE(readFramesCached(s, 0, 1, 0, 17, out)) << "past 16 channels";
    EXPECT_FALSE(readFramesCached(s, 5, 4, 0, 1, out)) << "end before first";
    EXPECT_EQ(a[0], 7.0f);
    EXPECT_EQ(b[0], 7.0f);
    // The end is exclusive, so 600 is the largest that is accepted for 600 frames, and frame 599
    // is the last one written.
    ASSERT_TRUE(readFramesCached(s, 0, 600, 0, 2, out));
    const std::vector<double> c1 = pythonWavValues(dir / "r.wav", 1);
    EXPECT_EQ(b[599], float(c1[599]));
}

TEST_F(SampleFrameCache, InterpolationReproducesACubic)
{
    BSample s(BPath((dir / "cubic.wav").string().c_str()), BSample::kKindWav);
    // The sample gets 64 frames of 32-bit float audio in memory; its path is never written, so the
    // values can only come from that buffer.
    ASSERT_EQ(s.createAudio(1, 32, 44100.0, 64), 0);
    // A cubic interpolator reproduces this curve up to rounding. A linear one would miss it
    // halfway between frames 21 and 22 by 1.125 / 4096, about 0.00027, far beyond the tolerance of
    // 1e-6.
    auto cubic = [](double x) { return (x - 20.0) * (x - 20.0) * (x - 20.0) / 4096.0 + (x - 20.0) / 8.0; };
    auto* data = static_cast<float*>(s.audio.data());
    for (int i = 0; i < 64; ++i)
        data[i] = float(cubic(i));
    auto record = std::make_unique<SampleFrameCacheRecord>();
    for (const double x : {0.0, 0.25, 0.5}) {
        bool ok = false;
        EXPECT_NEAR(s.interpolatedValue(*record, 21, x, 0, ok), cubic(21 + x), 1e-6) << x;
        EXPECT_TRUE(ok);
    }
    // Neighbours outside the sample count as 0; a missing channel fails.
    bool ok = false;
    // Frame 0 has no neighbour before it, but at fraction 0 the neighbours carry no weight, so the
    // result is still the frame's own value.
    EXPECT_NEAR(s.interpolatedValue(*record, 0, 0.0, 0, ok), cubic(0), 1e-6);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.interpolatedValue(*record, 5, 0.5, 1, ok), 0.0f);
    EXPECT_FALSE(ok);
    // The same record is reused after its direction changes, so what it holds from the forward
    // reads must not be returned. Index 63 of 64 frames then means frame 0.
    record->reversed = true;
    EXPECT_EQ(s.cachedValue(*record, 63, 0, ok), float(cubic(0)));
    EXPECT_TRUE(ok);
}

TEST(SampleFileKinds, ExtensionsAreComparedWhole)
{
    // This form takes the extension as given and knows only capitals, so "Wav" is kind 6 here,
    // while the path form below finds kind 0. "WA" and "WAVE" show that a shorter or longer text
    // does not match either.
    const std::pair<const char*, int32_t> cases[] = {
        {"WAV", 0}, {"Wav", 6}, {"wav", 6}, {"AIF", 1}, {"AIFF", 1}, {"AIFC", 6}, {"QCW", 2}, {"REX", 3},
        {"RX2", 3}, {"RCY", 3}, {"SND", 4}, {"WAVE", 6}, {"WA", 6}, {"", 6}};
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(sampleFileKind(std::string_view(text)), kind) << text;
    // The path form upper-cases first.
    EXPECT_EQ(sampleFileKind(BPath("/a/loop.Wav")), 0);
    // An 80-bit big-endian float: the exponent 0x400E less the bias 16383 is 15, which leaves the
    // top 16 bits of the mantissa, 0xAC44, as the whole number 44100.
    const uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(extended80ToDouble(rate), 44100.0);
}

TEST_F(SampleFrameCache, ShortDataLoadsByTheWidthRule)
{
    // 8-bit mono, one byte short: the frame count stays, the last byte is 0.
    runOk("sox -r 8000 -n -b 8 -c 1 '" + (dir / "m8.wav").string() + "' synth 100s sine 300");
    runOk("truncate -s -1 '" + (dir / "m8.wav").string() + "'");
    BSample& m8 = load(dir / "m8.wav", BSample::kKindWav);
    EXPECT_EQ(m8.playback.frameCount, 100);
    EXPECT_EQ(m8.loadedBytes, 100);
    EXPECT_EQ(static_cast<const uint8_t*>(m8.audio.data())[99], 0);
    EXPECT_NE(static_cast<const uint8_t*>(m8.audio.data())[98], 0);

    // 16-bit, 2 bytes short: only the bytes read, whole frames of them.
    runOk("sox -r 8000 -n -b 16 -c 1 '" + (dir / "m16.wav").string() + "' synth 101s sine 300");
    runOk("truncate -s -2 '" + (dir / "m16.wav").string() + "'");
    BSample& m16 = load(dir / "m16.wav", BSample::kKindWav);
    EXPECT_EQ(m16.loadedBytes, 200);
    EXPECT_EQ(m16.playback.frameCount, 100);

    // 16-bit, 4 bytes short: completed with zeros.
    runOk("sox -r 8000 -n -b 16 -c 1 '" + (dir / "f16.wav").string() + "' synth 101s sine 300");
    runOk("truncate -s -4 '" + (dir / "f16.wav").string() + "'");
    BSample& f16 = load(dir / "f16.wav", BSample::kKindWav);
    EXPECT_EQ(f16.loadedBytes, 202);
    EXPECT_EQ(f16.playback.frameCount, 101);
    EXPECT_EQ(frames(f16, 99, 101, 0)[1], 0.0);

    // A header that claims ten times what the file holds loads the frames
    // present, into memory for those only (the claim once took its own size).
    runOk("sox -r 8000 -n -b 16 -c 1 '" + (dir / "cut.wav").string() + "' synth 20000s sine 300");
    runOk("truncate -s 4044 '" + (dir / "cut.wav").string() + "'");
    BSample& cut = load(dir / "cut.wav", BSample::kKindWav);
    EXPECT_EQ(cut.playback.frameCount, 2000);
    EXPECT_LT(cut.audio.size(), 3 * 4000u);
}

TEST(SampleContainerPath, ContainerOrOwnPath)
{
    // Only paths are compared, so none of these files has to exist. A sample outside a monolith
    // answers its own path, and one inside answers the outer file without the inner name.
    BSample plain(BPath("/a/loop.qcw"), BSample::kKindCompressed);
    EXPECT_EQ(plain.containerFilePath(), BPath("/a/loop.qcw"));
    BPath inside;
    ASSERT_TRUE(inside.setContainerPath(BPath("/b/kit.zqx"), BPath("snare.wav")));
    BSample held(inside, BSample::kKindWav);
    EXPECT_EQ(held.containerFilePath(), BPath("/b/kit.zqx"));
}

} // namespace

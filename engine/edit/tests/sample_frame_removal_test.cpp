// Cutting frames out of a sample in memory, and a zone's length in bars,
// beats and thousandths.

#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Cuts frame ranges out of samples held in memory, and splits a zone's length into bars, beats and
// thousandths. The removal tests fill a sample with patterned bytes, keep a copy, call
// removeFrames and compare what is left with a result spliced from the copy. A refused cut must
// leave frame count and bytes as they were. The length tests set up one zone afresh for each table
// row and read three outputs.
class FrameRemovalTest : public enginetest::OneEngineTest {
protected:
    void TearDown() override
    {
        // A failed assertion leaves a test early, so a sample still held is freed here. Tests that
        // free their own must leave the pointer null, or it would be destroyed twice.
        if (sample)
            BSamplePoolItem::destroy(sample);
        OneEngineTest::TearDown();
    }

    // A sample whose every byte is its index's low byte, 16-bit stereo by
    // default: frame f starts at byte f * bytesPerFrame.
    void makeSample(int32_t channels, int32_t bits, int32_t frames)
    {
        sample = BSamplePoolItem::create(BPath("/tmp/frames.wav"));
        ASSERT_NE(sample, nullptr);
        ASSERT_EQ(sample->createAudio(channels, bits, 44100.0, frames), 0);
        auto* bytes = static_cast<uint8_t*>(sample->audio.data());
        const size_t size = size_t(frames) * size_t(channels) * size_t(bits / 8);
        // Seven times the index alone would repeat every 256 bytes, and i / 251 sets such bytes
        // apart: index 0 stores 0, index 256 gives 1792 + 1 = 1793, stored as 1.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(i * 7 + i / 251);
        original.assign(bytes, bytes + size);
    }

    std::vector<uint8_t> bytes() const
    {
        const auto* b = static_cast<const uint8_t*>(sample->audio.data());
        return {b, b + sample->playback.dataSize};
    }

    BSamplePoolItem* sample = nullptr;
    std::vector<uint8_t> original;
};

TEST_F(FrameRemovalTest, KeepsTheFramesAroundTheRange)
{
    struct Case {
        int32_t start, count;
    };
    // The cuts take the head, the tail, a piece of the middle and the whole sample. The last must
    // also succeed, leaving no frames.
    for (const Case c : {Case{0, 100}, Case{900, 100}, Case{450, 10}, Case{0, 1000}}) {
        SCOPED_TRACE(testing::Message() << c.start << ", " << c.count);
        makeSample(2, 16, 1000);
        ASSERT_TRUE(sample->removeFrames(c.start, c.count));
        EXPECT_EQ(sample->playback.frameCount, 1000 - c.count);
        EXPECT_EQ(sample->playback.dataSize, (1000 - c.count) * 4);
        EXPECT_EQ(sample->playback.formatCode, 2);
        EXPECT_EQ(sample->playback.channelCount, 2);
        EXPECT_TRUE(sample->modified);
        // A frame is 4 bytes here. Cutting 10 frames at 450 keeps bytes 0 to 1799 and 1840 to
        // 3999, 3960 in all.
        std::vector<uint8_t> expected(original.begin(), original.begin() + c.start * 4);
        expected.insert(expected.end(), original.begin() + (c.start + c.count) * 4, original.end());
        EXPECT_EQ(bytes(), expected);
        // makeSample overwrites the pointer without freeing the old sample, so each round frees
        // its own.
        BSamplePoolItem::destroy(sample);
        sample = nullptr;
    }
}

TEST_F(FrameRemovalTest, ByteSwappedAndOddCodesKeepTheirBytesAndMeaning)
{
    // 24-bit stored byte-swapped: the flag and the stored bytes stay.
    makeSample(1, 24, 300);
    sample->playback.flag = 1;
    ASSERT_TRUE(sample->removeFrames(100, 100));
    EXPECT_EQ(sample->playback.flag, 1);
    EXPECT_EQ(sample->playback.formatCode, 3);
    // At 3 bytes a frame, frames 100 to 199 are bytes 300 to 599.
    std::vector<uint8_t> expected(original.begin(), original.begin() + 300);
    expected.insert(expected.end(), original.begin() + 600, original.end());
    EXPECT_EQ(bytes(), expected);
    BSamplePoolItem::destroy(sample);

    // 8-bit offset and 32-bit integer data must not turn into signed bytes
    // or floats: the same bytes would sound different.
    for (const int32_t code : {1, 4}) {
        makeSample(1, code == 1 ? 8 : 32, 64);
        // Set by hand after creation, so the check below shows that the cut keeps the code instead
        // of choosing one from the bit depth.
        sample->playback.formatCode = code;
        ASSERT_TRUE(sample->removeFrames(0, 32));
        EXPECT_EQ(sample->playback.formatCode, code);
        EXPECT_EQ(sample->playback.frameCount, 32);
        BSamplePoolItem::destroy(sample);
    }
    sample = nullptr;
}

TEST_F(FrameRemovalTest, RefusesWhatItMustNotCut)
{
    makeSample(2, 16, 1000);
    // Ranges outside the sample, counted in 64 bits.
    struct Case {
        int32_t start, count;
    };
    // 901 + 100 ends one frame too far. 1 + INT32_MAX would wrap to a negative end in 32 bits and
    // pass a plain comparison with the frame count.
    for (const Case c : {Case{-1, 10}, Case{10, -1}, Case{901, 100}, Case{1, INT32_MAX}, Case{INT32_MAX, 1}}) {
        SCOPED_TRACE(testing::Message() << c.start << ", " << c.count);
        EXPECT_FALSE(sample->removeFrames(c.start, c.count));
        EXPECT_EQ(sample->playback.frameCount, 1000);
        EXPECT_EQ(bytes(), original);
    }
    // A block-coded format and a streamed sample stay as they are.
    sample->playback.formatCode = 7;
    EXPECT_FALSE(sample->removeFrames(0, 100));
    EXPECT_EQ(sample->playback.frameCount, 1000);
    // Back to a format that can be cut, so that only the preload size can cause the next refusal.
    sample->playback.formatCode = 2;
    sample->playback.preloadSize = 4096;
    EXPECT_FALSE(sample->removeFrames(0, 100));
    EXPECT_EQ(sample->playback.frameCount, 1000);
    sample->playback.preloadSize = 0;
    EXPECT_FALSE(sample->modified);
    EXPECT_EQ(bytes(), original);
}

class BarsBeatsTest : public enginetest::OneZoneEngineTest {
protected:
    void SetUp() override
    {
        OneZoneEngineTest::SetUp();
        setUpZone("/s/bars.wav", 96000);
        sample->playback.sampleRate = 48000;
    }
};

TEST_F(BarsBeatsTest, SplitsTheLengthAtTheTempoOfOneMeasure)
{
    struct Case {
        int32_t start, end, num, denom;
        float scaling;
        bool regionOnly;
        int32_t bars, beats, thousandths;
    };
    // sampleEnd counts back from the end: -12000 leaves 84000 of 96000 frames, which is 1.75 s or
    // 3.5 beats of half a second. The 3/4 row still expects exactly one bar, so the beat length
    // follows the measure: 2 s over 3 beats.
    const Case cases[] = {
        {0, 0, 4, 4, 1.0f, false, 1, 0, 0},        // 2 s at 120: one bar
        {24000, 0, 4, 4, 1.0f, true, 0, 3, 0},     // 1.5 s: three beats
        {24000, 0, 4, 4, 1.0f, false, 1, 0, 0},    // the region ignored
        {0, -12000, 4, 4, 1.0f, true, 0, 3, 500},  // 1.75 s
        {0, 0, 4, 4, 2.0f, false, 2, 0, 0},        // twice the tempo
        {0, 0, 3, 4, 1.0f, false, 1, 0, 0},        // a bar is num beats
        {48000, -48000, 4, 4, 1.0f, true, 0, 0, 0}, // nothing played
        {0, 0, 0, 4, 1.0f, false, 0, 0, 0},        // no measure
        {0, 0, 4, 0, 1.0f, false, 0, 0, 0},
        {0, 0, 4, 4, 0.0f, false, 0, 0, 0},        // no tempo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.end << " " << c.num << "/" << c.denom << " x"
                                        << c.scaling << (c.regionOnly ? " region" : ""));
        zone->sampleStart = c.start;
        zone->sampleEnd = c.end;
        zone->measureNum = int8_t(c.num);
        zone->measureDenom = int8_t(c.denom);
        zone->tempoScaling = c.scaling;
        // Starting at -1 makes an output that the call never writes fail, even where 0 is
        // expected.
        int32_t bars = -1, beats = -1, thousandths = -1;
        zone->lengthAsBarsBeats(bars, beats, thousandths, c.regionOnly);
        EXPECT_EQ(bars, c.bars);
        EXPECT_EQ(beats, c.beats);
        EXPECT_EQ(thousandths, c.thousandths);
    }
}

TEST_F(BarsBeatsTest, WritesZerosWithoutARate)
{
    sample->playback.sampleRate = 0;
    int32_t bars = -1, beats = -1, thousandths = -1;
    zone->lengthAsBarsBeats(bars, beats, thousandths, false);
    EXPECT_EQ(bars, 0);
    EXPECT_EQ(beats, 0);
    EXPECT_EQ(thousandths, 0);
}

} // namespace

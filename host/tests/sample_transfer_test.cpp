/*
 * Checks the conversions between separate float channels and interleaved stream samples, in both
 * directions. toStreamInt16 is pinned to exact values first, and the stereo routines are then held
 * against it and against interleaveFrames and deinterleaveFrames, which take the channel count and
 * sample type as arguments. The last two tests drive the same transfers through RingPieces, where
 * one block may be split over the end and the start of a ring. Buffers are filled beforehand with
 * values such as 7, 9 or 77, so a write outside the block shows up.
 */
#include "host/sample_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using QV::QSA::StreamSamples;
using QV::QSA::transferStereoFrames;

// The scale is 32767 and the fraction is dropped towards zero: 0.99999 gives 32766.67 and so
// 32766, 0.5 gives 16383.5 and so 16383. Both ends saturate symmetrically, which is why -1.5 and
// minus infinity give -32767 and not -32768. NaN becomes 0.
TEST(SampleTransferTest, SixteenBitConversionTruncatesAndSaturates)
{
    struct Case {
        float sample;
        int16_t expected;
    };
    const Case cases[] = { { 1.0f, 32767 }, { -1.0f, -32767 }, { 0.99999f, 32766 }, { 1.5f, 32767 },
        { -1.5f, -32767 }, { 0.5f, 16383 }, { -0.5f, -16383 }, { 0.00002f, 0 }, { -0.00002f, 0 },
        { 1e30f, 32767 }, { -std::numeric_limits<float>::infinity(), -32767 },
        { std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (const Case& c : cases) {
        EXPECT_EQ(QV::QSA::toStreamInt16(c.sample), c.expected) << c.sample;
        // The stereo routine agrees on every lane, four frames at a time and one by one.
        const std::vector<float> left(5, c.sample);
        // The right channel holds the negated sample, so swapped or mixed lanes show up for any
        // case that isn't zero or NaN. Of the five frames, 0 to 3 fill one vector step and frame 4
        // is left for the scalar tail.
        const std::vector<float> right(5, -c.sample);
        const float* channels[2] = { left.data(), right.data() };
        int16_t stream[10];
        transferStereoFrames(channels, stream, 5);
        for (int f = 0; f < 5; ++f) {
            EXPECT_EQ(stream[2 * f], c.expected) << c.sample << " frame " << f;
            EXPECT_EQ(stream[2 * f + 1], QV::QSA::toStreamInt16(-c.sample)) << c.sample << " frame " << f;
        }
    }
    EXPECT_FLOAT_EQ(QV::QSA::fromStreamInt16(32767), 1.0f);
    // Capture divides by 32767 and doesn't clamp, so the one extra negative code lands slightly
    // below -1.
    EXPECT_LT(QV::QSA::fromStreamInt16(-32768), -1.0f);
}

// The stereo routines against the general ones on random data, for short
// counts (the scalar tail alone, and around one vector step) and a period.
TEST(SampleTransferTest, StereoRoutinesEqualTheGeneralPath)
{
    // The fixed seed repeats the same data on each run of a build, so a failing count can be
    // reproduced.
    std::mt19937 random(53);
    // The range goes past full scale, so about three samples in eight take the saturating path of
    // the int16 conversion.
    std::uniform_real_distribution<float> samples(-1.6f, 1.6f);
    std::uniform_int_distribution<int> ints(-32768, 32767);
    std::vector<uint32_t> counts = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 480 };
    for (const uint32_t frames : counts) {
        SCOPED_TRACE(frames);
        // One guard sample past the end shows a routine that writes too far.
        std::vector<float> left(frames + 1);
        std::vector<float> right(frames + 1);
        for (uint32_t f = 0; f < frames; ++f) {
            left[f] = samples(random);
            right[f] = samples(random);
        }
        const float* channels[2] = { left.data(), right.data() };

        std::vector<float> floatStream(2 * frames + 1, 7.0f);
        std::vector<float> floatGeneral(2 * frames + 1, 7.0f);
        transferStereoFrames(channels, floatStream.data(), frames);
        QV::QSA::interleaveFrames(channels, 2, floatGeneral.data(), 2, StreamSamples::float32, frames);
        // memcmp compares bit patterns, which is stricter than ==: it tells -0 from 0. The guard
        // sample is part of the compared range.
        EXPECT_EQ(std::memcmp(floatStream.data(), floatGeneral.data(), floatStream.size() * 4), 0);
        // Needed besides the comparison, which would still pass if both routines overwrote the
        // guard alike. With 0 frames the guard is the whole buffer.
        EXPECT_EQ(floatStream.back(), 7.0f);

        std::vector<int16_t> intStream(2 * frames + 1, 7);
        std::vector<int16_t> intGeneral(2 * frames + 1, 7);
        transferStereoFrames(channels, intStream.data(), frames);
        QV::QSA::interleaveFrames(channels, 2, intGeneral.data(), 2, StreamSamples::int16, frames);
        EXPECT_EQ(intStream, intGeneral);
        EXPECT_EQ(intStream.back(), 7);

        // Capture: random streams into two channels each way.
        std::vector<int16_t> capturedInts(2 * frames);
        for (int16_t& v : capturedInts)
            v = static_cast<int16_t>(ints(random));
        std::vector<float> capturedFloats(2 * frames);
        for (float& v : capturedFloats)
            v = samples(random);
        for (const StreamSamples kind : { StreamSamples::float32, StreamSamples::int16 }) {
            // 9 lies outside the range of the captured samples, so an element that was never
            // written can't pass for data.
            std::vector<float> l1(frames + 1, 9.0f), r1(frames + 1, 9.0f), l2(frames + 1, 9.0f), r2(frames + 1, 9.0f);
            float* stereo[2] = { l1.data(), r1.data() };
            float* general[2] = { l2.data(), r2.data() };
            if (kind == StreamSamples::float32) {
                transferStereoFrames(capturedFloats.data(), stereo, frames);
                QV::QSA::deinterleaveFrames(capturedFloats.data(), 2, kind, general, 2, frames);
            } else {
                transferStereoFrames(capturedInts.data(), stereo, frames);
                QV::QSA::deinterleaveFrames(capturedInts.data(), 2, kind, general, 2, frames);
            }
            EXPECT_EQ(std::memcmp(l1.data(), l2.data(), l1.size() * 4), 0);
            EXPECT_EQ(std::memcmp(r1.data(), r2.data(), r1.size() * 4), 0);
            EXPECT_EQ(l1.back(), 9.0f);
        }
    }
}

TEST(SampleTransferTest, TheGeneralPathFillsMissingChannelsWithSilenceAndSkipsExtraOnes)
{
    const float left[3] = { 0.25f, 0.5f, 0.75f };
    // Channel 1 is null and stream position 2 has no channel at all; both must come out as zeros.
    // The stream is filled with 3 first, so the zeros have to be really written.
    const float* channels[2] = { left, nullptr };
    float stream[9];
    std::fill(std::begin(stream), std::end(stream), 3.0f);
    QV::QSA::interleaveFrames(channels, 2, stream, 3, StreamSamples::float32, 3);
    const float expected[9] = { 0.25f, 0, 0, 0.5f, 0, 0, 0.75f, 0, 0 };
    EXPECT_EQ(std::memcmp(stream, expected, sizeof stream), 0);

    float a[3] = { 9, 9, 9 };
    float* targets[1] = { a };
    // With one target only position 0 of each three-sample frame is read, so a[2] comes from
    // stream index 6.
    QV::QSA::deinterleaveFrames(expected, 3, StreamSamples::float32, targets, 1, 3);
    EXPECT_EQ(a[0], 0.25f);
    EXPECT_EQ(a[2], 0.75f);
}

// Ring pieces: the second piece continues the frame count, a piece of 0
// bytes adds nothing, and the block length bounds what a lock hands out.
TEST(SampleTransferTest, CapturePiecesContinueAcrossTheWrap)
{
    const int16_t ring[8] = { 32767, -32767, 1, 2, 3, 4, 5, 6 };
    float left[4], right[4];
    std::fill_n(left, 4, 9.0f);
    std::fill_n(right, 4, 9.0f);
    float* const channels[2] = { left, right };

    // RingPieces takes non-const pointers while the ring is const, so these casts hold only as
    // long as capture just reads. The piece of 8 bytes is two stereo int16 frames, (3, 4) and (5,
    // 6); the block asks for 4 frames but gets 2, and left[2] keeps its 9.
    QV::QSA::RingPieces onePiece { const_cast<int16_t*>(ring + 4), 8, const_cast<int16_t*>(ring), 0 };
    EXPECT_EQ(QV::QSA::captureStereoPieces(onePiece, channels, 4), 2u);
    EXPECT_EQ(left[0], 3.0f / 32767.0f);
    EXPECT_EQ(right[1], 6.0f / 32767.0f);
    EXPECT_EQ(left[2], 9.0f);

    // The pieces hold 2 + 4 frames, but the block length of 3 ends the copy after one frame of the
    // second piece. That frame is the start of the ring, 32767 and -32767, and becomes output
    // frame 2.
    QV::QSA::RingPieces wrapped { const_cast<int16_t*>(ring + 4), 8, const_cast<int16_t*>(ring), 16 };
    EXPECT_EQ(QV::QSA::captureStereoPieces(wrapped, channels, 3), 3u);
    EXPECT_EQ(left[2], 1.0f);
    EXPECT_EQ(right[2], -1.0f);
    EXPECT_EQ(left[3], 9.0f);
}

TEST(SampleTransferTest, RenderPiecesWriteTheFirstTwoPositionsOfEachFrame)
{
    const float left[3] = { 1.5f, 0.99999f, -1.0f };
    const float right[3] = { -1.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f };
    const float* const channels[2] = { left, right };
    for (const uint32_t streamChannels : { 2u, 3u }) {
        SCOPED_TRACE(streamChannels);
        std::vector<int16_t> ring(3 * streamChannels + 1, 77);
        const uint32_t frameBytes = 2 * streamChannels;
        // Two frames at the end of the ring, the third (and one too many)
        // at its start; the last sample is past the block and stays.
        QV::QSA::RingPieces pieces { ring.data() + streamChannels, 2 * frameBytes, ring.data(), 2 * frameBytes };
        EXPECT_EQ(QV::QSA::renderStereoPieces(channels, 3, streamChannels, pieces), 3u);
        // Maps a block frame to its place in the ring: frames 0 and 1 lie at ring frames 1 and 2,
        // and frame 2 wraps to ring frame 0.
        const auto at = [&](uint32_t frame, uint32_t position) {
            return ring[((frame + 1) % 3) * streamChannels + position];
        };
        EXPECT_EQ(at(0, 0), 32767);
        EXPECT_EQ(at(0, 1), -32767);
        EXPECT_EQ(at(1, 0), 32766);
        EXPECT_EQ(at(1, 1), 0);
        EXPECT_EQ(at(2, 0), -32767);
        EXPECT_EQ(at(2, 1), 16383);
        // Positions after the second keep their old content here, unlike interleaveFrames, which
        // fills them with zeros.
        if (streamChannels == 3) {
            EXPECT_EQ(at(1, 2), 77);
        }
        EXPECT_EQ(ring.back(), 77);
    }
    int16_t mono[2] = { 5, 5 };
    // A stream of one channel has no second position to write, so the call reports 0 frames and
    // leaves the buffer alone.
    EXPECT_EQ(QV::QSA::renderStereoPieces(channels, 1, 1, { mono, 4, nullptr, 0 }), 0u);
    EXPECT_EQ(mono[0], 5);
}

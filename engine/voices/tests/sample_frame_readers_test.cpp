// The voice sample-frame readers on memory samples: the unity copy across
// window seams, reverse play, Lagrange against numpy (at a constant and at a
// per-frame pitch), the sinc tables'
// level, the loop walk (clamps, passes, alternating bounds, preview fade),
// the sample end, dry runs, both kernel routes, and no allocation on any
// reader path.
#include "engine/dsp/interpolation_kernel.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/tests/float_buffer_test_support.h"
#include "engine/voices/sample_frame_readers.h"
#include "engine/voices/sinc_table.h"
#include "engine/voices/tests/python_oracle.h"
#include "engine/voices/tests/reader_rig.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Readers = voicestest::ReaderRig;

// A deterministic integer pattern in -1000 .. 1000.
int32_t pattern(int32_t c, int32_t i) { return (i * 7919 + c * 104729) % 2001 - 1000; }

// One frame of the wide route at fraction x from taps e-1 .. e+2: the weights
// c0 = -x(x-1)(x-2)/6, c1 = (x+1)(x-1)(x-2)/2, c2 = -(x+1)x(x-2)/2 and c3 =
// (x+1)x(x-1)/6, each product rounded in that order, then c0 a rounded and
// each later term fused into the sum.
float wideRouteFrame(float x, const float* taps)
{
    const float xm1 = x - 1.0f;
    const float xm2 = x - 2.0f;
    const float xp1 = x + 1.0f;
    float t = x * xm1;
    t = t * xm2;
    const float c0 = t * (-1.0f / 6.0f);
    t = xp1 * xm1;
    t = t * xm2;
    const float c1 = t * 0.5f;
    t = xp1 * x;
    t = t * xm2;
    const float c2 = t * -0.5f;
    t = xp1 * x;
    t = t * xm1;
    const float c3 = t * (1.0f / 6.0f);
    float s = c0 * taps[0];
    s = std::fma(c1, taps[1], s);
    s = std::fma(c2, taps[2], s);
    return std::fma(c3, taps[3], s);
}

TEST_F(Readers, UnityCopiesEveryFrameExactlyAcrossWindowSeams)
{
    // Stereo 16-bit at the engine's rate: ratio 1, blocks of 700 frames
    // cross the 512-frame windows at different places.
    makeSample(2, 16, 3000);
    auto* words = static_cast<int16_t*>(sample->audio.data());
    for (int32_t i = 0; i < 3000; ++i)
        for (int32_t c = 0; c < 2; ++c)
            words[2 * i + c] = int16_t(pattern(c, i) * 30);
    int32_t frame = 0;
    for (int32_t block = 0; block < 4; ++block) {
        int32_t advanced = 0;
        ASSERT_TRUE(render(700, &advanced));
        EXPECT_EQ(advanced, 700);
        for (int32_t j = 0; j < 700; ++j, ++frame)
            for (int32_t c = 0; c < 2; ++c)
                ASSERT_EQ(out(c, j), float(pattern(c, frame) * 30) * 0x1p-15f) << "frame " << frame;
    }
    EXPECT_EQ(voice->stream.position.frame, 2800);
}

TEST_F(Readers, ReversePlayRefillsAWindowFilledForward)
{
    makeSample(1, 32, 1000);
    fillFloat([](int32_t, int32_t i) { return i; });
    ASSERT_TRUE(render(100));
    const int32_t forward = voice->stream.activeWindow;
    EXPECT_EQ(voice->stream.windowStart[forward], 0);
    EXPECT_EQ(voice->stream.windowReverse[forward], 0);

    // Sample frame 50 in reverse play: the forward window holds it but does
    // not count for this direction.
    voice->stream.direction = -1;
    voice->stream.position = {1000 - 1 - 50, 0.0f};
    EXPECT_EQ(voice->stream.windowHolding(voice->stream.position.frame), -1);
    ASSERT_TRUE(render(10));
    for (int32_t j = 0; j < 10; ++j)
        EXPECT_EQ(out(0, j), float(50 - j));
    const int32_t reverse = voice->stream.activeWindow;
    EXPECT_EQ(voice->stream.windowStart[reverse], 0);
    EXPECT_EQ(voice->stream.windowReverse[reverse], 1);
    EXPECT_EQ(windows[size_t(reverse)].data[511], 0.0f) << "element k holds frame start + 511 - k";
    EXPECT_EQ(windows[size_t(reverse)].data[0], 511.0f);
}

TEST_F(Readers, LagrangeAtThreeQuartersMatchesNumpy)
{
    // Sample rate 33,075 at an engine rate of 44,100: ratio 0.75, positions
    // j × 0.75 exactly. 1,400 output frames cross two window seams.
    makeSample(1, 16, 1100, 33075);
    auto* words = static_cast<int16_t*>(sample->audio.data());
    for (int32_t i = 0; i < 1100; ++i)
        words[i] = int16_t(pattern(0, i) * 30);
    ASSERT_TRUE(render(700));
    std::vector<float> ours(channel(0), channel(0) + 700);
    ASSERT_TRUE(render(700));
    ours.insert(ours.end(), channel(0), channel(0) + 700);

    const std::vector<double> expected = voicestest::pythonNumbers(
        "import numpy as np\n"
        "n = 1100\n"
        "i = np.arange(n)\n"
        "y = ((i * 7919) % 2001 - 1000) * 30 / 32768.0\n"
        "def tap(k):\n"
        "    return np.where((k >= 0) & (k < n), y[np.clip(k, 0, n - 1)], 0.0)\n"
        "p = np.arange(1400) * 0.75\n"
        "e = np.floor(p).astype(int)\n"
        "x = p - e\n"
        "v = (tap(e - 1) * (-x * (x - 1) * (x - 2) / 6) + tap(e) * ((x + 1) * (x - 1) * (x - 2) / 2)\n"
        "     + tap(e + 1) * (-(x + 1) * x * (x - 2) / 2) + tap(e + 2) * ((x + 1) * x * (x - 1) / 6))\n"
        "for a in v:\n"
        "    print(repr(float(a)))\n");
    ASSERT_EQ(expected.size(), 1400u);
    for (size_t j = 0; j < expected.size(); ++j)
        ASSERT_NEAR(ours[j], expected[j], 1e-6) << "frame " << j;
}

TEST_F(Readers, BothLagrangeKernelRoutesGiveTheSameBits)
{
    // Blocks of 777 frames end chunks part-way; three channels. The SSE2
    // route keeps the portable one's bits; the AVX2 route fuses its
    // multiply-adds, so it agrees to rounding only.
    makeSample(3, 32, 4000, 36700);
    fillFloat([](int32_t c, int32_t i) { return std::sin(0.013 * (c + 1) * i) * 0.8; });
    const auto renderRoute = [&](bool vector, bool wide) {
        setVectorPathsEnabled(vector);
        setWideVectorPathsEnabled(wide);
        makeVoice();
        std::vector<float> result;
        for (int32_t block = 0; block < 4; ++block) {
            EXPECT_TRUE(render(777));
            for (int32_t c = 0; c < 3; ++c)
                result.insert(result.end(), channel(c), channel(c) + 777);
        }
        return result;
    };
    const std::vector<float> portable = renderRoute(false, false);
    const std::vector<float> sse2 = renderRoute(true, false);
    setWideVectorPathsEnabled(true);
    const bool wideRuns = wideVectorPathsEnabled();
    const std::vector<float> wide = renderRoute(true, true);
    setVectorPathsEnabled(true);
    ASSERT_EQ(portable.size(), sse2.size());
    EXPECT_EQ(0, std::memcmp(portable.data(), sse2.data(), portable.size() * sizeof(float)));
    if (!wideRuns)
        GTEST_SKIP() << "this processor has no AVX2 and FMA route";
    ASSERT_EQ(portable.size(), wide.size());
    for (size_t i = 0; i < portable.size(); ++i)
        ASSERT_NEAR(wide[i], portable[i], 1e-6) << "sample " << i;
}

TEST_F(Readers, TheWideConstantRunStopsWhereTheFourWideRouteDoes)
{
    // The wide route counts its chunks before it reads them: the chunks
    // before a window seam, the loop end and the sample end (2,347 frames,
    // not a whole number of chunks). At ratios on both sides of 1 and 2,
    // mono and stereo, blocks of 512 and 333 frames, it must play the same
    // frames as the four-wide route (to the fused rounding), move the play
    // position to the same place after every block and finish the voice in
    // the same block (a chunk read past a bound gives other values there).
    if (!vectorPathsEnabled())
        GTEST_SKIP() << "vector routes are off on this processor";
    setWideVectorPathsEnabled(true);
    if (!wideVectorPathsEnabled())
        GTEST_SKIP() << "this processor has no AVX2 and FMA route";
    struct Played {
        std::vector<float> frames;
        std::vector<PlayPosition> positions;
        int32_t finishedBlock = -1;
    };
    const auto play = [&](bool wide, int32_t channels, int32_t rate) {
        setWideVectorPathsEnabled(wide);
        makeSample(channels, 32, 2347, rate);
        fillFloat([](int32_t c, int32_t i) { return std::sin(0.021 * (c + 1) * i) * 0.7 + 0.001 * i; });
        setLoop(0, BLoop::kModeUntilEnd, 900, 611, 3);
        voice->selectLoop(0, false);
        Played p;
        for (int32_t block = 0; block < 80 && p.finishedBlock < 0; ++block) {
            const int32_t frames = block % 2 ? 333 : 512;
            EXPECT_TRUE(render(frames));
            for (int32_t c = 0; c < channels; ++c)
                p.frames.insert(p.frames.end(), channel(c), channel(c) + frames);
            p.positions.push_back(voice->stream.position);
            if (voice->fadeState == BVoice::kFadeFinished)
                p.finishedBlock = block;
        }
        return p;
    };
    for (int32_t channels : {1, 2})
        for (int32_t rate : {16317, 44056, 44144, 50000, 66150, 88100, 88200, 88300, 114660}) {
            const Played four = play(false, channels, rate);
            const Played eight = play(true, channels, rate);
            const std::string where = "channels " + std::to_string(channels) + " rate " + std::to_string(rate);
            ASSERT_GE(four.finishedBlock, 0) << where;
            EXPECT_EQ(eight.finishedBlock, four.finishedBlock) << where;
            ASSERT_EQ(eight.positions.size(), four.positions.size()) << where;
            for (size_t b = 0; b < four.positions.size(); ++b) {
                EXPECT_EQ(eight.positions[b].frame, four.positions[b].frame) << where << " block " << b;
                EXPECT_EQ(eight.positions[b].fraction, four.positions[b].fraction) << where << " block " << b;
            }
            ASSERT_EQ(eight.frames.size(), four.frames.size()) << where;
            for (size_t i = 0; i < four.frames.size(); ++i)
                ASSERT_NEAR(eight.frames[i], four.frames[i], 1e-6) << where << " sample " << i;
        }
    setWideVectorPathsEnabled(true);
}

TEST_F(Readers, TheWideRouteRoundsEachProductOfItsWeightsAndFusesItsSum)
{
    // The wide route's output, bit for bit: per frame the fraction in float,
    // the weights c0 = -x(x-1)(x-2)/6, c1 = (x+1)(x-1)(x-2)/2, c2 =
    // -(x+1)x(x-2)/2 and c3 = (x+1)x(x-1)/6 each product rounded in that
    // order, then c0 a rounded and each later term fused into the sum. At
    // ratios below 1, between 1 and 2 and above 2 (each form of the
    // constant run), one so small that it is no whole number of 2^-31
    // frames and one just large enough to be one (its lowest bit set: the
    // fractions just past each whole frame lie below 2^-8, where that bit
    // survives the conversion to float), and where the chunks meet a window
    // seam, mono and stereo, over two blocks (the second starts at a
    // fraction); the first block from frame 0 and from a fraction that is no
    // whole number of 2^-31 frames either (the run takes its positions as
    // such numbers where it can, in double where it cannot); with the 512-bit
    // route (sixteen lanes at ratios below 1) and without it.
    if (!vectorPathsEnabled())
        GTEST_SKIP() << "vector routes are off on this processor";
    setWideVectorPathsEnabled(true);
    if (!wideVectorPathsEnabled())
        GTEST_SKIP() << "this processor has no AVX2 and FMA route";
    constexpr int32_t kFrames = 8000;
    constexpr int32_t kBlock = 1000;
    const floattest::WidestSwitch widestGuard;
    for (bool widest : floattest::widestRouteSettings()) {
        setWidestVectorPathsEnabled(widest);
        for (int32_t channels : {1, 2})
            for (int32_t rate : {33075, 39690, 57330, 163170, 170, 225})
                for (float start : {0.0f, 0x1.000002p-9f}) {
                    makeSample(channels, 32, kFrames, rate);
                    fillFloat([](int32_t c, int32_t i) { return std::sin(0.017 * (c + 1) * i) * 0.9 + 1e-4 * i; });
                    voice->stream.position.fraction = start;
                    const auto* data = static_cast<const float*>(sample->audio.data());
                    const auto frameAt = [&](int32_t c, int64_t q) {
                        return q >= 0 && q < kFrames ? data[q * channels + c] : 0.0f;
                    };
                    for (int32_t block = 0; block < 2; ++block) {
                        const PlayPosition from = voice->stream.position;
                        ASSERT_TRUE(render(kBlock));
                        const double ratio = double(voice->pitchRatio);
                        const std::string where = std::string(widest ? "512-bit, " : "") + "channels " +
                                                  std::to_string(channels) + " rate " + std::to_string(rate) +
                                                  " start " + std::to_string(start) + " block " +
                                                  std::to_string(block);
                        for (int32_t k = 0; k < kBlock; ++k) {
                            const double p = double(from.fraction) + double(k) * ratio;
                            const int64_t e = from.frame + int64_t(std::trunc(p));
                            for (int32_t c = 0; c < channels; ++c) {
                                const float taps[4] = {frameAt(c, e - 1), frameAt(c, e), frameAt(c, e + 1),
                                                       frameAt(c, e + 2)};
                                const float expected = wideRouteFrame(float(p - std::trunc(p)), taps);
                                ASSERT_EQ(std::bit_cast<uint32_t>(out(c, k)), std::bit_cast<uint32_t>(expected))
                                    << where << " frame " << k << " channel " << c << ": " << out(c, k) << " against "
                                    << expected;
                            }
                        }
                    }
                }
    }
}

TEST_F(Readers, TheWideRouteReadsShortLoopsPassByPassWithTheirTapsWrapped)
{
    // Endless loops, every pass its own read: the chunks at a loop's end
    // and start take taps from both sides of the wrap (a loop of up to 257
    // frames from one copy of its frames wrapped as the span wraps them, a
    // longer one from joined copies of the frames held at each end: a
    // stretch of 1 to 13 frames on the loop's side, a few wrapped ones on
    // the other), and the loop's last chunk stops part-way. Bit for bit
    // against the taps wrapped by hand: each pass from the position the pass
    // before left, loops of 4 to 333 frames, four of them across a window
    // seam, ratios below 1, between 1 and 2 and above 2, forward and in
    // reverse play, mono and stereo, blocks of 700 frames (not a whole
    // number of chunks: the frames after the block stay as they were).
    if (!vectorPathsEnabled())
        GTEST_SKIP() << "vector routes are off on this processor";
    setWideVectorPathsEnabled(true);
    if (!wideVectorPathsEnabled())
        GTEST_SKIP() << "this processor has no AVX2 and FMA route";
    struct Loop {
        int32_t start, length;
    };
    constexpr int32_t kFrames = 3000;
    constexpr int32_t kBlock = 700;
    constexpr float kUntouched = 12345.0f;
    const floattest::WidestSwitch widestGuard;
    setWidestVectorPathsEnabled(false);
    for (int32_t channels : {1, 2})
        for (const Loop& loop : {Loop{100, 4}, Loop{100, 5}, Loop{101, 7}, Loop{200, 9}, Loop{300, 13},
                                 Loop{500, 31}, Loop{1000, 64}, Loop{1530, 11}, Loop{1300, 257},
                                 Loop{400, 301}, Loop{1200, 333}})
            for (int32_t rate : {32193, 60417, 114660})
                for (int32_t direction : {1, -1}) {
                    makeSample(channels, 32, kFrames, rate);
                    fillFloat([](int32_t c, int32_t i) { return pattern(c, i) * 0.001 + 0.25 * c; });
                    voice->stream.direction = direction;
                    setLoop(0, BLoop::kModeUntilEnd, loop.start, loop.length);
                    voice->selectLoop(0, false);
                    int32_t s = 0;
                    int32_t e = 0;
                    voice->loopBounds(s, e);
                    const int32_t length = e - s;
                    const auto* data = static_cast<const float*>(sample->audio.data());
                    // Play position q's word: in reverse play position 0 is the
                    // last frame.
                    const auto frameAt = [&](int32_t c, int64_t q) {
                        if (q < 0 || q >= kFrames)
                            return 0.0f;
                        const int64_t f = direction > 0 ? q : kFrames - 1 - q;
                        return data[f * channels + c];
                    };
                    // The walk as the oracle keeps it: the pass's first frame
                    // and fraction, the frames read since, inside the loop.
                    PlayPosition from = voice->stream.position;
                    int32_t m = 0;
                    bool inLoop = false;
                    const auto tap = [&](int32_t c, int64_t q) {
                        if (inLoop && q < s)
                            q += (s - q + length - 1) / length * length;
                        if (q >= e)
                            q = s + (q - s) % length;
                        return frameAt(c, q);
                    };
                    const std::string where = "channels " + std::to_string(channels) + " loop " +
                                              std::to_string(loop.start) + "+" + std::to_string(loop.length) +
                                              " rate " + std::to_string(rate) + " direction " +
                                              std::to_string(direction);
                    for (int32_t block = 0; block < 3; ++block) {
                        fillChannelBuffers(kUntouched);
                        ASSERT_TRUE(render(kBlock)) << where;
                        const double ratio = double(voice->pitchRatio);
                        for (int32_t k = 0; k < kBlock; ++k) {
                            double p = double(from.fraction) + double(m) * ratio;
                            if (from.frame + int64_t(std::trunc(p)) >= e) {
                                // The loop's end: the next pass starts a length
                                // back from where this one stopped.
                                from = positionAfter(from.frame, p);
                                from.frame += s - e;
                                inLoop = true;
                                m = 0;
                                p = double(from.fraction);
                            }
                            const int64_t at = from.frame + int64_t(std::trunc(p));
                            ++m;
                            for (int32_t c = 0; c < channels; ++c) {
                                const float taps[4] = {tap(c, at - 1), tap(c, at), tap(c, at + 1), tap(c, at + 2)};
                                const float expected = wideRouteFrame(float(p - std::trunc(p)), taps);
                                ASSERT_EQ(std::bit_cast<uint32_t>(out(c, k)), std::bit_cast<uint32_t>(expected))
                                    << where << " block " << block << " frame " << k << " channel " << c << ": "
                                    << out(c, k) << " against " << expected;
                            }
                        }
                        for (int32_t c = 0; c < channels; ++c)
                            for (int32_t k = kBlock; k < kBlock + 8; ++k)
                                ASSERT_EQ(out(c, k), kUntouched) << where << " block " << block << " frame " << k;
                        // The next block's read starts from the position this
                        // one left.
                        from = positionAfter(from.frame, double(from.fraction) + double(m) * ratio);
                        m = 0;
                        ASSERT_EQ(voice->stream.position.frame, from.frame) << where << " block " << block;
                        ASSERT_EQ(voice->stream.position.fraction, from.fraction) << where << " block " << block;
                    }
                }
}

TEST_F(Readers, AShortLoopsKeptCopyServesOnlyPassesWhoseWindowsHoldWhatItWasCopiedFrom)
{
    // The passes of one walk through the loop's copy the first of them
    // made, against the same passes each copying its own: every output
    // word and the state after each pass the same, also where between two
    // passes a window is marked for its refill (its frames silence until
    // a lookup fills it again), emptied, or the loop moves by a frame.
    if (!vectorPathsEnabled())
        GTEST_SKIP() << "vector routes are off on this processor";
    setWideVectorPathsEnabled(true);
    if (!wideVectorPathsEnabled())
        GTEST_SKIP() << "this processor has no AVX2 and FMA route";
    const floattest::WidestSwitch widestGuard;
    setWidestVectorPathsEnabled(false);
    constexpr int32_t kPasses = 12;
    constexpr int32_t kPassFrames = 64;
    for (int32_t channels : {1, 2}) {
        makeSample(channels, 32, 3000);
        fillFloat([](int32_t c, int32_t i) { return pattern(c, i) * 0.001 + 0.25 * c; });
        const VoiceStreamState start = voice->stream;
        const std::vector<BBlockBuffer> held = windows;
        struct Pass {
            std::vector<uint32_t> words;
            int32_t windowStart[2], activeWindow, frame;
            uint8_t windowRefill[2];
            float fraction;
        };
        const auto walk = [&](LoopFrameCopy* kept) {
            voice->stream = start;
            windows = held;
            context.loopCopy = kept;
            std::vector<Pass> passes;
            PlayPosition position{100, 0.375f};
            for (int32_t pass = 0; pass < kPasses; ++pass) {
                LoopSpan span;
                span.start = pass < 8 ? 100 : 101;
                span.end = span.start + 9;
                span.wrapFlags = LoopSpan::kWrapBelow | LoopSpan::kWrapAbove;
                VoiceStreamState& st = voice->stream;
                const int32_t w = st.windowHolding(span.start);
                if (pass == 4 && w >= 0) {
                    st.windowRefill[w] = 1;
                    for (int32_t c = 0; c < channels; ++c)
                        std::fill_n(st.windowData(w, c), VoiceStreamState::kWindowFrames, 0.0f);
                }
                if (pass == 6 && w >= 0)
                    st.windowStart[w] = -1;
                while (position.frame >= span.end)
                    position.frame -= span.end - span.start;
                fillChannelBuffers(12345.0f);
                float* outs[2] = {channel(0), channels > 1 ? channel(1) : nullptr};
                int32_t toDo = kPassFrames;
                EXPECT_TRUE(readFramesLagrange(*sample, context, st, outs, 0.73f, nullptr, toDo, position, span.end,
                                               span));
                Pass p;
                for (int32_t c = 0; c < channels; ++c)
                    for (int32_t k = 0; k < kPassFrames - toDo + 8; ++k)
                        p.words.push_back(std::bit_cast<uint32_t>(out(c, k)));
                for (int32_t i = 0; i < 2; ++i) {
                    p.windowStart[i] = st.windowStart[i];
                    p.windowRefill[i] = st.windowRefill[i];
                }
                p.activeWindow = st.activeWindow;
                p.frame = position.frame;
                p.fraction = position.fraction;
                passes.push_back(std::move(p));
            }
            context.loopCopy = nullptr;
            return passes;
        };
        const std::vector<Pass> own = walk(nullptr);
        LoopFrameCopy copy;
        const std::vector<Pass> kept = walk(&copy);
        ASSERT_EQ(own.size(), kept.size());
        for (size_t i = 0; i < own.size(); ++i) {
            const std::string where = "channels " + std::to_string(channels) + " pass " + std::to_string(i);
            EXPECT_EQ(own[i].words, kept[i].words) << where;
            for (int32_t w = 0; w < 2; ++w) {
                EXPECT_EQ(own[i].windowStart[w], kept[i].windowStart[w]) << where << " window " << w;
                EXPECT_EQ(own[i].windowRefill[w], kept[i].windowRefill[w]) << where << " window " << w;
            }
            EXPECT_EQ(own[i].activeWindow, kept[i].activeWindow) << where;
            EXPECT_EQ(own[i].frame, kept[i].frame) << where;
            EXPECT_EQ(own[i].fraction, kept[i].fraction) << where;
        }
        // The copy was taken and read: a walk that never reads it would
        // pass the comparison above without showing anything.
        EXPECT_EQ(copy.state, &voice->stream);
    }
}

TEST_F(Readers, AShortEndlessLoopsLaterPassesReadInOneCallKeepTheBitsOfACallAPass)
{
    // A walk that counts its moved frames for no one reads an endless short
    // loop's passes after the first in one read from the loop's copy; asked
    // for them it reads a pass a read. Both walks from the same state, three
    // blocks of 700 frames: every output word, the play position, the frames
    // played and the loop state the same after each block. Loops of 4 to 257
    // frames (and one of 301, read without the copy); ratios below 0.5,
    // below 1, between 1 and 2 and above 2; a constant pitch and a per-frame
    // one (a vibrato, and one whose steps run back for a stretch: those
    // chunks leave the copy's rows); forward and in reverse, mono and
    // stereo, with the 512-bit route and without; and with the loop start
    // modulated (the walk then moves its loop bounds every 32 frames: a read
    // a pass).
    if (!vectorPathsEnabled())
        GTEST_SKIP() << "vector routes are off on this processor";
    setWideVectorPathsEnabled(true);
    if (!wideVectorPathsEnabled())
        GTEST_SKIP() << "this processor has no AVX2 and FMA route";
    struct Loop {
        int32_t start, length;
    };
    struct Pitch {
        const char* name;
        float (*multiplier)(int32_t frame); // null: a constant pitch
    };
    const Pitch pitches[] = {
        {"constant", nullptr},
        {"vibrato", [](int32_t k) { return float(1.0 + 0.01 * std::sin(0.009 * k)); }},
        {"backwards from frame 300", [](int32_t k) { return k % 700 >= 300 && k % 700 < 341 ? -0.75f : 1.0f; }},
    };
    constexpr int32_t kBlock = 700;
    constexpr int32_t kBlocks = 3;
    struct Block {
        std::vector<uint32_t> words;
        int32_t frame, inLoop, currentLoop, direction;
        float fraction;
        int64_t played;
    };
    std::vector<float> pitch(kBlock);
    // The loop start moved by 0, 3 and 6 frames in turn, 32 frames each.
    std::vector<float> startMod(kBlock / 32 + 1);
    for (size_t i = 0; i < startMod.size(); ++i)
        startMod[i] = float(i % 3) * (3.0f / 3000.0f);
    const auto check = [&](bool widest, int32_t channels, const Loop& loop, int32_t rate, int32_t direction,
                           const Pitch& test, bool modulated) {
        setWidestVectorPathsEnabled(widest);
        const auto walk = [&](bool counted) {
            makeSample(channels, 32, 3000, rate);
            fillFloat([](int32_t c, int32_t i) { return pattern(c, i) * 0.001 + 0.25 * c; });
            voice->stream.direction = direction;
            setLoop(0, BLoop::kModeUntilEnd, loop.start, loop.length);
            voice->selectLoop(0, false);
            std::vector<Block> blocks;
            for (int32_t block = 0; block < kBlocks; ++block) {
                if (test.multiplier) {
                    for (int32_t k = 0; k < kBlock; ++k)
                        pitch[size_t(k)] = test.multiplier(block * kBlock + k);
                    context.pitchPerFrame = pitch.data();
                    context.pitchPerFrameValid = 1;
                }
                fillChannelBuffers(12345.0f);
                int32_t advanced = 0;
                EXPECT_TRUE(render(kBlock, counted ? &advanced : nullptr, modulated ? startMod.data() : nullptr));
                context.pitchPerFrameValid = 0;
                Block b;
                for (int32_t c = 0; c < channels; ++c)
                    for (int32_t k = 0; k < kBlock + 8; ++k)
                        b.words.push_back(std::bit_cast<uint32_t>(out(c, k)));
                const VoiceStreamState& st = voice->stream;
                b.frame = st.position.frame;
                b.fraction = st.position.fraction;
                b.inLoop = st.inLoop;
                b.currentLoop = st.currentLoop;
                b.direction = st.direction;
                b.played = voice->playedFrames;
                blocks.push_back(std::move(b));
            }
            return blocks;
        };
        const std::vector<Block> joined = walk(false);
        const std::vector<Block> apart = walk(true);
        const std::string where = std::string(test.name) + ", channels " + std::to_string(channels) + " loop " +
                                  std::to_string(loop.start) + "+" + std::to_string(loop.length) + " rate " +
                                  std::to_string(rate) + " direction " + std::to_string(direction) +
                                  (modulated ? ", modulated" : "") + (widest ? ", 512-bit route" : "");
        ASSERT_EQ(joined.size(), apart.size());
        for (size_t i = 0; i < joined.size(); ++i) {
            const Block& a = joined[i];
            const Block& b = apart[i];
            const auto differs = std::mismatch(a.words.begin(), a.words.end(), b.words.begin()).first - a.words.begin();
            ASSERT_EQ(size_t(differs), a.words.size()) << where << " block " << i << ": word " << differs;
            EXPECT_EQ(a.frame, b.frame) << where << " block " << i;
            EXPECT_EQ(std::bit_cast<uint32_t>(a.fraction), std::bit_cast<uint32_t>(b.fraction)) << where;
            EXPECT_EQ(a.inLoop, b.inLoop) << where << " block " << i;
            EXPECT_EQ(a.currentLoop, b.currentLoop) << where << " block " << i;
            EXPECT_EQ(a.direction, b.direction) << where << " block " << i;
            EXPECT_EQ(a.played, b.played) << where << " block " << i;
        }
    };
    const floattest::WidestSwitch widestGuard;
    for (bool widest : floattest::widestRouteSettings())
        for (int32_t channels : {1, 2})
            for (const Loop& loop : {Loop{100, 4}, Loop{101, 7}, Loop{300, 13}, Loop{500, 31}, Loop{1000, 64},
                                     Loop{1300, 257}, Loop{400, 301}})
                for (int32_t rate : {16002, 32193, 60417, 114660})
                    for (int32_t direction : {1, -1})
                        for (const Pitch& test : pitches) {
                            check(widest, channels, loop, rate, direction, test, false);
                            if (!test.multiplier)
                                check(widest, channels, loop, rate, direction, test, true);
                        }
}

TEST_F(Readers, AReadOfAShortEndlessLoopGoesOnWithItsLaterPassesWhereTheWalkLetsIt)
{
    // Reads of a 13-frame endless loop, 600 frames in all, the walk's jump
    // back after each read that stops at the loop's end. The first pass
    // gathers its taps (no window holds the loop yet); with the walk's leave
    // the second read takes its taps from the loop's copy and reads every
    // frame left, the passes after its own included, with every word and
    // the end position as reads of a pass each give them. Without the leave,
    // or with passes counted (three left), a read a pass.
    if (!vectorPathsEnabled())
        GTEST_SKIP() << "vector routes are off on this processor";
    setWideVectorPathsEnabled(true);
    if (!wideVectorPathsEnabled())
        GTEST_SKIP() << "this processor has no AVX2 and FMA route";
    constexpr int32_t kAsked = 600;
    makeSample(2, 32, 3000);
    fillFloat([](int32_t c, int32_t i) { return pattern(c, i) * 0.001 + 0.25 * c; });
    LoopSpan span;
    span.start = 200;
    span.end = 213;
    span.wrapFlags = LoopSpan::kWrapBelow | LoopSpan::kWrapAbove;
    const VoiceStreamState start = voice->stream;
    const std::vector<BBlockBuffer> held = windows;
    struct Reads {
        int32_t calls = 0;
        PlayPosition end;
        std::vector<uint32_t> words;
    };
    const auto read = [&](uint8_t morePasses, int32_t loopPasses) {
        voice->stream = start;
        windows = held;
        voice->stream.loopPasses = loopPasses;
        LoopFrameCopy copy;
        copy.morePasses = morePasses;
        context.loopCopy = &copy;
        fillChannelBuffers(12345.0f);
        Reads reads;
        PlayPosition position{205, 0.0123456f};
        int32_t toDo = kAsked;
        while (toDo > 0 && reads.calls < 1000) {
            float* outs[2] = {channel(0) + (kAsked - toDo), channel(1) + (kAsked - toDo)};
            EXPECT_TRUE(readFramesLagrange(*sample, context, voice->stream, outs, 0.36285713f, nullptr, toDo, position,
                                           span.end, span));
            ++reads.calls;
            if (toDo > 0)
                position.frame += span.start - span.end;
        }
        context.loopCopy = nullptr;
        reads.end = position;
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t k = 0; k < kAsked + 8; ++k)
                reads.words.push_back(std::bit_cast<uint32_t>(out(c, k)));
        return reads;
    };
    const Reads byPass = read(0, 0);
    EXPECT_GT(byPass.calls, 10);
    EXPECT_GE(byPass.end.frame, span.start);
    EXPECT_LT(byPass.end.frame, span.end);
    const Reads joined = read(1, 0);
    EXPECT_EQ(joined.calls, 2);
    EXPECT_EQ(joined.words, byPass.words);
    EXPECT_EQ(joined.end.frame, byPass.end.frame);
    EXPECT_EQ(std::bit_cast<uint32_t>(joined.end.fraction), std::bit_cast<uint32_t>(byPass.end.fraction));
    const Reads counted = read(1, 3);
    EXPECT_EQ(counted.calls, byPass.calls);
    EXPECT_EQ(counted.words, byPass.words);
}

TEST_F(Readers, AShortEndlessLoopsPassesReadAlongOneRunKeepEachPassesBitsAndRoundedStart)
{
    // One read of an endless short loop's passes at a constant pitch (the
    // walk's leave given) against reads of a pass each, every word and the
    // end position, the windows holding the loop from the start. The cases:
    // ends whose fraction is a float already (one run through every pass);
    // a start 2^-31 frames past a float's grid at a ratio of 0.75, whose
    // first pass ends on a fraction a float cannot hold (0.25 + 2^-8 +
    // 2^-31), so the next pass starts from that end rounded and its frames'
    // fractions (2^-8 among them, where 2^-31 shows) are not the first
    // pass's run on; passes more than the copy's rows can repeat for one
    // run (a 4-frame loop near a ratio of 1, and the longest loop the copy
    // takes), so runs follow one another; and a tiny ratio, a few frames a
    // block.
    if (!vectorPathsEnabled())
        GTEST_SKIP() << "vector routes are off on this processor";
    setWideVectorPathsEnabled(true);
    if (!wideVectorPathsEnabled())
        GTEST_SKIP() << "this processor has no AVX2 and FMA route";
    constexpr int32_t kAsked = 1000;
    struct Case {
        int32_t start, length;
        float ratio, fraction;
    };
    const Case cases[] = {
        {200, 13, 0.36285713f, 0.0123456f},
        {200, 13, 0.75f, 0x1p-8f + 0x1p-31f},
        {300, 4, 0.98765433f, 0.5f},
        {600, 257, 0.91f, 0.25f},
        {100, 5, 0.0147f, 0.75f},
    };
    const floattest::WidestSwitch widestGuard;
    for (bool widest : floattest::widestRouteSettings())
        for (const Case& test : cases) {
            setWidestVectorPathsEnabled(widest);
            makeSample(2, 32, 3000);
            fillFloat([](int32_t c, int32_t i) { return pattern(c, i) * 0.001 + 0.25 * c; });
            LoopSpan span;
            span.start = test.start;
            span.end = test.start + test.length;
            span.wrapFlags = LoopSpan::kWrapBelow | LoopSpan::kWrapAbove;
            // A read without the copy first, so that the windows hold the loop.
            PlayPosition warm{span.start, 0.0f};
            int32_t warmFrames = 16;
            float* warmOuts[2] = {channel(0), channel(1)};
            ASSERT_TRUE(readFramesLagrange(*sample, context, voice->stream, warmOuts, test.ratio, nullptr, warmFrames,
                                           warm, span.end, span));
            const VoiceStreamState start = voice->stream;
            const std::vector<BBlockBuffer> held = windows;
            const auto read = [&](uint8_t morePasses, int32_t& calls) {
                voice->stream = start;
                windows = held;
                voice->stream.loopPasses = 0;
                LoopFrameCopy copy;
                copy.morePasses = morePasses;
                context.loopCopy = &copy;
                fillChannelBuffers(12345.0f);
                PlayPosition position{span.start + 2, test.fraction};
                int32_t toDo = kAsked;
                calls = 0;
                while (toDo > 0 && calls < 100000) {
                    float* outs[2] = {channel(0) + (kAsked - toDo), channel(1) + (kAsked - toDo)};
                    EXPECT_TRUE(readFramesLagrange(*sample, context, voice->stream, outs, test.ratio, nullptr, toDo,
                                                   position, span.end, span));
                    ++calls;
                    if (toDo > 0)
                        position.frame += span.start - span.end;
                }
                context.loopCopy = nullptr;
                std::vector<uint32_t> words;
                for (int32_t c = 0; c < 2; ++c)
                    for (int32_t k = 0; k < kAsked + 8; ++k)
                        words.push_back(std::bit_cast<uint32_t>(out(c, k)));
                words.push_back(uint32_t(position.frame));
                words.push_back(std::bit_cast<uint32_t>(position.fraction));
                return words;
            };
            int32_t passes = 0;
            int32_t calls = 0;
            const std::vector<uint32_t> byPass = read(0, passes);
            const std::vector<uint32_t> joined = read(1, calls);
            const std::string where = "loop " + std::to_string(test.start) + "+" + std::to_string(test.length)
                                      + " ratio " + std::to_string(test.ratio) + (widest ? ", 512-bit route" : "");
            EXPECT_GT(passes, 2) << where;
            EXPECT_EQ(calls, 1) << where;
            const auto differs = std::mismatch(byPass.begin(), byPass.end(), joined.begin()).first - byPass.begin();
            EXPECT_EQ(size_t(differs), byPass.size()) << where << ": word " << differs;
        }
}

TEST_F(Readers, TheWideRouteUnderAPerFramePitchSumsItsStepsChunkByChunk)
{
    // Under a per-frame pitch the wide route's positions, bit for bit: each
    // step the ratio times its multiplier in float, summed in double chunk by
    // chunk of eight from the call's first frame (in pairs, then the second
    // pair on the first one's total, then the upper half on the lower half's
    // total), each chunk after the one before; a chunk with a step that is
    // negative takes its whole frames by floor. Then the frame as
    // wideRouteFrame gives it. Vibratos at ratios below 1, above 1 and above
    // 2 (the lanes within eight frames and spread wider; with 512-bit
    // vectors two chunks at a time within sixteen frames, within
    // thirty-two, and chunk by chunk), a stretch played backwards, mono and
    // stereo, blocks of 997 frames (the last chunk of each short), across
    // window seams, with the 512-bit route and without.
    if (!vectorPathsEnabled())
        GTEST_SKIP() << "vector routes are off on this processor";
    setWideVectorPathsEnabled(true);
    if (!wideVectorPathsEnabled())
        GTEST_SKIP() << "this processor has no AVX2 and FMA route";
    constexpr int32_t kFrames = 8000;
    constexpr int32_t kBlock = 997;
    struct Case {
        const char* name;
        int32_t rate;
        float (*multiplier)(int32_t frame);
    };
    const Case cases[] = {
        {"vibrato at 0.9", 39690, [](int32_t k) { return float(1.0 + 0.004 * std::sin(0.011 * k)); }},
        {"vibrato at 1.5", 66150, [](int32_t k) { return float(1.0 + 0.02 * std::sin(0.007 * k)); }},
        {"vibrato at 2.5", 110250, [](int32_t k) { return float(1.0 + 0.01 * std::sin(0.009 * k)); }},
        {"backwards from frame 300", 39690, [](int32_t k) { return k >= 300 && k < 341 ? -0.75f : 1.0f; }},
    };
    std::vector<float> pitch(kBlock);
    const floattest::WidestSwitch widestGuard;
    for (bool widest : floattest::widestRouteSettings()) {
        setWidestVectorPathsEnabled(widest);
        for (const Case& test : cases)
            for (int32_t channels : {1, 2}) {
                makeSample(channels, 32, kFrames, test.rate);
                fillFloat([](int32_t c, int32_t i) { return std::sin(0.019 * (c + 1) * i) * 0.8 + 2e-4 * i; });
                const auto* data = static_cast<const float*>(sample->audio.data());
                const auto frameAt = [&](int32_t c, int64_t q) {
                    return q >= 0 && q < kFrames ? data[q * channels + c] : 0.0f;
                };
                for (int32_t block = 0; block < 2; ++block) {
                    for (int32_t k = 0; k < kBlock; ++k)
                        pitch[size_t(k)] = test.multiplier(block * kBlock + k);
                    context.pitchPerFrame = pitch.data();
                    context.pitchPerFrameValid = 1;
                    const PlayPosition from = voice->stream.position;
                    ASSERT_TRUE(render(kBlock));
                    const float ratio = voice->pitchRatio;
                    const std::string where = std::string(test.name) + ", channels " + std::to_string(channels) +
                                              " block " + std::to_string(block) + (widest ? ", 512-bit route" : "");
                    double relative = from.fraction;
                    for (int32_t j = 0; j < kBlock; j += 8) {
                        double d[8] = {};
                        bool forward = relative >= 0.0;
                        for (int32_t l = 0; l < 8 && j + l < kBlock; ++l) {
                            const float step = ratio * pitch[size_t(j + l)];
                            forward = forward && step >= 0.0f;
                            d[l] = step;
                        }
                        const double pair01 = d[0] + d[1];
                        const double pair23 = d[2] + d[3];
                        const double pair45 = d[4] + d[5];
                        const double pair67 = d[6] + d[7];
                        const double lower = pair23 + pair01;
                        const double sums[8] = {0.0,           d[0],         pair01,        d[2] + pair01,
                                                lower,         d[4] + lower, pair45 + lower, (d[6] + pair45) + lower};
                        for (int32_t l = 0; l < 8 && j + l < kBlock; ++l) {
                            const double p = relative + sums[l];
                            const double whole = forward ? std::trunc(p) : std::floor(p);
                            const int64_t e = from.frame + int64_t(whole);
                            for (int32_t c = 0; c < channels; ++c) {
                                const float taps[4] = {frameAt(c, e - 1), frameAt(c, e), frameAt(c, e + 1),
                                                       frameAt(c, e + 2)};
                                const float expected = wideRouteFrame(float(p - whole), taps);
                                ASSERT_EQ(std::bit_cast<uint32_t>(out(c, j + l)), std::bit_cast<uint32_t>(expected))
                                    << where << " frame " << j + l << " channel " << c << ": " << out(c, j + l)
                                    << " against " << expected;
                            }
                        }
                        relative += (pair67 + pair45) + lower;
                    }
                }
                context.pitchPerFrameValid = 0;
            }
    }
}

TEST_F(Readers, LagrangeReadsEachTapAcrossAWindowSeamFromTheWindowHoldingIt)
{
    // Lagrange interpolation of a straight line is the line itself: at
    // ratios 0.9, 1.7 and 9.3 (the wide route's constant runs take the taps
    // of a chunk from one and from two loads per tap, or a load per lane;
    // at 9.3 a chunk's taps span too many frames to be joined across the
    // seam and are read one by one), forward and in reverse
    // play, stereo, blocks of 700 frames, every output frame must lie on its
    // channel's line, the chunks whose taps run from one 512-frame window
    // into the next included (a tap read from the wrong window, element or
    // lane lands whole units off).
    struct Case {
        double ratio;
        int32_t rate;
    };
    constexpr int32_t kFrames = 30000;
    for (const Case& k : {Case{0.9, 39690}, Case{1.7, 74970}, Case{9.3, 410130}}) {
        for (int32_t direction : {1, -1}) {
            makeSample(2, 32, kFrames, k.rate);
            fillFloat([](int32_t c, int32_t i) { return double(i) * double(c + 1); });
            makeVoice();
            voice->stream.direction = direction;
            for (int32_t block = 0; block < 4; ++block) {
                ASSERT_TRUE(render(700));
                for (int32_t j = 0; j < 700; ++j) {
                    const double position = double(block * 700 + j) * k.ratio;
                    // Play position 0 is the last sample frame in reverse play.
                    const double frame = direction > 0 ? position : double(kFrames - 1) - position;
                    if (position < 1.0)
                        continue; // the first frames' taps before the start read zeros
                    for (int32_t c = 0; c < 2; ++c)
                        ASSERT_NEAR(out(c, j), frame * double(c + 1), 0.05)
                            << "ratio " << k.ratio << " direction " << direction << " block " << block << " frame "
                            << j << " channel " << c;
                }
            }
        }
    }
}

TEST_F(Readers, LagrangeUnderAPerFramePitchMatchesNumpy)
{
    // A per-frame pitch sweeping the ratio from 0.6 to 1.9 over two blocks
    // of 900 frames: the positions are the steps summed, the second block
    // starting where the first one ended.
    makeSample(2, 16, 4000, 44100);
    auto* words = static_cast<int16_t*>(sample->audio.data());
    for (int32_t i = 0; i < 4000; ++i)
        for (int32_t c = 0; c < 2; ++c)
            words[2 * i + c] = int16_t(pattern(c, i) * 30);
    std::vector<float> pitch(900);
    std::vector<float> ours[2];
    for (int32_t block = 0; block < 2; ++block) {
        for (int32_t j = 0; j < 900; ++j)
            pitch[size_t(j)] = 0.6f + 1.3f * float(block * 900 + j) / 1800.0f;
        context.pitchPerFrame = pitch.data();
        context.pitchPerFrameValid = 1;
        ASSERT_TRUE(render(900));
        for (int32_t c = 0; c < 2; ++c)
            ours[c].insert(ours[c].end(), channel(c), channel(c) + 900);
    }
    context.pitchPerFrameValid = 0;

    const std::vector<double> expected = voicestest::pythonNumbers(
        "import numpy as np\n"
        "n = 4000\n"
        "i = np.arange(n)\n"
        "steps = (np.float32(0.6) + np.float32(1.3) * np.arange(1800, dtype=np.float32) / np.float32(1800))\n"
        "p = np.concatenate(([0.0], np.cumsum(steps.astype(np.float64))[:-1]))\n"
        "e = np.floor(p).astype(int)\n"
        "x = p - e\n"
        "for c in (0, 1):\n"
        "    y = ((i * 7919 + c * 104729) % 2001 - 1000) * 30 / 32768.0\n"
        "    def tap(k):\n"
        "        return np.where((k >= 0) & (k < n), y[np.clip(k, 0, n - 1)], 0.0)\n"
        "    v = (tap(e - 1) * (-x * (x - 1) * (x - 2) / 6) + tap(e) * ((x + 1) * (x - 1) * (x - 2) / 2)\n"
        "         + tap(e + 1) * (-(x + 1) * x * (x - 2) / 2) + tap(e + 2) * ((x + 1) * x * (x - 1) / 6))\n"
        "    for a in v:\n"
        "        print(repr(float(a)))\n");
    ASSERT_EQ(expected.size(), 3600u);
    for (int32_t c = 0; c < 2; ++c)
        for (size_t j = 0; j < 1800; ++j)
            ASSERT_NEAR(ours[c][j], expected[size_t(c) * 1800 + j], 2e-6) << "channel " << c << " frame " << j;
}

TEST_F(Readers, SincTablePhasesSumToOne)
{
    for (int32_t quality : {1, 2}) {
        const SincTable* tables[2] = {};
        sincTablesForQuality(quality, tables[0], tables[1]);
        for (const SincTable* table : tables) {
            ASSERT_NE(table, nullptr);
            for (float fraction : {0.0f, 0.1f, 0.37f, 0.5f, 0.77f, 0.999f}) {
                float scratch[SincTable::kScratchSize];
                int32_t left = 0, right = 0;
                table->computeWindow(scratch, fraction, float(table->oversampling()), left, right);
                double sum = 0.0;
                for (int32_t k = 0; k < left + right; ++k)
                    sum += scratch[SincTable::kGuard + k];
                EXPECT_NEAR(sum, 1.0, 1e-5) << "quality " << quality << " fraction " << fraction;
                for (int32_t k = 0; k < SincTable::kGuard; ++k) {
                    EXPECT_EQ(scratch[k], 0.0f);
                    EXPECT_EQ(scratch[SincTable::kGuard + left + right + k], 0.0f);
                }
            }
        }
    }
    const SincTable* none[2] = {};
    sincTablesForQuality(0, none[0], none[1]);
    EXPECT_EQ(none[0], nullptr) << "normal quality reads with Lagrange";
}

// The two wings of a window against python: taps at fraction × step, + step,
// ... (left, stored backwards) and (1 - fraction) × step, ... (right) below
// the table's end, each the table value at the whole part plus the
// fractional part times the slope there, scaled to sum to oversampling /
// step; the counts come back as left taps - 1 and right taps + 1.
TEST_F(Readers, SincWindowTapsAgreeWithPython)
{
    InterpolationKernel kernel;
    ASSERT_TRUE(kernel.build(9, 8, 0.9, 5.6));
    const SincTable table{&kernel};
    ASSERT_EQ(table.length(), 32);
    const std::pair<float, float> cases[] = {{0.0f, 8.0f}, {0.3f, 8.0f}, {0.77f, 8.0f}, {0.5f, 5.5f}, {0.125f, 3.0f}};

    std::ostringstream script;
    script.precision(9);
    script << "h = [";
    for (int32_t i = 0; i <= table.length(); ++i)
        script << table.values()[i] << ", ";
    script << "]\nd = [";
    for (int32_t i = 0; i < table.length(); ++i)
        script << table.slopes()[i] << ", ";
    script << "]\ncases = [";
    for (const auto& [fraction, step] : cases)
        script << "(" << fraction << ", " << step << "), ";
    script << "]\n"
              "L = 32\n"
              "def wing(x0, step):\n"
              "    out = []\n"
              "    x = x0\n"
              "    while x < L:\n"
              "        i = int(x)\n"
              "        out.append(h[i] + (x - i) * d[i])\n"
              "        x += step\n"
              "    return out\n"
              "for f, step in cases:\n"
              "    left = wing(f * step, step)\n"
              "    right = wing((1 - f) * step, step)\n"
              "    w = left[::-1] + right\n"
              "    g = 8 / step / sum(w)\n"
              "    print(len(left) - 1, len(right) + 1)\n"
              "    print(' '.join(repr(v * g) for v in w))\n";
    const std::vector<double> expected = voicestest::pythonNumbers(script.str());

    size_t at = 0;
    for (const auto& [fraction, step] : cases) {
        SCOPED_TRACE(testing::Message() << "fraction " << fraction << " step " << step);
        float scratch[SincTable::kScratchSize];
        std::fill_n(scratch, SincTable::kScratchSize, 7.0f);
        int32_t left = 0, right = 0;
        table.computeWindow(scratch, fraction, step, left, right);
        ASSERT_LE(at + 2, expected.size());
        ASSERT_EQ(left, int32_t(expected[at]));
        ASSERT_EQ(right, int32_t(expected[at + 1]));
        at += 2;
        const int32_t taps = left + right;
        ASSERT_LE(at + size_t(taps), expected.size());
        for (int32_t k = 0; k < taps; ++k)
            EXPECT_NEAR(scratch[SincTable::kGuard + k], expected[at + size_t(k)], 1e-6) << "tap " << k;
        at += size_t(taps);
        for (int32_t k = 0; k < SincTable::kGuard; ++k) {
            EXPECT_EQ(scratch[k], 0.0f);
            EXPECT_EQ(scratch[SincTable::kGuard + taps + k], 0.0f);
        }
    }
    EXPECT_EQ(at, expected.size());
}

TEST_F(Readers, SincKeepsASineLevelAtRatioTwoAndADcLevelBelowOne)
{
    // Ratio 2 takes the first table, scaled by 1/2: a sine well inside the
    // pass band keeps its level within 0.1 dB.
    makeSample(1, 32, 6000, 88200);
    fillFloat([](int32_t, int32_t i) { return 0.5 * std::sin(2.0 * M_PI * 0.02 * i); });
    sincTablesForQuality(1, voice->sincTables[0], voice->sincTables[1]);
    ASSERT_TRUE(render(1000));
    ASSERT_TRUE(render(1000));
    double power = 0.0;
    for (int32_t j = 0; j < 1000; ++j)
        power += double(out(0, j)) * double(out(0, j));
    const double rms = std::sqrt(power / 1000.0);
    EXPECT_NEAR(20.0 * std::log10(rms / (0.5 / std::sqrt(2.0))), 0.0, 0.1);

    // Ratio 0.7 takes the second table: a constant stays that constant.
    makeSample(1, 32, 3000, 30870);
    fillFloat([](int32_t, int32_t) { return 0.5; });
    sincTablesForQuality(2, voice->sincTables[0], voice->sincTables[1]);
    voice->stream.position = {100, 0.0f};
    ASSERT_TRUE(render(1000));
    for (int32_t j = 0; j < 1000; ++j)
        ASSERT_NEAR(out(0, j), 0.5f, 2e-6) << j;
}

// Index-valued float samples: the output shows which frame was read.
class LoopWalk : public voicestest::ReaderRig {
protected:
    void SetUp() override
    {
        ReaderRig::SetUp();
        makeSample(1, 32, 1024);
        fillFloat([](int32_t, int32_t i) { return i; });
    }
    void expectFrames(const std::vector<int32_t>& frames)
    {
        for (size_t j = 0; j < frames.size(); ++j)
            ASSERT_EQ(out(0, int32_t(j)), float(frames[j])) << "output frame " << j;
    }
};

std::vector<int32_t> run(int32_t from, int32_t to)
{
    std::vector<int32_t> v;
    for (int32_t i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

std::vector<int32_t> operator+(std::vector<int32_t> a, const std::vector<int32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(LoopWalk, LoopShorterThanFourFramesWidensToFour)
{
    setLoop(0, BLoop::kModeUntilEnd, 100, 2);
    voice->selectLoop(0, false);
    voice->stream.position = {90, 0.0f};
    ASSERT_TRUE(render(22));
    expectFrames(run(90, 100) + run(100, 104) + run(100, 104) + run(100, 104));
}

TEST_F(LoopWalk, LoopSelectionSkipsOffAndReleasedLoops)
{
    // All eight loops off: no loop.
    voice->selectLoop(0, false);
    EXPECT_EQ(voice->stream.currentLoop, VoiceStreamState::kNoLoop);

    // After release a loop of mode 4 is passed over for the next one.
    setLoop(1, BLoop::kModeUntilRelease, 100, 50, 2);
    setLoop(3, BLoop::kModeUntilEnd, 300, 40, 5);
    voice->stream.position = {0, 0.0f};
    voice->selectLoop(0, false);
    EXPECT_EQ(voice->stream.currentLoop, 1);
    EXPECT_EQ(voice->stream.loopPasses, 2);
    voice->selectLoop(0, true);
    EXPECT_EQ(voice->stream.currentLoop, 3);
    EXPECT_EQ(voice->stream.loopPasses, 5);
    EXPECT_EQ(voice->stream.loopStart, 300);
    EXPECT_EQ(voice->stream.loopLength, 40);

    // A first index of 8 or more selects none.
    voice->selectLoop(8, false);
    EXPECT_EQ(voice->stream.currentLoop, VoiceStreamState::kNoLoop);

    // A loop already passed is not taken, a one-shot loop always is.
    voice->stream.position = {350, 0.0f};
    voice->selectLoop(3, false);
    EXPECT_EQ(voice->stream.currentLoop, VoiceStreamState::kNoLoop);
    setLoop(4, BLoop::kModeOneShot, 200, 10);
    voice->selectLoop(3, false);
    EXPECT_EQ(voice->stream.currentLoop, 4);

    // Lengths of 0 or below play 4 frames; a length past the end is cut to it.
    for (const auto& [length, stored] : {std::pair{0, 4}, std::pair{-20, 4}, std::pair{5000, 24}}) {
        setLoop(5, BLoop::kModeUntilEnd, 1000, length);
        voice->stream.position = {0, 0.0f};
        voice->selectLoop(5, false);
        EXPECT_EQ(voice->stream.currentLoop, 5) << length;
        EXPECT_EQ(voice->stream.loopStart, 1000) << length;
        EXPECT_EQ(voice->stream.loopLength, stored) << length;
    }
}

TEST_F(LoopWalk, ModulatedLoopPointsAreClampedInOrder)
{
    struct Case {
        const char* name;
        int32_t loopStart, loopLength, position;
        float startMod, endMod;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        // Both moved by -64 to -14 .. 6: the loop shifts up to 0 .. 20
        // without shrinking.
        {"start below 0", 50, 20, 0, -0.0625f, 0.0f, run(0, 20) + run(0, 12)},
        // The end moved by 32 to 1,042: the loop shifts down to
        // 972 .. 1,024.
        {"end past the sample", 990, 20, 1000, 0.0f, 0.03125f, run(1000, 1024) + run(972, 1012)},
        // 100 .. 104 moved to 1,024 .. 1,026: the end clamp makes it
        // 1,022 .. 1,024, then it widens downwards to 1,020 .. 1,024.
        {"widened at the end", 100, 4, 1021, 0.90234375f, -0.001953125f,
         run(1021, 1024) + run(1020, 1024) + run(1020, 1024)},
    };
    for (const Case& c : cases) {
        makeVoice();
        setLoop(0, BLoop::kModeUntilEnd, c.loopStart, c.loopLength);
        voice->selectLoop(0, false);
        voice->stream.position = {c.position, 0.0f};
        const int32_t frames = int32_t(c.expected.size());
        std::vector<float> start(64, c.startMod), end(64, c.endMod);
        ASSERT_TRUE(render(frames, nullptr, start.data(), end.data())) << c.name;
        for (int32_t j = 0; j < frames; ++j)
            ASSERT_EQ(out(0, j), float(c.expected[size_t(j)])) << c.name << ", output frame " << j;
    }
}

TEST_F(LoopWalk, LoopCountThreePlaysThreePassesThenPlaysOn)
{
    setLoop(0, BLoop::kModeUntilEnd, 100, 10, 3);
    voice->selectLoop(0, false);
    voice->stream.position = {90, 0.0f};
    ASSERT_TRUE(render(60));
    expectFrames(run(90, 110) + run(100, 110) + run(100, 110) + run(110, 130));
    EXPECT_EQ(voice->stream.currentLoop, VoiceStreamState::kNoLoop);
}

TEST_F(LoopWalk, AlternatingLoopCarriesFractionAndOneStepAcrossEachBound)
{
    // Ratio 0.75 (Lagrange reproduces a ramp exactly away from the bounds).
    makeSample(1, 32, 1000, 33075);
    fillFloat([](int32_t, int32_t i) { return i; });
    setLoop(0, BLoop::kModeUntilEnd, 100, 10, 0, true);
    voice->selectLoop(0, false);
    voice->stream.position = {105, 0.0f};
    ASSERT_TRUE(render(22));
    // Forward 105, 105.75, ..., 109.5 (7 frames); the read stops at 110.25;
    // the turn carries 0.25 and one step of 0.75: reverse play position
    // 1000 - 110 + 1, sample frame 108, then down by 0.75.
    for (int32_t j = 0; j < 6; ++j)
        EXPECT_NEAR(out(0, j), 105.0 + 0.75 * j, 1e-4) << j;
    EXPECT_NEAR(out(0, 7), 108.0, 1e-4);
    EXPECT_NEAR(out(0, 8), 107.25, 1e-4);
    EXPECT_NEAR(out(0, 9), 106.5, 1e-4);
    // Twelve reverse frames end at play position 900.0 (sample 99): the
    // turn back gives 900 + 0 + 0.75 - 900 + 100 = 100.75, then 101.5, ...
    EXPECT_NEAR(out(0, 20), 101.5, 1e-4);
    EXPECT_NEAR(out(0, 21), 102.25, 1e-4);
    EXPECT_EQ(voice->stream.direction, 1);
    EXPECT_EQ(voice->stream.inLoop, 1);
}

TEST_F(LoopWalk, LagrangeAcrossLoopWrapsReadsTheLoopedSignal)
{
    // A sine whose period is the loop's length, over the whole sample: the
    // looped signal is the same smooth sine, so at every output frame, the
    // chunks whose taps run over the loop's end and back to its start
    // included, the interpolation must give the sine at the unwrapped
    // position (a tap from the wrong frame, window or channel lands far
    // off). Ratios 0.9 and 1.7, stereo, blocks of 700 frames; the loop of
    // 900 frames spans two windows. In reverse play the same holds for the
    // mirrored position (the sine runs on below the loop's start frame).
    struct Case {
        double ratio;
        int32_t rate;
    };
    constexpr int32_t kStart = 700, kLength = 900, kFrames = 3000;
    const double pi = std::acos(-1.0);
    const auto sine = [pi](int32_t c, double x) { return 0.8 * std::sin(2.0 * pi * (x - kStart) / kLength + c); };
    for (const Case& k : {Case{0.9, 39690}, Case{1.7, 74970}})
        for (int32_t direction : {1, -1}) {
            makeSample(2, 32, kFrames, k.rate);
            fillFloat([&](int32_t c, int32_t i) { return sine(c, double(i)); });
            voice->stream.direction = direction;
            setLoop(0, BLoop::kModeUntilEnd, kStart, kLength);
            voice->selectLoop(0, false);
            for (int32_t block = 0; block < 6; ++block) {
                ASSERT_TRUE(render(700));
                for (int32_t j = 0; j < 700; ++j) {
                    const double position = double(block * 700 + j) * k.ratio;
                    if (position < 1.0)
                        continue; // the first frames' taps before the start read zeros
                    const double frame = direction > 0 ? position : double(kFrames - 1) - position;
                    for (int32_t c = 0; c < 2; ++c)
                        ASSERT_NEAR(out(c, j), sine(c, frame), 1e-4)
                            << "ratio " << k.ratio << " direction " << direction << " block " << block << " frame "
                            << j << " channel " << c;
                }
            }
            EXPECT_EQ(voice->stream.currentLoop, 0);
        }
}

TEST_F(Readers, CrossfadedLoopHasNoStepAtItsSeam)
{
    // A sine whose loop of 2,025 frames does not hold whole periods: the
    // plain wrap jumps; with a crossfade of 500 no step at the seam exceeds
    // the signal's own largest step by more than a little.
    for (int32_t crossfade : {0, 500}) {
        makeSample(1, 32, 6000);
        fillFloat([](int32_t, int32_t i) { return 0.5 * std::sin(2.0 * M_PI * 0.01 * i); });
        setLoop(0, BLoop::kModeUntilEnd, 1000, 2025);
        loops[0].workingXfade = crossfade;
        voice->selectLoop(0, false);
        voice->stream.position = {2000, 0.0f};
        float largest = 0.0f;
        float previous = 0.0f;
        for (int32_t block = 0; block < 4; ++block) {
            ASSERT_TRUE(render(1024));
            for (int32_t j = 0; j < 1024; ++j) {
                if (block > 0 || j > 0)
                    largest = std::max(largest, std::fabs(out(0, j) - previous));
                previous = out(0, j);
            }
        }
        const float ownStep = float(0.5 * 2.0 * M_PI * 0.01);
        if (crossfade == 0)
            EXPECT_GT(largest, 3.0f * ownStep) << "the plain loop jumps at its seam";
        else
            EXPECT_LT(largest, 1.2f * ownStep);
    }
}

TEST_F(LoopWalk, StepsLongerThanTheLoopStayInsideIt)
{
    // Ratio 8 over 4-frame loops: an alternating turn would land past the
    // far bound again and bounce without end; a plain wrap takes two jumps.
    for (bool alternating : {true, false}) {
        makeSample(1, 32, 1024, 352800);
        fillFloat([](int32_t, int32_t i) { return i; });
        setLoop(0, BLoop::kModeUntilEnd, 100, 4, 0, alternating);
        voice->selectLoop(0, false);
        voice->stream.position = {100, 0.0f};
        for (int32_t block = 0; block < 4; ++block)
            ASSERT_TRUE(render(1024)) << alternating;
        int32_t start = 0, end = 0;
        voice->loopBounds(start, end);
        EXPECT_GE(voice->stream.position.frame, start) << alternating;
        EXPECT_LT(voice->stream.position.frame, end + 8) << alternating;
        EXPECT_EQ(voice->stream.currentLoop, 0) << alternating;
        for (int32_t j = 0; j < 1024; ++j)
            ASSERT_TRUE(out(0, j) >= 95.0f && out(0, j) <= 110.0f) << alternating << " frame " << j;
    }
}

TEST_F(LoopWalk, PreviewFadesOutOverTenMillisecondsAfterItsLastPass)
{
    voice->isAudition = 1;
    setLoop(0, BLoop::kModeUntilEnd, 100, 100, 1);
    voice->selectLoop(0, false);
    voice->stream.position = {150, 0.0f};
    ASSERT_TRUE(render(600));
    expectFrames(run(150, 750));
    EXPECT_EQ(voice->stream.currentLoop, VoiceStreamState::kNoLoop);
    ASSERT_EQ(voice->fadeState, BVoice::kFadingOut);
    std::vector<float> gain(1024, -1.0f);
    ASSERT_TRUE(voice->renderFade(44100.0f, 1024, gain.data()));
    for (int32_t j = 0; j < 50; ++j)
        ASSERT_EQ(gain[size_t(j)], 1.0f) << "before the loop end";
    // 10 ms at 44.1 kHz: 441 frames from 1 down to 0.
    EXPECT_EQ(gain[50], 1.0f);
    EXPECT_NEAR(gain[50 + 220], 0.5f, 0.01f);
    EXPECT_NEAR(gain[50 + 440], 0.0f, 1e-5f);
    EXPECT_NEAR(gain[1000], 0.0f, 1e-5f);
}

TEST_F(LoopWalk, SampleEndingMidBlockLeavesZerosAndFinishesTheVoice)
{
    std::fill(channel(0), channel(0) + 1024, 7.0f);
    voice->stream.position = {700, 0.0f};
    ASSERT_TRUE(render(512));
    expectFrames(run(700, 1024));
    for (int32_t j = 324; j < 512; ++j)
        ASSERT_EQ(out(0, j), 0.0f) << j;
    EXPECT_EQ(voice->fadeState, BVoice::kFadeFinished);
}

TEST_F(Readers, DryRunTouchesNoBufferOnAnyReader)
{
    makeSample(2, 32, 5000, 44100);
    fillFloat([](int32_t c, int32_t i) { return 0.001 * i + c; });
    struct Route {
        const char* name;
        int32_t rate;
        int32_t quality;
    };
    for (const Route& r : {Route{"unity", 44100, 0}, Route{"lagrange", 50000, 0}, Route{"sinc", 50000, 2}}) {
        sample->playback.sampleRate = r.rate;
        makeVoice();
        sincTablesForQuality(r.quality, voice->sincTables[0], voice->sincTables[1]);
        fillChannelBuffers(3.5f);
        for (BBlockBuffer& w : windows)
            std::fill(w.data, w.data + 512, -2.5f);
        const std::vector<float> before = allChannelBuffers();
        voice->stream.dryRun = 1;
        int32_t advanced = 0;
        ASSERT_TRUE(render(1000, &advanced)) << r.name;
        EXPECT_GT(voice->stream.position.frame, 900) << r.name;
        EXPECT_EQ(allChannelBuffers(), before) << r.name;
        for (const BBlockBuffer& w : windows)
            for (float v : w.data)
                ASSERT_EQ(v, -2.5f) << r.name;
        EXPECT_EQ(voice->playedFrames, 0) << r.name;
    }
}

TEST_F(Readers, NoReaderPathAllocates)
{
    // Each route over window seams, a plain loop, an alternating loop with
    // its taps reflected, a crossfaded loop, and the sample end.
    struct Route {
        const char* name;
        int32_t rate;
        int32_t quality;
        bool alternating;
        int32_t crossfade;
        bool perFramePitch = false;
    };
    const Route routes[] = {
        {"unity", 44100, 0, false, 0},        {"lagrange", 39000, 0, false, 0},
        {"lagrange alternating", 39000, 0, true, 0}, {"lagrange crossfade", 39000, 0, false, 300},
        {"sinc", 52000, 1, false, 0},         {"sinc alternating", 30000, 2, true, 0},
        {"sinc crossfade", 52000, 2, false, 300}, {"unity crossfade", 44100, 0, false, 300},
        {"lagrange per-frame pitch", 39000, 0, false, 300, true}, {"sinc per-frame pitch", 52000, 1, true, 0, true},
    };
    std::vector<float> vibrato(1024);
    for (size_t j = 0; j < vibrato.size(); ++j)
        vibrato[j] = 1.0f + 0.01f * std::sin(0.01f * float(j));
    makeSample(2, 16, 9000);
    for (const Route& r : routes) {
        context.pitchPerFrame = vibrato.data();
        context.pitchPerFrameValid = r.perFramePitch ? 1 : 0;
        sample->playback.sampleRate = r.rate;
        makeVoice();
        sincTablesForQuality(r.quality, voice->sincTables[0], voice->sincTables[1]);
        setLoop(0, BLoop::kModeUntilEnd, 1000, 1500, 3, r.alternating);
        loops[0].workingXfade = r.crossfade;
        voice->selectLoop(0, false);
        voice->stream.position = {600, 0.0f};
        zt::CountAllocations allocations;
        bool ok = true;
        for (int32_t block = 0; block < 12 && ok; ++block)
            ok = render(1024);
        EXPECT_TRUE(ok) << r.name;
        EXPECT_EQ(allocations.count(), 0) << r.name;
    }
}

} // namespace

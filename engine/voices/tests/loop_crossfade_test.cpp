// The loop crossfade over frames held in memory: which loops get one, how
// long it is, that it removes the seam of a loop whose ends do not match,
// and that a failed read or a dry run leaves the voice's frames alone.

#include "engine/model/loop.h"
#include "engine/voices/loop_crossfade.h"
#include "engine/voices/voice.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Frames of a mono signal in memory, read with linear interpolation and
// without wrapping (the crossfade's secondary reads, and the main reads of
// the small loop player below).
class MemoryFrames final : public BVoiceFrameSource {
public:
    explicit MemoryFrames(std::vector<float> signal) : samples(std::move(signal)) {}

    int32_t fetchVoiceFrames(BVoice&, float* const* channels, PlayPosition& position, int32_t endLimit, float ratio,
                             bool, const float*, int32_t from, int32_t to) noexcept override
    {
        ++reads;
        firstRead = firstRead < 0 ? position.frame : firstRead;
        if (fail)
            return -1;
        double p = double(position.frame) + double(position.fraction);
        int32_t n = 0;
        for (int32_t j = from; j < to && p < double(endLimit); ++j, ++n) {
            const auto i = int32_t(std::floor(p));
            const float f = float(p - std::floor(p));
            channels[0][j] = at(i) * (1.0f - f) + at(i + 1) * f;
            p += ratio;
        }
        position.frame = int32_t(std::floor(p));
        position.fraction = float(p - std::floor(p));
        return n;
    }
    float at(int32_t i) const { return i >= 0 && size_t(i) < samples.size() ? samples[size_t(i)] : 0.0f; }

    std::vector<float> samples;
    int32_t reads = 0;
    int32_t firstRead = -1;
    bool fail = false;
};

struct LoopVoice {
    explicit LoopVoice(int32_t mode = BLoop::kModeUntilEnd, bool alternating = false, int32_t crossfade = 2000)
    {
        loops[0].mode = mode;
        loops[0].alternatingLoop = alternating;
        loops[0].workingXfade = crossfade;
        voice.loops = loops;
        voice.stream.currentLoop = 0;
    }
    BLoop loops[kLoopsPerZone];
    BVoice voice;
};

// Buffers of 1,024 frames for the main read and the secondary one.
struct Buffers {
    Buffers() : main(1024, 0.0f), secondary(1024, 0.0f) {}
    BLoopCrossfadeBuffers view()
    {
        mainChannel = main.data();
        secondaryChannel = secondary.data();
        return {&mainChannel, &secondaryChannel, 1, nullptr};
    }
    std::vector<float> main, secondary;
    float* mainChannel = nullptr;
    float* secondaryChannel = nullptr;
};

std::vector<float> indexSignal(int32_t frames)
{
    std::vector<float> s(size_t(frames), 0.0f);
    for (int32_t i = 0; i < frames; ++i)
        s[size_t(i)] = float(i);
    return s;
}

TEST(LoopCrossfade, LengthIsLimitedByTheLoopStart)
{
    // Loop 500 .. 10,500 with a crossfade of 2,000: 500 frames can be had
    // before the loop start, so the last 500 frames of the loop are blended.
    MemoryFrames frames(indexSignal(12000));
    LoopVoice loop;
    Buffers buffers;
    const BLoopCrossfadeBuffers view = buffers.view();
    PlayPosition position{9800, 0.0f};
    const PlayPosition before = position;
    ASSERT_EQ(frames.fetchVoiceFrames(loop.voice, view.main, position, 10500, 1.0f, false, nullptr, 0, 700), 700);
    frames.reads = 0;
    frames.firstRead = -1;
    int32_t done = 0;
    {
        zt::CountAllocations allocations;
        done = renderLoopCrossfade(frames, view, loop.voice, false, before, position, 10500, 500, 10500, 1.0f, 700,
                                   0);
        EXPECT_EQ(allocations.count(), 0) << "the crossfade runs on the render thread";
    }
    EXPECT_EQ(done, 700) << "200 frames before the region, 500 blended";
    EXPECT_EQ(frames.reads, 1);
    EXPECT_EQ(frames.firstRead, 0) << "the earlier material starts one loop length back";
    for (int32_t j = 0; j < 200; ++j)
        ASSERT_EQ(buffers.main[size_t(j)], float(9800 + j)) << "before the region the main read stays";
    for (int32_t m = 0; m < 500; ++m) {
        const double w = m / 500.0;
        const double expected = (10000.0 + m) * (1.0 - w) + m * w;
        ASSERT_NEAR(buffers.main[size_t(200 + m)], expected, 1e-2) << "blend frame " << m;
    }
    EXPECT_EQ(loop.voice.stream.secondaryRead, 0);
    EXPECT_EQ(loop.voice.stream.crossfadeStart, -1) << "the span is put back";
}

TEST(LoopCrossfade, LoopsWithoutACrossfade)
{
    MemoryFrames frames(indexSignal(12000));
    struct Case {
        const char* what;
        int32_t mode;
        bool alternating;
        int32_t crossfade, loopIndex, loopStart;
        PlayPosition after;
    };
    const Case cases[] = {
        {"alternating", BLoop::kModeUntilEnd, true, 2000, 0, 500, {10500, 0.0f}},
        {"one-shot", BLoop::kModeOneShot, false, 2000, 0, 500, {10500, 0.0f}},
        {"loop off", BLoop::kModeOff, false, 2000, 0, 500, {10500, 0.0f}},
        {"no crossfade length", BLoop::kModeUntilRelease, false, 0, 0, 500, {10500, 0.0f}},
        {"loop at frame 0", BLoop::kModeUntilEnd, false, 2000, 0, 0, {10000, 0.0f}},
        {"loop index 8", BLoop::kModeUntilEnd, false, 2000, 8, 500, {10500, 0.0f}},
        {"read ends before the region", BLoop::kModeUntilEnd, false, 2000, 0, 500, {9999, 0.5f}},
    };
    for (const Case& c : cases) {
        LoopVoice loop(c.mode, c.alternating, c.crossfade);
        loop.loops[8] = loop.loops[0];
        loop.voice.stream.currentLoop = c.loopIndex;
        Buffers buffers;
        EXPECT_EQ(renderLoopCrossfade(frames, buffers.view(), loop.voice, false, {9000, 0.0f}, c.after,
                                      c.loopStart + 10000, c.loopStart, c.loopStart + 10000, 1.0f, 1024, 0),
                  -1)
            << c.what;
        EXPECT_EQ(frames.reads, 0) << c.what;
    }
}

TEST(LoopCrossfade, FailedReadAndDryRun)
{
    MemoryFrames frames(indexSignal(12000));
    LoopVoice loop;
    Buffers buffers;
    std::fill(buffers.main.begin(), buffers.main.end(), 7.0f);
    frames.fail = true;
    EXPECT_EQ(renderLoopCrossfade(frames, buffers.view(), loop.voice, false, {10000, 0.0f}, {10500, 0.0f}, 10500,
                                  500, 10500, 1.0f, 500, 0),
              -1);
    EXPECT_EQ(loop.voice.stream.secondaryRead, 0);
    EXPECT_EQ(loop.voice.stream.crossfadeEnd, -1);

    frames.fail = false;
    loop.voice.stream.dryRun = 1;
    EXPECT_EQ(renderLoopCrossfade(frames, buffers.view(), loop.voice, false, {10000, 0.0f}, {10500, 0.0f}, 10500,
                                  500, 10500, 1.0f, 500, 0),
              500);
    EXPECT_TRUE(std::all_of(buffers.main.begin(), buffers.main.end(), [](float v) { return v == 7.0f; }))
        << "a dry run changes no frame";

    // Frames before the region up to the limit get nothing and read nothing.
    loop.voice.stream.dryRun = 0;
    frames.reads = 0;
    EXPECT_EQ(renderLoopCrossfade(frames, buffers.view(), loop.voice, false, {9500, 0.0f}, {10100, 0.0f}, 10500,
                                  500, 10500, 1.0f, 300, 0),
              300);
    EXPECT_EQ(frames.reads, 0);
}

// Plays `outputFrames` of a loop at `ratio` in blocks of 64 as a reader
// would: main reads up to the loop end, the crossfade after each, and the
// wrap to the loop start.
std::vector<float> playLoop(MemoryFrames& frames, LoopVoice& loop, int32_t start, int32_t loopStart, int32_t loopEnd,
                            float ratio, int32_t outputFrames)
{
    std::vector<float> out;
    Buffers buffers;
    const BLoopCrossfadeBuffers view = buffers.view();
    PlayPosition position{start, 0.0f};
    const int32_t length = loopEnd - loopStart;
    while (int32_t(out.size()) < outputFrames) {
        int32_t done = 0;
        while (done < 64) {
            const PlayPosition before = position;
            const int32_t n =
                frames.fetchVoiceFrames(loop.voice, view.main, position, loopEnd, ratio, true, nullptr, done, 64);
            renderLoopCrossfade(frames, view, loop.voice, true, before, position, loopEnd, loopStart,
                                loopEnd, ratio, done + n, done);
            done += n;
            if (double(position.frame) + position.fraction >= loopEnd)
                position.frame -= length;
        }
        out.insert(out.end(), buffers.main.begin(), buffers.main.begin() + 64);
    }
    return out;
}

TEST(LoopCrossfade, RemovesTheSeamOfMismatchedLoopEnds)
{
    // A sine whose period divides the loop length plus a rising slope: the
    // loop end lies 5 above the loop start. Blended over 1,500 frames the
    // mismatch adds less per frame than the slope takes from the steepest
    // falling step, so no step exceeds the signal's own.
    std::vector<float> signal(6000);
    float largestStep = 0.0f;
    for (size_t i = 0; i < signal.size(); ++i) {
        signal[i] = float(std::sin(double(i) * 2.0 * M_PI / 100.0) + 0.002 * double(i));
        if (i > 0)
            largestStep = std::max(largestStep, std::fabs(signal[i] - signal[i - 1]));
    }
    const auto largestOutputStep = [](const std::vector<float>& out) {
        float step = 0.0f;
        for (size_t i = 1; i < out.size(); ++i)
            step = std::max(step, std::fabs(out[i] - out[i - 1]));
        return step;
    };
    for (float ratio : {1.0f, 0.75f, 1.5f}) {
        MemoryFrames frames(signal);
        LoopVoice plain(BLoop::kModeUntilEnd, false, 0);
        const float seam = largestOutputStep(playLoop(frames, plain, 1000, 2000, 4500, ratio, 12000));
        EXPECT_GT(seam, 4.0f * largestStep * ratio) << "without a crossfade the seam shows (the fixture sees it)";

        LoopVoice faded(BLoop::kModeUntilEnd, false, 1500);
        const float step = largestOutputStep(playLoop(frames, faded, 1000, 2000, 4500, ratio, 12000));
        EXPECT_LE(step, largestStep * std::max(ratio, 1.0f) * 1.01f) << "ratio " << ratio;
    }
}

} // namespace

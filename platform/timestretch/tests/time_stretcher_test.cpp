// The Rubber Band kit through the stretcher interface: lengths at a
// stretch, pitch by zero crossings, the formant scale, and feeds after the
// first that do not allocate.

#include "platform/timestretch/time_stretcher.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using platform::timestretch::createTimeStretcher;
using platform::timestretch::StretchKind;
using platform::timestretch::TimeStretcher;

constexpr float kStretchRate = 44100.0f;

// Plays `input` through a mono stretcher feed by feed as the engine
// does, then flushes; the whole output.
std::vector<float> stretchAll(TimeStretcher& s, const std::vector<float>& input, float stretch, float pitch,
                              int64_t* laterAllocations = nullptr)
{
    std::vector<float> out;
    std::vector<float> view(65536);
    float* outputs[1] = {view.data()};
    float granted = stretch;
    EXPECT_EQ(s.setStretchPitch(granted, pitch), 0);
    std::size_t at = 0;
    auto take = [&](int32_t wanted) {
        const std::size_t n = std::min<std::size_t>(std::size_t(std::max(wanted, 0)), input.size() - at);
        const float* in[1] = {input.data() + at};
        at += n;
        return std::pair{in[0], int32_t(n)};
    };
    auto [first, firstCount] = take(s.preProcessFrames());
    const float* in0[1] = {first};
    const int32_t made = s.preProcess(in0, firstCount, outputs, int32_t(view.size()));
    EXPECT_GE(made, 0);
    out.insert(out.end(), view.begin(), view.begin() + std::max(made, 0));
    int64_t allocations = 0;
    while (at < input.size()) {
        zt::CountAllocations counter;
        auto [next, count] = take(s.inputFramesNeeded());
        const float* in[1] = {next};
        EXPECT_EQ(s.processInput(in, count), 0);
        const int32_t got = s.getOutput(outputs, int32_t(view.size()));
        allocations += counter.count();
        EXPECT_GE(got, 0);
        out.insert(out.end(), view.begin(), view.begin() + std::max(got, 0));
    }
    for (int32_t rounds = 0; rounds < 1000; ++rounds) {
        zt::CountAllocations counter; // the flush feeds silence of its own
        const int32_t got = s.flush(outputs, int32_t(view.size()));
        allocations += counter.count();
        if (got < 1)
            break;
        out.insert(out.end(), view.begin(), view.begin() + got);
    }
    if (laterAllocations)
        *laterAllocations = allocations;
    return out;
}

std::vector<float> sine(double hz, int32_t frames)
{
    std::vector<float> v(std::size_t(frames), 0.0f);
    for (int32_t i = 0; i < frames; ++i)
        v[std::size_t(i)] = float(0.5 * std::sin(2.0 * std::numbers::pi * hz * i / double(kStretchRate)));
    return v;
}

// The frequency from the rising zero crossings of v[from, to).
double zeroCrossingHz(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    std::size_t first = 0, last = 0;
    int32_t crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    return crossings > 1 ? double(crossings - 1) * double(kStretchRate) / double(last - first) : 0.0;
}

class TimeStretcherKinds : public testing::TestWithParam<StretchKind> {};

TEST_P(TimeStretcherKinds, HalfSpeedDoublesTheLengthOfSoundAndTail)
{
    auto s = createTimeStretcher(GetParam(), 1, kStretchRate);
    ASSERT_NE(s, nullptr);
    std::vector<float> input = sine(440.0, 44100);
    input.resize(44100 + 10000, 0.0f); // the silence fed past a sample's end
    int64_t allocations = -1;
    const std::vector<float> out = stretchAll(*s, input, 2.0f, 1.0f, &allocations);
    EXPECT_NEAR(double(out.size()), 2.0 * 54100.0, 0.05 * 2.0 * 54100.0);
    EXPECT_NEAR(zeroCrossingHz(out, 20000, 70000), 440.0, 4.4);
    EXPECT_EQ(allocations, 0);
    EXPECT_NEAR(s->inputPosition(), 54100.0, 0.05 * 54100.0);
}

// The start pad, the dropped delay and what the library holds at the end
// cancel out at every stretch and pitch: the output is as long as the input
// makes, and the sound's start and end come out at their places rather than
// squeezed or cut off, far up the keyboard too (5.66 is key 99 over a root
// of 69, 8 key 105).
TEST_P(TimeStretcherKinds, OutputLengthFollowsTheStretchAndKeepsTheStartAndEnd)
{
    const std::pair<float, float> cases[] = {{0.5f, 1.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {3.0f, 1.0f},
                                             {1.0f, 5.66f}, {1.77f, 5.66f}, {1.0f, 8.0f}};
    for (const auto& [stretch, pitch] : cases) {
        SCOPED_TRACE(testing::Message() << "stretch " << stretch << ", pitch " << pitch);
        auto s = createTimeStretcher(GetParam(), 1, kStretchRate);
        ASSERT_NE(s, nullptr);
        // A sine up to the end of the input, no silent tail to hide a cut.
        const std::vector<float> input = sine(440.0, 30000);
        const std::vector<float> out = stretchAll(*s, input, stretch, pitch);
        const double expected = double(stretch) * 30000.0;
        EXPECT_NEAR(double(out.size()), expected, 0.02 * expected);
        // The sine's level (0.35) over the first and the last 10 % of it.
        const auto level = [&](std::size_t from, std::size_t to) {
            double sum = 0.0;
            for (std::size_t i = from; i < to; ++i)
                sum += double(out[i]) * double(out[i]);
            return std::sqrt(sum / double(to - from));
        };
        const std::size_t tenth = std::size_t(expected / 10.0);
        ASSERT_GT(out.size(), tenth);
        EXPECT_GT(level(0, tenth), 0.2) << "the start";
        EXPECT_GT(level(out.size() - tenth, out.size()), 0.2) << "the end";
        // The flush answers nothing more once the output is taken.
        float* none[1] = {nullptr};
        std::vector<float> spare(4096);
        none[0] = spare.data();
        EXPECT_LT(s->flush(none, int32_t(spare.size())), 1);
    }
}

TEST_P(TimeStretcherKinds, PitchTwoAtSpeedOneGivesTheOctave)
{
    auto s = createTimeStretcher(GetParam(), 1, kStretchRate);
    ASSERT_NE(s, nullptr);
    const std::vector<float> out = stretchAll(*s, sine(440.0, 44100), 1.0f, 2.0f);
    ASSERT_GT(out.size(), 30000u);
    EXPECT_NEAR(zeroCrossingHz(out, 8000, 30000), 880.0, 8.8);
}

TEST_P(TimeStretcherKinds, FeedsAfterTheFirstDoNotAllocateAtSpeedsAndPitchesWithinAnOctave)
{
    for (float stretch : {0.5f, 1.0f, 2.0f})
        for (float pitch : {0.5f, 1.0f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << stretch << " " << pitch);
            auto s = createTimeStretcher(GetParam(), 1, kStretchRate);
            ASSERT_NE(s, nullptr);
            int64_t allocations = -1;
            stretchAll(*s, sine(300.0, 22050), stretch, pitch, &allocations);
            EXPECT_EQ(allocations, 0);
        }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, TimeStretcherKinds,
                         testing::Values(StretchKind::efficient, StretchKind::highQuality));

TEST(TimeStretcherFormant, HighQualityScaleCountsFromTheSourceEfficientAnswersZero)
{
    auto quality = createTimeStretcher(StretchKind::highQuality, 2, kStretchRate);
    auto efficient = createTimeStretcher(StretchKind::efficient, 2, kStretchRate);
    ASSERT_NE(quality, nullptr);
    ASSERT_NE(efficient, nullptr);
    for (TimeStretcher* s : {quality.get(), efficient.get()}) {
        float stretch = 1.0f;
        ASSERT_EQ(s->setStretchPitch(stretch, 2.0f), 0);
        EXPECT_EQ(s->setFormant(1.5f, 0.25f), 0);
        EXPECT_EQ(s->setEnvelopeOrder(260), 0);
    }
    EXPECT_DOUBLE_EQ(quality->formantScale(), 0.75);
    EXPECT_EQ(quality->envelopeOrder(), 260);
    EXPECT_EQ(efficient->formantScale(), 0.0);
    EXPECT_GT(quality->maxFramesNeeded(0.05f, 2.0f), 0);
}

TEST(TimeStretcherCreate, OutOfRangeRequestsGiveNoProcessor)
{
    EXPECT_EQ(createTimeStretcher(StretchKind::efficient, 0, kStretchRate), nullptr);
    EXPECT_EQ(createTimeStretcher(StretchKind::efficient, 17, kStretchRate), nullptr);
    EXPECT_EQ(createTimeStretcher(StretchKind::highQuality, 2, 0.0f), nullptr);
}

} // namespace

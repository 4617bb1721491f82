// The voice reader state: the loop span's wrap and fold, the window lookups
// in both directions, the needed range, and windows that stay readable when
// the engine's block buffer ring moves the voice's buffers.
#include "engine/voices/block_buffer_ring.h"
#include "engine/voices/tests/reader_rig.h"
#include "engine/voices/voice_stream_state.h"
#include "engine/voices/voice_window_fill.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

LoopSpan span(int32_t start, int32_t end, uint8_t flags, bool alternating = false, bool crossfaded = false)
{
    LoopSpan s;
    s.start = start;
    s.end = end;
    s.wrapFlags = flags;
    s.alternating = alternating ? 1 : 0;
    s.crossfaded = crossfaded ? 1 : 0;
    return s;
}

constexpr uint8_t kBoth = LoopSpan::kWrapBelow | LoopSpan::kWrapAbove;

TEST(LoopSpanWrap, WrapsAndFoldsByItsFlags)
{
    struct Case {
        const char* name;
        LoopSpan span;
        int32_t position;
        int32_t expected;
    };
    const Case cases[] = {
        {"forward, one before the start", span(100, 200, kBoth), 99, 199},
        {"forward, a whole length before the start lands on the start", span(100, 200, kBoth), 0, 100},
        {"forward, past the end", span(100, 200, kBoth), 450, 150},
        {"forward, the end side's flag clear", span(100, 200, LoopSpan::kWrapBelow), 250, 250},
        {"alternating, reflected at the end", span(100, 200, kBoth, true), 205, 195},
        {"alternating, far away folds by the period", span(100, 200, kBoth, true), 2000000005, 195},
        {"alternating, end before start leaves it", span(200, 100, kBoth, true), 5000, 5000},
        {"alternating, one reflection onto the clear side", span(100, 200, LoopSpan::kWrapAbove, true), 350, 50},
        {"no span", span(7, 7, kBoth), -3, -3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.span.wrap(c.position), c.expected) << c.name;
}

TEST(LoopSpanWrap, AlternatingFoldEqualsReflectingStepByStep)
{
    // The reflection rule applied one bound at a time, for every position
    // within a few periods, on both flags and on each flag alone.
    for (uint8_t flags : {kBoth, LoopSpan::kWrapBelow, LoopSpan::kWrapAbove}) {
        const LoopSpan s = span(40, 47, flags, true);
        for (int32_t p = -100; p <= 200; ++p) {
            int64_t q = p;
            for (;;) {
                if (q < s.start) {
                    if (!(flags & LoopSpan::kWrapBelow))
                        break;
                    q = 2 * int64_t(s.start) - q;
                } else if (q > s.end) {
                    if (!(flags & LoopSpan::kWrapAbove))
                        break;
                    q = 2 * int64_t(s.end) - q;
                } else {
                    break;
                }
            }
            ASSERT_EQ(s.wrap(p), q) << "flags " << int(flags) << ", position " << p;
        }
    }
}

TEST(LoopSpanWrap, APlainLoopWrapsAsWholeLengthsOneAtATimeWould)
{
    // Positions inside, near and far past either bound, on each flag, for
    // loops of one frame and more: a length added or taken away until the
    // position lies inside (only on a flagged side) is the reference.
    for (uint8_t flags : {kBoth, LoopSpan::kWrapBelow, LoopSpan::kWrapAbove})
        for (int32_t length : {1, 4, 7}) {
            const LoopSpan s = span(40, 40 + length, flags);
            for (int32_t p = 40 - 4 * length; p < 40 + 5 * length; ++p) {
                int64_t q = p;
                while (q < s.start && (flags & LoopSpan::kWrapBelow))
                    q += length;
                while (q >= s.end && (flags & LoopSpan::kWrapAbove))
                    q -= length;
                ASSERT_EQ(s.wrap(p), q) << "flags " << int(flags) << ", length " << length << ", position " << p;
            }
        }
    // A loop that ends at the largest position: the sums stay exact.
    const LoopSpan top = span(INT32_MAX - 10, INT32_MAX, kBoth);
    EXPECT_EQ(top.wrap(INT32_MAX), INT32_MAX - 10);
    EXPECT_EQ(top.wrap(INT32_MAX - 11), INT32_MAX - 1);
}

using StreamState = voicestest::ReaderRig;

TEST_F(StreamState, WindowLookupsInBothDirections)
{
    makeSample(1, 32, 2000);
    VoiceStreamState& s = voice->stream;
    s.windowStart[0] = 512;
    s.windowReverse[0] = 0;
    s.windowStart[1] = 1024;
    s.windowReverse[1] = 1;
    struct Case {
        int32_t direction;
        int32_t position;
        int32_t window, available, element;
    };
    const Case cases[] = {
        {1, 512, 0, 512, 0},   {1, 1023, 0, 1, 511}, {1, 1024, -1, 0, -1}, {1, 100, -1, 0, -1},
        // Reverse: play position p is sample frame 1999 - p.
        {-1, 1999 - 1024, 1, 1, 511}, {-1, 1999 - 1535, 1, 512, 0}, {-1, 1999 - 600, -1, 0, -1},
    };
    for (const Case& c : cases) {
        s.direction = c.direction;
        EXPECT_EQ(s.windowHolding(c.position), c.window) << c.direction << " " << c.position;
        const int32_t w = c.window < 0 ? (c.direction > 0 ? 1 : 0) : c.window;
        EXPECT_EQ(s.framesAvailable(w, c.position), c.available) << c.direction << " " << c.position;
        EXPECT_EQ(s.elementIndex(w, c.position), c.element) << c.direction << " " << c.position;
    }

    // Needed ranges are clamped to the sample and mirrored in reverse play,
    // into the secondary pair while secondary reads run.
    s.direction = 1;
    s.setNeededRange(2500, -4);
    EXPECT_EQ(s.primary.front, 1999);
    EXPECT_EQ(s.primary.back, 0);
    s.direction = -1;
    s.secondaryRead = 1;
    s.setNeededRange(10, 3);
    EXPECT_EQ(s.secondary.front, 1989);
    EXPECT_EQ(s.secondary.back, 1996);
    EXPECT_EQ(s.primary.front, 1999);

    // The reset empties the windows and clears positions and flags.
    s.reset();
    EXPECT_EQ(s.windowStart[0], -1);
    EXPECT_EQ(s.windowStart[1], -1);
    EXPECT_EQ(s.primary.front, -1);
    EXPECT_EQ(s.secondaryRead, 0);
    EXPECT_EQ(s.owner, nullptr);
    EXPECT_EQ(s.currentLoop, VoiceStreamState::kNoLoop);
}

TEST_F(StreamState, PlayRangeIsClampedMirroredAndEmptyWithoutFrames)
{
    makeSample(1, 32, 1000);
    VoiceStreamState& s = voice->stream;
    struct Case {
        int32_t direction, start, end, front, back;
    };
    const Case cases[] = {
        {1, -5, 5000, 0, 999},
        {-1, 10, 20, 989, 979},
        {-1, -5, 1000, 999, 0},
    };
    for (const Case& c : cases) {
        s.direction = c.direction;
        s.setNeededRange(c.start, c.end);
        EXPECT_EQ(s.primary.front, c.front) << c.start;
        EXPECT_EQ(s.primary.back, c.back) << c.start;
    }
    // A reader without frames stores 0, 0, never an inverted range.
    s.reset();
    ASSERT_EQ(s.frameCount(), 0);
    s.setNeededRange(5, 9);
    EXPECT_EQ(s.primary.front, 0);
    EXPECT_EQ(s.primary.back, 0);
}

TEST_F(StreamState, WindowsStayReadableWhenTheRingMovesTheBuffers)
{
    makeSample(2, 32, 3000);
    fillFloat([](int32_t c, int32_t i) { return i + 10000 * c; });
    BBlockBufferRing ring;
    BVoice* head = voice.get();
    // The first resize hands the voice's channels their records.
    ASSERT_TRUE(ring.resize(2, head, nullptr));
    ASSERT_NE(voice->blockBuffers[1][1], nullptr);
    ASSERT_TRUE(render(300));
    const int32_t w = voice->stream.activeWindow;
    const float* before = voice->stream.windowData(w, 1);

    // The resize copies the buffers and points the voice at the copies; the
    // state reads them through the voice, so the window still holds its
    // frames and the next block reads on without a refill.
    ASSERT_TRUE(ring.resize(6, head, nullptr));
    const float* after = voice->stream.windowData(w, 1);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, voice->blockBuffers[1][w]->data);
    EXPECT_EQ(after[299], 10299.0f);
    EXPECT_EQ(voice->stream.windowHolding(300), w);
    ASSERT_TRUE(render(100));
    for (int32_t j = 0; j < 100; ++j)
        ASSERT_EQ(out(1, j), float(10300 + j));
    voice->blockBuffers[0][0] = voice->blockBuffers[0][1] = voice->blockBuffers[1][0] = voice->blockBuffers[1][1] =
        nullptr;
}

} // namespace

#include "engine/parameters/par_value_request.h"

#include "engine/serialisation/blocks/note_value.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

namespace {

// A tempo-synced time: one beat per note unit.
BNoteValueTime syncedTime(bool raw)
{
    BNoteValueTime value(0.0f, 15000.0f);
    value.synced = true;
    value.mode = raw ? 1 : 0;
    return value;
}

BParValueRequest request(BParTag tag, int32_t kind) { return BParValueRequest::forTag(tag, kind, 120.0f); }

TEST(ParValueRequest, ConvertByKind)
{
    EXPECT_EQ(request(294, 1).convert(0.7f, nullptr).asFloat(), 0.7f);
    EXPECT_EQ(request(294, 2).convert(0.5f, nullptr).asFloat(), 0.5f);
    EXPECT_STREQ(request(294, 3).convert(2.0f, nullptr).asText(), "6.0");
    EXPECT_TRUE(request(294, 4).convert(0.0f, nullptr).asBool());
    EXPECT_EQ(request(294, 9).convert(0.5f, nullptr).asInt(), 0);
    EXPECT_EQ(request(294, 9).convert(0.5f, nullptr).asFloat(), 0.0f);

    // Bipolar tags answer -1..1; the request carries the flag for callers
    // that want a control position.
    const BParValueRequest tune = request(296, 2);
    EXPECT_EQ(tune.bipolar, 1);
    EXPECT_FLOAT_EQ(tune.convert(-3.0f, nullptr).asFloat(), -1.0f);
    EXPECT_EQ(request(400, 2).bipolar, 0);

    // Tags without conversions: no crash, a zero or empty answer.
    for (BParTag tag : {0, 362, 364, -5}) {
        EXPECT_EQ(request(tag, 2).convert(0.5f, nullptr).asFloat(), 0.0f) << tag;
        EXPECT_STREQ(request(tag, 3).convert(0.5f, nullptr).asText(), "") << tag;
    }
}

TEST(ParValueRequest, ConvertWithATempoCompanion)
{
    const BNoteValueTime counted = syncedTime(false);
    const struct {
        float count;
        float normalised;
    } positions[] = {{1.0f, 0.0f}, {12.0f, 1.0f}, {13.0f, 1.0f}, {-4.0f, 0.0f}, {std::nanf(""), 0.0f}};
    for (const auto& p : positions)
        EXPECT_FLOAT_EQ(request(317, 2).convert(p.count, &counted).asFloat(), p.normalised) << p.count;

    // Synced counts print themselves, not milliseconds.
    EXPECT_STREQ(request(317, 3).convert(4.0f, &counted).asText(), "   4");
    const BNoteValueTime raw = syncedTime(true);
    EXPECT_STREQ(request(317, 3).convert(4.0f, &raw).asText(), "4.0");

    // A raw synced value converts the count to milliseconds at the tempo
    // first (one beat at 120 bpm is 500 ms); a free companion passes the
    // value through.
    EXPECT_FLOAT_EQ(request(317, 2).convert(1.0f, &raw).asFloat(), normEnvAttack(500.0f));
    const BNoteValueTime free(0.0f, 15000.0f);
    EXPECT_FLOAT_EQ(request(317, 2).convert(250.0f, &free).asFloat(), normEnvAttack(250.0f));
    EXPECT_STREQ(request(317, 3).convert(250.0f, &free).asText(), "250.0");
}

TEST(ParValueRequest, AnswerGivesBipolarTagsAControlPosition)
{
    // Pan -1, 0, 1 as positions 0, 0.5, 1; other kinds pass unchanged.
    const struct {
        float pan;
        float position;
    } pans[] = {{-1.0f, 0.0f}, {0.0f, 0.5f}, {1.0f, 1.0f}};
    for (const auto& p : pans)
        EXPECT_FLOAT_EQ(request(295, 2).answer(p.pan, nullptr).asFloat(), p.position) << p.pan;
    EXPECT_FLOAT_EQ(request(295, 1).answer(-1.0f, nullptr).asFloat(), -1.0f);
    EXPECT_STREQ(request(295, 3).answer(-1.0f, nullptr).asText(), request(295, 3).convert(-1.0f, nullptr).asText());
    EXPECT_FLOAT_EQ(request(294, 2).answer(0.5f, nullptr).asFloat(), 0.5f) << "not bipolar";

    // A companion holding a note count already answers a position.
    BParValueRequest synced = request(317, 2);
    synced.bipolar = 1;
    const BNoteValueTime counted = syncedTime(false);
    EXPECT_FLOAT_EQ(synced.answer(12.0f, &counted).asFloat(), 1.0f);
    EXPECT_FLOAT_EQ(synced.answer(1.0f, &counted).asFloat(), 0.0f);
    const BNoteValueTime raw = syncedTime(true);
    EXPECT_FLOAT_EQ(synced.answer(1.0f, &raw).asFloat(), (normEnvAttack(500.0f) + 1.0f) * 0.5f);
}

// The note-time conversion the getter and the display use for synced times.
TEST(ParValueRequest, NoteTimeOfASyncedCount)
{
    BNoteValueTime time(1.0f, 2000.0f);
    EXPECT_FLOAT_EQ(time.toPhysical(3.0f, 0.0f), 3.0f) << "sync off: the count unchanged";
    time.synced = true;
    EXPECT_FLOAT_EQ(time.toPhysical(1.0f, 0.0f), 500.0f) << "tempo 0 counts as 120 bpm";
    EXPECT_FLOAT_EQ(time.toPhysical(0.25f, 60.0f), 1000.0f) << "a count below 1 is one whole unit";
    EXPECT_FLOAT_EQ(time.toPhysical(8.0f, 120.0f), 2000.0f) << "clamped to the maximum";
    time.wholeUnits = false;
    time.length = 0.5f;
    EXPECT_FLOAT_EQ(time.toPhysical(0.5f, 120.0f), 125.0f);
}

TEST(ParValueRequest, BackToPhysical)
{
    // Kind 2: the normalised value, or with inputToPhysical a control
    // position (2p - 1 for a bipolar tag).
    const float half = 0.5f;
    EXPECT_FLOAT_EQ(request(296, 2).inputToPhysical(&half, nullptr), 0.0f);
    EXPECT_FLOAT_EQ(request(296, 2).toPhysical(&half, nullptr), physTune(0.5f));
    EXPECT_FLOAT_EQ(request(294, 2).inputToPhysical(&half, nullptr), 0.5f);

    // Kind 3: parsed, then clamped to the parameter's range (NaN to its
    // lower end).
    EXPECT_FLOAT_EQ(request(294, 3).toPhysical("-6", nullptr), 0.5f);
    EXPECT_FLOAT_EQ(request(294, 3).toPhysical("40", nullptr), 4.0f);
    EXPECT_FLOAT_EQ(request(294, 3).toPhysical("nan", nullptr), 0.0f);
    EXPECT_FLOAT_EQ(request(296, 3).toPhysical("-100", nullptr), -3.0f);
    EXPECT_FLOAT_EQ(request(149, 3).toPhysical("1:0", nullptr), 1.0f); // an infinite reciprocal ratio

    const float x = 123.0f;
    EXPECT_EQ(request(317, 1).toPhysical(&x, nullptr), 123.0f);
    EXPECT_EQ(request(317, 7).toPhysical(&x, nullptr), 0.0f);
    EXPECT_EQ(request(317, 1).toPhysical(nullptr, nullptr), 0.0f);
    EXPECT_EQ(request(362, 3).toPhysical("5", nullptr), 0.0f);

    // A companion that holds a count: positions and typed texts are counts,
    // rounded; a typed stretch speed was read as percent and counts x 100.
    const BNoteValueTime counted = syncedTime(false);
    EXPECT_FLOAT_EQ(request(317, 2).inputToPhysical(&half, &counted), 7.0f); // 6.5 rounds up
    const float beyond = 1.5f;
    EXPECT_FLOAT_EQ(request(317, 2).inputToPhysical(&beyond, &counted), 12.0f);
    EXPECT_FLOAT_EQ(request(317, 3).toPhysical("20", &counted), 12.0f);
    EXPECT_FLOAT_EQ(request(317, 3).toPhysical("0", &counted), 1.0f);
    BNoteValueSpeed speed(0.0f, 8.0f);
    speed.synced = true;
    EXPECT_FLOAT_EQ(request(4, 3).toPhysical("4", &speed), 4.0f);
    EXPECT_FLOAT_EQ(request(317, 1).toPhysical(&x, &counted), 123.0f);

    // A raw synced companion turns the physical value into a count at the
    // tempo; a free one keeps it.
    const BNoteValueTime raw = syncedTime(true);
    const float ms = 1000.0f;
    EXPECT_FLOAT_EQ(request(317, 1).toPhysical(&ms, &raw), 2.0f);
    const BNoteValueTime free(0.0f, 15000.0f);
    EXPECT_FLOAT_EQ(request(317, 1).toPhysical(&ms, &free), 1000.0f);
}

TEST(ParValueRequest, TextBufferPerThreadAndNoAllocation)
{
    const char* mine = request(294, 3).convert(1.0f, nullptr).asText();
    std::string other;
    const char* theirs = nullptr;
    std::thread([&] {
        theirs = request(294, 3).convert(4.0f, nullptr).asText();
        other = theirs;
    }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_STREQ(mine, "0.0");
    EXPECT_EQ(other, "12.0");

    // Every conversion of every described tag, formatter texts included,
    // runs without touching the heap (the getter runs them on the audio
    // thread for scripts).
    const BNoteValueTime counted = syncedTime(false);
    int64_t allocations = 0;
    {
        zt::CountAllocations count;
        for (BParTag tag = 0; tag < kParDescriptorCount; ++tag) {
            for (int32_t kind = 1; kind <= 4; ++kind) {
                const BParValueRequest r = request(tag, kind);
                r.convert(0.3f, nullptr);
                r.convert(7.0f, &counted);
            }
        }
        allocations = count.count();
    }
    EXPECT_EQ(allocations, 0);
}

TEST(BNoteValue, NoteIndexOfTheLength)
{
    BNoteValueTime value(0.0f, 1000.0f);
    value.length = 0.75f;
    EXPECT_EQ(value.noteIndex(), 0); // not synced
    value.synced = true;
    const struct {
        float length;
        int32_t index;
    } cases[] = {{0.75f, 14}, {0.5f, 12}, {3.0f, 9},        {64.0f, 1},   {2.6666667f, 6},
                 {1.0f, 9},   {0.015625f, 21}, {0.0416667f, 20}, {0.0417f, 9}};
    for (const auto& c : cases) {
        value.length = c.length;
        EXPECT_EQ(value.noteIndex(), c.index) << c.length;
    }
}

} // namespace

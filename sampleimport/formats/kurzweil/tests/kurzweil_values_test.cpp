// Kurzweil value decoding and the parameter lookups of the translation:
// rates, the amount table, bit fields, parameter offsets, pitch, tuning,
// modulation depths, envelopes and cutoff frequencies.

#include "sampleimport/formats/kurzweil/kurzweil_params.h"
#include "sampleimport/formats/kurzweil/kurzweil_values.h"
#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvex::test {
namespace {

// A sample header of the period at offset 40 from the data start.
ByteArray periodHeader(uint32_t period)
{
    ByteArray bytes;
    bytes.Allocate(64);
    // The value is stored big-endian. The cast keeps the bit pattern, so 0xFFFFFFFF goes in as
    // four 0xFF bytes.
    SetFourMotorola(bytes, 40, static_cast<int32_t>(period));
    return bytes;
}

TEST(KurzweilValues, SampleRatesSnapToTheCommonOnes)
{
    struct Case {
        uint32_t period;
        int32_t rate;
    };
    // The period is in nanoseconds: 10^9 / 22675 = 44,101 and 10^9 / 22676 = 44,099 both become
    // 44,100. 22000 gives 45,454.5, which is near no common rate and is only cut to a whole
    // number. Period 0 cannot be divided by and yields 44,100; the largest one must be read as
    // unsigned to give 0.
    for (const Case& c : { Case { 22675, 44100 }, Case { 22676, 44100 }, Case { 20833, 48000 }, Case { 31250, 32000 },
             Case { 0, 44100 }, Case { 22000, 45454 }, Case { 0xFFFFFFFFu, 0 } })
        EXPECT_EQ(GetKurzweilSampleRate(periodHeader(c.period), 0), c.rate) << c.period;
}

TEST(KurzweilValues, TheAmountTableRunsBothWays)
{
    struct Case {
        int32_t index;
        float value;
    };
    // The steps widen along the table: 0.01 apart up to 20, 0.02 just above it. Indices beyond 123
    // stay at its value of 72, and a negative index gives the negated value.
    for (const Case& c : { Case { 0, 0.0f }, Case { 20, 0.2f }, Case { 21, 0.22f }, Case { 24, 0.28f },
             Case { 96, 29.0f }, Case { -96, -29.0f }, Case { 117, 50.0f }, Case { 123, 72.0f }, Case { 127, 72.0f },
             Case { -128, -72.0f } })
        EXPECT_FLOAT_EQ(KurzweilIndexToValue(c.index), c.value) << c.index;

    struct Back {
        float value;
        int32_t index;
    };
    // A value between two entries goes to the higher one, whatever its sign: 0.21 lies between
    // 0.20 and 0.22 and gives 21, while -0.21 lies between -0.22 and -0.20 and gives -20. Values
    // beyond 72 either way stop at index 123 or -123.
    for (const Back& c : { Back { 0.21f, 21 }, Back { -0.21f, -20 }, Back { 80.0f, 123 }, Back { -80.0f, -123 },
             Back { 0.0f, 0 }, Back { 29.0f, 96 }, Back { 72.0f, 123 } })
        EXPECT_EQ(KurzweilValueToIndex(c.value), c.index) << c.value;
}

TEST(KurzweilValues, PackedBitsReadMostSignificantFirst)
{
    const ByteArray bytes = make({ 0xAB, 0xCD });
    struct Case {
        int64_t base, offset;
        int32_t count, first;
        uint32_t value;
    };
    // Bit 0 is the top bit of the byte at base + offset. AB CD is 1010 1011 1100 1101, so eight
    // bits from bit 4 are 1011 1100 = 0xBC. A negative count reads as many bits as the positive
    // one.
    for (const Case& c : { Case { 0, 0, 8, 4, 0xBC }, Case { 0, 0, -8, 4, 0xBC }, Case { 0, 0, 16, 0, 0xABCD },
             Case { 1, 0, 4, 0, 0xC }, Case { 0, 1, 3, 5, 5 }, Case { 0, 0, 0, 0, 0 },
             Case { 0, 1, 8, 4, 0xD0 },    // the bits past the end read 0
             Case { 1, 0, 8, -4, 0xBC } }) // a field may start before its byte
        EXPECT_EQ(GetPackedBits(bytes, c.base, c.offset, c.count, c.first), c.value)
            << c.base << " " << c.offset << " " << c.count << " " << c.first;
    EXPECT_EQ(GetFantomBits(bytes, 0, 0, 40, 0), 0xCD000000u); // the lowest 32 of 40 bits
}

TEST(KurzweilValues, ParameterOffsetsAndValuesFollowTheTag)
{
    struct Case {
        uint8_t tag;
        int32_t offset;
        bool byteParameter;
    };
    // Tags 1, 5, 13, 21 and 25 name one-byte parameters; the other tags here do not. An unrelated
    // tag such as 2 or 64 gets offset 0 and false.
    for (const Case& c : { Case { 1, 0, true }, Case { 3, 0, false }, Case { 5, 1, true }, Case { 11, 1, false },
             Case { 13, 2, true }, Case { 25, 2, true }, Case { 19, 2, false }, Case { 21, 3, true },
             Case { 23, 3, false }, Case { 2, 0, false }, Case { 64, 0, false } }) {
        EXPECT_EQ(KurzweilParamOffset(c.tag), c.offset) << int(c.tag);
        EXPECT_EQ(IsKurzweilFirstOfFour(c.tag), c.byteParameter) << int(c.tag);
    }
    // The byte at 0 is 19: index = sub-offset + 2 x stride + offset.
    const ByteArray bytes = make({ 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x9C, 0x40 });
    // Tag 5 is a byte parameter, so 0x9C comes back unsigned as 156. Tag 7 below reads FF 9C as
    // one signed value instead.
    EXPECT_EQ(GetKurzweilParamValue(bytes, 5, 4, 2, 0), 0x9C); // the byte at 1 + 8 + 2
    EXPECT_EQ(GetKurzweilParamValue(bytes, 7, 4, 1, 0), -100); // the signed 16-bit value at 1 + 8 + 1
    EXPECT_EQ(GetKurzweilParamValue(bytes, 21, 4, 1, 0), 0x40); // the byte at 3 + 8 + 1

    ByteArray run = make(Bytes(16, 0));
    // Fills eight big-endian 16-bit values falling by 2, from 16 at byte 0 to 2 at byte 14.
    for (int k = 0; k < 8; ++k)
        SetTwoMotorola(run, 2 * k, 16 - 2 * k);
    EXPECT_TRUE(IsKurzweilStepRun(run, 0));
    // Only the last value changes, from 2 to 3, so the check has to reach the end of the run.
    SetTwoMotorola(run, 14, 3);
    EXPECT_FALSE(IsKurzweilStepRun(run, 0));
}

// A tag-64 segment at 0 and a sample's data start at 64 in one array.
struct PitchBytes {
    static constexpr int64_t c = 0;
    static constexpr int64_t d = 64;
    static constexpr int64_t entry = 200;
    ByteArray bytes = make(Bytes(256, 0));
    // Negative values are stored as two's complement, -1 as 0xFF, so the code under test must read
    // these bytes as signed.
    void set(int64_t at, int value) { bytes[static_cast<uint64_t>(at)] = static_cast<uint8_t>(value); }
};

TEST(KurzweilParams, PitchSumsTuningsRootAndTheRateCorrection)
{
    PitchBytes p;
    p.set(p.c + 2, 1);   // coarse
    p.set(p.c + 18, -1); // second coarse
    p.set(p.c + 19, 10); // fine
    p.set(p.c + 4, 6);   // key tracking 6 + 5
    p.set(p.c + 20, 5);
    p.set(p.d + 12, 48); // root key
    SetTwoMotorola(p.bytes, p.d + 16, 20);
    p.set(p.entry, -5); // entry tuning, layout 9
    int32_t root = 0;
    int32_t rate = 0;
    // Starts at a value the function does not write here, so the later check can tell an untouched
    // output from one set to 0 or 1.
    int32_t fixed = 7;
    // Period 0: 44,100 Hz, 1200 x log2(48,000 / 44,100) = 146.7 cents.
    const int32_t correction = 147;
    // The coarse tunings 1 and -1 cancel to the leading 0, and the 3 is the last argument, added
    // as it is. The sum is 3 + 10 - 5 + 4800 - 20 + 147 = 4935 cents.
    EXPECT_EQ(GetKurzweilPitch(p.bytes, p.entry, 9, p.c, p.d, root, rate, fixed, 3),
        0 + 3 + 10 - 5 + 100 * 48 - 20 + correction);
    EXPECT_EQ(root, 48);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(fixed, 7); // left alone with key tracking

    // 5 + 5 is no key tracking: the zone sounds at key 60.
    p.set(p.c + 4, 5);
    EXPECT_FALSE(HasKurzweilKeyTracking(p.bytes, p.c));
    // Key 60 replaces the root key 48 in the sum, which gives 6135 instead of 4935, and the fixed
    // flag is now set to 1.
    EXPECT_EQ(GetKurzweilPitch(p.bytes, p.entry, 9, p.c, p.d, root, rate, fixed, 3),
        3 + 10 - 5 + 100 * 60 - 20 + correction);
    EXPECT_EQ(fixed, 1);
    // The two tracking bytes are added and the size of the sum counts, not its sign: 10 is no
    // tracking, 11 and -11 are.
    p.set(p.c + 4, -6);
    p.set(p.c + 20, -5);
    EXPECT_TRUE(HasKurzweilKeyTracking(p.bytes, p.c));

    // At 48,000 Hz nothing is corrected; at 32,000 Hz 702 cents.
    SetFourMotorola(p.bytes, p.d + 40, 20833);
    // Layout 3 has no entry tuning, so the -5 still stored at the entry drops out, and the last
    // argument is 0. That leaves 10 + 4800 - 20 = 4790.
    EXPECT_EQ(GetKurzweilPitch(p.bytes, p.entry, 3, p.c, p.d, root, rate, fixed, 0), 10 + 100 * 48 - 20);
    EXPECT_EQ(rate, 48000);
    SetFourMotorola(p.bytes, p.d + 40, 31250);
    EXPECT_EQ(GetKurzweilPitch(p.bytes, p.entry, 3, p.c, p.d, root, rate, fixed, 0), 10 + 100 * 48 - 20 + 702);
}

TEST(KurzweilParams, EntryTuningDependsOnTheLayout)
{
    // The same two bytes serve both widths: FE alone is -2, and FE 0C as a big-endian 16-bit value
    // is 0xFE0C - 0x10000 = -500.
    const ByteArray bytes = make({ 0xFE, 0x0C });
    for (int32_t layout : { 9, 11, 13, 15 })
        EXPECT_EQ(GetKurzweilEntryTuning(bytes, 0, layout), -2) << layout;
    for (int32_t layout : { 17, 19, 21, 23, 25 })
        EXPECT_EQ(GetKurzweilEntryTuning(bytes, 0, layout), -500) << layout;
    for (int32_t layout : { 3, 7, 1, 0 })
        EXPECT_EQ(GetKurzweilEntryTuning(bytes, 0, layout), 0) << layout;
}

TEST(KurzweilParams, ModulationDepthsAreSignedNibbles)
{
    // C at 0, X at 64; index 1's depth at X + 15, the one before it at X - 1.
    struct Case {
        const char* what;
        uint8_t selector, bits, depth, earlier;
        int32_t index, result;
    };
    // The depth is the high nibble: 9 means -7, yet 8 means 8 and not -8. Bit 8 of the byte at X +
    // 15 disables index 1 but not index 0. Selectors 2, 13 and 24 add the earlier depth: 7 + 7 =
    // 14 is clamped to 7, -7 - 1 = -8 to -7, and 3 - 2 = 1 stands. With selector 0 the earlier
    // 0x70 is ignored.
    for (const Case& c : { Case { "plain 8", 0, 0, 0x80, 0x70, 1, 8 }, Case { "plain -7", 0, 0, 0x90, 0, 1, -7 },
             Case { "disabled", 0, 8, 0x30, 0, 1, 0 }, Case { "disabled only above 0", 0, 12, 0x30, 0, 0, 3 },
             Case { "sum clamped to 7", 2, 4, 0x70, 0x70, 1, 7 }, Case { "sum clamped to -7", 13, 0, 0x90, 0xF0, 1, -7 },
             Case { "sum", 24, 0, 0x30, 0xE0, 1, 1 } }) {
        ByteArray bytes = make(Bytes(128, 0));
        bytes[30] = c.selector;
        bytes[64 + 15] = c.bits;
        const uint64_t at = 64 + 12 * static_cast<uint64_t>(c.index) + 3;
        // For index 1 this is the byte that already holds the flag bits (64 + 12 + 3 = 79), so the
        // depth is merged in rather than assigned.
        bytes[at] = static_cast<uint8_t>(bytes[at] | c.depth);
        bytes[at - 16] = c.earlier;
        EXPECT_EQ(GetKurzweilModDepth(bytes, c.index, 0, 64), c.result) << c.what;
    }
}

TEST(KurzweilParams, EnvelopeSegmentsWithoutTimeTakeTheLevelBefore)
{
    // Bytes come in pairs of level and time. The segments at 4 and 6 have time 0; the trailing 9s
    // give the later ones a time.
    Bytes source = { 0, 0, 10, 20, 30, 0, 40, 0 };
    source.resize(16, 9);
    ByteArray envelope;
    int32_t count = 5;
    CopyKurzweilEnvelope(make(source), 0, envelope, count);
    // The replaced level carries on: the segment at 4 takes 10 from the one at 2, and the segment
    // at 6 then takes that 10.
    Bytes expected = { 0, 0, 10, 20, 10, 0, 10, 0 };
    expected.resize(16, 9);
    EXPECT_EQ(contents(envelope), expected);
    // The count is overwritten, not added to the 5 it came with: -2 for two replaced segments, and
    // -1 below, where only one is left.
    EXPECT_EQ(count, -2);

    source[5] = 1;
    CopyKurzweilEnvelope(make(source), 0, envelope, count);
    EXPECT_EQ(envelope[4], 30);
    EXPECT_EQ(envelope[6], 30);
    EXPECT_EQ(count, -1);
    // Bytes beyond the image read 0.
    CopyKurzweilEnvelope(make({ 1, 2, 3 }), 0, envelope, count);
    EXPECT_EQ(envelope.size(), 16u);
    // The segment at 2 has time 0 too but keeps its level 3, since replacement starts at the
    // segment at 4, which then copies the 3.
    EXPECT_EQ(envelope[4], 3);
}

TEST(KurzweilParams, CutoffValuesMapToTheSemitoneTable)
{
    // Must exist before the calls below so that it catches the assertions they raise.
    AssertRecorder asserts;
    struct Case {
        int32_t value, hertz;
    };
    for (const Case& c : { Case { 0, 262 }, Case { 9, 440 }, Case { -48, 16 }, Case { -39, 28 }, Case { 79, 25088 } })
        EXPECT_EQ(GetKurzweilCutoffFreq(c.value), c.hertz) << c.value;
    EXPECT_EQ(asserts.count(), 0u);
    // Checks each entry against equal temperament with value 9 at 440 Hz, rounded half up: -39 is
    // 27.5 Hz and gives 28.
    for (int32_t v = -48; v <= 79; ++v)
        EXPECT_EQ(GetKurzweilCutoffFreq(v), static_cast<int32_t>(std::floor(440.0 * std::pow(2.0, (v - 9) / 12.0) + 0.5)));
    // Outside -48 to 79 the result is the top entry on both sides, even below the range, and each
    // call raises one assertion.
    EXPECT_EQ(GetKurzweilCutoffFreq(80), 25088);
    EXPECT_EQ(GetKurzweilCutoffFreq(-49), 25088);
    EXPECT_EQ(asserts.count("GetKurzweilCutoffFreq"), 2u);
}

} // namespace
} // namespace morvex::test

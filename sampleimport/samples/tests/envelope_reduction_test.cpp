/*
 * Checks the functions that reduce several samplers' multi-segment envelopes to the fields of one
 * AHDSRValues. The hand-made cases place each envelope at offset 2, start from kCallerValues and
 * build the expected times from ToTime itself, so they pin the choice and weighting of segments
 * rather than the time lists. A further test feeds random envelopes to the reductions and to a
 * Python script and compares the results. The last one checks the conversion of a single time
 * code.
 */
#include "sampleimport/samples/envelope_reduction.h"

#include "sampleimport/support/tests/byte_array_helpers.h"

#include <gtest/gtest.h>

#include "testsupport/test_support.h"

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace morvex {
namespace {

using test::Bytes;

// What the caller left in the record; fields a reduction does not name keep it.
constexpr AHDSRValues kCallerValues { -7.0f, -1.0f, -8.0f, -1.0f, -9, -1.0f };

// The envelope behind two bytes of something else, so that the offset counts.
ByteArray envelopeAt2(const Bytes& envelope)
{
    // A reduction that ignored its offset would read 0xEE as its first two bytes and shift all the
    // others.
    Bytes bytes = { 0xEE, 0xEE };
    bytes.insert(bytes.end(), envelope.begin(), envelope.end());
    return test::make(bytes);
}

// Shorthands for the time list that each family's expected values use. The ASR-X checks share the
// Ensoniq list.
float roland(int32_t v) { return ToTime(v, 5); }
float ensoniq(int32_t v) { return ToTime(v, 1); }
float eos(int32_t v) { return ToTime(v, 210); }
float kurzweil(int32_t v) { return ToTime(v, 6); }

TEST(EnvelopeReduction, Roland)
{
    // These conditions on the time list keep the cases below on their intended branches: a sum
    // above 2 s for the lengthened decay, and a first segment much shorter than the second for the
    // rebuilt attack. If the list changes, they fail before the cases mislead.
    ASSERT_EQ(roland(0), 0.0f);
    ASSERT_GT(roland(10), 0.0f);
    ASSERT_GT(roland(100) + roland(110), 2.0f);
    ASSERT_LT(roland(30), 2.0f);
    ASSERT_LT(roland(5), roland(60) - roland(5));
    struct Case {
        const char* what;
        // Levels are at +0 to +3 and times at +4 to +7. The times at +4 to +6 lead to the levels
        // at +1 to +3, and +7 is the release.
        Bytes bytes; // +0 .. +7
        float start, attack, decay;
        int32_t sustain;
        float release;
    };
    const float t10 = roland(10), t20 = roland(20), t30 = roland(30), t40 = roland(40);
    const float longDecay = roland(100) + roland(110);
    // The first segment climbs 80 of 100 and the second the remaining 20, so their times weigh 0.8
    // and 0.2. The time this takes off the plain sum is also taken off the decay, which stops at
    // 0.
    const float rebuilt = roland(60) * 0.2f + roland(5) * 0.8f;
    // The attack runs up to the highest level and the decay covers what follows, up to the sustain
    // level at +3. With all levels equal the first one counts as the peak. A peak reached in time
    // 0 becomes the start level, with an attack of 0.001 instead of 0.
    const Case cases[] = {
        { "all levels 0", { 0, 0, 0, 0, 10, 20, 30, 40 }, 0.0f, t10,
          t20 + t30 > 2.0f ? (t20 + t30) * 1.15f : t20 + t30, 0, t40 },
        { "first time 0 to the peak", { 0, 100, 50, 20, 0, 20, 30, 40 }, 100.0f, 0.001f,
          t20 + t30 > 2.0f ? (t20 + t30) * 1.15f : t20 + t30, 20, t40 },
        { "peak at +3", { 0, 10, 20, 90, 10, 20, 30, 40 }, 0.0f, t10 + t20 + t30, 0.0f, 90, t40 },
        { "decay above 2 s", { 0, 100, 50, 20, 10, 100, 110, 40 }, 0.0f, t10, longDecay * 1.15f, 20, t40 },
        // A short first segment reaching 80 of a peak of 100: the attack
        // counts the two segments by the level each spans.
        { "peak at the second level", { 0, 80, 100, 50, 5, 60, 30, 40 }, 0.0f, rebuilt,
          std::max(0.0f, t30 - (roland(5) + roland(60) - rebuilt)), 50, t40 },
        // The first segment covers only half of the peak: no rebuild.
        { "second level, low first", { 0, 50, 100, 50, 5, 60, 30, 40 }, 0.0f, roland(5) + roland(60), t30, 50,
          t40 },
    };
    for (const Case& c : cases) {
        // Starting afresh from the caller's values keeps one case's results from hiding a field
        // that the next one fails to write.
        AHDSRValues values = kCallerValues;
        RolandEnvToAHDSR(envelopeAt2(c.bytes), 2, 271, values);
        EXPECT_FLOAT_EQ(values.startLevel, c.start) << c.what;
        EXPECT_FLOAT_EQ(values.attack, c.attack) << c.what;
        EXPECT_FLOAT_EQ(values.decay, c.decay) << c.what;
        EXPECT_EQ(values.sustain, c.sustain) << c.what;
        EXPECT_FLOAT_EQ(values.release, c.release) << c.what;
        EXPECT_EQ(values.hold, kCallerValues.hold) << c.what;
    }
}

TEST(EnvelopeReduction, EnsoniqAndASRX)
{
    // Ensoniq: times at +6, +12, +18, +24 (attack) and +11, +17, +23
    // (decay), levels at +10, +16, +22, +28.
    Bytes bytes(31, 0);
    bytes[4] = 33;
    // Each time byte gets a value made from its own offset, so an expected ensoniq(22) can only
    // come from +12, and a wrongly chosen byte shows up in the sum.
    for (int32_t p : { 6, 12, 18, 24 })
        bytes[static_cast<std::size_t>(p)] = static_cast<uint8_t>(p + 10);
    for (int32_t p : { 11, 17, 23 })
        bytes[static_cast<std::size_t>(p)] = static_cast<uint8_t>(p + 40);
    bytes[30] = 70;
    AHDSRValues values = kCallerValues;
    EnsoniqEnvToAHDSR(envelopeAt2(bytes), 2, 0, values);
    EXPECT_EQ(values.startLevel, 33.0f);
    EXPECT_FLOAT_EQ(values.attack, ensoniq(16)); // all levels 0: +6 alone
    EXPECT_FLOAT_EQ(values.decay, ensoniq(51) + ensoniq(57) + ensoniq(63));
    EXPECT_EQ(values.sustain, 0);
    EXPECT_FLOAT_EQ(values.release, ensoniq(70));
    EXPECT_EQ(values.hold, kCallerValues.hold);

    // Rising levels move the peak to the last one: all four attack times add up, no decay is left,
    // and the sustain is the level at +28.
    bytes[10] = 10, bytes[16] = 20, bytes[22] = 30, bytes[28] = 90;
    values = kCallerValues;
    EnsoniqEnvToAHDSR(envelopeAt2(bytes), 2, 0, values);
    EXPECT_FLOAT_EQ(values.attack, ensoniq(16) + ensoniq(22) + ensoniq(28) + ensoniq(34));
    EXPECT_EQ(values.decay, 0.0f); // peak at +28
    EXPECT_EQ(values.sustain, 90);

    // ASR-X: times at +5 .. +13 every second byte, levels between.
    Bytes asrx(14, 0);
    for (int32_t p : { 5, 7, 9, 11, 13 })
        asrx[static_cast<std::size_t>(p)] = static_cast<uint8_t>(p * 3);
    values = kCallerValues;
    ASRXEnvToAHDSR(envelopeAt2(asrx), 2, values);
    EXPECT_FLOAT_EQ(values.attack, ensoniq(15));
    // The time at +13 counts twice, as the end of the decay and as the release.
    EXPECT_FLOAT_EQ(values.decay, ensoniq(21) + ensoniq(27) + ensoniq(33) + ensoniq(39));
    EXPECT_FLOAT_EQ(values.release, ensoniq(39));
    EXPECT_EQ(values.startLevel, kCallerValues.startLevel);
    // The peak is now at +10, so the times at +5, +7 and +9 form the attack, and the level at +12
    // is the sustain. The values still hold the previous result here, so these checks rely on the
    // call overwriting them.
    asrx[10] = 90, asrx[12] = 60;
    ConvertASRXEnvelope(envelopeAt2(asrx), 2, values);
    EXPECT_FLOAT_EQ(values.attack, ensoniq(15) + ensoniq(21) + ensoniq(27));
    EXPECT_FLOAT_EQ(values.decay, ensoniq(33) + ensoniq(39));
    EXPECT_EQ(values.sustain, 60);
}

TEST(EnvelopeReduction, EOS)
{
    struct Case {
        const char* what;
        Bytes bytes; // +0 .. +10
        float attack, decay;
        int32_t sustain;
        float release;
    };
    // Time and level alternate, and a time counts by the level change it spans, divided by 100. In
    // the second case the levels 40, 80, 250 and 200 give the weights 0.4, 0.4, 1.7 and 0.5, and
    // the sustain of 200 is capped at 127. In the first, the step from 50 to 50 adds nothing. The
    // time at +10 joins the release only when the level at +9 is not 0.
    const Case cases[] = {
        { "release alone", { 10, 100, 20, 50, 30, 50, 40, 0, 60, 0, 70 }, eos(10), eos(20) * 0.5f + eos(40) * 0.5f, 0,
          eos(60) },
        { "two release segments", { 10, 40, 20, 80, 30, 250, 40, 200, 60, 1, 70 },
          eos(10) * 0.4f + eos(20) * 0.4f + eos(30) * 1.7f, eos(40) * 0.5f, 127, eos(60) + eos(70) },
    };
    for (const Case& c : cases) {
        AHDSRValues values = kCallerValues;
        GetEmuEnvelopeTimes(envelopeAt2(c.bytes), 2, 210, values);
        EXPECT_EQ(values.startLevel, 0.0f) << c.what;
        // Unlike the Roland and Ensoniq reductions, this one sets the hold to 0 instead of leaving
        // the caller's value.
        EXPECT_EQ(values.hold, 0.0f) << c.what;
        EXPECT_FLOAT_EQ(values.attack, c.attack) << c.what;
        EXPECT_FLOAT_EQ(values.decay, c.decay) << c.what;
        EXPECT_EQ(values.sustain, c.sustain) << c.what;
        EXPECT_FLOAT_EQ(values.release, c.release) << c.what;
    }
}

TEST(EnvelopeReduction, Kurzweil)
{
    struct Case {
        const char* what;
        Bytes bytes; // E0 .. E15
        float attack, decay;
        int32_t sustain;
        float release;
    };
    ASSERT_LT(kurzweil(20) + kurzweil(21) + kurzweil(22), 2.0f); // no lengthening
    // The sustain level is scaled from 100 to 127 and truncated: 50 gives 63. Between the two ends
    // the decay is divided by 2 - (127 - sustain) / 127, about 1.5 for 63; at 0 and at 127 it
    // stays as summed. The release adds its times up to the first level of 0 and halves the sum,
    // so the levels 40, 20, 0 use all three times and 40, 0 only two.
    const Case cases[] = {
        { "all levels 0", { 0, 0, 0, 9, 0, 20, 0, 21, 0, 22, 0, 30, 0, 31, 0, 32 }, kurzweil(9),
          kurzweil(20) + kurzweil(21) + kurzweil(22), 0, kurzweil(30) * 0.5f },
        { "sustain 100", { 0, 0, 0, 9, 120, 20, 50, 21, 100, 22, 0, 30, 10, 31, 10, 32 }, kurzweil(9) + kurzweil(20),
          kurzweil(21) + kurzweil(22), 127, kurzweil(30) * 0.5f },
        { "sustain 50", { 0, 0, 0, 9, 90, 20, 60, 21, 50, 22, 40, 30, 20, 31, 0, 32 }, kurzweil(9) + kurzweil(20),
          (kurzweil(21) + kurzweil(22)) / (2.0f - 64.0f / 127.0f), 63,
          (kurzweil(30) + kurzweil(31) + kurzweil(32)) * 0.5f },
        { "sustain 0", { 0, 0, 0, 9, 90, 20, 60, 21, 0, 22, 40, 30, 0, 31, 0, 32 }, kurzweil(9) + kurzweil(20),
          kurzweil(21) + kurzweil(22), 0, (kurzweil(30) + kurzweil(31)) * 0.5f },
        // A second segment of time 0 keeps the first level: the third
        // level is then the first highest.
        { "zero-time segment", { 0, 0, 50, 9, 90, 0, 70, 21, 60, 22, 0, 30, 0, 0, 0, 0 },
          kurzweil(9) + kurzweil(0) + kurzweil(21), kurzweil(22) / (2.0f - (127.0f - 76.0f) / 127.0f), 76,
          kurzweil(30) * 0.5f },
    };
    for (const Case& c : cases) {
        AHDSRValues values = kCallerValues;
        GetKurzweilEnvelopeTimes(envelopeAt2(c.bytes), 2, values, 271);
        EXPECT_EQ(values.startLevel, 0.0f) << c.what;
        EXPECT_EQ(values.hold, kCallerValues.hold) << c.what;
        EXPECT_FLOAT_EQ(values.attack, c.attack) << c.what;
        EXPECT_FLOAT_EQ(values.decay, c.decay) << c.what;
        EXPECT_EQ(values.sustain, c.sustain) << c.what;
        EXPECT_FLOAT_EQ(values.release, c.release) << c.what;
    }
}

// 500 random envelopes per member against the python reduction of the same
// bytes over the time lists dumped from ToTime.
TEST(EnvelopeReduction, AgreesWithPythonReduction)
{
    // The reductions take different arguments; lambdas without captures convert to one plain
    // function pointer type, so a single loop can drive them all.
    struct Member {
        const char* name;
        int32_t length;
        void (*reduce)(const ByteArray&, AHDSRValues&);
    };
    const Member members[] = {
        { "roland", 8, [](const ByteArray& b, AHDSRValues& v) { RolandEnvToAHDSR(b, 0, 271, v); } },
        { "ensoniq", 31, [](const ByteArray& b, AHDSRValues& v) { EnsoniqEnvToAHDSR(b, 0, 0, v); } },
        { "asrx", 14, [](const ByteArray& b, AHDSRValues& v) { ASRXEnvToAHDSR(b, 0, v); } },
        { "eos", 11, [](const ByteArray& b, AHDSRValues& v) { EOSEnvToAHDSR(b, 0, 210, v); } },
        { "kurzweil", 16, [](const ByteArray& b, AHDSRValues& v) { KurzweilEnvToAHDSR(b, 0, v, 271); } },
    };
    zt::TempDir dir;
    std::ofstream input(dir / "envelopes.txt");
    // Nine significant digits are enough to carry a float through text unchanged.
    input.precision(9);
    // The script gets the time lists from here, so a difference in the results points to the
    // reduction and not to the times.
    for (int32_t code : { 5, 1, 210, 6 }) {
        input << "list " << code;
        for (int32_t v = 0; v < 256; ++v)
            input << ' ' << ToTime(v, code);
        input << '\n';
    }
    std::mt19937 random(166);
    // Levels drawn often from a few values, so that ties and zeros occur.
    std::uniform_int_distribution<int> any(0, 255), pick(0, 5);
    // Choices 0 to 3 pick from this table, 4 takes a random byte as it is, and 5 halves it: 200
    // stays 200 or becomes 100.
    const int common[] = { 0, 0, 64, 127 };
    // The pointers refer to the members array above, which must outlive this list.
    std::vector<std::pair<const Member*, AHDSRValues>> results;
    for (const Member& member : members) {
        for (int n = 0; n < 500; ++n) {
            Bytes bytes;
            for (int32_t i = 0; i < member.length; ++i) {
                const int choice = pick(random);
                bytes.push_back(static_cast<uint8_t>(choice < 4 ? common[choice] : any(random) / (choice - 3)));
            }
            AHDSRValues values = kCallerValues;
            member.reduce(test::make(bytes), values);
            results.emplace_back(&member, values);
            input << member.name;
            for (uint8_t b : bytes)
                input << ' ' << int { b };
            input << '\n';
        }
    }
    // Closing flushes the buffered text; otherwise the script could read a file that is cut short.
    input.close();
    const zt::CommandResult oracle = zt::runCommand("python3 '" + (zt::sourceDir() / ZANTREL_TEST_DATA_SUBDIR / "envelope_oracle.py").string()
        + "' '" + (dir / "envelopes.txt").string() + "'");
    ASSERT_EQ(oracle.exitCode, 0);
    std::istringstream lines(oracle.output);
    // Results and output are paired by position alone, so the script must print six numbers per
    // envelope in input order. Fields that a reduction leaves alone are compared too, still
    // holding the caller's values.
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& [member, got] = results[i];
        double start = 0, attack = 0, hold = 0, decay = 0, release = 0;
        int32_t sustain = 0;
        ASSERT_TRUE(lines >> start >> attack >> hold >> decay >> sustain >> release) << i;
        // The tolerance is relative above 1 and absolute below: an expected 20 allows 0.00002, an
        // expected 0 still 0.000001.
        const auto near = [](double expected) { return 1e-6 * std::max(1.0, std::abs(expected)); };
        const std::string where = std::string(member->name) + " #" + std::to_string(i);
        EXPECT_NEAR(got.startLevel, start, near(start)) << where;
        EXPECT_NEAR(got.attack, attack, near(attack)) << where;
        EXPECT_NEAR(got.hold, hold, near(hold)) << where;
        EXPECT_NEAR(got.decay, decay, near(decay)) << where;
        EXPECT_EQ(got.sustain, sustain) << where;
        EXPECT_NEAR(got.release, release, near(release)) << where;
    }
}

TEST(EnvelopeReduction, ConvertTimeCode)
{
    for (int32_t v = 0; v <= 127; ++v)
        EXPECT_EQ(ConvertTimeCode(v, 2, 232), ToParam(ToTime(v, 2), 232)) << v;
    // The loop above would also pass if both sides gave one constant, so two distant codes must
    // differ.
    EXPECT_NE(ConvertTimeCode(100, 2, 232), ConvertTimeCode(10, 2, 232));
}

} // namespace
} // namespace morvex

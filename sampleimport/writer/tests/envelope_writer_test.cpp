/*
 * Checks the envelope writer, the LFO rate table and the cents conversion through the text and
 * numbers they produce. The envelope tests build a CEnv with one of two helpers, let AddEnvelope
 * write it to a buffer, and read the value pairs back by name. Each envelope rule is picked by
 * whether the first and last levels are zero, so the level lists in the tests are chosen for their
 * ends.
 */
#include "sampleimport/writer/envelope_writer.h"
#include "sampleimport/writer/xml_emitter.h"

#include "sampleimport/support/text_helpers.h"

#include "sampleimport/support/tests/assert_recorder.h"

#include <gtest/gtest.h>

#include <map>

namespace morvex {
namespace {

// The value pairs of a written text, by name; "order" keeps the names in
// the order written.
struct Pairs {
    std::map<std::u16string, std::u16string> values;
    std::vector<std::u16string> order;
};

// The search restarts one character after each hit, so every pair is visited in order. A name
// written twice keeps its last value in the map and appears twice in the order list.
Pairs readPairs(const std::u16string& text)
{
    Pairs pairs;
    const std::u16string open = u"<V name=\"";
    for (std::size_t at = text.find(open); at != std::u16string::npos; at = text.find(open, at + 1)) {
        const std::size_t nameEnd = text.find(u'"', at + open.size());
        const std::u16string name = text.substr(at + open.size(), nameEnd - at - open.size());
        // 7 is the length of the text searched for, so this lands on the first character of the
        // value.
        const std::size_t valueAt = text.find(u"value=\"", nameEnd) + 7;
        pairs.values[name] = text.substr(valueAt, text.find(u'"', valueAt) - valueAt);
        pairs.order.push_back(name);
    }
    return pairs;
}

// An envelope whose GetPoints gives exactly these lists (endIndex >= 7
// reads the first eight points as they are).
CEnv eightPoints(const std::vector<int32_t>& levels, const std::vector<float>& times, int32_t loop)
{
    // Both lists must have the same length, since the times are read with the index of the levels.
    CEnv env;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        env.levels[i] = levels[i];
        env.times[i] = times[i];
    }
    env.endIndex = 7;
    env.loopIndex = loop;
    return env;
}

// An envelope of n listed points: GetPoints gives them plus one 0 / 0 point.
CEnv pointsAndEnd(const std::vector<int32_t>& levels, const std::vector<float>& times, int32_t loop)
{
    CEnv env;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        env.levels[i] = levels[i];
        env.times[i] = times[i];
    }
    // The end index is one past the last listed point; that place still holds the default values
    // and becomes the closing 0 / 0 point.
    env.endIndex = static_cast<int32_t>(levels.size());
    env.loopIndex = loop;
    return env;
}

// Collects prefix0, prefix1 and so on up to the first number that is missing. A gap would cut the
// list short, so comparing the whole list also checks the number of points.
std::vector<std::u16string> series(const Pairs& pairs, const std::u16string& prefix)
{
    std::vector<std::u16string> out;
    for (int i = 0;; ++i) {
        const auto it = pairs.values.find(prefix + IntToStr(i));
        if (it == pairs.values.end())
            return out;
        out.push_back(it->second);
    }
}

TEST(EnvelopeWriter, RuleEBothEndsZero)
{
    // GetPoints gives 0, 127, 64, 0 (the fourth is the 0 / 0 end point).
    CTextBuffer buffer;
    // The levels move one place back while the times stay: 127 / 127 = 1 comes first, then 64 /
    // 127 = 0.503937. Times go from seconds to milliseconds, 0.01 to 10. Four points become five,
    // and the loop index 2 becomes 1 along with the moved levels.
    AddEnvelope(buffer, pointsAndEnd({ 0, 127, 64 }, { 0.01f, 0.2f, 0.5f }, 2), kEnvelopeRoleVolume);
    const std::u16string text = buffer.Text();
    EXPECT_EQ(text.substr(0, text.find(u"<V name=\"releaseEnd\"")),
              u"<V name=\"name\" value=\"envelope (flex.)\"/>\r\n<Envelope type=\"ostrel\" version=\"0.90\">\r\n");
    const Pairs pairs = readPairs(text);
    EXPECT_EQ(series(pairs, u"level"),
              (std::vector<std::u16string>{ u"1.000000", u"0.503937", u"0.000000", u"0.000000", u"0.000000" }));
    EXPECT_EQ(series(pairs, u"time"),
              (std::vector<std::u16string>{ u"10.000000", u"200.000000", u"500.000000", u"0.000000", u"0.000000" }));
    EXPECT_EQ(pairs.values.at(u"releaseEnd"), u"2");
    EXPECT_EQ(pairs.values.at(u"loopStart"), u"0");
    EXPECT_EQ(pairs.values.at(u"loopEnd"), u"1");
    EXPECT_EQ(series(pairs, u"slope"), (std::vector<std::u16string>{ u"0.800000", u"0.400000", u"0.700000",
                                                                     u"0.700000", u"0.700000" }));
}

TEST(EnvelopeWriter, RulesAAndC)
{
    CTextBuffer a;
    // The envelope starts above zero and ends at zero. Here the levels stay and the times move one
    // place on behind a leading 0, so the last time, 0.8, drops out; the loop index stays 1.
    AddEnvelope(a, eightPoints({ 127, 64, 0, 0, 0, 0, 0, 0 }, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f }, 1),
                kEnvelopeRoleFilter);
    const Pairs pa = readPairs(a.Text());
    EXPECT_EQ(series(pa, u"time"),
              (std::vector<std::u16string>{ u"0.000000", u"100.000000", u"200.000000", u"300.000000", u"400.000000",
                                            u"500.000000", u"600.000000", u"700.000000" }));
    EXPECT_EQ(series(pa, u"level")[1], u"0.503937");
    EXPECT_EQ(pa.values.at(u"releaseEnd"), u"7");
    EXPECT_EQ(pa.values.at(u"loopEnd"), u"1");
    EXPECT_EQ(pa.values.at(u"slope0"), u"0.200000");
    EXPECT_EQ(pa.values.at(u"slope1"), u"0.600000");
    EXPECT_EQ(pa.values.at(u"slope2"), u"0.700000");

    CTextBuffer c;
    // Both ends are above zero and differ. The last level is repeated in a ninth point with time
    // 0, and the loop index goes from 6 to 7.
    AddEnvelope(c, eightPoints({ 100, 50, 50, 50, 50, 50, 50, 50 }, { 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f }, 6),
                kEnvelopeRolePitch);
    const Pairs pc = readPairs(c.Text());
    const auto levels = series(pc, u"level");
    ASSERT_EQ(levels.size(), 9u) << "one point more";
    EXPECT_EQ(levels[8], levels[7]);
    EXPECT_EQ(series(pc, u"time")[8], u"0.000000");
    EXPECT_EQ(series(pc, u"time")[0], u"0.000000");
    EXPECT_EQ(pc.values.at(u"releaseEnd"), u"8");
    EXPECT_EQ(pc.values.at(u"loopEnd"), u"7");
}

TEST(EnvelopeWriter, RulesBAndDAndASinglePoint)
{
    test::AssertRecorder asserts;
    CTextBuffer b;
    // The envelope starts at zero and ends above it. The levels move one place back, the freed
    // last place is filled with 0 / 0, and the loop index goes from 3 to 2.
    AddEnvelope(b, eightPoints({ 0, 20, 40, 60, 80, 100, 120, 127 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, 3),
                kEnvelopeRoleVolume);
    const Pairs pb = readPairs(b.Text());
    EXPECT_EQ(series(pb, u"level")[0], u"0.157480") << "20 / 127, moved one place back";
    EXPECT_EQ(series(pb, u"level")[7], u"0.000000");
    EXPECT_EQ(series(pb, u"time")[7], u"0.000000");
    EXPECT_EQ(pb.values.at(u"releaseEnd"), u"6");
    EXPECT_EQ(pb.values.at(u"loopEnd"), u"2");
    // Still zero at this point, so the one report counted further down comes from the next
    // envelope.
    EXPECT_EQ(asserts.count(), 0u);

    CTextBuffer d;
    AddEnvelope(d, eightPoints({ 90, 10, 10, 10, 10, 10, 10, 90 }, { 1, 1, 1, 1, 1, 1, 1, 1 }, 3), kEnvelopeRoleVolume);
    EXPECT_EQ(series(readPairs(d.Text()), u"level").size(), 8u);
    EXPECT_EQ(asserts.count("CZantrel::AddEnvelope"), 1u) << "equal positive ends are reported";

    // A default envelope has no listed points and must still give one point of level 0.
    CEnv empty;
    CTextBuffer single;
    AddEnvelope(single, empty, kEnvelopeRoleVolume);
    const Pairs ps = readPairs(single.Text());
    EXPECT_EQ(series(ps, u"level"), (std::vector<std::u16string>{ u"0.000000" }));
    EXPECT_EQ(ps.values.at(u"releaseEnd"), u"0");
}

TEST(EnvelopeWriter, LfoRates)
{
    struct Case {
        int32_t division, triplet, code;
        const char16_t* text;
    };
    // Several texts are 4 / division, such as 4 / 16 = 0.25, with two thirds of that for a
    // triplet: 4 / 8 * 2 / 3 = 0.3333. The rows 256 with triplet and 3 without do not follow this
    // and are fixed by their own values. A triplet value of 2 matches no entry and gives code 0
    // and an empty text.
    const Case cases[] = {
        { 16, 0, 21, u"0.25" },     { 256, 1, 6, u"0.66666" }, { 256, 0, 333, u"0.015625" },
        { 1, 1, 2, u"2.66666" },    { 3, 0, 4, u"1" },         { 64, 1, 125, u"0.0416666" },
        { 8, 1, 16, u"0.3333" },    { 4, 2, 0, u"" },
    };
    for (const Case& c : cases) {
        // Both outputs start with values that no row expects, so the last row also proves that a
        // miss overwrites them.
        int32_t code = -1;
        std::u16string text = u"old";
        LfoNoteValue(c.division, c.triplet, code, text);
        EXPECT_EQ(code, c.code) << c.division << "/" << c.triplet;
        EXPECT_EQ(text, c.text);
    }

    test::AssertRecorder asserts;
    auto zone = std::make_unique<CZantrelStruct>();
    // Number 8 reads these synced settings of lfo2 and gives the code 21 and the text 0.25 of the
    // first table row. Number 26 reads lfo3, whose triplet value 2 has no entry. Number 7 writes a
    // plain frequency without a note value.
    zone->lfo2.tempoSync = 1;
    zone->lfo2.syncNoteValue = 16;
    zone->lfo3.tempoSync = 1;
    zone->lfo3.syncTriplet = 2;
    CTextBuffer buffer;
    AddLFOFrequency(buffer, *zone, 7);
    AddLFOFrequency(buffer, *zone, 8);
    AddLFOFrequency(buffer, *zone, 26);
    EXPECT_EQ(asserts.count(), 0u);
    // A number outside the known ones is reported once and still writes a frequency of 0.
    AddLFOFrequency(buffer, *zone, 9);
    EXPECT_EQ(asserts.count("CZantrel::AddLFOFrequency"), 1u);
    EXPECT_EQ(buffer.Text(), u"<V name=\"frequency\" value=\"5.000000\"/>\r\n"
                             u"<V name=\"frequency\" value=\"21\"/>\r\n"
                             u"<V name=\"noteValue_frequency\" value=\"0.25\"/>\r\n"
                             u"<V name=\"frequency\" value=\"0\"/>\r\n"
                             u"<V name=\"noteValue_frequency\" value=\"\"/>\r\n"
                             u"<V name=\"frequency\" value=\"0\"/>\r\n");
}

TEST(EnvelopeWriter, TuneRatios)
{
    EXPECT_EQ(CStrDouble(CentsToRatio(1200, 1)), u"2.000000");
    EXPECT_NEAR(CentsToRatio(1200, 1), 2.0000001, 5e-8);
    // Together with the tolerance above, this fails for an exact 2.0, although six decimals print
    // the same text.
    EXPECT_GT(CentsToRatio(1200, 1), 2.00000005) << "the rounded constants show";
    // The ratio is clamped to 0.125 and 8: four octaves down would be 0.0625, and 4000 cents up
    // about 10.08.
    EXPECT_EQ(CentsToRatio(-4800, 1), 0.125);
    EXPECT_EQ(CentsToRatio(4000, 1), 8.0);
    EXPECT_NEAR(CentsToRatio(-1200, 1), 0.5, 1e-7);
    EXPECT_NEAR(CentsToRatio(0, 1), 1.0, 1e-12);
    // With the flag at 0 the result is cents / 12, so 6 gives 0.5.
    EXPECT_DOUBLE_EQ(CentsToRatio(6, 0), 0.5);
    EXPECT_DOUBLE_EQ(CentsToRatio(-120, 0), -10.0) << "no clamp without the ratio flag";
}

} // namespace
} // namespace morvex

/*
 * Calls the building blocks of a group's text directly and compares their output, so a failure
 * points at one block rather than at a whole written instrument. Effect elements, filter text and
 * start criteria are appended to a local text buffer and searched for exact fragments, since
 * attribute order and line ends count. Merging works in place on a writer whose group texts,
 * checksums and zone texts the test fills by hand; these run in parallel, so entry i of one
 * belongs to entry i of the others. The start criterion writer keeps its progress in a state
 * object that has to be passed from call to call.
 */
#include "sampleimport/writer/effect_elements.h"
#include "sampleimport/writer/group_filter.h"
#include "sampleimport/writer/group_merging.h"
#include "sampleimport/writer/start_criteria.h"
#include "sampleimport/writer/zantrel_struct.h"
#include "sampleimport/writer/zantrel_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex {
namespace {

// Gives the text between the first `before` and the next `after` behind it. If `before` is absent
// the result is the marker <missing>, which matches no expected value. If `after` is absent the
// length becomes larger than what is left and substr returns the rest of the text.
std::u16string between(const std::u16string& text, const std::u16string& before, const std::u16string& after)
{
    const std::size_t a = text.find(before);
    if (a == std::u16string::npos)
        return u"<missing>";
    const std::size_t b = text.find(after, a + before.size());
    return text.substr(a + before.size(), b - a - before.size());
}

TEST(EffectElements, KindsAndChorus)
{
    // These kinds have no element and must give empty text; -1 and 19 show that a number outside
    // the known kinds does so too.
    for (int32_t kind : {1, 5, 8, 9, 12, -1, 19})
        EXPECT_TRUE(EffectElementText(kind).empty()) << kind;
    EXPECT_EQ(EffectElementText(16), EffectElementText(18));
    EXPECT_EQ(EffectElementText(0), EffectElementText(4));
    EXPECT_EQ(EffectElementText(3), u"<FXStereo version=\"0.70\">\r\n"
                                    u"<V name=\"bypass\" value=\"no\"/>\r\n"
                                    u"<V name=\"executionOrder\" value=\"1\"/>\r\n"
                                    u"<V name=\"outLevel\" value=\"1\"/>\r\n"
                                    u"<V name=\"spread\" value=\"0\"/>\r\n"
                                    u"</FXStereo>\r\n");
    const std::u16string filter = EffectElementText(10);
    // The last 24 characters are the two closing tags with their line ends, 11 + 13, which shows
    // that the inner element is closed before the outer one.
    EXPECT_EQ(filter.substr(filter.size() - 24), u"</Filter>\r\n</FXFilter>\r\n");
    EXPECT_NE(filter.find(u"<V name=\"outLevel\" value=\"1\"/>\r\n<Filter version=\"0.70\">"), std::u16string::npos);
    // The value is the float nearest to 0.8 printed with double precision, so rounding it to 0.8
    // would change the text.
    EXPECT_NE(EffectElementText(15).find(u"<V name=\"stereo\" value=\"0.80000001192092896\"/>"),
              std::u16string::npos);

    CTextBuffer zero;
    CTextBuffer one;
    // A slot argument of 7 still gives index 1. The opening tag is 36 characters long, so
    // comparing from there on shows that the two slots differ in nothing but that index.
    AddChorusSlot(zero, 0);
    AddChorusSlot(one, 7);
    EXPECT_EQ(zero.Text().rfind(u"<Z2_Effect index=\"0\" version=\"0.50\">\r\n", 0), 0u);
    EXPECT_EQ(one.Text().rfind(u"<Z2_Effect index=\"1\" version=\"0.50\">\r\n", 0), 0u);
    EXPECT_EQ(zero.Text().substr(36), one.Text().substr(36));
    EXPECT_NE(one.Text().find(u"<V name=\"speed\" value=\"0.85000002384185791\"/>\r\n"), std::u16string::npos);
}

TEST(GroupFilter, CurveAndCutoffSearch)
{
    EXPECT_NEAR(FilterCutoffCurve(0.0f, 44100, 0), 0.0031164f, 5e-7f);
    EXPECT_NEAR(FilterCutoffCurve(0.5f, 44100, 0), 0.0855152f, 5e-7f);
    EXPECT_NEAR(FilterCutoffCurve(1.0f, 44100, 0), 1.5613149f, 5e-6f);
    // The true exponential of 0.00005 is about 1.00005, which a float can tell from 1. Exactly 1
    // is expected, so a term this small must not be added.
    EXPECT_EQ(ExpSeries(0.00005f), 1.0f);
    // The true value is near 468.7, so the expected 389.68 holds the series to its limited length.
    // Putting std::exp in its place would move the cutoff values built on it.
    EXPECT_NEAR(ExpSeries(6.15f), 389.68f, 0.01f);

    struct Case {
        // A null cutoffText skips the cutoff check for that row, which leaves the six-pole rows to
        // test type and resonance.
        int32_t on, type, poles, cutoff, rate, resonance;
        const char16_t* typeText;
        const char16_t* cutoffText;
        const char16_t* resonanceText;
    };
    // Pole counts 3 and 9 and type 7 fall back to lp2pole. A cutoff of 20 ends at 0, one of 22000
    // at 1 for the low pass but at 0.767 for the high pass, and a sample rate of 0 gives 1 instead
    // of a division by zero. Resonance is divided by 127: 64 / 127 = 0.503937.
    const Case cases[] = {
        {1, 0, 2, 1000, 44100, 0, u"lp2pole", u"0.471000", u"0"},
        {1, 0, 2, 1000, 48000, 64, u"lp2pole", u"0.471000", u"0.503937"},
        {1, 1, 2, 22000, 44100, 127, u"hp2pole", u"0.767000", u"1.000000"},
        {1, 0, 2, 20, 44100, 0, u"lp2pole", u"0", u"0"},
        {1, 0, 2, 22000, 44100, 0, u"lp2pole", u"1", u"0"},
        {1, 0, 2, 1000, 0, 0, u"lp2pole", u"1", u"0"},
        {1, 0, 3, 1000, 44100, 0, u"lp2pole", u"0.471000", u"0"},
        {1, 0, 9, 1000, 44100, 0, u"lp2pole", u"0.471000", u"0"},
        {1, 0, 6, 1000, 44100, 0, u"lp6pole", nullptr, u"0"},
        {1, 1, 6, 1000, 44100, 0, u"hp6pole", nullptr, u"0"},
        {1, 7, 2, 1000, 44100, 0, u"lp2pole", u"0.471000", u"0"},
    };
    CZantrel writer;
    for (const Case& c : cases) {
        CZantrelStruct zone;
        zone.filterOn = c.on;
        zone.filterType = c.type;
        zone.filterPoles = c.poles;
        zone.filterCutoff = c.cutoff;
        zone.filterResonance = c.resonance;
        zone.sample.sampleRate = c.rate;
        CTextBuffer body;
        AddGroupFilter(writer, body, zone);
        const std::u16string text = body.Text();
        EXPECT_EQ(between(text, u"<Filter type=\"", u"\""), c.typeText) << c.poles;
        if (c.cutoffText) {
            EXPECT_EQ(between(text, u"\"cutoff\" value=\"", u"\""), c.cutoffText) << c.cutoff << " " << c.rate;
        }
        EXPECT_EQ(between(text, u"\"resonance\" value=\"", u"\""), c.resonanceText);
    }
    // lp6pole searches with code 9 (factor 0.99), hp6pole with code 3.
    EXPECT_EQ(FilterTypeCode(0, 6), 9);
    EXPECT_EQ(FilterTypeCode(1, 6), 3);
    EXPECT_EQ(FilterTypeCode(1, 4), 6);
    // With 1 as its second argument the search treats the cutoff as a quarter of its value: 1000 /
    // 4 = 250.
    EXPECT_EQ(CutoffIndex(1000, 1, 44100, 4), CutoffIndex(250, 0, 44100, 4));

    // A filter that is off leaves just the empty insert element, even with a cutoff set.
    CZantrelStruct off;
    off.filterOn = 0;
    off.filterCutoff = 1000;
    CTextBuffer body;
    AddGroupFilter(writer, body, off);
    EXPECT_EQ(body.Text(), u"<GroupInsertFX />\r\n");
}

TEST(StartCriteria, PriorityAndEdges)
{
    CZantrel writer;
    // The three arrays are read in parallel, one controller per entry with its lowest and highest
    // value. The 0 in third place ends the list although a fourth entry follows.
    int32_t numbers[32] = {7, 300, 0, 9};
    int32_t lows[32] = {1, 2, 0, 4};
    int32_t highs[32] = {100, 101, 0, 104};

    CZantrelStruct zone;
    zone.keySwitchLow = 24;
    zone.keySwitchHigh = 26;
    zone.cycleClass = 3;
    zone.cycleMode = 0;
    StartCriteriaState state;
    CTextBuffer body;
    int32_t n = 0;
    // The criterion number n also becomes the index in the text. Testing n < 3 first stops the
    // loop before a fourth call, so the cycle criterion is not written yet.
    while (n < 3 && WriteStartCriterion(writer, zone, body, n, state, numbers, lows, highs))
        ++n;
    EXPECT_EQ(n, 3);
    const std::u16string text = body.Text();
    EXPECT_NE(text.find(u"<StartCriteria index=\"0\" version=\"0.70\">\r\n<V name=\"mode\" value=\"on_key\"/>\r\n"
                        u"<V name=\"key_min\" value=\"24\"/>\r\n<V name=\"key_max\" value=\"26\"/>\r\n"
                        u"<V name=\"nextCriteria\" value=\"and\"/>\r\n</StartCriteria>\r\n"),
              std::u16string::npos);
    // Controller 300 is written as 44, which is 300 - 256: just the low byte reaches the text.
    EXPECT_NE(text.find(u"<StartCriteria index=\"2\" version=\"0.70\">\r\n<V name=\"mode\" value=\"on_controller\"/>\r\n"
                        u"<V name=\"controller\" value=\"44\"/>\r\n<V name=\"cc_min\" value=\"2\"/>\r\n"
                        u"<V name=\"cc_max\" value=\"101\"/>"),
              std::u16string::npos);
    // Key switch and controllers come before the cycle, so after three criteria no cycle text may
    // exist.
    EXPECT_EQ(text.find(u"cycle_"), std::u16string::npos);

    // Controller 0 at the position ends the controller step: entry 3 is not
    // reached, the cycle comes next and then nothing.
    EXPECT_TRUE(WriteStartCriterion(writer, zone, body, 3, state, numbers, lows, highs));
    // The cycle class is counted from 1 in the zone and from 0 in the text, so 3 becomes 2.
    EXPECT_NE(body.Text().find(u"<V name=\"mode\" value=\"cycle_round_robin\"/>\r\n"
                               u"<V name=\"cycleClass\" value=\"2\"/>"),
              std::u16string::npos);
    const std::u16string before = body.Text();
    const int32_t position = state.position;
    // Once nothing is left the call returns false and must leave both the text and the position in
    // the state as they were.
    EXPECT_FALSE(WriteStartCriterion(writer, zone, body, 4, state, numbers, lows, highs));
    EXPECT_EQ(body.Text(), before);
    EXPECT_EQ(state.position, position);

    CZantrelStruct random;
    random.keySwitchLow = 30; // without keySwitchHigh no key switch
    random.cycleClass = 1;
    random.cycleMode = 1;
    int32_t none[32] = {};
    // A new state is needed for another zone, because the used one already stands behind its key
    // switch, controllers and cycle.
    StartCriteriaState fresh;
    CTextBuffer second;
    EXPECT_TRUE(WriteStartCriterion(writer, random, second, 0, fresh, none, none, none));
    EXPECT_EQ(second.Text().find(u"on_key"), std::u16string::npos);
    EXPECT_NE(second.Text().find(u"<V name=\"mode\" value=\"cycle_random\"/>\r\n<V name=\"cycleClass\" value=\"0\"/>"),
              std::u16string::npos);

    // Mode 2 writes no cycle criterion although the class is still 1, so the first call already
    // returns false.
    random.cycleMode = 2;
    StartCriteriaState third;
    CTextBuffer empty;
    EXPECT_FALSE(WriteStartCriterion(writer, random, empty, 0, third, none, none, none));
}

TEST(GroupMerging, ChecksumsNumbersNamesAndZones)
{
    CZantrel writer;
    const char16_t* names[] = {u"Group 1", u"Group 2", u"Group 3", u"Group 4", u"Strings"};
    // Groups 0 and 2 share a checksum, and so do 1 and 3. The merge goes by these numbers, not by
    // the texts, whose names differ here.
    const int32_t sums[] = {11, 22, 11, 22, 33};
    for (int i = 0; i < 5; ++i) {
        CTextBuffer group;
        group.Append(u"<Group index=\"" + std::u16string(1, char16_t(u'0' + i)) + u"\" name=\"" + names[i]
                     + u"\" version=\"0.50\">\r\n</Group>\r\n");
        writer.groupTexts.push_back(group);
        writer.groupChecksums[i] = sums[i];
        CTextBuffer zone;
        zone.Append(u"<Zone groupIdx=\"" + std::u16string(1, char16_t(u'0' + i)) + u"\"/>\r\n");
        writer.zoneTexts.push_back(zone);
    }
    // The count has to equal the number of group texts, or the merge does nothing.
    writer.groupChecksumCount = 5;
    MergeDuplicateGroups(writer);
    ASSERT_EQ(writer.groupTexts.size(), 3u);
    EXPECT_EQ(writer.groupTexts[0].Text().rfind(u"<Group index=\"0\" name=\"Group 1\"", 0), 0u);
    EXPECT_EQ(writer.groupTexts[1].Text().rfind(u"<Group index=\"1\" name=\"Group 2\"", 0), 0u);
    // The last group moves from index 4 to 2 but keeps its own name, since it is not of the
    // numbered form.
    EXPECT_EQ(writer.groupTexts[2].Text().rfind(u"<Group index=\"2\" name=\"Strings\"", 0), 0u);
    // Zones follow their group: old groups 0 to 4 become 0, 1, 0, 1, 2. The zones themselves are
    // all kept.
    const char16_t* zones[] = {u"0", u"1", u"0", u"1", u"2"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(writer.zoneTexts[i].Text(), u"<Zone groupIdx=\"" + std::u16string(zones[i]) + u"\"/>\r\n") << i;

    // A group named "Group 5" that becomes the second kept group is renamed.
    CZantrel renamed;
    const char16_t* texts[] = {u"<Group index=\"0\" name=\"A\">", u"<Group index=\"1\" name=\"A\">",
                               u"<Group index=\"2\" name=\"Group 5\">"};
    const int32_t sums2[] = {5, 5, 6};
    for (int i = 0; i < 3; ++i) {
        CTextBuffer group;
        group.Append(texts[i]);
        renamed.groupTexts.push_back(group);
        renamed.groupChecksums[i] = sums2[i];
    }
    renamed.groupChecksumCount = 3;
    MergeDuplicateGroups(renamed);
    ASSERT_EQ(renamed.groupTexts.size(), 2u);
    // The number in the new name is the new index plus 1. This writer has no zone texts, so the
    // merge must also cope with an empty list.
    EXPECT_EQ(renamed.groupTexts[1].Text(), u"<Group index=\"1\" name=\"Group 2\">");

    // No equal checksums, or a count that does not match: nothing changes.
    CZantrel distinct;
    for (int i = 0; i < 2; ++i) {
        CTextBuffer group;
        // Index 7 and name Group 9 fit neither position, so any renumbering would show.
        group.Append(u"<Group index=\"7\" name=\"Group 9\">");
        distinct.groupTexts.push_back(group);
        distinct.groupChecksums[i] = i;
    }
    distinct.groupChecksumCount = 2;
    MergeDuplicateGroups(distinct);
    EXPECT_EQ(distinct.groupTexts[1].Text(), u"<Group index=\"7\" name=\"Group 9\">");
    // Both checksums are now 0 and would merge, but the count of 1 does not match the two texts,
    // so both groups stay.
    distinct.groupChecksums[1] = 0;
    distinct.groupChecksumCount = 1;
    MergeDuplicateGroups(distinct);
    EXPECT_EQ(distinct.groupTexts.size(), 2u);
}

} // namespace
} // namespace morvex

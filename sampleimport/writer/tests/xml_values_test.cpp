/*
 * Covers the reading side of the XML text: walking attributes by position, turning an element into
 * parallel lists of names and values, writing such lists back, setting a single key, and escaping.
 * Positions passed by reference are both the start of a search and its result. ReadElementValues
 * and RewriteElement are used as a pair, with the caller changing values between them, while an
 * AssertRecorder confirms that malformed input is reported and leaves the text as it was.
 */
#include "sampleimport/writer/xml_values.h"

#include "sampleimport/support/tests/assert_recorder.h"

#include <gtest/gtest.h>

namespace morvex {
namespace {

TEST(XmlValues, WalkAttributes)
{
    const std::u16string text = u"<Sample file=\"a.wav\"/>\r\n<Sample file=\"b.wav\"/>\r\n<X e=\"\"/>";
    int32_t position = 1;
    // Each hit moves position past the value found, so repeated calls walk the text. When nothing
    // is left, the call returns an empty text and sets position back to 1.
    EXPECT_EQ(GetNextXMLAttribute(text, u"<Sample file=", position), u"a.wav");
    EXPECT_EQ(GetNextXMLAttribute(text, u"<Sample file=", position), u"b.wav");
    EXPECT_EQ(GetNextXMLAttribute(text, u"<Sample file=", position), u"");
    EXPECT_EQ(position, 1);

    int32_t kept = 5;
    // From position 5 the first Sample tag has already begun, so the second one is found. The true
    // flag leaves the caller's position alone, on a miss as well.
    EXPECT_EQ(GetXMLAttribute(text, u"<Sample file=", kept, true), u"b.wav");
    EXPECT_EQ(kept, 5);
    EXPECT_EQ(GetXMLAttribute(text, u"missing=", kept, true), u"");
    EXPECT_EQ(kept, 5);
    int32_t from = 1;
    EXPECT_EQ(GetXMLAttribute(text, u"<X e=", from, false), u"") << "an empty value";
    // An empty value and a missing attribute return the same empty text; the moved position is
    // what tells them apart.
    EXPECT_NE(from, 1);

    EXPECT_EQ(GetTagText(text, 1), u"Sample file=\"a.wav\"/");
}

// The element starts at position 6, after the five units of "head ". The text before it and the
// pair after it must survive a rewrite.
const std::u16string kElement = u"head <Sample idx=\"1\">\r\n"
                                u"<V name=\"file\" value=\"x\"/>\r\n"
                                u"<Loop index=\"0\">\r\n"
                                u"<V name=\"mode\" value=\"\"/>\r\n"
                                u"</Loop>\r\n"
                                u"<V name=\"root\" value=\"60\"/>\r\n"
                                u"</Sample>\r\n"
                                u"<V name=\"after\" value=\"1\"/>\r\n";

TEST(XmlValues, ReadAndRewriteAnElement)
{
    TextList names;
    TextList values;
    ReadElementValues(kElement, 6, names, values);
    // Nested tags appear in the list as names with empty values, closing tags with their slash,
    // which keeps their order among the pairs. The element's own tags are not listed.
    EXPECT_EQ(names, (TextList{ u"file", u"Loop index=\"0\"", u"mode", u"/Loop", u"root" }));
    EXPECT_EQ(values, (TextList{ u"x", u"", u"", u"", u"60" }));

    CTextBuffer buffer;
    buffer.Append(kElement);
    TextList bufferNames;
    TextList bufferValues;
    ReadElementValuesFromBuffer(buffer, 6, bufferNames, bufferValues);
    EXPECT_EQ(bufferNames, names);

    // Index 4 is "root"; the two lists run in step, so a value is changed at its name's index.
    values[4] = u"64";
    // A name with an empty value is written as a bare tag. That restores the Loop tags but also
    // turns the pair "mode", whose value was empty, into <mode>. New lines end in \r alone, and
    // the \r\n that followed the element stays behind the last one.
    RewriteElement(buffer, 6, names, values);
    EXPECT_EQ(buffer.Text(), u"head <Sample idx=\"1\">\r"
                             u"<V name=\"file\" value=\"x\" />\r"
                             u"<Loop index=\"0\">\r"
                             u"<mode>\r"
                             u"</Loop>\r"
                             u"<V name=\"root\" value=\"64\" />\r"
                             u"</Sample>\r"
                             u"\r\n<V name=\"after\" value=\"1\"/>\r\n");
}

TEST(XmlValues, ElementWithoutClosingTagIsReportedAndLeftAlone)
{
    test::AssertRecorder asserts;
    // The lists start out filled to show that they are cleared even when the read fails.
    TextList names{ u"old" };
    TextList values{ u"v" };
    const std::u16string open = u"<Sample>\r\n<V name=\"file\" value=\"x\"/>\r\n";
    ReadElementValues(open, 1, names, values);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(values.empty());

    CTextBuffer buffer;
    buffer.Append(open);
    RewriteElement(buffer, 1, { u"a" }, { u"b" });
    EXPECT_EQ(buffer.Text(), open);
    EXPECT_EQ(asserts.count("ReadElementValues"), 1u);
    EXPECT_EQ(asserts.count("RewriteElement"), 1u);
}

TEST(XmlValues, SetKeyValue)
{
    const std::u16string text = u"<G name=\"Pad\">\r\n<V name=\"voiceGroup\" value=\"3\"/>\r\n";
    CTextBuffer buffer;
    buffer.Append(text);
    const int32_t start = 0;
    // With the option set, the key names a pair and the value beside it changes. With the default
    // options further down, the key is itself the attribute whose text is replaced.
    SetXMLKeyVal(buffer, start, u"voiceGroup", u"-1", XmlKeyOptions{ 1 });
    EXPECT_EQ(buffer.Text(), u"<G name=\"Pad\">\r\n<V name=\"voiceGroup\" value=\"-1\"/>\r\n");
    SetXMLKeyVal(buffer, start, u"name", u"Lead", XmlKeyOptions{});
    EXPECT_EQ(buffer.Text(), u"<G name=\"Lead\">\r\n<V name=\"voiceGroup\" value=\"-1\"/>\r\n");

    test::AssertRecorder asserts;
    const std::u16string before = buffer.Text();
    SetXMLKeyVal(buffer, start, u"missing", u"1", XmlKeyOptions{});
    EXPECT_EQ(buffer.Text(), before) << "a missing key changes nothing";
    EXPECT_EQ(asserts.count("SetXMLKeyVal"), 1u);
}

TEST(XmlValues, Escaping)
{
    struct Case {
        const char16_t* text;
        const char16_t* escaped;
        int32_t growth;
    };
    // growth counts the units added by entities only. In the second row &lt; adds 3 and each
    // &apos; adds 5, which gives 13; the doubled percent sign adds a unit to the text but not to
    // growth, and neither do the %00e9 forms. A ">" is left as it is.
    const Case cases[] = {
        { u"R&B \u00E9", u"R&amp;B %00e9", 4 },
        { u"50% <a> 'b'", u"50%% &lt;a> &apos;b&apos;", 13 },
        { u"\"q\"", u"&quot;q&quot;", 10 },
        { u"\u20AC", u"%20ac", 0 },
        { u"plain > text", u"plain > text", 0 },
    };
    for (const Case& c : cases) {
        int32_t growth = -1;
        EXPECT_EQ(EscapeXMLValue(c.text, growth), c.escaped);
        EXPECT_EQ(growth, c.growth);
    }

    EXPECT_EQ(UnescapeXMLEntities(u"Tom &AMP; Jerry"), u"Tom & Jerry");
    // Both references go because they are the same number; with two different ones, as below, the
    // second stays.
    EXPECT_EQ(UnescapeXMLEntities(u"a&#233;b&#233;"), u"a\u00E9b\u00E9");
    EXPECT_EQ(UnescapeXMLEntities(u"x&#39;y"), u"x&#39;y");
    EXPECT_EQ(UnescapeXMLEntities(u"&#233;&#232;"), u"\u00E9&#232;") << "only the first reference";
    EXPECT_EQ(UnescapeXMLEntities(u"&#abc;"), u"&#abc;") << "no digits: nothing decoded";
    EXPECT_EQ(UnescapeXMLEntities(u"1 &gt; 0"), u"1 &gt; 0");
    // &amp; is decoded before &lt;, so "&amp;lt;" passes through "&lt;" and ends as "<". Entity
    // names match in either case.
    EXPECT_EQ(UnescapeXMLEntities(u"&amp;lt; &QUOT;&apos;"), u"< \"'");
    EXPECT_EQ(UnescapeXMLEntities(u"%00e9"), u"%00e9");

    EXPECT_FALSE(IsFileParameterName(u"File"));
    EXPECT_TRUE(IsFileParameterName(u"file"));
    EXPECT_TRUE(IsFileParameterName(u"file_ex"));
    EXPECT_TRUE(IsFileParameterName(u"file_ex2"));
    EXPECT_FALSE(IsFileParameterName(u"file_ex3"));
}

} // namespace
} // namespace morvex

/*
 * Checks the functions that write XML text into a CTextBuffer: opening tags, empty elements,
 * name/value pairs, and edits to attributes already written. The writers append, so several calls
 * on one buffer build up a document, and WrapElement moves a finished child buffer into its
 * parent. Exact strings are compared, including the \r\n line ends. Number formatting gets the
 * most attention: chosen edge cases first, then 10000 generated floats compared with Python's
 * formatting.
 */
#include "sampleimport/writer/xml_emitter.h"

#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace morvex {
namespace {

// Builds the expected line from its parts as given, with no comma conversion or escaping, so it
// shows just what the emitter should have written.
std::u16string valueLine(const std::u16string& name, const std::u16string& value)
{
    return u"<V name=\"" + name + u"\" value=\"" + value + u"\"/>\r\n";
}

TEST(XmlEmitter, OpenElementRows)
{
    struct Row {
        int32_t index;
        const char16_t* name;
        int32_t kind;
        const char16_t* expected;
    };
    // The kind decides what becomes of a non-empty name. Kinds 1 and 2 write it as name, 9 and 10
    // add a program type, 5, 7 and 8 drop it, and 4 and 6 write it as type in place of the index.
    // Other kinds, the unknown 42 among them, write it as groupIdx. An empty name leaves just the
    // index, and index -1 leaves the index out.
    const Row rows[] = {
        { 2, u"", 7, u"<T index=\"2\" version=\"V\">\r\n" },
        { 2, u"", 4, u"<T index=\"2\" version=\"V\">\r\n" },
        { 2, u"", 9, u"<T index=\"2\" version=\"V\">\r\n" },
        { 0, u"N", 1, u"<T index=\"0\" name=\"N\" version=\"V\">\r\n" },
        { 0, u"N", 2, u"<T index=\"0\" name=\"N\" version=\"V\">\r\n" },
        { 0, u"N", 10, u"<T index=\"0\" name=\"N\" type=\"single_program\" version=\"V\">\r\n" },
        { 0, u"N", 9, u"<T index=\"0\" name=\"N\" type=\"multi_program\" version=\"V\">\r\n" },
        { 3, u"N", 5, u"<T index=\"3\" version=\"V\">\r\n" },
        { 3, u"N", 7, u"<T index=\"3\" version=\"V\">\r\n" },
        { 3, u"N", 8, u"<T index=\"3\" version=\"V\">\r\n" },
        { 3, u"N", 4, u"<T type=\"N\" version=\"V\">\r\n" },
        { 3, u"N", 6, u"<T type=\"N\" version=\"V\">\r\n" },
        { 3, u"N", 0, u"<T index=\"3\" groupIdx=\"N\" version=\"V\">\r\n" },
        { 3, u"N", 3, u"<T index=\"3\" groupIdx=\"N\" version=\"V\">\r\n" },
        { 3, u"N", 42, u"<T index=\"3\" groupIdx=\"N\" version=\"V\">\r\n" },
        { -1, u"N", 1, u"<T name=\"N\" version=\"V\">\r\n" },
        { -1, u"", 0, u"<T version=\"V\">\r\n" },
    };
    for (const Row& row : rows) {
        CTextBuffer buffer;
        OpenElement(buffer, u"T", row.index, row.name, u"V", row.kind);
        EXPECT_EQ(buffer.Text(), row.expected) << "index " << row.index << " kind " << row.kind;
    }

    CTextBuffer examples;
    OpenElement(examples, u"StartCriteria", 2, u"", u"0.70", 3);
    OpenElement(examples, u"Envelope", 0, u"ostrel", u"0.90", 4);
    // An empty version is left out altogether here, unlike in the empty elements tested below.
    OpenElement(examples, u"Empty", 1, u"", u"", 1);
    EXPECT_EQ(examples.Text(), u"<StartCriteria index=\"2\" version=\"0.70\">\r\n"
                               u"<Envelope type=\"ostrel\" version=\"0.90\">\r\n"
                               u"<Empty index=\"1\">\r\n");
}

TEST(XmlEmitter, AttributePiecesAndEmptyElements)
{
    EXPECT_EQ(IndexAttr(-1), u"");
    EXPECT_EQ(IndexAttr(0), u" index=\"0\"");
    EXPECT_EQ(IndexAttr(13), u" index=\"13\"");
    EXPECT_EQ(VersionAttr(u""), u"");
    EXPECT_EQ(VersionAttr(u"1.0"), u" version=\"1.0\"");

    CTextBuffer buffer;
    // These two write their attributes unconditionally: the empty version and the index -1 appear
    // in the text, where VersionAttr and IndexAttr would give nothing.
    AddEmptyElement(buffer, u"Loops", u"");
    AddEmptyIndexedElement(buffer, u"Slot", -1, u"");
    EXPECT_EQ(buffer.Text(), u"<Loops version=\"\"/>\r\n<Slot index=\"-1\" version=\"\"/>\r\n");

    EXPECT_EQ(YesNo(1), u"yes");
    // A negative number also counts as yes; the test is for nonzero, not for 1.
    EXPECT_EQ(YesNo(-5), u"yes");
    EXPECT_EQ(YesNo(0), u"no");
    EXPECT_EQ(NoYes(1), u"no");
    EXPECT_EQ(NoYes(0), u"yes");
}

TEST(XmlEmitter, WrapElementResetsTheChild)
{
    CTextBuffer parent;
    CTextBuffer child;
    // An empty child still yields the opening and the closing tag.
    WrapElement(parent, u"Zones", child);
    EXPECT_EQ(parent.Text(), u"<Zones>\r\n</Zones>\r\n");

    // 20000 units push the child past its first block. The capacity of 16384 afterwards shows that
    // the child went back to an initial block and did not merely set its length to 0.
    child.Append(std::u16string(20000, u'c'));
    WrapElement(parent, u"Z", child);
    EXPECT_EQ(parent.Text(), u"<Zones>\r\n</Zones>\r\n<Z>\r\n" + std::u16string(20000, u'c') + u"</Z>\r\n");
    EXPECT_EQ(child.Length(), 0u);
    EXPECT_EQ(child.Capacity(), 16384);
}

TEST(XmlEmitter, ValuePairs)
{
    CTextBuffer buffer;
    AddValue(buffer, u"a,b", u"1,5");
    EXPECT_EQ(buffer.Text(), valueLine(u"a,b", u"1.5")) << "the value's comma only";
    // ValuePairText keeps the comma, so the change to a point belongs to AddValue.
    EXPECT_EQ(ValuePairText(u"n", u"1,5"), valueLine(u"n", u"1,5"));

    struct Case {
        float value;
        const char16_t* text;
    };
    // Zero, negative zero and NaN become a bare "0", while other finite values get six decimals.
    // 0.0078125 lies exactly between 0.007812 and 0.007813, and the even last digit wins.
    const Case cases[] = {
        { 0.0f, u"0" },
        { -0.0f, u"0" },
        { std::numeric_limits<float>::quiet_NaN(), u"0" },
        { 1.0f, u"1.000000" },
        { 0.1f, u"0.100000" },
        { 0.5f, u"0.500000" },
        { -12.0f, u"-12.000000" },
        { 0.0078125f, u"0.007812" }, // an exact tie: to even
        { std::numeric_limits<float>::infinity(), u"inf" },
    };
    for (const Case& c : cases) {
        CTextBuffer line;
        AddValueFloat(line, u"v", c.value);
        EXPECT_EQ(line.Text(), valueLine(u"v", c.text)) << c.value;
    }
    CTextBuffer d;
    AddValueDouble(d, u"d", 2.25);
    AddValueDouble(d, u"d", -0.0);
    EXPECT_EQ(d.Text(), valueLine(u"d", u"2.250000") + valueLine(u"d", u"0"));
}

// The float text against python3's "%f" of the same float widened to double.
TEST(XmlEmitter, FloatTextAgreesWithPython)
{
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 random(59);
    // Reaches from values that print as 0.000000 up to about 1e31, well inside the float range.
    // Zero itself cannot occur, which matters because the emitter writes "0" where Python writes
    // "0.000000".
    std::uniform_real_distribution<double> exponent(-8.0, 30.0);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::vector<float> values;
    std::vector<std::string> inputs;
    for (int i = 0; i < 10000; ++i) {
        float v = static_cast<float>(mantissa(random) * std::pow(10.0, exponent(random)));
        if (i % 2)
            v = -v;
        // Multiples of 1/1024 can end in a 5 at the seventh decimal: 1032 / 1024 = 1.0078125 lies
        // halfway between two six-decimal texts. Random mantissas would hardly meet such a tie.
        if (i % 7 == 0) // values on a coarse grid hit exact decimal ties
            v = static_cast<float>(std::ldexp(std::round(mantissa(random) * 1000.0), -10));
        values.push_back(v);
        std::string bytes(sizeof v, '\0');
        // The raw bytes travel to Python, so no decimal text can round the value on the way. The
        // "<f" there reads them as little-endian, which the host's byte order has to match.
        std::memcpy(bytes.data(), &v, sizeof v);
        inputs.push_back(bytes);
    }
    const auto answers = zt::pythonMap("    import struct\n"
                                       "    return ('%f' % struct.unpack('<f', b)[0]).encode()",
                                       inputs);
    // The loop below indexes answers by position, so a short reply must end the test here.
    ASSERT_EQ(answers.size(), values.size());
    // All lines into one buffer, checked line by line against the answers.
    CTextBuffer lines;
    std::u16string expected;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each line takes at least 32 units, so the 10000 lines also carry the buffer through
        // several doublings.
        AddValueFloat(lines, u"v", values[i]);
        expected += valueLine(u"v", std::u16string(answers[i].begin(), answers[i].end()));
    }
    const std::u16string written = lines.Text();
    // One offset serves both strings. That holds because the assertion in the loop stops at the
    // first difference, so the lines before it had equal lengths.
    std::size_t start = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t end = written.find(u'\n', start) + 1;
        const std::size_t expectedEnd = expected.find(u'\n', start) + 1;
        ASSERT_EQ(written.substr(start, end - start), expected.substr(start, expectedEnd - start)) << values[i];
        start = end;
    }
    // Also catches text left over after the last line compared in the loop.
    EXPECT_EQ(written, expected);
}

TEST(XmlEmitter, AttributeEditing)
{
    CTextBuffer buffer;
    buffer.Append(u"<Group index=\"3\" name=\"Pad\" groupIdx=\"3\">\r\n");
    EXPECT_EQ(GetAttrValue(buffer, u"name"), u"Pad");
    EXPECT_EQ(GetAttrValue(buffer, u"index"), u"3");
    EXPECT_EQ(GetAttrValue(buffer, u"missing"), u"");

    const std::u16string before = buffer.Text();
    SetAttrValue(buffer, u"name", u"Pad");
    EXPECT_EQ(buffer.Text(), before) << "the same value leaves the text unchanged";
    SetAttrValue(buffer, u"missing", u"x");
    EXPECT_EQ(buffer.Text(), before) << "a missing key changes nothing";

    // The new value is nine units longer than the old one, so the rest of the tag has to move
    // along intact.
    SetAttrValue(buffer, u"name", u"Strings Long");
    EXPECT_EQ(buffer.Text(), u"<Group index=\"3\" name=\"Strings Long\" groupIdx=\"3\">\r\n");
    // Only index changes; groupIdx, which held the same 3, keeps it.
    SetAttrValueInt(buffer, u"index", -12);
    EXPECT_EQ(buffer.Text(), u"<Group index=\"-12\" name=\"Strings Long\" groupIdx=\"3\">\r\n");
    // An empty value leaves the attribute in place with empty quotes, so it can be set again
    // later.
    SetAttrValue(buffer, u"name", u"");
    EXPECT_EQ(buffer.Text(), u"<Group index=\"-12\" name=\"\" groupIdx=\"3\">\r\n");
    EXPECT_EQ(GetAttrValue(buffer, u"name"), u"");
}

} // namespace
} // namespace morvex

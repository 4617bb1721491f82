#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_lists.h"

#include <gtest/gtest.h>

namespace morvex {
namespace {

TEST(TextEdit, DeleteInsertSplice)
{
    std::u16string text = u"abcdef";
    DeleteStr(text, 2, 2);
    EXPECT_EQ(text, u"adef");
    DeleteStr(text, 3, 99);
    EXPECT_EQ(text, u"ad");
    DeleteStr(text, 9, 1);
    EXPECT_EQ(text, u"ad");
    InsertStr(text, 2, u"XY");
    EXPECT_EQ(text, u"aXYd");
    InsertStr(text, 0, u"<");
    InsertStr(text, 99, u">");
    EXPECT_EQ(text, u"<aXYd>");
    EXPECT_EQ(SpliceStr(u"abcdef", u"cd", u"XYZ", 3), u"abXYZef");
    EXPECT_EQ(SpliceStr(u"abcdef", u"wxyz", u"!", 5), u"abcd!");
    EXPECT_EQ(SpliceStr(u"abcdef", u"ab", u"Z", 0), u"Zcdef");
}

TEST(TextEdit, Replace)
{
    EXPECT_EQ(ReplaceStr(u"aXa", u"a", u"aa", true), u"aaXaa");
    EXPECT_EQ(ReplaceStr(u"Kick KICK kick", u"kick", u"Snare", false), u"Snare Snare Snare");
    EXPECT_EQ(ReplaceStr(u"Kick KICK kick", u"kick", u"Snare", true), u"Kick KICK Snare");
    EXPECT_EQ(ReplaceStr(u"A.wav", u".WAV", u".aif", false), u"A.aif");
    EXPECT_EQ(ReplaceStr(u"abc", u"", u"x", true), u"abc") << "an empty search text replaces nothing";
}

TEST(TextEdit, SmallBuilders)
{
    EXPECT_EQ(UnquoteStr(u"\"a b\""), u"a b");
    EXPECT_EQ(UnquoteStr(u"\"a"), u"\"a");
    EXPECT_EQ(DropLastChar(u""), u"");
    EXPECT_EQ(RemoveLastChar(u"ab"), u"a");
    EXPECT_EQ(DropLastTwoChars(u"a"), u"");
    EXPECT_EQ(DropLastTwoChars(u"abc"), u"a");
    EXPECT_EQ(FixMacApostrophe(u"Rock\u00D5n\u00D5"), u"Rock'n\u00D5");
    EXPECT_EQ(HexByteStr(0x10), u"10");
    EXPECT_EQ(HexByteStr(0x00), u"0");
    EXPECT_EQ(HexByteStr(0x0F), u"F");
    EXPECT_EQ(HexByteStr(0xAB), u"AB");
    EXPECT_EQ(CrLfStr(), u"\r\n");
    EXPECT_EQ(MakeTag(u" group\t"), u"<group>");
    EXPECT_EQ(XmlCloseTag(u"group\n"), u"</group>");
    EXPECT_EQ(WCharToStr(u"w"), u"w");
    EXPECT_EQ(WCharToStr(nullptr), u"");
}

TEST(TextEdit, UniqueNames)
{
    EXPECT_EQ(MakeUniqueName(u"Kick", { u"kick", u"Kick1" }, -1), u"Kick2");
    EXPECT_EQ(MakeUniqueName(u"Kick", { u"kick" }, 0), u"Kick");

    struct Case {
        const char16_t* name;
        std::vector<std::u16string> names;
        int32_t maxLength;
        const char16_t* unique;
    };
    for (const Case& c : {
             Case { u"PIANOSTRIN-L", { u"PIANOSTRIN-L" }, 12, u"PIANOSTRI 1-L" },
             Case { u"BASS-L", { u"BASS-L" }, 12, u"BASS-L 1-L" },
             Case { u"bass-r", { u"bass-r" }, 12, u"bass-r 1-R" },
             Case { u"Kick", { u"Kick" }, 12, u"Kick        1" },
             Case { u"Kick", { u"Kick", u"Kick 1" }, 0, u"Kick 2" },
             Case { u"Kick", { u"kick" }, 0, u"Kick" },
             Case { u"PIANOSTRIN-L", { u"PIANOSTRIN-L", u"PIANOSTRI 1-L" }, 12, u"PIANOSTRI 2-L" },
         }) {
        std::u16string name = c.name;
        MakeUniqueSampleName(name, c.names, c.maxLength);
        EXPECT_EQ(name, c.unique);
    }
    std::u16string name = u"Hat";
    UniquifyNameInPlace(name, { u"Hat" });
    EXPECT_EQ(name, u"Hat 1");
}

TEST(TextLists, SplitAndParse)
{
    std::vector<std::u16string> pieces { u"old" };
    EXPECT_EQ(SplitStr(u"a;;b", u";", pieces), 3);
    EXPECT_EQ(pieces, (std::vector<std::u16string> { u"a", u"", u"b" }));
    EXPECT_EQ(SplitStr(u" x \r\n y\r\n", u"\r\n", pieces), 3);
    EXPECT_EQ(pieces, (std::vector<std::u16string> { u"x", u"y", u"" }));
    EXPECT_EQ(SplitStr(u"abc", u",", pieces), 1);
    EXPECT_EQ(SplitStr(u"", u",", pieces), 1);
    EXPECT_EQ(pieces, (std::vector<std::u16string> { u"" }));
    EXPECT_EQ(SplitStr(u"a,b", u"", pieces), 1) << "an empty delimiter ends at once";
    EXPECT_EQ(SplitAtBar(pieces, u"|a|b"), 3);
    EXPECT_EQ(pieces.front(), u"");

    std::vector<double> values { 9.0 };
    ParseNumberList(u"1.5 | -2 |3", values);
    EXPECT_EQ(values, (std::vector<double> { 1.5, -2.0, 3.0 }));

    std::vector<int32_t> target { 1 };
    CopyIntVector(target, { 4, 5 });
    EXPECT_EQ(target, (std::vector<int32_t> { 4, 5 }));
    CopyIntVector(target, {});
    EXPECT_TRUE(target.empty());
}

} // namespace
} // namespace morvex

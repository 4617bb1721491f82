/*
 * Pins down two lookups that answer a missing key with kNotThere: an ordered table of pairs, and
 * the settings read from morvex.ini. The settings tests write the file into a temporary folder,
 * point the program's path there and ask for single keys. The parsed settings are kept for the
 * process, so a changed file shows only after a reset.
 */
#include "sampleimport/support/settings_file.h"

#include "sampleimport/support/collection.h"
#include "sampleimport/support/path_helpers.h"

#include "file_test_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

namespace morvex {
namespace {

using test::u16;

TEST(Collection, KeepsPairsInOrderAndComparesExactly)
{
    static_assert(std::has_virtual_destructor_v<CCollection>);
    auto table = std::make_unique<CCollection>();
    EXPECT_EQ(table->Count(), 0);
    EXPECT_EQ(table->Lookup(u""), kNotThere);
    table->Add(u"first", u"Key"); // value first, then key
    table->Add(u"second", u"Key");
    table->Add(u"lower", u"key");
    table->Add(u"", u"empty");
    EXPECT_EQ(table->Count(), 4);
    EXPECT_EQ(table->Lookup(u"Key"), u"first") << "the first of two equal keys answers";
    EXPECT_EQ(table->Lookup(u"key"), u"lower") << "keys compare with their case";
    EXPECT_EQ(table->Lookup(u"KEY"), kNotThere);
    EXPECT_EQ(table->Lookup(u"Ke"), kNotThere) << "a prefix is no match";
    EXPECT_EQ(table->Lookup(u"first"), kNotThere) << "values are not keys";
    EXPECT_EQ(table->Lookup(u"empty"), u"") << "an empty value is a value";
    // The form with an output argument overwrites the old text on a miss as well, so a caller
    // cannot preset a default in it.
    std::u16string result = u"old";
    table->Lookup(result, u"missing");
    EXPECT_EQ(result, kNotThere);
    EXPECT_EQ(std::u16string(kNotThere), u"XKW##NOTTHERE##XKW");
}

class SettingsFile : public ::testing::Test {
protected:
    // The override names an entry inside dir_, and morvex.ini is found beside that entry, not
    // below it. The reset drops a table that an earlier test may have read.
    SettingsFile()
    {
        ResetSettingsForTests();
        SetAppPathOverride(u16(dir_ / "zantrel"));
    }
    ~SettingsFile() override
    {
        SetAppPathOverride(u"");
        ResetSettingsForTests();
    }
    // Does not touch a table already read: call it before the first ReadIniValue or follow it with
    // a reset.
    void writeIni(const std::string& text) { zt::writeFile(dir_ / "morvex.ini", text); }

    zt::TempDir dir_;
};

TEST_F(SettingsFile, LinesKeysValuesAndComments)
{
    writeIni("CopySamples = yes\r\n"
             ";Commented=1\r\n"
             "'Quoted=2\r\n"
             "\\Backslashed=3\r\n"
             "//Slashed=4\r\n"
             "/Single=5\r\n"
             "ImagesPath= \"/srv/My Images\"\r\n"
             "a=b=c\r\n"
             "Twice=first\r\n"
             "twice=second\r\n"
             "Blank=\r\n"
             "Caps=Yes\r\n"
             "no equals sign here\r\n"
             "\t  Spaced Key  =  spaced value \t\r\n"
             "Lone=\"\r\n"
             "Half=\"open\r\n"
             "\r\n");
    // Keys match without regard to case and the first of two equal keys wins, so Twice gives
    // "first". A value ends at the next equals sign: a=b=c gives b. Quotes go only as a pair, so
    // Lone and Half keep theirs. One slash starts a key, two start a comment.
    const struct {
        std::u16string key;
        std::u16string value;
    } cases[] = {
        { u"CopySamples", u"yes" },        { u"copysamples", u"yes" },   { u"COPYSAMPLES", u"yes" },
        { u"Commented", kNotThere },       { u";Commented", kNotThere }, { u"Quoted", kNotThere },
        { u"Backslashed", kNotThere },     { u"Slashed", kNotThere },    { u"/Single", u"5" },
        { u"ImagesPath", u"/srv/My Images" }, { u"a", u"b" },             { u"Twice", u"first" },
        { u"Blank", u"" },                 { u"Caps", u"Yes" },          { u"no equals sign here", kNotThere },
        { u"spaced key", u"spaced value" }, { u"Lone", u"\"" },          { u"Half", u"\"open" },
        { u"Missing", kNotThere },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadIniValue(c.key), c.value) << test::utf8(c.key);
}

TEST_F(SettingsFile, BareLineFeedsMakeOneLine)
{
    writeIni("First=1\nSecond=2\nThird=3\n");
    EXPECT_NE(ReadIniValue(u"First"), kNotThere) << "the whole file is one line with one setting";
    EXPECT_EQ(ReadIniValue(u"Second"), kNotThere);
    EXPECT_EQ(ReadIniValue(u"Third"), kNotThere);
}

TEST_F(SettingsFile, ReadOnceUntilReset)
{
    // This first read happens before any file exists, and the miss itself is remembered until the
    // reset.
    EXPECT_EQ(ReadIniValue(u"CopySamples"), kNotThere) << "no file: every key is missing";
    writeIni("CopySamples=1\r\n");
    EXPECT_EQ(ReadIniValue(u"CopySamples"), kNotThere) << "a missing file is not looked for again";
    ResetSettingsForTests();
    EXPECT_EQ(ReadIniValue(u"CopySamples"), u"1");
    writeIni("CopySamples=0\r\n");
    EXPECT_EQ(ReadIniValue(u"CopySamples"), u"1") << "the table is read once";
    ResetSettingsForTests();
    EXPECT_EQ(ReadIniValue(u"CopySamples"), u"0");
}

} // namespace
} // namespace morvex

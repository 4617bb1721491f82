/*
 * Exercises the helpers that settle how a conversion will run: whether samples are copied, which
 * switches are on, where output goes, which writer serves a target and what the progress line
 * says. The switch and copy helpers combine two inputs, the fixture's `options` record and the
 * settings text passed to settings(). Both persist within a test, so a value set for one check
 * still holds for the checks after it, and the order of the blocks matters.
 */
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/writer/zantrel_writer.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

namespace morvex {
namespace {

using ConversionSetup = test::SessionTest;

TEST_F(ConversionSetup, CopyDecision)
{
    // With the option at 1 the path decides: the first two folders are refused and the third is
    // accepted under the same options.
    options.copySamples = 1;
    EXPECT_FALSE(ShouldCopySamples(u"/data/Temporary Conversions/Piano", &options));
    EXPECT_FALSE(ShouldCopySamples(u"/data/Temp.1/Piano", &options));
    EXPECT_TRUE(ShouldCopySamples(u"/data/Samples", &options));
    // 2 refuses on its own but does not overrule the settings text. It stays in force for the loop
    // below, where "yes" and "1" still turn copying on.
    options.copySamples = 2;
    EXPECT_FALSE(ShouldCopySamples(u"/data/Samples", &options));
    struct Case {
        const char* setting;
        bool copies;
    };
    // The match is case-sensitive: "yes" copies and "Yes" does not. "true" is not accepted here,
    // although GigaSFRef accepts it.
    for (const Case& c : { Case { "Yes", false }, Case { "yes", true }, Case { "1", true }, Case { "true", false } }) {
        settings(std::string("CopySamples=") + c.setting + "\r\n");
        EXPECT_EQ(ShouldCopySamples(u"/data/Samples", &options), c.copies) << c.setting;
    }
    // The settings file's not-there marker is never taken for a value.
    settings("CopySamples=XKW##NOTTHERE##XKW\r\n");
    EXPECT_FALSE(ShouldCopySamples(u"/data/Samples", &options));
}

TEST_F(ConversionSetup, Switches)
{
    struct Case {
        const char* gigaRef;
        uint8_t expected;
    };
    // The switch stays on for every case, so a differing result can only come from the settings
    // text.
    options.gigaRefSwitch = 1;
    for (const Case& c : { Case { "true", 1 }, Case { "TRUE", 0 }, Case { "yes", 1 }, Case { "1", 1 },
                           Case { "Yes", 0 } }) {
        settings(std::string("GigaSFRef=") + c.gigaRef + "\r\n");
        ConversionSwitches switches;
        EXPECT_TRUE(GetConversionOptions(nullptr, &options, kTargetInstrument, u"/out", u"", switches));
        EXPECT_EQ(switches.referenceSourceSamples, c.expected) << c.gigaRef;
    }
    // Without the setting the session's switch does not count either.
    settings("");
    ConversionSwitches plain;
    // Starting from non-zero values shows that the call itself resets these fields, whatever the
    // caller left in them.
    plain.combinePrograms = 1;
    plain.writtenCount = 9;
    GetConversionOptions(nullptr, &options, 271, u"/out", u"", plain);
    EXPECT_EQ(plain.referenceSourceSamples, 0);
    EXPECT_EQ(plain.combinePrograms, 0);
    EXPECT_EQ(plain.writtenCount, 0);
    EXPECT_EQ(plain.typeSwitch, 0);

    // This loop has to run before foreignTargetSwitch is set below, because that option turns
    // typeSwitch on even for 271. Without it, 206 is the one code tried here that gets 1.
    for (int32_t code : { 192, 193, 225, 251, 271, 272 }) {
        ConversionSwitches s;
        GetConversionOptions(nullptr, &options, code, u"/out", u"", s);
        EXPECT_EQ(s.typeSwitch, 0) << code;
    }
    ConversionSwitches soundFont;
    GetConversionOptions(nullptr, &options, 206, u"/out", u"", soundFont);
    EXPECT_EQ(soundFont.typeSwitch, 1);
    options.foreignTargetSwitch = 1;
    ConversionSwitches forced;
    GetConversionOptions(nullptr, &options, 271, u"/out", u"", forced);
    EXPECT_EQ(forced.typeSwitch, 1);

    // writeAiff and the folder switch are only ever set, never cleared.
    ConversionSwitches kept;
    // Checked while the matching options are still unset. Once they are 1, a surviving 1 would no
    // longer show that the call leaves the field alone.
    kept.writeAiff = 1;
    kept.folderSwitch = 1;
    GetConversionOptions(nullptr, &options, 271, u"/out", u"", kept);
    EXPECT_EQ(kept.writeAiff, 1);
    EXPECT_EQ(kept.folderSwitch, 1);
    options.writeAiff = 1;
    options.noFolderForSource = 1;
    ConversionSwitches set;
    GetConversionOptions(nullptr, &options, 271, u"/out", u"", set);
    EXPECT_EQ(set.writeAiff, 1);
    EXPECT_EQ(set.folderSwitch, 1);
}

TEST_F(ConversionSetup, OutputFolder)
{
    ConversionSwitches s;
    options.folderPerInstrument = 0;
    // Trailing blanks are cut before the separator is added: "/data/out  " becomes "/data/out" and
    // then "/data/out/". With folderPerInstrument at 1 the same input stays without the separator.
    GetConversionOptions(nullptr, &options, 271, u"/data/out  ", u"", s);
    EXPECT_EQ(s.outputFolder, u"/data/out/");
    GetConversionOptions(nullptr, &options, 271, u"/data/out/", u"Piano", s);
    EXPECT_EQ(s.outputFolder, u"/data/out/Piano");
    options.folderPerInstrument = 1;
    GetConversionOptions(nullptr, &options, 271, u"/data/out  ", u"", s);
    EXPECT_EQ(s.outputFolder, u"/data/out");
    // A missing options record reads as zeros.
    test::AssertRecorder reports;
    // Reading zeros means folderPerInstrument counts as 0, hence the closing slash. The call still
    // fills the switches, and it reports the null record once, which the recorder above must
    // already be alive to catch.
    GetConversionOptions(nullptr, nullptr, 271, u"/data/out", u"", s);
    EXPECT_EQ(s.outputFolder, u"/data/out/");
    EXPECT_EQ(reports.count("GetConversionOptions"), 1u);
}

TEST_F(ConversionSetup, WriterFactoryAndTexts)
{
    std::unique_ptr<CSampler> writer;
    EXPECT_EQ(GetClassObj(271, 198, writer), 2);
    ASSERT_NE(writer, nullptr);
    // Borrowed from `writer`, so it must not be used after the next GetClassObj call, which
    // empties that pointer.
    auto* zantrel = dynamic_cast<CZantrel*>(writer.get());
    ASSERT_NE(zantrel, nullptr);
    EXPECT_EQ(zantrel->sourceFileType, 198);
    // `writer` still holds the object from the first call, so the null check below proves that an
    // unsupported target clears the pointer instead of leaving the old writer in place.
    EXPECT_EQ(GetClassObj(272, 198, writer), 1);
    EXPECT_EQ(writer, nullptr);

    EXPECT_EQ(MakeWritingProgressText(u"Piano", 271), u"Converting \"Piano\"; creating and writing Zantrel file...");
    EXPECT_EQ(MakeWritingProgressText(u"Piano", 272), u"Converting \"Piano\"; creating and writing file...");
    uint8_t a = 1, b = 1;
    ResetConversionFlags(a, b);
    EXPECT_EQ(a + b, 0);
    std::u16string t1 = u"x", t2 = u"y";
    int32_t counter = 4;
    ResetConversionTexts(t1, t2, counter);
    EXPECT_TRUE(t1.empty() && t2.empty());
    EXPECT_EQ(counter, 0);
}

} // namespace
} // namespace morvex

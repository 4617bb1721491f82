// The S5000 program and multi converter over ".akp", ".akm" and ".sts"
// files written by data/akai_convert_builder.py beside sox-made samples:
// the three passes, the part walk, the candidates it locates, its progress
// and the sources it refuses.

#include "akai_convert_support.h"

#include "sampleimport/formats/akai_convert/s5000_converter.h"
#include "sampleimport/samples/sample_locator.h"

namespace morvex::test {
namespace {

// Every reference the converter asks the locator for, answered in place.
struct LocatorCalls {
    // Static because the locator is installed as a plain function and has no object to keep its
    // calls in. The list therefore outlives a test, and SetUp has to empty it.
    static inline std::vector<std::string> references;
    static int32_t locate(void*, std::u16string& reference, std::u16string& result, const std::u16string&, int32_t,
        const std::u16string&, const std::u16string&, const std::u16string&, int32_t, int32_t, const CImportOptions*,
        StringVector&, int32_t)
    {
        // Noted before answering, in the order asked. Whether the file exists is not checked, so a
        // candidate that names no file is recorded and answered as well.
        references.push_back(WideToUtf8(reference));
        // The answer is the reference itself and nothing is copied, so a zone's sample file can be
        // compared directly with the source path from at().
        result = reference;
        return 2;
    }
};

// Puts LocatorCalls in place of the sample locator for the length of one test. Zones then show
// which candidates the converter built, apart from how the real locator would search for them.
class S5000Converter : public AkaiConvertTest {
protected:
    void SetUp() override
    {
        AkaiConvertTest::SetUp();
        LocatorCalls::references.clear();
        // Setting a locator hands back the one before it, which is kept for TearDown.
        previous_ = SetSampleLocator(&LocatorCalls::locate);
    }
    void TearDown() override
    {
        // The locator is shared by the whole process; left in place, this one would answer the
        // tests that run afterwards.
        SetSampleLocator(previous_);
        AkaiConvertTest::TearDown();
    }
    int32_t convert(const fs::path& source, int32_t target = 271)
    {
        std::u16string path = akaiWide(source);
        int32_t location = 0;
        // The scratch list is new for each call, so nothing passes through it from one conversion
        // to the next. Results and progress, in contrast, are the fixture's and do carry over.
        ScratchList scratch;
        uint8_t session = 1;
        return S5000ToEXS(nullptr, path, location, akaiWide(dir / "out"), akaiWide(dir / "samples"), target, scratch,
            nullptr, progress.context, progress.slots, &options, results, session);
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }

private:
    SampleLocator previous_ = nullptr;
};

TEST_F(S5000Converter, RefusedAndEmptySources)
{
    // Covers both ways of having no sample: a keygroup without zones and one whose zones have
    // empty names.
    build(R"([{"kind": "akp", "out": "Empty.akp", "keygroups": [{"zones": []}, {"zones": ["", ""]}]}])");
    EXPECT_EQ(convert(dir / "Empty.akp", 272), 1);
    EXPECT_TRUE(KeepingWriter::records.empty());
    // No zone names a sample: nothing to write.
    EXPECT_EQ(convert(dir / "Empty.akp"), 2);
    // A program without samples counts as converted, status 2, although nothing is closed or
    // written. The unreadable source further down gives 1, so callers can tell the two apart.
    EXPECT_TRUE(made().closed.empty());
    EXPECT_EQ(made().writeFileCalls, 0);
    EXPECT_TRUE(results.empty());
    // A source that cannot be read writes no file without a program.
    EXPECT_EQ(convert(dir / "Missing.akp"), 1);
    EXPECT_EQ(made().writeFileCalls, 0);
}

TEST_F(S5000Converter, ASampleOfTwoKeygroupsIsLocatedOnceAndServesBoth)
{
    soxWav("Piano.wav", 500);
    soxWav("Bass.wav", 400);
    build(R"([{"kind": "akp", "out": "Keys.akp", "keygroups": [
        {"low": 36, "high": 59, "zones": ["Piano", ["Bass", 0, 64]]}, {"low": 60, "high": 96, "zones": ["Piano"]}]}])");
    // Three zones name two samples. The locator is asked once for each, in order of first use, and
    // Piano's second zone takes the answer already found.
    ASSERT_EQ(convert(dir / "Keys.akp"), 2);
    EXPECT_EQ(LocatorCalls::references, (std::vector<std::string> { at("Piano.wav"), at("Bass.wav") }));
    const ConvertRecord& w = made();
    EXPECT_EQ(w.sourceType, 232);
    ASSERT_EQ(w.waves.size(), 2u);
    EXPECT_EQ(WideToUtf8(w.waves[0].name2), "Piano");
    EXPECT_EQ(WideToUtf8(w.waves[0].name), at("Piano.wav"));
    ASSERT_EQ(w.closed.size(), 1u);
    EXPECT_EQ(w.closed[0].name, "Keys");
    // Closing does not write here. The file is written by the one writeFile call at the end,
    // unlike the Akai volume converter, which writes at each close.
    EXPECT_EQ(w.closed[0].writeNow, 0);
    const std::vector<CZantrelStruct>& zones = w.closed[0].zones;
    ASSERT_EQ(zones.size(), 3u);
    // Zone 2 is the second keygroup's Piano, behind Piano and Bass of the first.
    EXPECT_EQ(zones[0].sampleFile, zones[2].sampleFile);
    EXPECT_EQ(zones[0].sample.lowKey, 36);
    EXPECT_EQ(zones[2].sample.lowKey, 60);
    EXPECT_EQ(zones[1].sample.highVelocity, 64);
    EXPECT_EQ(w.writeFileCalls, 1);

    // 15 % up to below 55 % while referencing, 55 % parsing, then above
    // 50 % up to 90 % while translating.
    const std::vector<double> expected { 0.0, 0.15, 0.15, 0.15 + 0.4 / 3, 0.15 + 0.8 / 3, 0.55, 0.5 + 0.4 / 3,
        0.5 + 0.8 / 3, 0.9, 0.9, 0.9 };
    // Steps count zones, not distinct samples, hence the thirds. Referencing zone i shows 0.15 +
    // 0.4 * i / 3 with i from 0: 0.15, 0.283, 0.417. Translating counts from 1 on a base of 0.5:
    // 0.633, 0.767, 0.9. The size is asserted first because the loop indexes both lists.
    ASSERT_EQ(progress.percents.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(progress.percents[i], expected[i], 1e-6) << i;
    // Texts share the index of the percents: 2 is the first referencing step at 0.15, 5 the
    // parsing at 0.55, 6 the first translation at 0.633.
    EXPECT_EQ(progress.texts.at(2), "Converting \"Keys\"; referencing \"Piano\" from source...");
    EXPECT_EQ(progress.texts.at(5), "Converting \"Keys\"; parsing \"Keys\"...");
    EXPECT_EQ(progress.texts.at(6), "Translating \"Keys\"; parsing \"Keys\"; converting \"Piano\"...");
    EXPECT_EQ(progress.texts.at(9), "Converting \"Keys\"; Program \"Keys\"; creating and writing Zantrel object...");
    EXPECT_EQ(progress.texts.back(), "Converting \"Keys\"; writing Zantrel file...");
}

TEST_F(S5000Converter, StsCandidatesMayBeAiffWhileAkpCandidatesAreWav)
{
    soxWav("Choir.aif", 300);
    build(R"([{"kind": "sts", "out": "Choir.sts", "cwdt": true, "keygroups": [
                {"low": 36, "high": 60, "zones": [{"name": "CHOIR"}]}], "long": [["Choir.aif"]]},
              {"kind": "akp", "out": "Choir.akp", "keygroups": [{"zones": ["Choir"]}]}])");
    // The zone says CHOIR, but the locator is asked for Choir.aif, the name from the file's "long"
    // list with its extension kept.
    ASSERT_EQ(convert(dir / "Choir.sts"), 2);
    EXPECT_EQ(LocatorCalls::references, (std::vector<std::string> { at("Choir.aif") }));
    ASSERT_EQ(made().closed.size(), 1u);
    EXPECT_EQ(made().closed[0].zones.size(), 1u);
    LocatorCalls::references.clear();
    // Only the candidate matters here, so the status is not looked at. The folder holds no
    // Choir.wav, yet that is the name asked for.
    convert(dir / "Choir.akp");
    EXPECT_EQ(LocatorCalls::references, (std::vector<std::string> { at("Choir.wav") }));
}

TEST_F(S5000Converter, MultiPartsAreWalkedByTheirCountOrAllThirtyTwo)
{
    soxWav("Lead.wav", 300);
    // Three blank parts stand before the only named one, so "Late" is reached only if the walk
    // passes empty parts and goes at least to the fourth.
    const std::string parts = R"("parts": [{}, {}, {}, {"name": "Late", "channel": 4}])";
    build(R"([{"kind": "akp", "out": "Late.akp", "keygroups": [{"zones": ["Lead"]}]},
              {"kind": "akm", "out": "First.akm", "mver": "first", )" + parts + R"(},
              {"kind": "akm", "out": "None.akm", "mver": "none", )" + parts + R"(},
              {"kind": "akm", "out": "Two.akm", "mver": 2, )" + parts + R"(}])");
    // Neither file gives a usable part count, so the walk covers all 32 parts and finds the
    // fourth.
    for (const char* multi : { "First.akm", "None.akm" }) {
        ASSERT_EQ(convert(dir / multi), 2) << multi;
        ASSERT_EQ(made().closed.size(), 1u) << multi;
        EXPECT_EQ(made().closed[0].name, "Late") << multi;
        EXPECT_EQ(made().closed[0].zones.at(0).midiChannel, 4) << multi;
    }
    // Two parts: the named one lies beyond them.
    ASSERT_EQ(convert(dir / "Two.akm"), 2);
    // A count of 2 ends the walk before the fourth part. As with an empty program, the status is 2
    // and nothing is written.
    EXPECT_TRUE(made().closed.empty());
    EXPECT_EQ(made().writeFileCalls, 0);
}

TEST_F(S5000Converter, AMultiGivesOneProgramPerPartWithThePartsSettings)
{
    soxWav("Lead.wav", 300);
    soxWav("Pad.wav", 300);
    build(R"([{"kind": "akp", "out": "LEAD.akp", "keygroups": [{"low": 48, "high": 72, "zones": ["Lead"]}]},
              {"kind": "akp", "out": "PAD.akp", "keygroups": [{"low": 0, "high": 127, "zones": ["Pad", "Lead"]}]},
              {"kind": "akm", "out": "Set.akm", "parts": [
                {"name": "LEAD", "channel": 1, "transpose": 12, "low": 0, "high": 127},
                {"name": "MISSING"},
                {"name": "PAD", "channel": 2, "low": 40, "high": 80, "level": 50}]}])");
    // No file exists for the part MISSING. It is passed over without failing the multi, so the
    // three parts give two programs.
    ASSERT_EQ(convert(dir / "Set.akm"), 2);
    const ConvertRecord& w = made();
    ASSERT_EQ(w.closed.size(), 2u);
    EXPECT_EQ(w.closed[0].name, "LEAD");
    EXPECT_EQ(w.closed[1].name, "PAD");
    ASSERT_EQ(w.closed[0].zones.size(), 1u);
    // Transposing moves both limits: 48 + 12 = 60 and 72 + 12 = 84.
    EXPECT_EQ(w.closed[0].zones[0].sample.lowKey, 60) << "transposed by an octave";
    EXPECT_EQ(w.closed[0].zones[0].sample.highKey, 84);
    ASSERT_EQ(w.closed[1].zones.size(), 2u);
    // The program spans 0 to 127 and the part allows 40 to 80, so the overlap remains.
    EXPECT_EQ(w.closed[1].zones[0].sample.lowKey, 40) << "clamped to the part's keys";
    EXPECT_EQ(w.closed[1].zones[0].sample.highKey, 80);
    EXPECT_EQ(w.closed[1].zones[0].midiChannel, 2);
    // "Lead" of the second part is the first part's sample: located once.
    EXPECT_EQ(LocatorCalls::references, (std::vector<std::string> { at("Lead.wav"), at("Pad.wav") }));
    EXPECT_EQ(w.closed[1].zones[1].sampleFile, w.closed[0].zones[0].sampleFile);
    // Three zones in two programs share two waves, as the samples are collected over the whole
    // multi and not per part.
    EXPECT_EQ(w.waves.size(), 2u);
    EXPECT_EQ(w.writeFileCalls, 1);
}

TEST_F(S5000Converter, NamesThatLeaveTheFolderAndPositionsPastTheBytesReadNothing)
{
    soxWav("Lead.wav", 300);
    // The sources go one folder deeper, so that "../" leads to files that really exist. What is
    // not read below is then left out because of its name, not because the file is missing.
    fs::create_directories(dir / "inner");
    build(R"([{"kind": "akp", "out": "Outside.akp", "keygroups": [{"zones": ["Lead"]}]},
              {"kind": "akp", "out": "inner/Evil.akp", "count": 40, "keygroups": [{"zones": ["../Lead", "Lead"]}]},
              {"kind": "akm", "out": "inner/Set.akm", "parts": [{"name": "../Outside"}, {"name": "..\\Outside"}]}])");
    soxWav("inner/Lead.wav", 300);
    // The keygroup count names 40 keygroups; the file holds one.
    ASSERT_EQ(convert(dir / "inner" / "Evil.akp"), 2);
    // "../Lead" is dropped altogether. If it were cut down to "Lead", it would find the file in
    // the inner folder and the program would have two zones instead of one.
    EXPECT_EQ(LocatorCalls::references, (std::vector<std::string> { at("inner/Lead.wav") }));
    ASSERT_EQ(made().closed.size(), 1u);
    ASSERT_EQ(made().closed[0].zones.size(), 1u);
    EXPECT_EQ(WideToUtf8(made().closed[0].zones[0].sampleFile), at("inner/Lead.wav"));

    // Parts naming programs outside the multi's folder are not read.
    LocatorCalls::references.clear();
    // The two parts try both kinds of slash. Neither program is read, and the multi still ends
    // with status 2, like one whose parts are all empty.
    EXPECT_EQ(convert(dir / "inner" / "Set.akm"), 2);
    EXPECT_TRUE(LocatorCalls::references.empty());
    EXPECT_TRUE(made().closed.empty());
}

} // namespace
} // namespace morvex::test

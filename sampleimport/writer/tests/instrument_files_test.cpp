// Whole instruments written the way a conversion writes them: the wave map,
// one AddSample per zone, AddParameters per program. The documents are
// checked with xmllint and with a checker of the program's patch grammar,
// and kept (inflated) as fixtures for the program's reader: fresh output
// must equal them. Set ZANTREL_UPDATE_FIXTURES=1 to rewrite them.

#include "sampleimport/writer/tests/writer_fixture.h"

#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/mod_codes.h"
#include "sampleimport/writer/wave_map.h"

#include "engine/files/file.h"
#include "engine/files/monolith.h"
#include "engine/paths/path.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace morvex {
namespace {

using test::occurrences;
using test::pairValues;
using test::plainZone;
using test::u16;

namespace fs = std::filesystem;

fs::path fixtureDir() { return zt::sourceDir() / "sampleimport" / "writer" / "tests" / "fixtures"; }

class InstrumentFiles : public test::WriterFixture {
protected:
    void SetUp() override
    {
        for (const char* tool : {"python3", "xmllint"})
            if (!zt::haveProgram(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    fs::path out() const { return dir_.path() / "out"; }
    std::u16string sample(const std::string& name) const { return u16(out() / "Samples" / name); }

    // The document of a stored file, from `offset` (the start of the patch
    // file inside it), inflated and checked against the patch grammar by
    // python3, and by xmllint.
    std::string document(const fs::path& file, std::size_t offset = 0)
    {
        const fs::path xml = dir_.path() / (file.filename().string() + ".xml");
        const auto grammar = zt::runCommand("python3 '" + (zt::testDataDir() / "check_patch_document.py").string()
                                            + "' '" + file.string() + "' " + std::to_string(offset) + " '"
                                            + xml.string() + "'");
        EXPECT_EQ(grammar.exitCode, 0) << grammar.output;
        const auto lint = zt::runCommand("xmllint --noout '" + xml.string() + "'");
        EXPECT_EQ(lint.exitCode, 0) << lint.output;
        return test::readText(xml);
    }

    void matchesFixture(const std::string& doc, const std::string& name)
    {
        const fs::path fixture = fixtureDir() / name;
        if (std::getenv("ZANTREL_UPDATE_FIXTURES") != nullptr)
            zt::writeFile(fixture, doc);
        ASSERT_TRUE(fs::exists(fixture)) << fixture;
        EXPECT_EQ(doc, test::readText(fixture)) << name << " differs from its fixture";
    }

    // The zone and group counts of the patch header at `offset` of the
    // file, which the browser's info bar shows.
    static std::pair<uint32_t, uint32_t> headerCounts(const fs::path& file, std::size_t offset = 0)
    {
        const std::vector<uint8_t> bytes = zt::readFile(file);
        if (bytes.size() < offset + 36)
            return {0, 0};
        const auto at = [&](std::size_t k) { return uint32_t(bytes[offset + k] | bytes[offset + k + 1] << 8); };
        return {at(32), at(34)};
    }
    // The total sample size the same header gives, from its low and high
    // halves.
    static uint64_t headerSampleBytes(const fs::path& file)
    {
        const std::vector<uint8_t> bytes = zt::readFile(file);
        if (bytes.size() < 54)
            return 0;
        const auto at = [&](std::size_t k) {
            return uint64_t(bytes[k]) | uint64_t(bytes[k + 1]) << 8 | uint64_t(bytes[k + 2]) << 16
                | uint64_t(bytes[k + 3]) << 24;
        };
        return at(38) | at(50) << 32;
    }

    // Three key ranges of one sample set: C2..B2 looped, C3..B3, C4..G8.
    void addPiano(CZantrel& writer, const std::string& prefix)
    {
        CWaveMap map;
        const std::string names[] = {prefix + " C2.wav", prefix + " C3.wav", prefix + " C4 & more.wav"};
        for (int32_t i = 0; i < 3; ++i)
            map.Append(Utf8ToWide(names[i]), Utf8ToWide(names[i]), i, sample(names[i]));
        writer.AddWaveMap(map);
        for (int32_t i = 0; i < 3; ++i) {
            CZantrelStruct zone = plainZone(sample(names[i]));
            zone.sample.lowKey = 36 + 12 * i;
            zone.sample.highKey = i == 2 ? 127 : 47 + 12 * i;
            zone.sample.rootKey = 36 + 12 * i;
            if (i == 0) {
                zone.sample.loopCount = 1;
                zone.sample.loopMode = 2;
                zone.sample.loopStart = 1000;
                zone.sample.loopEnd = 90000;
            }
            zone.filterOn = 1;
            zone.filterCutoff = 8000;
            zone.filterEnvOn = 1;
            zone.filterSustain = 90;
            zone.Finalize();
            ASSERT_EQ(writer.AddSample(zone), 2);
        }
    }
};

TEST_F(InstrumentFiles, OneInstrument)
{
    CZantrel writer;
    addPiano(writer, "Piano");
    StringVector results;
    ASSERT_EQ(writer.AddParameters(u16(out()), u"Grand Piano", 1, results), 2);
    ASSERT_EQ(results, StringVector{u16(out() / "Grand Piano.zqi")});

    const std::string doc = document(out() / "Grand Piano.zqi");
    const std::u16string text = Utf8ToWide(doc);
    EXPECT_EQ(occurrences(text, u"<Z2_Group "), 1u) << "the three equal groups are merged";
    EXPECT_EQ(headerCounts(out() / "Grand Piano.zqi"), std::make_pair(3u, 1u)) << "zones and groups as written";
    EXPECT_EQ(headerSampleBytes(out() / "Grand Piano.zqi"), 3u * 400000u) << "the three samples' data";
    EXPECT_EQ(occurrences(text, u"groupIdx=\"0\""), 3u);
    EXPECT_EQ(pairValues(text, u"file_ex2"),
              (std::vector<std::u16string>{u"@d007SamplesF-0001012000Piano C2.wav",
                                           u"@d007SamplesF-0001012000Piano C3.wav",
                                           u"@d007SamplesF-0001019000Piano C4 &amp; more.wav"}));
    matchesFixture(doc, "instrument.xml");
}

TEST_F(InstrumentFiles, BankOfThree)
{
    CZantrel writer;
    StringVector results;
    const char* const programs[] = {"Soft", "Medium", "Hard"};
    for (int32_t p = 0; p < 3; ++p) {
        addPiano(writer, programs[p]);
        ASSERT_EQ(writer.AddParameters(u16(out()), Utf8ToWide(programs[p]), p == 2 ? 1 : 0, results), 2);
    }
    ASSERT_EQ(results, StringVector{u16(out() / "Hard.zqm")});
    const std::string doc = document(out() / "Hard.zqm");
    const std::u16string text = Utf8ToWide(doc);
    EXPECT_EQ(occurrences(text, u"<Z2_Program "), 3u);
    EXPECT_EQ(headerCounts(out() / "Hard.zqm"), std::make_pair(9u, 3u)) << "the bank's zones and groups";
    EXPECT_EQ(headerSampleBytes(out() / "Hard.zqm"), 9u * 400000u) << "the three programs' samples";
    EXPECT_NE(text.find(u"<Z2_Program index=\"0\" name=\"Medium\""), std::u16string::npos);
    matchesFixture(doc, "bank.xml");
}

// Files already in the folder are the user's: an instrument or a bank of a
// taken name is numbered beside them and replaces none. A bank's programs
// are closed in several calls and still make one file with one number; the
// programs keep their own names.
TEST_F(InstrumentFiles, AFileOfATakenNameIsNumberedBesideIt)
{
    fs::create_directories(out());
    for (const char* taken : {"Grand Piano.zqi", "Grand Piano 1.zqi", "Hard.zqm"})
        zt::writeFile(out() / taken, "the user's own " + std::string(taken));
    CZantrel writer;
    addPiano(writer, "Piano");
    StringVector results;
    ASSERT_EQ(writer.AddParameters(u16(out()), u"Grand Piano", 1, results), 2);
    EXPECT_EQ(results, StringVector{u16(out() / "Grand Piano 2.zqi")});
    EXPECT_NE(Utf8ToWide(document(out() / "Grand Piano 2.zqi")).find(u"<Z2_Program index=\"0\" name=\"Grand Piano\""),
              std::u16string::npos);

    StringVector bank;
    const char* const programs[] = {"Soft", "Medium", "Hard"};
    for (int32_t p = 0; p < 3; ++p) {
        addPiano(writer, programs[p]);
        ASSERT_EQ(writer.AddParameters(u16(out()), Utf8ToWide(programs[p]), p == 2 ? 1 : 0, bank), 2);
        EXPECT_EQ(bank.size(), p == 2 ? 1u : 0u) << "a program kept for the bank writes no file";
    }
    EXPECT_EQ(bank, StringVector{u16(out() / "Hard 1.zqm")});
    const std::u16string text = Utf8ToWide(document(out() / "Hard 1.zqm"));
    EXPECT_EQ(occurrences(text, u"<Z2_Program "), 3u);
    EXPECT_NE(text.find(u"<Z2_Program index=\"0\" name=\"Hard\""), std::u16string::npos);

    // An instrument and a bank are different files: "Hard.zqi" is free.
    addPiano(writer, "Piano");
    StringVector single;
    ASSERT_EQ(writer.AddParameters(u16(out()), u"Hard", 1, single), 2);
    EXPECT_EQ(single, StringVector{u16(out() / "Hard.zqi")});

    for (const char* taken : {"Grand Piano.zqi", "Grand Piano 1.zqi", "Hard.zqm"})
        EXPECT_EQ(test::readText(out() / taken), "the user's own " + std::string(taken)) << taken << " replaced";
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 6u) << "the user's three and the three written";
}

TEST_F(InstrumentFiles, DrumKitMonolith)
{
    zt::writeFile(dir_.path() / "morvex.ini", std::string("WriteMonolith=yes\r\n"));
    ResetSettingsForTests();
    CZantrel writer;
    ASSERT_EQ(writer.writeMonolith, 1);
    const char* const drums[] = {"Kick", "Snare", "Hat"};
    for (int32_t i = 0; i < 3; ++i) {
        CZantrelStruct zone = plainZone(sample(std::string(drums[i]) + ".wav"));
        zone.sample.lowKey = zone.sample.highKey = zone.sample.rootKey = 36 + 2 * i;
        zone.groupIndex = i;
        zone.groupName = Utf8ToWide(drums[i]);
        zone.oneShot = 1;
        zone.voiceGroup = i == 2 ? 1 : 0;
        zone.maxVoices = i == 2 ? 1 : 32;
        zone.Finalize();
        ASSERT_EQ(writer.AddSample(zone), 2);
    }
    StringVector results;
    ASSERT_EQ(writer.AddParameters(u16(out()), u"Kit", 1, results), 2);
    const fs::path file = out() / "Kit.zqi";

    // The program finds the patch inside the monolith as it does on load.
    BPath path;
    path.setText(file.string(), BPath::kPosix);
    BFile container;
    ASSERT_EQ(container.open(path, false, false), BFile::kOk);
    BMonolith::MonolithBase locator;
    std::string name;
    uint32_t offset = 170;
    ASSERT_TRUE(locator.firstEntryOfKind(container, 3, name, offset));
    EXPECT_EQ(name, "Kit.zqi");
    ASSERT_TRUE(locator.readRecordAt(container, offset, 3));

    const std::string doc = document(file, offset);
    const std::u16string text = Utf8ToWide(doc);
    EXPECT_EQ(occurrences(text, u"<Z2_Group "), 3u);
    EXPECT_EQ(headerCounts(file), std::make_pair(3u, 3u)) << "the monolith's own header";
    EXPECT_EQ(headerCounts(file, offset), std::make_pair(3u, 3u)) << "the header of the patch inside";
    EXPECT_NE(text.find(u"<Z2_Group index=\"2\" name=\"Hat\" version=\"0.90\">"), std::u16string::npos);
    EXPECT_EQ(pairValues(text, u"noteOffLessMode"), (std::vector<std::u16string>{u"yes", u"yes", u"yes"}));
    EXPECT_EQ(pairValues(text, u"voiceGroup"), (std::vector<std::u16string>{u"0", u"0", u"1"}));
    matchesFixture(doc, "monolith.xml");
}

} // namespace
} // namespace morvex

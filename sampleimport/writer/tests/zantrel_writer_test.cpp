/*
 * Checks the writer from its settings to the patch files it stores. The early tests read the
 * writer's public fields after construction, SetOptions or Setup. The file tests put finished
 * programs straight into the writer's lists, call WriteFile, and compare the inflated document and
 * the list of results. The section tests call the text builders directly and search their output
 * for name and value pairs. WriteFile returns 2 when a file was written and 1 when none was, and
 * either way the tests expect a writer with no programs waiting.
 */
#include "sampleimport/writer/zantrel_writer.h"

#include "sampleimport/writer/container_sections.h"

#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex {
namespace {

using test::u16;

// A writer whose "morvex.ini" is a file of the test's own folder.
class ZantrelWriter : public ::testing::Test {
protected:
    ZantrelWriter()
    {
        // Settings cached by an earlier test are dropped first, so that the writer under test
        // looks in this test's folder and not at values read from another one.
        ResetSettingsForTests();
        SetAppPathOverride(u16(dir_.path() / "zantrel"));
    }
    // Undoes both global changes, because the path override and the settings cache outlive the
    // fixture. The body runs before dir_ is destroyed, so the override is gone by the time the
    // folder is.
    ~ZantrelWriter() override
    {
        SetAppPathOverride(u"");
        ResetSettingsForTests();
    }
    // The reset comes after the write: settings already read would otherwise stay in force and the
    // new text would have no effect. A writer takes its settings when it is constructed, so call
    // this before creating one.
    void writeIni(const std::string& text)
    {
        zt::writeFile(dir_.path() / "morvex.ini", text);
        ResetSettingsForTests();
    }

    zt::TempDir dir_;
};

TEST_F(ZantrelWriter, CrossfadeAndMonolithSettings)
{
    // Each row is the whole ini text and the two fields it must lead to. A crossfade of -1 means
    // no setting and -2 means the maximum.
    struct Case {
        const char* ini;
        int32_t crossfade;
        uint8_t monolith;
    };
    // The two keys treat letter case differently: "max" is accepted in any case, while the
    // monolith switch takes "yes", "true" and "1" only as spelled here, so "Yes" and "TRUE" leave
    // it at 0. A fraction is cut off, not rounded: 250.9 gives 250.
    const Case cases[] = {
        {"", -1, 0},
        {"XFadeAmt=max\r\n", -2, 0},
        {"XFadeAmt=MAX\r\n", -2, 0},
        {"XFadeAmt=Max\r\n", -2, 0},
        {"XFadeAmt=250.9\r\n", 250, 0},
        {"XFadeAmt=XKW##NOTTHERE##XKW\r\n", -1, 0},
        {"WriteMonolith=yes\r\n", -1, 1},
        {"WriteMonolith=true\r\nZantrel2=yes\r\n", -1, 1},
        {"WriteMonolith=1\r\n", -1, 1},
        {"WriteMonolith=Yes\r\n", -1, 0},
        {"WriteMonolith=TRUE\r\n", -1, 0},
    };
    for (const Case& c : cases) {
        writeIni(c.ini);
        // Constructed inside the loop, since a writer made before writeIni would still hold the
        // values of the previous row.
        CZantrel writer;
        EXPECT_EQ(writer.crossfadeLength, c.crossfade) << c.ini;
        EXPECT_EQ(writer.writeMonolith, c.monolith) << c.ini;
    }
}

TEST_F(ZantrelWriter, SetupDefaults)
{
    CZantrel writer;
    // The index is that of the last closed program, so -1 stands for none and the first program
    // gets 0.
    EXPECT_EQ(writer.lastProgramIndex, -1);
    // Company and section are the parts of the registry key under which the voice count is looked
    // up.
    EXPECT_EQ(writer.registryCompany, u"Varnell Systems, Inc.");
    EXPECT_EQ(writer.registrySection, u"Setup");
    // Voice group numbers index these tables, so the valid ones are 0 to 127.
    EXPECT_EQ(writer.voiceGroupMaxVoices.size(), 128u);
    EXPECT_EQ(writer.voiceGroupExclusive.size(), 128u);
    EXPECT_TRUE(writer.voiceGroupUsed.none());
    EXPECT_EQ(writer.loopModeNames[2], u"until_end");
    EXPECT_EQ(writer.loopModeNames[9], u"until_release");
    EXPECT_EQ(writer.lfoWaveNames[3], u"rectangle");
    EXPECT_EQ(writer.lfoWaveNames[7], u"random");
    EXPECT_EQ(writer.programMaxVoices, 32);
    EXPECT_EQ(writer.formatGeneration, 3);
    EXPECT_EQ(writer.formatRevision, 2);
    // An offset in decibels added to the program volume. With a volume of 0 it gives -6 dB,
    // written as 0.500000.
    EXPECT_EQ(writer.volumeOffset, -6);
    // In cents: 3600 is 36 semitones or three octaves, the most a zone's own tune can carry before
    // the rest has to go elsewhere.
    EXPECT_EQ(writer.tuneRange, 3600);
    EXPECT_EQ(writer.routingSetting, 16);
    EXPECT_EQ(writer.GetCount(), 0);
}

TEST_F(ZantrelWriter, WaveMapSlots)
{
    // Slot 1 is left empty on purpose. Adding the map closes the gap: the entry from slot 2 lands
    // in slot 1 of the writer with its value 12, and the call returns the count of 2.
    CWaveMap source;
    source.Set(0, u"/s/a.wav", u"a", 10, u"/s/a.wav");
    source.Set(2, u"/s/c.wav", u"c", 12, u"/s/c.wav");
    CZantrel writer;
    EXPECT_EQ(writer.AddWaveMap(source), 2);
    EXPECT_EQ(writer.waveMap.GetValue(0), 10);
    EXPECT_EQ(writer.waveMap.GetValue(1), 12);
    EXPECT_EQ(writer.waveMap.Get(1, CWaveMap::kName2), u"c");

    // AddWave returns the number of waves after the call, while the stored value is the zero-based
    // slot. The sixth wave therefore returns 6 and holds 5.
    CZantrel five;
    for (int i = 0; i < 5; ++i)
        five.AddWave(u"w" + std::u16string(1, char16_t(u'0' + i)), u"");
    EXPECT_EQ(five.AddWave(u"/t/x.wav", u"x"), 6);
    EXPECT_EQ(five.waveMap.GetValue(5), 5);
    EXPECT_EQ(five.waveMap.Get(5, CWaveMap::kPath), u"/t/x.wav");
    // With three arguments the path is the last one; with two, as above, the first argument serves
    // as the path.
    EXPECT_EQ(five.AddWave(u"y", u"y", u"/t/y.wav"), 7);
    EXPECT_EQ(five.waveMap.Get(6, CWaveMap::kPath), u"/t/y.wav");
    EXPECT_EQ(five.GetWaveCount(), 7);
}

TEST_F(ZantrelWriter, OptionsAndLifetimeValues)
{
    CImportOptions options{};
    // With this field at 1, SetOptions returns 1 and the crossfade length comes from reserved136.
    // With it at 0 the call returns 0.
    options.reserved112 = 1;
    options.reserved136 = 500;
    CZantrel writer;
    EXPECT_EQ(writer.SetOptions(&options), 1);
    EXPECT_EQ(writer.crossfadeLength, 500);
    options.reserved112 = 0;
    EXPECT_EQ(writer.SetOptions(&options), 0);

    const uint8_t one = 1;
    const int32_t type = 206;
    writer.SetSamplesByIndex(&one);
    writer.SetSourceFileType(&type);
    writer.AddWave(u"a", u"a");
    // Setup runs again on a writer already in use. The index flag, the source file type and the
    // collected waves must survive it, unlike values that belong to a single program.
    writer.Setup();
    EXPECT_EQ(writer.GetSamplesByIndex(), 1);
    EXPECT_EQ(writer.sourceFileType, 206);
    EXPECT_EQ(writer.GetWaveCount(), 1);
}

// The document inside a stored patch file, inflated by python3's zlib.
std::string inflateStored(const std::filesystem::path& file)
{
    // The output goes beside the input under a fixed name, so a second call in the same folder
    // replaces the first result. The text is returned before that can matter.
    const auto out = file.parent_path() / "inflated.xml";
    // The compressed data starts after a header of 170 bytes, hence the slice. The paths stand in
    // single quotes so that spaces, "&" and "<" in a file name reach python unchanged.
    const auto result = zt::runCommand("python3 -c \"import zlib,sys;b=open(sys.argv[1],'rb').read();"
                                       "open(sys.argv[2],'wb').write(zlib.decompress(b[170:]))\" '"
                                       + file.string() + "' '" + out.string() + "'");
    // A failed run gives an empty string, which then fails the comparison in the calling test.
    if (result.exitCode != 0)
        return {};
    const std::vector<uint8_t> bytes = zt::readFile(out);
    return std::string(bytes.begin(), bytes.end());
}

// Stands in for AddSample and AddParameters: it appends a finished program body without any zones.
// The four lists run in parallel and lastProgramIndex must match their last position, so all five
// change together.
void closeProgram(CZantrel& writer, const std::u16string& name, const std::u16string& body, int32_t channel)
{
    CTextBuffer text;
    text.Append(body);
    writer.programTexts.push_back(text);
    writer.programNames.push_back(name);
    writer.programMidiChannels.push_back(channel);
    writer.programOutputs.push_back(0);
    ++writer.lastProgramIndex;
}

// Counts matches by restarting one character after each hit, so overlapping matches would count
// too.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(ZantrelWriter, WriteFileOneProgram)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    CZantrel writer;
    closeProgram(writer, u"x", u"<Body/>\r\n", 1);
    StringVector results;
    // The folder does not exist yet; WriteFile has to create it.
    const auto folder = dir_.path() / "out";
    // A single program gives a .zqi file and byte 14 of its header is 1. Two or more give a .zqm
    // bank with 0 there.
    EXPECT_EQ(writer.WriteFile(u16(folder), u"x", results), 2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], u16(folder / "x.zqi"));
    EXPECT_EQ(writer.lastProgramIndex, -1);
    EXPECT_TRUE(writer.programTexts.empty());
    EXPECT_TRUE(writer.programNames.empty());

    const std::vector<uint8_t> bytes = zt::readFile(folder / "x.zqi");
    ASSERT_GT(bytes.size(), 170u);
    EXPECT_EQ(bytes[14], 1);
    const std::string doc = inflateStored(folder / "x.zqi");
    // The whole text is compared because line ends and order count as well. In the voice group
    // name only "<" is escaped and ">" stays as it is. The program body is inserted unchanged
    // between the Z2_Program tags.
    EXPECT_EQ(doc, "<?xml version=\"1.0\"?>\r\n"
                   "<Z2_Container index=\"0\" name=\"(null)\" type=\"single_program\" version=\"0.50\">\r\n"
                   "<Parameters>\r\n"
                   "<V name=\"loadPurged\" value=\"no\"/>\r\n"
                   "<V name=\"tableOpen\" value=\"no\"/>\r\n"
                   "<V name=\"smallRackUnit\" value=\"no\"/>\r\n"
                   "<V name=\"auxSendsVisible\" value=\"no\"/>\r\n"
                   "<V name=\"libraryID\" value=\"0\"/>\r\n"
                   "<V name=\"loadingFlags\" value=\"0\"/>\r\n"
                   "<V name=\"curProgramChangeNum\" value=\"0\"/>\r\n"
                   "<V name=\"outputMask\" value=\"131072\"/>\r\n"
                   "<V name=\"volume\" value=\"0.500000\"/>\r\n"
                   "<V name=\"pan\" value=\"0\"/>\r\n"
                   "<V name=\"origSaveMode\" value=\"0\"/>\r\n"
                   "<V name=\"origAbsolutePaths\" value=\"no\"/>\r\n"
                   "<V name=\"hasBeenSaved\" value=\"yes\"/>\r\n"
                   "</Parameters>\r\n"
                   "<Automation/>\r\n"
                   "<Polyphony>\r\n"
                   "<VoiceGroup index=\"0\" version=\"0.60\">\r\n"
                   "<V name=\"name\" value=\"&lt;instrument>\"/>\r\n"
                   "<V name=\"mode\" value=\"kill_oldest\"/>\r\n"
                   "<V name=\"preferReleased\" value=\"yes\"/>\r\n"
                   "<V name=\"maxNumVoices\" value=\"32\"/>\r\n"
                   "<V name=\"msFadeTime\" value=\"10\"/>\r\n"
                   "<V name=\"exclusionGroup\" value=\"-1\"/>\r\n"
                   "</VoiceGroup>\r\n"
                   "</Polyphony>\r\n"
                   "<Programs>\r\n"
                   "<Z2_Program index=\"0\" name=\"x\" version=\"0.80\">\r\n"
                   "<Body/>\r\n"
                   "</Z2_Program>\r\n"
                   "</Programs>\r\n"
                   "</Z2_Container>\r\n");
}

TEST_F(ZantrelWriter, WriteFileBank)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    CZantrel writer;
    closeProgram(writer, u"one", u"", 3);
    closeProgram(writer, u"two", u"", 4);
    closeProgram(writer, u"three", u"", 5);
    // The list starts with an entry to show that WriteFile leaves a list that is not empty as it
    // was. The empty list further down receives the new path.
    StringVector results{u"/earlier/file.zqi"};
    EXPECT_EQ(writer.WriteFile(u16(dir_.path()), u"My Bank", results), 2);
    EXPECT_EQ(results, StringVector{u"/earlier/file.zqi"});
    const auto file = dir_.path() / "My Bank.zqm";
    const std::vector<uint8_t> bytes = zt::readFile(file);
    ASSERT_GT(bytes.size(), 170u);
    EXPECT_EQ(bytes[14], 0);
    const std::string doc = inflateStored(file);
    EXPECT_EQ(doc.rfind("<?xml version=\"1.0\"?>\r\n<Z2_Bank name=\"My Bank\" version=\"0.60\">\r\n<Parameters>", 0), 0u);
    // The tail is exactly 20 characters: 8 for the closing Slots tag, 2 for the line break and 10
    // for the closing bank tag. Unlike the single container, a bank has no line break at its end.
    EXPECT_EQ(doc.substr(doc.size() - 20), "</Slots>\r\n</Z2_Bank>");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(count(doc, "<Z2_Container index=\"" + std::to_string(i) + "\""), 1u) << i;
    // Containers are numbered through the bank, but each one holds a single program, which is
    // numbered 0 within it.
    EXPECT_EQ(count(doc, "<Z2_Program index=\"0\""), 3u);
    // The first three slots take the channels of the programs, 3, 4 and 5. Slots without a program
    // take their own number plus one: slot 3 gets 4 and slot 63 gets 64.
    EXPECT_EQ(count(doc, "<V name=\"midiChannel_slot000\" value=\"3\"/>"), 1u);
    EXPECT_EQ(count(doc, "<V name=\"midiChannel_slot001\" value=\"4\"/>"), 1u);
    EXPECT_EQ(count(doc, "<V name=\"midiChannel_slot002\" value=\"5\"/>"), 1u);
    EXPECT_EQ(count(doc, "<V name=\"midiChannel_slot003\" value=\"4\"/>"), 1u);
    EXPECT_EQ(count(doc, "<V name=\"midiChannel_slot063\" value=\"64\"/>"), 1u);

    // Confirms that the document is well-formed XML; the check is left out where the tool is not
    // installed.
    if (zt::haveProgram("xmllint")) {
        zt::writeFile(dir_.path() / "bank.xml", doc);
        EXPECT_EQ(zt::runCommand("xmllint --noout '" + (dir_.path() / "bank.xml").string() + "' 2>&1").exitCode, 0);
    }

    // The same writer is used again after WriteFile emptied it. One name is treated in two ways:
    // "<" becomes "_" in the file name while "&" stays, and the document escapes both.
    closeProgram(writer, u"a", u"", 1);
    closeProgram(writer, u"b", u"", 2);
    StringVector second;
    EXPECT_EQ(writer.WriteFile(u16(dir_.path()), u"A&B<C", second), 2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], u16(dir_.path() / "A&B_C.zqm"));
    EXPECT_NE(inflateStored(dir_.path() / "A&B_C.zqm").find("<Z2_Bank name=\"A&amp;B&lt;C\""), std::string::npos);
}

TEST_F(ZantrelWriter, WriteFileFailureKeepsOlderFileAndList)
{
    CZantrel writer;
    // A regular file occupies the folder's path, so the folder cannot be created and the write
    // must fail.
    const auto blocker = dir_.path() / "blocker";
    zt::writeFile(blocker, std::string("a file where the folder should be"));
    closeProgram(writer, u"x", u"", 1);
    StringVector results;
    EXPECT_EQ(writer.WriteFile(u16(blocker), u"x", results), 1);
    EXPECT_TRUE(results.empty());
    // The program is dropped even though nothing was written, so a later WriteFile does not pick
    // it up.
    EXPECT_EQ(writer.lastProgramIndex, -1);
}

TEST(ContainerSections, OutputMaskVoiceGroupsAndRouting)
{
    CZantrel writer;
    // The masks fit 131072 times (output + 1) / 2 in whole numbers: 3 gives 2 times, 7 gives 4
    // times and 0 gives 0. Output -1, no output set, gets the same mask as output 1.
    const std::pair<int32_t, const char*> masks[] = {{-1, "131072"}, {0, "0"},      {1, "131072"},
                                                      {2, "131072"}, {3, "262144"}, {7, "524288"}};
    for (const auto& [output, mask] : masks) {
        writer.maxGroupOutput = output;
        const std::u16string head = writer.CreateContainerHeader(2).Text();
        EXPECT_NE(head.find(u"<V name=\"outputMask\" value=\"" + Utf8ToWide(mask) + u"\"/>"), std::u16string::npos)
            << output;
        EXPECT_EQ(head.rfind(u"<Z2_Container index=\"2\" name=\"(null)\"", 0), 0u);
    }

    // The arguments after the writer are the group number, its voices and its exclusion group. One
    // voice gives "kill_any" and 16 give "kill_oldest". The exclusion group is written one lower,
    // so 3 becomes 2 and -1 becomes -2. Both calls append to the same buffer.
    AddGroupVoiceGroup(writer, 3, 1, 3, true);
    AddGroupVoiceGroup(writer, 5, 16, -1, true);
    const std::u16string groups = writer.voiceGroupText.Text();
    EXPECT_EQ(groups, u"<VoiceGroup index=\"3\" version=\"0.60\">\r\n"
                      u"<V name=\"name\" value=\"VoiceGroup #3\"/>\r\n"
                      u"<V name=\"mode\" value=\"kill_any\"/>\r\n"
                      u"<V name=\"preferReleased\" value=\"yes\"/>\r\n"
                      u"<V name=\"maxNumVoices\" value=\"1\"/>\r\n"
                      u"<V name=\"msFadeTime\" value=\"10\"/>\r\n"
                      u"<V name=\"exclusionGroup\" value=\"2\"/>\r\n"
                      u"</VoiceGroup>\r\n"
                      u"<VoiceGroup index=\"5\" version=\"0.60\">\r\n"
                      u"<V name=\"name\" value=\"VoiceGroup #5\"/>\r\n"
                      u"<V name=\"mode\" value=\"kill_oldest\"/>\r\n"
                      u"<V name=\"preferReleased\" value=\"yes\"/>\r\n"
                      u"<V name=\"maxNumVoices\" value=\"16\"/>\r\n"
                      u"<V name=\"msFadeTime\" value=\"10\"/>\r\n"
                      u"<V name=\"exclusionGroup\" value=\"-2\"/>\r\n"
                      u"</VoiceGroup>\r\n");
    // Without the reset the search would also run over the two groups written before.
    writer.voiceGroupText.Reset();
    AddGroupVoiceGroup(writer, 1, 2, 1, true);
    EXPECT_NE(writer.voiceGroupText.Text().find(u"\"exclusionGroup\" value=\"0\""), std::u16string::npos);

    // The instrument's own group follows the same rule of one voice. The group text still in
    // voiceGroupText must not turn up in the block.
    writer.programMaxVoices = 1;
    CTextBuffer block;
    AddPolyphonyBlock(writer, block);
    EXPECT_NE(block.Text().find(u"\"mode\" value=\"kill_any\""), std::u16string::npos);
    EXPECT_EQ(block.Text().find(u"VoiceGroup #"), std::u16string::npos);

    const std::u16string multi = AddMultiSections().Text();
    auto occurrences = [&](const std::u16string& part) {
        std::size_t n = 0;
        for (std::size_t at = multi.find(part); at != std::u16string::npos; at = multi.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(occurrences(u"_slot") + occurrences(u"reorderIdx_"), 512u);
    EXPECT_EQ(occurrences(u"physOutMapping_"), 64u);
    EXPECT_EQ(occurrences(u"<Output index="), 9u);
    EXPECT_EQ(occurrences(u"<V name=\"physOutMapping_40\" value=\"64\"/>"), 1u);
    EXPECT_EQ(occurrences(u"<V name=\"reorderIdx_063\" value=\"0\"/>"), 1u);
    EXPECT_EQ(occurrences(u"<Output index=\"4\" name=\"surr. 5.1\" version=\"0.60\">\r\n<Parameters>\r\n"
                          u"<V name=\"numChannels\" value=\"6\"/>"),
              1u);

    // Which of the 16 blocks are routed, as 'e' (even block), 'o' (odd) or '.'.
    auto routed = [](int32_t a, bool split) {
        const std::u16string text = AddOutputRouting(a, split).Text();
        // The closing quote after the name is part of the key, so that only the row for 16
        // channels matches. Its value is 16 blocks of 16 digits, and block i starts at 16 * i.
        const std::u16string key = u"<V name=\"outRouting_16\" value=\"";
        const std::size_t at = text.find(key);
        std::string map;
        for (int i = 0; i < 16; ++i) {
            const std::u16string block = text.substr(at + key.size() + 16 * i, 16);
            map += block == u"0000000000000004" ? 'e' : block == u"0000000000000040" ? 'o' : '.';
        }
        return map;
    };
    // Without the split, blocks a and a + 1 are routed: 5 gives 5 and 6. With it, a - 1 and a: 5
    // gives 4 and 5. The digit pattern depends on whether the block number is even or odd, not on
    // which comes first. Blocks outside 0 to 15 are dropped, so -1 leaves only block 0 and 16
    // leaves none.
    EXPECT_EQ(routed(5, false), ".....oe.........");
    EXPECT_EQ(routed(5, true), "....eo..........");
    EXPECT_EQ(routed(-1, false), "e...............");
    EXPECT_EQ(routed(15, false), "...............o");
    EXPECT_EQ(routed(16, false), "................");
    EXPECT_EQ(AddOutputRouting(0, false).Text().rfind(u"<V name=\"outRouting_1\" value=\"0000000000000004\"/>\r\n"
                                                      u"<V name=\"outRouting_2\" value=\"00000000000000040000000000000040\"/>",
                                                      0),
              0u);
}

TEST_F(ZantrelWriter, WriteFileWithoutProgramWritesNothing)
{
    CZantrel writer;
    StringVector results;
    // With no closed program the call returns 1 before any file appears.
    EXPECT_EQ(writer.WriteFile(u16(dir_.path() / "out"), u"x", results), 1);
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out" / "x.zqi"));
}

} // namespace
} // namespace morvex

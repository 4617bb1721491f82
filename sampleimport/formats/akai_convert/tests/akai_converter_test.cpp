// The Akai volume converter over volume images, disks and program files
// written by data/akai_convert_builder.py: which programs become which
// instruments, the keygroup strides, stereo pairs, the temporary image copy,
// progress and log, sample data against akaiextract and sox, and the
// failures that must not look converted.

#include "akai_convert_support.h"

#include "sampleimport/formats/akai_convert/akai_converter.h"

#include <algorithm>

namespace morvex::test {
namespace {

// S3000 samples of 200 frames, one block each, from block 2.
std::string akaiSamples(const std::vector<std::string>& names, bool s1000 = false)
{
    // Each entry ends with a comma, so the text must be followed by at least one more entry:
    // akaiSamples({ "A" }) + akaiProgram(...) is valid JSON, akaiSamples alone before the closing
    // bracket is not.
    std::string out;
    // Seeds count from 1 in list order, so two samples of one call get different seeds and the
    // same list gives the same entries in every test.
    for (std::size_t i = 0; i < names.size(); ++i)
        out += R"({"name": ")" + names[i] + R"(", "type": )" + (s1000 ? "115" : "243") + R"(, "sample": {"frames": 200, "seed": )"
            + std::to_string(i + 1) + (s1000 ? R"(, "s1000": true)" : "") + "}},";
    return out;
}

// An S3000 program entry on (channel, program) with one keygroup per zone
// list.
std::string akaiProgram(const std::string& name, const std::string& channel, int number,
    const std::string& keygroups, const std::string& extra = "")
{
    // The channel goes in unquoted, so a caller can pass 1 or a JSON string that brings its own
    // quotes, as "omni" does. The extra text lands inside the program object behind the keygroups
    // and must start with its own comma. Unlike akaiSamples, the entry ends without a comma, so
    // callers put one between two programs.
    return R"({"name": ")" + name + R"(", "type": 240, "program": {"name": ")" + name + R"(", "midi": [)" + channel
        + ", " + std::to_string(number) + R"(], "keygroups": )" + keygroups + extra + "}}";
}

// Runs AkaiToEXS on what build() wrote, with "out" and "samples" under the test folder as
// destinations. The result list and the progress are handed on from call to call and are not
// emptied here, so a test that converts twice and compares whole lists has to clear them itself.
class AkaiConverter : public AkaiConvertTest {
protected:
    int32_t convert(const fs::path& source, int32_t word = 0, int32_t target = 271)
    {
        std::u16string path = akaiWide(source);
        return convertPath(path, word, target);
    }
    // Takes the source as text, because the volume of a disk is addressed by a path that names no
    // file: the image in braces, then partition and volume. The word is 0 for a whole volume
    // image, or the byte offset of one program in it.
    int32_t convertPath(std::u16string path, int32_t word = 0, int32_t target = 271)
    {
        int32_t type = 0;
        // The tests below read 2 as converted and 1 as refused or failed. The type goes in as zero
        // and is not looked at afterwards.
        return AkaiToEXS(nullptr, path, type, word, akaiWide(dir / "out"), akaiWide(dir / "samples"), target,
            nullptr, progress.context, progress.slots, &options, results);
    }
    // Names in the order the writer was asked to close them. An instrument the writer refuses is
    // listed too, so this shows what was attempted, while resultNames() shows what was reported.
    std::vector<std::string> closedNames() const
    {
        std::vector<std::string> names;
        for (const ClosedInstrument& instrument : made().closed)
            names.push_back(instrument.name);
        return names;
    }
    // Folder of the temporary image copies. Tests look here both for copies that must stay and for
    // copies that must be gone.
    fs::path temp() const { return dir / "install" / "Morvex Temp"; }
};

TEST_F(AkaiConverter, ATargetWithoutWriterChangesNothing)
{
    // The volume itself is convertible, so the status 1 below can only come from the target.
    build(R"([{"kind": "volume", "out": "Vol.ak1", "entries": [)" + akaiSamples({ "A" })
        + akaiProgram("P1", "1", 1, R"([[0, 127, ["A"]]])") + "]}]");
    // An entry put in beforehand shows both directions at once: the refused call must neither
    // empty the list nor add to it.
    results.push_back(NewSamplerObject());
    EXPECT_EQ(convert(dir / "Vol.ak1", 0, 272), 1);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_TRUE(KeepingWriter::records.empty()) << "no writer is made";
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_TRUE(progress.texts.empty());
}

TEST_F(AkaiConverter, AVolumeImageGivesEveryProgramOrTheOneAtItsOffset)
{
    // A at block 2, P1 at 3, P2 at 4.
    build(R"([{"kind": "volume", "out": "Vol.ak1", "entries": [)" + akaiSamples({ "A" })
        + akaiProgram("P1", "1", 1, R"([[0, 60, ["A"]]])") + ","
        + akaiProgram("P2", "1", 2, R"([[61, 127, ["A"]]])") + "]}]");
    ASSERT_EQ(convert(dir / "Vol.ak1"), 2);
    EXPECT_EQ(made().sourceType, kAkaiVolumeFileCode);
    EXPECT_EQ(closedNames(), (std::vector<std::string> { "P1", "P2" }));
    // The written instruments stand before the volume's sample entry.
    EXPECT_EQ(resultNames(), (std::vector<std::string> { "P1", "P2", "A" }));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2]->typeCode, 36);
    // The offset is the sample's block times the block size: block 2 * 8192 = byte 16384 of the
    // image.
    EXPECT_EQ(results[2]->offset, 2 * 8192);
    EXPECT_EQ(results[2]->part, 0);
    EXPECT_EQ(results[0]->typeCode, 271);
    EXPECT_TRUE(fs::exists(dir / "out" / "P1.zqi"));
    EXPECT_FALSE(fs::exists(temp() / "Vol.ak1")) << "an image file is not copied";

    results.clear();
    AkaiProgress::texts.clear();
    // P2 lies at block 4, so 4 * 8192 = 32768 selects it. Its zone starts at key 61 where P1's
    // starts at 0, which is how the checks below tell the two apart.
    ASSERT_EQ(convert(dir / "Vol.ak1", 4 * 8192), 2);
    EXPECT_EQ(closedNames(), (std::vector<std::string> { "P2" }));
    ASSERT_EQ(made().closed[0].zones.size(), 1u);
    EXPECT_EQ(made().closed[0].zones[0].sample.lowKey, 61);
    EXPECT_EQ(progress.texts.front(), "Converting \"Vol\"");
    EXPECT_EQ(progress.texts.at(1), "Converting \"P2\"") << "the narrowed image carries the program's name";
}

TEST_F(AkaiConverter, ProgramsArePairedByChannelThenProgramNumber)
{
    // Directory order differs from (channel, program) order; Y and Z share
    // (1, 1), W and V share (2, 1); the omni program plays at (1, 9) once.
    build(R"([{"kind": "volume", "out": "Bank.ak1", "entries": [)" + akaiSamples({ "A", "B" })
        + akaiProgram("X", "3", 5, R"([[0, 127, ["A"]]])") + ","
        + akaiProgram("Y", "1", 1, R"([[0, 60, ["A"]]])") + ","
        + akaiProgram("Z", "1", 1, R"([[61, 127, ["B"]]])") + ","
        + akaiProgram("W", "2", 1, R"([[0, 127, ["A"]]])") + ","
        + akaiProgram("V", "2", 1, R"([[0, 127, ["B"]]])") + ","
        + akaiProgram("S", "1", 7, R"([[0, 127, ["B"]]])") + ","
        + akaiProgram("O", R"("omni")", 9, R"([[0, 127, ["A", "B"]]])") + "]}]");
    // Sorted by channel, then program: (1, 1) Y and Z, (1, 7) S, (1, 9) O, (2, 1) W and V, (3, 5)
    // X. Programs sharing a pair become one instrument named after the volume. Its number counts
    // the combined instruments only, so W and V get 2 although they come fourth.
    ASSERT_EQ(convert(dir / "Bank.ak1"), 2);
    EXPECT_EQ(closedNames(), (std::vector<std::string> { "Bank Cmbd 1", "S", "O", "Bank Cmbd 2", "X" }));
    const std::vector<ClosedInstrument>& closed = made().closed;
    ASSERT_EQ(closed.size(), 5u);
    // Inside a combined instrument the zones keep directory order, Y's 0 to 60 before Z's 61 to
    // 127.
    ASSERT_EQ(closed[0].zones.size(), 2u) << "Y's and Z's zones";
    EXPECT_EQ(closed[0].zones[0].sample.highKey, 60);
    EXPECT_EQ(closed[0].zones[1].sample.lowKey, 61);
    // Both zones are O's own A and B from its single keygroup. Merging it with a program of
    // another number would raise the count.
    EXPECT_EQ(closed[2].zones.size(), 2u) << "the omni program alone";
    // X on channel 3 keeps its one zone, so the omni program was not added to the other channels.
    EXPECT_EQ(closed[4].zones.size(), 1u);
    // Each instrument is written as it is closed, which is why no separate writeFile call follows.
    for (const ClosedInstrument& instrument : closed)
        EXPECT_EQ(instrument.writeNow, 1) << instrument.name;
    EXPECT_EQ(made().writeFileCalls, 0);
    EXPECT_EQ(resultNames(),
        (std::vector<std::string> { "Bank Cmbd 1", "S", "O", "Bank Cmbd 2", "X", "A", "B" }));
}

TEST_F(AkaiConverter, KeygroupsFollowAtTheStrideOfTheVolumesKind)
{
    // Two keygroups: the second one lies 150 bytes (S1000) or 192 bytes
    // (S3000) after the first.
    build(R"([{"kind": "volume", "out": "Old.ak1", "entries": [)" + akaiSamples({ "A", "B" }, true)
        + R"({"name": "P", "type": 112, "program": {"name": "P", "s1000": true, "midi": [1, 1],
              "keygroups": [[0, 50, ["A"]], [51, 127, ["B"]]]}}]},
          {"kind": "volume", "out": "New.ak1", "entries": [)" + akaiSamples({ "A", "B" })
        + akaiProgram("P", "1", 1, R"([[0, 50, ["A"]], [51, 127, ["B"]]])") + "]}]");
    // Both volumes describe the same instrument, so one set of expectations serves both strides.
    // With the wrong stride the second keygroup would be read from the middle of other bytes, and
    // its low key 51 and its sample B would not come out.
    for (const char* volume : { "Old.ak1", "New.ak1" }) {
        ASSERT_EQ(convert(dir / volume), 2) << volume;
        ASSERT_EQ(made().closed.size(), 1u) << volume;
        const std::vector<CZantrelStruct>& zones = made().closed[0].zones;
        ASSERT_EQ(zones.size(), 2u) << volume;
        EXPECT_EQ(zones[0].sample.highKey, 50) << volume;
        EXPECT_EQ(zones[1].sample.lowKey, 51) << volume;
        EXPECT_TRUE(zones[1].sampleFile.ends_with(u"/B.wav")) << volume;
    }
}

TEST_F(AkaiConverter, AZoneNamingASampleOutsideTheVolumeIsSkipped)
{
    build(R"([{"kind": "volume", "out": "Vol.ak1", "entries": [)" + akaiSamples({ "A" })
        + akaiProgram("P", "1", 1, R"([[0, 60, ["A", "GHOST"]], [61, 127, ["GHOST"]]])") + "]}]");
    // A GHOST.wav already lies in the sample folder. A converter that only asked whether the file
    // exists would take it, but the volume's directory decides, and it has no GHOST.
    soxWav("GHOST.wav", 100);
    fs::copy_file(dir / "GHOST.wav", dir / "samples" / "GHOST.wav");
    ASSERT_EQ(convert(dir / "Vol.ak1"), 2);
    ASSERT_EQ(made().closed.size(), 1u);
    // Of the three zones named, only A's remains. The second keygroup names nothing but GHOST and
    // adds no zone, and the conversion still counts as done.
    ASSERT_EQ(made().closed[0].zones.size(), 1u);
    EXPECT_TRUE(made().closed[0].zones[0].sampleFile.ends_with(u"/A.wav"));
}

TEST_F(AkaiConverter, AStereoPairBecomesOneZoneAndPanIsHandedToEveryLookup)
{
    // BOTH names the two halves in one keygroup. LEFT names the left half alone and pans it to
    // -50, so the pan rule is the only thing that can lead it to the joined file.
    build(R"([{"kind": "volume", "out": "Pad.ak1", "entries": [)" + akaiSamples({ "STRINGSPAD-L", "STRINGSPAD-R" })
        + akaiProgram("BOTH", "1", 1, R"([[0, 127, ["STRINGSPAD-L", "STRINGSPAD-R"]]])") + ","
        + akaiProgram("LEFT", "1", 2, R"([[0, 127, ["STRINGSPAD-L"]]])", R"(, "pans": {"0.0": -50})") + "]}]");
    ASSERT_EQ(convert(dir / "Pad.ak1"), 2);
    ASSERT_EQ(made().closed.size(), 2u);
    ASSERT_EQ(made().closed[0].zones.size(), 1u) << "the right half finds no entry of its own";
    const std::u16string joined = made().closed[0].zones[0].sampleFile;
    EXPECT_TRUE(joined.ends_with(u"/STRINGSPAD.wav")) << akaiNarrow(joined);
    // The hard-left half alone takes the joined file.
    ASSERT_EQ(made().closed[1].zones.size(), 1u);
    EXPECT_EQ(made().closed[1].zones[0].sampleFile, joined);
    // Neither program needed a wave beyond those of the volume.
    EXPECT_EQ(made().addWaveCalls, 0);

    // Without the pan rule the left half is a file of its own, handed to the
    // writer as a further wave.
    const ConverterSetting noPan("AkaiConsiderPan", "0");
    // The list still holds the first conversion's entries. The setting object above is a named
    // variable, so it lives until the end of the test and covers this conversion.
    results.clear();
    ASSERT_EQ(convert(dir / "Pad.ak1"), 2);
    ASSERT_EQ(made().closed.size(), 2u);
    // The pair in one keygroup is joined with or without the pan rule; the setting changes only
    // the half that stands alone.
    EXPECT_EQ(made().closed[0].zones.at(0).sampleFile, joined);
    ASSERT_EQ(made().closed[1].zones.size(), 1u);
    EXPECT_NE(made().closed[1].zones[0].sampleFile, joined);
    EXPECT_EQ(made().addWaveCalls, 1);
    EXPECT_TRUE(FileExists(made().closed[1].zones[0].sampleFile));
}

TEST_F(AkaiConverter, ProgressAndLogFollowTheSteps)
{
    build(R"([{"kind": "volume", "out": "Vol.ak1", "entries": [)" + akaiSamples({ "A" })
        + akaiProgram("P1", "1", 1, R"([[0, 127, ["A"]]])") + "]}]");
    ASSERT_EQ(convert(dir / "Vol.ak1"), 2);
    // Texts and percents belong together by index: 0.5 goes with the second "Converting \"Vol\"",
    // 0.75 with both the programs step and P1, 0.9 with the cleanup.
    EXPECT_EQ(progress.texts,
        (std::vector<std::string> { "Converting \"Vol\"", "Converting \"Vol\"", "Converting Programs",
            "Converting \"P1\"", "Cleaning up..." }));
    EXPECT_EQ(progress.percents, (std::vector<float> { 0.0f, 0.5f, 0.75f, 0.75f, 0.9f }));
    std::vector<std::string> steps;
    // Only lines with these beginnings are compared, so other log lines may come and go without
    // failing the test. No beginning is the start of another, so a line is taken at most once.
    for (const std::string& line : logLines())
        for (const char* start : { "Before converting", "Out of converting", "Got Program ", "Writing Reference to ",
                 "Returning object", "Writing .zqi" })
            if (line.starts_with(start))
                steps.push_back(line);
    EXPECT_EQ(steps,
        (std::vector<std::string> { "Before converting to .ebl files", "Out of converting to .ebl files",
            "Got Program P1", "Writing Reference to A", "Returning object without writing files 2",
            "Writing .zqi file" }));
}

// The volume of a raw disk: its image is kept in the temporary folder, and
// the sample files hold what akaiextract and sox read in the disk.
TEST_F(AkaiConverter, ARawDiskVolumeKeepsItsImageAndItsSamplesMatchAkaiextract)
{
    // A missing tool fails the test instead of skipping it, since the comparison below rests on
    // it.
    ASSERT_TRUE(zt::haveProgram("akaiextract")) << "gigtools is in tools/deps/import-samples.list";
    // PIANO holds 6000 frames of 2 bytes, 12000 bytes, more than one block of 8192, and so takes
    // blocks 7 and 8. BASS and KEYS lie at 20 and 21, leaving a gap, so the converter has to
    // gather the volume from separate places of the disk.
    build(R"([{"kind": "disk", "out": "disk.img", "sizes": [256], "partitions": {
      "0": {"volumes": [{"name": "VOLUME 1", "kind": 1, "dir": 3, "entries": [
        {"name": "PIANO", "type": 115, "blocks": [7, 8], "sample": {"frames": 6000, "seed": 1, "s1000": true}},
        {"name": "BASS", "type": 115, "blocks": [20], "sample": {"frames": 1000, "seed": 2, "s1000": true}},
        {"name": "KEYS", "type": 112, "blocks": [21], "program": {"name": "KEYS", "s1000": true, "midi": [1, 1],
          "keygroups": [[0, 60, ["PIANO"]], [61, 127, ["BASS"]]]}}]}]}}}])");
    ASSERT_EQ(convertPath(u"{" + akaiWide(dir / "disk.img") + u"}\\Partition A\\VOLUME 1", 48), 2);
    // After a successful conversion the copy stays, named after the volume and not after the disk
    // image.
    EXPECT_TRUE(fs::exists(temp() / "VOLUME 1.ak1"));
    ASSERT_EQ(made().closed.size(), 1u);
    EXPECT_EQ(made().closed[0].zones.size(), 2u);

    // Prints one line per WAV file, sorted: name without extension, a bar, then the frames in hex.
    // Differences in the file headers thus do not count. The text ends with an open quote, which
    // each caller closes behind the folder.
    const std::string reader = "python3 -c 'import glob, os, sys, wave\n"
                               "for p in sorted(glob.glob(sys.argv[1] + \"/*.wav\")):\n"
                               "    w = wave.open(p)\n"
                               "    print(os.path.basename(p)[:-4] + \"|\" + w.readframes(w.getnframes()).hex())\n' '";
    // The "y" is piped in as the tool's input, and the timeout ends a run that hangs. The tool's
    // own output is dropped so that only the reader's lines are compared, and "&&" lets a failed
    // extraction show in the exit code.
    const zt::CommandResult theirs = zt::runCommand("echo y | timeout 60 akaiextract '" + (dir / "disk.img").string()
        + "' '" + (dir / "theirs").string() + "' >/dev/null 2>&1 && " + reader + (dir / "theirs").string() + "'");
    const zt::CommandResult ours = zt::runCommand(reader + (dir / "samples").string() + "'");
    ASSERT_EQ(theirs.exitCode, 0) << theirs.output;
    ASSERT_EQ(ours.exitCode, 0) << ours.output;
    EXPECT_EQ(ours.output, theirs.output);
    // Two empty folders would also compare equal; this makes sure there was something to compare.
    EXPECT_NE(ours.output.find("PIANO|"), std::string::npos);
    // The comparison above leaves out the headers, so sox reads them here. Searching for " = 6000
    // samples" with its leading blank keeps a longer number ending in the same digits from
    // matching.
    for (const auto& [name, frames] : { std::pair { "PIANO", "6000" }, std::pair { "BASS", "1000" } }) {
        const zt::CommandResult info = zt::runCommand("sox --i '" + (dir / "samples" / name).string() + ".wav' 2>&1");
        EXPECT_NE(info.output.find("Channels       : 1"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Precision      : 16-bit"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find(" = " + std::string(frames) + " samples"), std::string::npos) << info.output;
    }
}

TEST_F(AkaiConverter, FailuresLeaveNoCopyAndNoInstrument)
{
    // A ".p" program beside its sample; the sample folder is a file, so the
    // extraction cannot write.
    build(R"([{"kind": "program", "out": "KEYS.p", "name": "KEYS", "keygroups": [[0, 127, ["A"]]]},
              {"kind": "mesa", "out": "Broken.prg", "hex": "00"}])");
    soxWav("A.wav", 300);
    // fs::remove takes away a folder only while it is empty, so this has to come before any
    // conversion has written samples.
    fs::remove(dir / "samples");
    zt::writeFile(dir / "samples", std::string("not a folder"));
    // Only the lack of success is fixed here, not which failing status comes back.
    EXPECT_NE(convert(dir / "KEYS.p"), 2);
    EXPECT_FALSE(fs::exists(temp() / "KEYS.ak1")) << "the image copy goes with the failed extraction";
    EXPECT_TRUE(made().closed.empty());
    // The conversion stops at the extraction, before the writer is given its wave map.
    EXPECT_EQ(made().waveMapCalls, 0);

    // A MESA file the reader refuses: its status, no copy.
    fs::remove(dir / "samples");
    fs::create_directories(dir / "samples");
    // Replaces the file the builder wrote under this name.
    zt::writeFile(dir / "Broken.prg", std::string("garbage, not a MESA program"));
    EXPECT_EQ(convert(dir / "Broken.prg"), 1);
    EXPECT_FALSE(fs::exists(temp() / "Broken.ak1"));
    EXPECT_TRUE(made().closed.empty());

    // The same ".p" program converts once the folder can be written.
    results.clear();
    ASSERT_EQ(convert(dir / "KEYS.p"), 2);
    // The copy is there after a success, so its absence after the failure above means it was
    // removed and not that none is made for this kind of file.
    EXPECT_TRUE(fs::exists(temp() / "KEYS.ak1"));
    EXPECT_EQ(closedNames(), (std::vector<std::string> { "KEYS" }));
}

TEST_F(AkaiConverter, AnInstrumentTheWriterRefusesFailsTheConversion)
{
    build(R"([{"kind": "volume", "out": "Vol.ak1", "entries": [)" + akaiSamples({ "A" })
        + akaiProgram("P1", "1", 1, R"([[0, 127, ["A"]]])") + ","
        + akaiProgram("P2", "1", 2, R"([[0, 127, ["A"]]])") + "]}]");
    // The first of two programs is refused, which shows that the loop goes on to P2 and that the
    // later success does not hide the failure in the status.
    KeepingWriter::failing = { "P1" };
    EXPECT_EQ(convert(dir / "Vol.ak1"), 1);
    EXPECT_EQ(closedNames(), (std::vector<std::string> { "P1", "P2" }));
    // What was written is still reported.
    EXPECT_EQ(resultNames(), (std::vector<std::string> { "P2", "A" }));
}

TEST(AkaiStereoOption, TheSettingGivesTheExtractionsWord)
{
    // All five words carry 0x003. Setting 0 adds 0x100, while 1 and 2 add nothing and give the
    // same word. Setting 4 adds its own bit, 0x003 + 0x004 = 0x007. Setting 0x100 gives the same
    // word as 0.
    EXPECT_EQ(AkaiStereoOptionWord(0), 0x103);
    EXPECT_EQ(AkaiStereoOptionWord(1), 0x003);
    EXPECT_EQ(AkaiStereoOptionWord(2), 0x003);
    EXPECT_EQ(AkaiStereoOptionWord(4), 0x007);
    EXPECT_EQ(AkaiStereoOptionWord(0x100), 0x103);
}

} // namespace
} // namespace morvex::test

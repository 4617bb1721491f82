/*
 * Runs sample files through WAVToEXS, either by way of a whole session or directly, and checks the
 * instrument, the WAV files and the result records that come out. Python builds the source files,
 * and a RecordingWriter in place of the real writer keeps the zones and waves it is given, so that
 * tests can inspect them without parsing a patch file. The recordings and the writer factory are
 * shared by the whole process, so the fixture clears the one and restores the other. written()
 * expects a single recording, so a test clears them between conversions it wants to look at this
 * way. The last test switches to the real writer and reads the finished file back.
 */
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/session/sample_file_instrument.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/writer/tests/patch_document.h"
#include "session_fixture.h"

#include "engine/base/file.h"
#include "engine/base/patch_header.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace morvex {
namespace {

namespace fs = std::filesystem;
using test::RecordingWriter;
using test::WriterRecord;

// The ramp every fixture holds: frame i is (i * 37) mod 65536, 16 bits.
std::string rampHex(int frames)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < frames; ++i) {
        // Frame 10 is 370, or 0x0172, and goes out low byte first as 72 01. The product first
        // passes 65535 at frame 1772, where 65564 wraps to 28.
        const int value = (i * 37) % 65536;
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    return zt::toHex(bytes);
}

class SampleFileInstrument : public test::SessionTest {
protected:
    SampleFileInstrument()
    {
        // Recordings left by an earlier test would break the count check in written().
        RecordingWriter::recordings().clear();
        // The factory in force is kept so that the destructor can put it back, even after a test
        // that set another one.
        previous_ = SetWriterFactory(&RecordingWriter::make);
        // The expected paths, such as out()/Groove.zqi, have no folder named after the source in
        // between.
        options.noFolderForSource = 1;
        fs::create_directories(out());
        fs::create_directories(samplesOut());
    }
    ~SampleFileInstrument() override
    {
        SetWriterFactory(previous_);
        RecordingWriter::recordings().clear();
    }

    fs::path out() const { return dir_.path() / "out"; }
    fs::path samplesOut() const { return dir_.path() / "samples"; }

    // One entry for the script: the kind, the file to create and the arguments of that kind, such
    // as "66150 128.5 0,22050,44100" for the frames, the tempo and the slice starts of an "acid"
    // file.
    struct Fixture {
        std::string kind;
        fs::path file;
        std::string arguments;
    };
    // Fixture files made by the python3 struct script, in one run.
    void fixtures(const std::vector<Fixture>& files)
    {
        std::string command = "python3 '" + (zt::testDataDir() / "sample_fixtures.py").string() + "'";
        // The entries go into one command, each closed by "--". The path is quoted but the
        // arguments are not, so the shell splits them into words; a caller who needs a word quoted
        // adds the quotes itself, as KorgLinkNamesOnlyAFile does.
        for (const Fixture& f : files) {
            fs::create_directories(f.file.parent_path());
            command += " " + f.kind + " '" + f.file.string() + "' " + f.arguments + " --";
        }
        // A failed script does not stop the test here; the command is printed so that it can be
        // run by hand.
        EXPECT_EQ(zt::runCommand(command).exitCode, 0) << command;
    }
    fs::path fixture(const std::string& kind, const fs::path& file, const std::string& arguments)
    {
        fixtures({ { kind, file, arguments } });
        return file;
    }

    // One conversion session for the file, as the program asks for it.
    test::Program convert(const fs::path& file, int32_t type, const std::u16string& reference = u"")
    {
        test::Request request;
        // translate(1) asks for a conversion, where 2 would ask for a listing.
        request.path(test::u16(file)).name(test::u16(file.stem())).type(type).translate(1);
        request.destProgram(test::u16(out())).destSample(test::u16(samplesOut()));
        if (!reference.empty())
            request.reference(reference);
        test::Program program;
        // The session's answer is not passed on. Callers judge by the items, which reach the
        // program through its result callback during this call.
        session(request, program);
        return program;
    }

    // WAVToEXS called as the sample-item converters call it, with the
    // destinations as they are.
    int32_t direct(const fs::path& file, const std::u16string& control, int32_t target, SamplerObjectList& results)
    {
        // No session runs here to open the log, and tests look into it with logHas after the call.
        OpenSessionLog(u"direct", test::u16(dir_.path() / "appdata"));
        std::u16string source = test::u16(file);
        std::u16string controlFile = control;
        // These locals take the place of what a session would own, and what the call leaves in
        // them is dropped. The caller sees the results and the answer: 2 in the tests where an
        // instrument comes out, 1 where none does.
        int32_t location = 0;
        ScratchList scratch;
        CProgressContext context {};
        CProgressInfo* slots = nullptr;
        uint8_t sessionFlag = 1;
        return WAVToEXS(nullptr, source, controlFile, location, test::u16(out()), test::u16(samplesOut()), target,
                        scratch, nullptr, context, slots, &options, results, sessionFlag);
    }

    // The single writer the last conversion made.
    const WriterRecord& written() const
    {
        // Fails when recordings of an earlier conversion are still there, since a test could then
        // mix up the two.
        EXPECT_EQ(RecordingWriter::recordings().size(), 1u);
        return RecordingWriter::recordings().back();
    }

    // The keys of the zones after the whole-loop zone.
    std::vector<int32_t> sliceKeys() const
    {
        std::vector<int32_t> keys;
        const auto& zones = written().zones;
        // Starts at 1 because zone 0 plays the whole loop. A slice zone covers a single key, and
        // with its root on that key the slice sounds at its recorded pitch.
        for (std::size_t k = 1; k < zones.size(); ++k) {
            EXPECT_EQ(zones[k].sample.lowKey, zones[k].sample.highKey);
            EXPECT_EQ(zones[k].sample.rootKey, zones[k].sample.lowKey);
            keys.push_back(zones[k].sample.lowKey);
        }
        return keys;
    }

    // Rate, frames and the samples' hex of each WAV, as python's wave reads
    // them: one line per file.
    std::string pyWave(const std::vector<fs::path>& wavs)
    {
        // The script spans several lines inside the double quotes, so the shell hands it to python
        // with its newlines, and the paths follow as sys.argv[1:]. An output line is, for example,
        // "32000 700 " and then the hex of the frames; the lines keep the order of the list.
        std::string command = "python3 -c \"import wave,sys\nfor p in sys.argv[1:]:\n w=wave.open(p)\n "
                              "print(w.getframerate(), w.getnframes(), w.readframes(w.getnframes()).hex())\"";
        for (const fs::path& wav : wavs)
            command += " '" + wav.string() + "'";
        return zt::runCommand(command).output;
    }
    std::string pyWave(const fs::path& wav) { return pyWave(std::vector<fs::path> { wav }); }

private:
    WriterFactory previous_ = nullptr;
};

TEST_F(SampleFileInstrument, OnlyTheProgramsInstrumentHasAWriter)
{
    // The source is a good file, so the answer 1 below comes from the target 272, where the other
    // tests pass 271.
    const fs::path wav = fixture("smpl", dataDir() / "a.wav", "100 48");
    // The constructor made this folder. It is removed so that the last check can show that the
    // call does not create it.
    fs::remove_all(out());
    SamplerObjectList results;
    EXPECT_EQ(direct(wav, u"", 272, results), 1);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(RecordingWriter::recordings().empty());
    EXPECT_FALSE(fs::exists(out()));
}

TEST_F(SampleFileInstrument, AcidLoopIsOneZoneWithSliceMarkers)
{
    const fs::path wav = fixture("acid", dataDir() / "Groove.wav", "66150 128.5 0,22050,44100");
    const test::Program program = convert(wav, 198);
    const WriterRecord& record = written();
    ASSERT_EQ(record.zones.size(), 1u);
    const CZantrelStruct& zone = record.zones[0];
    // The zone plays the source file where it lies, which is why the program gets one record below
    // and not a second one for a sample.
    EXPECT_EQ(zone.sampleFile, test::u16(wav));
    EXPECT_EQ(zone.sliceMode, 1);
    // Without mapping, the slice starts stay in the one zone, as text joined by "|".
    EXPECT_EQ(zone.sliceText, u"0|22050|44100");
    EXPECT_FLOAT_EQ(zone.sliceTempo, 128.5f);
    EXPECT_EQ(zone.meterNumerator, 4);
    // One zone over the keys 0 to 127 with key tracking off plays the loop at the same pitch from
    // each of them.
    EXPECT_EQ(zone.sample.lowKey, 0);
    EXPECT_EQ(zone.sample.highKey, 127);
    EXPECT_EQ(zone.sample.csoIndex, 0);
    EXPECT_EQ(zone.keyTracking, 0);
    // No loop in the file: the whole sample loops until the end.
    EXPECT_EQ(zone.sample.loopCount, 1);
    EXPECT_EQ(zone.sample.loopMode, 2);
    EXPECT_EQ(zone.sample.loopStart, 0);
    // The loop end is the last frame itself, so it lies one below sampleEnd: a sampleEnd of 100
    // gives 99.
    EXPECT_EQ(zone.sample.loopEnd, zone.sample.sampleEnd - 1);
    EXPECT_GT(zone.sample.sampleEnd, 0);
    ASSERT_EQ(record.waves.size(), 1u);
    EXPECT_EQ(record.waves[0].name2, u"Groove");
    EXPECT_EQ(record.zoneIndexOption, 0);
    EXPECT_EQ(record.sourceType, 198);
    ASSERT_EQ(program.items.size(), 1u);
    EXPECT_EQ(program.items[0].path, (out() / "Groove.zqi").string());
    EXPECT_EQ(program.items[0].typeCode, 271);

    // "SliceTracking" turns key tracking on at 100 %.
    RecordingWriter::recordings().clear();
    // Written before convert(), because the conversion reads the settings while it runs.
    settings("SliceTracking=yes\r\n");
    convert(wav, 198);
    EXPECT_EQ(written().zones[0].keyTracking, 1);
    EXPECT_EQ(written().zones[0].keyTrackingPercent, 100);
}

TEST_F(SampleFileInstrument, MappedSlicesStepOverTheKeys)
{
    settings("MapSlices=1\r\nMapSlicesLoKey=36\r\nMapSlicesHiKey=40\r\nMapSlicesMode=white\r\n");
    const fs::path wav = fixture("acid", dataDir() / "Beat.wav", "88200 120 0,22050,44100,66150");
    convert(wav, 198);
    const WriterRecord& record = written();
    // Four slice starts give four slice zones, after the one for the whole loop.
    ASSERT_EQ(record.zones.size(), 5u);
    EXPECT_EQ(record.zones[0].sample.lowKey, 0);
    EXPECT_EQ(record.zones[0].sampleFile, test::u16(wav));
    // The white keys from 36 to 40 are 36, 38 and 40. The fourth slice finds none left and starts
    // again at 36.
    EXPECT_EQ(sliceKeys(), (std::vector<int32_t> { 36, 38, 40, 36 }));
    ASSERT_EQ(record.waves.size(), 5u);
    // Zones and waves reach the writer in step: the csoIndex of zone k is the number of wave k.
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(record.zones[static_cast<std::size_t>(k)].sample.csoIndex, k);
        EXPECT_EQ(record.waves[static_cast<std::size_t>(k)].number, k);
    }
    // Each slice was written as a file of its own in the sample folder.
    EXPECT_EQ(record.zones[2].sampleFile, test::u16(samplesOut() / "Beat Slice 2.wav"));
    // Slice 2 runs from frame 22050 up to 44100, which makes 22050 frames. The 12 characters
    // compared are the rate, the frame count and the space after each, without the samples.
    EXPECT_EQ(pyWave(samplesOut() / "Beat Slice 2.wav").substr(0, 12), "44100 22050 ");
}

TEST_F(SampleFileInstrument, MappingSettings)
{
    const fs::path wav = fixture("acid", dataDir() / "Keys.wav", "66150 120 0,22050,44100");
    struct Case {
        const char* settings;
        std::vector<int32_t> keys;
    };
    // The keys expected for three slices. "Black keys" and "BLACK" step over the black keys, while
    // "white and black" steps over the white ones. A key of 36.9 counts as 36. From 36 to 48 the
    // first black keys are 37, 39 and 42; from 60 to 61 there is just 61, so all three slices get
    // it.
    const Case cases[] = {
        // Read only when mapping: missing keys are 35 (white) and step to 37 (black).
        { "MapSlices=1\r\n", { 35, 35, 35 } },
        { "MapSlices=1\r\nMapSlicesMode=Black keys\r\n", { 37, 37, 37 } },
        { "MapSlices=yes\r\nMapSlicesMode=white and black\r\nMapSlicesLoKey=36.9\r\nMapSlicesHiKey=40\r\n",
          { 36, 38, 40 } },
        { "MapSlices=1\r\nMapSlicesMode=BLACK\r\nMapSlicesLoKey=36\r\nMapSlicesHiKey=48\r\n", { 37, 39, 42 } },
        { "MapSlices=1\r\nMapSlicesMode=black\r\nMapSlicesLoKey=60\r\nMapSlicesHiKey=61\r\n", { 61, 61, 61 } },
    };
    for (const Case& c : cases) {
        // Without this, written() would also count the recordings of the cases before.
        RecordingWriter::recordings().clear();
        settings(c.settings);
        convert(wav, 198);
        EXPECT_EQ(sliceKeys(), c.keys) << c.settings;
    }
    // "0" is no mapping at all: the key settings are not read.
    RecordingWriter::recordings().clear();
    settings("MapSlices=0\r\nMapSlicesLoKey=50\r\n");
    convert(wav, 198);
    // One zone with its markers again, the same result as without MapSlices.
    ASSERT_EQ(written().zones.size(), 1u);
    EXPECT_EQ(written().zones[0].sliceText, u"0|22050|44100");
}

TEST_F(SampleFileInstrument, PlainSampleKeepsItsRootKey)
{
    const fs::path wav = fixture("smpl", dataDir() / "Bass.wav", "500 48");
    const test::Program program = convert(wav, 198);
    const WriterRecord& record = written();
    ASSERT_EQ(record.zones.size(), 1u);
    EXPECT_EQ(record.zones[0].sample.lowKey, 0);
    EXPECT_EQ(record.zones[0].sample.highKey, 127);
    // 48 is the second argument given to the fixture. The zone covers the whole keyboard, but its
    // root stays on that key.
    EXPECT_EQ(record.zones[0].sample.rootKey, 48);
    EXPECT_EQ(record.zones[0].sliceMode, 0);
    ASSERT_EQ(record.waves.size(), 1u);
    // The name of a wave is the full path, while its name2, checked for the Groove loop, is the
    // bare name.
    EXPECT_EQ(record.waves[0].name, test::u16(wav));
    EXPECT_EQ(record.programNames, (std::vector<std::u16string> { u"Bass" }));
    ASSERT_EQ(program.items.size(), 1u);
    EXPECT_EQ(program.items[0].name, "Bass");
}

TEST_F(SampleFileInstrument, FolderPerInstrumentStaysInsideTheDestinations)
{
    options.folderPerInstrument = 1;
    // The stem of "...wav" is "..", which as a folder name would lead out of the destination. Its
    // two dots become "__".
    fixtures({ { "smpl", dataDir() / "Bass.wav", "100 48" }, { "smpl", dataDir() / "...wav", "100 48" } });
    SamplerObjectList results;
    EXPECT_EQ(direct(dataDir() / "Bass.wav", u"", 271, results), 2);
    EXPECT_EQ(direct(dataDir() / "...wav", u"", 271, results), 2);
    const auto& records = RecordingWriter::recordings();
    // Both conversions are compared, so the recordings are read directly; written() accepts just
    // one.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].programFolders, (std::vector<std::u16string> { test::u16(out() / "Bass") }));
    // A name of dots only becomes a sub-folder of underscores, never "..".
    EXPECT_EQ(records[1].programFolders, (std::vector<std::u16string> { test::u16(out() / "__") }));
    // The folder of the instrument is made below the sample destination as well as below the
    // program destination.
    EXPECT_TRUE(fs::is_directory(samplesOut() / "Bass"));
    EXPECT_TRUE(fs::is_directory(samplesOut() / "__"));
    EXPECT_TRUE(fs::exists(out() / "Bass" / "Bass.zqi"));
}

TEST_F(SampleFileInstrument, WavWithoutExtensionIsCopied)
{
    const fs::path raw = fixture("raw", dataDir() / "Untitled", "300");
    const test::Program program = convert(raw, 198);
    const fs::path copy = out() / "Untitled.wav";
    ASSERT_TRUE(fs::exists(copy));
    // Equal bytes show a plain copy, not a file decoded and written anew.
    EXPECT_EQ(zt::readFile(copy), zt::readFile(raw));
    ASSERT_EQ(written().zones.size(), 1u);
    EXPECT_EQ(written().zones[0].sampleFile, test::u16(copy));
    // The instrument comes first, then the copy: a sample file made during the import gets a
    // record too, unlike a source that is played in place.
    ASSERT_EQ(program.items.size(), 2u);
    EXPECT_EQ(program.items[0].path, (out() / "Untitled.zqi").string());
    EXPECT_EQ(program.items[1].path, copy.string());
}

TEST_F(SampleFileInstrument, KorgLinkFollowsItsSample)
{
    const fs::path link = dataDir() / "korg" / "Lead.ksf";
    // The sample lies one level above the link's own folder, in the parent of "korg".
    fixtures({ { "ksf", dataDir() / "RAMP0001.KSF", "700 32000" }, { "ksflink", link, "RAMP0001.KSF" } });
    // 700 frames of 16 bits take 1,400 bytes, so a file below 200 bytes can hold the reference but
    // not the samples.
    ASSERT_LT(fs::file_size(link), 200u);
    const test::Program program = convert(link, 217);
    const fs::path wav = out() / "Lead.wav";
    ASSERT_TRUE(fs::exists(wav));
    EXPECT_EQ(pyWave(wav), "32000 700 " + rampHex(700) + "\n");
    ASSERT_EQ(program.items.size(), 2u);
    EXPECT_EQ(program.items[1].path, wav.string());

    // A sample in a folder below the link's parent is found as well.
    fs::create_directories(dataDir() / "deeper" / "disk");
    fs::rename(dataDir() / "RAMP0001.KSF", dataDir() / "deeper" / "disk" / "RAMP0001.KSF");
    // The first WAV is removed, so the one found afterwards must come from the second conversion.
    fs::remove(wav);
    convert(link, 217);
    EXPECT_TRUE(fs::exists(wav));
}

TEST_F(SampleFileInstrument, KorgLinkNamesOnlyAFile)
{
    // A link is followed for a bare file name. The links lie in korg/sub, and "../ramp.ksf" seen
    // from korg is the good sample in dataDir(), so that name is turned down for its form and not
    // because nothing is there. "missing.ksf" has a proper form but no file.
    const std::vector<std::string> names = { "../ramp.ksf", "..", "/ramp.ksf", "x\\ramp.ksf", "missing.ksf" };
    std::vector<Fixture> files = { { "ksf", dataDir() / "ramp.ksf", "50 32000" } };
    for (std::size_t i = 0; i < names.size(); ++i)
        files.push_back({ "ksflink", dataDir() / "korg" / "sub" / ("Link" + std::to_string(i) + ".ksf"),
                          "'" + names[i] + "'" });
    fixtures(files);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // files[0] is the sample itself, so the link for name i is at i + 1.
        const fs::path link = files[i + 1].file;
        const test::Program program = convert(link, 217);
        // A link that leads nowhere gives the program no record and leaves no WAV; the reason is
        // found in the log.
        EXPECT_TRUE(program.items.empty()) << names[i];
        EXPECT_FALSE(fs::exists(out() / link.filename().replace_extension(".wav"))) << names[i];
        EXPECT_TRUE(logHas("\"" + link.string() +
                           "\" is not referenced properly and does not exist where the control file says it is. "
                           "This object will not be imported."))
            << names[i];
    }
}

TEST_F(SampleFileInstrument, SampleFoundNowhereWritesNothing)
{
    const fs::path missing = dataDir() / "gone" / "Pad.wav";
    SamplerObjectList results;
    // Pad.sfz is not created either; its path just tells which folder to look in.
    EXPECT_EQ(direct(missing, test::u16(dataDir() / "Pad.sfz"), 271, results), 1);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(RecordingWriter::recordings().empty());
    // The folder exists since the constructor ran, so it is checked for being empty.
    EXPECT_TRUE(fs::is_empty(out()));
    EXPECT_TRUE(logHas("\"" + missing.string() +
                       "\" is not referenced properly and does not exist where the control file says it is. This "
                       "object will not be imported."));

    // Beside the control file it is found.
    const fs::path beside = fixture("smpl", dataDir() / "Pad.wav", "100 60");
    // The same missing path now leads to a file: its name, Pad.wav, is found in the folder of the
    // control file.
    EXPECT_EQ(direct(missing, test::u16(dataDir() / "Pad.sfz"), 271, results), 2);
    ASSERT_EQ(written().zones.size(), 1u);
    EXPECT_EQ(written().zones[0].sampleFile, test::u16(beside));
    // The record is the instrument's; the sample found beside the control file is played from
    // there.
    ASSERT_EQ(results.size(), 1u);
}

TEST_F(SampleFileInstrument, FilesWithoutSamplesGiveOne)
{
    zt::writeFile(dataDir() / "Loop.rex", "REX2");
    zt::writeFile(dataDir() / "notes.txt", "text");
    for (const char* file : { "Loop.rex", "notes.txt" }) {
        SamplerObjectList results;
        EXPECT_EQ(direct(dataDir() / file, u"", 271, results), 1) << file;
        EXPECT_TRUE(results.empty());
    }
    EXPECT_TRUE(logHas("\"" + (dataDir() / "Loop.rex").string() +
                       "\" is a ReCycle loop: the ReCycle library is not available on this system."));
    // A writer may have been made before the source was turned down; what counts is that it got no
    // zone.
    for (const WriterRecord& record : RecordingWriter::recordings())
        EXPECT_TRUE(record.zones.empty());
}

// Sampler samples become WAV files that sox and python read with the
// source's rate, frames and samples.
TEST_F(SampleFileInstrument, SamplerSamplesBecomeWavFiles)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    struct Case {
        const char* kind;
        const char* file;
        // 0 marks a row that goes through direct() instead of a session.
        int32_t type;
        int frames;
        int rate;
    };
    // Akai samples reach WAVToEXS through the Akai sample converter; here
    // it is called as that converter calls it.
    const Case cases[] = {
        { "snd", "Kick.snd", 240, 1234, 22050 },
        { "akai", "Snare.s", 0, 777, 32000 },
        { "ksf", "Hat.ksf", 217, 555, 48000 },
    };
    std::vector<Fixture> files;
    for (const Case& c : cases)
        files.push_back({ c.kind, dataDir() / c.file, std::to_string(c.frames) + " " + std::to_string(c.rate) });
    fixtures(files);
    std::vector<fs::path> wavs;
    // Grows in step with wavs, so that a single python run can compare all the files at the end.
    std::string expected;
    for (const Case& c : cases) {
        RecordingWriter::recordings().clear();
        const fs::path source = dataDir() / c.file;
        std::vector<std::string> items;
        if (c.type != 0) {
            for (const test::Item& item : convert(source, c.type).items)
                items.push_back(item.path);
        } else {
            SamplerObjectList results;
            EXPECT_EQ(direct(source, u"", 271, results), 2);
            for (const SamplerObjectPtr& item : results)
                items.push_back(test::utf8(item->path));
        }
        const fs::path wav = out() / (fs::path(c.file).stem().string() + ".wav");
        ASSERT_TRUE(fs::exists(wav)) << c.file;
        // sox gives a second reading of rate and length, independent of python's wave module.
        EXPECT_EQ(zt::runCommand("sox --i -r '" + wav.string() + "'").output, std::to_string(c.rate) + "\n");
        EXPECT_EQ(zt::runCommand("sox --i -s '" + wav.string() + "'").output, std::to_string(c.frames) + "\n");
        wavs.push_back(wav);
        expected += std::to_string(c.rate) + " " + std::to_string(c.frames) + " " + rampHex(c.frames) + "\n";
        // The instrument first, then the converted sample; the zone plays it.
        EXPECT_EQ(items, (std::vector<std::string> { (out() / (fs::path(c.file).stem().string() + ".zqi")).string(),
                                                     wav.string() }))
            << c.file;
        ASSERT_EQ(written().zones.size(), 1u);
        EXPECT_EQ(written().zones[0].sampleFile, test::u16(wav));
        // The zone carries the rate of the source, such as 22050 for Kick.snd, so the sample is
        // not brought to a common rate.
        EXPECT_EQ(written().zones[0].sample.sampleRate, c.rate);
    }
    // The ".ksf" data was big-endian: its WAV holds the same samples.
    EXPECT_EQ(pyWave(wavs), expected);
}

// With the real writer: the instrument is a file the program's own patch
// reader accepts, its payload inflates (python zlib) to a document xmllint
// parses, and it holds one zone per mapped sample.
TEST_F(SampleFileInstrument, TheProgramReadsTheInstrument)
{
    // Null selects the real writer. The destructor still restores the factory that was in force
    // before the test.
    SetWriterFactory(nullptr);
    settings("MapSlices=1\r\nMapSlicesLoKey=36\r\nMapSlicesHiKey=40\r\n");
    const fs::path wav = fixture("acid", dataDir() / "Beat.wav", "88200 120 0,22050,44100,66150");
    const test::Program program = convert(wav, 198);
    const fs::path zqi = out() / "Beat.zqi";
    ASSERT_EQ(program.items.size(), 1u);
    EXPECT_EQ(program.items[0].path, zqi.string());
    EXPECT_EQ(program.items[0].typeCode, 271);

    BPath path;
    path.setText(zqi.string(), BPath::kPosix);
    BFile file;
    ASSERT_EQ(file.open(path, false, false), BFile::kOk);
    const int generation = patchHeaderGeneration(file);
    // The generation found here tells readPatchHeader what to expect, so the test stops if it is
    // below 2.
    ASSERT_GE(generation, 2);
    BPatchHeader header;
    EXPECT_TRUE(readPatchHeader(file, generation, header));
    file.close();

    const fs::path xml = dir_.path() / "Beat.xml";
    // The document comes back as a string and also lands in Beat.xml, where xmllint reads it.
    const std::string document = test::InflatedPatchDocument(zqi, xml);
    ASSERT_FALSE(document.empty());
    // xmllint is optional: without it this one check is left out and the rest still runs.
    if (zt::haveProgram("xmllint")) {
        EXPECT_EQ(zt::runCommand("xmllint --noout '" + xml.string() + "'").exitCode, 0);
    }
    // One zone for the loop and four for the slices. The search text ends in a space, so a longer
    // element name does not match it.
    const std::size_t zones = test::CountElements(document, "<Z2_Zone ");
    EXPECT_EQ(zones, 5u);
    EXPECT_NE(document.find("Beat Slice 4"), std::string::npos);
}

} // namespace
} // namespace morvex

// The Fantom conversion over the sound files make_svd.py builds (samples
// made by sox): a whole file, one patch, one rhythm kit and studio sets
// whose parts become one instrument per channel; each sample written once
// (frames read back with sox), and a file without user patches.

#include "sampleimport/formats/driver/import_modules.h"
#include "sampleimport/formats/fantom/fantom_conversion.h"
#include "sampleimport/formats/roland/fantom_files.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/support/tests/scripted_presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace morvex::test {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;

// Progress sink of the conversion. Its state is static because the callback is a plain function
// that ignores its context pointer, so the fixture has to clear it for each test.
struct FctHost {
    static inline std::vector<std::string> steps;
    static inline std::string cancelAt;
    static int32_t progress(abi::CProgressInfo* slots, int32_t, int32_t, void*)
    {
        steps.push_back(WideToUtf8(slots[0].text));
        // The empty check keeps a progress step without text from matching an unset cancelAt and
        // cancelling the run.
        if (!cancelAt.empty() && steps.back() == cancelAt)
            slots[0].cancel = 1;
        return 0;
    }
};

// Builds the sound files in a temporary folder and swaps in a recording writer, so that tests can
// inspect zones and programs directly. Samples are still written to disk and are checked there.
class FantomConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Done before anything that can fail: googletest runs TearDown even after a fatal failure
        // in SetUp, and TearDown puts back whatever was stored here.
        previousFactory_ = SetWriterFactory(&RecordingWriter::make);
        // The recordings are static and outlive a test, as do the steps below; leftovers would
        // upset record() and stepSeen.
        RecordingWriter::recordings().clear();
        FctHost::steps.clear();
        FctHost::cancelAt.clear();
        // Error output is merged into the captured text, so a failing script shows its message in
        // the assertion.
        const zt::CommandResult made = zt::runCommand(
            "python3 '" + (zt::testDataDir() / "make_svd.py").string() + "' '" + dir_.path().string() + "' 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ASSERT_TRUE(LoadFile(u16(svd()), bytes_));
        fs::create_directories(dir_.path() / "out");
        fs::create_directories(dir_.path() / "samples");
    }
    void TearDown() override { SetWriterFactory(previousFactory_); }

    fs::path svd() const { return dir_.path() / "FANTOM" / "fangsnd.svd"; }

    // Runs one conversion through the module table as a host would, with a single progress slot.
    // The tests expect 2 for a completed run and 1 for one that was cancelled or had no writer.
    // Results are collected in results_, which this method doesn't clear.
    int32_t convert(const fs::path& file, int32_t code, int32_t offset, const std::string& name,
                    int32_t target = 271)
    {
        abi::CProgressInfo slot {};
        // The buffer belongs to this call and its length must match textCapacity below.
        std::vector<char16_t> text(512, 0);
        slot.text = text.data();
        slot.active = 1;
        abi::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        context.textCapacity = 512;
        context.progressCallback = &FctHost::progress;
        CSamplerObject request {};
        InitSamplerObject(request);
        SetItemNameAndPath(request, Utf8ToWide(name), u16(file));
        request.typeCode = code;
        request.offset = offset;
        std::u16string source = u16(file);
        uint8_t session = 1;
        abi::CImportOptions options {};
        CSampler* writer = nullptr;
        const int32_t status = BuiltInImportModules().fantomToEXS(nullptr, source, &request,
            u16(dir_.path() / "out"), u16(dir_.path() / "samples"), target, &writer, nullptr, context, slots,
            &options, results_, session);
        // The conversion hands its writer back through the pointer; it stays null when none was
        // made, and deleting null does nothing.
        delete writer;
        ClearSamplerObject(request);
        return status;
    }
    // Insists on exactly one recording, so a test that converts more than once has to clear the
    // recordings in between.
    static const WriterRecord& record()
    {
        EXPECT_EQ(RecordingWriter::recordings().size(), 1u);
        return RecordingWriter::recordings().back();
    }
    static std::vector<std::string> names(const WriterRecord& r)
    {
        std::vector<std::string> out;
        for (const std::u16string& n : r.programNames)
            out.push_back(utf8(n));
        return out;
    }
    // Every sample file written, relative to the sample folder.
    std::vector<std::string> samplesWritten() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir_.path() / "samples"))
            if (e.is_regular_file())
                out.push_back(fs::relative(e.path(), dir_.path() / "samples").string());
        // Directory iteration has no defined order, so the list is sorted to be comparable.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Looks for the exact text anywhere in the run; it says nothing about the order of steps.
    bool stepSeen(const std::string& text) const
    {
        return std::find(FctHost::steps.begin(), FctHost::steps.end(), text) != FctHost::steps.end();
    }
    using Zone = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, std::string>;
    // Reduces each zone to low key, high key, low velocity, high velocity, root key and file name.
    // The folder is dropped, so where a sample went has to be checked through samplesWritten or
    // sampleFile.
    static std::vector<Zone> zones(const WriterRecord& r)
    {
        std::vector<Zone> out;
        for (const CZantrelStruct& z : r.zones)
            out.emplace_back(z.sample.lowKey, z.sample.highKey, z.sample.lowVelocity, z.sample.highVelocity,
                             z.sample.rootKey, fs::path(utf8(z.sampleFile)).filename().string());
        return out;
    }

    zt::TempDir dir_;
    ByteArray bytes_;
    SamplerObjectList results_;

private:
    WriterFactory previousFactory_ = nullptr;
};

TEST_F(FantomConversion, APatchOfTwoTonesWritesItsSampleOnce)
{
    // Patch locations count from 0, so index 4 is the patch listed as 005; the number prefix is
    // gone from the program name below.
    ASSERT_EQ(convert(svd(), 464, GetFantomPatchLoc(bytes_, 4), "005:Duo"), 2);
    const WriterRecord& r = record();
    EXPECT_EQ(names(r), (std::vector<std::string> { "Duo" }));
    // Joining an empty last part leaves a trailing separator: a single program goes straight into
    // the output folder, not into one named after the bank.
    EXPECT_EQ(utf8(r.programFolders[0]), (dir_.path() / "out" / "").string());
    // The sample set's run 0-126 cut to each tone's keys; velocities from
    // the tones; the root key from the sample's own chunk.
    EXPECT_EQ(zones(r), (std::vector<Zone> { { 0, 59, 1, 100, 60, "Violins.wav" },
                                             { 60, 126, 30, 127, 60, "Violins.wav" } }));
    // Two zones but one file, which shows that the second tone reused the sample written for the
    // first.
    EXPECT_EQ(samplesWritten(), (std::vector<std::string> { "001_Strings 0000/Violins.wav" }));
    const zt::CommandResult frames
        = zt::runCommand("sox --i -s '" + (dir_.path() / "samples" / "001_Strings 0000" / "Violins.wav").string()
                         + "' 2>&1");
    // If sox fails, its message doesn't start with a number, atoi gives 0 and the check fails with
    // that message shown.
    EXPECT_EQ(std::atoi(frames.output.c_str()), 441) << frames.output;
    EXPECT_TRUE(stepSeen("Converting Fantom Patch \"Duo\"..."));
    EXPECT_TRUE(stepSeen("Converting Fantom Patch \"Duo\"; MS \"001:Strings\"; Sample \"Violins\"..."));
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_EQ(utf8(results_[0]->path), (dir_.path() / "out" / "Duo.zqi").string());
}

TEST_F(FantomConversion, ARhythmKitPlacesItsWavesOnTheirKeys)
{
    ASSERT_EQ(convert(svd(), 465, GetFantomRhythmLoc(bytes_, 0), "001:Drums"), 2);
    const WriterRecord& r = record();
    EXPECT_EQ(names(r), (std::vector<std::string> { "Drums" }));
    // Key blocks 0, 1 and 5 are notes 21, 22 and 26; the unreadable sample
    // of key block 4 gives no zone. The sample-set waves take the set's
    // key as root.
    EXPECT_EQ(zones(r), (std::vector<Zone> { { 21, 21, 1, 127, 60, "Violins.wav" },
                                             { 22, 22, 1, 127, 0, "Edge Low.wav" },
                                             { 26, 26, 10, 90, 60, "Violins.wav" } }));
    // Compares the full paths, which zones() cuts off: both keys must share one written file, not
    // two of the same name.
    EXPECT_EQ(r.zones[0].sampleFile, r.zones[2].sampleFile);
    EXPECT_TRUE(stepSeen("Converting Fantom Rhythm Kit \"Drums\"..."));
    EXPECT_TRUE(stepSeen("Converting Fantom Rhythm Kit \"Drums\"; MS \"Edge Low\"; Sample \"Edge Low\"..."));
}

TEST_F(FantomConversion, TheWholeFileConvertsItsPatchesWithUserSamples)
{
    ASSERT_EQ(convert(svd(), 305, 0, "fangsnd"), 2);
    const WriterRecord& r = record();
    // "INIT PATCH 2" plays no sample set; rhythm kits are not converted
    // this way. Two programs: both folders take the bank's name, the
    // sound file's folder.
    EXPECT_EQ(names(r), (std::vector<std::string> { "Piano", "Duo" }));
    EXPECT_EQ(utf8(r.programFolders[0]), (dir_.path() / "out" / "FANTOM").string());
    EXPECT_EQ(samplesWritten(), (std::vector<std::string> { "FANTOM/001_Strings 0000/Violins.wav" }));
    // Duo accounts for two zones, as in its own test, which leaves one for Piano.
    EXPECT_EQ(r.zones.size(), 3u);
    EXPECT_EQ(results_.size(), 2u);
}

TEST_F(FantomConversion, AFileWithoutUserPatchesWritesNothing)
{
    ByteArray plain = bytes_;
    plain.CopyString(48, "XXXX", 4); // the patch table's tag
    const fs::path file = dir_.path() / "FANTOM" / "plain.svd";
    ASSERT_EQ(SaveFileReplace(u16(file), plain), 2);
    // Finding nothing to convert still counts as a completed run: the writer is made, but gets no
    // program.
    EXPECT_EQ(convert(file, 305, 0, "plain"), 2);
    EXPECT_TRUE(record().programNames.empty());
    EXPECT_TRUE(samplesWritten().empty());
    EXPECT_TRUE(results_.empty());
}

TEST_F(FantomConversion, SetPartsBecomeOneInstrumentPerChannel)
{
    struct Case {
        int32_t set;
        std::vector<std::string> instruments;
    };
    // Set 1: only the rhythm kit (channel 3) has zones: the bank's name.
    // Set 2: channels 1 and 3 by their programs. Set 3: two programs on
    // channel 2 leave it without a name.
    for (const Case& c : { Case { 1, { "FANTOM" } }, Case { 2, { "Duo", "Drums" } },
                           Case { 3, { "FANTOM MIDI2", "Piano" } } }) {
        // Each set needs a fresh start within the one test: record() accepts a single recording,
        // results_ keeps growing, and old steps would satisfy stepSeen.
        RecordingWriter::recordings().clear();
        FctHost::steps.clear();
        results_.clear();
        ASSERT_EQ(convert(svd(), 463, GetFantomSetLoc(bytes_, c.set), "set"), 2);
        // The set number is added to the message because the three cases share this line.
        EXPECT_EQ(names(record()), c.instruments) << c.set;
        EXPECT_EQ(results_.size(), c.instruments.size());
        EXPECT_TRUE(stepSeen("Converting Fantom Rhythm Kit \"Drums\"...")) << c.set;
    }
}

TEST_F(FantomConversion, ACancelKeepsWhatWasWritten)
{
    ScriptedPresenter presenter;
    presenter.answers = { MessageAnswer::yes };
    // The whole-file run converts Piano before Duo, so cancelling at Duo's first step leaves
    // exactly one finished program to find.
    FctHost::cancelAt = "Converting Fantom Patch \"Duo\"...";
    EXPECT_EQ(convert(svd(), 305, 0, "fangsnd"), 1);
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_EQ(utf8(results_[0]->path), (dir_.path() / "out" / "FANTOM" / "Piano.zqi").string());

    // A target without a writer converts nothing.
    RecordingWriter::recordings().clear();
    // Piano's result from the cancelled run is still in the list and would fail the last check.
    results_.clear();
    // A cancelled run gives 1 as well, so the recordings are checked next to see that no writer
    // was made for target 272.
    EXPECT_EQ(convert(svd(), 464, GetFantomPatchLoc(bytes_, 4), "005:Duo", 272), 1);
    EXPECT_TRUE(RecordingWriter::recordings().empty());
    EXPECT_TRUE(results_.empty());
}

} // namespace
} // namespace morvex::test

// The Drumagog module over sample sets that make_gog.py builds: the
// listing, the extracted sample files (checked with sox and python3), the
// zones handed to a recording writer, damaged sets, and the module's place
// in the driver table.

#include "sampleimport/formats/driver/import_modules.h"
#include "sampleimport/formats/drumagog/drumagog_import.h"
#include "sampleimport/formats/drumagog/gog_file.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;
namespace abi = super_private_interface_to_sample_import_lib;

// Runs the listing and the conversion over sets generated into a fresh temporary folder for each
// test. Conversions write real sample files there, while the instrument goes to a RecordingWriter
// whose records the tests inspect. The recordings and the static members outlive a test, so SetUp
// empties them.
class DrumagogModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The generator's error output is merged into its normal output, so a failed run shows its
        // cause in the assertion message.
        const zt::CommandResult made = zt::runCommand("python3 '" + (zt::testDataDir() / "make_gog.py").string()
                                                      + "' '" + dir_.path().string() + "' 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        // The factory is shared beyond this fixture; the earlier one is kept so that TearDown can
        // put it back and later tests do not get recording writers.
        previousFactory_ = SetWriterFactory(&RecordingWriter::make);
        RecordingWriter::recordings().clear();
        texts_.clear();
        cancelAt_.clear();
    }
    void TearDown() override { SetWriterFactory(previousFactory_); }

    fs::path set(const char* name) const { return dir_.path() / name; }
    fs::path out() const { return dir_.path() / "out"; }
    fs::path samples() const { return dir_.path() / "samples"; }

    // Calls the listing directly, without a conversion. The request's own name "x" is not expected
    // in any entry, because entries are named after the samples.
    static SamplerObjectList list(const fs::path& path, uint8_t stop = 0)
    {
        CSamplerObject request {};
        InitSamplerObject(request);
        SetItemNameAndPath(request, u"x", u16(path));
        request.typeCode = kDrumagogType;
        SamplerObjectList entries = SubDirs_Drumagog(request, &stop);
        ClearSamplerObject(request);
        return entries;
    }

    // Runs one whole conversion and returns its status. The produced objects end up in results_,
    // the progress texts in texts_ and the zones in the newest recording.
    int32_t convert(const fs::path& path, bool aiff = false)
    {
        abi::CProgressInfo slot {};
        // The slot only points at this buffer, so it has to live until the conversion returns, and
        // its 512 units must match the text capacity given to the context below.
        std::vector<char16_t> text(512, 0);
        slot.text = text.data();
        slot.active = 1;
        abi::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        context.textCapacity = 512;
        // The lambda captures nothing, so it reaches the fixture only through the static members.
        context.progressCallback = [](abi::CProgressInfo* s, int32_t, int32_t, void*) -> int32_t {
            texts_.push_back(utf8(s[0].text));
            // The text is stored before it is compared, so the step at which a cancel is requested
            // still appears in texts_.
            if (!cancelAt_.empty() && texts_.back().find(cancelAt_) != std::string::npos)
                s[0].cancel = 1;
            return 0;
        };
        abi::CImportOptions options {};
        options.writeAiff = aiff ? 1 : 0;
        std::u16string source = u16(path);
        int32_t type = kDrumagogType;
        int32_t location = 0;
        // The conversion takes the target by non-const reference, so it gets a copy and target_
        // stays the same for the next call.
        int32_t target = target_;
        uint8_t session = 1;
        CSampler* writer = nullptr;
        results_.clear();
        const int32_t status = DrumagogToEXS(nullptr, source, type, location, u16(out()), u16(samples()), target,
                                             &writer, nullptr, context, slots, &options, results_, session);
        // The writer handed back through the pointer belongs to this test. Deleting it does not
        // lose what it recorded, since the records are held by RecordingWriter itself.
        delete writer;
        return status;
    }
    // Gives the record of the latest conversion, as each one adds its own at the end. At least one
    // writer must have been made before, because back() needs a non-empty list.
    const WriterRecord& record() const { return RecordingWriter::recordings().back(); }

    // Every zone: sample file, keys, root, velocities; and that it is a
    // one-shot without key tracking.
    std::vector<std::tuple<std::string, int32_t, int32_t, int32_t, int32_t, int32_t>> zones() const
    {
        // Calling this is a check in itself: the expectations run for each zone, and the sample
        // files must still be on disk at that moment.
        std::vector<std::tuple<std::string, int32_t, int32_t, int32_t, int32_t, int32_t>> got;
        for (const CZantrelStruct& z : record().zones) {
            EXPECT_EQ(z.oneShot, 1);
            EXPECT_EQ(z.keyTracking, 0);
            EXPECT_EQ(z.keyTrackingPercent, 0);
            EXPECT_TRUE(fs::exists(utf8(z.sampleFile))) << utf8(z.sampleFile);
            const CWAVFileInfo& s = z.sample;
            got.emplace_back(fs::path(utf8(z.sampleFile)).filename().string(), s.lowKey, s.highKey, s.rootKey,
                             s.lowVelocity, s.highVelocity);
        }
        return got;
    }

    // The velocity range each sample's description carries.
    static std::vector<std::pair<int32_t, int32_t>> descriptions(const fs::path& path)
    {
        // Decodes the header again, apart from any conversion, because the zones do not show these
        // ranges. Loading it once here keeps GetGOGSampleInfo from reading the file for each
        // sample.
        ByteArray bytes;
        std::vector<std::pair<int32_t, int32_t>> ranges;
        LoadFile(u16(path), bytes, 0, kGogHeaderBytes);
        const int32_t n = GetGognumSamples(bytes, GetGogVersion(bytes));
        for (int32_t k = 0; k < n; ++k) {
            // A new object for each sample keeps fields that a description does not set from
            // carrying over.
            CWAVFileInfo info;
            int32_t position = 0;
            int32_t hand = 0;
            GetGOGSampleInfo(u16(path), bytes, k, info, position, hand);
            ranges.emplace_back(info.lowVelocity, info.highVelocity);
        }
        return ranges;
    }

    static inline std::vector<std::string> texts_;
    static inline std::string cancelAt_;
    zt::TempDir dir_;
    SamplerObjectList results_;
    // Conversions with this target are expected to succeed; the progress test changes it to 5 to
    // see one refused.
    int32_t target_ = 271;

private:
    WriterFactory previousFactory_ = nullptr;
};

TEST_F(DrumagogModule, ListsEverySampleWithItsPlaceInTheFile)
{
    // name, part, volume, offset, size
    using Entry = std::tuple<std::string, int32_t, int32_t, int32_t, int32_t>;
    struct Case {
        const char* file;
        uint8_t stop;
        std::vector<Entry> expected;
    };
    // Parts step by the 31-byte name record (367, 398, 429) and data offsets by the previous size
    // (5184 + 80 = 5264). Skipped samples keep their number and their bytes: "Good" is number 3
    // and starts at 36599, 20 bytes into the data, because the layer 7 sample before it still
    // takes up room. "Cut" is listed although its data run past the end of the file, which shows
    // only on extraction.
    const std::vector<Case> cases {
        { "V1.gog", 0, { { "Kick", 367, 5184, 1, 80 }, { "Snare", 398, 5264, 2, 120 }, { "Hat", 429, 5384, 3, 32 } } },
        { "V2.gog", 0,
          { { "Soft", 14306, 36579, 1, 40 }, { "Mid", 14337, 36619, 2, 40 }, { "Loud", 14368, 36659, 3, 64 } } },
        { "V2.gog", 1, { { "Soft", 14306, 36579, 1, 40 } } },
        // The sample without channels and the one of layer 7 are skipped.
        { "Damaged.gog", 0, { { "Good", 14368, 36599, 3, 20 }, { "Cut", 14399, 36619, 4, 20 } } },
        { "Other.gog", 0, {} },
        { "Missing.gog", 0, {} },
    };
    for (const Case& c : cases) {
        std::vector<Entry> got;
        for (const SamplerObjectPtr& e : list(set(c.file), c.stop)) {
            EXPECT_EQ(e->typeCode, 424);
            EXPECT_EQ(utf8(e->path), set(c.file).string());
            EXPECT_EQ(utf8(e->reference), set(c.file).string());
            // Both flags are expected to be 0, so an entry is neither a container nor marked as
            // having content.
            EXPECT_EQ(e->hasContent + e->isContainer, 0);
            got.emplace_back(utf8(e->name), e->part, e->volume, e->offset, e->size);
        }
        EXPECT_EQ(got, c.expected) << c.file;
    }
}

TEST_F(DrumagogModule, VersionOneSetBecomesOneShotsOnKeysFrom36)
{
    ASSERT_EQ(convert(set("V1.gog")), 2);
    EXPECT_EQ(zones(), (std::vector<std::tuple<std::string, int32_t, int32_t, int32_t, int32_t, int32_t>> {
                           { "Kick.wav", 36, 36, 36, 0, 127 },
                           { "Snare.wav", 37, 37, 37, 0, 127 },
                           { "Hat.wav", 38, 38, 38, 0, 127 } }));
    // The levels reach the descriptions only.
    EXPECT_EQ(descriptions(set("V1.gog")),
              (std::vector<std::pair<int32_t, int32_t>> { { 0, 127 }, { 0, 114 }, { 0, 0 } }));
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_EQ(utf8(results_[0]->path), (out() / "V1.zqi").string());

    // The float sample: 24 bits, three quarters of its size, each value
    // scaled, rounded and clamped; python3 reads the file.
    const fs::path hat = samples() / "V1" / "Hat.wav";
    EXPECT_EQ(zt::runCommand("sox --i -b '" + hat.string() + "'").output, "24\n");
    // Snare holds 120 bytes of data, so 30 frames mean 4 bytes a frame.
    EXPECT_EQ(zt::runCommand("sox --i -s '" + (samples() / "V1" / "Snare.wav").string() + "'").output, "30\n");
    // Reads the frames back as 3-byte little-endian signed integers with a reader independent of
    // the code under test. Errors are kept apart from the output, so they can be shown without
    // disturbing the comparison.
    const zt::CommandResult values = zt::runCommandWithErrors(
        "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); d=w.readframes(w.getnframes()); "
        "print(w.getsampwidth(), len(d), [int.from_bytes(d[i:i+3],'little',signed=True) for i in range(0,len(d),3)])\" '"
        + hat.string() + "'");
    // The 32 bytes of float data become 24, eight values of 3 bytes. Full scale is 8388608, so
    // 4194304 is one half and -2097152 minus one quarter, while 8388607 and -8388608 are the
    // limits at which values are clamped.
    EXPECT_EQ(values.output, "3 24 [4194304, -2097152, 8388607, -8388608, 1, -8388608, 8388599, 2516582]\n")
        << values.errors;
}

TEST_F(DrumagogModule, VersionTwoLayersReachOnlyTheDescriptions)
{
    ASSERT_EQ(convert(set("V2.gog"), true), 2);
    EXPECT_EQ(zones(), (std::vector<std::tuple<std::string, int32_t, int32_t, int32_t, int32_t, int32_t>> {
                           { "Soft.aif", 36, 36, 36, 0, 127 },
                           { "Mid.aif", 37, 37, 37, 0, 127 },
                           { "Loud.aif", 38, 38, 38, 0, 127 } }));
    const fs::path loud = samples() / "V2" / "Loud.aif";
    // The 64 data bytes are 8 frames of 2 channels at 4 bytes a value, so the 24 bits show that
    // the float data were converted for AIFF as well.
    EXPECT_EQ(zt::runCommand("sox --i -b '" + loud.string() + "'").output, "24\n");
    EXPECT_EQ(zt::runCommand("sox --i -c '" + loud.string() + "'").output, "2\n");
    EXPECT_EQ(zt::runCommand("sox --i -s '" + loud.string() + "'").output, "8\n");
    // Boundaries 0.285714 and 0.571429: the first lies below the table's
    // second point, 0.4188 (-27.6 dB), and is read between it and (0, -96):
    // 62; the second between 0.571429 (-4.9) and 0.714286 (-2.9): 121.
    EXPECT_EQ(descriptions(set("V2.gog")),
              (std::vector<std::pair<int32_t, int32_t>> { { 0, 62 }, { 63, 121 }, { 122, 127 } }));

    // The next set has its own boundaries: one, so every layer spans all.
    ASSERT_EQ(convert(set("V2One.gog")), 2);
    EXPECT_EQ(descriptions(set("V2One.gog")), (std::vector<std::pair<int32_t, int32_t>> { { 0, 127 }, { 0, 127 } }));
    // Two zones, not five: the second conversion has a recording of its own and adds nothing to
    // the first one's.
    EXPECT_EQ(record().zones.size(), 2u);
}

// The set has 62 samples, one more than there are keys, so the last shows the wrap: sample 60
// plays on 36 + 60 = 96, and sample 61 on 36 + (61 mod 61) = 36 again.
TEST_F(DrumagogModule, SixtyOneKeysThenAroundAgain)
{
    ASSERT_EQ(convert(set("Many.gog")), 2);
    const auto got = zones();
    // Has to stop the test on failure, because the lines below index up to entry 61.
    ASSERT_EQ(got.size(), 62u);
    EXPECT_EQ(std::get<1>(got[0]), 36);
    EXPECT_EQ(std::get<1>(got[60]), 96);
    EXPECT_EQ(std::get<1>(got[61]), 36);
    EXPECT_EQ(std::get<0>(got[61]), "S61.wav");
}

TEST_F(DrumagogModule, DamagedSamplesAreSkippedAndOtherTagsRefused)
{
    // No channels, layer 7 of 3 and data past the end of the file: no file,
    // no zone; the good sample plays on its own key.
    ASSERT_EQ(convert(set("Damaged.gog")), 2);
    // The key follows the sample's index in the set, not the number of zones written: "Good" is
    // sample 2 and plays on 36 + 2 = 38 although nothing precedes it.
    EXPECT_EQ(zones(), (std::vector<std::tuple<std::string, int32_t, int32_t, int32_t, int32_t, int32_t>> {
                           { "Good.wav", 38, 38, 38, 0, 127 } }));
    // The folder is listed as well as the zones, so a file left behind by a skipped sample would
    // be noticed.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(samples() / "Damaged"))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string> { "Good.wav" }));
    // Its layer starts above a negative boundary, read as the table's first
    // point (velocity 0).
    EXPECT_EQ(descriptions(set("Damaged.gog"))[2], std::make_pair(1, 121));

    // The writer is made before the tag is refused, so the failed conversion still adds one
    // recording, but one without zones or results.
    const std::size_t writers = RecordingWriter::recordings().size();
    EXPECT_EQ(convert(set("Other.gog")), 1);
    EXPECT_EQ(RecordingWriter::recordings().size(), writers + 1);
    EXPECT_TRUE(record().zones.empty());
    EXPECT_TRUE(results_.empty());
}

TEST_F(DrumagogModule, ProgressNamesEachStepAndACancelKeepsWhatWasWritten)
{
    ASSERT_EQ(convert(set("V1.gog")), 2);
    const std::string step = "Translating Drumagog SampleSet \"V1\"";
    // All samples are extracted before the first zone is converted, and the instrument is written
    // last. The comparison is exact, so an added, missing or reordered step fails here.
    EXPECT_EQ(texts_, (std::vector<std::string> {
                          "Translating \"V1\"; reading Drumagog file...",
                          step + "; extracting \"Kick\"...",
                          step + "; extracting \"Snare\"...",
                          step + "; extracting \"Hat\"...",
                          step + "; converting sample 1...",
                          step + "; converting sample 2...",
                          step + "; converting sample 3...",
                          step + "; creating Zantrel File; please wait...",
                      }));
    // Without this, Kick.wav from the first conversion would satisfy the check below, and the
    // second run would find the name taken.
    fs::remove_all(samples());
    // The text for "Snare" arrives before its file is written, so the cancel falls between the two
    // samples: Kick.wav stays and Snare.wav never appears.
    cancelAt_ = "extracting \"Snare\"";
    EXPECT_EQ(convert(set("V1.gog")), 1);
    EXPECT_TRUE(fs::exists(samples() / "V1" / "Kick.wav"));
    EXPECT_FALSE(fs::exists(samples() / "V1" / "Snare.wav"));
    // A cancel during extraction comes before the instrument is written, so the recording exists
    // but holds no program name.
    EXPECT_TRUE(record().programNames.empty());
    EXPECT_TRUE(results_.empty());
    // With the cancel text cleared, the next failure can come only from the changed target.
    cancelAt_.clear();
    target_ = 5;
    EXPECT_EQ(convert(set("V1.gog")), 1);
}

// Compares function addresses, so an entry bound to another format's routine fails even if its
// signature is the same.
TEST(DrumagogModules, TheDriverTableHoldsBothEntries)
{
    const ImportModules modules = BuiltInImportModules();
    EXPECT_EQ(modules.subDirsDrumagog, &SubDirs_Drumagog);
    EXPECT_EQ(modules.drumagogToEXS, &DrumagogToEXS);
}

TEST(DrumagogModules, ModulationIsReportedAsNotThere)
{
    struct Sink : AssertSink {
        void report(const char* source, const char* function, int line) noexcept override
        {
            seen.push_back(std::string(source) + " " + function + " " + std::to_string(line));
        }
        std::vector<std::string> seen;
    } sink;
    AssertSink* before = SetAssertSink(&sink);
    EXPECT_EQ(SetDrumagogMods(), 2);
    // The earlier sink returns before the test ends, because this one is a local object and must
    // not stay registered after it is gone.
    SetAssertSink(before);
    EXPECT_EQ(sink.seen, (std::vector<std::string> { "Import_Drumagog SetDrumagogMods 298" }));
}

} // namespace
} // namespace morvex::test

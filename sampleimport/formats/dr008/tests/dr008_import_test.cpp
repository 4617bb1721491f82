// The DR-008 module over kits that make_dr8.py builds: the listing (kinds,
// names, block offsets, the stop byte), the conversion's zones, samples and
// results with a recording writer and locator, damaged kits, and the
// module's place in the driver table.

#include "sampleimport/formats/dr008/dr008_import.h"
#include "sampleimport/formats/driver/import_modules.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;
namespace abi = super_private_interface_to_sample_import_lib;

struct Dr8Locator {
    static inline std::vector<std::u16string> references;
    static inline int32_t answer = 2;

    static int32_t locate(void*, std::u16string& reference, std::u16string& result, const std::u16string&, int32_t,
        const std::u16string&, const std::u16string&, const std::u16string&, int32_t, int32_t,
        const CImportOptions*, StringVector&, int32_t)
    {
        references.push_back(reference);
        result = reference;
        return answer;
    }
};

class Dr008Module : public ::testing::Test {
protected:
    void SetUp() override
    {
        const zt::CommandResult made = zt::runCommand(
            "python3 '" + (zt::testDataDir() / "make_dr8.py").string() + "' '" + dir_.path().string() + "' 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        fs::create_directories(out());
        fs::create_directories(samples());
        Dr8Locator::references.clear();
        Dr8Locator::answer = 2;
        previousLocator_ = SetSampleLocator(&Dr8Locator::locate);
        previousFactory_ = SetWriterFactory(&RecordingWriter::make);
        RecordingWriter::recordings().clear();
        texts_.clear();
        cancelAt_.clear();
    }
    void TearDown() override
    {
        SetSampleLocator(previousLocator_);
        SetWriterFactory(previousFactory_);
    }

    fs::path kit(const char* name = "Kit.dr8") const { return dir_.path() / name; }
    fs::path out() const { return dir_.path() / "out"; }
    fs::path samples() const { return dir_.path() / "samples"; }
    std::string ext(const char* name) const { return (dir_.path() / "ext" / name).string(); }

    SamplerObjectList list(const fs::path& path, uint8_t stop = 0)
    {
        CSamplerObject request {};
        InitSamplerObject(request);
        SetItemNameAndPath(request, u"Kit", u16(path));
        request.typeCode = kDR008Type;
        SamplerObjectList entries = SubDirs_DR008(request, &stop);
        ClearSamplerObject(request);
        return entries;
    }

    int32_t convert(const fs::path& path, const fs::path& folder, int32_t target = 271)
    {
        abi::CProgressInfo slot {};
        std::vector<char16_t> text(512, 0);
        slot.text = text.data();
        slot.active = 1;
        abi::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        context.textCapacity = 512;
        context.progressCallback = [](abi::CProgressInfo* s, int32_t, int32_t, void*) -> int32_t {
            texts_.push_back(utf8(s[0].text));
            if (!cancelAt_.empty() && texts_.back().find(cancelAt_) != std::string::npos)
                s[0].cancel = 1;
            return 0;
        };
        abi::CImportOptions options {};
        std::u16string source = u16(path);
        int32_t type = kDR008Type;
        int32_t location = 0;
        uint8_t session = 1;
        results_.clear();
        return DR008ToEXS(nullptr, source, type, location, u16(folder), u16(samples()), target, nullptr, context,
            slots, &options, results_, session);
    }

    static inline std::vector<std::string> texts_;
    static inline std::string cancelAt_;
    zt::TempDir dir_;
    SamplerObjectList results_;

private:
    SampleLocator previousLocator_ = nullptr;
    WriterFactory previousFactory_ = nullptr;
};

TEST_F(Dr008Module, ListsEachSamplePathOnceInPadOrder)
{
    const SamplerObjectList entries = list(kit());
    using Entry = std::tuple<std::string, std::string>;
    std::vector<Entry> got;
    for (const SamplerObjectPtr& e : entries) {
        got.emplace_back(utf8(e->name), utf8(e->path));
        EXPECT_EQ(e->typeCode, GetFileTypeCode(e->path));
        EXPECT_EQ(utf8(e->reference), kit().string());
        EXPECT_EQ(e->hasContent, 0);
        EXPECT_EQ(e->isContainer, 0);
        EXPECT_GT(e->offset, 17832) << utf8(e->name);
    }
    const std::string emb = utf8(AddPathSeparator(u"emb"));
    // Pad 1's embedded kind 4 record; the layered pad's five records (the
    // second "a.wav" is the same path, listed once; kind 3 under its own
    // texts; index 122 as number 123); pad 6 repeats "b.wav"; pad 96's kind
    // 3 record. The silent pad and the pads without a block give nothing.
    EXPECT_EQ(got,
        (std::vector<Entry> { { "KitSample 001.wav", emb + "KitSample 001.wav" }, { "shared.wav", "embshared.wav" },
            { "a.wav", ext("a.wav") }, { "b.wav", ext("b.wav") }, { "KitSample 123.wav", emb + "KitSample 123.wav" },
            { "stereo", "embstereo" } }));
    // The layered pad's entries carry its block's offset, 536 bytes a record
    // apart in the kit.
    EXPECT_EQ(entries[1]->offset, entries[2]->offset);
    EXPECT_NE(entries[0]->offset, entries[1]->offset);
}

TEST_F(Dr008Module, StopByteEndsTheListingAfterOneEntry)
{
    EXPECT_EQ(list(kit(), 1).size(), 1u);
}

TEST_F(Dr008Module, DamagedOrMissingKitsListOnlyWhatTheirBytesHold)
{
    // The layered pad claims a million records and holds one; the pad whose
    // block lies past the end gives nothing.
    const SamplerObjectList broken = list(kit("Broken.dr8"));
    std::vector<std::string> names;
    for (const SamplerObjectPtr& e : broken)
        names.push_back(utf8(e->name));
    EXPECT_EQ(names, (std::vector<std::string> { "x", "gone" }));
    EXPECT_TRUE(list(dir_.path() / "none.dr8").empty());
}

TEST_F(Dr008Module, ConvertsOneZonePerRecordOnItsPadsNote)
{
    ASSERT_EQ(convert(kit(), out()), 2);
    ASSERT_EQ(RecordingWriter::recordings().size(), 1u);
    const WriterRecord& w = RecordingWriter::recordings().back();
    EXPECT_EQ(w.sourceType, kDR008Type);
    EXPECT_EQ(w.programNames, (std::vector<std::u16string> { u"Kit" }));
    ASSERT_EQ(results_.size(), 1u);

    using Zone = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, std::string>;
    std::vector<Zone> zones;
    for (const CZantrelStruct& z : w.zones) {
        zones.emplace_back(z.sample.lowKey, z.sample.highKey, z.sample.rootKey, z.sample.lowVelocity,
            z.sample.highVelocity, fs::path(utf8(z.sampleFile)).filename().string());
        EXPECT_EQ(z.oneShot, 1);
        EXPECT_EQ(z.keyTracking, 1);
        EXPECT_EQ(z.keyTrackingPercent, 100);
        EXPECT_EQ(z.sample.TuneCents(), 0);
    }
    // Pad 1 is note 24, the layered pad 2 note 25 (its first record's
    // velocity 1 becomes 0), pad 6 note 29, pad 96 note 119.
    EXPECT_EQ(zones,
        (std::vector<Zone> { { 24, 24, 24, 0, 127, "Kit Sample 1.wav" }, { 25, 25, 25, 0, 64, "Kit Sample 1.wav" },
            { 25, 25, 25, 65, 127, "a.wav" }, { 25, 25, 25, 10, 20, "a.wav" }, { 25, 25, 25, 0, 127, "b.wav" },
            { 25, 25, 25, 0, 127, "Kit Sample 123.wav" }, { 29, 29, 29, 0, 127, "b.wav" },
            { 119, 119, 119, 0, 127, "Kit Sample 2.wav" } }));

    // Each embedded sample written once, each external path located once.
    EXPECT_EQ(Dr8Locator::references,
        (std::vector<std::u16string> { u16(fs::path(ext("a.wav"))), u16(fs::path(ext("b.wav"))) }));
    ASSERT_EQ(w.waves.size(), 5u);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(samples()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string> { "Kit Sample 1.wav", "Kit Sample 123.wav", "Kit Sample 2.wav" }));
    EXPECT_TRUE(std::any_of(texts_.begin(), texts_.end(), [](const std::string& t) {
        return t == "Translating DR-008 Program \"Kit\"; Verifying Samples in Pad 96...";
    }));
}

TEST_F(Dr008Module, EmbeddedBlocksBecome24BitFilesSoxReads)
{
    ASSERT_EQ(convert(kit(), out()), 2);
    const auto info = [&](const char* name, const char* what) {
        return zt::runCommand("sox --i " + std::string(what) + " '" + (samples() / name).string() + "' 2>&1").output;
    };
    EXPECT_EQ(info("Kit Sample 1.wav", "-c"), "1\n");
    EXPECT_EQ(info("Kit Sample 1.wav", "-b"), "24\n");
    EXPECT_EQ(info("Kit Sample 1.wav", "-r"), "44100\n");
    EXPECT_EQ(info("Kit Sample 2.wav", "-c"), "2\n");
    EXPECT_EQ(info("Kit Sample 2.wav", "-s"), "100\n");
    // The stereo block's halves interleaved: left 0.25, right -0.5.
    const std::string stats = zt::runCommand("sox '" + (samples() / "Kit Sample 2.wav").string()
        + "' -t f32 - remix 1 trim 0 1s | od -An -tf4").output;
    EXPECT_NE(stats.find("0.25"), std::string::npos) << stats;
}

TEST_F(Dr008Module, UnwritableSamplesMakeNoZonesAndBoundsHold)
{
    // Broken.dr8: its embedded sample 1 lies past the end, and its layered
    // pad holds one record of the million it claims.
    ASSERT_EQ(convert(kit("Broken.dr8"), out()), 2);
    const WriterRecord& w = RecordingWriter::recordings().back();
    ASSERT_EQ(w.zones.size(), 1u);
    EXPECT_EQ(fs::path(utf8(w.zones[0].sampleFile)).filename().string(), "Broken Sample 1.wav");
    EXPECT_TRUE(fs::exists(w.zones[0].sampleFile.empty() ? fs::path() : fs::path(utf8(w.zones[0].sampleFile))));
}

TEST_F(Dr008Module, FailuresAnswerAsTheyShould)
{
    // Another target than the program's instruments.
    EXPECT_EQ(convert(kit(), out(), 5), 1);
    // The locator gives up: its answer, nothing written.
    Dr8Locator::answer = 3;
    EXPECT_EQ(convert(kit(), out()), 3);
    EXPECT_TRUE(results_.empty());
    Dr8Locator::answer = 2;
    // A cancel at the second pass.
    cancelAt_ = "Reading Pad 2";
    EXPECT_EQ(convert(kit(), out()), 1);
    EXPECT_TRUE(results_.empty());
    cancelAt_.clear();
    // An instrument folder that cannot be made: the write fails, answer 1.
    const fs::path blocker = dir_.path() / "file";
    { std::ofstream(blocker) << "x"; }
    EXPECT_EQ(convert(kit(), blocker / "sub"), 1);
}

TEST_F(Dr008Module, SitsInTheDriverTable)
{
    const ImportModules modules = BuiltInImportModules();
    EXPECT_EQ(modules.subDirsDR008, &SubDirs_DR008);
    EXPECT_EQ(modules.dr008ToEXS, &DR008ToEXS);
}

} // namespace
} // namespace morvex::test

// Unity files of sample records built from their byte layout, listed by a
// listing of the test's own (the Unity listing comes with the Unity
// module), their samples written as WAV and AIFF files and read back by
// python3, sox and sndfile-info.

#include "sampleimport/formats/unity/unity_samples.h"
#include "sampleimport/formats/unity/tests/unity_builder.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/tests/sample_file_facts.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;

using USample = UnitySampleSpec;

// The items the test listing gives for any Unity file: one program item,
// then the sample items at these positions.
std::vector<int32_t>& unityListedPositions()
{
    static std::vector<int32_t> positions;
    return positions;
}

SamplerObjectList unityTestListing(const ListingCall& call)
{
    SamplerObjectList list;
    SamplerObjectPtr program = NewListingEntry(u"Program", WCharToStr(call.request.path));
    program->typeCode = 351;
    list.push_back(std::move(program));
    for (int32_t p : unityListedPositions()) {
        SamplerObjectPtr item = NewListingEntry(u"sample", WCharToStr(call.request.path));
        item->typeCode = kUnitySampleItemType;
        item->offset = p;
        list.push_back(std::move(item));
    }
    return list;
}

// The file: a short head, then one record per sample whose bytes are
// (sample index + 1) × 16 + byte index.
struct UFile {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> positions;
    std::vector<std::vector<uint8_t>> data;
};

UFile unityFile(const std::vector<USample>& samples)
{
    UnityBytes out;
    out.tag("bank");
    out.zeros(28);
    UFile file;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const USample& s = samples[i];
        file.positions.push_back(static_cast<int32_t>(out.size()));
        std::vector<uint8_t> data(std::size_t(s.frames) * std::size_t(std::max(s.bits, 0) / 8) *
                                  std::size_t(std::max(s.channels, 0)));
        for (std::size_t k = 0; k < data.size(); ++k)
            data[k] = static_cast<uint8_t>((i + 1) * 16 + k);
        unitySampleRecord(out, s, data);
        file.data.push_back(data);
    }
    file.bytes = out.bytes;
    return file;
}

// Each `width`-byte word reversed.
std::vector<uint8_t> reversedWords(std::vector<uint8_t> bytes, std::size_t width)
{
    for (std::size_t i = 0; i + width <= bytes.size(); i += width)
        std::reverse(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + width));
    return bytes;
}

class UnitySamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveSampleFileTools())
            GTEST_SKIP() << "python3, sox and sndfile-info are installed by tools/install-deps";
        previous_ = SetListing(ListingRoute::unity, unityTestListing);
        fs::create_directories(out_);
    }
    void TearDown() override
    {
        SetListing(ListingRoute::unity, previous_);
        unityListedPositions().clear();
    }
    int32_t extract(const UFile& file, const std::vector<int32_t>& selection, int32_t type = kSampleTypeWav)
    {
        zt::writeFile(source_, std::string(file.bytes.begin(), file.bytes.end()));
        unityListedPositions() = file.positions;
        return UnityToWAV(u16(source_), 2, u16(out_) + u"/", map_, selection, type, baseName_, results_, 3);
    }
    std::string at(const std::string& name) const { return (out_ / name).string(); }
    std::size_t files() const { return std::size_t(std::distance(fs::directory_iterator(out_), {})); }

    zt::TempDir dir_;
    fs::path source_ = dir_ / "Strings Bank.uds";
    fs::path out_ = dir_ / "out";
    ListingFunction previous_ = nullptr;
    CWaveMap map_;
    std::u16string baseName_;
    SamplerObjectList results_;
};

TEST_F(UnitySamples, OnlyTheSelectedSamplesAreWritten)
{
    const UFile file = unityFile({ { "Zero" }, { "One" }, { "Two" }, { "Three" }, { "Four" } });
    map_.Set(0, u"old", u"old", 9, u"old");
    ASSERT_EQ(extract(file, { 1, 0, 1, 0, 1 }), 2);
    EXPECT_EQ(baseName_, u"Strings Bank");
    for (int32_t i : { 0, 2, 4 }) {
        SCOPED_TRACE(i);
        EXPECT_EQ(map_.Get(i, CWaveMap::kName), u"");
        EXPECT_EQ(map_.Get(i, CWaveMap::kPath), u"");
        EXPECT_EQ(map_.GetValue(i), 0);
    }
    EXPECT_EQ(utf8(map_.Get(1, CWaveMap::kName)), at("One.wav"));
    EXPECT_EQ(utf8(map_.Get(3, CWaveMap::kPath)), at("Three.wav"));
    EXPECT_EQ(utf8(map_.Get(3, CWaveMap::kName2)), "Three");
    EXPECT_EQ(map_.GetValue(1), 1);
    EXPECT_EQ(map_.GetValue(3), 3);
    EXPECT_EQ(files(), 2u);
    ASSERT_EQ(results_.size(), 2u);
    EXPECT_EQ(WideToUtf8(WCharToStr(results_[1]->name)), "Three");
    EXPECT_EQ(WideToUtf8(WCharToStr(results_[1]->path)), at("Three.wav"));
    EXPECT_EQ(results_[1]->offset, file.positions[3]);
    EXPECT_EQ(results_[1]->typeCode, kUnitySampleItemType);

    const SampleFileFacts one = sampleFileFacts(out_ / "One.wav");
    EXPECT_TRUE(one.toolsAgree);
    EXPECT_EQ(one.data, reversedWords(file.data[1], 2));
}

TEST_F(UnitySamples, NamesAreNumberedWhenTaken)
{
    zt::writeFile(out_ / "Pad.wav", std::string("not ours"));
    ASSERT_EQ(extract(unityFile({ { "Pad" }, { "Pad" }, { "../Lead" } }), { 0, 0, 0 }), 2);
    EXPECT_EQ(utf8(map_.Get(0, CWaveMap::kName)), at("Pad 1.wav"));
    EXPECT_EQ(utf8(map_.Get(1, CWaveMap::kName)), at("Pad 2.wav"));
    EXPECT_EQ(map_.Get(0, CWaveMap::kName2), u"Pad");
    EXPECT_EQ(map_.Get(1, CWaveMap::kName2), u"Pad");
    // A name from the file never leaves the folder.
    EXPECT_EQ(utf8(map_.Get(2, CWaveMap::kName)), at(".._Lead.wav"));
    EXPECT_EQ(readText(out_ / "Pad.wav"), "not ours");
}

TEST_F(UnitySamples, FormatsLoopsAndRates)
{
    const UFile file = unityFile({
        { "Deep", 44100.0, 48, 2, 24, 30 },             // 24-bit stereo
        { "Looped", 22050.7, 60, 1, 16, 40, 5, 30 },     // rate truncated, a loop
        { "Open", 48000.0, 72, 1, 16, 40, 5, 0 },       // loop end 0: no loop
    });
    ASSERT_EQ(extract(file, { 0, 0, 0 }), 2);
    const auto facts = sampleFileFacts({ out_ / "Deep.wav", out_ / "Looped.wav", out_ / "Open.wav" });
    ASSERT_EQ(facts.size(), 3u);
    const SampleFileFacts& deep = facts.at(at("Deep.wav"));
    EXPECT_TRUE(deep.toolsAgree);
    EXPECT_EQ(deep.channels, 2);
    EXPECT_EQ(deep.width, 3);
    EXPECT_EQ(deep.frames, 30);
    EXPECT_EQ(deep.rate, 44100);
    EXPECT_EQ(deep.rootKey, 48);
    EXPECT_EQ(deep.data, reversedWords(file.data[0], 3));
    const SampleFileFacts& looped = facts.at(at("Looped.wav"));
    EXPECT_EQ(looped.rate, 22050);
    EXPECT_EQ(looped.loops, 1);
    EXPECT_EQ(looped.loopStart, 5);
    EXPECT_EQ(looped.loopEnd, 30);
    EXPECT_EQ(facts.at(at("Open.wav")).loops, 0);

    // AIFF keeps the words as they stand.
    ASSERT_EQ(extract(file, { 0, 1, 1 }, kSampleTypeAiff), 2);
    const SampleFileFacts aiff = sampleFileFacts(out_ / "Deep.aif");
    EXPECT_TRUE(aiff.toolsAgree);
    EXPECT_EQ(aiff.data, file.data[0]);
}

TEST_F(UnitySamples, RecordsThatCannotBeUsed)
{
    std::string longName(600, 'x');
    UFile file = unityFile({ { "Thin", 44100.0, 60, 1, 4 }, { "None", 44100.0, 60, 0, 16 }, { longName },
                             { "Past" }, { "Huge", 44100.0, 60, 0x7FFFFFFF, 0x7FFFFFF8, 0 } });
    // The last record announces more frames than the file holds.
    UnityBytes patch;
    patch.bytes = file.bytes;
    patch.putFour(file.positions[3] + 8 + 4 + 28, 100000);
    // The last one's channels × bytes × frames would overflow any integer.
    patch.putFour(file.positions[4] + 8 + 4 + 28, 0x7FFFFFFF);
    file.bytes = patch.bytes;
    ASSERT_EQ(extract(file, { 0, 0, 0, 0, 0 }), 2);
    EXPECT_FALSE(map_.Active(0));
    EXPECT_FALSE(map_.Active(1));
    EXPECT_FALSE(map_.Active(3));
    EXPECT_FALSE(map_.Active(4));
    // A name longer than the first block: the fields are read behind it
    // (the file itself cannot have so long a name: its write fails quietly
    // and the entry stays, as for any failed write).
    EXPECT_EQ(utf8(map_.Get(2, CWaveMap::kName)), at(longName + ".wav"));
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_EQ(results_[0]->offset, file.positions[2]);

    // A file that cannot be opened: nothing, still 2.
    CWaveMap untouched;
    unityListedPositions() = file.positions;
    EXPECT_EQ(UnityToWAV(u16(dir_ / "missing.uds"), 2, u16(out_) + u"/", untouched, { 0 }, kSampleTypeWav, baseName_,
                         results_, 3),
              2);
    EXPECT_EQ(baseName_, u"missing");
    EXPECT_EQ(untouched.GetLen(), 0);
    EXPECT_EQ(files(), 0u);
}

} // namespace
} // namespace morvex::test

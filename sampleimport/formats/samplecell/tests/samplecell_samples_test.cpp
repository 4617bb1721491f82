// SampleCell objects of "dfID" chunks and AIFF images that sox wrote, their
// samples extracted as AIFF copies and as WAV files, and read back by
// python3, sox and sndfile-info.

#include "sampleimport/formats/samplecell/samplecell_samples.h"
#include "sampleimport/formats/samplecell/tests/samplecell_builder.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/tests/sample_file_facts.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;

// An AIFF image written by sox: `frames` frames of a tone.
std::vector<uint8_t> soxAiff(const fs::path& folder, int frames, int rate, int channels)
{
    // The name leaves out the rate, so two calls with equal frames and channels in one folder
    // write the same file.
    const fs::path file = folder / ("tone" + std::to_string(frames) + "_" + std::to_string(channels) + ".aif");
    const std::string command = "sox -n -r " + std::to_string(rate) + " -b 16 -c " + std::to_string(channels) +
                                " '" + file.string() + "' synth " + std::to_string(frames) + "s sine 440 2>&1";
    const zt::CommandResult result = zt::runCommand(command);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return zt::readFile(file);
}

using ScEntry = SCObjectFile;

// A "FORM" chunk of exactly `content` bytes (no sample file).
std::vector<uint8_t> formOf(uint32_t content)
{
    // `content` includes the four bytes of the form type, so it must be at least 4: 500 gives 496
    // zeros and 508 bytes in all.
    ByteBuilder b;
    b.ascii("FORM");
    b.u32(content);
    b.ascii("AIFF");
    b.zeros(content - 4);
    return b.bytes;
}

// AIFF stores 16-bit samples high byte first and WAV low byte first, so swapping each pair makes
// the two comparable. An odd last byte stays as it is.
std::vector<uint8_t> swapped16(std::vector<uint8_t> bytes)
{
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// Makes one mono and one stereo image per test. Their frame counts differ, so a copy of the wrong
// image shows up.
class SampleCellSamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running.
        if (!haveSampleFileTools())
            GTEST_SKIP() << "python3, sox and sndfile-info are installed by tools/install-deps";
        fs::create_directories(sources_);
        mono_ = soxAiff(sources_, 600, 22050, 1);
        stereo_ = soxAiff(sources_, 400, 32000, 2);
    }
    // Map and object name are members, so a second call in the same test meets what the first one
    // left in them.
    int32_t extract(const ByteArray& object, int32_t type)
    {
        return SampleCellToWAV(object, 2, u16(out_) + u"/", map_, type, objectName_, 0);
    }
    std::string at(const std::string& name) const { return (out_ / name).string(); }
    std::size_t files() const
    {
        // Iterating over a missing folder would throw, and out_ doesn't exist before the first
        // extraction.
        return fs::exists(out_) ? std::size_t(std::distance(fs::directory_iterator(out_), {})) : 0;
    }

    // Must stay ahead of sources_ and out_, whose initializers use it.
    zt::TempDir dir_;
    fs::path sources_ = dir_ / "sources";
    fs::path out_ = dir_ / "out" / "samples"; // created by the extraction
    std::vector<uint8_t> mono_;
    std::vector<uint8_t> stereo_;
    CWaveMap map_;
    std::u16string objectName_;
};

TEST_F(SampleCellSamples, AiffTargetsCopyTheImages)
{
    // The name ends in a control character that the object name must lose, and a "JUNK" chunk
    // stands ahead of the first "dfID".
    const ByteArray object = scSampleObject("Drums\x01", { { "AIFF", 7, "Kick.AIF", mono_ }, { "TEXT", 8, "Notes", mono_ },
                                                   { "Sd2f", 9, "Kick.aiff", stereo_ }, { "AIFF", 10, "Kick.aif", stereo_ } },
                                     true);
    ASSERT_EQ(extract(object, kSampleTypeAiff), 2);
    EXPECT_EQ(objectName_, u"Drums");
    // "TEXT" gives no entry and the index does not advance.
    ASSERT_EQ(map_.GetLen(), 3);
    struct Entry {
        const char* file;
        const char* name;
        int value;
    };
    // ".AIF" is dropped whatever its case, but ".aiff" stays part of the name, giving
    // "Kick.aiff.aif". The values are the "dfID" numbers. Entries 0 and 2 share one path, hence
    // three entries but two files.
    const Entry entries[] = { { "Kick.aif", "Kick", 7 }, { "Kick.aiff.aif", "Kick.aiff", 9 }, { "Kick.aif", "Kick", 10 } };
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(utf8(map_.Get(i, CWaveMap::kName)), at(entries[i].file));
        EXPECT_EQ(utf8(map_.Get(i, CWaveMap::kPath)), at(entries[i].file));
        EXPECT_EQ(utf8(map_.Get(i, CWaveMap::kName2)), entries[i].name);
        EXPECT_EQ(map_.GetValue(i), entries[i].value);
    }
    // The copies are the images; the second "Kick" did not replace the first.
    EXPECT_EQ(zt::readFile(out_ / "Kick.aif"), mono_);
    EXPECT_EQ(zt::readFile(out_ / "Kick.aiff.aif"), stereo_);
    EXPECT_EQ(files(), 2u);
    EXPECT_TRUE(sampleFileFacts(out_ / "Kick.aiff.aif").toolsAgree);

    // An AIFF already at the target is never replaced.
    zt::writeFile(out_ / "Snare.aif", std::string("kept"));
    // The existing file isn't even an AIFF image, yet it stays and the map still points to it. Row
    // 0 is "Snare", so the earlier rows are gone.
    ASSERT_EQ(extract(scSampleObject("Kit", { { "AIFF", 1, "Snare", mono_ } }), kSampleTypeAiff), 2);
    EXPECT_EQ(readText(out_ / "Snare.aif"), "kept");
    EXPECT_EQ(utf8(map_.Get(0, CWaveMap::kName)), at("Snare.aif"));
}

TEST_F(SampleCellSamples, WavTargetsAreNewFilesAtFreeNames)
{
    // "Kick.AIF" and "Kick" both reduce to "Kick" and so compete for one target. The "WAVE" entry
    // holds an AIFF image and is converted like the others.
    const ByteArray object = scSampleObject("Drums", { { "AIFF", 7, "Kick.AIF", mono_ }, { "AIFF", 8, "Kick", stereo_ },
                                                { "WAVE", 9, "Kick.aiff", mono_ } });
    ASSERT_EQ(extract(object, kSampleTypeWav), 2);
    ASSERT_EQ(map_.GetLen(), 3);
    EXPECT_EQ(utf8(map_.Get(0, CWaveMap::kName)), at("Kick.wav"));
    EXPECT_EQ(utf8(map_.Get(1, CWaveMap::kName)), at("Kick 1.wav"));
    // The number added for a free file name doesn't reach the sample's own name.
    EXPECT_EQ(utf8(map_.Get(1, CWaveMap::kName2)), "Kick");
    EXPECT_EQ(utf8(map_.Get(0, CWaveMap::kName2)), "Kick");
    EXPECT_EQ(utf8(map_.Get(2, CWaveMap::kName)), at("Kick.aiff.wav"));
    EXPECT_EQ(map_.GetValue(1), 8);

    // The sources are measured along with the results, so the expected rate, channels and frames
    // come from the tools and not from constants.
    const auto facts = sampleFileFacts({ sources_ / "tone600_1.aif", sources_ / "tone400_2.aif", out_ / "Kick.wav",
                                         out_ / "Kick 1.wav" });
    ASSERT_EQ(facts.size(), 4u);
    for (const auto& [source, written] : { std::pair { "tone600_1.aif", "Kick.wav" },
                                           std::pair { "tone400_2.aif", "Kick 1.wav" } }) {
        SCOPED_TRACE(written);
        const SampleFileFacts& a = facts.at((sources_ / source).string());
        const SampleFileFacts& w = facts.at(at(written));
        EXPECT_TRUE(w.toolsAgree);
        EXPECT_EQ(w.rate, a.rate);
        EXPECT_EQ(w.channels, a.channels);
        EXPECT_EQ(w.frames, a.frames);
        EXPECT_EQ(w.width, 2);
        // Equal bytes after the swap show that no sample value changed on the way.
        EXPECT_EQ(w.data, swapped16(a.data));
    }
}

TEST_F(SampleCellSamples, ChunksThatAreNotSampleFiles)
{
    // No "dfID" after byte 512.
    ByteBuilder plain;
    plain.zeros(600);
    // A row put in beforehand shows that an extraction that finds nothing still empties the map.
    map_.InsertOne(2, CWaveMap::kName, u"old");
    EXPECT_EQ(extract(plain.array(), kSampleTypeWav), 1);
    EXPECT_EQ(map_.GetLen(), 0);

    // 500 bytes of content: skipped; a RIFF image: skipped; a file chunk
    // whose content runs past the object: skipped, and the walk ends.
    std::vector<uint8_t> riff = mono_;
    // Only the tag changes: with 600 frames of 2 bytes the image is well over 500 bytes, so its
    // size can't be why it is skipped.
    std::copy_n("RIFF", 4, riff.begin());
    std::vector<uint8_t> cut = stereo_;
    // Half of 400 stereo frames still leaves over 800 bytes, while the size field keeps promising
    // the whole. It goes last in the object because the walk ends there.
    cut.resize(cut.size() / 2);
    const ByteArray object = scSampleObject("Odd", { { "AIFF", 1, "Small", formOf(500) }, { "AIFF", 2, "Riff", riff },
                                              { "AIFF", 3, "Fine", mono_ }, { "AIFF", 4, "Cut", cut } });
    ASSERT_EQ(extract(object, kSampleTypeWav), 2);
    EXPECT_EQ(map_.GetLen(), 1);
    // Number 3 is "Fine", so the walk went on past the two skipped chunks before it.
    EXPECT_EQ(map_.GetValue(0), 3);
    EXPECT_EQ(files(), 1u);
    // With every chunk skipped the answer is 1, as for an object without any "dfID".
    EXPECT_EQ(extract(scSampleObject("Odd", { { "AIFF", 1, "Small", formOf(500) } }), kSampleTypeAiff), 1);
}

} // namespace
} // namespace morvex::test

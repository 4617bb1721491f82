// Samples extracted from an Akai volume image, a Roland object, a Unity
// file, a SampleCell object and a Kurzweil object file, each made an
// instrument of its own by the import library's sample-file path
// (one zone over the whole keyboard), written by the instrument writer,
// loaded as the program loads it and played: the note at the sample's root
// key sounds at the pitch its recording, rate and tune give.

#include "extracted_sample_playback.h"

#include "engine/instrument/instrument.h"
#include "engine/model/program.h"
#include "sampleimport/formats/akai/akai_samples.h"
#include "sampleimport/formats/kurzweil/kurzweil_samples.h"
#include "sampleimport/formats/roland/roland_samples.h"
#include "sampleimport/formats/samplecell/samplecell_samples.h"
#include "sampleimport/formats/samplecell/tests/samplecell_builder.h"
#include "sampleimport/formats/unity/unity_samples.h"
#include "sampleimport/formats/unity/tests/unity_builder.h"
#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvex::ByteArray;

using e2e::kToneFrames;

class ExtractedSamplesTest : public e2e::ExtractedSamplePlayback {};

TEST_F(ExtractedSamplesTest, AnAkaiSampleTunedDownPlaysAtItsPitch)
{
    // An S3000 volume image: one directory entry, the sample at block 2
    // with unity key 60, tune -64/256 semitone (-25 cents), 44.1 kHz.
    const std::vector<uint8_t> words = toneWords();
    ByteArray image;
    image.Allocate(16384 + 192 + words.size());
    morvex::SetAkaiName(image, 0, u"TONE");
    image[16] = 0xF3;
    const int32_t size = 192 + int32_t(words.size());
    image[17] = uint8_t(size), image[18] = uint8_t(size >> 8), image[19] = uint8_t(size >> 16);
    morvex::SetTwoIntel(image, 20, 2);
    const int64_t h = 16384;
    image[uint64_t(h)] = 3, image[uint64_t(h + 1)] = 1, image[uint64_t(h + 2)] = 60, image[uint64_t(h + 19)] = 2;
    morvex::SetTwoIntel(image, h + 20, -64);
    morvex::SetFourIntel(image, h + 26, kToneFrames);
    morvex::SetFourIntel(image, h + 34, kToneFrames);
    morvex::SetTwoIntel(image, h + 138, 44100);
    std::memcpy(image.data() + h + 192, words.data(), words.size());
    fs::create_directories(dir / "akai");
    morvex::CWaveMap map;
    ASSERT_EQ(morvex::AkaiToWAV(image, 2, morvex::Utf8ToWide((dir / "akai").string() + "/"), map,
                                morvex::kSampleTypeWav, 3),
              2);
    const double hz = playedHz(dir / "akai" / "TONE.wav", "Akai Tone", 60);
    EXPECT_NEAR(centsBetween(hz, 440.0 * std::exp2(-25.0 / 1200.0)), 0.0, 1.0) << hz;
}

TEST_F(ExtractedSamplesTest, ARolandSamplePlaysAtItsPitch)
{
    // An object of one tone: list at sector 1, tone table at sector 2, the
    // data in segment 1; rate code 1 (44.1 kHz), root key 60, no loop.
    const std::vector<uint8_t> words = toneWords();
    ByteArray object;
    object.Allocate(9216 + words.size());
    morvex::SetFourIntel(object, 48, 1);
    morvex::SetFourIntel(object, 68, 2);
    morvex::SetFourIntel(object, 72, 4);
    morvex::SetTwoIntel(object, 84, 1);
    morvex::SetTwoIntel(object, 512 + 28, 1);
    std::memcpy(object.data() + 1024, "TONE            ", 16);
    const int32_t end = kToneFrames - 1;
    for (int b = 0; b < 3; ++b) {
        object[uint64_t(1024 + 25 + b)] = uint8_t(end >> (8 * b));
        object[uint64_t(1024 + 33 + b)] = uint8_t(end >> (8 * b));
    }
    object[1024 + 36] = 2;
    object[1024 + 44] = 1;
    object[1024 + 45] = 60;
    std::memcpy(object.data() + 9216, words.data(), words.size());
    fs::create_directories(dir / "roland");
    morvex::CWaveMap map;
    morvex::StringVector written;
    ASSERT_EQ(morvex::RolandToWAV(object, 2, morvex::Utf8ToWide((dir / "roland").string() + "/"), map,
                                  morvex::kSampleTypeWav, written),
              2);
    const double hz = playedHz(dir / "roland" / "TONE.wav", "Roland Tone", 60);
    EXPECT_NEAR(centsBetween(hz, 440.0), 0.0, 1.0) << hz;
}

// The Unity file's listing comes with the Unity module: this one lists the
// one sample record the test writes, at byte 32.
morvex::SamplerObjectList unityToneListing(const morvex::ListingCall& call)
{
    morvex::SamplerObjectList list;
    morvex::SamplerObjectPtr item = morvex::NewListingEntry(u"tone", morvex::WCharToStr(call.request.path));
    item->typeCode = morvex::kUnitySampleItemType;
    item->offset = 32;
    list.push_back(std::move(item));
    return list;
}

std::vector<uint8_t> bigEndianWords(std::vector<uint8_t> words)
{
    for (std::size_t i = 0; i + 1 < words.size(); i += 2)
        std::swap(words[i], words[i + 1]);
    return words;
}

TEST_F(ExtractedSamplesTest, AUnitySamplePlaysAtItsPitch)
{
    // One record: the tone at 44.1 kHz with root key 67, no loop.
    morvex::test::UnityBytes out;
    out.tag("bank");
    out.zeros(28);
    morvex::test::UnitySampleSpec tone { "Tone" };
    tone.rootKey = 67;
    tone.frames = kToneFrames;
    morvex::test::unitySampleRecord(out, tone, bigEndianWords(toneWords()));
    const fs::path file = dir / "Tones.uds";
    zt::writeFile(file, std::string(out.bytes.begin(), out.bytes.end()));
    fs::create_directories(dir / "unity");
    const morvex::ListingFunction previous = morvex::SetListing(morvex::ListingRoute::unity, unityToneListing);
    morvex::CWaveMap map;
    std::u16string base;
    morvex::SamplerObjectList results;
    EXPECT_EQ(morvex::UnityToWAV(morvex::Utf8ToWide(file.string()), 2, morvex::Utf8ToWide((dir / "unity").string() + "/"),
                                 map, { 0 }, morvex::kSampleTypeWav, base, results, 3),
              2);
    morvex::SetListing(morvex::ListingRoute::unity, previous);
    ASSERT_EQ(results.size(), 1u);
    const double hz = playedHz(dir / "unity" / "Tone.wav", "Unity Tone", 67);
    EXPECT_NEAR(centsBetween(hz, 440.0), 0.0, 1.0) << hz;
}

TEST_F(ExtractedSamplesTest, ASampleCellSamplePlaysAtItsPitch)
{
    // sox's AIFF of the tone with an "INST" chunk of base note 62 added,
    // behind a "dfID" chunk of the object.
    const fs::path aiff = dir / "tone.aif";
    toneWords(); // writes tone.wav
    const zt::CommandResult made = zt::runCommand("sox '" + (dir / "tone.wav").string() + "' '" + aiff.string() + "'");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::vector<uint8_t> image = zt::readFile(aiff);
    const uint8_t inst[] = { 'I', 'N', 'S', 'T', 0, 0, 0, 20, 62, 0, 0, 127, 1, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    image.insert(image.end(), std::begin(inst), std::end(inst));
    const uint32_t form = uint32_t(image.size() - 8);
    for (int b = 0; b < 4; ++b)
        image[std::size_t(4 + b)] = uint8_t(form >> (24 - 8 * b));
    const ByteArray object = morvex::test::scSampleObject("Tones", { { "AIFF", 1, "Tone.aif", image } });
    fs::create_directories(dir / "samplecell");
    morvex::CWaveMap map;
    std::u16string name;
    ASSERT_EQ(morvex::SampleCellToWAV(object, 2, morvex::Utf8ToWide((dir / "samplecell").string() + "/"), map,
                                      morvex::kSampleTypeWav, name, 0),
              2);
    const double hz = playedHz(dir / "samplecell" / "Tone.wav", "SampleCell Tone", 62);
    EXPECT_NEAR(centsBetween(hz, 440.0), 0.0, 1.0) << hz;
}

TEST_F(ExtractedSamplesTest, AKurzweilSampleTunedUpPlaysAtItsPitch)
{
    // One sample object: the tone's words from address 0, period 22,675 ns
    // (44.1 kHz), root key byte 60 and pitch 5,970 cents: root 60, tune +30.
    const std::vector<uint8_t> words = toneWords();
    std::vector<uint16_t> big;
    for (std::size_t i = 0; i + 1 < words.size(); i += 2)
        big.push_back(uint16_t(words[i] | words[i + 1] << 8));
    morvex::test::KurzweilFileBuilder builder;
    morvex::test::KurzweilSampleHeaderSpec header;
    header.rootKey = 60;
    header.pitchAdjust = 5970;
    header.period = 22675;
    header.flags = 0x80;
    header.secondAddress = kToneFrames;
    builder.sample(200, { header }, "Tone");
    builder.setWords(big);
    const morvex::test::KurzweilBytes bytes = builder.build();
    ByteArray image;
    image.Allocate(bytes.size());
    std::memcpy(image.data(), bytes.data(), bytes.size());
    fs::create_directories(dir / "kurzweil");
    morvex::CWaveMap map;
    ASSERT_EQ(morvex::KurzweilToWAV(image, 2, morvex::Utf8ToWide((dir / "kurzweil").string() + "/"), map,
                                    morvex::kSampleTypeWav, 0),
              2);
    const double hz = playedHz(dir / "kurzweil" / "Tone.wav", "Kurzweil Tone", 60);
    EXPECT_NEAR(centsBetween(hz, 440.0 * std::exp2(30.0 / 1200.0)), 0.0, 1.0) << hz;
}

} // namespace

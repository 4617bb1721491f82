// Samples extracted from an Akai volume image and from a Roland object, each
// made an instrument of its own by the import library's sample-file path
// (one zone over the whole keyboard), written by the instrument writer,
// loaded as the program loads it and played: the note at the sample's root
// key sounds at the pitch its recording, rate and tune give.

#include "extracted_sample_playback.h"

#include "engine/instrument/instrument.h"
#include "engine/model/program.h"
#include "sampleimport/formats/akai/akai_samples.h"
#include "sampleimport/formats/roland/roland_samples.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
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

} // namespace

/*
 * Instrument images built in memory are exported to a temporary folder as WAV or AIFF files, and
 * the files are read back to check the result. Two helpers prepare the input: one fills a
 * wave-sample header and its data, the other puts the waves into one layer and builds the image.
 * The export writes the files and records their names in a wave map under the number of the wave
 * sample, so the tests compare map, folder and file contents. It answers 2 when files were written
 * and 1 when there was nothing to write.
 */
#include "sampleimport/formats/ensoniq/ensoniq_samples.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/writer/wave_map.h"
#include "ensoniq_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvex {
namespace {

using test::u16;
using test::utf8;

// A wave of `frames` 16-bit big-endian words k × 100, named by the 12
// header bytes at 10, with root key, loop mode and rate code.
test::EnsoniqWaveSpec ensoniqWave(int number, const std::string& name, int frames, int loopMode = 0,
                                  int32_t loopStart = 0, int32_t loopEnd = 0)
{
    test::EnsoniqWaveSpec wave;
    wave.number = number;
    // The name field has a fixed width, so shorter names are padded with spaces and longer ones
    // are cut after 12 characters.
    for (int i = 0; i < 12; ++i)
        wave.header[10 + i] = static_cast<uint8_t>(i < static_cast<int>(name.size()) ? name[static_cast<size_t>(i)] : ' ');
    wave.header[170] = 64;
    wave.header[238] = static_cast<uint8_t>(loopMode);
    wave.header[272] = 1; // 44.1 kHz
    // Packed word addresses: bits 15..22 at +0, 7..14 at +2, 0..6 << 1 at +4.
    auto address = [&](int at, int32_t v) {
        for (int i = 0; i < 8; ++i)
            wave.header[at + i] = 0;
        wave.header[at] = static_cast<uint8_t>(v >> 15);
        wave.header[at + 2] = static_cast<uint8_t>(v >> 7);
        wave.header[at + 4] = static_cast<uint8_t>((v & 0x7F) << 1);
    };
    address(240, 0);
    address(256, loopStart);
    address(264, loopEnd);
    for (int k = 0; k < frames; ++k)
        wave.data.push_back(static_cast<uint8_t>((k * 100) >> 8)), wave.data.push_back(static_cast<uint8_t>(k * 100));
    return wave;
}

ByteArray ensoniqBank(const std::vector<test::EnsoniqWaveSpec>& waves)
{
    test::EnsoniqInstrumentBuilder builder;
    test::EnsoniqLayerSpec layer;
    // Each wave from number 1 up gets a single key, its number modulo 88 to stay on the keyboard,
    // so wave 127 lands on key 39. Two numbers that differ by 88 would compete for the same key.
    // Wave 0 gets none.
    for (const test::EnsoniqWaveSpec& wave : waves)
        if (wave.number >= 1)
            layer.play(wave.number, wave.number % 88, wave.number % 88);
    builder.layer(layer);
    for (const test::EnsoniqWaveSpec& wave : waves)
        builder.wave(wave);
    return test::make(builder.image());
}

TEST(EnsoniqSamples, NamesFilesAndEntries)
{
    zt::TempDir dir;
    const std::u16string folder = u16(dir.path()) + u"/";
    // Wave 3 has its own header but takes its data from wave 1, so it must produce neither a file
    // nor a map entry.
    test::EnsoniqWaveSpec copy = ensoniqWave(3, "COPY", 40);
    copy.source = 1;
    const ByteArray bank = ensoniqBank({
        ensoniqWave(1, "STRINGS", 40),
        ensoniqWave(2, "STRINGS", 50, 2, 4, 30),
        copy,
        ensoniqWave(7, "UNNAMED", 40),
        ensoniqWave(12, "UNNAMED", 40),
        ensoniqWave(20, "SHORT", 16), // 32 bytes of data: not written
        ensoniqWave(127, "LAST", 40, 3, 10, 20),
    });
    CWaveMap map;
    ASSERT_EQ(EnsoniqToWAV(bank, folder, map, kSampleTypeWav, u"Piano"), 2);
    struct Entry {
        int32_t slot;
        std::u16string name;
        int32_t value;
    };
    // A repeated name gets a number after a space. UNNAMED is replaced by the given name plus the
    // wave number, shortened to six characters in total, hence Piano7 but Pian12. The last column
    // counts written files in order, so the skipped waves 3 and 20 leave no gap.
    const Entry entries[] = { { 1, u"STRINGS", 1 }, { 2, u"STRINGS 1", 2 }, { 7, u"Piano7", 3 },
                              { 12, u"Pian12", 4 }, { 127, u"LAST", 5 } };
    for (const Entry& e : entries) {
        EXPECT_EQ(map.Get(e.slot, CWaveMap::kName2), e.name) << e.slot;
        EXPECT_EQ(map.Get(e.slot, CWaveMap::kName), folder + e.name + u".wav") << e.slot;
        EXPECT_EQ(map.GetValue(e.slot), e.value) << e.slot;
        EXPECT_TRUE(std::filesystem::exists(utf8(map.Get(e.slot, CWaveMap::kName)))) << e.slot;
    }
    EXPECT_TRUE(map.Get(3, CWaveMap::kName).empty()) << "a wave playing another's data";
    EXPECT_TRUE(map.Get(20, CWaveMap::kName).empty());
    // The folder is counted as well, because a skipped wave could leave a file behind without a
    // map entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5);

    // The data are little-endian in the WAV, the loop kept, the rate read.
    CWAVFileInfo info;
    int32_t type = -1;
    ReadWAVFileInfo(folder + u"STRINGS 1.wav", info, type);
    EXPECT_EQ(info.dataBytes, 100);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.rootKey, 64);
    EXPECT_EQ(info.loopCount, 1);
    EXPECT_EQ(info.loopStart, 4);
    EXPECT_EQ(info.loopEnd, 30);
    const std::vector<uint8_t> file = zt::readFile(dir / "STRINGS 1.wav");
    // The sample words start after the 44-byte WAV header. Word 3 is 3 x 100 = 300, which reads
    // correctly only if the bytes were swapped from the image's big-endian order.
    EXPECT_EQ(zt::le16(file, 44 + 2 * 3), 300);
    // The alternating loop of slot 127 is baked in: 10..20 then 19 down to 11.
    ReadWAVFileInfo(folder + u"LAST.wav", info, type);
    // Frames 0 to 20 make 21, and the way back leaves out both turning points, which adds 9. The
    // frames behind the loop end are dropped.
    EXPECT_EQ(info.dataBytes, 2 * (21 + 9));
}

TEST(EnsoniqSamples, NothingUsable)
{
    zt::TempDir dir;
    test::EnsoniqWaveSpec copy = ensoniqWave(2, "COPY", 40);
    copy.source = 2;
    CWaveMap map;
    // A bank with nothing but wave 0 yields no file and no map entry, and the answer is 1.
    EXPECT_EQ(EnsoniqToWAV(ensoniqBank({ ensoniqWave(0, "ZERO", 40) }), u16(dir.path()) + u"/", map,
                           kSampleTypeAiff, u"Bank"),
              1);
    EXPECT_EQ(map.GetLen(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // A data block that runs past the image is written with zeros there.
    ByteArray bank = ensoniqBank({ ensoniqWave(5, "CUT", 400) });
    // The data size comes from the wave record and not from the bytes left, so 400 frames still
    // give 2 x 400 = 800 bytes after the image has lost its last 600.
    bank.ResizePreserve(bank.size() - 600);
    ASSERT_EQ(EnsoniqToWAV(bank, u16(dir.path()) + u"/", map, kSampleTypeAiff, u"Bank"), 2);
    CWAVFileInfo info;
    int32_t type = -1;
    ReadWAVFileInfo(u16(dir / "CUT.aif"), info, type);
    EXPECT_EQ(info.dataBytes, 800);
}

} // namespace
} // namespace morvex

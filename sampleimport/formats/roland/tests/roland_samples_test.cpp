// Roland objects built from their byte layout, their samples written as WAV
// and AIFF files and read back.

#include "sampleimport/formats/roland/roland_samples.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/writer/wave_map.h"
#include "platform/registry/registry_store.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

// The defaults make a name enough for a tone. `end` is inclusive: 400 gives 401 sample words.
struct RolandTone {
    std::string name;
    int32_t loopStart = 100;
    int32_t end = 400;
    uint8_t mode = 0;
    uint8_t fineStart = 0;
    uint8_t fineEnd = 0;
    uint8_t rateCode = 1;
    uint8_t rootKey = 60;
};

// The object: header, sample list at sector 1, tone table at sector 2, a
// parameter area of 8 sectors, and one data segment per sample from segment
// 1 holding words seed × 4096 + k.
ByteArray rolandObject(const std::vector<RolandTone>& tones)
{
    // The first 9216 bytes hold header, list and tone table, so segment i + 1 starts at 9216 × (i
    // + 1).
    std::vector<uint8_t> out(9216 * (tones.size() + 1), 0);
    // Stores the low `n` bytes of `v`, lowest first: 400 in three bytes becomes 0x90, 0x01, 0x00.
    auto put = [&](std::size_t at, uint32_t v, int n) {
        for (int b = 0; b < n; ++b)
            out[at + std::size_t(b)] = uint8_t(v >> (8 * b));
    };
    put(48, 1, 4);
    put(68, 2, 4);
    put(72, 8, 4);
    put(84, uint32_t(tones.size()), 2);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const RolandTone& t = tones[i];
        // The list has one sector, room for 16 entries of 32 bytes. A 17th tone would write into
        // the tone table at 1024.
        put(512 + 32 * i + 28, uint32_t(i + 1), 2);
        const std::size_t r = 1024 + 48 * i;
        // Names are padded with spaces to 16 bytes, and longer ones are cut there.
        for (std::size_t c = 0; c < 16; ++c)
            out[r + c] = c < t.name.size() ? uint8_t(t.name[c]) : ' ';
        put(r + 17, 0, 3);
        out[r + 20] = t.fineStart;
        put(r + 21, uint32_t(t.loopStart), 3);
        out[r + 24] = t.fineEnd;
        put(r + 25, uint32_t(t.end), 3);
        put(r + 33, uint32_t(t.end), 3);
        out[r + 36] = t.mode;
        out[r + 44] = t.rateCode;
        out[r + 45] = t.rootKey;
        // 4600 words take 9200 of the segment's 9216 bytes. A word tells its sample only while k
        // is below 4096, since word 4096 of sample 1 equals word 0 of sample 2.
        for (std::size_t k = 0; k < 4600; ++k)
            put(9216 * (i + 1) + 2 * k, uint32_t((i + 1) * 4096 + k), 2);
    }
    return make(out);
}

// Holds one registry value for the length of a scope: the constructor writes it, the destructor
// deletes it. The extraction it should affect must run inside that scope. Only the name's pointer
// is kept, so pass a literal.
class RolandSetting {
public:
    RolandSetting(const char* name, const char* value) : name_(name)
    {
        namespace reg = platform::registry;
        reg::Key key;
        EXPECT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, kPath, key), reg::Status::ok);
        EXPECT_EQ(key.setValue(name_, reg::ValueType::sz, reg::valueDataFromText(reg::utf16FromUtf8(value))),
                  reg::Status::ok);
    }
    ~RolandSetting()
    {
        namespace reg = platform::registry;
        reg::Key key;
        if (reg::Key::open(reg::Hive::currentUser, reg::View::bits64, kPath, true, key) == reg::Status::ok)
            key.deleteValue(name_);
    }

private:
    static constexpr const char* kPath = "SOFTWARE\\Varnell Systems, Inc.\\Halvenor\\Setup";
    const char* name_;
};

// Each test gets its own folder, map and list. Within one test the folder keeps the files of
// earlier extractions, so after a second `extract` the map tells what was made, not the file
// count.
class RolandSamples : public ::testing::Test {
protected:
    int32_t extract(const std::vector<RolandTone>& tones, int32_t type = kSampleTypeWav)
    {
        ByteArray object = rolandObject(tones);
        return RolandToWAV(object, 2, u16(dir_.path()) + u"/", map_, type, written_);
    }
    CWAVFileInfo info(const std::string& name)
    {
        CWAVFileInfo read;
        int32_t type = -1;
        ReadWAVFileInfo(u16(dir_ / name), read, type);
        return read;
    }
    // `k` counts words across channels, so frame f of channel c in a stereo file is word 2f + c.
    // The result is unsigned, 0 to 65,535, in the byte order that the file header reports.
    int32_t word(const std::string& name, int64_t k)
    {
        const CWAVFileInfo read = info(name);
        const std::vector<uint8_t> bytes = zt::readFile(dir_ / name);
        const std::size_t at = std::size_t(read.dataOffset + 2 * k);
        return read.spare2 == 2 ? bytes[at] << 8 | bytes[at + 1] : bytes[at] | bytes[at + 1] << 8;
    }
    std::size_t files() const { return std::size_t(std::distance(std::filesystem::directory_iterator(dir_.path()), {})); }

    zt::TempDir dir_;
    CWaveMap map_;
    StringVector written_;
};

TEST_F(RolandSamples, NoSamples)
{
    // A leftover entry shows that the map is emptied even when there is nothing to convert and the
    // result is 1.
    map_.InsertOne(3, CWaveMap::kName, u"old");
    EXPECT_EQ(extract({}), 1);
    EXPECT_EQ(map_.GetLen(), 0);
}

TEST_F(RolandSamples, PairsJoinIntoStereoFiles)
{
    ASSERT_EQ(extract({ { "PIANO-R" }, { "PIANO-L" }, { "FLUTE" } }), 2);
    ASSERT_EQ(map_.GetLen(), 2);
    EXPECT_EQ(map_.Get(0, CWaveMap::kName), u16(dir_ / "PIANO.wav"));
    EXPECT_EQ(map_.Get(0, CWaveMap::kName2), u"PIANO");
    EXPECT_EQ(map_.GetValue(0), 0);
    // The value is the index of the source sample, not of the file: FLUTE is the second file but
    // sample 2.
    EXPECT_EQ(map_.GetValue(1), 2);
    EXPECT_EQ(files(), 2u);
    const CWAVFileInfo stereo = info("PIANO.wav");
    EXPECT_EQ(stereo.channels, 2);
    // 401 frames of two channels with two bytes each, 1604 bytes.
    EXPECT_EQ(stereo.dataBytes, 4 * 401);
    // The "-R" sample met first gives the first channel.
    EXPECT_EQ(word("PIANO.wav", 0), 1 * 4096);
    EXPECT_EQ(word("PIANO.wav", 1), 2 * 4096);
    // Word 801 is the second channel of the last frame, so it must be word 400 of the "-L" sample:
    // 8192 + 400.
    EXPECT_EQ(word("PIANO.wav", 2 * 400 + 1), 2 * 4096 + 400);
    EXPECT_EQ(written_.size(), 2u);
}

TEST_F(RolandSamples, SuffixAndParameterRules)
{
    RolandTone looped { "PIANO-L" };
    RolandTone other { "PIANO-R" };
    other.mode = 2;
    // Different loop modes: two mono files.
    ASSERT_EQ(extract({ looped, other }), 2);
    EXPECT_EQ(map_.Get(1, CWaveMap::kName), u16(dir_ / "PIANO-R.wav"));
    EXPECT_EQ(info("PIANO-R.wav").loopCount, 0);
    EXPECT_EQ(info("PIANO-L.wav").channels, 1);
    {
        // With this value set, the same pair joins although its loop modes still differ. The block
        // ends the setting before the suffix checks.
        const RolandSetting unconditional("CombineStereoUnconditional", "1");
        ASSERT_EQ(extract({ looped, other }), 2);
        EXPECT_EQ(map_.GetLen(), 1);
        EXPECT_EQ(info("PIANO.wav").channels, 2);
    }
    // "-l" passes the suffix check, "_L" does not.
    ASSERT_EQ(extract({ { "ORGAN-l" }, { "ORGAN-R" } }), 2);
    EXPECT_EQ(map_.Get(0, CWaveMap::kName2), u"ORGAN");
    ASSERT_EQ(extract({ { "BASS_L" }, { "BASS_X" } }), 2);
    EXPECT_EQ(map_.GetLen(), 2);
    EXPECT_EQ(map_.Get(0, CWaveMap::kName2), u"BASS_L");
    {
        const RolandSetting off("CombineStereo", "0");
        ASSERT_EQ(extract({ { "STR-L" }, { "STR-R" } }), 2);
        EXPECT_EQ(map_.GetLen(), 2);
    }
}

TEST_F(RolandSamples, LoopPoints)
{
    RolandTone fine { "FINE" };
    fine.fineStart = 200;
    fine.fineEnd = 50;
    RolandTone five { "FIVE" };
    five.mode = 5;
    RolandTone plain { "PLAIN" };
    plain.rateCode = 3;
    plain.rootKey = 48;
    ASSERT_EQ(extract({ fine, five, plain }, kSampleTypeAiff), 2);
    // Mode 0: end E - 1 = 399, loop length E - 1 - L = 299: the loop starts at
    // 100, one higher for the fine bytes, one higher again for the header.
    const CWAVFileInfo a = info("FINE.aif");
    EXPECT_EQ(a.loopCount, 1);
    EXPECT_EQ(a.loopStart, 102);
    EXPECT_EQ(a.loopEnd, 399);
    // Both fine bytes are 0 here, so only the header's one is added: 100 + 1. The 102 of FINE
    // differs by its fine bytes alone.
    EXPECT_EQ(info("PLAIN.aif").loopStart, 101);
    EXPECT_EQ(info("FIVE.aif").loopCount, 0);
    EXPECT_EQ(info("PLAIN.aif").sampleRate, 22050);
    EXPECT_EQ(info("PLAIN.aif").rootKey, 48);
    // AIFF words are big-endian.
    EXPECT_EQ(word("PLAIN.aif", 5), 3 * 4096 + 5);
}

TEST_F(RolandSamples, RecordsPastTheObjectAreCut)
{
    // The object ends 20 bytes after its second tone record: a count of
    // 60,000 reads two records, and their data (past the end) as silence.
    ByteArray object = rolandObject({ { "ONE" }, { "TWO" } });
    SetTwoIntel(object, 84, 60000);
    // The object now ends at byte 1140. A third record would need bytes 1120 to 1167, so two are
    // read, and both data segments are gone.
    object.ResizePreserve(1024 + 2 * 48 + 20);
    ASSERT_EQ(RolandToWAV(object, 2, u16(dir_.path()) + u"/", map_, kSampleTypeWav, written_), 2);
    EXPECT_EQ(map_.GetLen(), 2);
    // The length comes from the tone record, 401 words of two bytes, and not from the data
    // present.
    EXPECT_EQ(info("TWO.wav").dataBytes, 802);
    // With its segment in place this word would be 2 × 4096 + 200.
    EXPECT_EQ(word("TWO.wav", 200), 0);
}

} // namespace
} // namespace morvex::test

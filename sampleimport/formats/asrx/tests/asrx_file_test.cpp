// The ASR-X file: the pitch/rate words against the Part's rate list, the
// sample readers' "ENSQ" hook, and the header checks over damaged copies of
// the python-made fixture.

#include "sampleimport/formats/asrx/asrx_file.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/support/byte_order.h"

#include "asrx_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace morvex::test {
namespace {

// The rate codes' rates in table order, as the instrument format lists them.
constexpr std::array<int32_t, 100> kListedRates = { 48000, 44100, 312000, 208000, 156000, 125000, 104000, 89300,
    78100, 69400, 62500, 56800, 52100, 48100, 44600, 41700, 39100, 36800, 34700, 32900, 31300, 29800, 28400, 27200,
    26000, 25000, 24000, 23100, 22300, 21600, 20800, 20200, 19500, 18900, 18400, 17900, 17400, 16900, 16400, 16000,
    15600, 15200, 14900, 14500, 14200, 13900, 13600, 13300, 13000, 12800, 12500, 12300, 12000, 11800, 11600, 11400,
    11200, 11000, 10800, 10600, 10400, 10200, 10100, 9900, 9800, 9600, 9500, 9300, 9200, 9100, 8900, 8800, 8700,
    8600, 8400, 8300, 8200, 8100, 8000, 7900, 7800, 7700, 7600, 7500, 7400, 7350, 7270, 7180, 7100, 7020, 6940,
    6870, 6790, 6720, 6650, 6580, 6510, 6440, 6380, 6310 };

int32_t wordOf(int32_t root, int32_t code, bool second)
{
    const int32_t base = 0x10600 - 256 * root;
    return second ? base + (code & 0xFF) - (code & 0xFF00) : base + code;
}

std::pair<int32_t, int32_t> decode(int32_t word)
{
    int32_t root = -1;
    int32_t rate = -1;
    SampleRateExtractASRX(word, root, rate);
    return { root, rate };
}

// The rate of a code where it first stands in the table.
int32_t firstRate(int32_t code)
{
    for (int32_t i = 0; i < kASRXRateCodes; ++i)
        if (ASRXRateCode(i) == code)
            return kListedRates[static_cast<std::size_t>(i)];
    return -1;
}

TEST(AsrxRates, TheEmuTableGivesTheListedRates)
{
    for (int32_t i = 0; i < kASRXRateCodes; ++i)
        EXPECT_EQ(ASRXRate(i), kListedRates[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(ASRXRateCode(31), 0xDD42) << "20,200 Hz";
    EXPECT_EQ(firstRate(0x06D8), 62500);
    EXPECT_EQ(firstRate(0x12D8), 125000);
}

TEST(AsrxRates, WordsGiveRootKeyAndRate)
{
    EXPECT_EQ(decode(0xCACF), std::make_pair(60, 44100));
    EXPECT_EQ(decode(wordOf(48, 0x0246, false)), std::make_pair(48, 48000));
    // At root 0 no lower root can match: every code gives itself (a code
    // that stands twice, its first rate).
    for (int32_t i = 0; i < kASRXRateCodes; ++i) {
        const int32_t code = ASRXRateCode(i);
        EXPECT_EQ(decode(wordOf(0, code, false)), std::make_pair(0, firstRate(code))) << code;
    }
    // Higher up, a word also reads as a lower root with a code one or more
    // octaves of rate away, and the lowest root is taken: never a higher
    // one, and at the word's own root its own rate. (A word of the second
    // form, base(r + high byte) + low byte, is mostly a first-form word of
    // another root, which is searched first.)
    for (const int32_t root : { 60, 127 }) {
        for (int32_t i = 0; i < kASRXRateCodes; ++i) {
            const int32_t code = ASRXRateCode(i);
            const auto [key, rate] = decode(wordOf(root, code, false));
            EXPECT_LE(key, root) << root << " " << code;
            if (key == root) {
                EXPECT_EQ(rate, firstRate(code)) << root << " " << code;
            }
        }
    }
    EXPECT_EQ(decode(wordOf(60, 0x0246, false)), std::make_pair(60, 48000));
    EXPECT_EQ(decode(wordOf(127, 0x0000, false)), std::make_pair(127, 6310));
    // A word that only the second form gives.
    EXPECT_EQ(decode(wordOf(0, 0xDD42, true)), std::make_pair(0, 20200));
    EXPECT_EQ(decode(wordOf(5, 0xDD42, true)), std::make_pair(5, 20200));
    // Words of neither form.
    for (const int32_t word : { 0x0002, 0x0000, 0x7FFFFFFF })
        EXPECT_EQ(decode(word), std::make_pair(60, 44100)) << word;
}

TEST(AsrxRates, TheSampleReaderTakesTheWordOfAnEnsqBlock)
{
    // FORM AIFF with an "APPL" "ENSQ" block (the word in the low 16 bits
    // of the u32 at +12 of the block), then COMM and SSND.
    ByteArray file;
    file.Allocate(12 + 8 + 48 + 8 + 18 + 8 + 8 + 4);
    file.CopyString(0, "FORM", 4);
    SetFourMotorola(file, 4, static_cast<int32_t>(file.size() - 8));
    file.CopyString(8, "AIFF", 4);
    file.CopyString(12, "APPL", 4);
    SetFourMotorola(file, 16, 48);
    file.CopyString(20, "ENSQ", 4);
    SetFourMotorola(file, 24, 0x00000000 | wordOf(48, 0x0246, false));
    file.CopyString(68, "COMM", 4);
    SetFourMotorola(file, 72, 18);
    SetTwoMotorola(file, 76, 1);
    SetFourMotorola(file, 78, 2);
    SetTwoMotorola(file, 82, 16);
    file[84] = 0x40;
    file[85] = 0x0E;
    file[86] = 0xAC;
    file[87] = 0x44;
    file.CopyString(94, "SSND", 4);
    SetFourMotorola(file, 98, 12);
    CWAVFileInfo info;
    int32_t type = 199;
    ReadSampleInfo(file, info, type);
    EXPECT_EQ(info.rootKey, 48);
    EXPECT_EQ(info.sampleRate, 48000);
}

class AsrxHeader : public AsrxFixture {};

TEST_F(AsrxHeader, TheFixtureReadsAsLaidOut)
{
    EXPECT_EQ(header_.block, 32);
    EXPECT_EQ(header_.samples, 4);
    EXPECT_EQ(header_.names, 4);
    EXPECT_EQ(header_.sampleEntries, 52);
    EXPECT_EQ(header_.sampleBytes, 208);
    EXPECT_EQ(header_.nameEntries, 52 + 208);
    EXPECT_EQ(header_.parameters, 32 + 20 + 208 + 4 * 54);
    EXPECT_EQ(header_.keyMapLength, 8 + 2 * 194 + 5);
    EXPECT_EQ(header_.keyRecords, 2) << "the count truncates";
    EXPECT_EQ(soundAt(1), soundAt(0) + 180);
}

// Each damage to the file's offsets, counts or sound numbers is refused.
TEST_F(AsrxHeader, OffsetsCountsAndSoundNumbersOutsideTheFileAreRefused)
{
    const int64_t size = static_cast<int64_t>(bytes_.size());
    const int64_t record = ASRXKeyRecord(header_, 1);
    const std::vector<std::pair<const char*, std::function<void(ByteArray&)>>> damages = {
        { "header cut", [](ByteArray& b) { b.ResizePreserve(20); } },
        { "block past the end", [&](ByteArray& b) { SetFourMotorola(b, 0, static_cast<int32_t>(size - 10)); } },
        { "negative sample count", [&](ByteArray& b) { SetTwoMotorola(b, header_.block + 16, 0xFFFF); } },
        { "too many names", [&](ByteArray& b) { SetTwoMotorola(b, header_.block + 18, 30000); } },
        { "parameters past the end", [&](ByteArray& b) { SetFourMotorola(b, 20, static_cast<int32_t>(size - 3)); } },
        { "sound table past the end", [&](ByteArray& b) { SetFourMotorola(b, 24, -1); } },
        { "key map past the end", [&](ByteArray& b) { SetFourMotorola(b, 28, static_cast<int32_t>(size)); } },
        { "key-map length too long", [&](ByteArray& b) { SetFourMotorola(b, header_.keyMap, 0x7FFFFFFF); } },
        { "key-map length below its head", [&](ByteArray& b) { SetFourMotorola(b, header_.keyMap, 4); } },
        { "sound beyond the table", [&](ByteArray& b) { SetTwoMotorola(b, record + 18, 4000); } },
        { "sound header past the end",
            [&](ByteArray& b) { SetFourMotorola(b, header_.sounds + 8 + 4, static_cast<int32_t>(size - 100)); } },
        { "file cut inside the key map", [&](ByteArray& b) { b.ResizePreserve(static_cast<uint64_t>(size - 6)); } },
    };
    for (const auto& [what, damage] : damages) {
        ByteArray copy = bytes_;
        damage(copy);
        ASRXHeader h;
        std::u16string problem;
        EXPECT_FALSE(ReadASRXHeader(copy, h, problem)) << what;
        EXPECT_FALSE(problem.empty()) << what;
    }
    // A sound number of -1 is no sound and needs no table entry; a key map
    // of its head alone has no records.
    ByteArray copy = bytes_;
    SetTwoMotorola(copy, record + 18, 0xFFFF);
    SetFourMotorola(copy, header_.keyMap, 8);
    ASRXHeader h;
    std::u16string problem;
    EXPECT_TRUE(ReadASRXHeader(copy, h, problem));
    EXPECT_EQ(h.keyRecords, 0);
}

} // namespace
} // namespace morvex::test

/*
 * Reads the fixed layout of the instrument file into an ASRXHeader and translates pitch/rate words
 * through a table of codes. ReadASRXHeader works from the outside in, testing each region before
 * it reads the values that lead to the next one, and the conversion code that walks the file
 * relies on that having succeeded. The rate search stands apart: it needs no file and is also
 * installed as a sample reader hook when the library loads.
 */
#include "sampleimport/formats/asrx/asrx_file.h"

#include "sampleimport/formats/ensoniq/ensoniq_lookups.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/text_helpers.h"

#include <array>

namespace morvex {
namespace {

// The rate codes in the order of the E-mu rate table from its top entry
// down. 0x06D8 and 0x12D8 stand twice; the earlier entry is the one found.
constexpr std::array<int32_t, kASRXRateCodes> kAsrxRateCodes = {
    0x0246, 0x00CF, 0x22B5, 0x1BB0, 0x16B5, 0x12D8, 0x0FB0, 0x0D05, 0x0AB5, 0x08AB,
    0x06D8, 0x0532, 0x03B0, 0x024E, 0x0105, 0x01D3, 0x02B5, 0x03A9, 0x04AB, 0x05BC,
    0x06D8, 0x0600, 0x0732, 0x086D, 0x09B0, 0x0AFB, 0x0A4E, 0x0BA6, 0x0B05, 0x0C6A,
    0x0DD3, 0xDD42, 0x0EB5, 0x0E2D, 0x0FA9, 0x0F28, 0x1032, 0x11BC, 0x1149, 0x12D8,
    0x126B, 0x1200, 0x1398, 0x1332, 0x14CE, 0x146D, 0x140E, 0x15B0, 0x1555, 0x16FB,
    0x16A4, 0x164E, 0x17F9, 0x17A6, 0x1755, 0x1705, 0x18B7, 0x186A, 0x181E, 0x19D3,
    0x198A, 0x1942, 0x1AFB, 0x1AB5, 0x1A71, 0x1A2D, 0x1BEA, 0x1BA9, 0x1B68, 0x1B27,
    0x1CF9, 0x1C93, 0x1C52, 0x1C05, 0x1BDC, 0x1D82, 0x1D49, 0x1D10, 0x1ED8, 0x1EA1,
    0x1E6B, 0x1E35, 0x1E00, 0x1FCC, 0x1F98, 0x1F65, 0x1F32, 0x1F00, 0x20CE, 0x209D,
    0x206D, 0x203D, 0x200E, 0x21DF, 0x21B0, 0x2182, 0x2155, 0x2128, 0x22FB, 0x0000,
};

bool inside(const ByteArray& bytes, int64_t position, int64_t count)
{
    // Subtracting from the size avoids an overflowing position + count. An empty range right at
    // the end of the bytes counts as inside.
    return position >= 0 && count >= 0 && static_cast<uint64_t>(position) <= bytes.size()
        && static_cast<uint64_t>(count) <= bytes.size() - static_cast<uint64_t>(position);
}

uint32_t unsignedFour(const ByteArray& bytes, int64_t position)
{
    // Through uint32_t, an offset such as 0x80000000 becomes 2147483648 and not a negative
    // position.
    return static_cast<uint32_t>(GetFourMotorola(bytes, position));
}

bool refuse(std::u16string& problem, const std::u16string& text)
{
    problem = text;
    return false;
}

int32_t base(int32_t root) { return 0x10600 - 256 * root; }

// The ASR-X samples' "ENSQ" blocks carry the same word: the sample reader
// hands it here from the moment the library is loaded.
[[maybe_unused]] const bool kAsrxRateReaderInstalled = [] {
    // Starts from the hooks already installed, so setting one leaves the others as they were.
    SampleReaderHooks hooks = InstalledSampleReaderHooks();
    hooks.extractEnsoniqRate = SampleRateExtractASRX;
    SetSampleReaderHooks(hooks);
    return true;
}();

} // namespace

int32_t ASRXRateCode(int32_t index)
{
    // The last code in the table is 0 as well, so a 0 does not by itself mean a bad index.
    return index >= 0 && index < kASRXRateCodes ? kAsrxRateCodes[static_cast<std::size_t>(index)] : 0;
}

int32_t ASRXRate(int32_t index)
{
    if (index < 0 || index >= kASRXRateCodes)
        return 0;
    // Single precision, as the table's kHz values are kept.
    return static_cast<int32_t>(LookupEmuFloat(kASRXRateCodes - index) * 1000.0f);
}

void SampleRateExtractASRX(int32_t word, int32_t& rootKey, int32_t& sampleRate)
{
    for (int32_t form = 0; form < 2; ++form) {
        for (int32_t root = 0; root <= 127; ++root) {
            for (int32_t i = 0; i < kASRXRateCodes; ++i) {
                const int32_t c = kAsrxRateCodes[static_cast<std::size_t>(i)];
                // A second-form value with high byte h for root r equals the first form for root r
                // + 2h, so this form decides just where r + 2h passes 127. Word 0xC846 fits root
                // 60 with code 0x0246 here, but the first form has already matched it at root 64.
                // Among codes with the same low byte, the lowest root wins.
                const int32_t value = form == 0 ? base(root) + c : base(root) + (c & 0xFF) - (c & 0xFF00);
                if (value == word) {
                    rootKey = root;
                    sampleRate = ASRXRate(i);
                    return;
                }
            }
        }
    }
    rootKey = 60;
    sampleRate = 44100;
}

int64_t ASRXSoundHeader(const ByteArray& bytes, const ASRXHeader& h, int32_t sound)
{
    return unsignedFour(bytes, h.sounds + 8 + 4 * int64_t{ sound });
}

bool ReadASRXHeader(const ByteArray& bytes, ASRXHeader& h, std::u16string& problem)
{
    h = ASRXHeader();
    if (!inside(bytes, 0, 32))
        return refuse(problem, u"the file is shorter than its header");
    h.block = unsignedFour(bytes, 0);
    h.parameters = unsignedFour(bytes, 20);
    h.sounds = unsignedFour(bytes, 24);
    h.keyMap = unsignedFour(bytes, 28);
    if (!inside(bytes, h.block, 20))
        return refuse(problem, u"the instrument block lies outside the file");
    h.samples = GetTwoMotorolaSigned(bytes, h.block + 16);
    h.names = GetTwoMotorolaSigned(bytes, h.block + 18);
    if (h.samples < 0 || h.names < 0)
        return refuse(problem, u"negative sample counts");
    h.sampleEntries = h.block + 20;
    // Sizes are 64-bit products, so the largest counts cannot overflow them. 10 entries and 8
    // names need 520 + 432 = 952 bytes.
    h.sampleBytes = int64_t{ kASRXSampleEntryBytes } * h.samples;
    h.nameEntries = h.sampleEntries + h.sampleBytes;
    if (!inside(bytes, h.sampleEntries, h.sampleBytes + int64_t{ kASRXSampleNameBytes } * h.names))
        return refuse(problem, u"the sample entries run past the end of the file");
    if (!inside(bytes, h.parameters, 27))
        return refuse(problem, u"the parameter record lies outside the file");
    if (!inside(bytes, h.sounds, 8))
        return refuse(problem, u"the sound table lies outside the file");
    if (!inside(bytes, h.keyMap, 8))
        return refuse(problem, u"the key map lies outside the file");
    h.keyMapLength = unsignedFour(bytes, h.keyMap);
    if (h.keyMapLength < 8 || !inside(bytes, h.keyMap, h.keyMapLength))
        return refuse(problem, u"the key map's length runs past the end of the file");
    // A partial record at the end is dropped: length 400 gives 392 / 194 = 2 records.
    h.keyRecords = static_cast<int32_t>((h.keyMapLength - 8) / kASRXKeyRecordBytes);

    for (int32_t q = 0; q < h.keyRecords; ++q) {
        const int64_t record = ASRXKeyRecord(h, q);
        for (int32_t k = 0; k < kASRXKeys; ++k) {
            const int32_t sound = GetTwoMotorolaSigned(bytes, record + 18 + 2 * k);
            if (sound < 0)
                continue;
            // The table slot must be known to lie inside before ASRXSoundHeader reads the offset
            // from it for the next test. Records are checked whatever their layer mask says.
            if (!inside(bytes, h.sounds + 8 + 4 * int64_t{ sound }, 4))
                return refuse(problem, u"key-map record " + IntToStr(q + 1) + u" names sound " + IntToStr(sound)
                    + u", beyond the sound table");
            if (!inside(bytes, ASRXSoundHeader(bytes, h, sound), kASRXSoundHeaderBytes))
                return refuse(problem, u"the header of sound " + IntToStr(sound) + u" lies outside the file");
        }
    }
    return true;
}

} // namespace morvex

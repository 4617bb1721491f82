/*
 * Converts the patches, tones and waves of an S-50 or S-550 sound set into one image in memory,
 * with fixed areas for lists and records and the waves appended behind them. S50toS700 drives the
 * work on a single array that is both input and result. Named patches go first, then the tones in
 * use, each becoming one partial and one sample; after that the patches' keys are renumbered
 * through the tone map, and the waves come last. The tone converters overwrite the array they are
 * given, so each gets its own slice.
 */
#include "sampleimport/formats/roland/roland_s550.h"

#include "sampleimport/formats/roland/roland_disk.h"
#include "sampleimport/formats/roland/roland_values.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace morvex {
namespace {

constexpr const char* kS550Source = "Roland";
constexpr int64_t kS550Tones = 32;
// This and the next two are counted from the first patch record: blocks 9, 17 and 18 of 512 bytes.
constexpr int64_t kS550ToneArea = 4608;
constexpr int64_t kS550ToneTable = 8704;
constexpr int64_t kS550WaveArea = 9216;
// 126 blocks of 512 bytes, so the rest of a file starts at block 126, where the disk listing looks
// for names when there is no sound directory.
constexpr int64_t kS550FileHead = 0xFC00;
// Size of the image before any wave. Patches end at 3,072 + 16 x 512 = 11,264, partials at 11,264
// + 32 x 128 = 15,360 and samples at 15,360 + 32 x 48 = 16,896, so the areas don't overlap.
constexpr int64_t kS550ImageBytes = 18432;
constexpr int64_t kS550PatchRecords = 3072;
constexpr int64_t kS550PartialRecords = 11264;
constexpr int64_t kS550SampleRecords = 15360;

constexpr std::array<uint8_t, 16> kS550PatchHead
    = { 0x00, 0x7F, 0x00, 0x7F, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00 };
constexpr std::array<uint8_t, 32> kS550PatchTail = { 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xF4,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
// The partial record after its 16-byte name. The first four rows each begin with 0xFF 0xFF, a free
// sample slot, and ConvertS50Tone fills the first of them.
constexpr std::array<uint8_t, 112> kS550PartialBody = {
    0xFF, 0xFF, 0x08, 0x7F, 0x00, 0x00, 0x07, 0x01, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F, 0x7F, 0xFF, //
    0xFF, 0xFF, 0x08, 0x7F, 0x00, 0x00, 0x03, 0x01, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, //
    0xFF, 0xFF, 0x08, 0x7F, 0x00, 0x00, 0x00, 0x01, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0xFF, 0xFF, 0x08, 0x7F, 0x00, 0x00, 0x00, 0x01, 0x00, 0x7F, 0x00, 0xFF, 0x7F, 0x00, 0x01, 0x00, //
    0x00, 0x00, 0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x78, 0x7F, 0x3F, 0x00, 0x3C, 0x00, 0x00, 0x00, //
    0x01, 0x19, 0x00, 0x00, 0x7F, 0x7F, 0x7F, 0x01, 0x0A, 0x0A, 0x0A, 0x00, 0x3C, 0x00, 0x00, 0x00, //
    0x00, 0x66, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// The bytes of a name field as a listing shows them: up to `length` bytes,
// ending at a zero byte, control bytes as spaces and 127 as "-", padded with
// spaces to `width`.
void putName(ByteArray& to, int64_t at, const ByteArray& from, int64_t position, int64_t length, int64_t width)
{
    int64_t i = 0;
    for (; i < length; ++i) {
        const uint8_t b = from[static_cast<uint64_t>(position + i)];
        if (b == 0)
            break;
        to[static_cast<uint64_t>(at + i)] = b < 32 ? ' ' : b == 127 ? '-' : b;
    }
    for (; i < width; ++i)
        to[static_cast<uint64_t>(at + i)] = ' ';
}

// "S50:" and the first 12 characters of `name`, padded with spaces.
void putS50Name(ByteArray& to, int64_t at, const std::u16string& name)
{
    to.CopyString(static_cast<uint64_t>(at), "S50:", 4);
    // With the prefix these fill a 16-byte name field. The cast keeps just the low byte of a
    // character.
    for (int64_t i = 0; i < 12; ++i)
        to[static_cast<uint64_t>(at + 4 + i)]
            = i < static_cast<int64_t>(name.size()) ? static_cast<uint8_t>(name[static_cast<size_t>(i)]) : ' ';
}

// The result has count bytes even where from ends early: with 100 bytes, at 96 and count 16, four
// are copied. A position past the end copies none.
ByteArray slice(const ByteArray& from, int64_t at, int64_t count)
{
    ByteArray out;
    out.Allocate(static_cast<uint64_t>(count));
    const int64_t present = std::clamp<int64_t>(static_cast<int64_t>(from.size()) - at, 0, count);
    if (present > 0)
        out.CopyMem(0, from, static_cast<uint64_t>(at), static_cast<uint64_t>(present));
    return out;
}

uint32_t threeMotorola(const ByteArray& bytes, int64_t at)
{
    return (uint32_t { bytes[static_cast<uint64_t>(at)] } << 16) | (uint32_t { bytes[static_cast<uint64_t>(at + 1)] } << 8)
        | bytes[static_cast<uint64_t>(at + 2)];
}

} // namespace

ByteArray S50PartialTemplate()
{
    ByteArray out;
    out.Allocate(128);
    out.CopyMem(16, kS550PartialBody.data(), kS550PartialBody.size());
    return out;
}

void ConvertS50Tone(ByteArray& tone, const ByteArray& partialTemplate, int32_t sampleIndex)
{
    // Built apart from tone, because tone is still read below and replaced only at the end. It
    // must hold at least 106 bytes, as byte 105 is used.
    ByteArray record = slice(partialTemplate, 0, 128);
    putName(record, 0, tone, 0, 8, 16);
    SetTwoIntel(record, 16, sampleIndex);
    // The signed value is scaled by 8 and stored as a byte: -2 gives -16, kept as 0xF0.
    record[18] = static_cast<uint8_t>(SignedByte(tone[105]) * 8);
    record[21] = tone[36];
    record[22] = tone[37];
    tone = std::move(record);
}

// Leaves the first 16 bytes for the name, which S50toS700 writes into the image itself.
void ConvertS50Sample(ByteArray& tone)
{
    ByteArray record;
    record.Allocate(48);
    // The tone holds three-byte big-endian positions: 0x01 0x02 0x03 is 66,051. They go out as
    // four-byte little-endian values whose top byte is 0.
    const int32_t start = static_cast<int32_t>(threeMotorola(tone, 16));
    const int32_t end = static_cast<int32_t>(threeMotorola(tone, 19));
    const int32_t loop = static_cast<int32_t>(threeMotorola(tone, 22));
    SetFourIntel(record, 17, start);
    SetFourIntel(record, 21, loop);
    SetFourIntel(record, 25, end);
    SetFourIntel(record, 29, loop);
    SetFourIntel(record, 33, end);
    // The mode must be stored after the positions, because the four bytes written at 33 reach byte
    // 36.
    const uint8_t mode = tone[25];
    if (mode == 2) {
        record[36] = 2;
    } else if (mode == 1) {
        record[36] = 4;
    } else {
        WriteLog(u"S50 loop: " + IntToStr(mode));
        record[36] = 0;
    }
    record[44] = 4;
    record[45] = tone[12];
    tone = std::move(record);
}

// Returns 2 with the image in data, or 1 when the file can't be loaded or no patch has a name.
// With an empty path, data must already hold the bytes from the first patch record on. After a 1,
// data may have been changed.
int32_t S50toS700(const std::u16string& path, const std::u16string& sourceName, ByteArray& data)
{
    bool fileForm = false;
    bool s50 = false;
    if (!path.empty() && IsFolder(path)) {
        AssertFailed(kS550Source, "S50toS700", __LINE__);
    } else if (!path.empty()) {
        if (!LoadFileAll(path, data))
            return 1;
        fileForm = true;
        // The signature lies in the part removed on the next line, so it has to be tested first.
        s50 = data.size() >= 10 && std::memcmp(data.data() + 4, "S-50 M", 6) == 0;
        data.RemoveRange(0, static_cast<int32_t>(std::min<int64_t>(kS550FileHead, static_cast<int64_t>(data.size()))));
    }
    // Both forms take 4,096 bytes: 8 patches of 512 or 16 of 256.
    const int64_t patchBytes = s50 ? 512 : 256;
    const int64_t patchCount = s50 ? 8 : 16;

    ByteArray image;
    image.Allocate(kS550ImageBytes);
    // Block numbers of the image's areas: 1 is the patch list at 512, 2 and 4 the partial and
    // sample lists, 6, 22 and 30 their records, and 36 the first wave at 18,432. They must agree
    // with the constants above.
    for (const auto& [at, block] : { std::pair { 40, 1 }, { 44, 2 }, { 48, 4 }, { 60, 6 }, { 64, 22 }, { 68, 30 },
             { 72, 36 } })
        SetFourIntel(image, at, block);

    int32_t converted = 0;
    for (int64_t i = 0; i < patchCount; ++i) {
        ByteArray patch = slice(data, i * patchBytes, patchBytes);
        if (s50)
            ConvertS50Patch(patch);
        const std::u16string name = GetRolandName(patch, 0);
        // Nameless patches leave no gap: if patches 0 and 3 have names, they become records 0 and
        // 1.
        if (name.empty())
            continue;
        const int64_t record = kS550PatchRecords + 512 * int64_t { converted };
        SetTwoIntel(image, 80, converted + 1);
        putS50Name(image, record, name);
        image.CopyMem(static_cast<uint64_t>(record + 16), kS550PatchHead.data(), kS550PatchHead.size());
        image.CopyMem(static_cast<uint64_t>(record + 224), kS550PatchTail.data(), kS550PatchTail.size());
        const int64_t entry = 512 + 32 * int64_t { converted };
        // Copies the name from the record, so the record's name must be written before this.
        image.CopyMem(static_cast<uint64_t>(entry), slice(image, record, 16), 0, 16);
        image[static_cast<uint64_t>(entry + 16)] = 'B';
        // The first patch also sets the image's own name and type letter, at bytes 0 and 16, where
        // listRolandFile reads them in an object image.
        if (converted == 0) {
            putS50Name(image, 0, sourceName);
            image[16] = 'B';
        }
        for (int64_t j = 26; j <= 134; ++j) {
            const uint8_t key = patch[static_cast<uint64_t>(j)];
            // 0xDF means no tone and becomes 0xFFFF. The other values are still source tone
            // numbers until the map is complete.
            SetTwoIntel(image, record + 256 + 2 * (j - 26), key == 0xDF ? 0xFFFF : key);
        }
        ++converted;
    }
    if (converted == 0)
        return 1;

    std::array<int32_t, kS550Tones> toneMap {};
    toneMap.fill(-1);
    const ByteArray partialTemplate = S50PartialTemplate();
    int32_t tones = 0;
    for (int64_t t = 0; t < kS550Tones; ++t) {
        const int64_t at = kS550ToneArea + 128 * t;
        const uint8_t use = data[static_cast<uint64_t>(kS550ToneTable + 16 * t + 13)];
        if (GetStringFromByteArray(data, at, 8).empty() || use > 1)
            continue;
        // Maps a source tone to its place among the converted ones: if tones 0, 2 and 5 are used,
        // they map to 0, 1 and 2, and the others stay -1.
        toneMap[static_cast<size_t>(t)] = tones;
        // Each tone gives one partial and one sample with the same index, so both counts match.
        // They are rewritten on each pass, and the last value stands.
        SetTwoIntel(image, 82, tones + 1);
        SetTwoIntel(image, 84, tones + 1);
        ByteArray partial = slice(data, at, 128);
        ConvertS50Tone(partial, partialTemplate, tones);
        const int64_t partialAt = kS550PartialRecords + 128 * int64_t { tones };
        image.CopyMem(static_cast<uint64_t>(partialAt), partial, 0, 128);
        for (const auto& [list, letter] : { std::pair { int64_t { 1024 }, 'C' }, { int64_t { 2048 }, 'D' } }) {
            const int64_t entry = list + 32 * int64_t { tones };
            image.CopyString(static_cast<uint64_t>(entry), "S50:", 4);
            image.CopyMem(static_cast<uint64_t>(entry + 4), partial, 0, 12);
            image[static_cast<uint64_t>(entry + 16)] = static_cast<uint8_t>(letter);
        }
        ByteArray sample = slice(data, at, 128);
        ConvertS50Sample(sample);
        const int64_t sampleAt = kS550SampleRecords + 48 * int64_t { tones };
        image.CopyString(static_cast<uint64_t>(sampleAt), "S50:", 4);
        image.CopyMem(static_cast<uint64_t>(sampleAt + 4), partial, 0, 12);
        image.CopyMem(static_cast<uint64_t>(sampleAt + 16), sample, 16, 32);
        ++tones;
    }

    // Key slots name tones; the first 88 now name the converted partials.
    // A number outside the tone map names none.
    for (int64_t k = 0; k < converted; ++k)
        for (int64_t n = 0; n < 88; ++n) {
            const int64_t at = kS550PatchRecords + 512 * k + 256 + 2 * n;
            const int32_t tone = GetTwoIntelSigned(image, at);
            if (tone < 0)
                continue;
            // A key whose tone wasn't converted becomes a free slot, so it can't point at another
            // tone's partial.
            const int32_t mapped = tone < kS550Tones ? toneMap[static_cast<size_t>(tone)] : -1;
            SetTwoIntel(image, at, mapped >= 0 ? mapped : 0xFFFF);
        }

    // Both sizes stand for 12,288 samples: 1.5 bytes each in a file, packed as 12 bits, and 2
    // bytes each in data passed in memory, which is why only the file form is unpacked.
    const int64_t segmentBytes = fileForm ? 18432 : 24576;
    for (int64_t t = 0; t < kS550Tones; ++t) {
        const int64_t at = kS550ToneArea + 128 * t;
        const int64_t bank = data[static_cast<uint64_t>(at + 13)];
        const int64_t segment = data[static_cast<uint64_t>(at + 14)];
        const int64_t segments = data[static_cast<uint64_t>(at + 15)];
        if (segments == 0)
            continue;
        // In a file, bank 1 and segment 2 start at 9,216 + 20 x 18,432 = 377,856. The clamp below
        // shortens a wave that runs past the end of the data, down to nothing.
        const int64_t from = kS550WaveArea + (segment + 18 * bank) * segmentBytes;
        const int64_t present = std::clamp<int64_t>(static_cast<int64_t>(data.size()) - from, 0, segments * segmentBytes);
        ByteArray wave = slice(data, from, present);
        if (fileForm)
            UnpackTwelveBitSamples(wave);
        // Whole clusters keep image.size() divisible, so the next wave's first cluster number
        // comes out exact.
        wave.PadToMultiple(kRolandClusterBytes);
        const int32_t c = toneMap[static_cast<size_t>(t)];
        if (c >= 0) {
            const int32_t clusters = static_cast<int32_t>(wave.size() / kRolandClusterBytes);
            // The first cluster is the image's size before the wave is appended, so this must come
            // before Append. The length goes into the list entry at 30, where listFolder reads it
            // for large disks, and into the sample record.
            SetTwoIntel(image, 2048 + 32 * int64_t { c } + 28, static_cast<int32_t>(image.size() / kRolandClusterBytes));
            SetTwoIntel(image, 2048 + 32 * int64_t { c } + 30, clusters);
            SetTwoIntel(image, kS550SampleRecords + 48 * int64_t { c } + 42, clusters);
        }
        image.Append(wave);
    }
    // Runs after the loop because the cluster counts are set there. data is replaced only now,
    // since the waves were read from it.
    SumRolandClusterCounts(image);
    data = std::move(image);
    return 2;
}

} // namespace morvex

/*
 * Decodes Roland codes, packed samples and patch records, and reads wave clusters from a disk. The
 * functions are independent of one another and share only constant tables and the cluster
 * geometry. The record converters work in place on the caller's array, and UpdateS700DirSizes does
 * the same for a whole object image, deriving each level of totals from the level below.
 * ReadS50SampleSegments is the only one that touches a device.
 */
#include "sampleimport/formats/roland/roland_values.h"

#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/numeric_helpers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace morvex {
namespace {

// The rate code is the index, so the order of the entries is part of the format.
constexpr std::array<int32_t, 8> kRolandRates = { 48000, 44100, 24000, 22050, 30000, 15000, 32000, 16000 };

// In rows of sixteen; the step back at 57 .. 59 and the repeat at 102 and
// 103 are the machine's own.
constexpr std::array<float, 128> kRolandLevels = {
    -96.0f, -60.0f, -55.0f, -50.0f, -45.0f, -42.0f, -40.0f, -39.0f, -38.0f, -37.0f, -36.0f, -35.0f, -34.5f, -34.0f,
    -33.5f, -33.0f, //
    -32.5f, -32.0f, -31.5f, -31.0f, -30.5f, -30.0f, -29.5f, -29.0f, -28.5f, -28.0f, -27.5f, -27.0f, -26.5f, -26.0f,
    -25.0f, -24.5f, //
    -24.0f, -23.5f, -23.0f, -22.5f, -21.0f, -19.0f, -17.0f, -15.9f, -15.4f, -14.85f, -14.5f, -14.15f, -13.9f,
    -13.65f, -13.4f, -13.1f, //
    -12.9f, -12.75f, -11.5f, -11.25f, -11.0f, -10.75f, -10.5f, -10.25f, -10.0f, -10.75f, -10.5f, -10.25f, -9.0f,
    -8.9f, -8.8f, -8.7f, //
    -8.6f, -8.5f, -8.4f, -8.3f, -8.2f, -8.1f, -8.0f, -7.9f, -7.8f, -7.7f, -7.6f, -7.5f, -7.4f, -7.3f, -7.2f,
    -7.1f, //
    -7.0f, -6.9f, -6.8f, -6.7f, -6.6f, -6.5f, -6.4f, -6.0f, -5.6f, -5.4f, -5.2f, -4.8f, -4.4f, -4.0f, -3.8f,
    -3.6f, //
    -3.4f, -3.3f, -3.2f, -3.1f, -3.0f, -2.9f, -2.8f, -2.8f, -2.7f, -2.6f, -2.5f, -2.3f, -2.2f, -2.0f, -1.8f,
    -1.6f, //
    -1.5f, -1.4f, -1.2f, -1.1f, -1.0f, -0.9f, -0.8f, -0.75f, -0.7f, -0.6f, -0.5f, -0.4f, -0.3f, -0.2f, -0.1f,
    0.0f,
};

constexpr int64_t kListEntryBytes = 32;

// Byte position of the section whose block pointer is at `pointer`.
int64_t sectionAt(const ByteArray& image, int64_t pointer)
{
    // The pointer is widened as unsigned before the multiplication, so a large block number
    // neither turns negative nor overflows.
    return int64_t { static_cast<uint32_t>(GetFourIntel(image, pointer)) } * 512;
}

// The total sits in the last two bytes of the 32-byte entry and is read as a signed value.
int32_t entrySize(const ByteArray& image, int64_t list, int64_t entry)
{
    return GetTwoIntelSigned(image, list + kListEntryBytes * entry + 30);
}

void setEntrySize(ByteArray& image, int64_t list, int64_t entry, int32_t size)
{
    SetTwoIntel(image, list + kListEntryBytes * entry + 30, size);
}

} // namespace

int32_t GetRolandSampleRate(int32_t code)
{
    return code >= 0 && code < static_cast<int32_t>(kRolandRates.size()) ? kRolandRates[static_cast<size_t>(code)]
                                                                          : 44100;
}

// A null pointer counts as level 0 and gives -96 dB.
float GetRolandLevelDB(const int32_t* level)
{
    const int32_t index = ClampInt(level != nullptr ? *level : 0, 0, 127);
    return kRolandLevels[static_cast<size_t>(index)];
}

// The order of the passes matters: each reads totals that an earlier pass wrote, so partials must
// be done before patches and volumes, and patches before performances. Only the sample sizes in
// table[4] are taken as given.
void UpdateS700DirSizes(ByteArray& image)
{
    int64_t table[10];
    // Pointers 0 to 4 lead to the lists of volumes, performances, patches, partials and samples; 5
    // to 8 lead to the records of the first four in the same order.
    for (int k = 0; k < 10; ++k)
        table[k] = sectionAt(image, 0x20 + 4 * k);
    const int32_t volumes = GetTwoIntelSigned(image, 0x4C);
    const int32_t performances = GetTwoIntelSigned(image, 0x4E);
    const int32_t patches = GetTwoIntelSigned(image, 0x50);
    const int32_t partials = GetTwoIntelSigned(image, 0x52);

    for (int32_t i = 0; i < partials; ++i) {
        int32_t sum = 0;
        // Example: slots 3, 5, -1, -1 with sample sizes 10 and 4 give 14. A sample named twice is
        // added twice.
        for (int n = 0; n < 4; ++n) {
            const int32_t t = GetTwoIntelSigned(image, table[8] + 128 * int64_t { i } + 16 + 16 * n);
            if (t >= 0)
                sum += entrySize(image, table[4], t);
        }
        setEntrySize(image, table[3], i, sum);
    }
    for (int32_t i = 0; i < patches; ++i) {
        // Starts afresh for each patch; 256 flags cover every value a key byte can take. Keys
        // naming partials 7, 7, 9 of sizes 14 and 6 add up to 20, not 34.
        bool seen[256] = {};
        int32_t sum = 0;
        for (int n = 0; n < 88; ++n) {
            const uint8_t b = image[static_cast<uint64_t>(table[7] + 512 * int64_t { i } + 256 + 2 * n)];
            if (!seen[b]) {
                seen[b] = true;
                sum += entrySize(image, table[3], b);
            }
        }
        setEntrySize(image, table[2], i, sum);
    }
    for (int32_t i = 0; i < performances; ++i) {
        int32_t sum = 0;
        // No seen table here: two parts that play the same patch add its size twice.
        for (int n = 0; n < 32; ++n)
            sum += entrySize(image, table[2], image[static_cast<uint64_t>(table[6] + 512 * int64_t { i } + 256 + 2 * n)]);
        setEntrySize(image, table[1], i, sum);
    }
    for (int32_t i = 0; i < volumes; ++i) {
        int32_t sum = 0;
        for (int n = 0; n < 64; ++n) {
            // These slots name partials, so the sizes come from table[3] and not from the
            // performance or patch list.
            const int32_t t = GetTwoIntelSigned(image, table[5] + 512 * int64_t { i } + 32 + 2 * n);
            if (t >= 0)
                sum += entrySize(image, table[3], t);
        }
        setEntrySize(image, table[0], i, sum);
    }
}

// The new form is put together in a separate buffer, because source and target ranges overlap and
// the record is resized at the end.
void ConvertS50ParamRecord(ByteArray& record)
{
    uint8_t out[256];
    for (int k = 0; k <= 16; ++k)
        out[k] = record[static_cast<uint64_t>(k)];
    std::memset(out + 17, 0xDF, 235 - 17);
    // The source lies 61 bytes further on: 235 comes from 296, 255 from 316.
    for (int k = 235; k <= 255; ++k)
        out[k] = record[static_cast<uint64_t>(k + 61)];
    // Must stay behind the copy above: its targets run from 26 to 243, so for 235 .. 243 the
    // values written here win.
    for (int k = 50; k <= 267; ++k) {
        const uint8_t b = record[static_cast<uint64_t>(k)];
        // 30 is the highest value kept; 31 and above become 0xDF.
        out[k - 24] = b < 31 ? b : 0xDF;
    }
    record.Allocate(256);
    record.CopyMem(0, out, 256);
}

// Example: 0x12 0x34 0x56 gives the words 0x1230 and 0x5640, together 0x56401230. The 12 bits fill
// the top of each word, so its low four bits are 0.
uint32_t UnpackTwelveBitPair(const uint8_t* bytes)
{
    const uint32_t b0 = bytes[0];
    const uint32_t b1 = bytes[1];
    const uint32_t b2 = bytes[2];
    return (b1 & 0xF0) | (b0 << 8) | (((b1 & 0x0F) << 4) << 16) | (b2 << 24);
}

void UnpackTwelveBitSamples(ByteArray& samples)
{
    const uint64_t n = samples.size();
    // Rounds up: 7 bytes make 3 groups, of which the loop fills two and leaves the third at zero.
    // An empty array stays empty.
    const uint64_t groups = (n + 2) / 3;
    // The padded size at once: one zeroed block, no second copy.
    const uint64_t padded = (groups * 4 + kRolandClusterBytes - 1) / kRolandClusterBytes * kRolandClusterBytes;
    ByteArray out;
    out.Allocate(padded);
    const uint8_t* in = samples.data();
    uint8_t* to = out.data();
    for (uint64_t g = 0; g + 2 < n; g += 3, to += 4) {
        // Written byte by byte, so the output is little-endian on any host.
        const uint32_t pair = UnpackTwelveBitPair(in + g);
        to[0] = static_cast<uint8_t>(pair);
        to[1] = static_cast<uint8_t>(pair >> 8);
        to[2] = static_cast<uint8_t>(pair >> 16);
        to[3] = static_cast<uint8_t>(pair >> 24);
    }
    // Only now may the old array go, since `in` points into it.
    samples = std::move(out);
}

// Turns one signed byte for each of 88 keys into the 16-bit key slots whose low bytes
// UpdateS700DirSizes reads. A null `mode` skips the move but not the rest.
void ConvertRolandKeyBytes(ByteArray& record, int32_t stateFlags, const int32_t* mode)
{
    if (stateFlags != 0)
        return;
    // Has to run before the upper half is cleared, which would otherwise wipe the bytes to be
    // moved.
    if (mode != nullptr && *mode == 256)
        for (uint64_t k = 0; k < 256; ++k)
            record[k] = record[k + 256];
    for (uint64_t k = 256; k < 512; ++k)
        record[k] = 0;
    // The sign is carried over: byte 0xFF becomes -1. The slots written end at 431, well clear of
    // the source bytes 32 .. 119.
    for (int i = 0; i < 88; ++i)
        SetTwoIntel(record, 256 + 2 * i, SignedByte(record[static_cast<uint64_t>(32 + i)]));
}

int32_t ReadS50SampleSegments(const std::u16string& path, const std::vector<int32_t>& segments, int32_t count,
    ByteArray& output)
{
    // A negative count becomes 0; the output is then empty and the result 2.
    const int64_t total = std::clamp<int64_t>(count, 0, static_cast<int64_t>(segments.size()));
    output.Allocate(static_cast<uint64_t>(total) * kRolandClusterBytes);
    for (int64_t d = 0; d < total;) {
        int64_t run = 1;
        // Example: segments 4, 5, 6, 9 give a run of three and a run of one. The first is read as
        // 54 blocks from block 5,620 (5,548 + 18 × 4). The 64-bit sum keeps the comparison from
        // overflowing.
        while (d + run < total && int64_t { segments[static_cast<size_t>(d + run)] }
                   == int64_t { segments[static_cast<size_t>(d + run - 1)] } + 1)
            ++run;
        const int64_t first = kRolandWaveBlock + int64_t { kRolandClusterBlocks } * segments[static_cast<size_t>(d)];
        const int64_t blocks = kRolandClusterBlocks * run;
        ByteArray read;
        // The limit on `blocks` keeps the byte count of one read within 32 bits.
        if (first < 0 || first > INT32_MAX || blocks > INT32_MAX / 512
            || ReadDeviceData(path, static_cast<int32_t>(first), static_cast<int32_t>(blocks), read) != 2)
            return 1;
        // Segments land in list order, not disk order. A short read copies what came, and the rest
        // stays zero.
        output.CopyMem(static_cast<uint64_t>(d) * kRolandClusterBytes, read, 0,
            std::min<uint64_t>(read.size(), static_cast<uint64_t>(run) * kRolandClusterBytes));
        d += run;
    }
    return 2;
}

} // namespace morvex

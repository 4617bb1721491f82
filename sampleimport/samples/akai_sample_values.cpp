/*
 * Reads values out of Akai sample headers and out of the partition tables of Akai media. The
 * header routines take the whole array and the header's byte position, and find their fields at
 * fixed distances from it. The pitch routine builds on the rate, tune and semitone routines, and
 * the free-space routine builds on the partition size. Nothing is kept between calls, so the
 * device routines read the medium again each time.
 */
#include "sampleimport/samples/akai_sample_values.h"

#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/numeric_helpers.h"

#include <algorithm>
#include <cmath>

namespace morvex {
namespace {

constexpr int64_t kPartitionUnit = 34;
constexpr int64_t kUnitBytes = 512;

int32_t headerByte(const ByteArray& bytes, int64_t at)
{
    return at >= 0 && static_cast<uint64_t>(at) < bytes.size() ? bytes[static_cast<uint64_t>(at)] : 0;
}

// The size value of the partition entry at byte `at` of unit 34.
int32_t partitionEntrySize(const ByteArray& unit, int64_t at)
{
    // The division drops the low byte and leaves the second one: bytes 0 and 2 form the word 512,
    // which gives 2 x 4,096 = 8,192.
    if (headerByte(unit, at) <= 128)
        return GetTwoIntelSigned(unit, at) / 256 * 4096;
    return headerByte(unit, at + 1) * 2048;
}

} // namespace

bool IsAkaiTypeByte(const uint8_t* type)
{
    return type != nullptr && (*type == 1 || *type == 3 || *type == 7);
}

int32_t GetAkaiSampleRate(const ByteArray& bytes, int64_t header)
{
    const int32_t rate = GetTwoIntel(bytes, header + 138);
    return rate >= 500 ? rate : (headerByte(bytes, header + 1) + 1) * 22050;
}

float SemitonesBetween(int32_t a, int32_t b)
{
    if (a <= 0 || b <= 0)
        return 0.0f;
    return 12.0f * std::log2(static_cast<float>(a) / static_cast<float>(b));
}

int32_t GetAkaiTuning(const ByteArray& bytes, int64_t header, int32_t& rootKey, int32_t& sampleRate,
    int32_t& fineTune)
{
    const int32_t cents = ReadTuneCents(bytes, header + 20);
    sampleRate = GetAkaiSampleRate(bytes, header);
    const int32_t nominal = headerByte(bytes, header + 1) != 0 ? 44100 : 22050;
    const float total = static_cast<float>(cents) + 100.0f * SemitonesBetween(nominal, sampleRate);
    const int32_t t = RoundToInt(total);
    // A tune word of -384 at the nominal rate is -150 cents: the whole part -1 raises root key 60
    // to 61, and the remainder below leaves -50. Both cut toward zero, so key and cents belong
    // together.
    rootKey = ClampInt(headerByte(bytes, header + 2) - FloatToInt(static_cast<float>(t) * 0.01f), 0, 127);
    fineTune = t % 100;
    return fineTune;
}

void GetAkaiLoop(const ByteArray& bytes, ByteArray& out, int64_t header, ByteArray& loopRecord, int64_t dataOffset,
    int32_t kind, int32_t unused, const uint8_t* copyFlag)
{
    const int32_t start = std::max(GetFourIntel(bytes, header + 30), 0);
    const int32_t words = GetFourIntel(bytes, header + 34);
    const int32_t end = std::min(AlignAkaiLength(GetFourIntel(bytes, header + 38), kind), words);
    const int32_t length = GetFourIntel(bytes, header + 44);
    // With kind 0x70 and enough words, a loop end of 1,000 aligns to 960, and a length of 400 puts
    // the loop start at 560. A length that is negative or beyond the end puts it at 0.
    const int32_t loopStart = length >= 0 && length <= end ? end - length : 0;
    const bool hasLoops = headerByte(bytes, header + 16) != 0;
    if ((hasLoops && start > loopStart) || (copyFlag != nullptr && *copyFlag != 0 && words > 0)) {
        const int64_t from = header + dataOffset;
        const int64_t wanted = int64_t{ words } * 2;
        const int64_t present = from < 0 || static_cast<uint64_t>(from) >= bytes.size()
            ? 0
            : std::min<int64_t>(wanted, static_cast<int64_t>(bytes.size()) - from);
        out.Clear();
        // The full wanted length is requested even when the source ends early; just the bytes
        // present are copied.
        out.Allocate(static_cast<uint64_t>(std::max<int64_t>(wanted, 0)));
        if (present > 0)
            out.CopyMem(0, bytes, static_cast<uint64_t>(from), static_cast<uint64_t>(present));
    }
    BuildAkaiLoopBlock(bytes, out, header, loopRecord, dataOffset, kind, unused, 0);
}

int32_t ReadTuneCents(const ByteArray& bytes, int64_t index)
{
    return FloatToInt(static_cast<float>(GetTwoIntelSigned(bytes, index)) * 0.390625f);
}

int32_t GetAkaiPartitionSize(const std::u16string& device, const int32_t* index)
{
    ByteArray unit;
    if (index == nullptr || ReadDeviceData(device, static_cast<int32_t>(kPartitionUnit), 1, unit) != 2
        || unit.size() < static_cast<uint64_t>(kUnitBytes))
        return 0;
    if (*index == -1)
        return partitionEntrySize(unit, 258);
    const int32_t entries = headerByte(unit, 256);
    int64_t total = 0;
    // The second limit keeps both bytes of an entry inside the unit, whatever count byte 256
    // holds.
    for (int32_t i = 0; i < entries && 258 + 2 * int64_t{ i } + 1 < kUnitBytes; ++i) {
        const int32_t size = partitionEntrySize(unit, 258 + 2 * int64_t{ i });
        // Compared before the entry is added: with sizes 8,192 and 4,096, index 0 finds the first
        // entry and index 8,192 the second.
        if (total == *index)
            return size;
        total += size;
    }
    return 0;
}

int64_t GetAkaiPartitionFreeBytes(const std::u16string& device, const int32_t* index)
{
    if (index == nullptr)
        return 0;
    const int32_t count = FloatToInt(static_cast<float>(GetAkaiPartitionSize(device, index)) * 0.0625f);
    if (count <= 0)
        return 0;
    ByteArray map;
    // 133 is the number of 16-bit words before byte 266, and a unit holds 256 words: a partition
    // size of 4,096 has 256 entries, so 389 words need two units.
    const int32_t units = DivRoundAway(count + 133, 256);
    if (ReadDeviceData(device, *index + 3, units, map) != 2)
        return 0;
    int64_t free = 0;
    // Only entries the read gave count: bytes it did not give are no free
    // blocks.
    for (int64_t i = 0; i < count && 266 + 2 * i + 2 <= static_cast<int64_t>(map.size()); ++i)
        if (GetTwoIntel(map, 266 + 2 * i) == 0)
            free += 8192;
    return free;
}

} // namespace morvex

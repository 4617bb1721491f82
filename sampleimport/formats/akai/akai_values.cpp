#include "sampleimport/formats/akai/akai_values.h"

#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"

#include <cmath>

namespace morvex {

int32_t AkaiTypeToFileType(uint8_t type, int32_t family)
{
    if (family != kAkaiFamily)
        return 0;
    switch (type) {
    case kAkaiS1000Program:
        return 35;
    case kAkaiS3000Program:
        return 34;
    case kAkaiS1000Sample:
        return 37;
    case kAkaiS3000Sample:
        return 36;
    case kAkaiS3000Multi:
        return 38;
    case 0xF4:
        return 39;
    default:
        return 0;
    }
}

int32_t GetAkaiVolumeDirSize(const ByteArray& volume)
{
    const int32_t firstBlock = GetIntelBytes(volume, 20, 2);
    return firstBlock <= 1 ? kAkaiS1000DirSize : kAkaiS3000DirSize;
}

int32_t RoundAkaiLoopPoint(int32_t value, int32_t type)
{
    const int32_t step = type == 0x70 ? 64 : type == 0xE8 ? 8 : 16;
    return value / step * step;
}

void SplitAkaiTune(const ByteArray& bytes, ByteArray& out, int64_t sourcePosition, int64_t outputPosition,
    int32_t centsFirst)
{
    const int32_t word = static_cast<int16_t>(GetIntelBytes(bytes, sourcePosition, 2));
    const int32_t total = FloatToInt(static_cast<float>(word) * 0.390625f);
    int32_t semitones = total / 100;
    int32_t cents = total % 100;
    if (cents > 50) {
        ++semitones;
        cents -= 100;
    } else if (cents < -50) {
        --semitones;
        cents += 100;
    }
    const int32_t first = centsFirst == 1 ? cents : semitones;
    const int32_t second = centsFirst == 1 ? semitones : cents;
    out[static_cast<uint64_t>(outputPosition)] = LowByte(first);
    out[static_cast<uint64_t>(outputPosition + 1)] = LowByte(second);
}

double RateToSemitones(int32_t a, int32_t b)
{
    if (b == 0)
        return 0.0;
    const int64_t quotient = static_cast<int64_t>(a) / b;
    if (quotient <= 0)
        return 0.0;
    return 12.0 * std::log2(static_cast<double>(quotient));
}

bool FindStringIndex(const std::vector<std::u16string>& list, const std::u16string& text, int32_t& index)
{
    if (text.empty())
        return false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == text) {
            index = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

} // namespace morvex

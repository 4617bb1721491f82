/*
 * Turns raw bytes of Akai directories, sample headers and tune words into listing codes, directory
 * sizes, pitches and loop points. Each result depends on the arguments alone, so no call has to
 * come before another. GetAkaiSamplePitch takes the rate part of its cents from RateToSemitones,
 * and BuildAkaiLoopBlock leaves the loop decision to GetAkaiLoopPoints and only stores the answer
 * in the block.
 */
#include "sampleimport/formats/akai/akai_values.h"

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"

#include <algorithm>
#include <climits>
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
    // Division and remainder both truncate toward zero, so the parts share the sign of the total.
    // Word -448 is -175 cents: first -1 and -75, then -2 and 25 after the carry below.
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
    // The quotient is taken in whole numbers before the logarithm: 44100 / 32000 is 1 and gives 0,
    // 44100 / 22050 is 2 and gives 12. Widening to 64 bits keeps INT32_MIN / -1 from overflowing.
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

void GetAkaiSamplePitch(const ByteArray& volume, int64_t header, int32_t& rootKey, int32_t& sampleRate,
    int32_t& fineTune)
{
    const int32_t bandwidth = AkaiByte(volume, header + 1);
    sampleRate = GetTwoIntel(volume, header + 138);
    if (sampleRate < 500)
        sampleRate = (bandwidth + 1) * 22050;
    const int32_t nominal = bandwidth != 0 ? 44100 : 22050;
    const auto tune = static_cast<int32_t>(static_cast<float>(GetTwoIntelSigned(volume, header + 20)) * 0.390625f);
    // With the bandwidth byte set, a rate of 22050 and tune word 128, this is 50 + 1200 = 1250
    // cents. That leaves a fine tune of 50 and lowers a unity key of 60 by 12 whole semitones to
    // 48.
    const int32_t cents = RoundToInt(static_cast<float>(tune)
        + static_cast<float>(RateToSemitones(nominal, sampleRate) * 100.0));
    fineTune = cents % 100;
    rootKey = ClampInt(AkaiByte(volume, header + 2) - static_cast<int32_t>(static_cast<float>(cents) * 0.01f), 0, 127);
}

bool GetAkaiLoopPoints(const ByteArray& volume, int64_t header, int32_t typeCode, int32_t& loopStart,
    int32_t& loopEnd)
{
    if (AkaiByte(volume, header + 16) == 0 || AkaiByte(volume, header + 19) >= 2
        || GetTwoIntel(volume, header + 48) == 0)
        return false;
    const int32_t step = typeCode == 112 ? 64 : typeCode == 0xE8 ? 8 : 16;
    // The three points stay unsigned, then go through 64-bit arithmetic, so values above INT32_MAX
    // neither turn negative nor wrap before the final clamp.
    const auto at = static_cast<uint32_t>(GetFourIntel(volume, header + 38));
    const auto end = static_cast<uint32_t>(GetFourIntel(volume, header + 34));
    const auto length = static_cast<uint32_t>(GetFourIntel(volume, header + 44));
    // For type code 112, a loop-at point of 1000 rounds down to 960. With an end marker of 5000
    // and a length of 500, m is 960 and the loop runs from 460 to 959.
    const int64_t m = std::min<int64_t>(at / static_cast<uint32_t>(step) * static_cast<uint32_t>(step), end);
    const int64_t start = length <= m ? m - length : 0;
    loopStart = static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX));
    loopEnd = static_cast<int32_t>(std::min<int64_t>(m - 1, INT32_MAX));
    return true;
}

void BuildAkaiLoopBlock(const ByteArray& volume, ByteArray&, int64_t header, ByteArray& loopBlock, int64_t,
    int32_t typeCode, int32_t, int32_t)
{
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    if (GetAkaiLoopPoints(volume, header, typeCode, loopStart, loopEnd)) {
        // The block must reach past byte 59, the last one written below; growing it keeps what it
        // already holds.
        if (loopBlock.size() < 68)
            loopBlock.ResizePreserve(68);
        loopBlock[36] = 1;
        SetFourIntel(loopBlock, 52, loopStart);
        SetFourIntel(loopBlock, 56, loopEnd);
    } else if (loopBlock.size() >= 40) {
        loopBlock[36] = 0;
    }
}

} // namespace morvex

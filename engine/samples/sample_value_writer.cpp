#include "sample_value_writer.h"

#include "engine/files/byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Truncates toward zero; NaN becomes INT32_MIN. Values beyond the int32 range
// saturate, so that full scale (+1.0 of a 32-bit sample) is the largest value
// rather than wrapping to the lowest.
int64_t truncatedOrLowest(double scaled) noexcept
{
    if (std::isnan(scaled))
        return INT32_MIN;
    return static_cast<int64_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

int32_t clampTo(int64_t value, int64_t lo, int64_t hi) noexcept
{
    return static_cast<int32_t>(std::clamp(value, lo, hi));
}

} // namespace

int32_t storedSampleBytes(int32_t formatCode) noexcept
{
    switch (formatCode) {
    case 0:
    case 4:
        return 4;
    case 1:
    case 21:
        return 1;
    case 2:
        return 2;
    case 3:
        return 3;
    default:
        return 0;
    }
}

int32_t integerSampleValue(float value, int32_t formatCode) noexcept
{
    const double x = value;
    switch (formatCode) {
    // 8-bit values are read back as steps of 1/127, which a float does not
    // hold exactly: truncating would store a value read from a file one step
    // lower, so that an edit that only moves values (a reverse) changed them.
    case 1:
        return clampTo(truncatedOrLowest(std::round(x * 127.0) + 128.0), 0, 255);
    case 21:
        return clampTo(truncatedOrLowest(std::round(x * 127.0)), -128, 127);
    case 2:
        return clampTo(truncatedOrLowest(x * 32768.0), -32768, 32767);
    case 3:
        return clampTo(truncatedOrLowest(x * 8388608.0), -8388608, 8388607);
    case 4:
        return clampTo(truncatedOrLowest(x * 2147483648.0), INT32_MIN, INT32_MAX);
    default:
        return 0;
    }
}

void storeSampleValue(void* data, int32_t index, int32_t formatCode, float value, bool bigEndian) noexcept
{
    const int32_t bytes = storedSampleBytes(formatCode);
    if (bytes == 0 || data == nullptr)
        return;
    uint32_t word;
    if (formatCode == 0)
        std::memcpy(&word, &value, 4);
    else
        word = static_cast<uint32_t>(integerSampleValue(value, formatCode));
    uint8_t le[4];
    engine_bytes::store32(le, word);
    if (bigEndian)
        std::reverse(le, le + bytes);
    std::memcpy(static_cast<uint8_t*>(data) + int64_t(index) * bytes, le, size_t(bytes));
}

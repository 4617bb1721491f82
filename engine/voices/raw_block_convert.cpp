#include "engine/voices/raw_block_convert.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "samples are read in the host's order");

namespace {

constexpr int kBlockValues = 512;

} // namespace

void ConvertRawBlock16(const uint8_t* payload, float* destination, float factor) noexcept
{
    for (int i = 0; i < kBlockValues; ++i, payload += 2) {
        const auto value = static_cast<int16_t>(static_cast<uint16_t>(payload[0] | payload[1] << 8));
        destination[i] = static_cast<float>(value) * factor;
    }
}

void ConvertRawBlock24(const uint8_t* payload, float* destination, float factor) noexcept
{
    // Each sample is taken as the low three bytes of a 4-byte little-endian
    // read moved to the top of the word, then shifted back arithmetically so
    // that its sign comes from bit 23. The last sample is assembled from its
    // three bytes: a 4-byte read would pass the end of the payload.
    int i = 0;
    for (; i < kBlockValues - 1; ++i, payload += 3) {
        uint32_t word;
        std::memcpy(&word, payload, sizeof word);
        destination[i] = static_cast<float>(static_cast<int32_t>(word << 8) >> 8) * factor;
    }
    const uint32_t top = static_cast<uint32_t>(payload[0]) << 8 | static_cast<uint32_t>(payload[1]) << 16
        | static_cast<uint32_t>(payload[2]) << 24;
    destination[i] = static_cast<float>(static_cast<int32_t>(top) >> 8) * factor;
}

void ConvertRawBlock32(const uint8_t* payload, float* destination, float factor) noexcept
{
    for (int i = 0; i < kBlockValues; ++i, payload += 4) {
        const uint32_t bits = static_cast<uint32_t>(payload[0]) | static_cast<uint32_t>(payload[1]) << 8
            | static_cast<uint32_t>(payload[2]) << 16 | static_cast<uint32_t>(payload[3]) << 24;
        destination[i] = static_cast<float>(static_cast<int32_t>(bits)) * factor;
    }
}

#pragma once
// The bytes of a 44,100 Hz 16-bit stereo WAV file of `frames` frames: the
// 44-byte header filled, the frames (from byte 44) zero for the caller to
// write.

#include "engine/files/byte_order.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

inline std::vector<uint8_t> stereoWavImage(int32_t frames)
{
    const uint32_t dataBytes = uint32_t(frames) * 4;
    std::vector<uint8_t> bytes(44 + size_t(dataBytes));
    uint8_t* h = bytes.data();
    std::memcpy(h, "RIFF", 4);
    engine_bytes::store32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    engine_bytes::store32(h + 16, 16);
    engine_bytes::store16(h + 20, 1);
    engine_bytes::store16(h + 22, 2);
    engine_bytes::store32(h + 24, 44100);
    engine_bytes::store32(h + 28, 44100 * 4);
    engine_bytes::store16(h + 32, 4);
    engine_bytes::store16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    engine_bytes::store32(h + 40, dataBytes);
    return bytes;
}

} // namespace bench

#pragma once
// The raw block converters of the compressed sample blocks: one block of 512
// integer samples, stored little-endian in their low 2, 3 or 4 bytes, into
// 512 floats, each float(sample) × factor (single-precision conversion with
// round to nearest even, then one single-precision multiplication).
//
// The payload may lie anywhere (no alignment) and is read exactly: 1,024,
// 1,536 or 2,048 bytes, never a byte more. Two routes give the same floats:
// the vector route (SSE2, eight values a step) and the one-value route; the
// block decoder's route (compressedDecodeRoute) is taken unless one is
// given. A destination that overlaps the payload always takes the one-value
// route, over a copy of the payload, so the result is the same as for
// separate memory.
//
// Audio thread and any other thread: pure functions, no allocation, no lock.

#include <cstdint>

enum class CompressedDecodeRoute;

// 512 signed 16-bit samples (1,024 bytes).
void ConvertRawBlock16(const uint8_t* payload, float* destination, float factor) noexcept;
void ConvertRawBlock16(
    const uint8_t* payload, float* destination, float factor, CompressedDecodeRoute route) noexcept;
// 512 signed 24-bit samples of 3 bytes each, packed without gaps (1,536
// bytes), each sign-extended from bit 23.
void ConvertRawBlock24(const uint8_t* payload, float* destination, float factor) noexcept;
void ConvertRawBlock24(
    const uint8_t* payload, float* destination, float factor, CompressedDecodeRoute route) noexcept;
// 512 signed 32-bit samples (2,048 bytes).
void ConvertRawBlock32(const uint8_t* payload, float* destination, float factor) noexcept;
void ConvertRawBlock32(
    const uint8_t* payload, float* destination, float factor, CompressedDecodeRoute route) noexcept;

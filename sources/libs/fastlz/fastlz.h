#pragma once
// Our codec of the FastLZ block format, levels 1 and 2, byte-compatible with
// the reference implementation: blocks it writes decode there and blocks
// written there decode here.
//
// A block is a sequence of instructions: literal runs of 1 to 32 bytes and
// back references of at least 3 bytes. The first instruction is always a
// literal run, and the top three bits of the block's first byte hold the
// level minus 1. Level 1 reaches 8,192 bytes back and copies at most 264 bytes
// per reference; level 2 reaches 73,727 bytes back and has no length limit.
//
// Unlike the reference, every call is told the size of its output buffer and
// never writes past it, and decompression checks every count, length and
// distance against the bytes it has, so damaged input fails instead of
// reading or writing out of bounds. Thread-safe: no state between calls.

#include <cstddef>
#include <cstdint>

namespace QV::FastLZ {

// The level a block declares: its first byte's top three bits + 1 (1 to 8);
// 0 for an empty block. Only 1 and 2 decode.
int blockLevel(const void* block, std::size_t size) noexcept;

// The level the sound container packs with: 1 below 65,536 input bytes,
// 2 from 65,536 on.
int levelForSize(std::size_t size) noexcept;

// The largest block compress can produce from size input bytes (a block of
// literal runs only): size + ceil(size / 32).
std::size_t maxCompressedSize(std::size_t size) noexcept;

// Compresses size bytes at level 1 or 2 into out, which holds capacity bytes.
// Returns the block's length; 0 for an empty input, a level other than 1 or
// 2, or a block that does not fit into capacity. The buffers must not
// overlap. Allocates one 64 KiB hash table per call.
std::size_t compress(int level, const void* in, std::size_t size, void* out, std::size_t capacity);

// Decompresses a block of size bytes (its level from its first byte) into
// out, which holds capacity bytes. Returns the number of bytes produced; 0
// for an empty block, a level other than 1 or 2, a block cut short, a
// reference before the start of the output, or output beyond capacity. What
// was written into out before a failure is undefined. Never allocates.
std::size_t decompress(const void* in, std::size_t size, void* out, std::size_t capacity) noexcept;

} // namespace QV::FastLZ

#pragma once
// The decoder of compressed sample blocks ("qcw" files): one block of 512
// frames of one channel, or the pair of blocks of a stereo segment, into 512
// single-precision values per channel.
//
// Block layout (little-endian): a 16-byte header (u32 magic 0x3E9A0C16, i32
// start value, i16 width, u16 flags, u32 reserved) followed by 64 × |width|
// payload bytes. Width 2..31: 512 deltas of `width` bits, packed least
// significant bit first into little-endian 32-bit words; delta k (0..510) is
// sample k + 1 minus sample k, delta 511 is padding and never read into the
// result. Width -16, -24, -32: 512 raw samples of 2, 3 or 4 bytes. Flags bit
// 0: this block (mid) and the next (side) form a pair; bit 1: the samples
// are 32-bit float bit patterns, rebuilt exactly instead of being scaled.
// Blocks lie back to back; within a segment the channels' blocks follow in
// channel order.
//
// Float mode: slot 0 is float(start) × factor, slot k + 1 is float(start +
// delta 0 + ... + delta k) × factor with 32-bit wrap-around; raw slot i is
// float(sample i) × factor. The factor follows the caller's bit depth: 2^-15
// for 16, 2^-23 for 24, 2^-31 for 32 and 0 for anything else.
//
// Two routes give bit-identical results: a vector route (one SSE2 kernel per
// width 2..23) and a portable one. The route is read once from the
// processor's SSE2 feature bit, before the first decode; tests force it.
//
// Every decode checks the blocks it walks over (magic, a width the format
// knows, header and payload inside the data) and answers false, leaving the
// destinations untouched, when one fails. Nothing reads past a block's
// payload or writes past 512 values per destination. Payloads and
// destinations may have any alignment (16 bytes is the usual and fast case).
//
// Audio thread and any other thread: no allocation, no lock, no state kept
// between calls; threads may decode at once into distinct destinations.

#include <cstdint>

struct CompressedBlockHeader {
    static constexpr uint32_t kSize = 16;
    static constexpr uint16_t kMidSidePair = 1; // flags bit 0
    static constexpr uint16_t kBitPatterns = 2; // flags bit 1

    uint32_t magic = 0;
    int32_t startValue = 0;
    int16_t width = 0;
    uint16_t flags = 0;
    uint32_t reserved = 0;

    // The header at `bytes` (16 readable bytes, any alignment).
    static CompressedBlockHeader read(const uint8_t* bytes) noexcept;

    // 64 × |width|.
    uint32_t payloadBytes() const noexcept;
    bool hasMagic() const noexcept;
    // Whether the decoder knows the block: width 2..31, -16, -24 or -32; in
    // bit-pattern mode only 2..31 or -32.
    bool isDecodable() const noexcept;
};

enum class CompressedDecodeRoute { portable, vector };

// The process-wide route: read from the processor feature word of the system
// facts on first use or by initCompressedDecodeRoute (at engine start).
// Set it only while nothing decodes.
CompressedDecodeRoute compressedDecodeRoute() noexcept;
void setCompressedDecodeRoute(CompressedDecodeRoute route) noexcept;
void initCompressedDecodeRoute() noexcept;

// The scale of a sample of `bitDepth` bits, as in the header comment.
float compressedBlockFactor(int32_t bitDepth) noexcept;

// Decodes block `blockIndex` of the chain that starts at `firstBlock` and
// ends before `dataEnd` (an index of 0 or below is the first block). False
// when a block up to the one reached has no magic, an unknown width or does
// not fit before `dataEnd`; the destination (512 values) is then untouched.
bool DecodeCompressedBlock(int32_t bitDepth, int32_t blockIndex, const uint8_t* firstBlock,
                           const uint8_t* dataEnd, float* destination) noexcept;

// Decodes the block at `firstBlock` into destination 0 and the block after
// it into destination 1, each by its own width and flags. When the first
// block's pair bit is set, destination 0 then holds mid + side and
// destination 1 mid - side, frame by frame (the second block's pair bit is
// not read). False, both destinations untouched, unless both blocks pass the
// checks of DecodeCompressedBlock.
bool DecodeCompressedBlockPair(int32_t bitDepth, const uint8_t* firstBlock, const uint8_t* dataEnd,
                               float* destination0, float* destination1) noexcept;

// Decodes one segment of a compressed sample, `bytes` long (its channels'
// blocks back to back), into one destination of 512 values per channel;
// a pair (mid/side) decodes together. False when a block fails its checks
// or the segment holds fewer blocks than channels.
bool DecodeCompressedSegment(int32_t bitDepth, const uint8_t* data, int32_t bytes, float* const* destinations,
                             int32_t channels) noexcept;

// Decodes one payload of 64 × |width| bytes by its header (magic and bounds
// are the caller's to check) on the process-wide route, or on the route
// given. False, the destination untouched, when the header is not
// decodable.
bool DecodeBlockPayload(const CompressedBlockHeader& header, const uint8_t* payload, float* destination,
                        float factor) noexcept;
bool DecodeBlockPayload(const CompressedBlockHeader& header, const uint8_t* payload, float* destination,
                        float factor, CompressedDecodeRoute route) noexcept;

// The portable delta reader for any width 2..31: slot 0 and slots 1..511 as
// in the header comment. Reads exactly the 64 × width payload bytes.
void UnpackDeltasGeneric(int32_t width, const uint8_t* payload, int32_t start, float* destination,
                         float factor) noexcept;
// The same sums stored as their 32-bit patterns, without conversion or
// factor: a float sample's exact bits.
void UnpackDeltaBits(int32_t width, const uint8_t* payload, int32_t start, float* destination) noexcept;

// The vector kernels, one per width (SSE2). Each decodes all 512 deltas,
// padding included, into slots 0..511: slot k holds float(start + delta 0 +
// ... + delta k) × factor, one slot below the final place (the dispatcher
// moves them up and writes slot 0).
void UnpackDeltas2(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas3(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas4(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas5(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas6(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas7(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas8(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas9(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas10(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas11(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas12(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas13(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas14(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas15(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas16(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas17(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas18(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas19(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas20(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas21(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas22(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;
void UnpackDeltas23(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept;

/*
 * Turns compressed sample blocks into 512 floats each. A block is a 16-byte header and a payload
 * whose size follows from the header's width: positive widths hold packed deltas that are summed
 * up from a start value, negative ones hold raw values. The segment decoder walks the blocks
 * channel by channel and hands each single block or mid/side pair to the block decoders, which
 * check the bounds before the payload is unpacked. One process-wide route picks the vector or the
 * portable code, and is determined on first use unless it was set before.
 */
#include "compressed_block_decoder.h"

#include "compressed_sample_writer.h"
#include "raw_block_convert.h"
#include "varave/gp/system_facts.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

static_assert(std::endian::native == std::endian::little, "payload words are read in the host's order");

namespace {

constexpr int kBlockValues = CompressedSampleFormat::kBlockFrames;
static_assert(kBlockValues == 512 && CompressedBlockHeader::kSize == CompressedSampleFormat::kBlockHeadSize);

// -1 unread, else the route's value.
std::atomic<int> gRoute{-1};

using DeltaKernel = void (*)(const uint8_t*, int32_t, float*, float) noexcept;

// Indexed by width. Entries 0 and 1 are never called because isDecodable() refuses those widths,
// and widths 24 to 31 take the generic reader.
constexpr DeltaKernel kDeltaKernels[24] = {
    nullptr,        nullptr,        UnpackDeltas2,  UnpackDeltas3,  UnpackDeltas4,  UnpackDeltas5,
    UnpackDeltas6,  UnpackDeltas7,  UnpackDeltas8,  UnpackDeltas9,  UnpackDeltas10, UnpackDeltas11,
    UnpackDeltas12, UnpackDeltas13, UnpackDeltas14, UnpackDeltas15, UnpackDeltas16, UnpackDeltas17,
    UnpackDeltas18, UnpackDeltas19, UnpackDeltas20, UnpackDeltas21, UnpackDeltas22, UnpackDeltas23,
};

inline uint32_t loadWord(const uint8_t* bytes) noexcept
{
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline void storePattern(float* destination, uint32_t pattern) noexcept
{
    std::memcpy(destination, &pattern, sizeof pattern);
}

// The scalar bit reader shared by the float and the bit-pattern form: calls
// put(slot, sum) for slot 0 (the start value) and for the sums after deltas
// 0..510. It loads a payload word only when a delta needs bits of it, so the
// padding delta's word is never read past.
template <typename Put>
inline void readDeltas(int32_t width, const uint8_t* payload, int32_t start, Put put) noexcept
{
    const int w = width;
    // Unsigned, so that a sum passing the 32-bit range wraps instead of being undefined; the
    // callers turn it back into a signed value or a bit pattern.
    uint32_t sum = static_cast<uint32_t>(start);
    put(0, sum);
    uint32_t word = loadWord(payload);
    int used = 0; // bits of `word` already taken
    const uint8_t* next = payload + 4;
    for (int k = 0; k < kBlockValues - 1; ++k) {
        if (used == 32) {
            word = loadWord(next);
            next += 4;
            used = 0;
        }
        uint32_t top;
        if (used + w <= 32) {
            // Puts the delta's highest bit at bit 31, dropping the later deltas above it. With w =
            // 5 and used = 10, bits 10 to 14 move up by 17.
            top = word << (32 - used - w);
            used += w;
        } else {
            const uint32_t following = loadWord(next);
            next += 4;
            // The delta straddles two words: its low bits are the top of `word`, its high bits the
            // bottom of `following`. With w = 5 and used = 30, two bits come from the first and
            // three from the second, and used becomes 3. Here used lies between 2 and 31, so no
            // shift reaches 32.
            top = ((word >> used) | (following << (32 - used))) << (32 - w);
            word = following;
            used = used + w - 32;
        }
        // The arithmetic right shift brings the delta down and extends its sign: with w = 2, the
        // bits 11 become -1.
        sum += static_cast<uint32_t>(static_cast<int32_t>(top) >> (32 - w));
        put(k + 1, sum);
    }
}

// Works in place: afterwards `mid` holds the sum and `side` the difference, with no halving. Both
// inputs are read before either is overwritten, and the two buffers must not overlap.
void recombineMidSide(float* mid, float* side, CompressedDecodeRoute route) noexcept
{
    if (route == CompressedDecodeRoute::vector) {
        for (int i = 0; i < kBlockValues; i += 4) {
            const __m128 m = _mm_loadu_ps(mid + i);
            const __m128 s = _mm_loadu_ps(side + i);
            _mm_storeu_ps(mid + i, _mm_add_ps(m, s));
            _mm_storeu_ps(side + i, _mm_sub_ps(m, s));
        }
        return;
    }
    for (int i = 0; i < kBlockValues; ++i) {
        const float m = mid[i];
        const float s = side[i];
        mid[i] = m + s;
        side[i] = m - s;
    }
}

// The header of the block at `block` when the block is one the decoder knows
// and lies whole before `end`.
bool checkedBlock(const uint8_t* block, const uint8_t* end, CompressedBlockHeader& header) noexcept
{
    if (!block || !end || end < block)
        return false;
    const auto room = static_cast<std::size_t>(end - block);
    if (room < CompressedBlockHeader::kSize)
        return false;
    header = CompressedBlockHeader::read(block);
    // The subtraction cannot wrap, since the room for a header was tested above.
    return header.hasMagic() && header.isDecodable() && room - CompressedBlockHeader::kSize >= header.payloadBytes();
}

} // namespace

CompressedBlockHeader CompressedBlockHeader::read(const uint8_t* bytes) noexcept
{
    CompressedBlockHeader h;
    h.magic = loadWord(bytes);
    h.startValue = static_cast<int32_t>(loadWord(bytes + 4));
    // Going through 16 bits keeps the sign: the bytes F0 FF give 0xFFF0, which is -16.
    h.width = static_cast<int16_t>(static_cast<uint16_t>(bytes[8] | bytes[9] << 8));
    h.flags = static_cast<uint16_t>(bytes[10] | bytes[11] << 8);
    h.reserved = loadWord(bytes + 12);
    return h;
}

uint32_t CompressedBlockHeader::payloadBytes() const noexcept
{
    // 512 values of |width| bits are 64 x |width| bytes: width 5 takes 320 bytes, width -24 takes
    // 1,536. For deltas this includes the padding delta.
    return 64u * static_cast<uint32_t>(width < 0 ? -width : width);
}

bool CompressedBlockHeader::hasMagic() const noexcept { return magic == CompressedSampleFormat::kBlockMagic; }

// The accepted widths are what the unpacking relies on: they bound the kernel index and keep the
// bit reader's shifts below 32. Packed deltas are allowed with or without bit patterns, but raw
// bit patterns only as whole 32-bit floats.
bool CompressedBlockHeader::isDecodable() const noexcept
{
    if (width >= 2 && width <= 31)
        return true;
    if ((flags & kBitPatterns) != 0)
        return width == -32;
    return width == -16 || width == -24 || width == -32;
}

CompressedDecodeRoute compressedDecodeRoute() noexcept
{
    // Relaxed order is enough because the number itself is all that is passed between threads;
    // several of them may run the initialisation at once.
    int route = gRoute.load(std::memory_order_relaxed);
    if (route < 0) {
        initCompressedDecodeRoute();
        route = gRoute.load(std::memory_order_relaxed);
    }
    return static_cast<CompressedDecodeRoute>(route);
}

void setCompressedDecodeRoute(CompressedDecodeRoute route) noexcept
{
    gRoute.store(static_cast<int>(route), std::memory_order_relaxed);
}

void initCompressedDecodeRoute() noexcept
{
    const bool sse2 = (QV::GP::systemFacts().processorFeatures & QV::GP::ProcessorFeature::sse2) != 0;
    setCompressedDecodeRoute(sse2 ? CompressedDecodeRoute::vector : CompressedDecodeRoute::portable);
}

// Scales a signed integer of the given depth to -1 up to 1: at 16 bits, -32768 x 2^-15 = -1. Any
// other depth gives 0, which turns integer blocks into zeros but does not touch bit-pattern
// blocks, since they take no factor.
float compressedBlockFactor(int32_t bitDepth) noexcept
{
    switch (bitDepth) {
    case 16:
        return 0x1p-15f;
    case 24:
        return 0x1p-23f;
    case 32:
        return 0x1p-31f;
    default:
        return 0.0f;
    }
}

void UnpackDeltasGeneric(int32_t width, const uint8_t* payload, int32_t start, float* destination,
                         float factor) noexcept
{
    readDeltas(width, payload, start, [destination, factor](int slot, uint32_t sum) {
        destination[slot] = static_cast<float>(static_cast<int32_t>(sum)) * factor;
    });
}

// The sums are the bits of the floats themselves, so they are stored unconverted and unscaled, and
// each float comes back exactly.
void UnpackDeltaBits(int32_t width, const uint8_t* payload, int32_t start, float* destination) noexcept
{
    readDeltas(width, payload, start,
               [destination](int slot, uint32_t sum) { storePattern(destination + slot, sum); });
}

bool DecodeBlockPayload(const CompressedBlockHeader& header, const uint8_t* payload, float* destination,
                        float factor) noexcept
{
    return DecodeBlockPayload(header, payload, destination, factor, compressedDecodeRoute());
}

// Checks the width but knows no end of data: the caller must ensure that payloadBytes() bytes can
// be read and 512 floats written.
bool DecodeBlockPayload(const CompressedBlockHeader& header, const uint8_t* payload, float* destination,
                        float factor, CompressedDecodeRoute route) noexcept
{
    if (!header.isDecodable())
        return false;
    const int32_t width = header.width;
    // Tested before the width switch because -32 has two meanings: floats to copy with this flag,
    // integers to convert without it.
    if ((header.flags & CompressedBlockHeader::kBitPatterns) != 0) {
        if (width == -32)
            std::memcpy(destination, payload, kBlockValues * sizeof(float));
        else
            UnpackDeltaBits(width, payload, header.startValue, destination);
        return true;
    }
    switch (width) {
    case -16:
        ConvertRawBlock16(payload, destination, factor, route);
        return true;
    case -24:
        ConvertRawBlock24(payload, destination, factor, route);
        return true;
    case -32:
        ConvertRawBlock32(payload, destination, factor, route);
        return true;
    default:
        break;
    }
    if (route == CompressedDecodeRoute::vector && width <= 23) {
        // The kernel leaves every sum one slot low; move them up and put the
        // start value in front (the padding delta's sum falls off the end).
        kDeltaKernels[width](payload, header.startValue, destination, factor);
        // The ranges overlap, so this must be memmove, and it must run before slot 0 is
        // overwritten, which until then holds the first delta's sum.
        std::memmove(destination + 1, destination, (kBlockValues - 1) * sizeof(float));
        destination[0] = static_cast<float>(header.startValue) * factor;
    } else {
        UnpackDeltasGeneric(width, payload, header.startValue, destination, factor);
    }
    return true;
}

bool DecodeCompressedBlock(int32_t bitDepth, int32_t blockIndex, const uint8_t* firstBlock,
                           const uint8_t* dataEnd, float* destination) noexcept
{
    if (!destination)
        return false;
    const uint8_t* block = firstBlock;
    CompressedBlockHeader header;
    // Block sizes vary, so a block is found only by stepping over all those before it, each
    // checked before its size is used. An index of 0 or less gives the first block.
    for (int32_t i = 0;; ++i) {
        if (!checkedBlock(block, dataEnd, header))
            return false;
        if (i >= blockIndex)
            break;
        block += CompressedBlockHeader::kSize + header.payloadBytes();
    }
    return DecodeBlockPayload(header, block + CompressedBlockHeader::kSize, destination,
                              compressedBlockFactor(bitDepth));
}

bool DecodeCompressedBlockPair(int32_t bitDepth, const uint8_t* firstBlock, const uint8_t* dataEnd,
                               float* destination0, float* destination1) noexcept
{
    CompressedBlockHeader mid;
    CompressedBlockHeader side;
    if (!destination0 || !destination1 || !checkedBlock(firstBlock, dataEnd, mid))
        return false;
    const uint8_t* second = firstBlock + CompressedBlockHeader::kSize + mid.payloadBytes();
    // Both blocks are checked before either is decoded, so a refused pair leaves both destinations
    // untouched.
    if (!checkedBlock(second, dataEnd, side))
        return false;
    const CompressedDecodeRoute route = compressedDecodeRoute();
    const float factor = compressedBlockFactor(bitDepth);
    // The results can be ignored, as checkedBlock() has already established that both widths are
    // decodable.
    DecodeBlockPayload(mid, firstBlock + CompressedBlockHeader::kSize, destination0, factor, route);
    DecodeBlockPayload(side, second + CompressedBlockHeader::kSize, destination1, factor, route);
    // The first block's flag alone decides; without it the two blocks stay independent channels.
    if ((mid.flags & CompressedBlockHeader::kMidSidePair) != 0)
        recombineMidSide(destination0, destination1, route);
    return true;
}

// Expects one block per channel, in channel order. When a later block is refused, the channels
// decoded before it have already been written.
bool DecodeCompressedSegment(int32_t bitDepth, const uint8_t* data, int32_t bytes, float* const* destinations,
                             int32_t channels) noexcept
{
    if (!data || bytes <= 0)
        return false;
    const uint8_t* end = data + bytes;
    const uint8_t* block = data;
    for (int32_t c = 0; c < channels;) {
        if (end - block < int32_t(CompressedBlockHeader::kSize))
            return false;
        const CompressedBlockHeader header = CompressedBlockHeader::read(block);
        const int64_t size = int64_t(CompressedBlockHeader::kSize) + header.payloadBytes();
        if (!header.hasMagic() || size > end - block)
            return false;
        // A pair needs two destinations left, so a flagged block at the last channel is decoded on
        // its own, as plain values.
        if ((header.flags & CompressedBlockHeader::kMidSidePair) != 0 && c + 1 < channels) {
            if (!DecodeCompressedBlockPair(bitDepth, block, end, destinations[c], destinations[c + 1]))
                return false;
            // The pair's second block follows the first.
            block += size;
            if (end - block < int32_t(CompressedBlockHeader::kSize))
                return false;
            // The second block has its own width and hence its own size: widths 5 and 3 make steps
            // of 336 and 208 bytes.
            block += CompressedBlockHeader::kSize + CompressedBlockHeader::read(block).payloadBytes();
            c += 2;
            continue;
        }
        if (!DecodeCompressedBlock(bitDepth, 0, block, end, destinations[c]))
            return false;
        block += size;
        ++c;
    }
    return true;
}

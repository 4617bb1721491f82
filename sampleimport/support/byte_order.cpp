/*
 * Converts between numbers and their byte patterns inside arrays. Most readers gather their bytes
 * into a local buffer through load and then combine them; most writers split the value into such a
 * buffer and hand it to store. Both helpers copy in one go when the range is inside and otherwise
 * go byte by byte through the checked operator. The packed, loop and block-address fields build on
 * the same helpers, each writer laying out the bits as its reader collects them. Nothing is kept
 * between calls.
 */
#include "sampleimport/support/byte_order.h"

#include "sampleimport/support/assert_failed.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace morvex {

namespace {

constexpr const char* kByteOrderSource = "ByteWork";

bool wholeInside(const ByteArray& array, int64_t index, int64_t count)
{
    // Subtracts the index from the size instead of adding the count to it, so a huge index cannot
    // overflow the sum. The middle test has to come first, or the unsigned subtraction would wrap.
    return index >= 0 && static_cast<uint64_t>(index) <= array.size()
        && static_cast<uint64_t>(count) <= array.size() - static_cast<uint64_t>(index);
}

// Copies `count` bytes from `index`; bytes outside the array read as 0 and
// are reported by the array's operator [].
template <int count>
void load(const ByteArray& array, int64_t index, unsigned char (&out)[count])
{
    if (wholeInside(array, index, count)) {
        std::memcpy(out, array.data() + index, count);
        return;
    }
    // A range that is partly inside still delivers its inner bytes. At index -1 the first byte
    // wraps to a huge unsigned index and reads as 0, while the next ones come from the start of
    // the array.
    for (int i = 0; i < count; ++i)
        out[i] = array[static_cast<uint64_t>(index + i)];
}

// Stores `count` bytes at `index`; bytes outside the array are reported by
// the array's operator [] and dropped.
template <int count>
void store(ByteArray& array, int64_t index, const unsigned char (&in)[count])
{
    if (wholeInside(array, index, count)) {
        std::memcpy(array.data() + index, in, count);
        return;
    }
    // Inner bytes are written even when others fall outside, so a field across the end is stored
    // in part.
    for (int i = 0; i < count; ++i)
        array[static_cast<uint64_t>(index + i)] = in[i];
}

unsigned char byteOf(int32_t value, int shift) { return static_cast<unsigned char>((value >> shift) & 0xFF); }

// The top byte of a 2-byte word (shift 8) or a big-endian 3-byte word
// (shift 16): a negative value always has its top bit set.
unsigned char topByteOf(int32_t value, int shift)
{
    // Keeps the sign of a value too small for its word: -40,000 with shift 8 gives 0x63 from the
    // plain shift, which would read back as positive, and 0xE3 here. Positive values are cut
    // without such a correction.
    return value < 0 ? static_cast<unsigned char>(((value >> shift) & 0x7F) | 0x80) : byteOf(value, shift);
}

uint32_t bigEndian32(const unsigned char* b)
{
    // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t { b[0] } << 24 | uint32_t { b[1] } << 16 | uint32_t { b[2] } << 8 | uint32_t { b[3] };
}

uint32_t littleEndian32(const unsigned char* b)
{
    return uint32_t { b[0] } | uint32_t { b[1] } << 8 | uint32_t { b[2] } << 16 | uint32_t { b[3] } << 24;
}

template <typename Unsigned, int count>
Unsigned assemble(const unsigned char (&bytes)[count], bool bigEndian)
{
    // Takes the most significant byte first, whichever end of the buffer it lies at, and pushes
    // the earlier ones up by 8 bits. 3F 80 00 00 read big-endian gives 0x3F800000, the float 1.0.
    // The count has to match the width of the type, or leading bytes are shifted out.
    Unsigned v = 0;
    for (int i = 0; i < count; ++i)
        v = static_cast<Unsigned>(v << 8 | bytes[bigEndian ? i : count - 1 - i]);
    return v;
}

template <typename Unsigned, int count>
void disassemble(Unsigned v, unsigned char (&bytes)[count], bool bigEndian)
{
    // The inverse of assemble: round i takes bits 8i to 8i + 7, so the least significant byte goes
    // last in big-endian order and first otherwise.
    for (int i = 0; i < count; ++i)
        bytes[bigEndian ? count - 1 - i : i] = static_cast<unsigned char>(v >> (8 * i));
}

// The block size of a block-address field: 2^(e + 6), or the smallest
// integer when that does not fit 32 bits.
int64_t blockSize(uint8_t exponent)
{
    // Exponent 24 gives 2^30, the largest size that fits; from 25 on the limit value applies,
    // which also keeps the 64-bit shift in range for exponents up to 255.
    return exponent + 6 >= 31 ? int64_t { std::numeric_limits<int32_t>::min() } : int64_t { 1 } << (exponent + 6);
}

// Truncated quotient; for a negative dividend one further away from zero
// when the division leaves a remainder.
int64_t blockQuotient(int64_t dividend, int64_t divisor)
{
    const int64_t q = dividend / divisor;
    return dividend < 0 && dividend % divisor != 0 ? q - 1 : q;
}

} // namespace

int32_t GetFourIntel(const ByteArray& array, int64_t index)
{
    // All or nothing, unlike the readers that use load: with only 01 02 03 left this gives 0,
    // while GetFourMotorola gives 0x01020300 and a report.
    if (!wholeInside(array, index, 4))
        return 0;
    return static_cast<int32_t>(littleEndian32(array.data() + index));
}

int32_t GetFourMotorola(const ByteArray& array, int64_t index)
{
    unsigned char b[4];
    load(array, index, b);
    return static_cast<int32_t>(bigEndian32(b));
}

int32_t GetTwoIntel(const ByteArray& array, int64_t index)
{
    unsigned char b[2];
    load(array, index, b);
    return b[0] | b[1] << 8;
}

int32_t GetTwoMotorola(const ByteArray& array, int64_t index)
{
    unsigned char b[2];
    load(array, index, b);
    return b[0] << 8 | b[1];
}

int32_t GetTwoIntelSigned(const ByteArray& array, int64_t index)
{
    // Narrowing to 16 bits brings in the sign: 0xFFFE reads as 65,534 and becomes -2.
    return static_cast<int16_t>(GetTwoIntel(array, index));
}

int32_t GetTwoMotorolaSigned(const ByteArray& array, int64_t index)
{
    return static_cast<int16_t>(GetTwoMotorola(array, index));
}

int32_t GetIntelBytes(const ByteArray& array, int64_t index, int32_t n)
{
    if (n < 1 || n > 4) {
        AssertFailed(kByteOrderSource, "GetIntelBytes", __LINE__);
        return 0;
    }
    if (!wholeInside(array, index, n))
        return 0;
    const unsigned char* b = array.data() + index;
    uint32_t v = 0;
    // Starts at the last byte, the most significant one, so that the first ends up in the low 8
    // bits.
    for (int32_t i = n - 1; i >= 0; --i)
        v = v << 8 | b[i];
    // Only the 3-byte form needs its sign restored by hand: FF FF FF gives 16,777,215 - 16,777,216
    // = -1. Two bytes FF FF stay 65,535, and four bytes get their sign from the cast below.
    if (n == 3 && (v & 0x800000u))
        return static_cast<int32_t>(v) - 0x1000000;
    return static_cast<int32_t>(v);
}

int32_t GetFourSwap(const ByteArray& array, int64_t index, int32_t width)
{
    if (width == 4)
        return GetFourMotorola(array, index);
    if (width == 3) {
        unsigned char b[3];
        load(array, index, b);
        // Placed in the upper 24 bits, so that the top bit of b0 becomes the sign and the shift
        // back by 8 extends it: FF FF FE becomes 0xFFFFFE00, then -2.
        const auto word = static_cast<int32_t>(uint32_t { b[0] } << 24 | uint32_t { b[1] } << 16 | uint32_t { b[2] } << 8);
        return word >> 8;
    }
    AssertFailed(kByteOrderSource, "GetFourSwap", __LINE__);
    return 0;
}

int32_t GetEightMotorola(const ByteArray& array, int64_t index)
{
    unsigned char b[8];
    // Loads the upper four bytes too although they don't enter the result, so any of them outside
    // the array is reported.
    load(array, index, b);
    return static_cast<int32_t>(bigEndian32(b + 4));
}

int32_t GetFourByOrder(const ByteArray& array, int64_t index, int32_t motorola)
{
    return motorola ? GetFourMotorola(array, index) : GetFourIntel(array, index);
}

int32_t GetTwoSignedByOrder(const ByteArray& array, int64_t index, int32_t motorola)
{
    return motorola ? GetTwoMotorolaSigned(array, index) : GetTwoIntelSigned(array, index);
}

void SetFourByOrder(ByteArray& array, int64_t index, int32_t value, int32_t motorola)
{
    if (motorola)
        SetFourMotorola(array, index, value);
    else
        SetFourIntel(array, index, value);
}

void SetTwoByOrder(ByteArray& array, int64_t index, int32_t value, int32_t motorola)
{
    if (motorola)
        SetTwoMotorola(array, index, value);
    else
        SetTwoIntel(array, index, value);
}

float GetFloatIntel(const ByteArray& array, int64_t index)
{
    unsigned char b[4];
    load(array, index, b);
    return std::bit_cast<float>(assemble<uint32_t>(b, false));
}

float GetFloatMotorola(const ByteArray& array, int64_t index)
{
    unsigned char b[4];
    load(array, index, b);
    return std::bit_cast<float>(assemble<uint32_t>(b, true));
}

double GetDoubleIntel(const ByteArray& array, int64_t index)
{
    unsigned char b[8];
    load(array, index, b);
    return std::bit_cast<double>(assemble<uint64_t>(b, false));
}

double GetDoubleMotorola(const ByteArray& array, int64_t index)
{
    unsigned char b[8];
    load(array, index, b);
    return std::bit_cast<double>(assemble<uint64_t>(b, true));
}

void SetFourIntel(ByteArray& array, int64_t index, int32_t value)
{
    const unsigned char b[4] = { byteOf(value, 0), byteOf(value, 8), byteOf(value, 16), byteOf(value, 24) };
    store(array, index, b);
}

void SetFourMotorola(ByteArray& array, int64_t index, int32_t value)
{
    const unsigned char b[4] = { byteOf(value, 24), byteOf(value, 16), byteOf(value, 8), byteOf(value, 0) };
    store(array, index, b);
}

void SetTwoIntel(ByteArray& array, int64_t index, int32_t value)
{
    const unsigned char b[2] = { byteOf(value, 0), topByteOf(value, 8) };
    store(array, index, b);
}

void SetTwoMotorola(ByteArray& array, int64_t index, int32_t value)
{
    const unsigned char b[2] = { topByteOf(value, 8), byteOf(value, 0) };
    store(array, index, b);
}

void SetFourSwap(ByteArray& array, int64_t index, int32_t value, int32_t width)
{
    if (width == 4) {
        SetFourMotorola(array, index, value);
        return;
    }
    // No return after the report: every width but 4 ends in the three-byte store below.
    if (width != 3)
        AssertFailed(kByteOrderSource, "SetFourSwap", __LINE__);
    const unsigned char b[3] = { topByteOf(value, 16), byteOf(value, 8), byteOf(value, 0) };
    store(array, index, b);
}

void SetFourSwapNo(ByteArray& array, int64_t index, int32_t value, int32_t width)
{
    if (width != 3)
        AssertFailed(kByteOrderSource, "SetFourSwapNo", __LINE__);
    const unsigned char b[3] = { byteOf(value, 0), byteOf(value, 8), byteOf(value, 16) };
    store(array, index, b);
}

void SetFloatIntel(ByteArray& array, int64_t index, float value)
{
    unsigned char b[4];
    disassemble(std::bit_cast<uint32_t>(value), b, false);
    // CopyMem instead of store, so a value across the end is not written in part; a negative index
    // becomes a huge unsigned one.
    array.CopyMem(static_cast<uint64_t>(index), b, 4);
}

void SetDoubleIntel(ByteArray& array, int64_t index, double value)
{
    unsigned char b[8];
    disassemble(std::bit_cast<uint64_t>(value), b, false);
    array.CopyMem(static_cast<uint64_t>(index), b, 8);
}

void SetFloatMotorola(ByteArray& array, int64_t index, float value)
{
    unsigned char b[4];
    disassemble(std::bit_cast<uint32_t>(value), b, true);
    store(array, index, b);
}

void SetDoubleMotorola(ByteArray& array, int64_t index, double value)
{
    unsigned char b[8];
    disassemble(std::bit_cast<uint64_t>(value), b, true);
    store(array, index, b);
}

void SetFloatIntelFromInt(ByteArray& array, int64_t index, int32_t value)
{
    // A float holds integers exactly only up to 2^24 in size; 16,777,217 is stored as 16,777,216.
    SetFloatIntel(array, index, static_cast<float>(value));
}

void SetFloatMotorolaFromInt(ByteArray& array, int64_t index, int32_t value)
{
    SetFloatMotorola(array, index, static_cast<float>(value));
}

void SetFloatIntelFromIntScaled(ByteArray& array, int64_t index, int32_t value, float scale)
{
    SetFloatIntel(array, index, static_cast<float>(value) * scale);
}

void SetFloatMotorolaFromIntScaled(ByteArray& array, int64_t index, int32_t value, float scale)
{
    SetFloatMotorola(array, index, static_cast<float>(value) * scale);
}

void SetDoubleMotorolaFromIntScaled(ByteArray& array, int64_t index, int32_t value, float scale)
{
    // The product is rounded to single precision before it is widened, so the double carries the
    // float's rounding.
    SetDoubleMotorola(array, index, static_cast<float>(value) * scale);
}

int32_t GetFourMotorolaSize(const ByteArray& array, int64_t index)
{
    unsigned char b[4];
    load(array, index, b);
    // Relies on the low nibble of b3 being 0, as the writer leaves it; a set bit there would be
    // merged into bits 8 to 11, which belong to b0.
    return b[2] << 16 | b[3] << 8 | b[0] << 4 | b[1] >> 4;
}

void SetFourMotorolaSize(ByteArray& array, int64_t index, int32_t value)
{
    if (!wholeInside(array, index, 4))
        AssertFailed(kByteOrderSource, "SetFourMotorolaSize", __LINE__);
    if (value & 0xF)
        AssertFailed(kByteOrderSource, "SetFourMotorolaSize", __LINE__);
    // 0x123450 becomes 45 00 12 30, which reads back as 0x120000 + 0x3000 + 0x450. Bits 24 and up
    // have no place in the field and are lost.
    const unsigned char b[4] = {
        byteOf(value, 4),
        static_cast<unsigned char>((value & 0xF) << 4),
        byteOf(value, 16),
        static_cast<unsigned char>(((value >> 12) & 0xF) << 4),
    };
    store(array, index, b);
}

int32_t GetPacked20(const ByteArray& array, int64_t index)
{
    unsigned char b[4];
    load(array, index, b);
    return b[3] << 16 | b[0] << 12 | b[2] << 4;
}

void SetFourMotorolaPtr(ByteArray& array, int64_t index, int32_t value)
{
    if (!wholeInside(array, index, 4))
        AssertFailed(kByteOrderSource, "SetFourMotorolaPtr", __LINE__);
    // The low 4 bits have no place here: 0x512345 is stored as 12 00 34 50 and reads back as
    // 0x512340.
    const unsigned char b[4] = {
        byteOf(value, 12),
        0,
        byteOf(value, 4),
        static_cast<unsigned char>(((value >> 20) & 0xF) << 4),
    };
    store(array, index, b);
}

int32_t GetFourMotorolaLoops(const ByteArray& array, int64_t index, int32_t& fraction)
{
    unsigned char b[7];
    load(array, index, b);
    // The fraction is split over two bytes: its top bit, worth 8, lies below the address bits in
    // b4, and its low 3 bits lie at the top of b6.
    fraction = (b[4] & 1) * 8 + (b[6] >> 5);
    return b[0] << 15 | b[2] << 7 | b[4] >> 1;
}

int32_t GetFourMotorolaLoops(const ByteArray& array, int64_t index)
{
    int32_t fraction = 0;
    return GetFourMotorolaLoops(array, index, fraction);
}

void SetFourMotorolaLoops(ByteArray& array, int64_t index, int32_t value, int32_t fraction)
{
    if (!wholeInside(array, index, 8))
        AssertFailed(kByteOrderSource, "SetFourMotorolaLoops", __LINE__);
    // Value 100,000 with fraction 13 gives 3, 0, 13, 0, 65, 0, 160, 0. Reading back, 3 · 32,768 +
    // 13 · 128 + 32 is 100,000, and 8 + 5 is 13.
    const unsigned char b[8] = {
        byteOf(value, 15),
        0,
        byteOf(value, 7),
        0,
        static_cast<unsigned char>(((value & 0x7F) << 1) | ((fraction >> 3) & 1)),
        0,
        static_cast<unsigned char>((fraction & 7) << 5),
        0,
    };
    store(array, index, b);
}

void SetFloatMotorolaLOOP(ByteArray& array, int64_t index, double value)
{
    AssertFailed(kByteOrderSource, "SetFloatMotorolaLOOP", __LINE__);
    SetFourMotorola(array, index, std::fabs(value) == 1.0 ? 0x3FF00000 : 0);
}

int64_t GetBlockAddress(const ByteArray& array, int64_t index)
{
    unsigned char exponent[1];
    load(array, index + 7, exponent);
    const int64_t a = GetTwoIntel(array, index);
    const int64_t b = GetTwoIntel(array, index + 2);
    const int64_t c = GetTwoIntel(array, index + 4);
    // Computed in 64 bits, since a can reach 65,535 and the block size 2^30 or the negative limit
    // value.
    return (a - 1) * blockSize(exponent[0]) + (b - 1) * 512 + c;
}

void SetBlockAddress(ByteArray& array, int64_t index, int32_t value, uint8_t exponent)
{
    const int64_t size = blockSize(exponent);
    const int64_t v = value;
    // For 3,000 with exponent 4 the size is 1,024: 2 blocks leave 952, which is 1 sector and 440
    // bytes, stored as 3, 2, 440. Up to exponent 3 a block is no larger than a sector, so b is 1
    // for every value from 0 on. From exponent 25 on such a value holds no whole block, a is 1 and
    // the reader multiplies the limit value by 0.
    const int64_t blocks = v / size;
    const int64_t rest = v - blocks * size;
    const int64_t sectors = rest / 512;
    int64_t a, b;
    if (v >= 0) {
        // One more than the whole blocks and sectors, remainder or not: the
        // reader subtracts one from each.
        a = blocks + 1;
        b = sectors + 1;
    } else {
        a = blockQuotient(v, size);
        b = blockQuotient(rest, 512);
    }
    const int64_t c = rest - sectors * 512;
    SetTwoIntel(array, index, static_cast<int32_t>(a));
    SetTwoIntel(array, index + 2, static_cast<int32_t>(b));
    SetTwoIntel(array, index + 4, static_cast<int32_t>(c));
    const unsigned char e[1] = { exponent };
    store(array, index + 7, e);
}

uint32_t GetPackedBits(const ByteArray& array, int64_t base, int64_t offset, int32_t count, int32_t first)
{
    // Widened before the negation, because the smallest 32-bit integer has no positive
    // counterpart.
    const int64_t n = count < 0 ? -int64_t { count } : int64_t { count };
    uint32_t result = 0;
    // Bits beyond the 32nd of a longer field would not fit the result.
    for (int64_t i = 0; i < n && i < 32; ++i) {
        // Walks from the last bit of the field to the first, so round i fills result bit i and a
        // field longer than 32 bits loses its leading bits.
        const int64_t a = int64_t { first } + n - 1 - i;
        // Plain division would round a negative position towards zero: for a = -3 it gives byte 0
        // and a shift of 10, whereas the floor gives byte -1 and bit 2.
        const int64_t whole = a >= 0 ? a / 8 : (a - 7) / 8; // floor(a / 8)
        const int64_t byteIndex = base + offset + whole;
        const int64_t bit = 7 - (a - whole * 8);
        if (byteIndex < 0 || static_cast<uint64_t>(byteIndex) >= array.size())
            continue;
        if ((array.data()[byteIndex] >> bit) & 1)
            result |= uint32_t { 1 } << i;
    }
    return result;
}

} // namespace morvex

/*
 * Checks the functions that read and write integers, floats and packed header fields at a byte
 * offset of a ByteArray, in both byte orders. Hand-worked byte lists pin the limits of each width,
 * the sign handling and what happens at the array's end. Packed fields are written and read back,
 * and the plain formats are compared with python over random records. Many tests keep an
 * AssertRecorder alive, because whether a call reports a failed check is part of the expected
 * behaviour.
 */
#include "sampleimport/support/byte_order.h"

#include "assert_recorder.h"
#include "byte_array_helpers.h"

#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

namespace morvex {
namespace {

using test::Bytes;
using test::contents;
using test::make;

// Runs one writer on a fresh array of `size` bytes and returns the outcome. Expectations such as {
// 0, 1, 2 } count on the bytes the writer leaves alone being zero.
template <typename Write>
Bytes written(std::size_t size, Write&& write)
{
    ByteArray a;
    a.SetSize(size);
    write(a);
    return contents(a);
}

TEST(ByteOrder, ReadersAtTheirEdges)
{
    // One recorder serves the whole test: its counts add up until clear(), so the checks below
    // depend on their order.
    test::AssertRecorder recorder;
    EXPECT_EQ(GetTwoIntelSigned(make({ 0xFF, 0x7F }), 0), 32767);
    EXPECT_EQ(GetTwoIntelSigned(make({ 0x00, 0x80 }), 0), -32768);
    EXPECT_EQ(GetTwoMotorolaSigned(make({ 0x80, 0x00 }), 0), -32768);
    // The top bit of the third byte is the sign: 0x800000 reads as -2^23, and 0x7FFFFF in the next
    // line is the largest value.
    EXPECT_EQ(GetIntelBytes(make({ 0x00, 0x00, 0x80 }), 0, 3), -8388608);
    EXPECT_EQ(GetIntelBytes(make({ 0xFF, 0xFF, 0x7F }), 0, 3), 8388607);
    EXPECT_EQ(GetIntelBytes(make({ 9, 0x01, 0x02, 0x03 }), 1, 3), 0x030201) << "the last three bytes";
    // A read that does not fit gives 0 as a whole and makes no report, unlike GetFourMotorola at
    // the end of this test, which keeps the bytes it has.
    EXPECT_EQ(GetIntelBytes(make({ 9, 9, 0x01, 0x02 }), 2, 3), 0) << "only two bytes left";
    // Offset 2 leaves three of the five bytes, one too few for a 32-bit word.
    EXPECT_EQ(GetFourIntel(make({ 1, 2, 3, 4, 5 }), 5 - 3), 0);
    EXPECT_EQ(GetFourIntel(make({ 1, 2, 3, 4 }), -1), 0);
    EXPECT_EQ(GetFourSwap(make({ 0xFF, 0xFF, 0xFE }), 0, 3), -2);
    // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(GetFourSwap(make({ 0x80, 0, 0, 0 }), 0, 4), -2147483647 - 1);
    EXPECT_EQ(recorder.count(), 0u) << "none of the above touches a byte outside";

    // A width of 2 is refused with 0 and one report, although both bytes are there. GetIntelBytes
    // treats a width of 5 the same way.
    EXPECT_EQ(GetFourSwap(make({ 0x12, 0x34 }), 0, 2), 0);
    EXPECT_EQ(recorder.count("GetFourSwap"), 1u);
    EXPECT_EQ(recorder.reports.back().source, "ByteWork");
    EXPECT_EQ(GetIntelBytes(make({ 1, 2, 3, 4, 5 }), 0, 5), 0);
    EXPECT_EQ(recorder.count("GetIntelBytes"), 1u);

    // A word that runs past the end reads the missing bytes as 0, one report
    // per missing byte.
    recorder.clear();
    EXPECT_EQ(GetFourMotorola(make({ 0x12, 0x34 }), 0), 0x12340000);
    EXPECT_EQ(recorder.count("SmartBasicArray<unsigned char>::operator []"), 2u);
}

TEST(ByteOrder, WritersAtTheirEdges)
{
    EXPECT_EQ(written(3, [](ByteArray& a) { SetFourSwapNo(a, 0, -1, 3); }), (Bytes { 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(written(3, [](ByteArray& a) { SetFourSwapNo(a, 0, -2, 3); }), (Bytes { 0xFE, 0xFF, 0xFF }));
    EXPECT_EQ(written(3, [](ByteArray& a) { SetFourSwapNo(a, 0, 0x123456, 3); }), (Bytes { 0x56, 0x34, 0x12 }));
    EXPECT_EQ(written(2, [](ByteArray& a) { SetTwoMotorola(a, 0, -1); }), (Bytes { 0xFF, 0xFF }));
    // The low 16 bits of -65536 are all zero, yet 0x8000 is written: a negative value sets the
    // word's top bit whatever its low bits hold.
    EXPECT_EQ(written(2, [](ByteArray& a) { SetTwoMotorola(a, 0, -65536); }), (Bytes { 0x80, 0x00 }));
    EXPECT_EQ(written(2, [](ByteArray& a) { SetTwoIntel(a, 0, -65536); }), (Bytes { 0x00, 0x80 }));
    // A value too wide for the word still writes a set top bit.
    EXPECT_EQ(written(3, [](ByteArray& a) { SetFourSwap(a, 0, -8388609, 3); }), (Bytes { 0xFF, 0xFF, 0xFF }));
    // -32769 is 0xFFFF7FFF; its low word 0x7FFF with the top bit set gives 0xFFFF.
    EXPECT_EQ(written(2, [](ByteArray& a) { SetTwoIntel(a, 0, -32769); }), (Bytes { 0xFF, 0xFF }));

    test::AssertRecorder recorder;
    // The widths 4 here and 2 in the next line are each reported once, and the bytes still come
    // out in the three-byte layout.
    EXPECT_EQ(written(3, [](ByteArray& a) { SetFourSwapNo(a, 0, 0x010203, 4); }), (Bytes { 3, 2, 1 }));
    EXPECT_EQ(written(3, [](ByteArray& a) { SetFourSwap(a, 0, 0x010203, 2); }), (Bytes { 1, 2, 3 }));
    EXPECT_EQ(recorder.count("SetFourSwapNo"), 1u);
    EXPECT_EQ(recorder.count("SetFourSwap"), 1u);

    // Bytes past the end are dropped, the rest is written.
    recorder.clear();
    // From offset 1, bytes 01 and 02 fit at indices 1 and 2, while 03 and 04 would go to 3 and 4:
    // two reports.
    EXPECT_EQ(written(3, [](ByteArray& a) { SetFourMotorola(a, 1, 0x01020304); }), (Bytes { 0, 1, 2 }));
    EXPECT_EQ(recorder.count("SmartBasicArray<unsigned char>::operator []"), 2u);
    // The little-endian float writers copy whole or not at all.
    recorder.clear();
    EXPECT_EQ(written(3, [](ByteArray& a) { SetFloatIntel(a, 0, 1.0f); }), (Bytes { 0, 0, 0 }));
    EXPECT_EQ(recorder.count("SmartBasicArray<unsigned char>::CopyMem"), 1u);
}

TEST(ByteOrder, PackedHeaderFields)
{
    // The value is 0x512340. Byte 0 holds bits 12 to 19 (0x12), byte 2 bits 4 to 11 (0x34) and the
    // high half of byte 3 bits 20 to 23 (5). The low four bits have no place in this layout.
    EXPECT_EQ(GetPacked20(make({ 0x12, 0x00, 0x34, 0x50 }), 0), 5317440);
    EXPECT_EQ(written(4, [](ByteArray& a) { SetFourMotorolaPtr(a, 0, 5317440); }), (Bytes { 0x12, 0x00, 0x34, 0x50 }));

    for (int32_t v : { 0, 1, 0x0F, 0x123456, 0xFFFFFF, 0xABCDE }) {
        ByteArray a;
        a.SetSize(4);
        test::AssertRecorder recorder;
        SetFourMotorolaSize(a, 0, v);
        EXPECT_EQ(GetFourMotorolaSize(a, 0), v);
        EXPECT_EQ(GetNibblePacked(a, 0), v);
        // A value that is not a multiple of 16 is still stored in full, but reported once:
        // 0x123456 ends in 6 and counts, 0 does not.
        EXPECT_EQ(recorder.count("SetFourMotorolaSize"), (v & 0xF) ? 1u : 0u);
    }
    // Multiples of 16 only, since the pointer layout drops the low four bits and other values
    // would not read back.
    for (int32_t v : { 0, 0x10, 0x7FFFF0, 0xFFFFF0 }) {
        ByteArray a;
        a.SetSize(4);
        SetFourMotorolaPtr(a, 0, v);
        EXPECT_EQ(GetPacked20(a, 0), v);
    }
    for (int32_t v : { 0, 1, 0x7FFFFF, 0x2468AC }) {
        for (int32_t f : { 0, 1, 8, 15 }) {
            ByteArray a;
            a.SetSize(8);
            SetFourMotorolaLoops(a, 0, v, f);
            // Starts outside the range of `f`, so a reader that never sets it cannot pass by
            // chance.
            int32_t fraction = -1;
            EXPECT_EQ(GetFourMotorolaLoops(a, 0, fraction), v);
            EXPECT_EQ(fraction, f);
            // The integer and its fraction have to fit in the four even bytes; the odd ones stay
            // zero.
            EXPECT_EQ(a[1] | a[3] | a[5] | a[7], 0);
        }
    }
    int32_t fraction = 0;
    // The even bytes 1, 2, 0x07 and 0xE0 carry the address: 1 * 32768 + 2 * 128 + (7 >> 1) =
    // 33027. The low bit of 0x07 becomes 8 in the fraction and the top three bits of 0xE0 add 7.
    EXPECT_EQ(GetEnsoniqAddress(make({ 1, 0, 2, 0, 0x07, 0, 0xE0, 0 }), 0, fraction), 32768 + 256 + 3);
    EXPECT_EQ(fraction, 8 + 7);

    test::AssertRecorder recorder;
    // The four bytes are the upper half of a big-endian double, where 1.0 starts 3F F0 00 00. So
    // -1.0 is stored without its sign and 0.5 as 0, with two reports between them.
    EXPECT_EQ(written(4, [](ByteArray& a) { SetFloatMotorolaLOOP(a, 0, -1.0); }), (Bytes { 0x3F, 0xF0, 0, 0 }));
    EXPECT_EQ(written(4, [](ByteArray& a) { SetFloatMotorolaLOOP(a, 0, 0.5); }), (Bytes { 0, 0, 0, 0 }));
    EXPECT_EQ(recorder.count("SetFloatMotorolaLOOP"), 2u);
}

TEST(ByteOrder, BlockAddresses)
{
    // Three little-endian words and an exponent in byte 7. Exponent 0 means blocks of 1 << 6 = 64
    // bytes, and the first two words count from 1: (16 - 1) * 64 + (1 - 1) * 512 + 40 = 1000.
    const Bytes thousand { 16, 0, 1, 0, 40, 0, 0xAA, 0 };
    EXPECT_EQ(GetBlockAddress(make(thousand), 0), 1000);
    // Bytes 6 and 7 start non-zero to show which of them the writer touches.
    ByteArray a = make({ 0, 0, 0, 0, 0, 0, 0xAA, 0xFF });
    SetBlockAddress(a, 0, 1000, 0);
    EXPECT_EQ(contents(a), thousand) << "byte 6 stays, the exponent goes to byte 7";

    // An exact multiple of the block size reads back as itself.
    SetBlockAddress(a, 0, 128, 0);
    EXPECT_EQ(GetBlockAddress(a, 0), 128);

    for (uint8_t e : { 0, 1, 4, 10, 24 }) {
        // 64-bit, as blockSize * 1000 at exponent 24 is far beyond 32 bits.
        const int64_t blockSize = int64_t { 1 } << (e + 6);
        for (int64_t v : { int64_t { 0 }, int64_t { 1 }, int64_t { 511 }, int64_t { 512 }, blockSize - 1, blockSize,
                           blockSize + 512, blockSize * 1000 + 7, int64_t { 0x7FFFFFFF } }) {
            // Skips values the layout cannot hold: the argument is an int32_t, and the two counts
            // from 1 are 16-bit words. With exponent 0, 0x7FFFFFFF would need block 33554432.
            if (v > 0x7FFFFFFF || v / blockSize + 1 > 0xFFFF || v % blockSize / 512 + 1 > 0xFFFF)
                continue;
            SetBlockAddress(a, 0, static_cast<int32_t>(v), e);
            EXPECT_EQ(GetBlockAddress(a, 0), v) << "e " << int(e) << " value " << v;
        }
    }
    // From e = 25 on the block size no longer fits 32 bits; the reader says
    // so with the smallest integer, and the result needs 64 bits.
    EXPECT_EQ(GetBlockAddress(make({ 3, 0, 1, 0, 0, 0, 0, 25 }), 0), -2 * 2147483648LL);
}

// Every reader and writer of 16-, 24- and 32-bit integers, floats and doubles
// against python's struct module over random values.
TEST(ByteOrder, AgreesWithPythonStruct)
{
    constexpr std::size_t kCount = 10000;
    // The fixed seed gives the same records on each run, so a failing record number can be
    // reproduced.
    std::mt19937_64 random(56);
    std::string records(kCount * 8, '\0');
    for (std::size_t i = 0; i < kCount; ++i) {
        uint64_t r = random();
        // Keep floats and doubles finite: NaN payloads need not survive the
        // round trip through python's float.
        if (((r >> 23) & 0xFF) == 0xFF)
            r ^= uint64_t { 1 } << 23;
        // Flipping the lowest exponent bit turns 0x7FF into 0x7FE, a large but finite value. Bit
        // 52 lies outside the float's exponent in bits 23 to 30, so this step cannot undo the one
        // before.
        if (((r >> 52) & 0x7FF) == 0x7FF)
            r ^= uint64_t { 1 } << 52;
        std::memcpy(records.data() + i * 8, &r, 8);
    }
    // For each 8-byte record one line of results: the readers' values as
    // little-endian 64-bit integers (floats as the bits of a double), then the
    // writers' bytes for values taken from the record.
    const std::string body = R"(    import struct
    out = []
    for i in range(0, len(b), 8):
        r = b[i:i + 8]
        ints = [struct.unpack('<H', r[:2])[0], struct.unpack('<h', r[:2])[0],
                struct.unpack('>H', r[:2])[0], struct.unpack('>h', r[:2])[0],
                int.from_bytes(r[:3], 'little', signed=True), int.from_bytes(r[:3], 'big', signed=True),
                struct.unpack('<i', r[:4])[0], struct.unpack('>i', r[:4])[0],
                struct.unpack('>q', r)[0] & 0xffffffff]
        ints[-1] -= (1 << 32) if ints[-1] >= 1 << 31 else 0
        out.append(struct.pack('<9q', *ints))
        out.append(struct.pack('<4d', struct.unpack('<f', r[:4])[0], struct.unpack('>f', r[:4])[0],
                               struct.unpack('<d', r)[0], struct.unpack('>d', r)[0]))
        v16 = struct.unpack('<h', r[:2])[0]
        v24 = int.from_bytes(r[:3], 'little', signed=True)
        v32 = struct.unpack('<i', r[:4])[0]
        f = struct.unpack('<f', r[:4])[0]
        d = struct.unpack('<d', r)[0]
        out.append(struct.pack('<h', v16) + struct.pack('>h', v16))
        out.append(v24.to_bytes(3, 'little', signed=True) + v24.to_bytes(3, 'big', signed=True))
        out.append(struct.pack('<i', v32) + struct.pack('>i', v32))
        out.append(struct.pack('<f', f) + struct.pack('>f', f) + struct.pack('<d', d) + struct.pack('>d', d))
    return b''.join(out))";
    const auto answers = zt::pythonMap(body, { records });
    ASSERT_EQ(answers.size(), 1u);
    // Nine integers, four doubles, then the writers' 16-, 24- and 32-bit integers, floats and
    // doubles, each in both orders: 72 + 32 + 42 = 146 bytes. It has to follow the python code's
    // output order.
    constexpr std::size_t kLine = 9 * 8 + 4 * 8 + 4 + 6 + 8 + 8 + 16;
    ASSERT_EQ(answers[0].size(), kCount * kLine);

    const ByteArray all = make(Bytes(records.begin(), records.end()));
    test::AssertRecorder recorder;
    for (std::size_t i = 0; i < kCount; ++i) {
        const int64_t at = static_cast<int64_t>(i * 8);
        const char* expected = answers[0].data() + i * kLine;
        int64_t ints[9];
        double floats[4];
        // Copied rather than cast, because lines of 146 bytes leave the numbers unaligned. Python
        // packed them little-endian, so this expects a little-endian host.
        std::memcpy(ints, expected, sizeof ints);
        std::memcpy(floats, expected + sizeof ints, sizeof floats);
        const char* writes = expected + sizeof ints + sizeof floats;
        SCOPED_TRACE(testing::Message() << "record " << i);

        // ASSERT ends the test at the first mismatch, where EXPECT could repeat it for thousands
        // of records.
        ASSERT_EQ(GetTwoIntel(all, at), ints[0]);
        ASSERT_EQ(GetTwoIntelSigned(all, at), ints[1]);
        ASSERT_EQ(GetTwoMotorola(all, at), ints[2]);
        ASSERT_EQ(GetTwoMotorolaSigned(all, at), ints[3]);
        // In the ByOrder functions 1 selects big-endian and 0 little-endian.
        ASSERT_EQ(GetTwoSignedByOrder(all, at, 1), ints[3]);
        ASSERT_EQ(GetIntelBytes(all, at, 3), ints[4]);
        ASSERT_EQ(GetFourSwap(all, at, 3), ints[5]);
        ASSERT_EQ(GetFourIntel(all, at), ints[6]);
        ASSERT_EQ(GetIntelBytes(all, at, 4), ints[6]);
        ASSERT_EQ(GetFourByOrder(all, at, 0), ints[6]);
        ASSERT_EQ(GetFourMotorola(all, at), ints[7]);
        ASSERT_EQ(GetFourSwap(all, at, 4), ints[7]);
        // Only the low 32 bits of the 64-bit number come back, as a signed value: 00 00 00 00 FF
        // FF FF FE reads as -2.
        ASSERT_EQ(GetEightMotorola(all, at), ints[8]);
        // Comparing bits tells -0.0 from 0.0, which == would not. The float is widened first
        // because python's floats are doubles.
        ASSERT_EQ(std::bit_cast<uint64_t>(double { GetFloatIntel(all, at) }), std::bit_cast<uint64_t>(floats[0]));
        ASSERT_EQ(std::bit_cast<uint64_t>(double { GetFloatMotorola(all, at) }), std::bit_cast<uint64_t>(floats[1]));
        ASSERT_EQ(std::bit_cast<uint64_t>(GetDoubleIntel(all, at)), std::bit_cast<uint64_t>(floats[2]));
        ASSERT_EQ(std::bit_cast<uint64_t>(GetDoubleMotorola(all, at)), std::bit_cast<uint64_t>(floats[3]));

        const auto v16 = static_cast<int32_t>(ints[1]);
        const auto v24 = static_cast<int32_t>(ints[4]);
        const auto v32 = static_cast<int32_t>(ints[6]);
        const float f = GetFloatIntel(all, at);
        const double d = GetDoubleIntel(all, at);
        ByteArray out;
        // The writes below fill offsets 0 to 41 without a gap, in the order python packed them;
        // the last 8 bytes are spare.
        out.SetSize(50);
        SetTwoIntel(out, 0, v16);
        SetTwoByOrder(out, 2, v16, 1);
        SetFourSwapNo(out, 4, v24, 3);
        SetFourSwap(out, 7, v24, 3);
        SetFourByOrder(out, 10, v32, 0);
        SetFourMotorola(out, 14, v32);
        SetFloatIntel(out, 18, f);
        SetFloatMotorola(out, 22, f);
        SetDoubleIntel(out, 26, d);
        SetDoubleMotorola(out, 34, d);
        ASSERT_EQ(zt::toHex(std::string(reinterpret_cast<const char*>(out.data()), 42)),
                  zt::toHex(std::string(writes, 42)));
        // The remaining writers store what their readers read.
        SetTwoMotorola(out, 0, v16);
        SetFourIntel(out, 2, v32);
        SetFourSwap(out, 6, v32, 4);
        ASSERT_EQ(GetTwoMotorolaSigned(out, 0), v16);
        ASSERT_EQ(GetFourIntel(out, 2), v32);
        ASSERT_EQ(GetFourMotorola(out, 6), v32);
    }
    // No record may cause a report, as each access lies inside its array.
    EXPECT_EQ(recorder.count(), 0u);
}

TEST(ByteOrder, FloatWritersFromIntegers)
{
    ByteArray a;
    a.SetSize(16);
    SetFloatIntelFromInt(a, 0, -3);
    SetFloatMotorolaFromInt(a, 4, 1000);
    SetFloatIntelFromIntScaled(a, 8, 1500, 0.001f);
    EXPECT_EQ(GetFloatIntel(a, 0), -3.0f);
    EXPECT_EQ(GetFloatMotorola(a, 4), 1000.0f);
    // The expected value repeats the float product, because rounding need not give exactly 1.5f.
    EXPECT_EQ(GetFloatIntel(a, 8), 1500 * 0.001f);
    SetFloatMotorolaFromIntScaled(a, 12, 25, 0.0001f);
    EXPECT_EQ(GetFloatMotorola(a, 12), 25 * 0.0001f);
    // Overwrites the floats at 0 and 4, already checked. The double keeps the rounding of the
    // float product, so 0.007 would not match.
    SetDoubleMotorolaFromIntScaled(a, 0, 7, 0.001f);
    EXPECT_EQ(GetDoubleMotorola(a, 0), double { 7 * 0.001f }) << "scaled in single precision, then widened";
}

} // namespace
} // namespace morvex

/*
 * Checks the sample format converter byte for byte against buffers packed by Python, then checks
 * its key table, its refusals and its bounds. A table of cases holds Python expressions for source
 * and expected buffers. The first test turns them all into bytes at once, converts each case and
 * compares the destination as hex. The later tests use small C++ arrays, filled beforehand with a
 * marker value wherever untouched output has to show. A converter is chosen by its constructor
 * from the formats of both sides. Its code then tells which conversion was picked, 0 meaning none.
 */
#include "varave/abcore/sample_converter.h"

#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using QV::AB::SampleConverter;

// One side of a conversion, in the order in which the constructor takes its four values. The
// tables fill it by position, so reordering the fields would silently change every row.
struct Format {
    int32_t channels;
    bool interleaved;
    bool isFloat;
    int32_t bits;
};

// One conversion: the source buffers and the expected destination buffers
// as python3 expressions (struct imported), so the byte layouts come from
// Python's packing, not ours. Each destination buffer starts as 0xAA bytes
// of its expected length; bytes the call must not touch show as \xaa.
struct ConversionCase {
    // Shown through SCOPED_TRACE, so that a failing buffer can be traced to its row.
    const char* name;
    Format source;
    Format destination;
    // The exact code the constructor has to select; 0 stands for an unsupported pair, whose
    // destination must stay untouched.
    int32_t code;
    // One expression per buffer: a single one for mono or interleaved data, two for planar stereo.
    // At least one is required on both sides, since the test takes the address of element 0.
    std::vector<std::string> sourceBytes;
    std::vector<std::string> expectedBytes;
    // Offsets count frames, not samples or bytes. With interleaved int16 stereo, a source offset
    // of 2 skips four values, and a destination offset of 1 skips 1 * 2 * 2 = 4 bytes.
    int32_t sourceOffset;
    int32_t destinationOffset;
    uint32_t frames;
};

// Packs integers as little-endian int24 (the low three bytes of each).
std::string int24(const std::string& values)
{
    // The comma added after the values keeps a single number a tuple, so the loop in the
    // expression works for one value as well as for many.
    return "b''.join(struct.pack('<i', v)[:3] for v in (" + values + ",))";
}

// The float32 → int24 rule: the upper three bytes of the truncated product.
std::string upperInt24(const std::string& floats)
{
    // The factor is 8388607 * 256, so 1.0 gives exactly 8388607. Dropping the low byte rounds down
    // while int() cuts toward zero, which makes the halves uneven: 0.5 gives 1073741696 and then
    // 4194303, but -0.5 gives -1073741696 and then -4194304.
    return "b''.join(struct.pack('<i', int(x * 2147483392))[1:] for x in (" + floats + ",))";
}

// Rows that fix the rounding are the ones to read before changing a routine. Float to int16 scales
// by 32767 and truncates: -0.5 gives -16383.5, hence -16383, and NaN gives 0. An int16 stereo pair
// is averaged toward zero: 3 and -4 sum to -1 and give 0. Interleaved int24 to int16 mono halves
// each side before adding, so two full-scale samples give 16383 + 16383 = 32766, not 32767.
const std::vector<ConversionCase>& conversionCases()
{
    // Built on the first call and kept, so the reference handed out stays valid for the whole run.
    static const std::vector<ConversionCase> cases = {
        { "float32 to float64 is unsupported", { 1, false, true, 32 }, { 1, false, true, 64 }, 0,
            { "struct.pack('<2f', 0.5, -0.5)" }, { "b'\\xaa' * 16" }, 0, 0, 2 },
        { "float32 to int24 keeps the upper bytes", { 1, false, true, 32 }, { 1, false, false, 24 }, 91,
            { "struct.pack('<3f', 1.0, -1.0, 0.5)" }, { upperInt24("1.0, -1.0, 0.5") }, 0, 0, 3 },
        { "int16 to float32", { 1, false, false, 16 }, { 1, false, true, 32 }, 19,
            { "struct.pack('<3h', -32768, 32767, 1)" },
            { "struct.pack('<3f', -1.0, 0.999969482421875, 2**-15)" }, 0, 0, 3 },
        { "float32 to int16 truncates and saturates", { 1, false, true, 32 }, { 1, false, false, 16 }, 73,
            { "struct.pack('<6f', 1.0, -0.5, 0.99999, 1.5, -1.5, float('nan'))" },
            { "struct.pack('<6h', 32767, -16383, 32766, 32767, -32768, 0)" }, 0, 0, 6 },
        { "int16 interleaved to mono averages toward zero", { 2, true, false, 16 }, { 1, false, false, 16 }, 122,
            { "struct.pack('<6h', 3, -4, -3, -4, 32767, 32767)" }, { "struct.pack('<3h', 0, -3, 32767)" }, 0, 0,
            3 },
        { "int32 planar to mono without overflow", { 2, false, false, 32 }, { 1, false, false, 32 }, 181,
            { "struct.pack('<3i', 2147483647, -2147483648, -3)", "struct.pack('<3i', 2147483647, -2147483648, 2)" },
            { "struct.pack('<3i', 2147483647, -2147483648, 0)" }, 0, 0, 3 },
        { "int24 planar to float32 interleaved", { 2, false, false, 24 }, { 2, true, true, 32 }, 42,
            { int24("8388607, -8388608"), int24("1, -1") },
            { "struct.pack('<4f', 8388607 / 8388608, 1 / 8388608, -1.0, -1 / 8388608)" }, 0, 0, 2 },
        { "interleaved copy honours both offsets", { 2, true, false, 16 }, { 2, true, false, 16 }, 125,
            { "struct.pack('<16h', *range(16))" }, { "b'\\xaa' * 4 + struct.pack('<8h', *range(4, 12)) + b'\\xaa' * 4" },
            2, 1, 4 },
        { "interleaved conversion honours both offsets", { 2, true, false, 16 }, { 2, true, true, 32 }, 23,
            { "struct.pack('<16h', *range(16))" },
            { "b'\\xaa' * 8 + struct.pack('<8f', *[v / 32768 for v in range(4, 12)]) + b'\\xaa' * 8" }, 2, 1,
            4 },
        { "int8 mono to planar", { 1, false, false, 8 }, { 2, false, false, 8 }, 118,
            { "struct.pack('<2b', -128, 127)" }, { "struct.pack('<2b', -128, 127)", "struct.pack('<2b', -128, 127)" },
            0, 0, 2 },
        { "int8 planar to mono", { 2, false, false, 8 }, { 1, false, false, 8 }, 114,
            { "struct.pack('<2b', -3, -128)", "struct.pack('<2b', 2, -127)" }, { "struct.pack('<2b', 0, -127)" },
            0, 0, 2 },
        { "int8 interleaved to int16 mono", { 2, true, false, 8 }, { 1, false, false, 16 }, 104,
            { "struct.pack('<4b', -128, -128, 127, 1)" }, { "struct.pack('<2h', -32768, 16384)" }, 0, 0, 2 },
        { "int8 planar to float32 mono", { 2, false, false, 8 }, { 1, false, true, 32 }, 3,
            { "struct.pack('<2b', -128, 1)", "struct.pack('<2b', -128, 2)" }, { "struct.pack('<2f', -1.0, 3 / 256)" },
            0, 0, 2 },
        { "int8 to float32", { 1, false, false, 8 }, { 1, false, true, 32 }, 1, { "struct.pack('<2b', -128, 127)" },
            { "struct.pack('<2f', -1.0, 127 / 128)" }, 0, 0, 2 },
        { "int16 mono to int32 interleaved", { 1, false, false, 16 }, { 2, true, false, 32 }, 133,
            { "struct.pack('<2h', -32768, 32767)" },
            { "struct.pack('<4i', -2147483648, -2147483648, 32767 * 65536, 32767 * 65536)" }, 0, 0, 2 },
        { "int16 planar to int32 mono", { 2, false, false, 16 }, { 1, false, false, 32 }, 132,
            { "struct.pack('<2h', -32768, 5)", "struct.pack('<2h', -32768, -2)" },
            { "struct.pack('<2i', -2147483648, 3 * 32768)" }, 0, 0, 2 },
        { "int24 to int16 rounds down", { 1, false, false, 24 }, { 1, false, false, 16 }, 148,
            { int24("-1, 8388607, 384, -8388608") }, { "struct.pack('<4h', -1, 32767, 1, -32768)" }, 0, 0, 4 },
        { "int24 interleaved to int16 mono halves each", { 2, true, false, 24 }, { 1, false, false, 16 }, 151,
            { int24("-768, -256, 8388607, 8388607") }, { "struct.pack('<2h', -1, 32766)" }, 0, 0, 2 },
        { "int24 interleaved to float32 mono", { 2, true, false, 24 }, { 1, false, true, 32 }, 43,
            { int24("8388607, 8388607, -8388608, 0") }, { "struct.pack('<2f', 8388607 / 8388608, -0.5)" }, 0, 0, 2 },
        { "int24 copy", { 2, true, false, 24 }, { 2, true, false, 24 }, 161, { int24("1, -2, 3, -4") },
            { int24("1, -2, 3, -4") }, 0, 0, 2 },
        { "int32 to int16 truncates", { 1, false, false, 32 }, { 1, false, false, 16 }, 166,
            { "struct.pack('<3i', -65537, -65535, 2147483647)" }, { "struct.pack('<3h', -1, 0, 32767)" }, 0, 0, 3 },
        { "int32 planar to int16 mono", { 2, false, false, 32 }, { 1, false, false, 16 }, 172,
            { "struct.pack('<2i', -65536 * 3, 2147483647)", "struct.pack('<2i', -65535, 2147483647)" },
            { "struct.pack('<2h', -1, 32767)" }, 0, 0, 2 },
        { "int32 to float32", { 1, false, false, 32 }, { 1, false, true, 32 }, 46,
            { "struct.pack('<2i', -2147483648, 1 << 30)" }, { "struct.pack('<2f', -1.0, 0.5)" }, 0, 0, 2 },
        { "float32 planar to int24 mono", { 2, false, true, 32 }, { 1, false, false, 24 }, 93,
            { "struct.pack('<2f', 1.0, -1.0)", "struct.pack('<2f', 0.0, 0.0)" }, { upperInt24("0.5, -0.5") }, 0, 0,
            2 },
        { "float32 to int32", { 1, false, true, 32 }, { 1, false, false, 32 }, 94,
            { "struct.pack('<3f', 1.0, -1.0, 4.0)" }, { "struct.pack('<3i', 2147483392, -2147483392, 2147483647)" },
            0, 0, 3 },
        { "float32 planar to int32 mono", { 2, false, true, 32 }, { 1, false, false, 32 }, 96,
            { "struct.pack('<2f', 1.0, -1.0)", "struct.pack('<2f', 1.0, 0.5)" },
            { "struct.pack('<2i', 2147483392, -536870848)" }, 0, 0, 2 },
        { "float32 interleaved to mono", { 2, true, true, 32 }, { 1, false, true, 32 }, 185,
            { "struct.pack('<4f', 1.0, 0.5, -0.25, 0.25)" }, { "struct.pack('<2f', 0.75, 0.0)" }, 0, 0, 2 },
    };
    return cases;
}

// Runs in two passes over the same table: the first collects the expressions, the second takes the
// resulting bytes back in the same order.
TEST(SampleConverter, ConvertsEachPairByPythonsByteLayouts)
{
    const auto& cases = conversionCases();
    std::vector<std::string> expressions;
    // Sources go in before expected buffers, case by case. The second pass relies on exactly this
    // order, because only a running index ties the bytes to their case.
    for (const auto& c : cases) {
        expressions.insert(expressions.end(), c.sourceBytes.begin(), c.sourceBytes.end());
        expressions.insert(expressions.end(), c.expectedBytes.begin(), c.expectedBytes.end());
    }
    // All expressions go to Python in one call instead of one call per case.
    const auto bytes = zt::pythonBytes(expressions);
    // Has to stop the test: with fewer results than expressions, the indexing below would run past
    // the end.
    ASSERT_EQ(bytes.size(), expressions.size());
    size_t next = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> source, destination, expected;
        for (size_t i = 0; i < c.sourceBytes.size(); ++i)
            source.push_back(bytes[next++]);
        // The destination takes its length from the expected bytes, so guard bytes written into an
        // expectation also make room for them. In the offset case with int16 output, 4 + 16 + 4
        // bytes leave one untouched frame on each side.
        for (size_t i = 0; i < c.expectedBytes.size(); ++i) {
            expected.push_back(bytes[next++]);
            destination.push_back(std::string(expected.back().size(), '\xaa'));
        }
        // Taken only after the vectors are complete. Growing a vector moves its strings, and a
        // short string keeps its characters inside itself, so an earlier pointer could dangle.
        // Mono and interleaved sides get null as their second buffer.
        const void* sourcePointers[2] = { source[0].data(), source.size() > 1 ? source[1].data() : nullptr };
        void* destinationPointers[2]
            = { destination[0].data(), destination.size() > 1 ? destination[1].data() : nullptr };
        const SampleConverter converter(c.source.channels, c.source.interleaved, c.source.isFloat, c.source.bits,
            c.destination.channels, c.destination.interleaved, c.destination.isFloat, c.destination.bits);
        EXPECT_EQ(converter.code, c.code);
        // Also run for code 0, where the call has to return without writing.
        converter.convert(sourcePointers, c.sourceOffset, destinationPointers, c.destinationOffset, c.frames);
        // Compared as hex, so a failure shows readable bytes, including any 0xAA that was
        // overwritten or left over.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(zt::toHex(destination[i]), zt::toHex(expected[i])) << "buffer " << i;
    }
}

// Every supported key selects its own code, whatever the interleaved flag of
// a mono side; codes are distinct, and copies of equal-width kinds share one
// routine.
TEST(SampleConverter, EveryCodeIsDistinctAndReachable)
{
    std::set<int32_t> codes;
    const SampleConverter::Pair* pairs = SampleConverter::supportedPairs();
    for (int i = 0; i < SampleConverter::kSupportedPairs; ++i) {
        const auto& p = pairs[i];
        // Layout 0 is mono and the other two are stereo; of those, 2 is the interleaved one, as
        // the constructor arguments below spell out.
        const auto channels = [](int32_t layout) { return layout == 0 ? 1 : 2; };
        // The flag reaches only sides with layout 0. A pair without a mono side is therefore
        // simply built twice with the same arguments.
        for (const bool monoFlag : { false, true }) {
            const SampleConverter converter(channels(p.sourceLayout), p.sourceLayout == 2 || (p.sourceLayout == 0 && monoFlag),
                p.sourceIsFloat != 0, p.sourceBits, channels(p.destinationLayout),
                p.destinationLayout == 2 || (p.destinationLayout == 0 && monoFlag), p.destinationIsFloat != 0,
                p.destinationBits);
            EXPECT_EQ(converter.code, p.code) << "pair " << i;
            EXPECT_GT(converter.code, 0);
            EXPECT_LE(converter.code, 192);
        }
        codes.insert(p.code);
    }
    // A set drops duplicates, so two pairs sharing a code would make it smaller than the table.
    EXPECT_EQ(codes.size(), size_t(SampleConverter::kSupportedPairs));

    // Builds a 32-bit converter with the same layout on both sides, which needs no arithmetic.
    // Integer and float samples can then be moved by the same routine.
    const auto routine = [](int32_t c, bool f) { return SampleConverter(c, false, f, 32, c, false, f, 32).convert; };
    EXPECT_EQ(routine(1, false), routine(1, true));
    EXPECT_EQ(routine(2, false), routine(2, true));
    // Mixing stereo to mono does arithmetic on the samples, so int32 and float32 must not share a
    // routine even though their widths match.
    EXPECT_NE(SampleConverter(2, true, false, 32, 1, false, false, 32).convert,
        SampleConverter(2, true, true, 32, 1, false, true, 32).convert);
}

TEST(SampleConverter, UnsupportedRequestsGetTheEmptyConverter)
{
    // Rows cover channel counts of 0 and 3, an odd width of 12 bits, a float64 source, and pairs
    // of known formats that have no conversion, such as int8 to int24 or int24 mono to planar.
    const struct {
        Format source, destination;
    } unsupported[] = {
        { { 0, false, true, 32 }, { 1, false, true, 32 } },
        { { 1, false, true, 32 }, { 3, false, true, 32 } },
        { { 3, true, false, 16 }, { 2, true, false, 16 } },
        { { 1, false, false, 8 }, { 1, false, false, 24 } },
        { { 1, false, false, 16 }, { 1, false, false, 8 } },
        { { 1, false, true, 32 }, { 1, false, false, 8 } },
        { { 1, false, false, 24 }, { 2, false, false, 24 } },
        { { 1, false, true, 32 }, { 2, true, false, 24 } },
        { { 1, false, true, 64 }, { 1, false, true, 32 } },
        { { 1, false, false, 12 }, { 1, false, true, 32 } },
    };
    for (const auto& u : unsupported) {
        const SampleConverter converter(u.source.channels, u.source.interleaved, u.source.isFloat, u.source.bits,
            u.destination.channels, u.destination.interleaved, u.destination.isFloat, u.destination.bits);
        EXPECT_EQ(converter.code, 0);
        float in[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
        float out[4] = { 7.0f, 7.0f, 7.0f, 7.0f };
        const void* src[2] = { in, in };
        void* dst[2] = { out, out };
        // The empty converter must still be callable, so callers need no check of the code before
        // converting.
        converter.convert(src, 0, dst, 0, 2);
        EXPECT_EQ(out[0], 7.0f);
        EXPECT_EQ(out[3], 7.0f);
    }
}

// The arguments are, for each side, the buffers, their length in frames and the offset, followed
// by the frame count. Both buffers hold 4 frames here.
TEST(SampleConverter, CheckedCallRefusesRunsPastEitherBuffer)
{
    const SampleConverter converter(1, false, false, 16, 1, false, true, 32);
    int16_t in[4] = { 1, 2, 3, 4 };
    float out[4] = { 9.0f, 9.0f, 9.0f, 9.0f };
    const void* src[1] = { in };
    void* dst[1] = { out };
    // 2 + 3 = 5 frames would pass the end of the source; the next call does the same on the
    // destination side.
    EXPECT_FALSE(converter.convertChecked(src, 4, 2, dst, 4, 0, 3));
    EXPECT_FALSE(converter.convertChecked(src, 4, 0, dst, 4, 2, 3));
    // A negative offset would point before the buffer, so even a single frame is refused.
    EXPECT_FALSE(converter.convertChecked(src, 4, -1, dst, 4, 0, 1));
    EXPECT_FALSE(converter.convertChecked(src, 4, 0, dst, 4, -1, 1));
    // In 32 bits 1 + 0xFFFFFFFF wraps to 0 and would look as if it fitted, so the check must not
    // add in that width.
    EXPECT_FALSE(converter.convertChecked(src, 4, 1, dst, 4, 0, 0xFFFFFFFFu));
    for (const float v : out)
        EXPECT_EQ(v, 9.0f);
    // 2 + 2 = 4 ends exactly at the end of both buffers and is allowed.
    EXPECT_TRUE(converter.convertChecked(src, 4, 2, dst, 4, 2, 2));
    // The frame just before the destination offset keeps its marker; writing starts at index 2
    // with the source's third sample.
    EXPECT_EQ(out[1], 9.0f);
    EXPECT_EQ(out[2], 3.0f / 32768.0f);
    EXPECT_EQ(out[3], 4.0f / 32768.0f);
}

// The constructor refuses float64 on either side, so these two converters come from functions of
// their own, with codes that are neither 0 nor equal.
TEST(SampleConverter, Float64ConvertersForDevicesOfThatKind)
{
    const auto out = SampleConverter::float32ToFloat64();
    const auto in = SampleConverter::float64ToFloat32();
    EXPECT_NE(out.code, 0);
    EXPECT_NE(in.code, 0);
    EXPECT_NE(out.code, in.code);
    const float engine[3] = { 0.1f, -1.0f, 2.0f };
    double device[3] = {};
    const void* src[1] = { engine };
    void* dst[1] = { device };
    out.convert(src, 0, dst, 0, 3);
    // Widening a float is exact, so equality is right here. The expected value is the float
    // nearest to 0.1, not the double 0.1.
    EXPECT_EQ(device[0], double(0.1f));
    EXPECT_EQ(device[2], 2.0);
    // 1e300 is far beyond the float range, where a plain cast has no defined result. The converter
    // has to return a finite value of the same sign instead.
    const double fromDevice[3] = { 0.25, 1e300, -1e300 };
    float back[3] = {};
    const void* src2[1] = { fromDevice };
    void* dst2[1] = { back };
    in.convert(src2, 0, dst2, 0, 3);
    EXPECT_EQ(back[0], 0.25f);
    EXPECT_TRUE(std::isfinite(back[1]) && back[1] > 0.0f);
    EXPECT_TRUE(std::isfinite(back[2]) && back[2] < 0.0f);
}

} // namespace

/*
 * Checks the decoder that turns blocks of 512 delta-coded or raw samples into floats, mostly on
 * both of its routes. Blocks come from python expressions for hand-worked cases, from a numpy
 * script that also computes the expected values, from makeBlock() for random or damaged bytes, and
 * from the compressed sample writer. The route is process-wide state, so the tests that choose one
 * do it through RouteScope, which restores the earlier route at the end of its scope. Results are
 * largely compared as bit patterns, and buffers end exactly where the data ends, so that a read
 * too far can be noticed.
 */
#include "engine/samples/compressed_block_decoder.h"

#include "engine/files/byte_order.h"
#include "engine/files/file_mem.h"
#include "engine/samples/compressed_sample_writer.h"
#include "engine/samples/raw_block_convert.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Route = CompressedDecodeRoute;
using Bytes = std::vector<uint8_t>;
constexpr Route kRoutes[] = {Route::vector, Route::portable};

const char* routeName(Route route) { return route == Route::vector ? "vector" : "portable"; }

// One destination of 512 values, 16-byte aligned as the decoder's callers
// provide it.
struct alignas(16) Values {
    std::array<float, 512> v{};
    // Comparing bits tells -0.0 from 0.0 and lets a NaN equal itself, which matters for blocks
    // that carry raw bit patterns.
    uint32_t bits(int i) const { return std::bit_cast<uint32_t>(v[i]); }
    void fill(uint32_t pattern) { v.fill(std::bit_cast<float>(pattern)); }
    // memcmp for the same reason: float comparison would reject two identical NaNs and accept
    // zeros of different sign.
    bool operator==(const Values& o) const { return std::memcmp(v.data(), o.v.data(), sizeof v) == 0; }
};

// Sets the process-wide route for one test and puts the old one back.
class RouteScope {
public:
    // The old route is read in the initialiser list, before the body sets the new one. Scopes may
    // nest, as they are undone in reverse order.
    explicit RouteScope(Route route) : previous_(compressedDecodeRoute()) { setCompressedDecodeRoute(route); }
    ~RouteScope() { setCompressedDecodeRoute(previous_); }
    // A copy would put the old route back a second time, possibly in the middle of another scope.
    RouteScope(const RouteScope&) = delete;
    RouteScope& operator=(const RouteScope&) = delete;

private:
    Route previous_;
};

// The python helpers hand binary data back as std::string; the tests index it as unsigned bytes.
Bytes toBytes(const std::string& s) { return {s.begin(), s.end()}; }

// A block from our own hands, for the cases python has no part in (random
// payload bytes, damaged headers).
Bytes makeBlock(int16_t width, int32_t start, uint16_t flags, const Bytes& payload)
{
    // The header is 16 bytes: magic at 0, start value at 4, width at 8, flags at 10, and bytes 12
    // to 15 left zero by the vector. A positive width w means 512 deltas of w bits, 64 * w bytes;
    // -16, -24 and -32 mean raw samples of 1024, 1536 and 2048 bytes. Flag 1 marks a mid/side pair
    // and flag 2 bit patterns. The payload length is not checked against the width, which the
    // damaged blocks make use of.
    Bytes b(16);
    engine_bytes::store32(b.data(), CompressedSampleFormat::kBlockMagic);
    engine_bytes::store32(b.data() + 4, static_cast<uint32_t>(start));
    engine_bytes::store16(b.data() + 8, static_cast<uint16_t>(width));
    engine_bytes::store16(b.data() + 10, flags);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Decodes a block that stands alone in its buffer, so the end passed is the end of its payload.
Values decodeOne(const Bytes& block, int32_t bitDepth, Route route)
{
    RouteScope scope(route);
    Values out;
    // A slot the decoder failed to write keeps this pattern and then differs from the expected
    // value.
    out.fill(0xDEADBEEF);
    // EXPECT because the function returns a value, which ASSERT does not allow.
    EXPECT_TRUE(DecodeCompressedBlock(bitDepth, 0, block.data(), block.data() + block.size(), out.v.data()));
    return out;
}

// float(sum) × factor, as every route must give it.
float scaled(int32_t sum, int32_t bitDepth)
{
    // The conversion to float is the one step that can round, for sums beyond 24 bits; the factor
    // is a power of two and changes only the exponent. For 16 bits it is 2^-15, so 16384 gives
    // 0.5.
    return static_cast<float>(sum) * std::ldexp(1.0f, -(bitDepth - 1));
}

// ----------------------------------------------------------------------------
// The documented edge cases, each block packed by python's struct module from
// the byte layout of the format, decoded on both routes.

TEST(CompressedBlockDecoderTest, DocumentedEdgeCasesOnBothRoutes)
{
    // The python text is an expression that yields the whole block, and sum gives the integer
    // expected in a slot before scaling.
    struct Case {
        const char* name;
        std::string python; // the block
        int32_t bitDepth;
        bool patterns; // compare 32-bit patterns instead of scaled floats
        std::function<int32_t(int)> sum; // the integer of slot i
    };
    // Left open after the magic: each case appends start, width, flags and a last header word of
    // 0, then the payload.
    const std::string h = "struct.pack('<IihHI', 0x3E9A0C16, ";
    // Deltas are two's complement fields read from the lowest bit up. Word 13 is 0b001101: the low
    // three bits 101 are -3 and the next three 001 are +1, so the slots go 100, 97, 98 and stay
    // there. Slot 0 is the start itself, so 511 deltas are enough and the 512th is padding; at
    // width 3 it is the top three bits of the last word, 0xE0000000. The wrapping sums are
    // computed unsigned, because signed overflow is undefined in C++.
    const Case cases[] = {
        {"width 3, start 100, word 13", h + "100, 3, 0, 0) + struct.pack('<I', 13) + bytes(188)", 16, false,
         [](int i) { return i == 0 ? 100 : i == 1 ? 97 : 98; }},
        // Delta 10 is stream bits 30, 31 of word 0 (its bits 0, 1) and bit 0
        // of word 1 (its bit 2): 0b110 = -2.
        {"delta 10 across words", h + "5, 3, 0, 0) + struct.pack('<II', 1 << 31, 1) + bytes(184)", 16, false,
         [](int i) { return i <= 10 ? 5 : 3; }},
        {"delta 10 low bit only", h + "5, 3, 0, 0) + struct.pack('<II', 1 << 30, 0) + bytes(184)", 24, false,
         [](int i) { return i <= 10 ? 5 : 6; }},
        // 01, 11, 10 = +1, -1, -2.
        {"width 2 patterns", h + "-7, 2, 0, 0) + struct.pack('<I', 0b101101) + bytes(124)", 16, false,
         [](int i) { return i == 0 ? -7 : i == 1 ? -6 : i == 2 ? -7 : -9; }},
        {"padding delta ignored", h + "1234, 3, 0, 0) + bytes(188) + struct.pack('<I', 0xE0000000)", 16, false,
         [](int) { return 1234; }},
        {"padding delta ignored, width 31",
         h + "-99, 31, 0, 0) + bytes(64 * 31 - 4) + struct.pack('<I', 0xFFFFFFFE)", 32, false,
         [](int) { return -99; }},
        {"all-zero deltas", h + "-1234567, 17, 0, 0) + bytes(64 * 17)", 24, false, [](int) { return -1234567; }},
        // Every delta +1 from 2^31 - 2: wraps to -2^31 at slot 2.
        {"wrap past 2^31 - 1, floats", h + "2147483646, 2, 0, 0) + struct.pack('<32I', *[0x55555555] * 32)", 32,
         false, [](int i) { return static_cast<int32_t>(2147483646u + static_cast<uint32_t>(i)); }},
        {"wrap past 2^31 - 1, patterns", h + "2147483646, 2, 2, 0) + struct.pack('<32I', *[0x55555555] * 32)", 7,
         true, [](int i) { return static_cast<int32_t>(2147483646u + static_cast<uint32_t>(i)); }},
    };
    // The expressions go to python in one call, and block n of the answer belongs to case n.
    std::vector<std::string> expressions;
    for (const Case& c : cases)
        expressions.push_back(c.python);
    const std::vector<std::string> blocks = zt::pythonBytes(expressions);
    ASSERT_EQ(blocks.size(), std::size(cases));
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        const Bytes block = toBytes(blocks[n]);
        for (Route route : kRoutes) {
            SCOPED_TRACE(std::string(c.name) + ", " + routeName(route));
            const Values out = decodeOne(block, c.bitDepth, route);
            for (int i = 0; i < 512; ++i) {
                // With flag 2 the running sum itself is the 32-bit pattern of the slot and no
                // factor applies, which is why that case can use a depth of 7. Other cases compare
                // the bits of the scaled float.
                const uint32_t expected = c.patterns ? static_cast<uint32_t>(c.sum(i))
                                                     : std::bit_cast<uint32_t>(scaled(c.sum(i), c.bitDepth));
                ASSERT_EQ(out.bits(i), expected) << "slot " << i;
            }
        }
    }
}

// ----------------------------------------------------------------------------
// python3 packs a chain of blocks of every kind from integer samples it drew
// (deltas of every width with a random padding delta, raw blocks with the
// extreme values, float bit patterns) and computes the values with numpy
// from those integers. Each block is decoded by its index in the chain.

const char* const kOracleScript = R"PY(
import random, struct, sys
import numpy as np
random.seed(20261218)
MAGIC = 0x3E9A0C16

def header(start, width, flags):
    return struct.pack('<IihHI', MAGIC, start, width, flags, 0)

def wrap(v):
    return ((v + 2**31) % 2**32) - 2**31

def scaled(samples, bits):
    factor = {16: 2.0**-15, 24: 2.0**-23, 32: 2.0**-31}.get(bits, 0.0)
    return (np.array(samples, dtype=np.int32).astype(np.float32) * np.float32(factor)).astype('<f4')

def patterns(samples):
    return np.array([s & 0xFFFFFFFF for s in samples], dtype='<u4')

def delta_block(width, start, flags):
    lo, hi = -(1 << (width - 1)), (1 << (width - 1)) - 1
    deltas = [random.choice([lo, hi, random.randint(lo, hi)]) for _ in range(512)]  # the last is padding
    stream = 0
    for k, d in enumerate(deltas):
        stream |= (d & ((1 << width) - 1)) << (k * width)
    samples = [start]
    for d in deltas[:511]:
        samples.append(wrap(samples[-1] + d))
    return header(start, width, flags) + stream.to_bytes(64 * width, 'little'), samples

def raw_samples(bits):
    lo, hi = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return [lo, hi, -1, 0, 1] + [random.randint(lo, hi) for _ in range(507)]

def raw_block(bits):
    s = raw_samples(bits)
    junk_start = random.randint(-2**31, 2**31 - 1)  # raw blocks leave it unread
    if bits == 16:
        payload = struct.pack('<512h', *s)
    elif bits == 24:
        payload = b''.join((v & 0xFFFFFF).to_bytes(3, 'little') for v in s)
    else:
        payload = struct.pack('<512i', *s)
    return header(junk_start, -bits, 0) + payload, s

def start_value():
    return random.choice([random.randint(-2**31, 2**31 - 1), 2**31 - 1 - random.randint(0, 3000),
                          -2**31 + random.randint(0, 3000)])

def emit(kind, depth, block, values):
    print(kind, depth, block.hex(), values.tobytes().hex())

depths = (16, 24, 32)
for w in range(2, 32):
    block, s = delta_block(w, start_value(), 0)
    emit('F', depths[w % 3], block, scaled(s, depths[w % 3]))
for w in (2, 9, 16, 17, 23, 24, 31):
    block, s = delta_block(w, start_value(), 2)
    emit('B', 7, block, patterns(s))
for bits in (16, 24, 32):
    block, s = raw_block(bits)
    emit('F', bits, block, scaled(s, bits))
block, s = raw_block(24)
emit('F', 16, block, scaled(s, 16))  # the factor follows the caller's depth
words = [random.getrandbits(32) for _ in range(507)] + [0x7F800001, 0x7FC00001, 0xFF800000, 0x80000000, 0x00000001]
for depth in (16, 7):
    emit('B', depth, header(0, -32, 2) + struct.pack('<512I', *words), np.array(words, dtype='<u4'))
block, s = delta_block(12, start_value(), 0)
emit('F', 20, block, scaled(s, 20))  # no known depth: zeros

# Pairs: mid then side.
mid, m = delta_block(14, random.randint(-8000, 8000), 1)
side, s = raw_block(16)
a, b = scaled(m, 16), scaled(s, 16)
print('P', 16, (mid + side).hex(), (a + b).astype('<f4').tobytes().hex(), (a - b).astype('<f4').tobytes().hex())
mid, m = delta_block(5, 300, 0)
side, s = delta_block(20, -300, 1)  # the side block's pair bit is not read
print('P', 24, (mid + side).hex(), scaled(m, 24).tobytes().hex(), scaled(s, 24).tobytes().hex())
)PY";

// One line of the script's output: kind, depth, the block in hex, then the expected values in hex.
struct OracleBlock {
    char kind = 0; // F scaled floats, B bit patterns, P pair
    int32_t bitDepth = 0;
    Bytes bytes;
    // One entry for F and B, two for P, each 512 * 4 = 2048 bytes in little-endian order.
    std::vector<Bytes> expected;
};

// A failed run is only recorded here; the caller's check on the number of blocks is what stops the
// test.
std::vector<OracleBlock> runOracle()
{
    zt::TempDir dir;
    zt::writeFile(dir / "blocks.py", std::string(kOracleScript));
    // Debian's interpreter, which has numpy, even when PATH finds another.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const zt::CommandResult r = zt::runCommand(python + " '" + (dir / "blocks.py").string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<OracleBlock> blocks;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        OracleBlock b;
        std::string hex;
        fields >> b.kind >> b.bitDepth >> hex;
        b.bytes = toBytes(zt::fromHex(hex));
        // Reads what is left of the line, so one loop serves both the single blocks and the pairs.
        while (fields >> hex)
            b.expected.push_back(toBytes(zt::fromHex(hex)));
        blocks.push_back(std::move(b));
    }
    return blocks;
}

void expectValues(const Values& out, const Bytes& expected)
{
    // Checked first, since the loop reads four bytes for each of the 512 slots.
    ASSERT_EQ(expected.size(), sizeof out.v);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(out.bits(i), engine_bytes::load32(expected.data() + 4 * i)) << "slot " << i;
}

TEST(CompressedBlockDecoderTest, EveryBlockKindMatchesPythonOnBothRoutes)
{
    const std::vector<OracleBlock> blocks = runOracle();
    // The script prints 44 single blocks and 2 pairs. Without a floor, a script that did not run
    // would let the loops below pass with nothing checked.
    ASSERT_GE(blocks.size(), 45u);
    // One chain of every single block, exactly as long as its blocks, so
    // that a read past the last payload is an error the sanitizer reports.
    Bytes chain;
    // Points into blocks, which is const and so cannot move its elements.
    std::vector<const OracleBlock*> singles;
    for (const OracleBlock& b : blocks)
        if (b.kind != 'P') {
            // Chain and singles grow in the same pass, so position n in one is block n in the
            // other. The blocks differ in length, so reaching block n depends on the payload size
            // worked out for each block before it.
            chain.insert(chain.end(), b.bytes.begin(), b.bytes.end());
            singles.push_back(&b);
        }
    for (Route route : kRoutes) {
        RouteScope scope(route);
        for (size_t n = 0; n < singles.size(); ++n) {
            const OracleBlock& b = *singles[n];
            SCOPED_TRACE(std::string(routeName(route)) + ", block " + std::to_string(n) + ", width "
                         + std::to_string(static_cast<int16_t>(engine_bytes::load16(b.bytes.data() + 8))));
            Values out;
            // The depth is that of the block and not of the chain, as neighbouring blocks were
            // scaled for different depths.
            ASSERT_TRUE(DecodeCompressedBlock(b.bitDepth, static_cast<int32_t>(n), chain.data(),
                                              chain.data() + chain.size(), out.v.data()));
            expectValues(out, b.expected.at(0));
            // Alone in a buffer of its own size too: its last payload byte
            // is the last readable one.
            Values alone;
            ASSERT_TRUE(
                DecodeCompressedBlock(b.bitDepth, 0, b.bytes.data(), b.bytes.data() + b.bytes.size(), alone.v.data()));
            ASSERT_TRUE(alone == out);
        }
        // Pairs stay out of the chain because they take two destinations. In the first pair the
        // mid block has flag 1 and the results are mid + side and mid - side; in the second only
        // the side block has it, and both blocks come out as they are.
        for (const OracleBlock& b : blocks)
            if (b.kind == 'P') {
                SCOPED_TRACE(std::string(routeName(route)) + ", pair");
                Values out0;
                Values out1;
                ASSERT_TRUE(DecodeCompressedBlockPair(b.bitDepth, b.bytes.data(), b.bytes.data() + b.bytes.size(),
                                                      out0.v.data(), out1.v.data()));
                expectValues(out0, b.expected.at(0));
                expectValues(out1, b.expected.at(1));
            }
    }
}

// ----------------------------------------------------------------------------

TEST(CompressedBlockDecoderTest, RoutesAreBitIdenticalOnRandomPayloads)
{
    using Kernel = void (*)(const uint8_t*, int32_t, float*, float) noexcept;
    // Indexed by width - 2, so the order must stay ascending without gaps: 22 kernels for widths 2
    // to 23.
    const Kernel kKernels[] = {UnpackDeltas2,  UnpackDeltas3,  UnpackDeltas4,  UnpackDeltas5,  UnpackDeltas6,
                               UnpackDeltas7,  UnpackDeltas8,  UnpackDeltas9,  UnpackDeltas10, UnpackDeltas11,
                               UnpackDeltas12, UnpackDeltas13, UnpackDeltas14, UnpackDeltas15, UnpackDeltas16,
                               UnpackDeltas17, UnpackDeltas18, UnpackDeltas19, UnpackDeltas20, UnpackDeltas21,
                               UnpackDeltas22, UnpackDeltas23};
    // A fixed seed gives the same payloads on every run, so a failure can be repeated.
    std::mt19937 random(42);
    // Starting at either end of the range makes the running sums wrap within a few deltas, where
    // the routes must still agree.
    const int32_t starts[] = {0, INT32_MAX, INT32_MIN, -1, static_cast<int32_t>(random())};
    for (int16_t width = 2; width <= 23; ++width)
        for (int32_t start : starts) {
            // 512 deltas of width bits are 64 * width bytes, for example 832 at width 13.
            Bytes payload(64u * static_cast<uint32_t>(width));
            for (uint8_t& byte : payload)
                byte = static_cast<uint8_t>(random());
            const Bytes block = makeBlock(width, start, 0, payload);
            for (int32_t depth : {16, 24, 32}) {
                SCOPED_TRACE("width " + std::to_string(width) + ", start " + std::to_string(start) + ", depth "
                             + std::to_string(depth));
                const Values vector = decodeOne(block, depth, Route::vector);
                const Values portable = decodeOne(block, depth, Route::portable);
                ASSERT_TRUE(vector == portable);
                // The width's own kernel leaves every sum one slot low.
                Values kernel;
                // The kernel gets the bare payload, without the header, and the factor ready-made.
                kKernels[width - 2](payload.data(), start, kernel.v.data(), compressedBlockFactor(depth));
                // The kernel stores the sum after delta k in slot k, while the decoder puts the
                // start in slot 0 and that sum in slot k + 1. Only 511 sums are compared, because
                // the kernel's last one includes the padding delta, which the decoder does not
                // deliver.
                ASSERT_EQ(std::memcmp(kernel.v.data(), portable.v.data() + 1, 511 * sizeof(float)), 0);
            }
        }
}

TEST(CompressedBlockDecoderTest, BlockIndexZeroOrBelowDecodesTheFirstBlock)
{
    // Zero deltas keep all 512 slots at the start value 11.
    const Bytes first = makeBlock(2, 11, 0, Bytes(128));
    Bytes chain = first;
    // Every raw 16-bit sample is 0x0101 = 257, so a single slot is enough to tell which of the two
    // blocks was decoded.
    const Bytes second = makeBlock(-16, 0, 0, Bytes(1024, 0x01));
    chain.insert(chain.end(), second.begin(), second.end());
    for (int32_t index : {0, -1, INT32_MIN}) {
        Values out;
        ASSERT_TRUE(DecodeCompressedBlock(16, index, chain.data(), chain.data() + chain.size(), out.v.data()));
        EXPECT_EQ(out.v[0], scaled(11, 16)) << index;
        EXPECT_EQ(out.v[511], scaled(11, 16)) << index;
    }
    Values out;
    // Index 1 has to step over 16 + 128 = 144 bytes to reach the second header.
    ASSERT_TRUE(DecodeCompressedBlock(16, 1, chain.data(), chain.data() + chain.size(), out.v.data()));
    EXPECT_EQ(out.v[7], scaled(0x0101, 16));
}

TEST(CompressedBlockDecoderTest, MidSidePairRecombines)
{
    // Mid decodes to 0.5 and side to 0.25 in every frame (16-bit depth).
    const std::vector<std::string> blocks = zt::pythonBytes(std::vector<std::string>{
        "struct.pack('<IihHI', 0x3E9A0C16, 16384, 2, 1, 0) + bytes(128)"
        " + struct.pack('<IihHI', 0x3E9A0C16, 8192, 2, 0, 0) + bytes(128)",
        "struct.pack('<IihHI', 0x3E9A0C16, 16384, 2, 0, 0) + bytes(128)"
        " + struct.pack('<IihHI', 0x3E9A0C16, 8192, 2, 1, 0) + bytes(128)",
    });
    ASSERT_EQ(blocks.size(), 2u);
    struct Expectation {
        float first;
        float second;
    };
    // Zero deltas hold mid at 16384 / 32768 = 0.5 and side at 8192 / 32768 = 0.25. The flag on the
    // first block gives 0.5 + 0.25 and 0.5 - 0.25; the flag on the second block alone changes
    // nothing. These values are exact in binary, so plain comparison will do.
    const Expectation expected[] = {{0.75f, 0.25f}, {0.5f, 0.25f}};
    for (Route route : kRoutes) {
        RouteScope scope(route);
        for (size_t n = 0; n < 2; ++n) {
            const Bytes pair = toBytes(blocks[n]);
            Values out0;
            Values out1;
            ASSERT_TRUE(DecodeCompressedBlockPair(16, pair.data(), pair.data() + pair.size(), out0.v.data(),
                                                  out1.v.data()));
            for (int i = 0; i < 512; ++i) {
                ASSERT_EQ(out0.v[i], expected[n].first) << routeName(route) << " pair " << n << " frame " << i;
                ASSERT_EQ(out1.v[i], expected[n].second) << routeName(route) << " pair " << n << " frame " << i;
            }
        }
    }
}

// ----------------------------------------------------------------------------
// Damaged data: every refusal answers false and leaves the destinations as
// they were. Each chain lives in a buffer exactly as long as the data passed.

TEST(CompressedBlockDecoderTest, DamagedBlocksAreRefusedAndDestinationsUntouched)
{
    // Payload sizes fit the widths: 64 * 3 = 192 bytes of deltas and 512 * 3 = 1536 bytes of raw
    // 24-bit samples.
    const Bytes good0 = makeBlock(3, 1, 0, Bytes(192, 0x5A));
    const Bytes good1 = makeBlock(-24, 0, 0, Bytes(1536, 0x33));
    auto chainOf = [](std::vector<Bytes> parts) {
        Bytes chain;
        for (const Bytes& p : parts)
            chain.insert(chain.end(), p.begin(), p.end());
        return chain;
    };
    // Rewrites width and flags only and leaves the payload as it was. Flags go back to 0 unless
    // given.
    auto withWidth = [](Bytes b, int16_t width, uint16_t flags = 0) {
        engine_bytes::store16(b.data() + 8, static_cast<uint16_t>(width));
        engine_bytes::store16(b.data() + 10, flags);
        return b;
    };
    // The two damaged magics differ from the right one at opposite ends, here in the lowest byte
    // and below in the highest.
    Bytes badMagic = good1;
    badMagic[0] ^= 1;
    Bytes passedBadMagic = good0;
    passedBadMagic[3] = 0;
    struct Case {
        const char* name;
        Bytes data;
        int32_t index;
        // Taken off after the parts are joined, so it can reach back through the last block into
        // the one before.
        size_t cut; // bytes cut off the end of the data
    };
    // The cuts sit one byte from a limit. "Header cut" leaves 15 of the 16 header bytes. "Block
    // passed runs past the end" leaves 207 bytes of a first block that needs 16 + 192 = 208, so
    // the walk to index 1 must already fail on block 0. "Index past the chain" asks for block 2 of
    // two intact blocks, where the walk arrives exactly at the end.
    const Case cases[] = {
        {"no magic at the block reached", chainOf({good0, badMagic}), 1, 0},
        {"no magic at a block passed", chainOf({passedBadMagic, good1}), 1, 0},
        {"width 0", withWidth(good0, 0), 0, 0},
        {"width 1", withWidth(good0, 1), 0, 0},
        {"width 32", withWidth(good0, 32), 0, 0},
        {"width -8", withWidth(good0, -8), 0, 0},
        {"width -33", withWidth(good0, -33), 0, 0},
        {"unknown width on a block passed", chainOf({withWidth(good0, 40), good1}), 1, 0},
        {"bit patterns of width -16", withWidth(good0, -16, 2), 0, 0},
        {"bit patterns of width -24", withWidth(good0, -24, 2), 0, 0},
        {"payload one byte short", good0, 0, 1},
        {"header cut", good0, 0, good0.size() - 15},
        {"nothing left", good0, 0, good0.size()},
        {"block passed runs past the end", chainOf({good0, good1}), 1, 1536 + 16 + 1},
        {"index past the chain", chainOf({good0, good1}), 2, 0},
    };
    Values sentinel;
    sentinel.fill(0x4B1D4B1D);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the exact length, so the bytes cut off are not readable behind the end.
        const Bytes data(c.data.begin(), c.data.end() - static_cast<std::ptrdiff_t>(c.cut));
        for (Route route : kRoutes) {
            RouteScope scope(route);
            Values out = sentinel;
            // data() of an empty vector may be null. Pointing into the uncut data makes "nothing
            // left" an empty range at a real address; the null range has its own check at the end.
            const uint8_t* begin = data.empty() ? c.data.data() : data.data();
            EXPECT_FALSE(DecodeCompressedBlock(16, c.index, begin, begin + data.size(), out.v.data()));
            EXPECT_TRUE(out == sentinel);
        }
    }
    // Pairs: a bad first or second block refuses both.
    const Case pairs[] = {
        {"second without magic", chainOf({good0, badMagic}), 0, 0},
        {"second cut short", chainOf({good0, good1}), 0, 1},
        {"second missing", good0, 0, 0},
        {"first of unknown width", chainOf({withWidth(good0, 33), good1}), 0, 0},
    };
    for (const Case& c : pairs) {
        SCOPED_TRACE(c.name);
        const Bytes data(c.data.begin(), c.data.end() - static_cast<std::ptrdiff_t>(c.cut));
        Values out0 = sentinel;
        Values out1 = sentinel;
        EXPECT_FALSE(DecodeCompressedBlockPair(16, data.data(), data.data() + data.size(), out0.v.data(),
                                               out1.v.data()));
        EXPECT_TRUE(out0 == sentinel && out1 == sentinel);
    }
    Values out = sentinel;
    EXPECT_FALSE(DecodeCompressedBlock(16, 0, nullptr, nullptr, out.v.data()));
    // Here the end lies 16 bytes before the beginning, a distance that would look huge if taken as
    // unsigned.
    EXPECT_FALSE(DecodeCompressedBlock(16, 0, good0.data() + 16, good0.data(), out.v.data()));
    EXPECT_TRUE(out == sentinel);
}

// ----------------------------------------------------------------------------
// Files of the compressed sample writer: stereo sines, a quiet slow one (delta
// blocks) and a loud fast one (raw blocks), 16 and 24 bits, decode to the
// integers given to the writer times 2^-15 or 2^-23, the padding to 0.

TEST(CompressedBlockDecoderTest, WriterFilesDecodeToTheirIntegers)
{
    // Deliberately not a multiple of 512: the padded length is 6 * 512 = 3072, so the last row
    // ends in 72 frames of padding.
    constexpr int32_t kFrames = 3000;
    for (int32_t bits : {16, 24}) {
        CompressedSampleSource source;
        source.channelCount = 2;
        source.bitsPerSample = bits;
        source.sampleRate = 44100;
        source.frameCount = kFrames;
        source.paddedFrameCount = (kFrames + 511) / 512 * 512;
        // The largest positive sample, 32767 at 16 bits, so the amplitudes stay within the range
        // of the format.
        const double full = std::ldexp(1.0, bits - 1) - 1.0;
        const double pi = std::acos(-1.0);
        // At 16 bits the quiet sine moves by at most about 616 from one sample to the next, which
        // takes far fewer than 16 bits. The loud one can jump by nearly 57000, which needs 17-bit
        // deltas, more than the raw sample itself. Each pass adds one channel, so channel 0 is the
        // quiet one.
        for (auto [amplitude, frequency] : {std::pair{0.3, 440.0}, std::pair{0.99, 15000.0}}) {
            // Sized for the padded length and zeroed, so the frames after kFrames are already the
            // padding.
            std::vector<int32_t> channel(static_cast<size_t>(source.paddedFrameCount), 0);
            for (int32_t i = 0; i < kFrames; ++i)
                channel[static_cast<size_t>(i)] =
                    static_cast<int32_t>(std::lround(amplitude * full * std::sin(2.0 * pi * frequency * i / 44100.0)));
            source.channels.push_back(std::move(channel));
        }
        BFileMem file;
        ASSERT_EQ(file.setBuffer(nullptr, 0, true), BFile::kOk);
        ASSERT_EQ(encodeCompressedSample(source, file), CompressedSampleFormat::kOk);
        const Bytes bytes(file.data(), file.data() + file.length());
        // The file's header keeps the offset of the first block at byte 24.
        const uint32_t dataOffset = engine_bytes::load32(bytes.data() + 24);
        ASSERT_LT(dataOffset, bytes.size());
        const uint8_t* blocks = bytes.data() + dataOffset;
        const uint8_t* end = bytes.data() + bytes.size();

        // The file must hold both kinds of block for the check to mean much.
        bool sawDelta = false;
        bool sawRaw = false;
        // Walks the chain by header plus payload, so a wrong payload size would land the next read
        // off a header. The sign of the width tells delta blocks from raw ones.
        for (const uint8_t* p = blocks; p < end;) {
            const auto header = CompressedBlockHeader::read(p);
            (header.width > 0 ? sawDelta : sawRaw) = true;
            p += 16 + header.payloadBytes();
        }
        EXPECT_TRUE(sawDelta && sawRaw) << bits;

        const int32_t rows = source.paddedFrameCount / 512;
        for (Route route : kRoutes) {
            RouteScope scope(route);
            for (int32_t row = 0; row < rows; ++row)
                for (int32_t channel = 0; channel < 2; ++channel) {
                    Values out;
                    // Blocks alternate by channel within a row of 512 frames: row 3 of channel 1
                    // is block 3 * 2 + 1 = 7.
                    ASSERT_TRUE(DecodeCompressedBlock(bits, row * 2 + channel, blocks, end, out.v.data()));
                    for (int i = 0; i < 512; ++i) {
                        const int32_t frame = row * 512 + i;
                        const int32_t integer = frame < kFrames
                            ? source.channels[static_cast<size_t>(channel)][static_cast<size_t>(frame)]
                            : 0;
                        // Integers of up to 24 bits convert to float without rounding, so equality
                        // is exact.
                        ASSERT_EQ(out.v[i], scaled(integer, bits))
                            << bits << " bits, " << routeName(route) << ", channel " << channel << ", frame " << frame;
                    }
                }
        }
    }
}

// ----------------------------------------------------------------------------

TEST(CompressedBlockDecoderTest, DecodingAllocatesNothing)
{
    // Together the four blocks cover a width that has its own kernel in the table above, a wider
    // one that has none there, raw samples and bit patterns.
    const Bytes delta = makeBlock(13, 5, 0, Bytes(64 * 13, 0x21));
    const Bytes wide = makeBlock(27, 5, 0, Bytes(64 * 27, 0x43));
    const Bytes raw = makeBlock(-24, 0, 0, Bytes(1536, 0x77));
    const Bytes patterns = makeBlock(9, 5, 2, Bytes(64 * 9, 0x65));
    // Mid is a delta block with the pair flag and side a raw one, so the recombination is counted
    // as well.
    Bytes pair = makeBlock(6, 0, 1, Bytes(64 * 6, 0x11));
    pair.insert(pair.end(), raw.begin(), raw.end());
    Values out0;
    Values out1;
    for (Route route : kRoutes) {
        RouteScope scope(route);
        // Starts after the blocks, the destinations and the route are in place, so that their own
        // allocations do not count. The label is not a SCOPED_TRACE for the same reason: it would
        // build its text while the counter runs.
        zt::CountAllocations counter;
        for (const Bytes* block : {&delta, &wide, &raw, &patterns})
            EXPECT_TRUE(DecodeCompressedBlock(24, 0, block->data(), block->data() + block->size(), out0.v.data()));
        EXPECT_TRUE(
            DecodeCompressedBlockPair(16, pair.data(), pair.data() + pair.size(), out0.v.data(), out1.v.data()));
        EXPECT_EQ(counter.count(), 0) << routeName(route);
    }
}

} // namespace

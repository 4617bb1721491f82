// The raw block converters against python3: 512 values of each width (the
// extremes among them) become value × 2^-(bits-1), on the vector and the
// one-value route, into separate or overlapping memory, and a 24-bit payload
// that ends where readable memory ends is read without a byte past it.
#include "engine/samples/compressed_block_decoder.h"
#include "engine/samples/raw_block_convert.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kValues = 512;

using Converter = void (*)(const uint8_t*, float*, float, CompressedDecodeRoute) noexcept;

struct Width {
    int bits;
    Converter convert;
};

const Width kWidths[] = {{16, ConvertRawBlock16}, {24, ConvertRawBlock24}, {32, ConvertRawBlock32}};
const CompressedDecodeRoute kRawBlockConvertRoutes[] = {CompressedDecodeRoute::vector, CompressedDecodeRoute::portable};

// python3's values (seeded, with both extremes and 0) and their scaled
// values, one pair a line.
struct Oracle {
    std::vector<uint8_t> payload; // little-endian, bits / 8 bytes a value
    std::vector<float> expected;
};

Oracle oracle(int bits)
{
    const std::string b = std::to_string(bits);
    const std::vector<double> numbers = voicestest::pythonNumbers(
        "import random\n"
        "random.seed(" + b + ")\n"
        "lo, hi = -2**(" + b + " - 1), 2**(" + b + " - 1) - 1\n"
        "values = [lo, hi, 0, -1, 1] + [random.randint(lo, hi) for _ in range(507)]\n"
        "for v in values:\n"
        "    print(v, repr(v * 2.0**-(" + b + " - 1)))\n");
    Oracle o;
    EXPECT_EQ(numbers.size(), size_t(2 * kValues));
    for (size_t k = 0; k + 1 < numbers.size(); k += 2) {
        const auto value = static_cast<int64_t>(numbers[k]);
        for (int byte = 0; byte < bits / 8; ++byte)
            o.payload.push_back(uint8_t(uint64_t(value) >> (8 * byte)));
        o.expected.push_back(float(numbers[k + 1]));
    }
    return o;
}

float factorOf(int bits) { return 1.0f / float(int64_t(1) << (bits - 1)); }

TEST(RawBlockConvert, EveryWidthAndRouteGivesPythonsValues)
{
    for (const Width& w : kWidths) {
        const Oracle o = oracle(w.bits);
        ASSERT_EQ(o.payload.size(), size_t(kValues * w.bits / 8));
        for (CompressedDecodeRoute route : kRawBlockConvertRoutes) {
            // One byte in, so the payload is not aligned.
            std::vector<uint8_t> unaligned(o.payload.size() + 1);
            std::memcpy(unaligned.data() + 1, o.payload.data(), o.payload.size());
            std::vector<float> out(kValues, -7.0f);
            {
                zt::CountAllocations counting;
                w.convert(unaligned.data() + 1, out.data(), factorOf(w.bits), route);
                EXPECT_EQ(counting.count(), 0) << "the converters run on the audio thread";
            }
            EXPECT_EQ(out, o.expected) << w.bits << " bits, route " << int(route);
        }
        // The decoder's own route.
        std::vector<float> out(kValues);
        if (w.bits == 16)
            ConvertRawBlock16(o.payload.data(), out.data(), factorOf(16));
        else if (w.bits == 24)
            ConvertRawBlock24(o.payload.data(), out.data(), factorOf(24));
        else
            ConvertRawBlock32(o.payload.data(), out.data(), factorOf(32));
        EXPECT_EQ(out, o.expected) << w.bits;
    }
}

TEST(RawBlockConvert, OverlappingOutputGivesTheSameValues)
{
    for (const Width& w : kWidths) {
        const Oracle o = oracle(w.bits);
        // In place, and with the output starting inside the payload or
        // before it: a float written could cover values not yet read.
        for (size_t shift : {size_t(0), size_t(64), size_t(1000)}) {
            for (CompressedDecodeRoute route : kRawBlockConvertRoutes) {
                std::vector<float> memory(2 * kValues);
                auto* bytes = reinterpret_cast<uint8_t*>(memory.data());
                std::memcpy(bytes + shift, o.payload.data(), o.payload.size());
                float* out = reinterpret_cast<float*>(bytes + (shift == 1000 ? 0 : shift));
                zt::CountAllocations counting;
                w.convert(bytes + shift, out, factorOf(w.bits), route);
                EXPECT_EQ(counting.count(), 0);
                EXPECT_EQ(std::vector<float>(out, out + kValues), o.expected) << w.bits << " shift " << shift;
            }
        }
    }
}

TEST(RawBlockConvert, APayloadEndingAtUnreadableMemoryIsReadExactly)
{
    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 2048);
    void* mapped = mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* base = static_cast<uint8_t*>(mapped);
    // A read of the second page ends the test program.
    ASSERT_EQ(mprotect(base + page, size_t(page), PROT_NONE), 0);
    for (const Width& w : kWidths) {
        const Oracle o = oracle(w.bits);
        uint8_t* payload = base + page - o.payload.size();
        std::memcpy(payload, o.payload.data(), o.payload.size());
        for (CompressedDecodeRoute route : kRawBlockConvertRoutes) {
            std::vector<float> out(kValues);
            w.convert(payload, out.data(), factorOf(w.bits), route);
            EXPECT_EQ(out, o.expected) << w.bits << " bits, route " << int(route);
        }
    }
    munmap(mapped, size_t(2 * page));
}

} // namespace

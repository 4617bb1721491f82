// Sample streaming hot paths.
//
// Block decoding: one compressed block of 512 frames into floats, per width
// (range 0: 2..31 delta widths, -16/-24/-32 raw) and route (range 1: 1 the
// vector kernels, 0 the portable reader). Items per second count blocks.

#include "engine/base/byte_order.h"
#include "engine/model/compressed_sample_writer.h"
#include "engine/voices/compressed_block_decoder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// A block of the given width with random payload bits.
std::vector<uint8_t> randomBlock(int16_t width)
{
    std::vector<uint8_t> block(16 + 64 * static_cast<size_t>(width < 0 ? -width : width));
    engine_bytes::store32(block.data(), CompressedSampleFormat::kBlockMagic);
    engine_bytes::store32(block.data() + 4, 12345);
    engine_bytes::store16(block.data() + 8, static_cast<uint16_t>(width));
    std::mt19937 random(static_cast<uint32_t>(width + 100));
    for (size_t i = 16; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(random());
    return block;
}

void decodeBlock(benchmark::State& state)
{
    const auto width = static_cast<int16_t>(state.range(0));
    const bool vector = state.range(1) != 0;
    setCompressedDecodeRoute(vector ? CompressedDecodeRoute::vector : CompressedDecodeRoute::portable);
    const std::vector<uint8_t> block = randomBlock(width);
    alignas(16) float out[512];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            DecodeCompressedBlock(24, 0, block.data(), block.data() + block.size(), out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(vector ? "vector" : "portable") + " width " + std::to_string(width));
}

void decodeArguments(benchmark::internal::Benchmark* b)
{
    for (int route : {1, 0}) {
        for (int width = 2; width <= 31; ++width)
            b->Args({width, route});
        for (int width : {-16, -24, -32})
            b->Args({width, route});
    }
}

} // namespace

BENCHMARK(decodeBlock)->Apply(decodeArguments);

// Packed patch data: opening a 20 MB patch held in memory (header checks,
// CRC-32 of the stored bytes, FastLZ unpack into the memory stream) and
// writing one (compress, CRC, header). Throughput in bytes of chunk stream.

#include "engine/base/file_mem.h"
#include "engine/base/patch_header.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/patch_data_writers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kStreamSize = 20u * 1024u * 1024u;

// Chunk-stream-like bytes: short repeated records with changing values.
std::vector<uint8_t> makeStream()
{
    std::vector<uint8_t> bytes(kStreamSize);
    uint32_t state = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0)
            state = state * 1664525u + 1013904223u;
        bytes[i] = i % 16 < 8 ? uint8_t(i % 16) : uint8_t(state >> (8 * (i % 4)));
    }
    return bytes;
}

// One packed patch of the stream written into out; false (and the benchmark
// stopped with an error) when the writer failed.
bool pack(benchmark::State& state, const std::vector<uint8_t>& stream, BFileMem& out)
{
    BPatchHeader header;
    header.init();
    out.setBuffer(nullptr, 0, true);
    if (SER::writeCompressedPatchData(out, header, stream.data(), uint32_t(stream.size())))
        return true;
    state.SkipWithError("write failed");
    return false;
}

void BM_OpenPackedPatch(benchmark::State& state)
{
    const std::vector<uint8_t> stream = makeStream();
    BFileMem out;
    if (!pack(state, stream, out))
        return;
    BFileMem in;
    in.setBuffer(out.data(), out.length(), false);
    for (auto _ : state) {
        in.seekTo(0);
        SER::Z42BinPatchData data(nullptr, in);
        if (!data.isValid()) {
            state.SkipWithError("open failed");
            return;
        }
        benchmark::DoNotOptimize(data.stream().byteOrder());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_OpenPackedPatch)->Unit(benchmark::kMillisecond);

void BM_WritePackedPatch(benchmark::State& state)
{
    const std::vector<uint8_t> stream = makeStream();
    for (auto _ : state) {
        BFileMem out;
        if (!pack(state, stream, out))
            return;
        benchmark::DoNotOptimize(out.length());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_WritePackedPatch)->Unit(benchmark::kMillisecond);

} // namespace

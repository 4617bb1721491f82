// Throughput of the byte layer: typed stream writes and reads through a
// memory storage, and digests of a stream through the single 1 MB buffer.

#include "varave/gp/digest.h"
#include "varave/gp/stream.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace QV::GP;

void BM_StreamWriteReadUInt32(benchmark::State& state)
{
    // Passed straight to setByteOrder, so the two registered arguments time the same work in each
    // of two byte orders.
    const int32_t order = static_cast<int32_t>(state.range(0));
    const int count = 1 << 16;
    for (auto _ : state) {
        MemoryStream stream;
        stream.setByteOrder(order);
        // Opened inside the timed loop, so taking in 262,144 bytes (65,536 values of 4) from a
        // newly opened storage is part of the figure.
        stream.memoryStorage().open(kModeReadWrite, 1024, 1.5f);
        for (int i = 0; i < count; ++i)
            stream.writeUInt32(uint32_t(i));
        // Writing leaves the position at the end; without this rewind the reads would not start at
        // the first value.
        stream.storage()->seek(0, kSeekStart);
        uint64_t sum = 0;
        for (int i = 0; i < count; ++i)
            sum += stream.readUInt32();
        benchmark::DoNotOptimize(sum);
    }
    // The factor 2 counts both the write and the read: 524,288 bytes an iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * count * 4 * 2);
}
BENCHMARK(BM_StreamWriteReadUInt32)->Arg(1)->Arg(2);

void BM_DigestOfStream(benchmark::State& state)
{
    // Sixteen times the 1 MB buffer, so the digest has to refill it.
    std::vector<uint8_t> data(16 << 20, 0x5A);
    for (auto _ : state) {
        MemoryStream stream;
        stream.memoryStorage().openExternal(kModeRead, data.data(), data.size());
        benchmark::DoNotOptimize(digestOfStream(stream, static_cast<int32_t>(state.range(0))));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_DigestOfStream)->Arg(kDigestMD5)->Arg(kDigestSHA1)->Arg(kDigestSHA256);

void BM_ReadStringLarge(benchmark::State& state)
{
    MemoryStream stream;
    stream.memoryStorage().open(kModeReadWrite, 1024, 2.0f);
    stream.writeString(std::string(8 << 20, 'x'));
    for (auto _ : state) {
        // Each read ends past the string, so every iteration must go back to its start.
        stream.storage()->seek(0, kSeekStart);
        benchmark::DoNotOptimize(stream.readString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (8 << 20));
}
BENCHMARK(BM_ReadStringLarge);

} // namespace

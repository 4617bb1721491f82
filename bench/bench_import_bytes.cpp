// Throughput of the import library's byte layer: in-place word swaps of
// sample data and the byte-order accessors the readers call per field.

#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_order.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using morvex::ByteArray;

// Measures how many bytes per second the swaps and field accessors handle, on buffers filled with
// a fixed pattern so that runs can be compared. The pattern steps by 131 and wraps at 256 (7, 138,
// 13, ...), so neighbouring bytes differ. Two templates walk a 16 MiB buffer field by field, one
// reading and one writing, and each accessor is plugged in as a template argument. Sums and memory
// barriers keep the compiler from dropping work whose result is not used.
ByteArray filled(uint64_t size)
{
    ByteArray bytes;
    bytes.SetSize(size);
    for (uint64_t i = 0; i < size; ++i)
        bytes.data()[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

void BM_SwapArray(benchmark::State& state)
{
    ByteArray bytes = filled(64ull << 20);
    const auto bits = static_cast<int32_t>(state.range(0));
    // Each pass swaps what the last one left, so no refilling falls into the timed part. With 24
    // bits one byte is left over, as 67,108,864 is not a multiple of 3.
    for (auto _ : state) {
        morvex::SwapArray(bytes, bits);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SwapArray)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

constexpr uint64_t kFieldBytes = 16ull << 20;

// The accessor is a template argument, so the call's target is known at compile time and can be
// inlined. The width is the step between fields and must match what the accessor reads.
template <int32_t (*read)(const ByteArray&, int64_t), int width>
void BM_Read(benchmark::State& state)
{
    const ByteArray bytes = filled(kFieldBytes);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t at = 0; at + width <= int64_t(kFieldBytes); at += width)
            sum += read(bytes, at);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFieldBytes));
}
BENCHMARK(BM_Read<morvex::GetFourIntel, 4>)->Name("BM_GetFourIntel")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<morvex::GetFourMotorola, 4>)->Name("BM_GetFourMotorola")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<morvex::GetTwoIntelSigned, 2>)->Name("BM_GetTwoIntelSigned")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<morvex::GetTwoMotorolaSigned, 2>)->Name("BM_GetTwoMotorolaSigned")->Unit(benchmark::kMillisecond);

// Fixes the byte count at 3 to give the accessor the two-argument form that the template takes.
int32_t getInt24(const ByteArray& bytes, int64_t at) { return morvex::GetIntelBytes(bytes, at, 3); }
BENCHMARK(BM_Read<getInt24, 3>)->Name("BM_GetIntelBytes24")->Unit(benchmark::kMillisecond);

// The value written is the field's own position. It stays below 16,777,216 and so fits three
// bytes, but from 65,536 on it is more than a two-byte field can hold.
template <void (*write)(ByteArray&, int64_t, int32_t), int width>
void BM_Write(benchmark::State& state)
{
    ByteArray bytes = filled(kFieldBytes);
    for (auto _ : state) {
        for (int64_t at = 0; at + width <= int64_t(kFieldBytes); at += width)
            write(bytes, at, int32_t(at));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFieldBytes));
}
BENCHMARK(BM_Write<morvex::SetFourIntel, 4>)->Name("BM_SetFourIntel")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<morvex::SetFourMotorola, 4>)->Name("BM_SetFourMotorola")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<morvex::SetTwoIntel, 2>)->Name("BM_SetTwoIntel")->Unit(benchmark::kMillisecond);

void setInt24(ByteArray& bytes, int64_t at, int32_t value) { morvex::SetFourSwapNo(bytes, at, value, 3); }
BENCHMARK(BM_Write<setInt24, 3>)->Name("BM_SetFourSwapNo24")->Unit(benchmark::kMillisecond);

} // namespace

// The import library's sample data path: the data transforms over a
// megabyte of samples (reported as bytes per second of input) and a 50 MB
// WAV written through the header writer and the file writer.

#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_writer.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using morvex::ByteArray;

constexpr uint64_t kTransformBytes = 1 << 20;

ByteArray ramp(uint64_t size)
{
    ByteArray bytes;
    bytes.Allocate(size);
    for (uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 13);
    return bytes;
}

void BM_Interleave16(benchmark::State& state)
{
    const ByteArray left = ramp(kTransformBytes);
    const ByteArray right = ramp(kTransformBytes);
    const int32_t mode = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        ByteArray work = left;
        morvex::Interleave(work, right, 16, mode);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransformBytes * 2));
}
BENCHMARK(BM_Interleave16)->Arg(0)->Arg(3)->Arg(4);

void BM_SplitStereo24(benchmark::State& state)
{
    const ByteArray source = ramp(kTransformBytes / 6 * 6);
    for (auto _ : state) {
        ByteArray work = source;
        ByteArray right;
        morvex::SplitStereo(work, right, 24, 3);
        benchmark::DoNotOptimize(right.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_SplitStereo24);

void BM_Convert24To32(benchmark::State& state)
{
    const ByteArray source = ramp(kTransformBytes / 3 * 3);
    for (auto _ : state) {
        ByteArray work = source;
        morvex::Convert24To32(work, 0, 1);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Convert24To32);

void BM_ConvertFloatTo24(benchmark::State& state)
{
    ByteArray source;
    source.Allocate(kTransformBytes);
    for (uint64_t i = 0; i + 3 < kTransformBytes; i += 4)
        source[i + 2] = 0x80, source[i + 3] = 0x3E; // 0.25f little-endian
    for (auto _ : state) {
        ByteArray work = source;
        morvex::ConvertFloatTo24(work, 0, 0);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransformBytes));
}
BENCHMARK(BM_ConvertFloatTo24);

void BM_Convert8To16(benchmark::State& state)
{
    const ByteArray source = ramp(kTransformBytes);
    for (auto _ : state) {
        ByteArray work = source;
        morvex::Convert8To16(work, 0, false);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransformBytes));
}
BENCHMARK(BM_Convert8To16);

// 50 MB of 24-bit stereo data with a loop: header, data and smpl trailer,
// written through a temporary file and renamed (fsync included).
void BM_WriteSampleFile50MB(benchmark::State& state)
{
    constexpr uint64_t kBytes = 50ull << 20;
    const ByteArray data = ramp(kBytes / 6 * 6);
    const std::string path = (bench::workFolder() / "big.wav").string();
    const std::u16string target(path.begin(), path.end());
    for (auto _ : state) {
        morvex::CWAVFileInfo info;
        info.channels = 2;
        info.bitsPerSample = 24;
        info.dataBytes = static_cast<int32_t>(data.size());
        info.loopCount = 1;
        info.loopEnd = 1000;
        ByteArray header, trailer;
        morvex::WriteSampleHeader(header, trailer, 2, info, morvex::kSampleTypeWav, 0);
        if (morvex::WriteSampleFile(target, header, data, trailer, morvex::kSampleTypeWav) != 2)
            state.SkipWithError("the file could not be written");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_WriteSampleFile50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

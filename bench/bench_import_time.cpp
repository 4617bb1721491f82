// The import library's time and rate tables: ToTime and ToLFOTime calls per
// second for a formula code (206), a 256-entry list (212) and the code whose
// LFO list has 10,000 entries (239); every call builds its list anew. And
// the sample-file converter turning a 100 MB MPC ".snd" into a WAV and an
// instrument, in bytes of source per second.

#include "sampleimport/samples/time_module.h"
#include "sampleimport/session/sample_file_instrument.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/smart_array.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// One conversion (ToTime or ToLFOTime) of raw values 0..255 under `code`.
void BM_RateConversion(benchmark::State& state, float (*convert)(int32_t, int32_t), int32_t code)
{
    int32_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert(value, code));
        value = (value + 7) & 255;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_RateConversion, ToTime206, &morvex::ToTime, 206);
BENCHMARK_CAPTURE(BM_RateConversion, ToTime212, &morvex::ToTime, 212);
BENCHMARK_CAPTURE(BM_RateConversion, ToTime239, &morvex::ToTime, 239);
BENCHMARK_CAPTURE(BM_RateConversion, ToLFOTime206, &morvex::ToLFOTime, 206);
BENCHMARK_CAPTURE(BM_RateConversion, ToLFOTime212, &morvex::ToLFOTime, 212);
BENCHMARK_CAPTURE(BM_RateConversion, ToLFOTime239, &morvex::ToLFOTime, 239);

// An MPC ".snd" (version 4, mono, 16 bits) of `frames` frames.
std::filesystem::path writeSnd(const std::filesystem::path& path, uint32_t frames)
{
    std::vector<unsigned char> header(42, 0);
    header[0] = 1;
    header[1] = 4;
    std::memcpy(&header[2], "BENCH           ", 16);
    const auto putLe32 = [&header](std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            header[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    putLe32(26, frames);
    putLe32(30, frames);
    header[40] = 0x44;
    header[41] = 0xAC; // 44,100 Hz
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 31);
    uint64_t left = uint64_t { frames } * 2;
    while (left > 0) {
        const uint64_t n = std::min<uint64_t>(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return path;
}

void BM_WAVToEXSSnd100MB(benchmark::State& state)
{
    const std::filesystem::path folder = bench::workFolder();
    if (folder.empty()) {
        state.SkipWithError("no work folder");
        return;
    }
    constexpr uint32_t kFrames = 50u << 20; // 100 MB of samples
    const std::filesystem::path snd = writeSnd(folder / "Big.snd", kFrames);
    const std::u16string instruments = morvex::Utf8ToWide((folder / "out").string());
    const std::u16string samples = morvex::Utf8ToWide((folder / "samples").string());
    morvex::CImportOptions options {};
    options.noFolderForSource = 1;
    for (auto _ : state) {
        std::u16string source = morvex::Utf8ToWide(snd.string());
        std::u16string control;
        int32_t location = 0;
        int32_t target = 271;
        morvex::ScratchList scratch;
        morvex::CProgressContext context {};
        morvex::CProgressInfo* slots = nullptr;
        morvex::SamplerObjectList results;
        uint8_t session = 1;
        const int32_t status = morvex::WAVToEXS(nullptr, source, control, location, instruments, samples, target,
                                                scratch, nullptr, context, slots, &options, results, session);
        if (status != 2)
            state.SkipWithError("the conversion failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrames) * 2);
}
BENCHMARK(BM_WAVToEXSSnd100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// MachFiveToEXS over a generated multi of 16 presets, each of 32 keygroups
// holding one split left/right pair of mono 16-bit WAV files of 4,410
// frames (512 pairs in all), into a writer that only counts the zones:
// every pair combined into a stereo WAV file beside the left one (the
// combined files are removed outside the timed span, so each iteration
// writes them afresh), the rewritten presets kept in the temporary folder
// (the work folder's own), every sample located, then every keygroup
// translated. Bytes per second: the combined files' bytes.

#include "sampleimport/formats/machfive/machfive_converter.h"
#include "sampleimport/session/conversion_setup.h"

#include "bench_counting_writer.h"
#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kM5Presets = 16;
constexpr int kM5PairsPerPreset = 32;
constexpr int kM5Pairs = kM5Presets * kM5PairsPerPreset;
constexpr int kM5Frames = 4410;

using Bytes = std::vector<uint8_t>;

void putBig32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}
void putLittle(Bytes& b, size_t at, uint32_t v, int count)
{
    for (int i = 0; i < count; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void save(const std::filesystem::path& file, const Bytes& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes monoWave(int seed)
{
    Bytes b(44 + 2 * static_cast<size_t>(kM5Frames));
    std::copy_n("RIFF", 4, b.begin());
    putLittle(b, 4, static_cast<uint32_t>(b.size() - 8), 4);
    std::copy_n("WAVEfmt ", 8, b.begin() + 8);
    putLittle(b, 16, 16, 4);
    putLittle(b, 20, 1, 2);
    putLittle(b, 22, 1, 2);
    putLittle(b, 24, 44100, 4);
    putLittle(b, 28, 88200, 4);
    putLittle(b, 32, 2, 2);
    putLittle(b, 34, 16, 2);
    std::copy_n("data", 4, b.begin() + 36);
    putLittle(b, 40, 2 * kM5Frames, 4);
    for (int i = 0; i < kM5Frames; ++i)
        putLittle(b, 44 + 2 * static_cast<size_t>(i), static_cast<uint32_t>((i * (seed + 3) * 37) & 0x7FFF), 2);
    return b;
}

std::string sampleName(int preset, int pair, char side)
{
    char name[32];
    std::snprintf(name, sizeof name, "P%02d-K%02d-%c.wav", preset, pair, side);
    return name;
}

std::string presetName(int preset)
{
    char name[16];
    std::snprintf(name, sizeof name, "Preset %02d", preset);
    return name;
}

// A reference: 28-byte header with "SRf1" at 4 and the text length at 24,
// then the text.
void appendReference(Bytes& b, const std::string& text)
{
    Bytes head(28);
    std::copy_n("SRf1", 4, head.begin() + 4);
    putBig32(head, 24, static_cast<uint32_t>(text.size()));
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), text.begin(), text.end());
}

// "mult" at 0, the keygroup count at 3660, keygroups from 3664 ("keyg" at
// 0, key and velocity ranges and root from 4, the reference count at 832,
// the references from 836), then 1,024 zero bytes.
Bytes preset(int p)
{
    Bytes b(3664);
    std::copy_n("mult", 4, b.begin());
    putBig32(b, 3660, kM5PairsPerPreset);
    for (int k = 0; k < kM5PairsPerPreset; ++k) {
        Bytes group(836);
        std::copy_n("keyg", 4, group.begin());
        const uint32_t key = static_cast<uint32_t>(36 + k);
        putBig32(group, 4, key);
        putBig32(group, 8, key);
        putBig32(group, 12, 1);
        putBig32(group, 16, 127);
        putBig32(group, 20, key);
        putBig32(group, 832, 2);
        appendReference(group, "Samples/" + sampleName(p, k, 'L'));
        appendReference(group, "Samples/" + sampleName(p, k, 'R'));
        b.insert(b.end(), group.begin(), group.end());
    }
    b.resize(b.size() + 1024);
    return b;
}

// "mult" at 0 and 16 slots of 864 bytes from 1324: the bank's name at 4,
// the preset's at 36, "off" (0: on) at 108.
Bytes multi()
{
    Bytes b(1324 + 864 * kM5Presets);
    std::copy_n("mult", 4, b.begin());
    for (int n = 0; n < kM5Presets; ++n) {
        const size_t at = 1324 + 864 * static_cast<size_t>(n);
        const std::string bank = "Bench";
        const std::string name = presetName(n);
        std::copy(bank.begin(), bank.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 36));
    }
    return b;
}

std::filesystem::path bankFolder() { return bench::workFolder() / "lib" / "Bench.m5b"; }

const std::filesystem::path& multiFile()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path bank = bankFolder();
        for (int p = 0; p < kM5Presets; ++p) {
            save(bank / "Presets" / (presetName(p) + ".m5p"), preset(p));
            for (int k = 0; k < kM5PairsPerPreset; ++k) {
                save(bank / "Samples" / sampleName(p, k, 'L'), monoWave(2 * (p * kM5PairsPerPreset + k)));
                save(bank / "Samples" / sampleName(p, k, 'R'), monoWave(2 * (p * kM5PairsPerPreset + k) + 1));
            }
        }
        const std::filesystem::path file = bank / "Multis" / "Bench.m5m";
        save(file, multi());
        return file;
    }();
    return path;
}

// Removes the combined files and answers their bytes.
uint64_t removeCombined()
{
    uint64_t bytes = 0;
    std::error_code ec;
    for (int p = 0; p < kM5Presets; ++p)
        for (int k = 0; k < kM5PairsPerPreset; ++k) {
            const std::filesystem::path file = bankFolder() / "Samples" / sampleName(p, k, 'S');
            const auto size = std::filesystem::file_size(file, ec);
            if (!ec)
                bytes += size;
            std::filesystem::remove(file, ec);
        }
    return bytes;
}

void BM_MachFiveToEXS(benchmark::State& state)
{
    morvex::SetWriterFactory(&bench::CountingWriter::make);
    const std::u16string out = (bench::workFolder() / "out").u16string();
    const std::u16string samples = (bench::workFolder() / "samples").u16string();
    std::u16string source = multiFile().u16string();
    removeCombined();
    // The rewritten presets go to the temporary folder: the work folder's
    // own while the benchmark runs.
    const char* previous = std::getenv("TMPDIR");
    const bool hadTemp = previous != nullptr;
    const std::string previousTemp = hadTemp ? previous : "";
    const std::filesystem::path temp = bench::workFolder() / "tmp";
    std::filesystem::create_directories(temp);
    setenv("TMPDIR", temp.c_str(), 1);
    uint64_t combinedBytes = 0;
    bool allZones = true;
    for (auto _ : state) {
        bench::ConverterCall c;
        uint8_t session = 1;
        benchmark::DoNotOptimize(morvex::MachFiveToEXS(nullptr, source, c.location, out, samples, c.target,
            c.scratch, nullptr, c.context, c.slots, &c.options, c.results, session));
        state.PauseTiming();
        allZones = allZones && bench::CountingWriter::zones == kM5Pairs;
        combinedBytes += removeCombined();
        state.ResumeTiming();
    }
    if (!allZones)
        state.SkipWithError("not every pair reached the writer as one zone");
    if (combinedBytes == 0)
        state.SkipWithError("no combined file was written");
    state.counters["pairs/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kM5Pairs, benchmark::Counter::kIsRate);
    state.counters["combined MB per run"]
        = static_cast<double>(combinedBytes) / 1e6 / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(combinedBytes));
    if (hadTemp)
        setenv("TMPDIR", previousTemp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    morvex::SetWriterFactory(nullptr);
}
BENCHMARK(BM_MachFiveToEXS)->Unit(benchmark::kMillisecond);

} // namespace
